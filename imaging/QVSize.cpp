/*
 * Keeps a crop, a resolution step and an output size in agreement and derives the scan geometry
 * from them. Normally the crop percentages and the step lead: an edit changes them,
 * RecomputePixels turns them into pixel counts and origins, ComputeOutputSize turns those into the
 * chosen units, and RefreshReadouts shows the result, in that order. With the file size locked, or
 * when an output size is typed, the pixel counts lead and CropFromPixels works the percentages
 * back out. A smaller step number is finer; a step keeps (divisor - step) / divisor of the full
 * field. The camera's geometry is fetched again for each calculation, so a change of camera needs
 * Recalculate.
 */
#include "imaging/QVSize.h"

#include <algorithm>
#include <cmath>

#include "camera/CameraSeams.h"
#include "camera/CameraTime.h"
#include "camera/QVCamera.h"
#include "imaging/CameraGeometry.h"
#include "imaging/ModelSeams.h"
#include "imaging/QVCameraSetting.h"
#include "imaging/QVCurveEditor.h"
#include "imaging/QVExposure.h"
#include "platform/Keys.h"
#include "platform/Sound.h"
#include "platform/WholeNumber.h"

QVSize* gSize = nullptr;

namespace {

using imaging::CameraGeometry;
using imaging::CurrentCameraGeometry;
using imaging::ModelControl;
using imaging::Readouts;

// trunc() into a long; values outside about +-2^62 and non-finite values give
// 0, so no conversion is ever undefined.
long TruncToLong(double value) {
  if (!std::isfinite(value) || std::fabs(value) > 4.0e18) return 0;
  return static_cast<long>(value);
}

// The bound lies below the largest 32-bit int, 2147483647, so the cast stays defined.
int TruncToInt(double value) {
  if (!std::isfinite(value) || std::fabs(value) > 2.0e9) return 0;
  return static_cast<int>(value);
}

// An entry taken half up to 0.01, as the edits show it.
double HalfUpHundredths(double value) { return std::trunc(value * 100.0 + 0.5) / 100.0; }

// Any code other than left or right puts the sensor's line along the width of the picture; with
// those two it runs along the height.
bool IsAcrossWidth(int rotation) { return rotation != QVSize::kFromLeft && rotation != QVSize::kFromRight; }

// A full-field extent at a resolution step: (N - step) / N of it.
long ExtentAtStep(const CameraGeometry& g, int step, long fullExtent) {
  // Multiplies before dividing, so only the final result is truncated: with a divisor of 8, step 2
  // and an extent of 1000 this gives 6 * 1000 / 8 = 750.
  return std::max(0L, (g.divisor - step) * fullExtent / g.divisor);
}

long ScanExtentLines(const CameraGeometry& g) {
  // While the stage rotates, the length of the scan comes from the turntable and not from the
  // camera's limit; a negative length counts as an empty field.
  if (Turntable().IsRotatingPanoMode()) return std::max(Turntable().ExtentLines(), 0L);
  return g.maxScanLines;
}

}  // namespace

QVSize::QVSize() = default;
QVSize::~QVSize() = default;

// --- set-up ---------------------------------------------------------------------

void QVSize::InitDefaults() {
  units_ = kPixels;
  cropLeft_ = 0.0;
  cropTop_ = 0.0;
  cropWidth_ = 100.0;
  cropHeight_ = 100.0;
  resNumber_ = 0;
  resolutionPercent_ = 100.0;
  resolution_ = 300.0;
  resUnits_ = kInches;
  insertRotation_ = kFromLeft;
  cropPrescan_ = false;
  keepPixelCountsOnce_ = false;
  // Step 0 may lie outside the current camera's range, and everything computed below depends on
  // the step.
  ClampStep();
  ComputeResolutionPercent();
  auto& out = Readouts();
  out.SelectInsertDirection(1);
  out.SelectPixelsPerCombo(kInches);
  out.SelectUnitsCombo(kPixels);
  cropRatioLocked_ = false;
  fileSizeLocked_ = false;
  RecomputePixels();
  ComputeOutputSize();
  RefreshReadouts();
  // Comes after the step is settled, because the window's size, and so the centre stored with the
  // origin, depends on it.
  SetPrescanWindowOrigin(0, 0);
}

// Leaves the crop percentages alone, so after a change of camera the same part of the field stays
// selected while the step, the pixel counts and the sizes adapt.
void QVSize::Recalculate() {
  // A new camera may have fewer steps: keep the step within its range.
  ClampStep();
  ComputeResolutionPercent();
  RecomputePixels();
  ComputeOutputSize();
  RefreshReadouts();
  if (imaging::ModelView* view = imaging::ModelViewSeam().Get()) view->ReallocateAndRefresh();
}

void QVSize::Update() {
  // Callers may leave the crop slightly outside the field; GrowCrop can produce a width of 102 at
  // a left of -2. It has to be put right before pixels are derived from it.
  ClampCropPercent();
  RecomputePixels();
  ComputeOutputSize();
  ShowSizeAndRefresh();
  if (imaging::ModelView* view = imaging::ModelViewSeam().Get()) view->RestartStatistics();
}

void QVSize::ClampStep() {
  const CameraGeometry g = CurrentCameraGeometry();
  // Clamped as int and narrowed afterwards. std::clamp needs finestStep to be no greater than
  // prescanStep.
  resNumber_ = static_cast<int16_t>(std::clamp<int>(resNumber_, g.finestStep, g.prescanStep));
}

// --- derived sizes -----------------------------------------------------------------

long QVSize::GetFullFieldWidth() const {
  const CameraGeometry g = CurrentCameraGeometry();
  // The insert direction decides which camera axis is the picture's width, so changing
  // insertRotation_ swaps this value with the full height.
  return IsAcrossWidth(insertRotation_) ? g.sensorPixels : ScanExtentLines(g);
}

