/*
 * Holds the gain and filter of three colour channels with a line time index, and turns arrow steps
 * and typed entries into values within the limits. Gain and filter edits end in Refresh and line
 * time changes go through UpdateLineTime; both update the panel and call UpdatePreview. With the
 * exposure lock on, a line time step and an ISO step do the same thing: CanStepLineTime works out
 * the offsetting gains and decides whether the step is taken. The time estimates multiply a line
 * time, held at or above the camera's minimum, by a line count. Init must run first, as the index
 * is -1 until then.
 */
#include "imaging/QVExposure.h"

#include <algorithm>
#include <cmath>

#include "camera/CameraSeams.h"
#include "camera/QVCamera.h"
#include "imaging/CameraGeometry.h"
#include "imaging/ModelSeams.h"
#include "imaging/QVSize.h"
#include "imaging/SamplePoints.h"
#include "platform/Sound.h"

namespace {
// The camera's minimum line times at the current settings (0 without a camera).
int CameraMinLineTimeForScan() { return gCamera ? gCamera->MinLineTimeForScan() : 0; }
// The 0 is neutral for the callers: std::max then keeps the table value, and
// GetFastPrescanIndexLimit runs on to the last index.
int CameraMinLineTimeForPrescan() { return gCamera ? gCamera->MinLineTimeForPrescan() : 0; }
}  // namespace

QVExposure* gExposure = nullptr;

namespace {

using LineTimeTable = std::array<int16_t, QVExposure::kLineTimeCount>;

// Entries fall with the index, and the stepping code relies on it: index + 1 must be the shorter
// time. An entry is 3000 divided by the label's denominator, with fractions dropped, so 1/80 s is
// 37.
constexpr LineTimeTable kExact = {375, 300, 250, 200, 150, 120, 100, 75, 60, 50, 37, 30,
                                  25,  19,  15,  13,  10,  8,   6,   5,  4,  3,  2,  1};
// Differs from the exact table only at index 5, where 125 replaces 120 to give a multiple of 25,
// which the highlight test in UpdateLineTime asks for.
constexpr LineTimeTable k60Hz = {375, 300, 250, 200, 150, 125, 100, 75, 60, 50, 37, 30,
                                 25,  19,  15,  13,  10,  8,   6,   5,  4,  3,  2,  1};
// The first seven entries are multiples of 30, the figure UpdateLineTime tests for this table.
constexpr LineTimeTable k50Hz = {360, 300, 240, 180, 150, 120, 90, 75, 60, 50, 37, 30,
                                 25,  19,  15,  13,  10,  8,   6,  5,  4,  3,  2,  1};

// One set of labels serves all three tables, so a label is nominal: index 0 reads 1/8 s for 375
// and for 360 alike. The order must match the tables.
constexpr const char* kLabels[QVExposure::kLineTimeCount] = {
    "  1/8 s", " 1/10 s", " 1/12 s", " 1/15 s", " 1/20 s", " 1/25 s", " 1/30 s", " 1/40 s",
    " 1/50 s", " 1/60 s", " 1/80 s", "1/100 s", "1/120 s", "1/160 s", "1/200 s", "1/240 s",
    "1/320 s", "1/400 s", "1/500 s", "1/600 s", "1/800 s", "1/1000s", "1/1500s", "1/3000s"};

// 100 x log10(2) is 30.103, so one stop doubles the light and the line time compensation can be
// computed directly in units.
constexpr double kUnits = QVExposure::kUnitsPerStop;

bool IsValidChannel(int channel) { return channel >= 0 && channel < 3; }

}  // namespace

// The table pointer is set here because TableValue dereferences it without a check.
QVExposure::QVExposure() : table_(&k60Hz) {}

QVExposure::~QVExposure() {
  // The global is cleared only while it still points at this object's list, which is destroyed
  // right after this body.
  if (gSamplePoints == samplePoints_.get()) gSamplePoints = nullptr;
}

