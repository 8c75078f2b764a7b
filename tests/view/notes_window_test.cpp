// The notes window: its caption and texts, the notes edit's limit (the
// header sector's room, never unlimited; what would pass it refused whole,
// what is there never cut), OK's check of at most 200 bytes
// before the owner hears of it, Cancel, the camera text encoding, the
// generated text of the next capture, and its saved position (window 3).
#include <gtest/gtest.h>
#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextCursor>

#include <memory>
#include <string>
#include <vector>

#include "camera/QVCamera.h"
#include "platform/MessageService.h"
#include "platform/Sound.h"
#include "platform/qt/Profile.h"
#include "tests/support/SimulatedCamera.h"
#include "tests/support/qt/Screens.h"
#include "view/QVNotesWindow.h"

namespace {

// Keeps each text in order of arrival, so a test can check how often the owner was called as well
// as what it got.
struct RecordingOwner final : NotesOwner {
  std::vector<std::string> received;
  void ReceiveNotesText(const std::string& notes) override { received.push_back(notes); }
};

// Each test gets a fresh owner and message recorder. The member order matters: scoped holds a
// pointer to messages, so it is declared after it and destroyed before it.
class NotesWindowTest : public ::testing::Test {
 protected:
  // Opens with show, which returns at once, so the test itself can type and click. The caller owns
  // the window. The length of the generated text decides how much room is left for notes.
  std::unique_ptr<QVNotesWindow> Open(const std::string& generated, const std::string& notes) {
    auto w = std::make_unique<QVNotesWindow>();
    w->SetOwner(&owner);
    w->SetImageName("Scan_01");
    w->SetGeneratedText(generated);
    w->SetNotes(notes);
    w->show();
    return w;
  }
  // Reads the edit as camera bytes, so sizes compare directly with the limit: an e with acute
  // counts one byte, and a line break is CR.
  static std::string EditText(QVNotesWindow& w) { return NotesTextToCamera(w.NotesEdit()->toPlainText()); }