long QVSize::GetFullFieldHeight() const {
  const CameraGeometry g = CurrentCameraGeometry();
  return IsAcrossWidth(insertRotation_) ? ScanExtentLines(g) : g.sensorPixels;
}

long QVSize::GetFieldWidthAtStep() const {
  // This truncated extent is what CropFromPixels takes as 100 percent.
  return ExtentAtStep(CurrentCameraGeometry(), resNumber_, GetFullFieldWidth());
}

long QVSize::GetFieldHeightAtStep() const {
  return ExtentAtStep(CurrentCameraGeometry(), resNumber_, GetFullFieldHeight());
}

// (The finest step lies below N and the full field is never negative, so
// these are never below 0.)
long QVSize::GetMaxOutputWidth() const {
  const CameraGeometry g = CurrentCameraGeometry();
  // Uses the finest step rather than the current one, so a typed size may exceed the present
  // field; SetOutputExtent then moves to a finer step.
  return ExtentAtStep(g, g.finestStep, GetFullFieldWidth());
}

long QVSize::GetMaxOutputHeight() const {
  const CameraGeometry g = CurrentCameraGeometry();
  return ExtentAtStep(g, g.finestStep, GetFullFieldHeight());
}

// Gives how many of a unit make one inch. A code without a case of its own, such as kPixels or
// kFurlongs, counts as inches.
double QVSize::UnitsPerInch(int code) {
  switch (code) {
    case kMillimeters: return 25.4;
    case kCentimeters: return 2.54;
    case kMeters: return 0.0254;
    case kFeet: return 0.08333;
    default: return 1.0;
  }
}

// Converts lengths by way of inches: 10 cm to millimetres is 10 * 25.4 / 2.54 = 100. A density
// runs the other way, so its callers swap the two codes.
double QVSize::ConvertUnits(int from, double value, int to) { return value * UnitsPerInch(to) / UnitsPerInch(from); }

namespace {
// The largest pixel count a size is ever made of (well above any field).
constexpr double kLargestPixelCount = 1.0e9;
constexpr int kUnitCodes[] = {QVSize::kInches, QVSize::kMillimeters, QVSize::kCentimeters, QVSize::kMeters,
                              QVSize::kFeet};
}  // namespace

bool QVSize::IsUsableResolution(double value, int resUnitsCode) {
  if (!std::isfinite(value) || value <= 0.0) return false;
  // In every unit the pixels per unit and the sizes they give must be
  // ordinary numbers: the density in any unit, and any size divided by it.
  for (int unit : kUnitCodes) {
    const double ppu = value * UnitsPerInch(resUnitsCode) / UnitsPerInch(unit);
    // isnormal refuses zero, infinities, NaN and subnormal values. The quotient catches a density
    // that is normal but still too small: 1e9 / 1e-300 overflows to infinity.
    if (!std::isnormal(ppu) || !std::isfinite(kLargestPixelCount / ppu)) return false;
  }
  return true;
}

bool QVSize::UnitHasFixedScale(int code) { return code != kInches && code != kFeet && code != kFurlongs; }

double QVSize::PixelsPerUnit() const {
  // In pixel units the output size is the pixel count itself. Otherwise the density is carried to
  // the output unit: 300 per inch is 300 / 2.54, about 118.11, per centimetre.
  if (units_ == kPixels) return 1.0;
  return resolution_ * UnitsPerInch(resUnits_) / UnitsPerInch(units_);
}

namespace {
// 100 x 40 x (N - s) / (N - P) / field, at most 100; 100 for an empty field.
double MinimumPercent(const CameraGeometry& g, int step, long field) {
  if (field <= 0) return 100.0;
  // Asks that the crop still have 40 pixels at the prescan step. With divisor 8, step 0, prescan
  // step 4 and a field of 8000, that is 80 pixels here, or 1 percent.
  const double percent = 100.0 * QVSize::kMinimumOutputPixels * (g.divisor - step) /
                         static_cast<double>(g.divisor - g.prescanStep) / static_cast<double>(field);
  return std::min(percent, 100.0);
}
}  // namespace

double QVSize::MinimumCropWidthPercent() const {
  // The step's factor appears in both the wanted pixels and the field, so the percentage is nearly
  // the same at each step; only the field's truncation shifts it slightly.
  return MinimumPercent(CurrentCameraGeometry(), resNumber_, GetFieldWidthAtStep());
}

double QVSize::MinimumCropHeightPercent() const {
  return MinimumPercent(CurrentCameraGeometry(), resNumber_, GetFieldHeightAtStep());
}

// --- building blocks ---------------------------------------------------------------

void QVSize::RecomputePixels() {
  const CameraGeometry g = CurrentCameraGeometry();
  const long w0 = GetFullFieldWidth();
  const long h0 = GetFullFieldHeight();
  const long n = g.divisor;
  const long scale = n - resNumber_;
  // Percentages from a settings file carry six digits: a crop that was whole
  // pixels gives them back.
  const long cw = TruncToLong(platform::TruncToWhole(w0 * cropWidth_ / 100.0));
  const long ch = TruncToLong(platform::TruncToWhole(h0 * cropHeight_ / 100.0));
  const long cl = TruncToLong(platform::TruncToWhole(w0 * cropLeft_ / 100.0));
  const long ct = TruncToLong(platform::TruncToWhole(h0 * cropTop_ / 100.0));
  // This flag spares the pixel counts for a single call, after which it is cleared. The origins
  // are computed again either way.
  if (!keepPixelCountsOnce_) {
    // Half of a full width of 1000 is 500; with divisor 8 and step 2 that gives 6 * 500 / 8 = 375,
    // which the parity test below lowers to 374.
    long pw = scale * cw / n;
    long ph = scale * ch / n;
    if (ph % 2 != 0) --ph;
    if (pw % 2 != 0) --pw;
    // A crop at its minimum percentage can come out a pixel or two short of
    // the minimum output after the truncations (the minimum percentage was
    // worked out at another step); it is raised to the minimum where the
    // field holds it.
    const long ws = GetFieldWidthAtStep();
    const long hs = GetFieldHeightAtStep();
    if (pw < kMinimumOutputPixels && ws >= kMinimumOutputPixels) pw = kMinimumOutputPixels;
    if (ph < kMinimumOutputPixels && hs >= kMinimumOutputPixels) ph = kMinimumOutputPixels;
    pixelWidth_ = static_cast<double>(pw);
    pixelHeight_ = static_cast<double>(ph);
  }
  keepPixelCountsOnce_ = false;
  // The division is done in whole numbers, so the origin is truncated to a whole pixel before it
  // becomes a double.
  originX_ = static_cast<double>(scale * cl / n);
  originY_ = static_cast<double>(scale * ct / n);
  // Keep a raised crop inside the field.
  originX_ = std::max(std::min(originX_, static_cast<double>(GetFieldWidthAtStep()) - pixelWidth_), 0.0);
  originY_ = std::max(std::min(originY_, static_cast<double>(GetFieldHeightAtStep()) - pixelHeight_), 0.0);
}

