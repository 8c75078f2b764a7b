// The exposure model: line-time tables and their flicker warnings, the index
// limits of the camera and the firmware, gain and filter clamping, ISO steps,
// the exposure lock and the time estimates.

#include <cmath>
#include <limits>

#include "ModelTestSupport.h"

using imaging::ModelControl;
using modeltest::ModelFixture;

namespace {

constexpr double kUnit = QVExposure::kUnitsPerStop;
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

class ExposureTest : public ModelFixture {
 protected:
  void SelectTable(int table) {
    if (table == QVExposure::kExactTable) exposure->SelectExactTable();
    if (table == QVExposure::k60HzTable) exposure->Select60HzTable();
    if (table == QVExposure::k50HzTable) exposure->Select50HzTable();
  }
  // Gains and filters in units, set without clamping in the way.
  void SetChannels(double r, double g, double b, double fr = 0, double fg = 0, double fb = 0) {
    exposure->SetRedFilter(0), exposure->SetGreenFilter(0), exposure->SetBlueFilter(0);
    exposure->SetRedGain(r), exposure->SetGreenGain(g), exposure->SetBlueGain(b);
    exposure->SetRedFilter(fr), exposure->SetGreenFilter(fg), exposure->SetBlueFilter(fb);
    sounds.beeps = 0;
  }
};

TEST_F(ExposureTest, StartUpState) {
  EXPECT_EQ(exposure->GetTableSelector(), QVExposure::k60HzTable);
  EXPECT_EQ(exposure->GetLineTimeIndex(), 6);
  EXPECT_EQ(exposure->GetLineTime(), 100);
  EXPECT_EQ(readouts.lineTimeText, " 1/30 s");
  EXPECT_FALSE(readouts.lineTimeWarning);
  // Default gains of 1 stop: ev 1, ISO step 200.
  EXPECT_DOUBLE_EQ(exposure->GetEv(), 1.0);
  EXPECT_EQ(readouts.isoStep, 200);
  EXPECT_NEAR(readouts.neutral[1], 30.103, 1e-9);
  EXPECT_FALSE(readouts.IsEnabled(ModelControl::kRevert));
  EXPECT_FALSE(exposure->IsExposureLocked());
  // Before Init the index is -1: line time 1, effective line times 0.
  QVExposure fresh;
  EXPECT_EQ(fresh.GetLineTimeIndex(), -1);
  EXPECT_EQ(fresh.GetLineTime(), 1);
  EXPECT_EQ(fresh.GetEffectiveLineTime(), 0);
  EXPECT_EQ(fresh.GetEffectivePrescanLineTime(), 0);
}

TEST_F(ExposureTest, LineTimeTablesLabelsAndFlickerWarnings) {
  struct Case {
    int table, index, value;
    const char* label;
    bool warn;
  };
  const Case cases[] = {
      {QVExposure::k60HzTable, 6, 100, " 1/30 s", false},
      {QVExposure::k60HzTable, 5, 125, " 1/25 s", false},
      {QVExposure::k60HzTable, 10, 37, " 1/80 s", true},
      {QVExposure::k60HzTable, 9, 50, " 1/60 s", false},
      {QVExposure::k60HzTable, 7, 75, " 1/40 s", false},
      {QVExposure::k60HzTable, 12, 25, "1/120 s", true},  // multiple of 25 but below 50
      {QVExposure::k50HzTable, 5, 120, " 1/25 s", false},
      {QVExposure::k50HzTable, 9, 50, " 1/60 s", true},
      {QVExposure::k50HzTable, 6, 90, " 1/30 s", false},
      {QVExposure::k50HzTable, 0, 360, "  1/8 s", false},
      {QVExposure::k50HzTable, 2, 240, " 1/12 s", false},
      {QVExposure::k50HzTable, 3, 180, " 1/15 s", false},
      {QVExposure::k50HzTable, 7, 75, " 1/40 s", true},
      {QVExposure::kExactTable, 5, 120, " 1/25 s", false},
      {QVExposure::kExactTable, 10, 37, " 1/80 s", false},
      {QVExposure::kExactTable, 0, 375, "  1/8 s", false},
      {QVExposure::kExactTable, 23, 1, "1/3000s", false},
      {QVExposure::kExactTable, 21, 3, "1/1000s", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "table " << c.table << " index " << c.index);
    SelectTable(c.table);
    exposure->SetLineTimeIndex(c.index);
    EXPECT_EQ(exposure->GetTableSelector(), c.table);
    EXPECT_EQ(exposure->GetLineTime(), c.value);
    EXPECT_EQ(exposure->GetLineTimeLabel(), c.label);
    EXPECT_EQ(readouts.lineTimeText, c.label);
    EXPECT_EQ(readouts.lineTimeWarning, c.warn);
  }
  // Every table falls strictly and ends in 1.
  for (int table : {0, 1, 2}) {
    SelectTable(table);
    for (int i = 1; i < 24; ++i) EXPECT_LT(exposure->TableValue(i), exposure->TableValue(i - 1));
    EXPECT_EQ(exposure->TableValue(23), 1);
    EXPECT_EQ(exposure->TableValue(-1), 1);
    EXPECT_EQ(exposure->TableValue(24), 1);
  }
}

TEST_F(ExposureTest, IndexLimitsFollowTheCameraAndTheFirmwareFlag) {
  struct Case {
    int model, transport;
    bool firmware;
    int maxIndex, cameraLimit;
  };
  const Case cases[] = {
      {0, kTransportScsi, false, 12, 12}, {1, kTransportScsi, false, 9, 9},  {6, kTransportScsi, false, 10, 10},
      {6, kTransportUsb, false, 13, 13},  {1, kTransportUsb, false, 12, 12}, {0, kTransportUsb, false, 15, 15},
      {0, kTransportScsi, true, 23, 12},  {1, kTransportUsb, true, 23, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "model " << c.model << " transport " << c.transport << " fw " << c.firmware);
    UseCamera(c.model, c.transport, c.firmware);
    EXPECT_EQ(exposure->GetMaxLineTimeIndex(), c.maxIndex);
    exposure->ShortestLineTime();
    EXPECT_EQ(exposure->GetLineTimeIndex(), c.maxIndex);
    EXPECT_FALSE(readouts.IsEnabled(ModelControl::kLineTimeDown));
    EXPECT_TRUE(readouts.IsEnabled(ModelControl::kLineTimeUp));
    exposure->ShorterLineTime();  // at the limit: nothing
    EXPECT_EQ(exposure->GetLineTimeIndex(), c.maxIndex);
    // The scan always uses the camera's own limit, even when the index goes further.
    EXPECT_EQ(exposure->GetEffectiveLineTime(), exposure->TableValue(c.cameraLimit));
    exposure->LongestLineTime();
    EXPECT_EQ(exposure->GetLineTimeIndex(), 0);
    EXPECT_FALSE(readouts.IsEnabled(ModelControl::kLineTimeUp));
    EXPECT_TRUE(readouts.IsEnabled(ModelControl::kLineTimeDown));
    exposure->LongerLineTime();  // at 0: nothing
    EXPECT_EQ(exposure->GetLineTimeIndex(), 0);
    exposure->ShorterLineTime();
    EXPECT_EQ(exposure->GetLineTimeIndex(), 1);
    // SetLineTimeIndex (the preferences) clamps to the table and the limit.
    exposure->SetLineTimeIndex(-7);
    EXPECT_EQ(exposure->GetLineTimeIndex(), 0);
    exposure->SetLineTimeIndex(400);
    EXPECT_EQ(exposure->GetLineTimeIndex(), c.maxIndex);
  }
}

TEST_F(ExposureTest, EffectiveLineTimesRespectTheCameraMinimum) {
  // Pitch 22000 on model 0: at the size model's step 4 the scan's minimum is
  // ceil(59.6) = 60, at step 0 ceil(29.8) = 30; the prescan's (step 7) 239.
  camera->SetPixelPitch(22000);
  testsupport::FakeCameraHost host;
  host.resolutionStep = 4;
  exposure->SetLineTimeIndex(11);  // 30
  EXPECT_EQ(exposure->GetLineTime(), 30);
  EXPECT_EQ(exposure->GetEffectiveLineTime(), 60);
  EXPECT_EQ(exposure->GetEffectivePrescanLineTime(), 239);
  host.resolutionStep = 6;  // the current step counts: ceil(119.2)
  EXPECT_EQ(exposure->GetEffectiveLineTime(), 120);
  camera->SetPixelPitch(1200);  // scan 2, prescan 13
  EXPECT_EQ(exposure->GetEffectivePrescanLineTime(), 30);
  exposure->SetLineTimeIndex(6);  // 100
  EXPECT_EQ(exposure->GetEffectiveLineTime(), 100);
  EXPECT_DOUBLE_EQ(exposure->GetLineSeconds(), 100 / 3000.0);
}

TEST_F(ExposureTest, GainEntriesAreClamped) {
  struct Case {
    double filterUnits, entry, expectUnits;
    bool accepted;
  };
  const Case cases[] = {
      {0, 140, 130, false},     // above the limit
      {20, 140, 110, false},    // gain + filter above the limit
      {0, 50, 50, true},        //
      {0, 130, 130, true},      // exactly the limit
      {0, -10, 0, false},       // below 0
      {-30, 10, 30, false},     // gain + filter below 0
      {0, kInf, 130, false},    // non-finite entries count as out of range
      {10, -kInf, 0, false},
  };
  for (int channel = 0; channel < 3; ++channel) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "channel " << channel << " filter " << c.filterUnits << " entry " << c.entry);
      ResetModels();
      ASSERT_TRUE(exposure->SetFilter(channel, c.filterUnits));
      const int neutralCalls = readouts.neutralCalls;
      sounds.beeps = 0;
      EXPECT_EQ(exposure->SetGain(channel, c.entry), c.accepted);
      EXPECT_NEAR(exposure->GetGainStops(channel) * kUnit, c.expectUnits, 1e-9);
      EXPECT_EQ(sounds.beeps, c.accepted ? 0 : 1);
      EXPECT_NEAR(readouts.neutral[channel], c.expectUnits, 1e-9);
      EXPECT_GT(readouts.neutralCalls, neutralCalls);
    }
  }
  // The 130-unit limit is held as stops exactly.
  ResetModels();
  exposure->SetRedGain(140);
  EXPECT_DOUBLE_EQ(exposure->GetGainStops(0), 4.318506461150052);
  EXPECT_NEAR(exposure->GetRedGainUnits(), 130.0, 1e-12);
  // A NaN entry is refused: the gain stays and the edits are rewritten.
  exposure->SetGreenGain(45);
  sounds.beeps = 0;
  EXPECT_FALSE(exposure->SetGreenGain(kNaN));
  EXPECT_NEAR(exposure->GetGreenGainUnits(), 45, 1e-9);
  EXPECT_EQ(sounds.beeps, 1);
  EXPECT_NEAR(readouts.neutral[1], 45, 1e-9);
  EXPECT_FALSE(exposure->SetGain(3, 10));
}

