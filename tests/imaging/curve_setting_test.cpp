// The curve record and the curve file: the record's text form against the
// built-in defaults, the handle line's refusals, the no-curve record, applying
// records to the curve editor, write -> read -> apply round trips, and the
// curve file's exact bytes and its refusals.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "imaging/CurveSetting.h"
#include "imaging/QVCurveEditor.h"
#include "tests/imaging/ModelTestSupport.h"
#include "tests/support/SettingBlocks.h"

namespace {

using testsupport::ReadSettingText;
using testsupport::WrittenSetting;

using Handles = std::vector<std::pair<int, int>>;

// kFive is kFlat8 without the handles at 147 and 231, so the two sets differ in count but share
// their remaining points. Tests that move an editor from one to the other rely on them being
// unequal.
const Handles kFlat8 = {{23, 4}, {63, 18}, {112, 67}, {147, 114}, {192, 170}, {231, 224}, {255, 255}};
const Handles kFive = {{23, 4}, {63, 18}, {112, 67}, {192, 170}, {255, 255}};

// Stops at 7 whatever count says, because tests also pass records whose count is larger than the
// arrays. A count of 9 therefore yields seven handles, so a wrong count has to be checked
// separately.
Handles RecordHandles(const CurveSetting& r) {
  Handles h;
  for (int i = 0; i < r.count && i < 7; ++i) h.emplace_back(r.x[static_cast<size_t>(i)], r.y[static_cast<size_t>(i)]);
  return h;
}

// Takes at most seven pairs; the loop has no bound of its own. Order and range are not checked,
// which lets the refusal tests build records with falling positions or a value of 300.
CurveSetting RecordOf(const Handles& h) {
  CurveSetting r;
  r.count = static_cast<uint16_t>(h.size());
  for (size_t i = 0; i < h.size(); ++i)
    r.x[i] = static_cast<uint16_t>(h[i].first), r.y[i] = static_cast<uint16_t>(h[i].second);
  return r;
}

TEST(CurveSettingText, DefaultTextBlocksReadAndWriteBackUnchanged) {
  const auto blocks = testsupport::SettingBlocks(testsupport::DefaultSettingsText(), "BeginCurveSetting");
  // An ASSERT, because blocks[0] and blocks[2] are indexed below and must exist.
  ASSERT_EQ(blocks.size(), 14u);  // thirteen named records and the current state
  for (const std::string& block : blocks) {
    const CurveSetting r = ReadSettingText<CurveSetting>(block);
    EXPECT_EQ(WrittenSetting(r), block);
  }
  // The round trip alone would still pass if reader and writer swapped two fields in the same way,
  // so two records are also checked field by field.
  const CurveSetting none = ReadSettingText<CurveSetting>(blocks[0]);
  EXPECT_EQ(none.GetName(), "None 14 bit");
  EXPECT_TRUE(none.None14);
  const CurveSetting flat = ReadSettingText<CurveSetting>(blocks[2]);
  EXPECT_EQ(flat.GetName(), "flat 8 stops");
  EXPECT_FALSE(flat.None14);
  EXPECT_EQ(RecordHandles(flat), kFlat8);
}

TEST(CurveSettingText, HandleLineIsTakenOnlyWhole) {
  struct Case {
    const char* value;
    bool taken;
  };
  // The first two rows differ only in their blanks: here the spacing between numbers is free,
  // while the curve file further down refuses a doubled blank.
  const Case cases[] = {
      {"7  23 4  63 18  112 67  147 114  192 170  231 224  255 255  ", true},
      {"7 23 4 63 18 112 67 147 114 192 170 231 224 255 255", true},
      {"5  23 4  63 18  112 67  192 170  255 255  ", true},
      {"6  23 4  63 18  112 67  147 114  192 170  255 255  ", false},           // the editor works with 5 or 7
      {"9  1 1  2 2  3 3  4 4  5 5  6 6  7 7  8 8  9 9  ", false},              // more than the record holds
      {"7  23 4  63 18  112 67  147 114  192 170  231 224  255", false},        // one number short
      {"7  23 4  63 18  112 67  100 114  192 170  231 224  255 255  ", false},  // positions fall
      {"7  23 4  63 18  112 67  147 114  192 170  231 224  256 255  ", false},  // beyond 255
      {"7  23 4  63 18  112 67  147 114  192 170  231 224  255 256  ", false},
      {"-7  23 4  63 18  112 67  147 114  192 170  231 224  255 255  ", false},
      {"7  23 4  63 x  112 67  147 114  192 170  231 224  255 255  ", false},
      {"", false},
  };
  // A valid seven-handle record that differs from each accepted row. A taken line must change it,
  // and a refused one must leave it whole: in the row that is one number short the first six pairs
  // are readable, yet 30 3 must still be the first handle.
  const CurveSetting start = RecordOf({{30, 3}, {80, 28}, {113, 56}, {142, 106}, {195, 220}, {212, 245}, {230, 255}});
  for (const Case& c : cases) {
    const CurveSetting r =
        ReadSettingText<CurveSetting>(std::string("ToneCurve ") + c.value + "\r\nEndCurveSetting\r\n", start);
    if (c.taken) {
      EXPECT_NE(RecordHandles(r), RecordHandles(start)) << c.value;
    } else {
      EXPECT_EQ(RecordHandles(r), RecordHandles(start)) << c.value;
      // RecordHandles cuts off at seven, so a count of 9 left behind by a refused line would go
      // unnoticed without this check.
      EXPECT_EQ(r.count, 7) << c.value;
    }
  }
  // Flags are true only for the exact word.
  EXPECT_TRUE(ReadSettingText<CurveSetting>("None14 true\r\n").None14);
  EXPECT_FALSE(ReadSettingText<CurveSetting>("None14 TRUE\r\n").None14);
  // Flags are read here without a Begin line and with bare newlines, although the writer puts out
  // both a Begin line and CR LF.
  EXPECT_TRUE(ReadSettingText<CurveSetting>("BlackOnTop true\nNegative true\n").BlackOnTop);
  EXPECT_TRUE(ReadSettingText<CurveSetting>("BlackOnTop true\nNegative true\n").Negative);
}

TEST(CurveSettingText, FiveHandleBlockAndNamesWithLineBreaks) {
  CurveSetting r = RecordOf(kFive);
  r.SetName("two\r\nlines");
  // CR and LF each turn into one blank, so "two\r\nlines" is written with two blanks. The handle
  // line has two blanks before each pair and two more after the last one.
  EXPECT_EQ(WrittenSetting(r),
            "BeginCurveSetting\r\n"
            "SettingName \"two  lines\"\r\n"
            "Changeable true\r\n"
            "Comment: \"Number of handles followed by x, y coords for each handle\"\r\n"
            "ToneCurve 5  23 4  63 18  112 67  192 170  255 255  \r\n"
            "BlackOnTop false\r\n"
            "None14 false\r\n"
            "Negative false\r\n"
            "EndCurveSetting\r\n");
  // A name that would end the settings file reads back as one name.
  r.SetName("x\nEndSettingFile");
  // The newline is written as a blank, so EndSettingFile stays inside the quoted name and never
  // starts a line of its own.
  const std::string text = WrittenSetting(r);
  EXPECT_EQ(ReadSettingText<CurveSetting>(text).GetName(), "x EndSettingFile");
}

// Fixture members are constructed before SetUp runs and destroyed after TearDown. The editor thus
// exists before the preferences are reset, and the global pointers to readouts and view are taken
// back while both objects are still alive.
class CurveSettingEditor : public ::testing::Test {
 protected:
  void SetUp() override {
    imaging::ResetPreferences();
    imaging::SetModelReadouts(&readouts);
    imaging::ModelViewSeam().Install(&view);
  }
  void TearDown() override {
    imaging::ModelViewSeam().Remove(&view);
    imaging::SetModelReadouts(nullptr);
    imaging::ResetPreferences();
  }
  static Handles EditorHandles(const QVCurveEditor& e) {
    CurvePoint p[7];
    const int n = e.GetHandles(p);
    Handles h;
    for (int i = 0; i < n; ++i) h.emplace_back(p[i].x, p[i].y);
    return h;
  }
  // Takes at most seven pairs. A failing ASSERT here returns from this helper only, so the calling
  // test carries on with the old curve.
  static void Set(QVCurveEditor& e, const Handles& h) {
    int32_t pairs[7][2] = {};
    for (size_t i = 0; i < h.size(); ++i) pairs[i][0] = h[i].first, pairs[i][1] = h[i].second;
    ASSERT_TRUE(e.SetHandles(pairs, static_cast<int>(h.size())));
  }