// Reads the pixel counts, so it has to run after whatever last changed them. It divides by the
// density, which SetResolution and SetResolutionUnits keep above zero.
void QVSize::ComputeOutputSize() {
  const double ppu = PixelsPerUnit();
  outputWidth_ = pixelWidth_ / ppu;
  outputHeight_ = pixelHeight_ / ppu;
}

// The reverse of RecomputePixels at the current step. Results are not limited: 1500 pixels in a
// field of 1000 give 150 percent, which StepResolution uses to detect a crop that does not fit. An
// empty field leaves its percentages unchanged instead of dividing by zero.
void QVSize::CropFromPixels() {
  const long ws = GetFieldWidthAtStep();
  const long hs = GetFieldHeightAtStep();
  if (ws > 0) {
    cropLeft_ = originX_ * 100.0 / ws;
    cropWidth_ = pixelWidth_ * 100.0 / ws;
  }
  if (hs > 0) {
    cropTop_ = originY_ * 100.0 / hs;
    cropHeight_ = pixelHeight_ * 100.0 / hs;
  }
}

void QVSize::ClampCropPercent() {
  // The size is limited first because the room left for the position depends on it. A width of 104
  // at a left of -2 ends as 100 at 0.
  cropWidth_ = std::clamp(cropWidth_, 0.0, 100.0);
  cropLeft_ = std::min(cropLeft_, 100.0 - cropWidth_);
  cropLeft_ = std::max(cropLeft_, 0.0);
  cropHeight_ = std::clamp(cropHeight_, 0.0, 100.0);
  cropTop_ = std::min(cropTop_, 100.0 - cropHeight_);
  cropTop_ = std::max(cropTop_, 0.0);
}

void QVSize::ClampPixels() {
  const double ws = static_cast<double>(GetFieldWidthAtStep());
  const double hs = static_cast<double>(GetFieldHeightAtStep());
  // The 40-pixel minimum, but never more than a (tiny panorama) field holds.
  const double minimum = kMinimumOutputPixels;
  // Size before origin here too, since the origin's limit is the field less the final size. The
  // outer max makes the minimum win over a smaller request.
  pixelWidth_ = std::max(std::min(pixelWidth_, ws), std::min(minimum, ws));
  originX_ = std::max(std::min(originX_, ws - pixelWidth_), 0.0);
  pixelHeight_ = std::max(std::min(pixelHeight_, hs), std::min(minimum, hs));
  originY_ = std::max(std::min(originY_, hs - pixelHeight_), 0.0);
}

void QVSize::ComputeResolutionPercent() {
  const CameraGeometry g = CurrentCameraGeometry();
  // A negative finest step counts as 0 here, so steps below 0 give more than 100 percent. With
  // divisor 8 and a finest step of 0, step 2 gives 75.
  resolutionPercent_ =
      (g.divisor - resNumber_) * 100.0 / static_cast<double>(g.divisor - std::max(g.finestStep, 0));
}

// --- scan area ---------------------------------------------------------------------

void QVSize::GrowCrop() {
  if (!(cropWidth_ < 100.0 || cropHeight_ < 100.0)) return;
  // With the pixel counts fixed, covering more of the field means a coarser step, so the request
  // is passed on and the crop follows from there.
  if (fileSizeLocked_) {
    ResolutionDown();
    return;
  }
  if (cropRatioLocked_ && cropHeight_ > 0.0) {
    const double l = cropLeft_, t = cropTop_, w = cropWidth_, h = cropHeight_;
    const double r = w / h;
    // The longer side, in percent, takes the 4 points and the other follows the ratio, both about
    // the centre. From 50 by 25 the crop becomes 54 by 27, moving 2 left and 1 up.
    if (h < w) {
      cropWidth_ += 4.0;
      cropLeft_ -= 2.0;
      cropHeight_ = cropWidth_ / r;
      cropTop_ -= (cropHeight_ - h) / 2.0;
    } else {
      cropHeight_ += 4.0;
      cropTop_ -= 2.0;
      cropWidth_ = cropHeight_ * r;
      cropLeft_ -= (cropWidth_ - w) / 2.0;
    }
    // Only passing the right or bottom edge undoes the growth, since limiting one side alone would
    // change the ratio. A negative position is let through, and Update moves it to 0.
    if (cropLeft_ + cropWidth_ > 100.0 || cropTop_ + cropHeight_ > 100.0) {
      cropLeft_ = l;
      cropTop_ = t;
      cropWidth_ = w;
      cropHeight_ = h;
    }
  } else {
    // Without the ratio lock each side grows for itself; a side that passes 100 is cut back by
    // Update.
    if (cropWidth_ < 100.0) {
      cropWidth_ += 4.0;
      cropLeft_ -= 2.0;
    }
    if (cropHeight_ < 100.0) {
      cropHeight_ += 4.0;
      cropTop_ -= 2.0;
    }
  }
  Update();
}

