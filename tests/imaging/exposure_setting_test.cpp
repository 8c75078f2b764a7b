// The exposure record: its text form against the built-in defaults (no
// "Changeable" line, read as changeable), applying records with the gain
// clamps and the filters outside the limits dropped, and write -> read ->
// apply round trips of the live exposure.

#include <cmath>
#include <limits>
#include <sstream>

#include "ModelTestSupport.h"
#include "imaging/ExposureSetting.h"
#include "tests/support/SettingBlocks.h"

using modeltest::ModelFixture;

namespace {

using testsupport::ReadSettingText;
using testsupport::WrittenSetting;

std::vector<std::string> DefaultBlocks() {
  return testsupport::SettingBlocks(testsupport::DefaultSettingsText(), "BeginExposureSetting");
}

TEST(ExposureSettingText, DefaultTextBlocksReadAndWriteBackUnchanged) {
  const auto blocks = DefaultBlocks();
  ASSERT_EQ(blocks.size(), 6u);  // five named records and the current state
  for (const std::string& block : blocks) {
    const ExposureSetting r = ReadSettingText<ExposureSetting>(block);
    EXPECT_EQ(WrittenSetting(r), block);
    EXPECT_TRUE(r.IsChangeable());
    EXPECT_EQ(block.find("Changeable"), std::string::npos);
  }
  const ExposureSetting d = ReadSettingText<ExposureSetting>(blocks[0]);
  EXPECT_EQ(d.GetName(), "Default Setting");
  EXPECT_DOUBLE_EQ(d.ev, 2);
  EXPECT_DOUBLE_EQ(d.gain[0], 2.23333);
  EXPECT_DOUBLE_EQ(d.gain[2], 2.13333);
  // A "Changeable" line is still read.
  EXPECT_FALSE(
      ReadSettingText<ExposureSetting>("BeginExposureSetting\nChangeable false\nEndExposureSetting\n").IsChangeable());
}

class ExposureSettingApply : public ModelFixture {};

TEST_F(ExposureSettingApply, GainsAreClampedAndFiltersOutsideTheLimitsDropped) {
  const ExposureSetting daylight = ReadSettingText<ExposureSetting>(DefaultBlocks().at(1));
  ASSERT_EQ(daylight.GetName(), "Daylight New CCD");
  exposure->ApplySetting(&daylight);
  EXPECT_NEAR(exposure->GetRedGainUnits(), 19.89, 0.005);
  EXPECT_NEAR(exposure->GetGreenGainUnits(), 0.04, 0.005);
  EXPECT_NEAR(exposure->GetBlueGainUnits(), 1.06, 0.005);
  EXPECT_NEAR(readouts.neutral[0], 19.89, 0.005);
  EXPECT_NEAR(readouts.neutral[2], 1.06, 0.005);

  struct Case {
    double gain, filter;  // stops, one channel
    double appliedGain, appliedFilter;
  };
  const double limit = QVExposure::kGainLimit;
  const Case cases[] = {
      {5, 0, limit, 0},  // above 130 units
      {-1, 0, 0, 0},     // below 0
      {1, -0.5, 1, 0},   // a negative filter is dropped
      {1, 0.5, 1, 0.5},
      {1, limit, 1, limit},
      {1, 4.5, 1, 0},  // above the limit
      {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN(), 0, 0},
  };
  for (const Case& c : cases) {
    for (int channel = 0; channel < 3; ++channel) {
      ExposureSetting r;
      r.gain[0] = r.gain[1] = r.gain[2] = 1;
      r.gain[channel] = c.gain;
      r.filter[channel] = c.filter;
      readouts.filterCalls = 0;
      exposure->ApplySetting(&r);
      SCOPED_TRACE(testing::Message() << c.gain << " " << c.filter << " channel " << channel);
      EXPECT_DOUBLE_EQ(exposure->GetGainStops(channel), c.appliedGain);
      EXPECT_DOUBLE_EQ(exposure->GetFilterStops(channel), c.appliedFilter);
      EXPECT_EQ(readouts.filterCalls, 1);
      EXPECT_DOUBLE_EQ(readouts.filters[channel], c.appliedFilter * QVExposure::kUnitsPerStop);
    }
  }
  // ev and the line-time index follow from the live state, not the record.
  ExposureSetting r;
  r.gain[1] = 1.5;
  r.filter[1] = 0.25;
  r.ev = 9;
  r.lineTimeIndex = 3;
  const int index = exposure->GetLineTimeIndex();
  exposure->ApplySetting(&r);
  EXPECT_DOUBLE_EQ(exposure->GetEv(), 1.75);
  EXPECT_EQ(exposure->GetLineTimeIndex(), index);
  exposure->ApplySetting(nullptr);  // ignored
  EXPECT_DOUBLE_EQ(exposure->GetEv(), 1.75);
}

TEST_F(ExposureSettingApply, WrittenLiveExposureReadBackAppliesTheSameExposure) {
  exposure->SetRedGain(40.5);
  exposure->SetBlueGain(12.25);
  exposure->SetGreenFilter(20);
  exposure->SetBlueFilter(7.5);
  const std::unique_ptr<ExposureSetting> live = exposure->CreateSetting();
  EXPECT_EQ(live->kind, kSettingKindExposure);
  EXPECT_EQ(live->lineTimeIndex, exposure->GetLineTimeIndex());
  live->SetName("Studio\nlamp");
  const std::string text = WrittenSetting(*live);
  EXPECT_NE(text.find("SettingName \"Studio lamp\"\r\n"), std::string::npos);

  ResetModels();
  const ExposureSetting back = ReadSettingText<ExposureSetting>(text);
  exposure->ApplySetting(&back);
  // Six significant digits survive the text.
  EXPECT_NEAR(exposure->GetRedGainUnits(), 40.5, 1e-3);
  EXPECT_NEAR(exposure->GetBlueGainUnits(), 12.25, 1e-3);
  EXPECT_NEAR(exposure->GetGreenFilterUnits(), 20, 1e-3);
  EXPECT_NEAR(exposure->GetBlueFilterUnits(), 7.5, 1e-3);
  EXPECT_NEAR(exposure->GetEv(), live->ev, 1e-5);
  for (int c = 0; c < 3; ++c) {
    EXPECT_NEAR(back.gain[c], live->gain[c], std::abs(live->gain[c]) * 1e-5);
    EXPECT_NEAR(back.filter[c], live->filter[c], std::abs(live->filter[c]) * 1e-5);
  }
  // Assign copies the whole record.
  ExposureSetting copy;
  copy.Assign(*live);
  EXPECT_EQ(WrittenSetting(copy), text);
  EXPECT_EQ(copy.lineTimeIndex, live->lineTimeIndex);
}

}  // namespace
