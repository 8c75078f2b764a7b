// QVExposure: the prescan's exposure and the two stored ones, the preview
// multipliers, the neutral balance from the sample points, revert and apply.

#include <cmath>

#include "imaging/ModelSeams.h"
#include "imaging/QVCurveEditor.h"
#include "imaging/QVExposure.h"
#include "imaging/QVToneCurve.h"
#include "imaging/SamplePoints.h"

namespace {

bool IsChannel(int channel) { return channel >= 0 && channel < 3; }

void RestartViewRendering() {
  if (imaging::ModelView* view = imaging::ModelViewSeam().Get()) view->RestartRendering();
}

void InvalidateView() {
  if (imaging::ModelView* view = imaging::ModelViewSeam().Get()) view->InvalidateView();
}

}  // namespace

void QVExposure::SelectStoredSetting(int which) {
  (storedSelector_ == 1 ? storedExposure1_ : storedExposure2_) = prescanExposure_;
  const bool changed = storedSelector_ != which;
  storedSelector_ = which;
  prescanExposure_ = which == 1 ? storedExposure1_ : storedExposure2_;
  if (changed) UpdatePreview();
}

void QVExposure::EnablePreview() {
  previewEnabled_ = true;
  UpdatePreview();
}

void QVExposure::ComputePreviewMultipliers(double& red, double& green, double& blue) {
  // Table values are at least 1, so the ratio is always defined.
  const double tp = TableValue(prescanExposure_.lineTimeIndex);
  lineTimeRatio_ = GetLineTime() / tp;
  for (int c = 0; c < 3; ++c) {
    const double stops = filter_[c] + gain_[c] - prescanExposure_.gain[c] - prescanExposure_.filter[c];
    previewMultiplier_[c] = std::pow(10.0, stops * kUnitsPerStop / 100.0) * lineTimeRatio_;
  }
  red = previewMultiplier_[kRed];
  green = previewMultiplier_[kGreen];
  blue = previewMultiplier_[kBlue];
}

double QVExposure::GetPreviewMultiplier(int channel) const {
  return IsChannel(channel) ? previewMultiplier_[channel] : 1.0;
}

void QVExposure::UpdatePreview() {
  if (!previewEnabled_) return;
  double r, g, b;
  ComputePreviewMultipliers(r, g, b);
  // One new immutable snapshot of the display curve's maps: a renderer pass
  // reads either the old gains or the new ones, never a mixture.
  if (gCurveEditor) gCurveEditor->Curve().SetGains(r, g, b);
  RestartViewRendering();
  ComputeNeutralBalance();
}

void QVExposure::ClearPreview(bool redraw) {
  if (gCurveEditor) gCurveEditor->Curve().ResetGains();
  if (redraw) RestartViewRendering();
  InvalidateView();
}

void QVExposure::ClearNeutralAndRedraw() {
  for (double& c : neutralCorrection_) c = 0.0;
  // A new pass: one already running keeps the maps it started with, and the
  // prescan's first bands would be shown with the last preview's gains.
  ClearPreview(true);
}

void QVExposure::EndNeutralMode() {
  neutralApplied_ = false;
  imaging::Readouts().EnableControl(imaging::ModelControl::kRevert, false);
  StoreReference();
  if (gSamplePoints) gSamplePoints->EnablePlacing();
  ComputeNeutralBalance();
}

