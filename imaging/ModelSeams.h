#pragma once
// The imaging models' upward seams: the control dispatcher's read-outs and
// enable flags (ModelReadouts) and the image view (ModelView), installed by
// the application at start-up (app/seams/Seams.cpp).  The camera's capture options
// and geometry are asked of gCamera directly; the turntable and colour
// balance through the camera layer's seams (camera/CameraSeams.h); the sample
// points read the view's image through their own (imaging/SamplePoints.h).
//
// Without installed seams the models work (and are tested) on their own.

#include <array>
#include <cstdint>
#include <string>

#include "platform/Seam.h"

namespace imaging {

// Controls whose enabled state the models decide.
enum class ModelControl {
  kScanButton,
  kScanAreaUp,
  kScanAreaDown,
  kResolutionUp,
  kResolutionDown,
  kLineTimeUp,
  kLineTimeDown,
  kIsoUp,
  kIsoDown,
  kRevert,
  // The Tone page's shift buttons, by the curve's limits.
  kCurveShiftLeft,
  kCurveShiftRight,
  kAutoBalance,  // the Color page's "Auto Balance"
  kClearMeter,   // its "Clear Meter"
};

// The read-outs the models write.  The control dispatcher derives from this and
// formats the values (see ReadoutFormat.h); every default does nothing.
// Values arrive in display units: gains and filters in hundredths of density,
// sizes in the size model's units, times in whole seconds.
class ModelReadouts {
 public:
  virtual ~ModelReadouts() = default;

  virtual void EnableControl(ModelControl, bool /*enabled*/) {}

  // Exposure.
  virtual void ShowLineTimeText(const std::string& /*label*/) {}
  virtual void SetLineTimeHighlight(bool /*warning*/) {}
  virtual void ShowIsoText(uint16_t /*step*/) {}
  virtual void ShowNeutralValues(double /*red*/, double /*green*/, double /*blue*/) {}
  virtual void ShowFilterValues(double /*red*/, double /*green*/, double /*blue*/) {}
  virtual void ShowPrescanTime(int /*seconds*/) {}
  virtual void ShowScanTime(int /*seconds*/) {}
  virtual void ShowExposureLock(bool /*locked*/) {}
  // The Color page's Adjust read-outs (the measured neutral corrections) and
  // its list of the sample points.
  virtual void ShowAdjustValues(double /*red*/, double /*green*/, double /*blue*/) {}
  virtual void RefreshMeterList() {}

  // Size.
  virtual void ShowSizeDimensions(double /*width*/, double /*height*/) {}
  virtual void ShowResolution(double /*resolution*/) {}
  virtual void SetViewCropRect(double /*left*/, double /*top*/, double /*width*/, double /*height*/) {}
  virtual void ShowScanAreaPercent(double /*percent*/) {}
  virtual void ShowResolutionPercent(double /*percent*/) {}
  virtual void ShowPixelDimensions(int /*horizontal*/, int /*vertical*/) {}
  virtual void ShowFileSize(double /*bytes*/) {}
  virtual void ShowPreviewDimensions(int /*pixels*/, int /*lines*/) {}
  virtual void ShowImageSize(double /*width*/, double /*height*/, double /*resolution*/) {}
  virtual void SelectInsertDirection(int /*code*/) {}
  virtual void SelectPixelsPerCombo(int /*unitCode*/) {}
  virtual void SelectUnitsCombo(int /*unitCode*/) {}
  virtual void ShowCropRatioLock(bool /*locked*/) {}
  virtual void ShowFileSizeLock(bool /*locked*/) {}
  virtual void SetCropPrescanCheck(bool /*checked*/) {}
  // The Pano page's read-outs (rotating panorama).
  virtual void RefreshPanoPage() {}
};

// The installed read-outs; a do-nothing instance while none is installed.
ModelReadouts& Readouts();
void SetModelReadouts(ModelReadouts* readouts);
bool HasModelReadouts();

// The image view as the size model drives it (GUI thread).
class ModelView {
 public:
  virtual ~ModelView() = default;
  // Counts the histograms again (the crop changed).
  virtual void RestartStatistics() = 0;
  // Sizes the view's buffers for the camera's capture geometry and redraws.
  virtual void ReallocateAndRefresh() = 0;
  // Redraws the picture (the prescan window moved; the preview gains went).
  virtual void InvalidateView() = 0;
  // Renders the display image again (the curve editor's table changed, the
  // preview gains changed).
  virtual void RestartRendering() = 0;
};
platform::Seam<ModelView>& ModelViewSeam();



// The prescan's lines and pixels at the prescan step: the camera's capture
// geometry (the turntable's extent in a rotating panorama).
void CaptureGeometry(int& lines, int& pixels);

}  // namespace imaging