  // Declared before the editor, so that readouts and view are destroyed after it.
  modeltest::RecordingReadouts readouts;
  modeltest::CountingModelView view;
  QVCurveEditor editor;
};

TEST_F(CurveSettingEditor, NoCurveRecordKeepsTheCurveAndANormalRecordRestoresIt) {
  Set(editor, kFlat8);
  editor.SetNegative(true);
  const auto table = editor.Curve().GetTable();
  const auto curve = editor.CurveValues();

  // The built-in no-curve record: live handles, never negative, not changeable.
  const std::unique_ptr<CurveSetting> none = editor.CreateNoCurveSetting();
  EXPECT_TRUE(none->None14);
  // The editor was made negative just above, so false here shows that the record does not copy the
  // live flag.
  EXPECT_FALSE(none->Negative);
  EXPECT_FALSE(none->IsChangeable());
  EXPECT_EQ(RecordHandles(*none), kFlat8);

  // The five handles are there to be ignored: with None14 set, applying the record switches the
  // mode only, and the seven live handles, the negative flag and the table stay.
  CurveSetting other = RecordOf(kFive);
  other.None14 = true;
  const int renders = view.renders;
  ASSERT_TRUE(editor.ApplySetting(&other));
  EXPECT_TRUE(editor.IsNoCurve());
  EXPECT_EQ(EditorHandles(editor), kFlat8);
  EXPECT_TRUE(editor.GetNegative());
  EXPECT_EQ(editor.Curve().GetTable(), table);
  EXPECT_EQ(editor.CurveValues(), curve);
  EXPECT_EQ(view.renders, renders) << "without the embedded profile the display does not change";

  // Negative is false in this record, so applying it also clears the flag that survived the
  // no-curve mode.
  CurveSetting normal = RecordOf(kFive);
  normal.BlackOnTop = true;
  ASSERT_TRUE(editor.ApplySetting(&normal));
  EXPECT_FALSE(editor.IsNoCurve());
  EXPECT_EQ(EditorHandles(editor), kFive);
  EXPECT_TRUE(editor.GetBlackOnTop());
  EXPECT_FALSE(editor.GetNegative());
  EXPECT_NE(editor.Curve().GetTable(), table);
  EXPECT_NE(editor.CurveValues(), curve);
  // Only an increase is required, since this record changes the mode, the handles and the flags
  // together.
  EXPECT_GT(view.renders, renders);

  // With the embedded profile on, switching the no-curve mode renders again.
  imaging::Preferences().EmbedICCProfile = true;
  // The normal record has left the no-curve mode, so applying the other record switches it on
  // again and costs exactly one render; the repeat finds it already on and costs none.
  const int before = view.renders;
  ASSERT_TRUE(editor.ApplySetting(&other));
  EXPECT_EQ(view.renders, before + 1);
  ASSERT_TRUE(editor.ApplySetting(&other));  // no change of mode
  EXPECT_EQ(view.renders, before + 1);
}

TEST_F(CurveSettingEditor, RecordsTheEditorCannotTakeChangeNothing) {
  Set(editor, kFlat8);
  const auto table = editor.Curve().GetTable();
  // One flaw each: six handles, a position falling from 10 to 5, and a value of 300.
  std::vector<CurveSetting> bad{RecordOf({{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}}),
                                RecordOf({{10, 1}, {5, 2}, {30, 3}, {40, 4}, {50, 5}}),
                                RecordOf({{10, 1}, {20, 2}, {30, 3}, {40, 4}, {50, 300}})};
  CurveSetting oversized = RecordOf(kFlat8);
  // The seven pairs stay valid, so only the count can cause the refusal. The writer prints the 9
  // as it stands but just seven pairs after it.
  oversized.count = 9;
  bad.push_back(oversized);
  // One editor serves for the whole loop, because a refused record must leave it as it was for the
  // next.
  for (const CurveSetting& r : bad) {
    EXPECT_FALSE(editor.ApplySetting(&r));
    EXPECT_EQ(EditorHandles(editor), kFlat8);
    EXPECT_EQ(editor.Curve().GetTable(), table);
    EXPECT_FALSE(editor.IsNoCurve());
  }
  EXPECT_FALSE(editor.ApplySetting(nullptr));
  // Written, a record never shows more handles than it has room for.
  EXPECT_NE(
      WrittenSetting(oversized).find("ToneCurve 9  23 4  63 18  112 67  147 114  192 170  231 224  255 255  \r\n"),
      std::string::npos);
}

TEST_F(CurveSettingEditor, WrittenLiveCurveReadBackAppliesTheSameCurve) {
  Set(editor, kFlat8);
  editor.SetBlackOnTop(true);
  editor.SetNegative(true);
  const std::unique_ptr<CurveSetting> live = editor.CreateSetting();
  EXPECT_FALSE(live->None14);
  const std::string text = WrittenSetting(*live);

  QVCurveEditor other;
  // If a new editor already had these handles, the checks below would prove nothing.
  ASSERT_NE(EditorHandles(other), kFlat8);
  // Reading starts from the other editor's own record, so a field missing from the text would keep
  // that editor's value and show up in the comparisons.
  const CurveSetting back = ReadSettingText<CurveSetting>(text, *other.CreateSetting());
  ASSERT_TRUE(other.ApplySetting(&back));
  EXPECT_EQ(EditorHandles(other), kFlat8);
  EXPECT_TRUE(other.GetBlackOnTop());
  EXPECT_TRUE(other.GetNegative());
  EXPECT_EQ(other.CurveValues(), editor.CurveValues());
  // The two editors have separate tables, so their contents are compared, not the results of
  // GetTable().
  EXPECT_EQ(other.Curve().GetTable()->word, editor.Curve().GetTable()->word);
}

// --- the curve file ---------------------------------------------------------------------

TEST(CurveFile, ExportedBytes) {
  const CurvePoint five[] = {{23, 4}, {63, 18}, {112, 67}, {192, 170}, {255, 255}};
  const std::string text = FormatCurveFile(five, 5);
  EXPECT_EQ(text, "5 23 4 63 18 112 67 192 170 255 255 ");
  // The count and its blank take 2 bytes, the pairs 5 + 6 + 7 + 8 + 8 = 34. The last number has a
  // blank too, and no line end follows.
  EXPECT_EQ(text.size(), 36u);
  CurveFileHandles h;
  ASSERT_TRUE(ParseCurveFile(text, h));
  EXPECT_EQ(h.count, 5);
  EXPECT_EQ(h.pairs[3][0], 192);
  EXPECT_EQ(h.pairs[3][1], 170);
}

TEST(CurveFile, OnlyWholeValidFilesAreRead) {
  struct Case {
    // A std::string, not a char pointer as in the handle line test, because some rows hold bytes
    // after a zero byte.
    std::string bytes;
    bool valid;
  };
  const std::string seven = "7 30 3 80 28 113 56 142 106 195 220 212 245 230 255 ";
  // The string seven is 52 bytes long. With the zero byte and 202 filler bytes it makes 255 and is
  // read; with 203 it makes 256 and is refused, so the tail counts towards the size although it is
  // not parsed.
  const Case cases[] = {
      {seven, true},
      {"7 30 3 80 28 113 56 142 106 195 220 212 245 230 255", true},  // no blank after the last number
      {seven + std::string(1, '\0') + "junk", true},                  // the text ends at a zero byte
      {"", false},
      {"7", false},
      {"7 ", false},
      {"6 1 1 2 2 3 3 4 4 5 5 6 6 ", false},
      {"9 1 1 2 2 3 3 4 4 5 5 6 6 7 7 8 8 9 9 ", false},
      {"7 30 3 80 28 113 56 142 106 195 220 212 245 230 ", false},
      {seven + "1 ", false},
      {"7 30 3 80 28 113 56 142 106 195 220 212 245 230 255\n", false},
      {"7  30 3 80 28 113 56 142 106 195 220 212 245 230 255 ", false},
      {"7 30 3 80 28 113 56 142 106 195 220 212 245 230 x ", false},
      {"7 30 3 80 28 113 56 142 106 195 220 212 245 256 255 ", false},
      {"7 30 -3 80 28 113 56 142 106 195 220 212 245 230 255 ", false},
      {"7 30 3 20 28 113 56 142 106 195 220 212 245 230 255 ", false},
      {"5 23 4 63 18 112 67 192 170 255 99999999999 ", false},
      {std::string(300, '7'), false},
      {seven + std::string(256, ' '), false},  // longer than a curve file may be
      // Whole texts with a tail after the zero byte: 255 bytes in all are a
      // curve file, 256 are more than one may hold.
      {seven + '\0' + std::string(255 - seven.size() - 1, 'x'), true},
      {seven + '\0' + std::string(256 - seven.size() - 1, 'x'), false},
      {"\x89PNG\r\n\x1a\n", false},
  };
  for (const Case& c : cases) {
    CurveFileHandles h;
    // No valid file gives -1, so finding it afterwards shows that a refused file did not touch the
    // count.
    h.count = -1;
    EXPECT_EQ(ParseCurveFile(c.bytes, h), c.valid) << c.bytes;
    if (!c.valid) {
      EXPECT_EQ(h.count, -1) << c.bytes;
    }
  }
}

TEST_F(CurveSettingEditor, ExportedTextImportsToTheSameHandles) {
  Set(editor, kFlat8);
  const std::string text = editor.ExportCurveText();
  EXPECT_EQ(text, "7 23 4 63 18 112 67 147 114 192 170 231 224 255 255 ");
  QVCurveEditor other;
  const auto table = other.Curve().GetTable();
  const Handles before = EditorHandles(other);
  // Announces seven handles but holds one and a half pairs; the readable start must not reach the
  // editor.
  EXPECT_FALSE(other.ImportCurveText("7 1 2 3 "));
  EXPECT_EQ(EditorHandles(other), before);
  EXPECT_EQ(other.Curve().GetTable(), table);
  ASSERT_TRUE(other.ImportCurveText(text));
  EXPECT_EQ(EditorHandles(other), kFlat8);
  // The text carries handles only. The curves agree because neither editor's flags were changed in
  // this test.
  EXPECT_EQ(other.CurveValues(), editor.CurveValues());
}

}  // namespace
