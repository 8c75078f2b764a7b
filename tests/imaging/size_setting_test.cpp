// The size record: its text form against the built-in defaults, the word
// tables both ways, applying a record through the size model's entries (a
// camera with a smaller field or fewer steps reduces it, and the record is
// rewritten with what was applied), and write -> read -> apply round trips.

#include <cmath>
#include <limits>
#include <sstream>

#include "ModelTestSupport.h"
#include "imaging/SizeSetting.h"
#include "tests/support/SettingBlocks.h"

using modeltest::ModelFixture;

namespace {

using testsupport::ReadSettingText;
using testsupport::WrittenSetting;

TEST(SizeSettingText, DefaultTextBlocksReadAndWriteBackUnchanged) {
  const auto blocks = testsupport::SettingBlocks(testsupport::DefaultSettingsText(), "BeginSizeSetting");
  // The blocks are indexed below, so a wrong count has to stop the test here.
  ASSERT_EQ(blocks.size(), 2u);  // the named default and the current state
  for (const std::string& block : blocks) EXPECT_EQ(WrittenSetting(ReadSettingText<SizeSetting>(block)), block);
  const SizeSetting d = ReadSettingText<SizeSetting>(blocks[0]);
  EXPECT_EQ(d.GetName(), "Default Setting");
  // The six written digits of 5000 / 300 are 16.6667. At 300 per inch the record therefore asks
  // for 5000 pixels by 12.5 * 300 = 3750, the numbers the apply test below expects.
  EXPECT_DOUBLE_EQ(d.OutputWidth, 16.6667);
  EXPECT_DOUBLE_EQ(d.OutputHeight, 12.5);
  EXPECT_DOUBLE_EQ(d.ResNumber, 3);
  EXPECT_EQ(d.InsertRotation, 1);
  EXPECT_DOUBLE_EQ(d.Resolution, 300);
  EXPECT_EQ(d.Units, QVSize::kInches);
  EXPECT_EQ(d.ResUnits, QVSize::kInches);
}

TEST(SizeSettingText, WordTablesReadAndWrite) {
  // A -1 marks the field that the line does not touch. That field must keep the value the loop
  // gives it before reading.
  struct Case {
    const char* line;
    int rotation;  // -1: not this key
    int units;
  };
  const Case cases[] = {
      {"InsertRotation \"From Left\"", 1, -1},
      {"InsertRotation \"From Top\"", 2, -1},
      {"InsertRotation \"From Right\"", 3, -1},
      {"InsertRotation \"From Bottom\"", 4, -1},
      {"InsertRotation From Left", 1, -1},  // unquoted: the whole value is compared
      {"InsertRotation Left", 2, -1},
      {"InsertRotation \"from left\"", 2, -1},
      {"InsertRotation", 2, -1},
      {"Units pixels", -1, 1},
      {"Units inches", -1, 3},
      {"Units millimeters", -1, 4},
      {"Units centimeters", -1, 5},
      {"Units meters", -1, 6},
      {"Units feet", -1, 7},
      {"Units furlongs", -1, 8},
      {"Units yards", -1, 3},
      {"Units   feet and more", -1, 7},  // the first word
      {"Units", -1, 3},
  };
  for (const Case& c : cases) {
    SizeSetting record;
    // Both starting values differ from what an unknown word gives, which is 2 for the rotation and
    // 3 for the units. A line that was skipped can thus be told from one that fell back.
    record.InsertRotation = 4;
    record.Units = 1;
    std::istringstream in(std::string(c.line) + "\r\nEndSizeSetting\r\n");
    record.Read(in);
    EXPECT_EQ(record.InsertRotation, c.rotation < 0 ? 4 : c.rotation) << c.line;
    EXPECT_EQ(record.Units, c.units < 0 ? 1 : c.units) << c.line;
  }
  // Codes outside the tables are written as the empty text and as furlongs.
  SizeSetting odd;
  odd.InsertRotation = 0;
  odd.Units = 2;
  odd.ResUnits = 8;
  const std::string text = WrittenSetting(odd);
  EXPECT_NE(text.find("InsertRotation \"\"\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Units furlongs\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("ResUnits furlongs\r\n"), std::string::npos) << text;
  // Unit code 2 has no word of its own, so it is written as furlongs and comes back as 8. Such a
  // code does not survive a round trip.
  EXPECT_EQ(ReadSettingText<SizeSetting>("BeginSizeSetting\r\n" + text).Units, 8);
}

class SizeSettingApply : public ModelFixture {
 protected:
  // Sensor 5000, 7000 lines, N 8, finest step -4: from the left the full
  // field is 7000 x 5000 pixels.
  void UseExampleCamera() {
    camera->SetGeometry(5000, 7000, 8, -4);
    ResetModels();
  }
  SizeSetting DefaultRecord() {
    // Block 0 is the named default and not the current state. Using at() makes a missing block an
    // exception instead of a read past the end.
    return ReadSettingText<SizeSetting>(
        testsupport::SettingBlocks(testsupport::DefaultSettingsText(), "BeginSizeSetting").at(0));
  }
};

TEST_F(SizeSettingApply, DefaultRecordMovesTheStepToHoldItsWidthAndIsRewritten) {
  UseExampleCamera();
  // Starting from step 0 makes sure that the 2 found below was set by applying the record.
  ASSERT_EQ(size->GetResNumber(), 0);
  SizeSetting record = DefaultRecord();
  size->ApplySetting(&record);
  // The 4375 is 7000 * (8 - 3) / 8. One step finer, 7000 * 6 / 8 = 5250 pixels hold the 5000
  // wanted, so the step moves no further than 2.
  EXPECT_EQ(size->GetResNumber(), 2);  // step 3 holds 4375 pixels, not 5000
  EXPECT_EQ(size->GetPixelWidth(), 5000);
  EXPECT_EQ(size->GetPixelHeight(), 3750);
  EXPECT_EQ(size->GetUnits(), QVSize::kInches);
  EXPECT_EQ(readouts.unitsCombo, QVSize::kInches);
  EXPECT_EQ(readouts.pixelsPerCombo, QVSize::kInches);
  EXPECT_EQ(readouts.insertDirection, 1);
  EXPECT_DOUBLE_EQ(record.ResNumber, 2);  // what was applied
  EXPECT_NEAR(record.OutputWidth, 16.6667, 1e-4);
  EXPECT_EQ(sounds.beeps, 0);
}

TEST_F(SizeSettingApply, StepAndSizeAreLimitedByTheCamera) {
  UseExampleCamera();
  const int prescanStep = 7, finest = -4;
  struct Case {
    double resNumber;
    int step;
  };
  // The first two cases go past the ends of the range and stop at 7 and -4. The other two lose
  // their fraction towards zero: 5.9 becomes 5 and -2.5 becomes -2, not -3.
  for (const Case c : {Case{9, prescanStep}, Case{-9, finest}, Case{5.9, 5}, Case{-2.5, -2}}) {
    ResetModels();
    SizeSetting record = DefaultRecord();
    record.ResNumber = c.resNumber;
    // In pixel units the 40 is a pixel count. It fits at the coarsest step too, so the size cannot
    // move the step, and the result depends on ResNumber alone.
    record.Units = QVSize::kPixels;
    record.OutputWidth = record.OutputHeight = 40;  // small enough for every step
    size->ApplySetting(&record);
    EXPECT_EQ(size->GetResNumber(), c.step) << c.resNumber;
    EXPECT_EQ(record.ResNumber, c.step);
  }
  // A size larger than the camera's largest output is cut to it, with a beep.
  ResetModels();
  SizeSetting huge = DefaultRecord();
  // The record is in inches at 300 per inch, so each side asks for 300000 pixels. The step goes to
  // the finest one before the size is cut, and the record ends up with the smaller width.
  huge.OutputWidth = 1000;
  huge.OutputHeight = 1000;
  size->ApplySetting(&huge);
  EXPECT_EQ(size->GetPixelWidth(), size->GetMaxOutputWidth());
  EXPECT_EQ(size->GetResNumber(), finest);
  EXPECT_GT(sounds.beeps, 0);
  EXPECT_LT(huge.OutputWidth, 1000);
}

TEST_F(SizeSettingApply, UnusableValuesKeepTheModelSound) {
  UseExampleCamera();
  SizeSetting record = DefaultRecord();
  record.Resolution = 0;  // would divide every size by zero
  record.ResNumber = std::numeric_limits<double>::quiet_NaN();
  record.WidthOffsetPercent = 250;
  record.HeightOffsetPercent = -std::numeric_limits<double>::infinity();
  size->ApplySetting(&record);
  EXPECT_DOUBLE_EQ(size->GetResolution(), 300);
  EXPECT_GE(size->GetCropLeft(), 0);
  // The left offset and the width may add up to 100 percent at most. The small allowance is for
  // floating-point rounding in the sum.
  EXPECT_LE(size->GetCropLeft() + size->GetCropWidth(), 100 + 1e-9);
  EXPECT_DOUBLE_EQ(size->GetCropTop(), 0);
  EXPECT_TRUE(std::isfinite(size->GetOutputWidth()));
  size->ApplySetting(nullptr);  // ignored
}

TEST_F(SizeSettingApply, WrittenLiveStateReadBackAppliesTheSameState) {
  UseExampleCamera();
  size->SetUnits(QVSize::kMillimeters);
  size->SetResolutionUnits(QVSize::kCentimeters);
  size->SetResolution(120);
  size->SetInsertRotation(QVSize::kFromTop);
  size->SetCropPercent(40, 30, 10, 20);
  size->ToggleFileSizeLock();
  const std::unique_ptr<SizeSetting> live = size->CreateSetting();
  live->SetName("Mine");
  const std::string text = WrittenSetting(*live);

  // These are taken before the models are reset, since afterwards the live state they describe is
  // gone.
  const double width = size->GetPixelWidth(), height = size->GetPixelHeight();
  const double left = size->GetCropLeft(), top = size->GetCropTop();
  const int step = size->GetResNumber();
  ResetModels();
  // If the reset left the rotation in place, the checks after applying the record would prove
  // nothing about it.
  ASSERT_NE(size->GetInsertRotation(), QVSize::kFromTop);
  SizeSetting back = ReadSettingText<SizeSetting>(text);
  EXPECT_EQ(back.GetName(), "Mine");
  // Writing the record again gives the same text, so repeated saving and loading does not let the
  // numbers drift.
  EXPECT_EQ(WrittenSetting(back), text);
  size->ApplySetting(&back);
  EXPECT_EQ(size->GetInsertRotation(), QVSize::kFromTop);
  EXPECT_EQ(size->GetUnits(), QVSize::kMillimeters);
  EXPECT_EQ(size->GetResUnits(), QVSize::kCentimeters);
  EXPECT_NEAR(size->GetResolution(), 120, 1e-3);
  EXPECT_EQ(size->GetResNumber(), step);
  EXPECT_EQ(size->GetPixelWidth(), width);
  EXPECT_EQ(size->GetPixelHeight(), height);
  // Pixel sizes must match exactly, but the crop position is compared within 0.05 percent, because
  // the record holds rounded numbers.
  EXPECT_NEAR(size->GetCropLeft(), left, 0.05);
  EXPECT_NEAR(size->GetCropTop(), top, 0.05);
  EXPECT_TRUE(size->IsFileSizeLocked());
  EXPECT_TRUE(readouts.fileSizeLock);
  EXPECT_FALSE(size->IsCropRatioLocked());
}

// Output sizes in whole pixels, shown in any unit at any resolution, the crop
// anywhere in the field: written (six digits a number), read and applied to
// fresh models they give the same pixels and, at step 0, the same origin.
TEST_F(SizeSettingApply, WrittenSizesReadBackWithTheirPixels) {
  UseExampleCamera();
  struct Shown {
    int units, resUnits;
    double resolution;
  } shown[] = {
      {QVSize::kInches, QVSize::kInches, 300},
      {QVSize::kMillimeters, QVSize::kInches, 300},
      {QVSize::kCentimeters, QVSize::kCentimeters, 118.11},
      {QVSize::kFeet, QVSize::kInches, 240},
      {QVSize::kMeters, QVSize::kCentimeters, 47.3},
      {QVSize::kInches, QVSize::kCentimeters, 100},
  };
  std::vector<std::string> differing;
  for (const Shown& u : shown) {
    for (int k = 0; k < 40; ++k) {
      ResetModels();
      size->SetResolutionUnits(u.resUnits);
      size->SetResolution(u.resolution);
      // The crop covers half the field each way, and the offsets stay below 50, at most 49.37 and
      // 49.29, so it fits inside the field for every k.
      size->SetCropPercent(50, 50, (k * 7) % 50 + 0.37, (k * 11) % 50 + 0.29);
      // The size is set in pixels first, so that it is a whole even number, and the unit to be
      // saved is chosen afterwards. For k = 1 the width is 1000 + 2 * 1237 = 3474 and the height
      // 800 + 2 * 11 = 822.
      size->SetUnits(QVSize::kPixels);
      size->SetOutputWidth(1000 + 2 * ((k * 1237) % 1500));
      size->SetOutputHeight(800 + 2 * ((k * 811) % 800));
      size->SetUnits(u.units);
      const std::vector<double> saved = {size->GetPixelWidth(), size->GetPixelHeight(), size->GetOriginX(),
                                         size->GetOriginY()};
      const std::string text = WrittenSetting(*size->CreateSetting());
      ResetModels();
      SizeSetting back = ReadSettingText<SizeSetting>(text);
      size->ApplySetting(&back);
      const std::vector<double> loaded = {size->GetPixelWidth(), size->GetPixelHeight(), size->GetOriginX(),
                                          size->GetOriginY()};
      // Differences are collected and not reported one by one, so a failure gives the number of
      // bad cases among the 240 and describes the first.
      if (loaded != saved)
        differing.push_back(std::to_string(saved[0]) + " x " + std::to_string(saved[1]) + " + " +
                            std::to_string(saved[2]) + " + " + std::to_string(saved[3]) + " in unit " +
                            std::to_string(u.units) + " came back as " + std::to_string(loaded[0]) + " x " +
                            std::to_string(loaded[1]) + " + " + std::to_string(loaded[2]) + " + " +
                            std::to_string(loaded[3]));
    }
  }
  // The streamed text is evaluated only when the check fails, so front() is not called on an empty
  // list.
  EXPECT_EQ(differing.size(), 0u) << differing.front();
  EXPECT_EQ(sounds.beeps, 0);
}

}  // namespace