void QVSize::FullField() {
  // The position needs no reset: with both sizes at 100 the clamp in Update leaves only 0 for it.
  cropWidth_ = 100.0;
  cropHeight_ = 100.0;
  Update();
}

namespace {
// One side shrinks by 4 and moves by 2, or takes its minimum and moves by half
// the difference.
void ShrinkSide(double& side, double& position, double minimum) {
  if (side - 4.0 >= minimum) {
    side -= 4.0;
    position += 2.0;
  } else {
    // Moving by half the difference keeps the centre: a side of 10 with a minimum of 8 moves by 1.
    // A side already below its minimum grows about its centre in the same way.
    position += (side - minimum) / 2.0;
    side = minimum;
  }
}
}  // namespace

void QVSize::ShrinkCrop() {
  const double minW = MinimumCropWidthPercent();
  const double minH = MinimumCropHeightPercent();
  if (!(cropWidth_ > minW || cropHeight_ > minH)) return;
  // The counterpart of GrowCrop: at fixed pixel counts a smaller area needs a finer step.
  if (fileSizeLocked_) {
    ResolutionUp();
    return;
  }
  if (cropRatioLocked_ && cropHeight_ > 0.0) {
    const double r = cropWidth_ / cropHeight_;
    // The shorter side leads, and the longer one follows the ratio. From 40 by 20 the height drops
    // to 16 and the width to 32, moving 2 down and 4 right. Where a minimum applies to the
    // follower, it takes precedence over the ratio.
    if (cropHeight_ > cropWidth_) {
      const double oldH = cropHeight_;
      ShrinkSide(cropWidth_, cropLeft_, minW);
      cropHeight_ = std::max(cropWidth_ / r, minH);
      cropTop_ -= (cropHeight_ - oldH) / 2.0;
    } else {
      const double oldW = cropWidth_;
      ShrinkSide(cropHeight_, cropTop_, minH);
      // The longer side follows the ratio but never goes below its own minimum.
      cropWidth_ = std::max(cropHeight_ * r, minW);
      cropLeft_ -= (cropWidth_ - oldW) / 2.0;
    }
  } else {
    ShrinkSide(cropWidth_, cropLeft_, minW);
    ShrinkSide(cropHeight_, cropTop_, minH);
  }
  Update();
}

void QVSize::SmallestCrop() {
  // The position is kept, so the crop shrinks towards its top left corner.
  cropWidth_ = MinimumCropWidthPercent();
  cropHeight_ = MinimumCropHeightPercent();
  Update();
}

// --- resolution steps ----------------------------------------------------------------

void QVSize::ResolutionUp() {
  const CameraGeometry g = CurrentCameraGeometry();
  // At the finest step this passes the same step again, which changes no step but still refreshes
  // the display.
  StepResolution(static_cast<int16_t>(std::max<int>(resNumber_ - 1, g.finestStep)), true);
}

void QVSize::ResolutionDown() {
  const CameraGeometry g = CurrentCameraGeometry();
  StepResolution(static_cast<int16_t>(std::min<int>(resNumber_ + 1, g.prescanStep)), false);
}

// With the file size locked the pixel counts stay and the crop follows the
// step around its centre; a step whose crop would not fit the field (finer:
// below the minimum crop, coarser: beyond the whole field) is not taken.
void QVSize::StepResolution(int16_t step, bool finer) {
  double cx = 0.0, cy = 0.0;
  const int16_t oldStep = resNumber_;
  if (fileSizeLocked_) {
    // While locked, the pixel counts are what counts, so the percentages are brought into line
    // with them at the old step before the centre is taken.
    CropFromPixels();
    cx = std::trunc(cropLeft_ + cropWidth_ * 0.5);
    cy = std::trunc(cropTop_ + cropHeight_ * 0.5);
  }
  resNumber_ = step;
  if (fileSizeLocked_) {
    // The same pixels now cover another share of the field: 1000 of 4000 is 25 percent, but 50
    // percent at a step whose field holds 2000.
    CropFromPixels();
    const bool outside = finer ? cropWidth_ < MinimumCropWidthPercent() || cropHeight_ < MinimumCropHeightPercent()
                               : cropWidth_ > 100.0 || cropHeight_ > 100.0;
    if (outside) {
      // Putting the step back is not enough: the percentages were already worked out for the
      // refused one and have to be derived again.
      resNumber_ = oldStep;
      CropFromPixels();
    } else {
      cropLeft_ = cx - cropWidth_ / 2.0;
      cropTop_ = cy - cropHeight_ / 2.0;
      ClampCropPercent();
      // Origins are cut to whole pixels, so the percentages are then recomputed to describe the
      // crop that will really be used.
      originX_ = std::trunc(GetFieldWidthAtStep() * cropLeft_ / 100.0);
      originY_ = std::trunc(GetFieldHeightAtStep() * cropTop_ / 100.0);
      CropFromPixels();
    }
  }
  ApplyResolutionStep();
}

void QVSize::MaximumResolution() {
  // Only StepResolution carries a locked crop along with the step, so this jump to the end of the
  // range is not offered while the lock is on.
  if (fileSizeLocked_) return;
  resNumber_ = static_cast<int16_t>(CurrentCameraGeometry().finestStep);
  ApplyResolutionStep();
}

void QVSize::MinimumResolution() {
  if (fileSizeLocked_) return;
  resNumber_ = static_cast<int16_t>(CurrentCameraGeometry().prescanStep);
  ApplyResolutionStep();
}