  RecordingOwner owner;
  platform::RecordingMessageService messages;
  platform::ScopedMessageService scoped{&messages};
};

TEST_F(NotesWindowTest, ShowsTheImagesTextsAndHandsTheNotesToItsOwnerOnOk) {
  auto w = Open("Scan_01, Mon Jan  1, 2024", "first\rsecond");
  EXPECT_EQ(w->windowTitle().toStdString(), " File Information & Notes for Scan_01");
  EXPECT_EQ(w->GeneratedLabel()->text().toStdString(), "Scan_01, Mon Jan  1, 2024");
  // The CR of the camera text is shown as a line break in the edit.
  EXPECT_EQ(w->NotesEdit()->toPlainText().toStdString(), "first\nsecond");
  EXPECT_GE(w->minimumWidth(), 380);
  EXPECT_GE(w->minimumHeight(), 250);
  testsupport::SaveScreen(w.get(), "notes-window.png");

  w->NotesEdit()->setPlainText(QString::fromUtf8("caf\u00e9\nline \u20ac"));
  w->OkButton()->click();
  // Line breaks as CR, single bytes; what the code lacks becomes '?'.
  EXPECT_EQ(owner.received, std::vector<std::string>{"caf\xe9\rline ?"});
  EXPECT_EQ(w->result(), QDialog::Accepted);
  EXPECT_FALSE(w->isVisible());

  auto again = Open("text", "kept");
  again->NotesEdit()->setPlainText("changed");
  again->CancelButton()->click();
  // Still the one text from the first window's OK, as both windows share the fixture's owner.
  EXPECT_EQ(owner.received.size(), 1u);
  EXPECT_EQ(again->result(), QDialog::Rejected);
  EXPECT_TRUE(messages.Texts().empty());
}

TEST_F(NotesWindowTest, TheEditTakesWhatFitsTheSectorAndOkRefusesMoreThan200) {
  struct Case {
    size_t generated;
    size_t limit;
  };
  // The limit is 254 less the generated text's length: 100 leaves 154. At 255 it must stay 0, as
  // an unsigned difference would wrap to a huge limit.
  for (const Case c : {Case{0, 254}, Case{100, 154}, Case{253, 1}, Case{254, 0}, Case{255, 0}}) {
    SCOPED_TRACE(c.generated);
    auto w = Open(std::string(c.generated, 'g'), "");
    EXPECT_EQ(w->NotesLimit(), c.limit);
    w->NotesEdit()->setFocus();
    // Types six keys more than fit, so even a limit of 0 is tried with real input.
    QTest::keyClicks(w->NotesEdit(), QString(static_cast<int>(c.limit) + 6, QLatin1Char('n')));
    EXPECT_EQ(EditText(*w).size(), c.limit);  // a limit of 0 takes nothing
  }

  // 201 bytes fit the sector but not the check: refused, nothing sent, open.
  auto w = Open("short", "");
  // "short" takes 5 bytes, so the edit has room for 249 and the 201 here can only be stopped by
  // OK.
  w->NotesEdit()->setPlainText(QString(201, QLatin1Char('n')));
  w->OkButton()->click();
  EXPECT_EQ(messages.Texts(), std::vector<std::string>{QVNotesWindow::kTooLongText});
  EXPECT_TRUE(owner.received.empty());
  EXPECT_TRUE(w->isVisible());
  // A line break counts one byte, as the CR it becomes.
  w->NotesEdit()->setPlainText(QString(199, QLatin1Char('n')) + "\n");
  // 199 letters and one line break make exactly 200 bytes, the longest text OK lets through.
  w->OkButton()->click();
  ASSERT_EQ(owner.received.size(), 1u);
  EXPECT_EQ(owner.received[0], std::string(199, 'n') + "\r");
}

class CountingBeeps final : public platform::SoundService {
 public:
  int beeps = 0;
  void Beep(int, int) override { ++beeps; }
  void PlayFile(const std::string&) override {}
};

// At the limit, what would take the notes past it is refused whole with a
// beep; what the edit holds is never cut.  Limit 10 throughout.
TEST_F(NotesWindowTest, AtTheLimitTheEditRefusesWhatWouldPassItAndKeepsTheText) {
  CountingBeeps sounds;
  platform::SetSoundService(&sounds);
  enum Input { kKeys, kPaste, kInputMethod };
  struct Case {
    const char* what;
    const char* notes;  // at opening
    int from, to;       // the selection (from == to: the caret)
    Input input;
    // Null stands for a paste of 40000 letters, built in the loop.
    const char* text;
    // In camera bytes, as EditText gives them, so a line break is written as CR.
    const char* after;
    int beeps;
  };
  // The size that counts is the text held, less the selection, plus the input. Pasting three over
  // two selected gives 10 - 2 + 3 = 11 and is refused; replacing three of 12 with one gives 10 and
  // fits. Keys are judged one by one, so "abc" after 8 characters leaves "ab" and one beep, while
  // a paste goes in whole or not at all.
  const Case cases[] = {
      {"a key inside a full text", "0123456789", 3, 3, kKeys, "X", "0123456789", 1},
      {"a key at the end", "0123456789", 10, 10, kKeys, "X", "0123456789", 1},
      {"Return makes a line break of one byte", "0123456789", 5, 5, kKeys, "\n", "0123456789", 1},
      {"a key over a selection of one", "0123456789", 3, 4, kKeys, "X", "012X456789", 0},
      {"a key over a longer selection", "0123456789", 3, 6, kKeys, "X", "012X6789", 0},
      {"keys up to the limit, the rest refused", "01234567", 8, 8, kKeys, "abc", "01234567ab", 1},
      {"a line break into the last byte", "012345678", 9, 9, kKeys, "\n", "012345678\r", 0},
      {"a paste that fills the limit", "01234567", 3, 3, kPaste, "AB", "012AB34567", 0},
      {"a paste one byte too long", "01234567", 3, 3, kPaste, "ABC", "01234567", 1},
      {"a paste over a selection of its size", "0123456789", 3, 5, kPaste, "XY", "012XY56789", 0},
      {"a paste over a shorter selection", "0123456789", 3, 5, kPaste, "XYZ", "0123456789", 1},
      {"a pasted CR LF counts one byte", "012345678", 9, 9, kPaste, "\r\n", "012345678\r", 0},
      {"a long paste", "0123", 2, 2, kPaste, nullptr, "0123", 1},
      {"notes longer than the limit stay whole", "0123456789AB", 12, 12, kKeys, "X", "0123456789AB", 1},
      {"and may be shortened", "0123456789AB", 2, 5, kKeys, "X", "01X56789AB", 0},
      {"an input method's text", "0123456789", 3, 3, kInputMethod, "\u00e9", "0123456789", 1},
      {"an input method's text that fits", "012345678", 9, 9, kInputMethod, "\u00e9", "012345678\xe9", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // 244 generated bytes leave 254 - 244 = 10 for the notes. The 12-byte notes are set past that
    // limit on purpose.
    auto w = Open(std::string(244, 'g'), c.notes);
    ASSERT_EQ(w->NotesLimit(), 10u);
    QPlainTextEdit* edit = w->NotesEdit();
    edit->setFocus();
    // textCursor returns a copy, so the selection takes effect only with setTextCursor. The first
    // setPosition moves anchor and caret together, the second only the caret.
    QTextCursor cursor = edit->textCursor();
    cursor.setPosition(c.from);
    cursor.setPosition(c.to, QTextCursor::KeepAnchor);
    edit->setTextCursor(cursor);
    const QString text = c.text ? QString::fromUtf8(c.text) : QString(40000, QLatin1Char('p'));
    // Cleared after the setup, so only beeps from the input below count.
    sounds.beeps = 0;
    switch (c.input) {
      case kKeys:
        // Each character is a key press of its own, and a line break goes in as Return.
        for (QChar ch : text) {
          if (ch == QLatin1Char('\n'))
            QTest::keyClick(edit, Qt::Key_Return);
          else
            QTest::keyClicks(edit, QString(ch));
        }
        break;
      case kPaste:
        QApplication::clipboard()->setText(text);
        QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
        break;
      case kInputMethod: {
        // No preedit text or attributes: the event only commits finished text, which reaches the
        // edit without a key press or the clipboard.
        QInputMethodEvent event(QString(), {});
        event.setCommitString(text);
        QApplication::sendEvent(edit, &event);
        break;
      }
    }
    EXPECT_EQ(EditText(*w), c.after);
    EXPECT_EQ(sounds.beeps, c.beeps);
  }
  platform::SetSoundService(nullptr);
}

TEST_F(NotesWindowTest, AnEmptyGeneratedTextIsTheNextCapturesInformation) {
  // Declared before the camera is made, so it outlives the camera deleted below.
  testsupport::SimulatedCamera sim;
  gCamera = new QVCamera();
  auto w = Open("", "");
  const std::string info = gCamera->GetImageInfoText();
  EXPECT_FALSE(info.empty());
  EXPECT_EQ(w->GeneratedText(), info);
  EXPECT_EQ(w->NotesLimit(), 254 - info.size());
  // The window goes before the camera whose information it shows.
  w.reset();
  delete gCamera;
  gCamera = nullptr;
}

TEST_F(NotesWindowTest, ComesBackWhereItWasLastTime) {
  {
    // The inner scope destroys the window, so the profile is read only after it has gone.
    auto w = Open("text", "");
    w->move(150, 120);
    w->resize(500, 400);
  }
  // The last four numbers are left, top, right and bottom, not a size: 150 + 500 = 650 and 120 +
  // 400 = 520.
  EXPECT_EQ(GetProfileString(WindowPosKey(3)), "0,0,0,0,0,0,150,120,650,520");
  auto w = Open("text", "");
  EXPECT_EQ(w->pos(), QPoint(150, 120));
}

}  // namespace