TEST_F(ExposureTest, FilterEntriesAreClampedAndRefreshTheReadouts) {
  struct Case {
    double gainUnits, entry, expectUnits;
    bool accepted;
  };
  const Case cases[] = {
      {2.0 * kUnit, -60, -50, false},  // below the filter limit
      {30, -40, -30, false},        // gain + filter below 0
      {100, 40, 30, false},         // gain + filter above 130
      {30, 60, 50, false},          // above the filter limit
      {30, 20, 20, true},
      {30, -30, -30, true},
      {30, kInf, 50, false},
      {30, -kInf, -30, false},
  };
  for (int channel = 0; channel < 3; ++channel) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "channel " << channel << " gain " << c.gainUnits << " entry " << c.entry);
      ResetModels();
      ASSERT_TRUE(exposure->SetGain(channel, c.gainUnits));
      exposure->EnablePreview();
      modeltest::RecordingModelView view;
      readouts.isoStep = -1;
      sounds.beeps = 0;
      EXPECT_EQ(exposure->SetFilter(channel, c.entry), c.accepted);
      EXPECT_NEAR(exposure->GetFilterStops(channel) * kUnit, c.expectUnits, 1e-9);
      EXPECT_EQ(sounds.beeps, c.accepted ? 0 : 1);
      if (!c.accepted) {
        EXPECT_NEAR(readouts.filters[channel], c.expectUnits, 1e-9);
      }
      // Clamped or not, the ISO read-out and the preview follow the new filter.
      EXPECT_EQ(readouts.isoStep, exposure->GetIsoStep());
      EXPECT_GE(view.renderings, 1);
    }
  }
  // ev is green gain + green filter.
  ResetModels();
  exposure->SetGreenFilter(-0.5 * kUnit);
  EXPECT_NEAR(exposure->GetEv(), 0.5, 1e-12);
  EXPECT_EQ(readouts.isoStep, 141);
}