void QVExposure::Init() {
  ev_ = 0.0;
  incrementStops_ = 0.1;
  incrementUnits_ = 3.0;
  // Set before Select60HzTable, which shows the label and times of the current index through
  // UpdateLineTime.
  lineTimeIndex_ = 6;
  upperLimit_ = kGainLimit;
  lowerLimit_ = 0.0;
  for (int c = 0; c < 3; ++c) {
    gain_[c] = 1.0;
    filter_[c] = 0.0;
    neutralCorrection_[c] = 0.0;
    previewMultiplier_[c] = 1.0;
  }
  neutralApplied_ = false;
  previewEnabled_ = false;
  Select60HzTable();
  // Recomputes ev_ from the green channel, so the 0.0 set above becomes 1.0 and the ISO read-out
  // starts at 200.
  ShowReadouts();
  StoreReference();
  storedSelector_ = 1;
  // Disabled by hand because StoreReference does not run Refresh, the place where this control
  // normally follows the gains.
  imaging::Readouts().EnableControl(imaging::ModelControl::kRevert, false);
  exposureLock_ = false;
  // A second Init keeps the existing list, so pointers to it stay valid.
  if (!samplePoints_) samplePoints_ = std::make_unique<SamplePointList>();
  gSamplePoints = samplePoints_.get();
}

// --- line time --------------------------------------------------------------

void QVExposure::SelectTable(int32_t selector) {
  switch (selector) {
    case kExactTable: table_ = &kExact; break;
    case k50HzTable: table_ = &k50Hz; break;
    // An unknown selector is rewritten as well, so tableSelector_ and table_ stay in step. The
    // index is kept across a table change, so index 6 means 100 here but 90 in the 50 Hz table.
    default: table_ = &k60Hz; selector = k60HzTable; break;
  }
  tableSelector_ = selector;
  UpdateLineTime();
}

void QVExposure::SelectExactTable() { SelectTable(kExactTable); }
void QVExposure::Select60HzTable() { SelectTable(k60HzTable); }
void QVExposure::Select50HzTable() { SelectTable(k50HzTable); }

void QVExposure::SetLineTimeIndex(int index) {
  index = std::min(index, GetMaxLineTimeIndex());
  // Applied after the upper bound, so the result is not negative even if the limit is.
  index = std::max(index, 0);
  lineTimeIndex_ = static_cast<int16_t>(index);
  UpdateLineTime();
}

void QVExposure::ApplyLockedStep(int direction) {
  double out[3];
  if (CanStepLineTime(direction, out[kRed], out[kGreen], out[kBlue])) {
    // Written directly instead of through SetGain: CanStepLineTime has already checked the range,
    // and one Refresh at the end covers all three channels.
    for (int c = 0; c < 3; ++c) gain_[c] = out[c] / kUnits;
    lineTimeIndex_ = static_cast<int16_t>(lineTimeIndex_ + direction);
    UpdateLineTime();
  }
  Refresh();
}

void QVExposure::StepLineTime(int direction) {
  if (exposureLock_) {
    ApplyLockedStep(direction);
    return;
  }
  const int next = lineTimeIndex_ + direction;
  if (next >= 0 && next <= GetMaxLineTimeIndex()) {
    lineTimeIndex_ = static_cast<int16_t>(next);
    UpdateLineTime();
  }
}

void QVExposure::LongerLineTime() { StepLineTime(-1); }

void QVExposure::ShorterLineTime() { StepLineTime(+1); }

void QVExposure::LongestLineTime() {
  // A jump to the end of the table has no gain compensation, so it is ignored while the exposure
  // is locked.
  if (exposureLock_) return;
  lineTimeIndex_ = 0;
  UpdateLineTime();
}

void QVExposure::ShortestLineTime() {
  if (exposureLock_) return;
  lineTimeIndex_ = static_cast<int16_t>(GetMaxLineTimeIndex());
  UpdateLineTime();
}

int QVExposure::GetMaxLineTimeIndex() const {
  const imaging::CameraGeometry g = imaging::CurrentCameraGeometry();
  // This limits what can be selected. The effective line times below are still cut to
  // lineTimeIndexLimit, whatever the flag says.
  return g.firmwareFlag ? kLineTimeCount - 1 : g.lineTimeIndexLimit;
}

int QVExposure::TableValue(int index) const {
  // Returning 1 rather than 0 keeps the result usable as a divisor and inside a logarithm.
  if (index < 0 || index >= kLineTimeCount) return 1;
  return (*table_)[static_cast<size_t>(index)];
}

const char* QVExposure::LineTimeLabel(int index) {
  if (index < 0 || index >= kLineTimeCount) return "";
  return kLabels[index];
}

int QVExposure::GetLineTime() const { return TableValue(lineTimeIndex_); }

