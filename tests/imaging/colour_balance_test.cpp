// The exposure model's colour balance: the preview multipliers and how they
// reach the display curve, the neutral balance from the sample points (its
// range shift and its guards), apply and revert, the two stored exposures,
// and the prescan's start and end.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ModelTestSupport.h"
#include "SampleImageFake.h"
#include "imaging/QVCurveEditor.h"
#include "imaging/QVToneCurve.h"
#include "imaging/SamplePoints.h"

namespace {

using imaging::ModelControl;
using modeltest::SampleImageFake;

constexpr double kU = QVExposure::kUnitsPerStop;

class ColourBalanceTest : public modeltest::ModelFixture {
 protected:
  void SetUp() override {
    ModelFixture::SetUp();
    gCurveEditor = &editor;
  }
  void TearDown() override {
    gCurveEditor = nullptr;
    ModelFixture::TearDown();
  }
  // Gains and filters in units.
  void SetChannels(double r, double g, double b, double fr = 0, double fg = 0, double fb = 0) {
    const double gains[3] = {r, g, b}, filters[3] = {fr, fg, fb};
    for (int c = 0; c < 3; ++c) exposure->SetFilter(c, 0);
    for (int c = 0; c < 3; ++c) exposure->SetGain(c, gains[c]);
    for (int c = 0; c < 3; ++c) exposure->SetFilter(c, filters[c]);
  }
  // One valid point on a patch of the colour.
  void OnePoint(std::array<uint16_t, 3> rgb) {
    image.FillAll(rgb);
    gSamplePoints->Clear();
    gSamplePoints->AddPoint(5, 5);
  }
  double CorrectionUnits(int c) const { return exposure->GetNeutralCorrection(c) * kU; }