TEST_F(ExposureTest, IsoStepIsHundredTimesTwoToTheEv) {
  const struct {
    double greenUnits;
    int step;
  } cases[] = {{0, 100}, {kUnit, 200}, {2 * kUnit, 400}, {0.5 * kUnit, 141}, {130, 1995}, {10, 126}};
  for (const auto& c : cases) {
    exposure->SetGreenGain(c.greenUnits);
    EXPECT_EQ(readouts.isoStep, c.step) << c.greenUnits;
  }
}

TEST_F(ExposureTest, ExposureStepsMoveAllGainsByTheIncrement) {
  SetChannels(30, 60, 90);
  exposure->ExposureUp();
  EXPECT_NEAR(exposure->GetRedGainUnits(), 33, 1e-9);
  EXPECT_NEAR(exposure->GetGreenGainUnits(), 63, 1e-9);
  EXPECT_NEAR(exposure->GetBlueGainUnits(), 93, 1e-9);
  EXPECT_NEAR(exposure->GetEv() * kUnit, 63, 1e-9);
  EXPECT_TRUE(readouts.IsEnabled(ModelControl::kIsoDown));
  exposure->UseThirdStopIncrement();
  EXPECT_NEAR(exposure->GetIncrementStops(), 10 / kUnit, 1e-15);
  exposure->ExposureDown();
  EXPECT_NEAR(exposure->GetRedGainUnits(), 23, 1e-9);
  EXPECT_NEAR(exposure->GetBlueGainUnits(), 83, 1e-9);
  exposure->UseTenthStopIncrement();
  EXPECT_DOUBLE_EQ(exposure->GetIncrementUnits(), 3.0);

  // Near the top the step would push blue past 130 units: the arrow goes off
  // and the step is not taken.
  SetChannels(60, 70, 128);
  EXPECT_FALSE(readouts.IsEnabled(ModelControl::kIsoUp));
  exposure->ExposureUp();
  EXPECT_NEAR(exposure->GetBlueGainUnits(), 128, 1e-9);
  EXPECT_NEAR(exposure->GetRedGainUnits(), 60, 1e-9);
  // Near the bottom likewise.
  SetChannels(2, 70, 50);
  EXPECT_FALSE(readouts.IsEnabled(ModelControl::kIsoDown));
  exposure->ExposureDown();
  EXPECT_NEAR(exposure->GetRedGainUnits(), 2, 1e-9);
  // With ev at 0 ExposureDown does nothing at all.
  SetChannels(0, 0, 0);
  exposure->ExposureDown();
  EXPECT_EQ(exposure->GetGreenGainUnits(), 0);
  EXPECT_FALSE(readouts.IsEnabled(ModelControl::kIsoDown));
  EXPECT_TRUE(readouts.IsEnabled(ModelControl::kIsoUp));
}