int QVExposure::GetEffectiveLineTime() const {
  if (lineTimeIndex_ < 0) return 0;
  const int limit = imaging::CurrentCameraGeometry().lineTimeIndexLimit;
  // The larger value is the longer time, so the camera's minimum wins over a shorter entry. With
  // index 12, limit 10 and a minimum of 40, the 60 Hz entry 37 is raised to 40.
  return std::max(TableValue(std::min<int>(lineTimeIndex_, limit)), CameraMinLineTimeForScan());
}

int QVExposure::GetEffectivePrescanLineTime() const {
  if (lineTimeIndex_ < 0) return 0;
  const int limit = imaging::CurrentCameraGeometry().lineTimeIndexLimit;
  return std::max(TableValue(std::min<int>(lineTimeIndex_, limit)), CameraMinLineTimeForPrescan());
}

std::string QVExposure::GetLineTimeLabel() const { return LineTimeLabel(lineTimeIndex_); }

// --- gains and filters --------------------------------------------------------

double QVExposure::GetGainStops(int channel) const { return IsValidChannel(channel) ? gain_[channel] : 0.0; }

double QVExposure::GetFilterStops(int channel) const { return IsValidChannel(channel) ? filter_[channel] : 0.0; }

void QVExposure::ShowGainReadouts() const {
  imaging::Readouts().ShowNeutralValues(gain_[kRed] * kUnits, gain_[kGreen] * kUnits, gain_[kBlue] * kUnits);
}

void QVExposure::ShowFilterReadouts() const {
  imaging::Readouts().ShowFilterValues(filter_[kRed] * kUnits, filter_[kGreen] * kUnits, filter_[kBlue] * kUnits);
}

// The filter stays put and the gain gives way, so that both the gain and its sum with the filter
// stay in range. With a filter of 40 units an entry of 120 becomes 90; with a filter of -20 an
// entry of 10 becomes 20. False means the entry was altered or refused.
bool QVExposure::SetGain(int channel, double units) {
  if (!IsValidChannel(channel)) return false;
  double& g = gain_[channel];
  const double f = filter_[channel];
  bool clamped = false;
  // NaN fails each comparison below and would pass through the clamps into the gain.
  if (std::isnan(units)) {
    // No value to clamp towards: the entry is refused and the edits rewritten.
    clamped = true;
  } else {
    const double entered = units / kUnits;
    g = entered;
    if (g > upperLimit_) g = upperLimit_;
    if (g + f > upperLimit_) g = upperLimit_ - f;
    if (g < 0) g = 0;
    if (g + f < 0) g = -f;
    clamped = g != entered;
  }
  if (clamped) {
    ShowGainReadouts();
    platform::Beep(10, 0);
  }
  Refresh();
  return !clamped;
}

// Mirrors SetGain with the gain held fixed, plus a limit of 50 units either way. With a gain of
// 100 an entry of 50 becomes 30; with a gain of 10 an entry of -40 becomes -10.
bool QVExposure::SetFilter(int channel, double units) {
  if (!IsValidChannel(channel)) return false;
  double& f = filter_[channel];
  const double g = gain_[channel];
  bool clamped = false;
  if (std::isnan(units)) {
    clamped = true;
  } else {
    const double entered = units / kUnits;
    f = entered;
    if (f > kFilterLimit) f = kFilterLimit;
    if (g + f > upperLimit_) f = upperLimit_ - g;
    if (f < -kFilterLimit) f = -kFilterLimit;
    if (g + f < 0) f = -g;
    clamped = f != entered;
  }
  if (clamped) {
    ShowFilterReadouts();
    platform::Beep(10, 0);
  }
  // A clamped entry changes the filter too, so the ISO read-out and the
  // preview follow in both cases.
  Refresh();
  return !clamped;
}

uint16_t QVExposure::GetIsoStep() const {
  // 10^(log10(2) x ev) is 2^ev. A step of 3 units from ev 0 gives 107.15, shown as 107.
  const double step = 100.0 * std::pow(10.0, std::log10(2.0) * ev_) + 0.5;
  if (!(step >= 0.0)) return 0;  // also NaN
  if (step >= 65535.0) return 65535;
  return static_cast<uint16_t>(step);
}

// A gain itself stays within 0..130 units as the gain entries keep it, even
// where a filter would keep gain + filter in range.
bool QVExposure::AnyChannelAbove(double delta) const {
  for (int c = 0; c < 3; ++c)
    if (filter_[c] + gain_[c] + delta > upperLimit_ || gain_[c] + delta > upperLimit_) return true;
  return false;
}

bool QVExposure::AnyChannelBelow(double delta) const {
  for (int c = 0; c < 3; ++c)
    if (filter_[c] + gain_[c] - delta < lowerLimit_ || gain_[c] - delta < 0.0) return true;
  return false;
}