void QVSize::ApplyResolutionStep() {
  ComputeResolutionPercent();
  // With the lock on, the pixel counts and the output size stay as they are, and just the share of
  // the field they cover is worked out again.
  if (!fileSizeLocked_) {
    RecomputePixels();
    ComputeOutputSize();
  } else {
    CropFromPixels();
  }
  int w, h;
  PrescanWindowSize(w, h);
  // The window's size changes with the step, so its origin is placed to keep the stored centre.
  // The clamp that follows moves the origin but not that centre, so a window pushed aside at one
  // step can return at the next.
  SetPrescanWindowOrigin(prescanCentreX_ - w / 2, prescanCentreY_ - h / 2);
  ClampPrescanWindow();
  ShowSizeAndRefresh();
}

// --- locks, crop editing, units ---------------------------------------------------------

void QVSize::ToggleCropRatioLock() {
  cropRatioLocked_ = !cropRatioLocked_;
  Readouts().ShowCropRatioLock(cropRatioLocked_);
}

void QVSize::ToggleFileSizeLock() {
  fileSizeLocked_ = !fileSizeLocked_;
  Readouts().ShowFileSizeLock(fileSizeLocked_);
}

void QVSize::SetCropPercent(double width, double height, double left, double top) {
  // A NaN would slip through the min and max limits below and end up in the crop.
  if (!std::isfinite(width) || !std::isfinite(height) || !std::isfinite(left) || !std::isfinite(top)) return;
  const double minW = MinimumCropWidthPercent();
  const double minH = MinimumCropHeightPercent();
  auto limits = [](double oldPos, double oldSize, double newPos, double newSize, double minimum,
                   double& posLimit, double& sizeLimit) {
    posLimit = 100.0;
    sizeLimit = 100.0;
    // Which edge was dragged is inferred by exact comparison, so a caller has to pass an unchanged
    // value back exactly as it is stored here.
    const bool posChanged = newPos != oldPos;
    const bool sizeChanged = newSize != oldSize;
    if (posChanged && sizeChanged) {  // the near edge dragged
      // The far edge stays put. With an old left of 20, a width of 30 and a minimum of 10,
      // dragging the near edge to 45 stops it at 40, and the width becomes 10.
      posLimit = (oldPos + oldSize) - minimum;
      sizeLimit = oldPos + oldSize;
    } else if (sizeChanged) {  // the far edge dragged
      sizeLimit = 100.0 - newPos;
    } else if (posChanged) {  // a move
      posLimit = 100.0 - newSize;
    }
  };
  double leftLimit, widthLimit, topLimit, heightLimit;
  // Both calls compare with the old crop, so they have to come before the first assignment to it.
  limits(cropLeft_, cropWidth_, left, width, minW, leftLimit, widthLimit);
  limits(cropTop_, cropHeight_, top, height, minH, topLimit, heightLimit);
  cropLeft_ = std::max(std::min(left, leftLimit), 0.0);
  cropWidth_ = std::max(std::min(width, widthLimit), minW);
  cropTop_ = std::max(std::min(top, topLimit), 0.0);
  cropHeight_ = std::max(std::min(height, heightLimit), minH);
  // Inconsistent edge values (both changed but not by one edge's drag) must
  // still leave the crop inside the field.
  if (cropLeft_ + cropWidth_ > 100.0) cropLeft_ = std::max(100.0 - cropWidth_, 0.0);
  if (cropTop_ + cropHeight_ > 100.0) cropTop_ = std::max(100.0 - cropHeight_, 0.0);
  RecomputePixels();
  ComputeOutputSize();
  ShowSizeAndRefresh();
  if (imaging::ModelView* view = imaging::ModelViewSeam().Get()) view->RestartStatistics();
}

void QVSize::SetUnits(int code) {
  const int old = units_;
  units_ = code;
  if (code == kPixels) {
    ComputeOutputSize();
  } else if (old == kPixels) {
    // Coming from pixels, the output fields hold pixel counts, and units_ is already the new unit,
    // so dividing by the density gives the size.
    const double ppu = PixelsPerUnit();
    outputWidth_ /= ppu;
    outputHeight_ /= ppu;
  } else {
    // Between two physical units the size is converted rather than rebuilt from pixels, so a typed
    // size is not rounded to whole pixels by a change of unit.
    outputWidth_ = ConvertUnits(old, outputWidth_, code);
    outputHeight_ = ConvertUnits(old, outputHeight_, code);
  }
  Readouts().ShowSizeDimensions(outputWidth_, outputHeight_);
  // The resolution edit is blank in pixel units: it shows the resolution
  // again when the units leave them (and goes blank when they come back).
  Readouts().ShowResolution(resolution_);
}

void QVSize::SetResolutionUnits(int code) {
  const int old = resUnits_;
  // The codes are swapped because this is a density: 300 per inch becomes 300 / 2.54, about
  // 118.11, per centimetre. The physical density is unchanged, so no size has to be computed
  // again.
  const double converted = ConvertUnits(code, resolution_, old);
  if (!IsUsableResolution(converted, code)) {
    // The density would not be a number in the new unit: the unit stays.
    Readouts().SelectPixelsPerCombo(old);
    Readouts().ShowResolution(resolution_);
    platform::Beep(10, 0);
    return;
  }
  resUnits_ = code;
  resolution_ = converted;
  Readouts().ShowResolution(resolution_);
}

bool QVSize::SetResolution(double value) {
  if (!IsUsableResolution(value, resUnits_)) {
    // Everything divides by the resolution, and sizes and densities in the
    // other units derive from it: an entry that would make any of them
    // infinite or zero is refused and the edit shows the value in force again.
    Readouts().ShowResolution(resolution_);
    platform::Beep(10, 0);
    return false;
  }
  resolution_ = value;
  Readouts().ShowResolution(resolution_);
  // Pixel counts depend on the crop and the step, not on this value, so only the output size
  // changes: 3000 pixels measure 10 inches at 300 per inch and 5 at 600.
  Update();
  return true;
}

bool QVSize::SetOutputWidth(double value) { return SetOutputExtent(true, value); }
bool QVSize::SetOutputHeight(double value) { return SetOutputExtent(false, value); }