TEST_F(ExposureTest, MaxAndMinGainKeepTheChannelDifferences) {
  SetChannels(1.0 * kUnit, 1.2 * kUnit, 0.9 * kUnit, 0, 0.5 * kUnit, -0.3 * kUnit);
  exposure->SetMaxGain();
  EXPECT_NEAR(exposure->GetGainStops(0), 3.6185, 5e-5);
  EXPECT_NEAR(exposure->GetGainStops(1), 3.8185, 5e-5);
  EXPECT_NEAR(exposure->GetGainStops(2), 3.5185, 5e-5);
  EXPECT_NEAR(exposure->GetEv(), 4.3185, 5e-5);
  EXPECT_NEAR(exposure->GetEv(), exposure->GetGainStops(1) + exposure->GetFilterStops(1), 1e-12);

  SetChannels(1.0 * kUnit, 1.2 * kUnit, 0.9 * kUnit, 0, 0.5 * kUnit, -0.3 * kUnit);
  exposure->SetMinGain();
  EXPECT_NEAR(exposure->GetGainStops(0), 0.4, 1e-9);
  EXPECT_NEAR(exposure->GetGainStops(1), 0.6, 1e-9);
  EXPECT_NEAR(exposure->GetGainStops(2), 0.3, 1e-9);  // blue + its filter reaches 0
  EXPECT_NEAR(exposure->GetEv(), 1.1, 1e-9);

  exposure->SetAutoMode(true);
  const double red = exposure->GetGainStops(0);
  exposure->SetMaxGain();  // nothing under the lock
  EXPECT_EQ(exposure->GetGainStops(0), red);
}