void QVExposure::ExposureUp() {
  if (!(upperLimit_ > ev_)) return;
  auto& out = imaging::Readouts();
  if (!exposureLock_) {
    // A step that would take any channel above the limit is not taken (the
    // ISO-up arrow is disabled in that case, Refresh below).
    if (!AnyChannelAbove(incrementStops_)) {
      // The three gains move by the same amount, which keeps the colour balance. Refresh then
      // derives ev_ again from the green channel.
      ev_ = (ev_ * kUnits + incrementUnits_) / kUnits;
      for (double& g : gain_) g = (g * kUnits + incrementUnits_) / kUnits;
    }
  } else {
    double r, g, b;
    // All three gains are computed before the first setter runs, so the Refresh inside each setter
    // cannot disturb them. The index follows last, and the closing Refresh judges the arrows by
    // the new line time.
    if (CanStepLineTime(+1, r, g, b)) {
      SetRedGain(r);
      SetGreenGain(g);
      SetBlueGain(b);
      lineTimeIndex_ = static_cast<int16_t>(lineTimeIndex_ + 1);
      UpdateLineTime();
    }
  }
  Refresh();
  if (incrementStops_ + ev_ > upperLimit_)
    out.EnableControl(imaging::ModelControl::kIsoUp, false);
  else if (ev_ - incrementStops_ >= lowerLimit_)
    out.EnableControl(imaging::ModelControl::kIsoDown, true);
}

void QVExposure::ExposureDown() {
  if (!(lowerLimit_ < ev_)) return;
  auto& out = imaging::Readouts();
  if (!exposureLock_) {
    if (!AnyChannelBelow(incrementStops_)) {
      ev_ = (ev_ * kUnits - incrementUnits_) / kUnits;
      for (double& g : gain_) g = (g * kUnits - incrementUnits_) / kUnits;
    }
  } else {
    double r, g, b;
    if (CanStepLineTime(-1, r, g, b)) {
      SetRedGain(r);
      SetGreenGain(g);
      SetBlueGain(b);
      lineTimeIndex_ = static_cast<int16_t>(lineTimeIndex_ - 1);
      UpdateLineTime();
    }
  }
  Refresh();
  if (ev_ - incrementStops_ < lowerLimit_)
    out.EnableControl(imaging::ModelControl::kIsoDown, false);
  else if (incrementStops_ + ev_ <= upperLimit_)
    out.EnableControl(imaging::ModelControl::kIsoUp, true);
}

void QVExposure::SetMaxGain() {
  if (exposureLock_) return;
  // Only a positive filter adds to the peak, because the gain alone must also stay within the
  // limit. In units, gains 30, 40, 50 with a red filter of 30 have peak 60 and become 100, 110,
  // 120, which puts red's total at 130.
  double peak = gain_[0] + std::max(filter_[0], 0.0);
  for (int c = 1; c < 3; ++c) peak = std::max(peak, gain_[c] + std::max(filter_[c], 0.0));
  ev_ = upperLimit_;
  for (double& g : gain_) g = upperLimit_ - (peak - g);
  Refresh();
  ShowReadouts();
}

void QVExposure::SetMinGain() {
  if (exposureLock_) return;
  // Only a negative filter counts here, so neither a gain nor a total ends below zero. Gains 30,
  // 40, 50 with a blue filter of -30 have low 20 and become 10, 20, 30, which puts blue's total at
  // 0.
  double low = gain_[0] + std::min(filter_[0], 0.0);
  for (int c = 1; c < 3; ++c) low = std::min(low, gain_[c] + std::min(filter_[c], 0.0));
  ev_ = lowerLimit_;
  for (double& g : gain_) g = g - low + lowerLimit_;
  Refresh();
  ShowReadouts();
}

void QVExposure::SetIncrement(double units) {
  // Zero, negative, infinite and NaN steps are ignored and the previous increment stays. The two
  // fields hold one step: units move the gains, stops serve the limit tests.
  if (!std::isfinite(units) || units <= 0) return;
  incrementUnits_ = units;
  incrementStops_ = units / kUnits;
  Refresh();
}

void QVExposure::SetAutoMode(bool locked) {
  exposureLock_ = locked;
  UpdateLineTimeArrows();
  Refresh();
  imaging::Readouts().ShowExposureLock(exposureLock_);
}

// --- read-outs ----------------------------------------------------------------

