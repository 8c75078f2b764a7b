// The notes window: its caption and texts, the notes edit's limit (the
// header sector's room, never unlimited), OK's check of at most 200 bytes
// before the owner hears of it, Cancel, the camera text encoding, the
// generated text of the next capture, and its saved position (window 3).
#include <gtest/gtest.h>
#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include "camera/QVCamera.h"
#include "platform/MessageService.h"
#include "platform/qt/Profile.h"
#include "tests/support/SimulatedCamera.h"
#include "tests/support/qt/Screens.h"
#include "view/QVNotesWindow.h"

namespace {

struct RecordingOwner final : NotesOwner {
  std::vector<std::string> received;
  void ReceiveNotesText(const std::string& notes) override { received.push_back(notes); }
};

class NotesWindowTest : public ::testing::Test {
 protected:
  std::unique_ptr<QVNotesWindow> Open(const std::string& generated, const std::string& notes) {
    auto w = std::make_unique<QVNotesWindow>();
    w->SetOwner(&owner);
    w->SetImageName("Scan_01");
    w->SetGeneratedText(generated);
    w->SetNotes(notes);
    w->show();
    return w;
  }
  static std::string EditText(QVNotesWindow& w) { return NotesTextToCamera(w.NotesEdit()->toPlainText()); }

  RecordingOwner owner;
  platform::RecordingMessageService messages;
  platform::ScopedMessageService scoped{&messages};
};

TEST_F(NotesWindowTest, ShowsTheImagesTextsAndHandsTheNotesToItsOwnerOnOk) {
  auto w = Open("Scan_01, Mon Jan  1, 2024", "first\rsecond");
  EXPECT_EQ(w->windowTitle().toStdString(), " File Information & Notes for Scan_01");
  EXPECT_EQ(w->GeneratedLabel()->text().toStdString(), "Scan_01, Mon Jan  1, 2024");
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
  EXPECT_EQ(owner.received.size(), 1u);
  EXPECT_EQ(again->result(), QDialog::Rejected);
  EXPECT_TRUE(messages.Texts().empty());
}

TEST_F(NotesWindowTest, TheEditTakesWhatFitsTheSectorAndOkRefusesMoreThan200) {
  struct Case {
    size_t generated;
    size_t limit;
  };
  for (const Case c : {Case{0, 254}, Case{100, 154}, Case{253, 1}, Case{254, 0}, Case{255, 0}}) {
    SCOPED_TRACE(c.generated);
    auto w = Open(std::string(c.generated, 'g'), "");
    EXPECT_EQ(w->NotesLimit(), c.limit);
    w->NotesEdit()->setFocus();
    QTest::keyClicks(w->NotesEdit(), QString(static_cast<int>(c.limit) + 6, QLatin1Char('n')));
    EXPECT_EQ(EditText(*w).size(), c.limit);  // a limit of 0 takes nothing
  }

  // 201 bytes fit the sector but not the check: refused, nothing sent, open.
  auto w = Open("short", "");
  w->NotesEdit()->setPlainText(QString(201, QLatin1Char('n')));
  w->OkButton()->click();
  EXPECT_EQ(messages.Texts(), std::vector<std::string>{QVNotesWindow::kTooLongText});
  EXPECT_TRUE(owner.received.empty());
  EXPECT_TRUE(w->isVisible());
  // A line break counts one byte, as the CR it becomes.
  w->NotesEdit()->setPlainText(QString(199, QLatin1Char('n')) + "\n");
  w->OkButton()->click();
  ASSERT_EQ(owner.received.size(), 1u);
  EXPECT_EQ(owner.received[0], std::string(199, 'n') + "\r");
}

TEST_F(NotesWindowTest, AnEmptyGeneratedTextIsTheNextCapturesInformation) {
  testsupport::SimulatedCamera sim;
  gCamera = new QVCamera();
  auto w = Open("", "");
  const std::string info = gCamera->GetImageInfoText();
  EXPECT_FALSE(info.empty());
  EXPECT_EQ(w->GeneratedText(), info);
  EXPECT_EQ(w->NotesLimit(), 254 - info.size());
  w.reset();
  delete gCamera;
  gCamera = nullptr;
}

TEST_F(NotesWindowTest, ComesBackWhereItWasLastTime) {
  {
    auto w = Open("text", "");
    w->move(150, 120);
    w->resize(500, 400);
  }
  EXPECT_EQ(GetProfileString(WindowPosKey(3)), "0,0,0,0,0,0,150,120,650,520");
  auto w = Open("text", "");
  EXPECT_EQ(w->pos(), QPoint(150, 120));
}

}  // namespace