TEST_F(ExposureTest, LockedLineTimeStepsCompensateWithTheGains) {
  SetChannels(30, 40, 50);
  exposure->SetAutoMode(true);
  EXPECT_TRUE(readouts.exposureLock);
  const double d = -100.0 * std::log10(75.0 / 100.0);  // 100 -> 75: +12.49 units
  exposure->ShorterLineTime();
  EXPECT_EQ(exposure->GetLineTime(), 75);
  EXPECT_NEAR(exposure->GetRedGainUnits(), 30 + d, 1e-9);
  EXPECT_NEAR(exposure->GetBlueGainUnits(), 50 + d, 1e-9);
  exposure->LongerLineTime();
  EXPECT_EQ(exposure->GetLineTime(), 100);
  EXPECT_NEAR(exposure->GetRedGainUnits(), 30, 1e-9);
  // Longest and shortest do nothing under the lock.
  exposure->ShortestLineTime();
  exposure->LongestLineTime();
  EXPECT_EQ(exposure->GetLineTimeIndex(), 6);
  // The ISO arrows step the line time under the lock.
  exposure->ExposureUp();
  EXPECT_EQ(exposure->GetLineTimeIndex(), 7);
  EXPECT_NEAR(exposure->GetGreenGainUnits(), 40 + d, 1e-9);
  exposure->ExposureDown();
  EXPECT_EQ(exposure->GetLineTimeIndex(), 6);

  // A step that would take blue past 130 units is refused; the ISO-up arrow is off.
  SetChannels(30, 40, 125);
  EXPECT_FALSE(readouts.IsEnabled(ModelControl::kIsoUp));
  EXPECT_TRUE(readouts.IsEnabled(ModelControl::kIsoDown));
  exposure->ShorterLineTime();
  EXPECT_EQ(exposure->GetLineTimeIndex(), 6);
  EXPECT_NEAR(exposure->GetBlueGainUnits(), 125, 1e-9);
  double r, g, b;
  EXPECT_FALSE(exposure->CanStepLineTime(+1, r, g, b));
  EXPECT_FALSE(exposure->CanStepLineTime(0, r, g, b));
  EXPECT_NEAR(r, 30, 1e-9);  // refused outputs are the current gains

  // Under the lock at the shortest allowed index the ISO-up arrow is off.
  exposure->SetAutoMode(false);
  SetChannels(30, 40, 50);
  exposure->ShortestLineTime();
  exposure->SetAutoMode(true);
  EXPECT_FALSE(readouts.IsEnabled(ModelControl::kIsoUp));
  EXPECT_FALSE(readouts.IsEnabled(ModelControl::kLineTimeDown));
}