void QVExposure::UpdateLineTime() {
  auto& out = imaging::Readouts();
  out.ShowLineTimeText(GetLineTimeLabel());
  UpdatePreview();
  out.ShowPrescanTime(GetPrescanSeconds());
  out.ShowScanTime(GetScanSeconds());
  const int t = GetLineTime();
  bool warn = false;
  // 25 units are 1/120 s and 30 units are 1/100 s, half a period at 60 Hz and 50 Hz. A time is
  // highlighted unless it is a whole multiple of that and at least two of them: with the 60 Hz
  // table 50 passes, while 60 and 25 are marked. The exact table has no highlight.
  if (tableSelector_ == k60HzTable) warn = t < 50 || t % 25 != 0;
  else if (tableSelector_ == k50HzTable) warn = t < 60 || t % 30 != 0;
  out.SetLineTimeHighlight(warn);
  UpdateLineTimeArrows();
}

void QVExposure::UpdateLineTimeArrows() {
  auto& out = imaging::Readouts();
  // Up means longer, hence a lower index.
  out.EnableControl(imaging::ModelControl::kLineTimeUp, lineTimeIndex_ != 0);
  out.EnableControl(imaging::ModelControl::kLineTimeDown, lineTimeIndex_ != GetMaxLineTimeIndex());
}

void QVExposure::ShowReadouts() {
  // This changes state as well as showing it: ev_ is the green channel's total, and GetIsoStep
  // below reads it.
  ev_ = filter_[kGreen] + gain_[kGreen];
  auto& out = imaging::Readouts();
  out.ShowIsoText(GetIsoStep());
  ShowGainReadouts();
  out.ShowPrescanTime(GetPrescanSeconds());
  out.ShowScanTime(GetScanSeconds());
}

void QVExposure::Refresh() {
  auto& out = imaging::Readouts();
  double r, g, b;
  if (!exposureLock_) {
    out.EnableControl(imaging::ModelControl::kIsoUp, !AnyChannelAbove(incrementStops_));
    out.EnableControl(imaging::ModelControl::kIsoDown, !AnyChannelBelow(incrementStops_));
  } else {
    // Only the verdict matters here; the computed gains are discarded.
    out.EnableControl(imaging::ModelControl::kIsoUp, CanStepLineTime(+1, r, g, b));
    out.EnableControl(imaging::ModelControl::kIsoDown, CanStepLineTime(-1, r, g, b));
  }
  bool same = true;
  // Compares the gains exactly and leaves the filters out, so a filter change alone does not
  // enable Revert.
  for (int c = 0; c < 3; ++c) same = same && gain_[c] == prescanExposure_.gain[c];
  out.EnableControl(imaging::ModelControl::kRevert, !same);
  ShowReadouts();
  ComputeNeutralBalance();
  UpdatePreview();
}

// --- time estimates -------------------------------------------------------------

double QVExposure::GetLineSeconds() const { return GetEffectiveLineTime() / 3000.0; }

namespace {
// Whole seconds, half up, of a finite non-negative estimate; anything else 0.
int RoundSeconds(double seconds) {
  const double s = seconds + 0.5;
  // Written as a negated test so that NaN gives 0. Both bounds are checked before the cast because
  // converting an out-of-range double to int is undefined.
  if (!(s >= 0.0)) return 0;
  if (s >= 2147483647.0) return 2147483647;
  return static_cast<int>(s);
}
}  // namespace

int QVExposure::GetScanSeconds() const {
  // Without a size model the estimate is 0. An effective line time of 100 and 6000 lines give 200
  // seconds.
  const long lines = gSize ? gSize->OutputLines() : 0;
  return RoundSeconds(GetLineSeconds() * static_cast<double>(lines));
}

int QVExposure::GetPrescanLineTime() const {
  if (!(gCamera && gCamera->IsFastPrescan())) return GetEffectivePrescanLineTime();
  int lineTime;
  double r, g, b;
  GetPrescanExposure(lineTime, r, g, b);
  // GetPrescanExposure returns the selected entry unchanged when the index is already past the
  // camera's limit, so the limit is applied here: 25 at index 12 becomes 37 with limit 10.
  lineTime = std::max(lineTime, TableValue(imaging::CurrentCameraGeometry().lineTimeIndexLimit));
  return std::max(lineTime, CameraMinLineTimeForPrescan());
}

float QVExposure::GetPrescanLineSeconds() const { return static_cast<float>(GetPrescanLineTime() / 3000.0); }

