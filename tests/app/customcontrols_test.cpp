// The small controls: the filtered edit's typed and pasted text, the auto-repeat
// button's passes on the test clock, the battery gauge's fill, the graph and
// toggle buttons' drawing, the fit button's Alt.

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/panel/CustomControls.h"
#include "platform/Keys.h"
#include "platform/Sound.h"
#include "tests/support/ManualClock.h"

namespace {

// Drives real widgets with synthetic keys, mouse events, clipboard text and direct calls, then
// reads the outcome from their text, their signals or the pixels of a grabbed image. Sound, time
// and key state come from platform services that a test replaces with local doubles, so a double
// has to be installed before the widget is used and must outlive that use. The table-driven tests
// build a fresh edit or auto-repeat button for each case, so no text, press or count carries over.
// Repeats happen when a test moves the manual clock and then calls Advance on the button; moving
// the clock alone is not enough.
class CountingSounds final : public platform::SoundService {
 public:
  // Counts calls whatever the arguments, so the tests check how often a beep came and not how it
  // sounds.
  void Beep(int, int) override { ++beeps; }
  void PlayFile(const std::string&) override {}
  int beeps = 0;
};

// The destructor body runs before the member is destroyed, so the service pointer is cleared while
// the counter still exists. Scopes must not be nested: the inner one would leave null behind, not
// the outer counter.
struct SoundScope {
  CountingSounds sounds;
  SoundScope() { platform::SetSoundService(&sounds); }
  ~SoundScope() { platform::SetSoundService(nullptr); }
};

// --- QVEdit ---------------------------------------------------------------------------------------

struct TypingCase {
  const char* name;
  int type;
  // Passed to SetLimits. For text and whole numbers the first is the greatest length; for decimals
  // the first governs the digits before the point and the second those after it.
  int first, second;
  std::string start;  // text before typing
  int cursor;         // -1: at the end
  std::string keys;   // typed one by one
  std::string result;
  // Running into a limit or moving the point beeps; a character outside the type's set is dropped
  // without a sound.
  int beeps;
};

TEST(QVEditTest, TypedKeysAreFilteredByTypeAndLimits) {
  // Exactly at the limit of 63, so a single further key is the one refused.
  const std::string sixtyThree(63, 'a');
  // With a first limit of 3, "1234" loses its fourth digit while there is no point, yet "123.5"
  // may grow to "1234.5": once a point is present one more digit fits, and the fifth is refused.
  // The moved point shows a correction that still beeps: "." typed after the 1 of "12.5" gives
  // "1.2.5", and dropping the later point leaves "1.25".
  const TypingCase cases[] = {
      {"text: 64th character refused with a beep", 0, 63, 0, sixtyThree, -1, "b", sixtyThree, 1},
      {"text: an asterisk is swallowed silently", 0, 63, 0, "ab", -1, "*c", "abc", 0},
      {"text: a slash is swallowed silently", 0, 63, 0, "", -1, "a/b", "ab", 0},
      {"unsigned: minus and point swallowed", 1, 999, 0, "", -1, "-1.2", "12", 0},
      {"signed whole number takes a minus", 2, 999, 0, "", -1, "-12", "-12", 0},
      {"unsigned whole number, limit 3", 1, 3, 0, "", -1, "1234", "123", 1},
      {"limit 0 passes everything", 1, 0, 0, "", -1, "12345678", "12345678", 0},
      {"decimal 3.2: the fourth digit is refused", 3, 3, 2, "", -1, "1234", "123", 1},
      {"decimal 3.2: two decimals pass, a third is refused", 3, 3, 2, "", -1, "123.456", "123.45", 1},
      {"decimal 3.2: a fourth digit before the point", 3, 3, 2, "123.5", 3, "4", "1234.5", 0},
      {"decimal 3.2: a fifth digit before the point", 3, 3, 2, "1234.5", 4, "5", "1234.5", 1},
      {"decimal: a comma is the decimal point", 3, 3, 2, "", -1, "12,5", "12.5", 0},
      {"decimal: a point before the point moves it", 3, 3, 2, "12.5", 1, ".", "1.25", 1},
      {"signed decimal", 4, 3, 2, "", -1, "-1.5", "-1.5", 0},
  };
  for (const TypingCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new counter for each case, so the beeps compared below start from zero. It is declared
    // before the edit and so outlives it.
    SoundScope sound;
    QVEdit edit;
    edit.SetInputType(c.type);
    edit.SetLimits(c.first, c.second);
    edit.setText(QString::fromStdString(c.start));
    // Set explicitly, since the cases with a point need the key to land inside the text and not at
    // its end.
    edit.setCursorPosition(c.cursor < 0 ? static_cast<int>(c.start.size()) : c.cursor);
    // One key at a time, so a refusal affects that key alone: "123.456" keeps its first six
    // characters and beeps once for the last.
    for (char k : c.keys) QTest::keyClicks(&edit, QString(QLatin1Char(k)));
    EXPECT_EQ(edit.text().toStdString(), c.result);
    EXPECT_EQ(sound.sounds.beeps, c.beeps);
  }
}

TEST(QVEditTest, MovedSeparatorLeavesTheCaretAtTheEnd) {
  SoundScope sound;
  QVEdit edit;
  edit.SetInputType(QVEdit::kUnsignedDecimal);
  edit.SetLimits(3, 2);
  edit.setText(QStringLiteral("12.5"));
  edit.setCursorPosition(1);
  // QTest derives the text "." from the key code, so this passes through the same filter as a
  // typed character.
  QTest::keyClick(&edit, Qt::Key_Period, Qt::NoModifier);
  EXPECT_EQ(edit.text(), QStringLiteral("1.25"));
  // The end of "1.25", not position 2 just behind the typed point: replacing the text puts the
  // caret last.
  EXPECT_EQ(edit.cursorPosition(), 4);
  // Backspace always reaches the edit.
  QTest::keyClick(&edit, Qt::Key_Backspace);
  // Losing the 5 also confirms where the caret stood.
  EXPECT_EQ(edit.text(), QStringLiteral("1.2"));
}

// A paste is taken whole or not at all, unlike typing: "1.2.3" is refused outright, where a typed
// second point would be moved. The one rewrite seen here is a decimal comma turned into a point.
TEST(QVEditTest, PastedAndInsertedTextIsCheckedAsAWhole) {
  struct Case {
    const char* name;
    int type, first, second;
    const char* start;
    const char* pasted;
    const char* result;
  } cases[] = {
      {"a file name cannot take a slash", 0, 63, 0, "x", "a/b", "x"},
      {"a file name takes allowed text", 0, 63, 0, "x", "ab", "xab"},
      {"nor pass its limit", 0, 4, 0, "xy", "abc", "xy"},
      {"limit 0 passes any length", 0, 0, 0, "x", "abcdefgh", "xabcdefgh"},
      {"a number refuses letters", 1, 999, 0, "1", "2a", "1"},
      {"a decimal's comma becomes a point", 3, 3, 2, "", "12,5", "12.5"},
      {"too many decimals", 3, 3, 2, "", "1.234", ""},
      {"two points", 3, 3, 2, "", "1.2.3", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QVEdit edit;
    edit.SetInputType(c.type);
    edit.SetLimits(c.first, c.second);
    edit.setText(QString::fromLatin1(c.start));
    // Puts the caret at the end without marking, so the pasted text is appended and not swapped
    // for a selection.
    edit.end(false);
    QApplication::clipboard()->setText(QString::fromLatin1(c.pasted));
    // A clipboard that does not hand the text back skips the paste half; the insert half below
    // still runs.
    if (QApplication::clipboard()->text() == QString::fromLatin1(c.pasted)) {
      edit.paste();
      EXPECT_EQ(edit.text(), QString::fromLatin1(c.result)) << "paste";
    }
    // Drops and input methods arrive as inserts, which take the same road.
    edit.setText(QString::fromLatin1(c.start));
    edit.end(false);
    edit.insert(QString::fromLatin1(c.pasted));
    EXPECT_EQ(edit.text(), QString::fromLatin1(c.result)) << "insert";
  }
}

// A read-out may write a text the rules refuse (the width's " 600", the
// resolution's blank, an automatic name of 64 characters); the next paste is
// checked all the same, and one that passes goes in.
TEST(QVEditTest, APasteAfterAReadoutTextTheRulesRefuseIsChecked) {
  const std::string name64(64, 'n');
  struct Case {
    const char* name;
    int type, first, second;
    std::string readout;
    // Decides which text is judged: with everything selected the paste stands alone, as "700"
    // does; at the end it is joined to the read-out, so 64 characters plus "ab" make 66.
    bool selectAll;  // else pasted at the end
    const char* pasted;
    std::string result;
  } cases[] = {
      {"width: letters and slashes", 3, 999, 2, " 600", true, "600a/b", " 600"},
      {"width: a number replaces it", 3, 999, 2, " 600", true, "700", "700"},
      {"resolution blank: letters", 3, 999, 2, "  ", false, "12a", "  "},
      {"resolution blank: too many decimals", 3, 999, 2, "  ", true, "1.234", "  "},
      {"file name: a path", 0, 63, 0, name64, true, "../../x/y", name64},
      {"file name: longer still", 0, 63, 0, name64, false, "ab", name64},
      {"file name: a name replaces it", 0, 63, 0, name64, true, "scan", "scan"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both routes must end in the same text, so each case runs twice on a fresh edit.
    for (bool byInsert : {false, true}) {
      QVEdit edit;
      edit.SetInputType(c.type);
      edit.SetLimits(c.first, c.second);
      edit.setText(QString::fromStdString(c.readout));
      if (c.selectAll) {
        edit.selectAll();
      } else {
        edit.end(false);
      }
      if (byInsert) {
        edit.insert(QString::fromLatin1(c.pasted));  // a drop or an input method
      } else {
        QApplication::clipboard()->setText(QString::fromLatin1(c.pasted));
        // Stops the test here, because a clipboard without the text would let the cases that
        // expect no change pass for nothing.
        ASSERT_EQ(QApplication::clipboard()->text(), QString::fromLatin1(c.pasted));
        // Sent as a key and not as a call to paste(), so the key handling has to let the shortcut
        // through as well.
        QTest::keyClick(&edit, Qt::Key_V, Qt::ControlModifier);
      }
      EXPECT_EQ(edit.text().toStdString(), c.result) << (byInsert ? "insert" : "Ctrl+V");
    }
  }
}

// A paste over a selection is checked whatever length it leaves (the same,
// or shorter); taking characters out passes, also from a text the rules
// refuse (a read-out's), so such a text can be shortened.
TEST(QVEditTest, AChangeThatDoesNotLengthenTheTextIsCheckedToo) {
  const std::string name64(64, 'n');
  struct Case {
    const char* name;
    int type, first, second;
    std::string start;
    // With a length of 0 nothing is selected and the first number is just the caret position that
    // Backspace works from.
    int from, length;    // the selection
    const char* pasted;  // null: Backspace
    std::string result;
  } cases[] = {
      {"too many decimals, as long", 3, 999, 2, "12.50", 0, 5, "1.234", "12.50"},
      {"two points, as long", 3, 999, 2, "12.50", 0, 5, "9.9.9", "12.50"},
      {"two points, shorter", 3, 999, 2, "123.50", 0, 6, "9.9.9", "123.50"},
      {"a valid number, shorter", 3, 999, 2, "12.50", 1, 3, "9.", "19.0"},
      {"a name past its limit stays past it", 0, 63, 0, name64, 10, 1, "x", name64},
      {"a name within its limit", 0, 63, 0, "abcd", 1, 1, "x", "axcd"},
      {"Backspace on too many decimals", 3, 999, 2, "1.2345", 6, 0, nullptr, "1.234"},
      {"Backspace on a name past its limit", 0, 63, 0, name64, 64, 0, nullptr, std::string(63, 'n')},
      {"a selection deleted from too many decimals", 3, 999, 2, "1.2345", 0, 1, nullptr, ".2345"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QVEdit edit;
    edit.SetInputType(c.type);
    edit.SetLimits(c.first, c.second);
    edit.setText(QString::fromStdString(c.start));  // a read-out
    // For "a valid number, shorter", start 1 and length 3 mark the "2.5" of "12.50"; putting "9."
    // there gives "1" + "9." + "0" = "19.0", four characters instead of five. Replacing one
    // character of the 64-character name leaves 64, still over 63, so that is refused although
    // nothing grew.
    edit.setSelection(c.from, c.length);
    if (c.pasted) {
      QApplication::clipboard()->setText(QString::fromLatin1(c.pasted));
      ASSERT_EQ(QApplication::clipboard()->text(), QString::fromLatin1(c.pasted));
      QTest::keyClick(&edit, Qt::Key_V, Qt::ControlModifier);
    } else {
      // Removal is not held to the limits: ".2345" still has four decimals where two are allowed,
      // and the deletion stands.
      QTest::keyClick(&edit, Qt::Key_Backspace);
    }
    EXPECT_EQ(edit.text().toStdString(), c.result);
  }
}

TEST(QVEditTest, ReadoutTextOutsideTheSetStaysEditable) {
  // The resolution read-out writes two blanks in pixel units.
  QVEdit edit;
  edit.SetInputType(QVEdit::kUnsignedDecimal);
  edit.SetLimits(999, 2);
  edit.setText(QStringLiteral("  "));
  edit.end(false);
  // The typed 5 belongs to the set; the blanks already in the text do not, and they must not block
  // it.
  QTest::keyClicks(&edit, QStringLiteral("5"));
  EXPECT_EQ(edit.text(), QStringLiteral("  5"));
}

TEST(QVEditTest, CheckTextRules) {
  struct Case {
    int type;
    const char* text;
    int limit;
    // Selects the side of the point that the limit applies to. "1234" passes a decimals limit of 2
    // because without a point it has no decimals, but fails an integer limit of 3.
    bool integerPart;
    bool pass;
    // Offered with a failed check when there are two separators. The first is kept as written and
    // the later one dropped: "1.2,3" gives "1.23", and "1,2,3" gives "1,23" with its comma.
    const char* corrected;  // nullptr: none
  } cases[] = {
      {0, "abcd", 4, true, true, nullptr},     {0, "abcde", 4, true, false, nullptr},
      {1, "12345", 0, true, true, nullptr},    {3, "1234", 3, true, false, nullptr},
      {3, "1234", 2, false, true, nullptr},    {3, "1234.5", 3, true, true, nullptr},
      {3, "12345.5", 3, true, false, nullptr}, {3, "1.234", 2, false, false, nullptr},
      {3, "1,23", 2, false, true, nullptr},    {3, "1.2.3", 3, true, false, "1.23"},
      {3, "1.2,3", 3, true, false, "1.23"},    {3, "1,2,3", 3, true, false, "1,23"},
  };
  for (const auto& c : cases) {
    const QVEdit::Check check = QVEdit::CheckText(c.type, QString::fromLatin1(c.text), c.limit, c.integerPart);
    EXPECT_EQ(check.pass, c.pass) << c.text << " " << c.limit;
    EXPECT_EQ(check.corrected.has_value(), c.corrected != nullptr) << c.text;
    // Both sides are tested so that a missing correction is reported by the check above and an
    // empty optional is not read.
    if (c.corrected && check.corrected) {
      EXPECT_EQ(*check.corrected, QString::fromLatin1(c.corrected));
    }
  }
}

TEST(QVEditTest, OtherInputTypesChangeNothing) {
  QVEdit edit;
  EXPECT_EQ(edit.InputType(), QVEdit::kUnsigned);
  EXPECT_EQ(edit.firstLimit, 999);
  EXPECT_EQ(edit.secondLimit, 0);
  // The types run from 0 to 4, so 5 and -1 lie just outside on either side and leave the current
  // type in place.
  edit.SetInputType(5);
  edit.SetInputType(-1);
  EXPECT_EQ(edit.InputType(), QVEdit::kUnsigned);
  // Pins the size of the set, so a character added or lost shows up here.
  EXPECT_EQ(QVEdit::AllowedCharacters(QVEdit::kText).size(), 85);
  EXPECT_TRUE(QVEdit::AllowedCharacters(QVEdit::kText).startsWith(QLatin1Char(' ')));
}

// --- CAutoButton ----------------------------------------------------------------------------------

TEST(CAutoButtonTest, HoldDurationsOnTheTestClock) {
  struct Case {
    int heldMs;
    // The pass due at 500 ms gives no repeat, so the count is one less than the passes due. At
    // 3000 ms the passes at 500, 700 and so on to 2500 make 11, those from 2600 to 3000 five more:
    // 16 passes, 15 repeats.
    int repeats;  // before the release's own click
  } cases[] = {{0, 0},   {499, 0},  {500, 0},  {699, 0},  {700, 1},  {900, 2},  {1000, 2},
               {2500, 10}, {2599, 10}, {2600, 11}, {2700, 12}, {3000, 15}};
  for (const Case& c : cases) {
    testsupport::ManualClock clock;
    // In place before the press, so that the press and the later looks read the same clock.
    platform::ScopedClock scoped(&clock);
    CAutoButton button;
    QSignalSpy repeats(&button, &CAutoButton::repeated);
    QSignalSpy clicks(&button, &QPushButton::clicked);
    button.resize(20, 20);
    QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(5, 5));
    // Time moves on in steps; the passes due run whenever the button looks.
    for (int t = 0; t < c.heldMs; t += 50) {
      // The last step is cut short to hit the hold time exactly: 499 ms is nine steps of 50 and
      // one of 49, which stays just under the first pass.
      clock.Advance(std::min(50, c.heldMs - t));
      button.Advance();
    }
    EXPECT_EQ(repeats.count(), c.repeats) << c.heldMs;
    QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(5, 5));
    // The release adds a single click however many repeats came before it.
    EXPECT_EQ(clicks.count(), 1) << c.heldMs;
    EXPECT_FALSE(button.IsRepeating());
    // Nothing more after the release.
    clock.Advance(1000);
    button.Advance();
    EXPECT_EQ(repeats.count(), c.repeats);
  }
}

TEST(CAutoButtonTest, ALateLookRunsEveryPassThatWasDueAndDisablingStops) {
  testsupport::ManualClock clock;
  platform::ScopedClock scoped(&clock);
  CAutoButton button;
  button.resize(20, 20);
  QSignalSpy repeats(&button, &CAutoButton::repeated);
  QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(5, 5));
  clock.Advance(1000);
  // One look at 1000 ms catches up on the passes due at 500, 700 and 900; the first is silent,
  // which leaves two repeats.
  button.Advance();
  EXPECT_EQ(repeats.count(), 2);
  // No release is sent, so disabling alone has to end the hold.
  button.setEnabled(false);
  clock.Advance(1000);
  button.Advance();
  EXPECT_EQ(repeats.count(), 2);
  EXPECT_FALSE(button.IsRepeating());
}

// The pointer sliding off the held button and back changes nothing: the
// repeats go on until the release, which gives the click wherever it is.
TEST(CAutoButtonTest, ThePointerLeavingTheHeldButtonKeepsTheRepeatsGoing) {
  for (const bool releaseOff : {false, true}) {
    SCOPED_TRACE(releaseOff ? "released off the button" : "released on it");
    testsupport::ManualClock clock;
    platform::ScopedClock scoped(&clock);
    QWidget parent;
    // Wider than the button's 20 pixels, so the point at x 60 is off the button but still inside
    // the window.
    parent.resize(100, 40);
    auto* button = new CAutoButton(&parent);
    button->setGeometry(0, 0, 20, 20);
    parent.show();
    QSignalSpy repeats(button, &CAutoButton::repeated);
    QSignalSpy clicks(button, &QPushButton::clicked);
    const auto moveTo = [&](QPoint p) {
      // The moved event names no button as its cause but reports the left one as held; Qt's
      // buttons ignore a move without that.
      QMouseEvent move(QEvent::MouseMove, QPointF(p), QPointF(button->mapToGlobal(p)), Qt::NoButton, Qt::LeftButton,
                       Qt::NoModifier);
      QApplication::sendEvent(button, &move);
    };
    const uint64_t pressedAt = clock.NowMs();
    // The time is counted from the press, not from the previous call, so successive calls take
    // rising totals.
    const auto holdUntil = [&](uint64_t ms) {  // after the press
      while (clock.NowMs() - pressedAt < ms) {
        clock.Advance(50);
        button->Advance();
      }
    };
    const QPoint on(5, 5), off(60, 5);
    QTest::mousePress(button, Qt::LeftButton, {}, on);
    holdUntil(700);
    EXPECT_EQ(repeats.count(), 1);
    moveTo(off);
    // Qt lifts the button here, so the repeats that follow cannot depend on isDown().
    EXPECT_FALSE(button->isDown()) << "the pointer is off the button";
    holdUntil(1100);
    EXPECT_EQ(repeats.count(), 3) << "repeats at 900 and 1100 ms with the pointer off";
    moveTo(on);
    holdUntil(1300);
    EXPECT_EQ(repeats.count(), 4) << "and after it came back";
    if (releaseOff) moveTo(off);
    QTest::mouseRelease(button, Qt::LeftButton, {}, releaseOff ? off : on);
    // A plain Qt button gives no click when released outside itself; this one must give exactly
    // one in both runs.
    EXPECT_EQ(clicks.count(), 1);
    EXPECT_FALSE(button->IsRepeating());
    EXPECT_FALSE(button->isDown());
    clock.Advance(1000);
    button->Advance();
    EXPECT_EQ(repeats.count(), 4) << "nothing after the release";
  }
}

TEST(CAutoButtonTest, PassScheduleMatchesTheWaits) {
  // The first wait is 500 ms, the next ten are 200 each, so pass 11 is due at 500 + 10 * 200 =
  // 2500; from there the waits are 100.
  EXPECT_EQ(CAutoButton::PassDueMs(1), 500u);
  EXPECT_EQ(CAutoButton::PassDueMs(2), 700u);
  EXPECT_EQ(CAutoButton::PassDueMs(11), 2500u);
  EXPECT_EQ(CAutoButton::PassDueMs(12), 2600u);
  EXPECT_EQ(CAutoButton::PassDueMs(13), 2700u);
}

// --- FuelGauge ------------------------------------------------------------------------------------

TEST(FuelGaugePaintTest, FillWidthAndColourPerVoltage) {
  FuelGauge gauge;
  gauge.resize(188, 16);  // a bar of 186 pixels: one per hundredth of the range
  gauge.SetGaugeRange(1138, 1324);
  struct Case {
    // In hundredths of a volt, like the range: 1170 reads "11.70 V".
    int value;
    int filled;
    // Red below 11.70 V, orange from there to 11.99 and green from 12.00; the cases stand on both
    // sides of each change.
    QColor colour;
    const char* text;
  } cases[] = {
      {1137, 0, QColor(255, 0, 0), "11.37 V"},   {1138, 0, QColor(255, 0, 0), "11.38 V"},
      {1169, 31, QColor(255, 0, 0), "11.69 V"},  {1170, 32, QColor(255, 127, 0), "11.70 V"},
      {1199, 61, QColor(255, 127, 0), "11.99 V"}, {1200, 62, QColor(0, 255, 0), "12.00 V"},
      {1324, 186, QColor(0, 255, 0), "13.24 V"}, {1400, 186, QColor(0, 255, 0), "14.00 V"},
      {0, 0, QColor(255, 0, 0), "0.00 V"},
  };
  for (const Case& c : cases) {
    gauge.SetVoltage(c.value);
    EXPECT_EQ(gauge.VoltageText(), QString::fromLatin1(c.text));
    // The range spans 1324 - 1138 = 186 steps over 186 pixels, so 1169 fills 1169 - 1138 = 31.
    // Values below the range give 0 and those above it stay at 186.
    EXPECT_EQ(FuelGauge::FillWidth(c.value, 1138, 1324, 186), c.filled) << c.value;
    // The painted bar: the bottom row of the bar area, under the text.
    const QImage image = gauge.grab().toImage();
    const int y = 14;
    int painted = 0;
    // Columns 1 to 186 are the bar, with one pixel left out on either side of the 188.
    for (int x = 1; x < 187; ++x)
      if (image.pixelColor(x, y) == c.colour) ++painted;
    EXPECT_EQ(painted, c.filled) << c.value;
    // The fill starts at the bar's left edge and reaches its right edge only when full.
    EXPECT_EQ(image.pixelColor(1, y) == c.colour, c.filled > 0) << c.value;
    EXPECT_EQ(image.pixelColor(186, y) == c.colour, c.filled == 186) << c.value;
  }
}

// --- CGraphButton and ToggleButton ------------------------------------------------------------

TEST(CGraphButtonTest, TracesOnTheirBaselinesFromItsOwnCopyOfTheLine) {
  CGraphButton graph;
  graph.resize(110, 90);
  // Three bytes for each pixel, in the order red, green, blue.
  std::vector<uint8_t> line(100 * 3);
  for (int k = 0; k < 100; ++k) {
    line[k * 3 + 0] = 0;
    line[k * 3 + 1] = 120;
    line[k * 3 + 2] = 255;
  }
  graph.SetLine(line.data(), 100);
  // Had the graph kept the pointer, green would now be 0 and its trace would lie on row 49, which
  // the check on row 39 would catch. Red is 0 either way and proves nothing about the copy.
  std::fill(line.begin(), line.end(), 0);  // the graph keeps its own copy
  graph.SetShow(true, true, false);
  const QImage image = graph.grab().toImage();
  EXPECT_EQ(CGraphButton::Baseline(0, 90), 22);
  EXPECT_EQ(CGraphButton::Baseline(1, 90), 50);
  EXPECT_EQ(CGraphButton::Baseline(2, 90), 76);
  // Red value 0 lies one above its baseline; green 120 ten more above.
  EXPECT_EQ(image.pixelColor(10, 22 - 0 - 1), QColor(96, 0, 0));
  // 50 - 10 - 1 is row 39, counted down from the top, so larger values lie on smaller row numbers.
  EXPECT_EQ(image.pixelColor(10, 50 - 10 - 1), QColor(0, 96, 0));
  // Blue is not shown; the rest is white; the top edge is dark grey.
  EXPECT_EQ(image.pixelColor(10, 76 - 21 - 1), QColor(Qt::white));
  EXPECT_EQ(image.pixelColor(50, 0), QColor(64, 64, 64));
  // The trace stops after the line's 100 pixels.
  EXPECT_EQ(image.pixelColor(1 + 99, 21), QColor(96, 0, 0));
  // Pixel k is drawn at column 1 + k, because column 0 is left to the edge; the last pixel, 99, is
  // at column 100, and column 102 is clear of the trace.
  EXPECT_EQ(image.pixelColor(1 + 101, 21), QColor(Qt::white));
  // A null line with a count of 0 takes the stored one away.
  graph.SetLine(nullptr, 0);
  EXPECT_FALSE(graph.HasLine());
}

TEST(ToggleButtonTest, IconsEdgesAndUnknownIconNumbers) {
  ToggleButton button;
  button.resize(24, 24);
  button.SetIcons(138, 139);
  EXPECT_EQ(button.NormalIconId(), 138);
  EXPECT_EQ(button.OnIconId(), 139);
  button.SetIcons(99999, 144);  // no such icon: the normal one stays
  EXPECT_EQ(button.NormalIconId(), 138);
  EXPECT_EQ(button.OnIconId(), 144);
  // Taken from the button's own palette, so the comparison does not depend on fixed colour values.
  const QColor light = button.palette().color(QPalette::Light);
  const QColor dark = button.palette().color(QPalette::Dark);
  const QImage off = button.grab().toImage();
  button.SetOn(true);
  const QImage on = button.grab().toImage();
  // Raised while off: light top edge; sunken while on: dark top edge (right of the icon).
  EXPECT_EQ(off.pixel(20, 0), light.rgb());
  EXPECT_EQ(on.pixel(20, 0), dark.rgb());
  // The lower edge takes the opposite shade to the top one, and the two swap when the button goes
  // on. It lies on row 22, one above the widget's last row.
  EXPECT_EQ(off.pixel(20, 22), dark.rgb());
  EXPECT_EQ(on.pixel(20, 22), light.rgb());
  EXPECT_NE(on.copy(0, 0, 16, 16), off.copy(0, 0, 16, 16));  // the on-icon
}

TEST(CFitButtonTest, AltGivesOneHundredPercent) {
  platform::FakeKeyState keys;
  // Installed before the first click, as the button asks this service about Alt.
  platform::SetKeyState(&keys);
  CFitButton button;
  button.resize(18, 18);
  QSignalSpy fit(&button, &CFitButton::zoomToFit);
  QSignalSpy full(&button, &CFitButton::zoomTo100);
  QTest::mouseClick(&button, Qt::LeftButton);
  keys.Press(platform::kKeyAlt);
  // The click itself carries no modifier, so Alt can reach the button only through the key state.
  QTest::mouseClick(&button, Qt::LeftButton);
  // Cleared before the local object goes away. The expectations come afterwards and nothing in
  // between leaves the test early.
  platform::SetKeyState(nullptr);
  // Two clicks and one of each signal: neither click gave both.
  EXPECT_EQ(fit.count(), 1);
  EXPECT_EQ(full.count(), 1);
}

}  // namespace