TEST_F(ExposureTest, FastPrescanTradesLineTimeForGain) {
  // Totals 100, 110, 120 at 100 allow at most 10 units: 75 would need 12.49.
  SetChannels(100, 110, 120);
  int lineTime;
  double r, g, b;
  exposure->GetPrescanExposure(lineTime, r, g, b);
  EXPECT_EQ(lineTime, 100);
  EXPECT_NEAR(r, 100, 1e-9);
  EXPECT_NEAR(b, 120, 1e-9);

  // Low totals go as far as the camera's index limit (12: 25) or the first
  // index at the prescan minimum, whichever comes first.
  camera->SetPixelPitch(900);  // prescan minimum ceil(9.75) = 10
  EXPECT_EQ(exposure->GetFastPrescanIndexLimit(), 16);
  SetChannels(50, 50, 40, 0, 0, 10);
  exposure->GetPrescanExposure(lineTime, r, g, b);
  EXPECT_EQ(lineTime, 25);
  const double d = -100.0 * std::log10(25.0 / 100.0);
  EXPECT_NEAR(r, 50 + d, 1e-9);
  EXPECT_NEAR(b, 50 + d, 1e-9);
  camera->SetPixelPitch(2700);  // prescan minimum ceil(29.25) = 30
  EXPECT_EQ(exposure->GetFastPrescanIndexLimit(), 11);
  exposure->GetPrescanExposure(lineTime, r, g, b);
  EXPECT_EQ(lineTime, 30);

  // GetPrescanLineTime uses it only with the fast-prescan flag, and never below
  // the table value at the camera limit.
  EXPECT_EQ(exposure->GetPrescanLineTime(), 100);
  camera->SetFastPrescan(true);
  EXPECT_EQ(exposure->GetPrescanLineTime(), 30);
  camera->SetPixelPitch(0);  // no minimum
  EXPECT_EQ(exposure->GetFastPrescanIndexLimit(), 23);
  EXPECT_EQ(exposure->GetPrescanLineTime(), 25);
}

TEST_F(ExposureTest, TimeEstimates) {
  // Model 0 from the left at step 0: 8000 output lines; prescan 1000 lines.
  ASSERT_EQ(size->OutputLines(), 8000);
  EXPECT_EQ(exposure->GetScanSeconds(), 267);     // 8000 / 30 = 266.67
  EXPECT_EQ(exposure->GetPrescanSeconds(), 33);   // 1000 / 30
  EXPECT_FLOAT_EQ(exposure->GetPrescanLineSeconds(), static_cast<float>(100 / 3000.0));
  exposure->SetLineTimeIndex(0);
  EXPECT_EQ(readouts.scanSeconds, 1000);  // 375 / 3000 x 8000
  EXPECT_EQ(readouts.prescanSeconds, 125);
  // Crop prescan counts the crop's lines at the prescan step.
  size->SetCropPercent(50, 100, 0, 0);
  size->SetCropPrescan(true);
  EXPECT_EQ(exposure->GetPrescanSeconds(), 63);  // 500 lines x 0.125 = 62.5, half up
  EXPECT_EQ(readouts.prescanSeconds, 63);
  EXPECT_EQ(exposure->GetScanSeconds(), 500);
}

TEST_F(ExposureTest, RevertFollowsTheReferenceGains) {
  EXPECT_FALSE(readouts.IsEnabled(ModelControl::kRevert));
  exposure->SetRedGain(40);
  EXPECT_TRUE(readouts.IsEnabled(ModelControl::kRevert));
  exposure->StoreReference();
  exposure->Refresh();
  EXPECT_FALSE(readouts.IsEnabled(ModelControl::kRevert));
  EXPECT_NEAR(exposure->GetPrescanReference().gain[0] * kUnit, 40, 1e-9);
  EXPECT_EQ(exposure->GetPrescanReference().lineTimeIndex, 6);
  // Filters alone do not enable Revert.
  exposure->SetRedFilter(10);
  EXPECT_FALSE(readouts.IsEnabled(ModelControl::kRevert));
}

}  // namespace