int QVExposure::GetPrescanSeconds() const {
  long lines = 0;
  if (gSize && gSize->IsCropPrescan()) {
    long across, originAcross, originAlong;
    gSize->GetCropAtPrescanStep(across, lines, originAcross, originAlong);
  } else {
    int geometryLines = 0, pixels = 0;
    imaging::CaptureGeometry(geometryLines, pixels);
    lines = geometryLines;
  }
  return RoundSeconds(static_cast<double>(GetPrescanLineSeconds()) * static_cast<double>(lines));
}

// --- reference exposure, lock compensation, fast prescan ---------------------------

ExposureSetting QVExposure::CurrentExposure() const {
  ExposureSetting s;
  s.CopyFrom(*this);
  return s;
}

void QVExposure::StoreReference() { prescanExposure_ = CurrentExposure(); }

// The outputs start as the present gains in units, which is what an index or direction refusal
// returns. After a range refusal they hold the rejected values, so use them only on true.
bool QVExposure::CanStepLineTime(int direction, double& red, double& green, double& blue) const {
  double out[3];
  for (int c = 0; c < 3; ++c) out[c] = gain_[c] * kUnits;
  red = out[kRed];
  green = out[kGreen];
  blue = out[kBlue];
  int t1;
  if (direction == +1 && lineTimeIndex_ < GetMaxLineTimeIndex() && lineTimeIndex_ >= 0)
    t1 = TableValue(lineTimeIndex_ + 1);
  else if (direction == -1 && lineTimeIndex_ > 0)
    t1 = TableValue(lineTimeIndex_ - 1);
  else
    return false;
  const int t0 = GetLineTime();
  // A shorter time needs more gain: going from 100 to 75 adds about 12.5 units to each channel,
  // and from 100 to 125 takes off about 9.7.
  const double d = -100.0 * std::log10(static_cast<double>(t1) / t0);
  bool allowed = true;
  for (int c = 0; c < 3; ++c) {
    out[c] = gain_[c] * kUnits + d;
    const double total = out[c] / kUnits + filter_[c];
    if (!(total <= upperLimit_ && total >= lowerLimit_)) allowed = false;
    if (!(out[c] >= 0.0 && out[c] <= kGainLimitUnits)) allowed = false;  // nor the gain alone
  }
  red = out[kRed];
  green = out[kGreen];
  blue = out[kBlue];
  return allowed;
}

int QVExposure::GetFastPrescanIndexLimit() const {
  const int minimum = CameraMinLineTimeForPrescan();
  int i = 0;
  while (i < kLineTimeCount - 1 && TableValue(i) > minimum) ++i;
  // With a minimum of 45 the 60 Hz table gives index 10, whose 37 is below it; GetPrescanExposure
  // raises that back to 45.
  return i;
}

void QVExposure::GetPrescanExposure(int& lineTime, double& red, double& green, double& blue) const {
  const int t0 = GetLineTime();
  lineTime = TableValue(lineTimeIndex_);
  double total[3];
  for (int c = 0; c < 3; ++c) total[c] = (gain_[c] + filter_[c]) * kUnits;
  // The live exposure is the fallback when no shorter time fits.
  double accepted[3] = {total[0], total[1], total[2]};
  const int stop =
      std::min(GetFastPrescanIndexLimit(), imaging::CurrentCameraGeometry().lineTimeIndexLimit);
  const int minimum = CameraMinLineTimeForPrescan();
  for (int i = lineTimeIndex_ + 1; i - 1 < stop && i < kLineTimeCount; ++i) {
    if (i < 0) continue;
    const int t = std::max(TableValue(i), minimum);
    // Measured from the live line time t0 and not from the previous step, so nothing accumulates.
    // With totals of 100 units at time 100 and no other limit, 75 needs 112.5 and 60 needs 122.2;
    // 50 would need 130.1, so 60 is returned.
    const double d = -100.0 * std::log10(static_cast<double>(t) / t0);
    double candidate[3];
    bool over = false;
    for (int c = 0; c < 3; ++c) {
      candidate[c] = total[c] + d;
      if (candidate[c] > kGainLimitUnits) over = true;
    }
    // Later entries are no longer than this one and need at least as much gain, so the search can
    // stop.
    if (over) break;
    lineTime = t;
    for (int c = 0; c < 3; ++c) accepted[c] = candidate[c];
  }
  red = accepted[kRed];
  green = accepted[kGreen];
  blue = accepted[kBlue];
}
