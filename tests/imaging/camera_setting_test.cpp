// The preferences record: its block's exact text form, reading (word lists,
// guides, the automatic file name's limit, the built-in save folder),
// writing and reading back, and the repair of out-of-range values.

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "imaging/QVCameraSetting.h"
#include "tests/support/PrefsBlock.h"

namespace {

using testsupport::Block;
using testsupport::DefaultBlock;
using testsupport::kDefaultBlockLines;

void ReadInto(QVCameraSetting& prefs, const std::string& text) {
  ASSERT_TRUE(testsupport::ReadPrefsBlock(prefs, text));
}

std::string Body(const std::string& lines) { return "BeginCameraSetting\r\n" + lines + "EndCameraSetting\r\n"; }

std::string Written(const QVCameraSetting& prefs) {
  std::ostringstream out;
  prefs.Write(out);
  return out.str();
}

// The view's guides as the record reaches them.
struct GuideList final : CameraSettingSystem {
  // The constructor installs the object and the destructor removes it, so its scope decides how
  // long records use this list. A test that needs two lists closes the scope of the first before
  // it makes the second.
  GuideList() { CameraSettingSystemSeam().Install(this); }
  ~GuideList() override { CameraSettingSystemSeam().Remove(this); }
  void Apply(QVCameraSetting&) override { ++applied; }
  void Gather(QVCameraSetting&) override {}
  void AddGuide(const SettingGuide& g) override { guides.push_back(g); }
  std::vector<SettingGuide> Guides() override { return guides; }
  std::vector<SettingGuide> guides;
  int applied = 0;
};

// One 16-bit field: its value before, the line read or the case applied, and
// its value after.
struct FieldRow {
  const char* text;
  int16_t QVCameraSetting::*field;
  int16_t before, after;
};

class CameraSettingTest : public ::testing::Test {
 protected:
  // The folder is static state shared by all records, and StartValues expects it in a record
  // straight after construction, so it has to be set before a test makes one. TearDown empties it
  // again, which keeps the path out of tests that run later in the same process.
  void SetUp() override { QVCameraSetting::SetDefaultSaveFolder("/media/pat/Pictures/"); }
  void TearDown() override { QVCameraSetting::SetDefaultSaveFolder(""); }
};

TEST_F(CameraSettingTest, StartValues) {
  QVCameraSetting prefs;
  EXPECT_EQ(prefs.kind, kSettingKindCamera);
  EXPECT_EQ(prefs.GetName(), "Prefs");
  EXPECT_TRUE(prefs.IsChangeable());
  EXPECT_EQ(prefs.SaveScansFolder, "/media/pat/Pictures/");
  EXPECT_EQ(prefs.SavePrescansFolder, "/media/pat/Pictures/");
  // The values construction leaves to the implementer are valid ones.
  EXPECT_EQ(prefs.ISOIncrement, 0);
  EXPECT_EQ(prefs.LineTimeIndex, 9);
  EXPECT_EQ(prefs.FileManagerSortOrder, 0);
  EXPECT_EQ(prefs.FileManagerSortDirection, 0);
}

// Read then written, the built-in block comes back line for line; only its
// "C:\" folders have become the user's pictures folder.
TEST_F(CameraSettingTest, DefaultBlockReadsAndWritesBackExactly) {
  GuideList view;
  QVCameraSetting prefs;
  prefs.AutoFileSuffix = 5;  // changed by the text
  ReadInto(prefs, DefaultBlock());
  EXPECT_EQ(prefs.AutoFileSuffix, 0);
  EXPECT_EQ(prefs.BaselineISO, 200);
  EXPECT_EQ(prefs.MaskColor, MakeSettingColor(0, 128, 255));
  EXPECT_EQ(prefs.CurrentCurveSettingIndex, 8);
  EXPECT_EQ(prefs.SaveScansFolder, "/media/pat/Pictures/");

  std::vector<std::string> expected(std::begin(kDefaultBlockLines), std::end(kDefaultBlockLines));
  // Keeps the key up to the first blank and puts the new folder in place of the value: a line of
  // the form Key "C:\" becomes Key "/media/pat/Pictures/". The other lines must come back
  // unchanged.
  for (std::string& line : expected)
    if (line.find("\"C:\\\"") != std::string::npos)
      line = line.substr(0, line.find(' ')) + " \"/media/pat/Pictures/\"";
  EXPECT_EQ(Written(prefs), Block(expected));
}

// Every field away from its start value, guides included: written and read
// into a fresh record, the text written again is the same.
TEST_F(CameraSettingTest, WrittenRecordReadsBackTheSame) {
  // A value equal to the start value would prove little: if its key were lost, the fresh record
  // would hold the same value anyway. A field added to the record needs a line here with a
  // different value.
  QVCameraSetting a;
  a.FastPrescan = a.CropPrescan = a.Use16BitCurve = a.AutoSaveScans = a.AutoSavePrescans = true;
  a.SaveScansFolder = "/data/scans";
  a.SavePrescansFolder = "/data/pre scans";
  a.AutoFileName = "Bärbel";
  a.AutoFileSuffix = -3;
  a.SuffixLength = 4;
  a.AutoFileIncrement = 7;
  a.UseAutoSuffixes = a.EmbedICCProfile = a.AutoOpenRetrieves = a.AutoOpenScans = a.AutoOpenPrescans = true;
  a.PlaySoundAfterScans = a.PlaySoundAfterPrescans = true;
  a.SoundName = "/s/done.wav";
  a.OpenWithApplicationName = "/usr/bin/gimp";
  a.ICCProfileName = "/p/wide.icc";
  a.CameraColorMode = 2;
  a.CurrentSizeSettingIndex = 40000;  // a list longer than 16 bits count
  a.CurrentExposureSettingIndex = 4;
  a.CurrentCurveSettingIndex = 5;
  a.CurrentHistoSettingIndex = 6;
  a.AutoSavePrefs = false;
  a.MaskColor = MakeSettingColor(1, 2, 3);
  a.MaskTransparency = 200;
  a.GridColor = MakeSettingColor(4, 5, 6);
  a.GuideColor = MakeSettingColor(7, 8, 9);
  a.GuidePatternID = 3;
  a.GridWidth = 12;
  a.GridHeight = 400;
  a.LineTimeSync = 2;
  a.ISOIncrement = 1;
  a.BaselineISO = 640;
  a.RotateCrop = true;
  a.StageType = 2;
  a.MotorParams = {1, 2, 3, 4, 5, 6, 7, 8, 9, 65535, 11};
  a.FocalLength = 16.6667;
  a.ScanExtent = 12.5;
  a.RolloutHeight = 0.00144772;
  a.RolloutDiameter = 1234567;
  a.NumImages = 36;
  a.NumDegrees = 2.23333;
  a.ReturnAfterScan = false;
  a.EnablePanoMode = true;
  a.PanoMode = 3;
  a.LatentPanoMode = 2;
  a.enableRulers = true;
  a.SpotWidth = 3;
  a.ControlPosition = "Bottom";
  a.ScanName = "Lake";
  a.ICCProfiles = {"/p/a.icc", "/p/b c.icc"};
  a.CurrentICCProfileIndex = 2;
  a.LineTimeIndex = 17;
  a.FocusRedEnabled = a.FocusBlueEnabled = true;
  a.FileManagerSortOrder = 3;
  a.FileManagerSortDirection = 1;
  a.TimeLapse = true;
  a.TimeLapseImages = 9;
  a.TimeLapseSeconds = 60;
  a.FileDescriptionTextType = 2;
  a.EmbedOrientation = false;

  std::string first;
  {
    // This list lives only for the writing. Its destructor runs at the closing brace, so the empty
    // list made after it can get its guides only from the text.
    GuideList view;
    view.guides = {{25, false}, {12.5, true}};
    first = Written(a);
  }
  GuideList view;
  QVCameraSetting b;
  ReadInto(b, first);
  // Texts are compared here, so a number that loses digits in writing still passes as long as its
  // shorter form is written again unchanged. A key the writer left out would be absent from both
  // texts and pass as well, which is why some fields are also checked by value below.
  EXPECT_EQ(Written(b), first);
  EXPECT_EQ(view.guides, (std::vector<SettingGuide>{{25, false}, {12.5, true}}));
  EXPECT_EQ(b.ICCProfiles, a.ICCProfiles);
  EXPECT_EQ(b.MotorParams, a.MotorParams);
  EXPECT_EQ(b.AutoFileName, "Bärbel");
  EXPECT_EQ(b.PanoMode, 3);
  EXPECT_EQ(b.ControlPosition, "Bottom");
  // The line holds the count, then a position and a word for each guide, with a blank after the
  // last word; false in SettingGuide is written as vertical and true as horizontal.
  EXPECT_NE(first.find("Guides 2 25 vertical 12.5 horizontal \r\n"), std::string::npos);
  EXPECT_NE(first.find("CurrentSizeSettingIndex 40000\r\n"), std::string::npos);
  EXPECT_EQ(b.CurrentSizeSettingIndex, 40000);
}

TEST_F(CameraSettingTest, WordsOutsideTheirLists) {
  QVCameraSetting prefs;
  prefs.LineTimeSync = 2;
  prefs.StageType = 0;
  prefs.CameraColorMode = 3;
  prefs.PanoMode = prefs.LatentPanoMode = 2;
  prefs.ISOIncrement = 1;
  // Two rules meet here. An unknown word for LineTimeSync or StageType leaves the field as it was,
  // while for the other four keys it sets 0. Those four start from 1, 2 or 3, so a 0 afterwards
  // can only come from the reading; the empty word counts as unknown too.
  ReadInto(prefs, Body("LineTimeSync \"59Hz\"\r\nStageType \"Big Stage\"\r\nCameraColorMode \"Purple\"\r\n"
                       "PanoMode \"Sideways\"\r\nLatentPanoMode \"\"\r\nISOIncrement \"One Half\"\r\n"));
  EXPECT_EQ(prefs.LineTimeSync, 2) << "unknown word keeps the table";
  EXPECT_EQ(prefs.StageType, 0) << "unknown word keeps the stage";
  EXPECT_EQ(prefs.CameraColorMode, 0);
  EXPECT_EQ(prefs.PanoMode, 0);
  EXPECT_EQ(prefs.LatentPanoMode, 0);
  EXPECT_EQ(prefs.ISOIncrement, 0);
  // The same record is read again, now with words from the lists. LineTimeSync goes from 2 to 0
  // here, so a known word that stands for 0 is stored and not mistaken for an unknown one.
  ReadInto(prefs, Body("LineTimeSync \"Exact\"\r\nStageType \"Orbitrex Camera\"\r\nCameraColorMode \"Blue\"\r\n"
                       "PanoMode \"Rollout\"\r\nISOIncrement \"One Third\"\r\n"));
  EXPECT_EQ(prefs.LineTimeSync, 0);
  EXPECT_EQ(prefs.StageType, 3);
  EXPECT_EQ(prefs.CameraColorMode, 3);
  EXPECT_EQ(prefs.PanoMode, 2);
  EXPECT_EQ(prefs.ISOIncrement, 1);
}

TEST_F(CameraSettingTest, ValuesReadAsTheirFieldsAllow) {
  // A number out of range and a text that is no number are treated differently: 7 and -1 turn
  // FileDescriptionTextType into 1, while x leaves it at 0. For 1,5 reading ends at the comma and
  // the 1 before it counts.
  const FieldRow rows[] = {
      {"FileDescriptionTextType 7", &QVCameraSetting::FileDescriptionTextType, 0, 1},
      {"FileDescriptionTextType -1", &QVCameraSetting::FileDescriptionTextType, 2, 1},
      {"FileDescriptionTextType 2", &QVCameraSetting::FileDescriptionTextType, 0, 2},
      {"FileDescriptionTextType x", &QVCameraSetting::FileDescriptionTextType, 0, 0},
      {"GridWidth 40000", &QVCameraSetting::GridWidth, 50, 50},  // beyond 16 bits: kept
      {"GridWidth nan", &QVCameraSetting::GridWidth, 50, 50},
      {"BaselineISO 1,5", &QVCameraSetting::BaselineISO, 100, 1},
  };
  for (const FieldRow& row : rows) {
    QVCameraSetting prefs;
    prefs.*row.field = row.before;
    ReadInto(prefs, Body(std::string(row.text) + "\r\n"));
    EXPECT_EQ(prefs.*row.field, row.after) << row.text;
  }
  QVCameraSetting prefs;
  // A bad line can still have part of its effect: MotorParams stores 1 and 2, stops at -3 and does
  // not reach the 4, so the third value stays at 2048. MaskColor needs all three parts and changes
  // nothing with two.
  ReadInto(prefs, Body("TimeLapse true\r\nFocalLength inf\r\nMotorParams 1 2 -3 4\r\nMaskColor 9 9\r\n"));
  EXPECT_TRUE(prefs.TimeLapse);
  EXPECT_EQ(prefs.FocalLength, 100.0);
  EXPECT_EQ(prefs.MotorParams[0], 1);
  EXPECT_EQ(prefs.MotorParams[1], 2);
  EXPECT_EQ(prefs.MotorParams[2], 2048) << "reading stops at the first bad number";
  EXPECT_EQ(prefs.MaskColor, MakeSettingColor(0, 0, 0)) << "a short colour keeps the old one";
}

// A block of only its name changes nothing but the profile list, which is
// emptied; a written block's twice-written CropPrescan reads back.
TEST_F(CameraSettingTest, NameOnlyBlockEmptiesOnlyTheProfileList) {
  QVCameraSetting prefs;
  prefs.ICCProfiles = {"/p/a.icc"};
  prefs.GridWidth = 77;
  prefs.CropPrescan = true;
  const std::string before = Written(QVCameraSetting(prefs));
  ReadInto(prefs, Body("SettingName \"Prefs\"\r\n"));
  EXPECT_TRUE(prefs.ICCProfiles.empty());
  prefs.ICCProfiles = {"/p/a.icc"};
  EXPECT_EQ(Written(prefs), before);
  QVCameraSetting back;
  ReadInto(back, before);
  EXPECT_TRUE(back.CropPrescan);
}

TEST_F(CameraSettingTest, AutoFileNameIsCutOnACharacterBoundary) {
  std::string name(126, 'a');
  name += "ü";  // bytes 127 and 128
  name += "tail";
  QVCameraSetting prefs;
  // The name has 132 bytes and the limit is 127. Cutting there would split the two-byte ü, so the
  // whole character goes and 126 bytes remain.
  ReadInto(prefs, Body("AutoFileName \"" + name + "\"\r\n"));
  EXPECT_EQ(prefs.AutoFileName, std::string(126, 'a'));
  prefs.AutoFileName = std::string(127, 'b') + "c";
  EXPECT_NE(Written(prefs).find("AutoFileName \"" + std::string(127, 'b') + "\"\r\n"), std::string::npos);
}

// A line break in a name would end the block early: it is written as blanks
// and the keys after it still read.
TEST_F(CameraSettingTest, LineBreaksInNamesAreWrittenAsBlanks) {
  QVCameraSetting prefs;
  // Written as it stands, this name would put an end line in the middle of the block. \r and \n
  // become one blank each, hence the two blanks in the result.
  prefs.ScanName = "x\r\nEndCameraSetting";
  prefs.SoundName = "a\nb";
  prefs.ICCProfiles = {"p\r\nq"};
  prefs.TimeLapseSeconds = 33;
  QVCameraSetting back;
  ReadInto(back, Written(prefs));
  EXPECT_EQ(back.ScanName, "x  EndCameraSetting");
  EXPECT_EQ(back.SoundName, "a b");
  EXPECT_EQ(back.ICCProfiles, std::vector<std::string>{"p  q"});
  EXPECT_EQ(back.TimeLapseSeconds, 33);
}

TEST_F(CameraSettingTest, GuidesAccumulateAndBadOnesAreDropped) {
  GuideList view;
  QVCameraSetting prefs;
  const std::string two = Body("Guides 2 25 vertical 50 horizontal \r\n");
  ReadInto(prefs, two);
  EXPECT_EQ(view.guides, (std::vector<SettingGuide>{{25, false}, {50, true}}));
  ReadInto(prefs, two);
  EXPECT_EQ(view.guides.size(), 4u) << "a second read adds them again";

  struct Row {
    const char* line;
    std::vector<SettingGuide> added;
  };
  // Positions go up to 100, which is itself accepted; 101 and -1 cost only that guide, and reading
  // goes on. A missing word or an unreadable position or count ends the line, keeping the guides
  // that came before. An unknown word such as sideways gives a vertical guide.
  const Row rows[] = {
      {"Guides 3 10 horizontal 101 vertical 20 sideways ", {{10, true}, {20, false}}},  // 101 % dropped
      {"Guides 2 -1 vertical 100 horizontal ", {{100, true}}},
      {"Guides 3 10 vertical 20", {{10, false}}},  // stops at the missing word
      {"Guides 2 nan vertical 30 vertical ", {}},  // stops at the unreadable position
      {"Guides x 10 vertical ", {}},
      {"Guides 0 ", {}},
  };
  for (const Row& row : rows) {
    view.guides.clear();
    ReadInto(prefs, Body(std::string(row.line) + "\r\n"));
    EXPECT_EQ(view.guides, row.added) << row.line;
  }
}

TEST_F(CameraSettingTest, ApplyRepairsOutOfRangeValues) {
  // GridWidth and GridHeight are limited to 3..500, MaskTransparency to 0..256, GuidePatternID to
  // 0..3 and SuffixLength to 1..12, each taking the nearer end. SpotWidth and
  // FileDescriptionTextType are not moved to the nearest value: a spot of 0, 2 or 7 becomes 5, and
  // a description type of 3 becomes 1.
  const FieldRow rows[] = {
      {"grid width low", &QVCameraSetting::GridWidth, 2, 3},
      {"grid width high", &QVCameraSetting::GridWidth, 501, 500},
      {"grid width in range", &QVCameraSetting::GridWidth, 3, 3},
      {"grid height low", &QVCameraSetting::GridHeight, -5, 3},
      {"grid height high", &QVCameraSetting::GridHeight, 32767, 500},
      {"mask low", &QVCameraSetting::MaskTransparency, -1, 0},
      {"mask high", &QVCameraSetting::MaskTransparency, 257, 256},
      {"mask top", &QVCameraSetting::MaskTransparency, 256, 256},
      {"pattern low", &QVCameraSetting::GuidePatternID, -1, 0},
      {"pattern high", &QVCameraSetting::GuidePatternID, 4, 3},
      {"suffix low", &QVCameraSetting::SuffixLength, 0, 1},
      {"suffix high", &QVCameraSetting::SuffixLength, 13, 12},
      {"spot 1", &QVCameraSetting::SpotWidth, 1, 1},
      {"spot 3", &QVCameraSetting::SpotWidth, 3, 3},
      {"spot 2", &QVCameraSetting::SpotWidth, 2, 5},
      {"spot 0", &QVCameraSetting::SpotWidth, 0, 5},
      {"spot 7", &QVCameraSetting::SpotWidth, 7, 5},
      {"description", &QVCameraSetting::FileDescriptionTextType, 3, 1},
  };
  GuideList system;
  for (const FieldRow& row : rows) {
    QVCameraSetting prefs;
    prefs.*row.field = row.before;
    prefs.ApplyToSystem();
    EXPECT_EQ(prefs.*row.field, row.after) << row.text;
  }
  EXPECT_EQ(system.applied, static_cast<int>(std::size(rows)));

  // The profile index stays within the combo: "No Profile", then the list.
  struct ProfileRow {
    size_t profiles;
    int32_t index, repaired;
  };
  // Index 0 is "No Profile", so the highest valid index equals the number of profiles and not one
  // less: with two profiles 2 stays, 3 becomes 2 and -1 becomes 0.
  for (const ProfileRow& row : {ProfileRow{0, 1, 0}, ProfileRow{2, 2, 2}, ProfileRow{2, 3, 2}, ProfileRow{2, -1, 0}}) {
    QVCameraSetting prefs;
    prefs.ICCProfiles.assign(row.profiles, "/p.icc");
    prefs.CurrentICCProfileIndex = row.index;
    prefs.ApplyToSystem();
    EXPECT_EQ(prefs.CurrentICCProfileIndex, row.repaired) << row.profiles << " " << row.index;
  }

  // Time lapse: a count below 1 makes both 1 and turns it off.
  for (auto [images, seconds] : {std::pair<int16_t, int16_t>{0, 10}, {5, 0}, {-2, -2}}) {
    // One bad number is enough to reset both: 5 images with 0 seconds end as 1 and 1, so the good
    // 5 is lost too.
    QVCameraSetting prefs;
    prefs.TimeLapse = true;
    prefs.TimeLapseImages = images;
    prefs.TimeLapseSeconds = seconds;
    prefs.ApplyToSystem();
    EXPECT_EQ(prefs.TimeLapseImages, 1);
    EXPECT_EQ(prefs.TimeLapseSeconds, 1);
    EXPECT_FALSE(prefs.TimeLapse);
  }
  QVCameraSetting kept;
  kept.TimeLapse = true;
  kept.TimeLapseImages = 1;
  kept.TimeLapseSeconds = 1;
  kept.ApplyToSystem();
  EXPECT_TRUE(kept.TimeLapse);
}

}  // namespace