bool QVSize::SetOutputExtent(bool horizontal, double value) {
  // Only NaN is turned away here; an infinite entry is caught by the largest and smallest limits
  // below.
  if (std::isnan(value)) {
    RefreshReadouts();
    platform::Beep(10, 0);
    return false;
  }
  const CameraGeometry g = CurrentCameraGeometry();
  double& pixels = horizontal ? pixelWidth_ : pixelHeight_;
  const double otherPixels = horizontal ? pixelHeight_ : pixelWidth_;
  double& origin = horizontal ? originX_ : originY_;
  double& output = horizontal ? outputWidth_ : outputHeight_;
  // The ratio is taken from the pixel counts before anything changes, as a locked ratio needs it
  // for the other side at the end.
  const double r = otherPixels > 0.0 ? pixels / otherPixels : 1.0;
  // Rounded as the edits show it, so a limit that looks like the entry is not reported. If the
  // largest size is 9.996 and 10.00 is typed, the size becomes 9.996, still displayed as 10.00.
  const double request = HalfUpHundredths(value);
  output = value;

  const double ppu = PixelsPerUnit();
  const double largest = (horizontal ? GetMaxOutputWidth() : GetMaxOutputHeight()) / ppu;
  const double largestOther = (horizontal ? GetMaxOutputHeight() : GetMaxOutputWidth()) / ppu;
  const double smallest = kMinimumOutputPixels / ppu;

  // Keeps the partner side within its own maximum: with a ratio of 2 and a largest partner of 10,
  // this side stops at 20.
  if (cropRatioLocked_ && r > 0.0 && output / r > largestOther) output = largestOther * r;
  bool clamped = false;
  if (output > largest) {
    output = largest;
    clamped = HalfUpHundredths(largest) < request;
  }
  if (output < smallest) {
    output = smallest;
    clamped = HalfUpHundredths(smallest) > request;
  }

  // A size and a resolution from a settings file carry six digits each: the
  // pixels they were written for come back whole.
  long newPixels = TruncToLong(platform::TruncToWhole(output * ppu));
  const long field = horizontal ? GetFieldWidthAtStep() : GetFieldHeightAtStep();
  const long full = horizontal ? GetFullFieldWidth() : GetFullFieldHeight();
  if (newPixels > field && full > 0) {
    // The floor picks a step fine enough to hold the request: 900 pixels of a full 1000 with
    // divisor 8 give 8 - 7.2 = 0.8, hence step 0. RecomputePixels then changes the values behind
    // the pixels and origin references used below.
    const double step = std::floor(g.divisor - g.divisor * static_cast<double>(newPixels) / full);
    resNumber_ = static_cast<int16_t>(std::clamp<double>(step, g.finestStep, g.prescanStep));
    ComputeResolutionPercent();
    RecomputePixels();
  }
  // Half the difference goes to the origin so that the crop keeps its centre: going from 400 to
  // 300 pixels moves it by 50.
  origin += std::trunc((pixels - static_cast<double>(newPixels)) / 2.0);
  if (units_ == kPixels && newPixels % 2 != 0)
    newPixels = newPixels - 1 < kMinimumOutputPixels ? newPixels + 1 : newPixels - 1;
  pixels = static_cast<double>(newPixels);

  Readouts().ShowSizeDimensions(outputWidth_, outputHeight_);
  ClampPixels();
  // The percentages have to be current before the call for the other side, because a change of
  // step there rebuilds both pixel counts from them.
  CropFromPixels();

  if (cropRatioLocked_ && r > 0.0) {
    // The lock is lifted during the nested call; otherwise the two sides would keep calling each
    // other.
    cropRatioLocked_ = false;
    SetOutputExtent(!horizontal, output / r);
    cropRatioLocked_ = true;
  }
  RefreshReadouts();
  // False means that the entry was limited, not that it was dropped: the limited size is already
  // in force.
  if (clamped) {
    platform::Beep(10, 0);
    return false;
  }
  return true;
}

void QVSize::SetInsertRotation(int code) {
  // This range test relies on the direction codes being consecutive, with kFromLeft the lowest and
  // kFromBottom the highest.
  if (code < kFromLeft || code > kFromBottom) return;
  if (!(cropWidth_ == 100.0 && cropHeight_ == 100.0)) {
    bool rotate = imaging::Preferences().RotateCrop;
    // Holding Alt reverses the preference for this one change.
    if (IsKeyDown(platform::kKeyAlt)) rotate = !rotate;
    const double centreX = std::trunc(pixelWidth_ / 2.0 + originX_);
    const double centreY = std::trunc(pixelHeight_ / 2.0 + originY_);
    double a = 0, b = 0, c = 0, d = 0;
    if (rotate) {
      const double ws = static_cast<double>(GetFieldWidthAtStep());
      const double hs = static_cast<double>(GetFieldHeightAtStep());
      // Brings the crop into the frame of the default direction: a and b are size and origin
      // across the sensor, c and d along the scan. From the left, a 1000 by 500 crop at (100, 200)
      // in a field 2000 high gives a 500, b 1300, c 1000 and d 100.
      switch (insertRotation_) {
        case kFromLeft:
          a = pixelHeight_, b = hs - (originY_ + pixelHeight_), c = pixelWidth_, d = originX_;
          break;
        case kFromRight:
          a = pixelHeight_, b = originY_, c = pixelWidth_, d = ws - (pixelWidth_ + originX_);
          break;
        case kFromBottom:
          a = pixelWidth_, b = ws - (pixelWidth_ + originX_), c = pixelHeight_, d = hs - (originY_ + pixelHeight_);
          break;
        default:
          a = pixelWidth_, b = originX_, c = pixelHeight_, d = originY_;
          break;
      }
    }
    // The code has to change between the two switches: the field sizes read above belong to the
    // old direction and those read below to the new one.
    insertRotation_ = code;
    const double ws = static_cast<double>(GetFieldWidthAtStep());
    const double hs = static_cast<double>(GetFieldHeightAtStep());
    if (!rotate) {
      // Without rotation the crop keeps its width and height and is centred on the same pixel
      // position in the new field.
      originX_ = centreX - pixelWidth_ / 2.0;
      originY_ = centreY - pixelHeight_ / 2.0;
    } else {
      switch (code) {
        case kFromLeft:
          pixelWidth_ = c, originX_ = d, pixelHeight_ = a, originY_ = hs - b - a;
          break;
        case kFromRight:
          pixelWidth_ = c, originX_ = ws - d - c, pixelHeight_ = a, originY_ = b;
          break;
        case kFromBottom:
          pixelWidth_ = a, originX_ = ws - b - a, pixelHeight_ = c, originY_ = hs - d - c;
          break;
        default:
          pixelWidth_ = a, originX_ = b, pixelHeight_ = c, originY_ = d;
          break;
      }
    }
    // A side too long for the new field takes all of it; the tests after that pull the origin back
    // so that the crop lies within the field.
    if (pixelWidth_ > ws) pixelWidth_ = ws, originX_ = 0;
    if (pixelHeight_ > hs) pixelHeight_ = hs, originY_ = 0;
    if (originX_ > ws) originX_ = ws - pixelWidth_;
    if (originY_ > hs) originY_ = hs - pixelHeight_;
    if (originX_ < 0) originX_ = 0;
    if (originY_ < 0) originY_ = 0;
    if (originX_ + pixelWidth_ > ws) originX_ = ws - pixelWidth_;
    if (originY_ + pixelHeight_ > hs) originY_ = hs - pixelHeight_;
    // RecomputePixels below starts from the percentages, so the turned crop has to be stored in
    // them first or it would be lost.
    CropFromPixels();
  } else {
    insertRotation_ = code;
  }
  RecomputePixels();
  ComputeOutputSize();
  RefreshReadouts();
  Readouts().SelectInsertDirection(code);
}