void QVExposure::ComputeNeutralBalance() {
  constexpr int kPoints = SamplePointList::kMaxPoints;
  double meanP = 0.0, meanG = 0.0;
  for (int c = 0; c < 3; ++c) {
    meanP += prescanExposure_.gain[c] / 3.0;
    meanG += gain_[c] / 3.0;
  }
  double moved[3];
  for (int c = 0; c < 3; ++c) moved[c] = (prescanExposure_.gain[c] - meanP) - (gain_[c] - meanG);

  bool valid[kPoints] = {};
  uint16_t averages[3][kPoints] = {};
  if (gSamplePoints) {
    gSamplePoints->GetValidFlags(valid);
    gSamplePoints->GetChannelAverages(averages[0], averages[1], averages[2]);
  }
  // The filters the prescan was taken with come off the averages, a negative
  // filter as much as a positive one; a stored filter whose divisor is not a
  // positive finite number (0, infinite, NaN) divides by 1.
  double divisor[3];
  for (int c = 0; c < 3; ++c) {
    divisor[c] = std::pow(10.0, prescanExposure_.filter[c] * kUnitsPerStop / 100.0);
    if (!(divisor[c] > 0.0 && std::isfinite(divisor[c]))) divisor[c] = 1.0;
  }
  double sum[3] = {0.0, 0.0, 0.0};
  int n = 0;
  for (int i = 0; i < kPoints; ++i) {
    if (!valid[i]) continue;
    double value[3];
    for (int c = 0; c < 3; ++c) value[c] = std::trunc(averages[c][i] / divisor[c]);
    const double m = std::trunc((value[0] + value[1] + value[2]) / 3.0);
    // A channel divided down to nothing has no ratio to measure.
    if (value[0] < 1.0 || value[1] < 1.0 || value[2] < 1.0) continue;
    for (int c = 0; c < 3; ++c) sum[c] += 100.0 * std::log10(m / value[c]);
    ++n;
  }
  double correction[3] = {0.0, 0.0, 0.0};
  if (n > 0) {
    for (int c = 0; c < 3; ++c) correction[c] = sum[c] / n + moved[c] * kUnitsPerStop;
    double over = 0.0, under = 0.0;
    for (int c = 0; c < 3; ++c) {
      const double total = gain_[c] * kUnitsPerStop + correction[c] + filter_[c] * kUnitsPerStop;
      if (total > kGainLimitUnits && total - kGainLimitUnits > over) over = total - kGainLimitUnits;
      if (total < 0.0 && total < under) under = total;
    }
    for (double& c : correction) {
      if (over != 0.0 && under != 0.0) c = 0.0;
      else if (under != 0.0) c -= under;
      else c -= over;
    }
  }
  for (int c = 0; c < 3; ++c) neutralCorrection_[c] = correction[c] / kUnitsPerStop;

  auto& out = imaging::Readouts();
  out.EnableControl(imaging::ModelControl::kAutoBalance, n > 0 && !neutralApplied_);
  out.EnableControl(imaging::ModelControl::kClearMeter, gSamplePoints && gSamplePoints->Count() > 0);
  ShowAdjustment();
  out.RefreshMeterList();
}

double QVExposure::GetNeutralCorrection(int channel) const {
  return IsChannel(channel) ? neutralCorrection_[channel] : 0.0;
}

void QVExposure::ShowAdjustment() {
  if (neutralApplied_) {
    imaging::Readouts().ShowAdjustValues(0.0, 0.0, 0.0);
    return;
  }
  imaging::Readouts().ShowAdjustValues(neutralCorrection_[kRed] * kUnitsPerStop, neutralCorrection_[kGreen] * kUnitsPerStop,
                                       neutralCorrection_[kBlue] * kUnitsPerStop);
}

void QVExposure::ApplyNeutral() {
  // The corrections were already shifted to keep every gain + filter within
  // 0..130 units: no clamping here.
  for (int c = 0; c < 3; ++c) gain_[c] += neutralCorrection_[c];
  auto& out = imaging::Readouts();
  ShowGainReadouts();
  out.EnableControl(imaging::ModelControl::kRevert, true);
  out.EnableControl(imaging::ModelControl::kAutoBalance, false);
  neutralApplied_ = true;
  if (gSamplePoints) gSamplePoints->DisablePlacing();
  for (double& c : neutralCorrection_) c = 0.0;
  ShowAdjustment();
  Refresh();
}

void QVExposure::RevertToReference() {
  for (int c = 0; c < 3; ++c) {
    gain_[c] = prescanExposure_.gain[c];
    filter_[c] = prescanExposure_.filter[c];
  }
  neutralApplied_ = false;
  ShowGainReadouts();
  ShowFilterReadouts();
  imaging::Readouts().EnableControl(imaging::ModelControl::kRevert, false);
  ComputeNeutralBalance();
  if (gSamplePoints) gSamplePoints->EnablePlacing();
  Refresh();
}

void QVExposure::ResetFilters() {
  for (int c = 0; c < 3; ++c) {
    filter_[c] = 0.0;
    if (gain_[c] > upperLimit_) gain_[c] = upperLimit_;
    if (gain_[c] < 0.0) gain_[c] = 0.0;
  }
  imaging::Readouts().ShowFilterValues(0.0, 0.0, 0.0);
  Refresh();
}

void QVExposure::ClearNeutral() {
  for (double& c : neutralCorrection_) c = 0.0;
  ComputeNeutralBalance();
  auto& out = imaging::Readouts();
  out.EnableControl(imaging::ModelControl::kClearMeter, false);
  out.EnableControl(imaging::ModelControl::kAutoBalance, false);
}