  QVCurveEditor editor;
  ColorCorrectingToneCurve& curve = editor.Curve();  // the display curve
  SampleImageFake image{10, 10};
  modeltest::RecordingModelView view;
};

TEST_F(ColourBalanceTest, PreviewMultipliersFollowGainsFiltersAndLineTime) {
  struct Case {
    double gain[3], filter[3];
    int lineTimeIndex;
    double expect[3];
  };
  const double up10 = std::pow(10.0, 0.1);  // 10 units: 1.2589
  // The prescan: gains 30.103 units each, no filters, line time 100 (index 6).
  for (const Case& c : {
           Case{{40.103, 40.103, 40.103}, {0, 0, 0}, 6, {up10, up10, up10}},
           Case{{30.103, 30.103, 30.103}, {0, 0, 0}, 9, {0.5, 0.5, 0.5}},  // line time 50
           Case{{30.103, 30.103, 30.103}, {0, 0, 0}, 6, {1, 1, 1}},
           Case{{30.103, 20.103, 30.103}, {0, 0, 10}, 6, {1, 1 / up10, up10}},
           Case{{0, 30.103, 30.103}, {0, 0, 0}, 3, {0.5 * 2, 2, 2}},  // line time 200, red one stop down
       }) {
    ResetModels();
    exposure->StoreReference();
    exposure->EnablePreview();
    SetChannels(c.gain[0], c.gain[1], c.gain[2], c.filter[0], c.filter[1], c.filter[2]);
    exposure->SetLineTimeIndex(c.lineTimeIndex);
    for (int ch = 0; ch < 3; ++ch) {
      EXPECT_NEAR(exposure->GetPreviewMultiplier(ch), c.expect[ch], 1e-4) << ch;
    }
    // The display curve holds the same gains, active.
    EXPECT_TRUE(curve.GainsActive());
    EXPECT_NEAR(curve.GetRedGain(), c.expect[0], 1e-4);
    EXPECT_NEAR(curve.GetGreenGain(), c.expect[1], 1e-4);
    EXPECT_NEAR(curve.GetBlueGain(), c.expect[2], 1e-4);
  }
}

TEST_F(ColourBalanceTest, PreviewWaitsForStartUpAndEachChangeIsOneSnapshotAndOnePass) {
  exposure->SetRedGain(50);
  EXPECT_FALSE(curve.GainsActive());
  EXPECT_EQ(view.renderings, 0);
  exposure->EnablePreview();
  EXPECT_EQ(view.renderings, 1);
  const auto before = curve.Maps();
  exposure->SetRedGain(60);
  const auto after = curve.Maps();
  // The old snapshot is untouched: a pass that holds it keeps the old gains.
  EXPECT_NE(before, after);
  EXPECT_NEAR(before->Gain(0), std::pow(10.0, (50 - 30.103) / 100), 1e-9);
  EXPECT_NEAR(after->Gain(0), std::pow(10.0, (60 - 30.103) / 100), 1e-9);
  EXPECT_GT(view.renderings, 1);
  // A committed curve change brings the same gains onto the new table, in
  // one pass.
  const int passes = view.renderings;
  editor.ShiftRight();
  EXPECT_EQ(view.renderings, passes + 1);
  EXPECT_NEAR(curve.GetRedGain(), after->Gain(0), 1e-9);
  EXPECT_NE(&curve.Maps()->Table(), &after->Table());
  // ClearPreview(false) resets the gains and invalidates without a new pass;
  // a prescan's start renders anew, so no pass keeps the old gains.
  const int renderings = view.renderings, invalidations = view.invalidations;
  exposure->ClearPreview(false);
  EXPECT_FALSE(curve.GainsActive());
  EXPECT_EQ(view.renderings, renderings);
  EXPECT_EQ(view.invalidations, invalidations + 1);
  exposure->ApplyNeutral();
  exposure->ClearNeutralAndRedraw();
  EXPECT_FALSE(curve.GainsActive());
  EXPECT_EQ(view.renderings, renderings + 2);
}

TEST_F(ColourBalanceTest, NeutralBalanceFromTheSamplePoints) {
  struct Case {
    const char* what;
    double prescan[3], live[3];  // gains, units
    std::array<uint16_t, 3> average;
    double expect[3];  // units
  };
  const double g = 30.103;
  for (const Case& c : {
           Case{"grey", {g, g, g}, {g, g, g}, {30000, 30000, 30000}, {0, 0, 0}},
           // m = 25000: divided in floating point, not 25000 / 15000 = 1.
           Case{"red low", {g, g, g}, {g, g, g}, {15000, 30000, 30000}, {22.18, -7.92, -7.92}},
           // Gains moved since the prescan count, relative to their mean.
           Case{"moved", {g, g, g}, {40.103, 30.103, 20.103}, {30000, 30000, 30000}, {-10, 0, 10}},
           // Red above 130 and green below 0: no common shift, no correction.
           Case{"both", {128, 1, g}, {128, 1, g}, {15000, 30000, 30000}, {0, 0, 0}},
       }) {
    SCOPED_TRACE(c.what);
    SetChannels(c.prescan[0], c.prescan[1], c.prescan[2]);
    exposure->StoreReference();
    SetChannels(c.live[0], c.live[1], c.live[2]);
    OnePoint(c.average);
    exposure->ComputeNeutralBalance();
    for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(CorrectionUnits(ch), c.expect[ch], 0.01) << ch;
    for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(readouts.adjust[ch], c.expect[ch], 0.01) << ch;
    EXPECT_TRUE(readouts.IsEnabled(ModelControl::kAutoBalance));
    EXPECT_TRUE(readouts.IsEnabled(ModelControl::kClearMeter));
  }
}

// A grey card prescanned through filters: each channel's average carries its
// filter, negative ones too, and once the filters come off it is neutral.
TEST_F(ColourBalanceTest, ThePrescanFiltersComeOffTheAverages) {
  struct Case {
    const char* what;
    double filter[3];  // units
  };
  for (const Case& c : {
           Case{"red -20", {-20, 0, 0}},
           Case{"green +20", {0, 20, 0}},
           Case{"blue -50, red +15", {15, 0, -50}},
       }) {
    SCOPED_TRACE(c.what);
    SetChannels(60, 60, 60, c.filter[0], c.filter[1], c.filter[2]);
    exposure->StoreReference();
    std::array<uint16_t, 3> average;
    for (int ch = 0; ch < 3; ++ch) {
      average[ch] = static_cast<uint16_t>(std::lround(30000.0 * std::pow(10.0, c.filter[ch] / 100.0)));
    }
    OnePoint(average);
    exposure->ComputeNeutralBalance();
    for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(CorrectionUnits(ch), 0.0, 0.01) << ch;
  }
}

// Red at 125 units and a red correction of +10: every correction drops by 5.
TEST_F(ColourBalanceTest, AShiftKeepsEveryCorrectedGainWithinRange) {
  // Averages whose red correction is 10 units before any shift.
  const double a = 20000.0;
  // red r with 100 log10(m / r) = 10, m = (r + 2a) / 3.
  const double r = 2 * a / (3 * std::pow(10.0, 0.1) - 1);
  SetChannels(100, 100, 100);
  exposure->StoreReference();
  OnePoint({static_cast<uint16_t>(std::lround(r)), 20000, 20000});
  exposure->ComputeNeutralBalance();
  double free[3];
  for (int c = 0; c < 3; ++c) free[c] = CorrectionUnits(c);
  ASSERT_NEAR(free[0], 10.0, 0.01);
  SetChannels(125, 100, 100);
  exposure->StoreReference();
  exposure->ComputeNeutralBalance();
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(CorrectionUnits(c), free[c] - 5.0, 0.01) << c;
  // Below 0 instead: all rise by the shortfall.
  SetChannels(3, 100, 100);
  OnePoint({40000, 20000, 20000});  // red correction about -17.6
  exposure->StoreReference();
  exposure->ComputeNeutralBalance();
  EXPECT_NEAR(3 + CorrectionUnits(0), 0.0, 1e-9);
}

TEST_F(ColourBalanceTest, PointsThatCannotBeMeasuredGiveNoCorrection) {
  // No points, only an invalid one, or no image: 0 and Auto Balance off.
  exposure->ComputeNeutralBalance();
  EXPECT_FALSE(readouts.IsEnabled(ModelControl::kAutoBalance));
  EXPECT_FALSE(readouts.IsEnabled(ModelControl::kClearMeter));
  OnePoint({100, 30000, 30000});
  exposure->ComputeNeutralBalance();
  EXPECT_EQ(CorrectionUnits(0), 0.0);
  EXPECT_FALSE(readouts.IsEnabled(ModelControl::kAutoBalance));
  EXPECT_TRUE(readouts.IsEnabled(ModelControl::kClearMeter));
  // Whatever filter a stored prescan exposure holds, the corrections stay
  // finite; one whose divisor is 0, infinite or NaN divides by 1.
  const double inf = std::numeric_limits<double>::infinity();
  for (double filter : {-1e9, -inf, std::nan(""), 1e9, inf}) {
    SCOPED_TRACE(filter);
    OnePoint({15000, 30000, 30000});
    ExposureSetting prescan = exposure->GetPrescanReference();
    prescan.filter[0] = filter;
    exposure->SetPrescanReference(prescan);
    exposure->ComputeNeutralBalance();
    for (int c = 0; c < 3; ++c) EXPECT_TRUE(std::isfinite(CorrectionUnits(c))) << c;
    if (!(filter > 0)) {
      EXPECT_NEAR(CorrectionUnits(0), 22.18, 0.01);  // divided by 1
    }
  }
}

TEST_F(ColourBalanceTest, ApplyAndRevert) {
  exposure->EnablePreview();
  SetChannels(30.103, 30.103, 30.103, 5, 0, 0);
  exposure->StoreReference();
  OnePoint({15000, 30000, 30000});
  exposure->ComputeNeutralBalance();
  double correction[3];
  for (int c = 0; c < 3; ++c) correction[c] = CorrectionUnits(c);
  exposure->ApplyNeutral();
  EXPECT_TRUE(exposure->IsNeutralApplied());
  EXPECT_NEAR(exposure->GetRedGainUnits(), 30.103 + correction[0], 1e-9);
  EXPECT_NEAR(exposure->GetBlueGainUnits(), 30.103 + correction[2], 1e-9);
  EXPECT_NEAR(readouts.neutral[0], 30.103 + correction[0], 1e-9);
  EXPECT_TRUE(readouts.IsEnabled(ModelControl::kRevert));
  EXPECT_FALSE(readouts.IsEnabled(ModelControl::kAutoBalance));
  EXPECT_EQ(readouts.adjust[0], 0.0);
  EXPECT_FALSE(gSamplePoints->IsPlacingEnabled());
  EXPECT_FALSE(gSamplePoints->AddPoint(1, 1));
  // The preview shows the applied gains on the prescan.
  EXPECT_NEAR(curve.GetRedGain(), std::pow(10.0, correction[0] / 100), 1e-9);

  // Revert: the prescan's gains and filters, not its line time.
  exposure->SetGreenFilter(20);
  exposure->SetLineTimeIndex(8);
  exposure->RevertToReference();
  EXPECT_FALSE(exposure->IsNeutralApplied());
  EXPECT_NEAR(exposure->GetRedGainUnits(), 30.103, 1e-9);
  EXPECT_NEAR(exposure->GetRedFilterUnits(), 5, 1e-9);
  EXPECT_NEAR(exposure->GetGreenFilterUnits(), 0, 1e-9);
  EXPECT_EQ(exposure->GetLineTimeIndex(), 8);
  EXPECT_FALSE(readouts.IsEnabled(ModelControl::kRevert));
  EXPECT_TRUE(readouts.IsEnabled(ModelControl::kAutoBalance));
  EXPECT_TRUE(gSamplePoints->IsPlacingEnabled());
  EXPECT_NEAR(CorrectionUnits(0), correction[0], 1e-9);

  // Clear: filters 0, each gain brought into 0..130.
  exposure->ResetFilters();
  EXPECT_EQ(exposure->GetRedFilterUnits(), 0.0);
  EXPECT_EQ(readouts.filters[0], 0.0);
  // Clear Meter: the view clears the points, the model its correction.
  gSamplePoints->Clear();
  exposure->ClearNeutral();
  EXPECT_EQ(CorrectionUnits(0), 0.0);
  EXPECT_FALSE(readouts.IsEnabled(ModelControl::kClearMeter));
  EXPECT_FALSE(readouts.IsEnabled(ModelControl::kAutoBalance));
}

TEST_F(ColourBalanceTest, ThePrescanEndMakesItsExposureTheReference) {
  exposure->EnablePreview();
  OnePoint({15000, 30000, 30000});
  exposure->ComputeNeutralBalance();
  exposure->ApplyNeutral();
  exposure->ClearNeutralAndRedraw();
  EXPECT_EQ(CorrectionUnits(0), 0.0);
  exposure->EndNeutralMode();
  EXPECT_FALSE(exposure->IsNeutralApplied());
  EXPECT_FALSE(readouts.IsEnabled(ModelControl::kRevert));
  EXPECT_TRUE(gSamplePoints->IsPlacingEnabled());
  EXPECT_EQ(exposure->GetPrescanReference().gain[0], exposure->GetGainStops(0));
  // The old point still reads the old prescan, so it is measured again.
  EXPECT_TRUE(readouts.IsEnabled(ModelControl::kAutoBalance));
  exposure->UpdatePreview();
  for (int c = 0; c < 3; ++c) EXPECT_DOUBLE_EQ(exposure->GetPreviewMultiplier(c), 1.0);
}

TEST_F(ColourBalanceTest, StoredExposuresOfTheTwoImages) {
  exposure->EnablePreview();
  SetChannels(40, 50, 60);
  exposure->SetLineTimeIndex(4);
  exposure->StoreReference();
  const int renderings = view.renderings;
  // Before any alternate prescan its record is empty: gains 0, index 0.
  exposure->SelectStoredSetting(2);
  EXPECT_EQ(exposure->GetStoredSelector(), 2);
  EXPECT_EQ(exposure->GetPrescanReference().gain[1], 0.0);
  EXPECT_EQ(exposure->GetPrescanReference().lineTimeIndex, 0);
  EXPECT_EQ(view.renderings, renderings + 1);
  // The alternate image gets its prescan; back to 1 and to 2 again.
  SetChannels(70, 70, 70);
  exposure->StoreReference();
  exposure->SelectStoredSetting(1);
  EXPECT_NEAR(exposure->GetPrescanReference().gain[1] * kU, 50, 1e-9);
  EXPECT_EQ(exposure->GetPrescanReference().lineTimeIndex, 4);
  exposure->SelectStoredSetting(2);
  EXPECT_NEAR(exposure->GetPrescanReference().gain[1] * kU, 70, 1e-9);
  // The same selector again: no new preview.
  const int now = view.renderings;
  exposure->SelectStoredSetting(2);
  EXPECT_EQ(view.renderings, now);
}

}  // namespace

namespace {

// The curve editor lays out the sample points as the list holds them now.
TEST_F(ColourBalanceTest, TheCurveEditorLaysOutTheSamplePoints) {
  image.FillAll({3000, 6000, 9000});
  image.SetPixel(2, 2, {60000, 60000, 60000});
  gSamplePoints->SetSampleSize(1);
  gSamplePoints->AddPoint(5, 5);
  gSamplePoints->AddPoint(2, 2);
  gSamplePoints->AddPoint(7, 7);
  gSamplePoints->RemovePoint(0);
  editor.LayoutSamplePoints();
  ASSERT_EQ(editor.MarkerCount(), 2);
  EXPECT_EQ(editor.SampleInput().grey16[0], 60000);
  EXPECT_EQ(editor.SampleInput().grey16[1], 6000);
  EXPECT_EQ(editor.SampleInput().blue[1], 9000 >> 8);
  EXPECT_EQ(editor.MarkerColor(0), SamplePointList::SlotColor(1));
  EXPECT_EQ(editor.MarkerColor(1), SamplePointList::SlotColor(2));
}

}  // namespace