void QVSize::ShowSizeSummary() const { Readouts().ShowImageSize(outputWidth_, outputHeight_, resolution_); }

void QVSize::SetCropPrescan(bool on) {
  cropPrescan_ = on;
  auto& out = Readouts();
  out.SetCropPrescanCheck(on);
  if (gExposure) {
    out.ShowPrescanTime(gExposure->GetPrescanSeconds());
    out.ShowScanTime(gExposure->GetScanSeconds());
  }
  if (Turntable().IsRotatingPanoMode()) Readouts().RefreshPanoPage();
}

// --- read-outs ---------------------------------------------------------------------------

void QVSize::ShowSizeAndRefresh() {
  Readouts().ShowSizeDimensions(outputWidth_, outputHeight_);
  Readouts().ShowResolution(resolution_);
  RefreshReadouts();
}

void QVSize::RefreshReadouts() {
  auto& out = Readouts();
  // A crop with more scan lines than the limit can still be edited, but the scan cannot be
  // started.
  out.EnableControl(ModelControl::kScanButton, OutputLines() <= kMaxScanLines);
  UpdateArrows();
  out.ShowSizeDimensions(outputWidth_, outputHeight_);
  out.ShowResolution(resolution_);
  out.SetViewCropRect(cropLeft_, cropTop_, cropWidth_, cropHeight_);
  // The product of two percentages divided by 100 is again a percentage: 50 by 50 gives 25.
  out.ShowScanAreaPercent(cropHeight_ * cropWidth_ / 100.0);
  out.ShowResolutionPercent(resolutionPercent_);
  out.ShowPixelDimensions(TruncToInt(pixelWidth_), TruncToInt(pixelHeight_));
  // One byte for a single channel and three otherwise, also when there is no camera; 16-bit
  // samples double it, so a full colour pixel takes 6 bytes.
  double bytesPerPixel = (gCamera && gCamera->GetCaptureChannel() != 0) ? 1.0 : 3.0;
  if (gCurveEditor && gCurveEditor->SixteenBitSamples()) bytesPerPixel *= 2.0;
  out.ShowFileSize(pixelHeight_ * pixelWidth_ * bytesPerPixel);
  if (gExposure) {
    out.ShowPrescanTime(gExposure->GetPrescanSeconds());
    out.ShowScanTime(gExposure->GetScanSeconds());
  }
  int lines = 0, pixels = 0;
  imaging::CaptureGeometry(lines, pixels);
  // CaptureGeometry delivers lines first, while this read-out takes pixels first.
  out.ShowPreviewDimensions(pixels, lines);
}

void QVSize::UpdateArrows() {
  const CameraGeometry g = CurrentCameraGeometry();
  auto& out = Readouts();
  out.EnableControl(ModelControl::kResolutionUp, resNumber_ > g.finestStep);
  out.EnableControl(ModelControl::kResolutionDown, resNumber_ < g.prescanStep);
  out.EnableControl(ModelControl::kScanAreaUp, cropWidth_ < 100.0 || cropHeight_ < 100.0);
  // The same test as in ShrinkCrop, so the arrow is off when that method would do nothing.
  out.EnableControl(ModelControl::kScanAreaDown,
                    cropWidth_ > MinimumCropWidthPercent() || cropHeight_ > MinimumCropHeightPercent());
}

// --- scan geometry in the camera's frame -----------------------------------------------------

long QVSize::OutputPixelsAcross() const {
  long across = TruncToLong(IsAcrossWidth(insertRotation_) ? pixelWidth_ : pixelHeight_);
  // ClampPixels can cut a side to a field with an odd size, so the even count is enforced again
  // here.
  if (across % 2 != 0) --across;
  return across;
}

long QVSize::OutputLines() const {
  return TruncToLong(IsAcrossWidth(insertRotation_) ? pixelHeight_ : pixelWidth_);
}

long QVSize::CropOriginPixelsX() const {
  // Yields the origin across the sensor. Two directions run against the picture's axis and measure
  // from the far edge: from the left, a crop 500 high at 200 in a field of 2000 starts at 1300.
  switch (insertRotation_) {
    case kFromLeft: return TruncToLong(GetFieldHeightAtStep() - (pixelHeight_ + originY_));
    case kFromRight: return TruncToLong(originY_);
    case kFromBottom: return TruncToLong(GetFieldWidthAtStep() - (pixelWidth_ + originX_));
    default: return TruncToLong(originX_);
  }
}

long QVSize::CropOriginPixelsY() const {
  // The same for the origin along the scan, where the directions from the right and from the
  // bottom are the mirrored ones.
  switch (insertRotation_) {
    case kFromLeft: return TruncToLong(originX_);
    case kFromRight: return TruncToLong(GetFieldWidthAtStep() - (pixelWidth_ + originX_));
    case kFromBottom: return TruncToLong(GetFieldHeightAtStep() - (pixelHeight_ + originY_));
    default: return TruncToLong(originY_);
  }
}

void QVSize::GetCropAtStep(int step, long& across, long& lines, long& originAcross, long& originAlong) const {
  // Works on a copy, so neither this object's step and pixel counts nor the display change. The
  // step is used as given, without limiting it to the camera's range.
  QVSize copy(*this);
  copy.resNumber_ = static_cast<int16_t>(step);
  copy.RecomputePixels();
  across = copy.OutputPixelsAcross();
  lines = copy.OutputLines();
  originAcross = copy.CropOriginPixelsX();
  originAlong = copy.CropOriginPixelsY();
}

void QVSize::GetCropAtPrescanStep(long& across, long& lines, long& originAcross, long& originAlong) const {
  GetCropAtStep(CurrentCameraGeometry().prescanStep, across, lines, originAcross, originAlong);
}

void QVSize::GetCropAtFullResolution(long& across, long& lines, long& originAcross, long& originAlong) const {
  // Step 0 means the undivided sensor resolution, which need not be the camera's finest step.
  GetCropAtStep(0, across, lines, originAcross, originAlong);
}

// --- units for files ----------------------------------------------------------------------

namespace {
bool IsMetric(int code) { return code == QVSize::kMillimeters || code == QVSize::kCentimeters || code == QVSize::kMeters; }
}  // namespace

// These are the TIFF codes for the resolution unit: 3 for centimetres, 2 for inches.
int QVSize::GetTIFFResolutionUnit() const { return IsMetric(resUnits_) ? 3 : 2; }

double QVSize::GetTIFFResolution() const {
  // TIFF has no millimetre or metre, so metric densities go out per centimetre: 11.811 per
  // millimetre becomes 118.11. The other units go out per inch.
  return IsMetric(resUnits_) ? ConvertUnits(kCentimeters, resolution_, resUnits_) : GetResolutionPerInch();
}

double QVSize::GetResolutionPerInch() const { return ConvertUnits(kInches, resolution_, resUnits_); }

// --- prescan window --------------------------------------------------------------------------

float QVSize::PrescanToScanScale() const {
  const CameraGeometry g = CurrentCameraGeometry();
  const int below = g.divisor - resNumber_;
  // A step at or beyond the divisor would give a zero or negative denominator. Otherwise, with
  // divisor 8, prescan step 4 and step 0, the scale is 4 / 8 = 0.5.
  if (below <= 0) return 1.0f;
  return static_cast<float>(static_cast<double>(g.divisor - g.prescanStep) / below);
}

void QVSize::PrescanWindowSize(int& width, int& height) const {
  int lines = 0, pixels = 0;
  imaging::CaptureGeometry(lines, pixels);
  const float scale = PrescanToScanScale();
  width = TruncToInt(pixels * static_cast<double>(scale));
  height = TruncToInt(lines * static_cast<double>(scale));
}

void QVSize::PrescanWindowOrigin(int& x, int& y) const {
  x = prescanWindowX_;
  y = prescanWindowY_;
}

// Stores the origin without limiting it, so callers that need the window inside the picture follow
// with ClampPrescanWindow. The centre is kept for the next change of step.
void QVSize::SetPrescanWindowOrigin(int x, int y) {
  prescanWindowX_ = x;
  prescanWindowY_ = y;
  int w, h;
  PrescanWindowSize(w, h);
  prescanCentreX_ = x + w / 2;
  prescanCentreY_ = y + h / 2;
  if (imaging::ModelView* view = imaging::ModelViewSeam().Get()) view->InvalidateView();
}

void QVSize::PrescanWindowRect(int& left, int& top, int& right, int& bottom) const {
  int w, h;
  PrescanWindowSize(w, h);
  left = prescanWindowX_;
  top = prescanWindowY_;
  // Right and bottom lie one past the last pixel, so right minus left is the width.
  right = prescanWindowX_ + w;
  bottom = prescanWindowY_ + h;
}

void QVSize::ClampPrescanWindow() {
  int lines = 0, pixels = 0;
  imaging::CaptureGeometry(lines, pixels);
  int w, h;
  PrescanWindowSize(w, h);
  const int oldX = prescanWindowX_;
  const int oldY = prescanWindowY_;
  if (prescanWindowX_ + w > pixels) prescanWindowX_ = pixels - w;
  if (prescanWindowY_ + h > lines) prescanWindowY_ = lines - h;
  if (oldX < 0) prescanWindowX_ = 0;
  if (oldY < 0) prescanWindowY_ = 0;
}

long QVSize::PrescanWindowOriginScanX() const {
  const CameraGeometry g = CurrentCameraGeometry();
  // Scales a prescan position up to step 0: 100 with divisor 8 and prescan step 4 becomes 200.
  // Multiplying first loses less to truncation.
  return static_cast<long>(prescanWindowX_) * g.divisor / (g.divisor - g.prescanStep);
}

long QVSize::PrescanWindowOriginScanY() const {
  const CameraGeometry g = CurrentCameraGeometry();
  return static_cast<long>(prescanWindowY_) * g.divisor / (g.divisor - g.prescanStep);
}
