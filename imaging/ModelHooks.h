#pragma once
// What the exposure and size models need from the pieces around them: the
// control dispatcher's read-outs and enable flags, capture options and prescan
// geometry of the camera layer, the view, the turntable, the curve editor, the
// colour balance and a few preference fields.
//
// The application installs these at start-up, before any worker thread runs.
// Every default does nothing or answers with the value a freshly started
// program would have, so the models work (and are tested) on their own.

#include <cstdint>
#include <functional>
#include <string>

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
};

// The installed read-outs; a do-nothing instance while none is installed.
ModelReadouts& Readouts();
void SetModelReadouts(ModelReadouts* readouts);

// Preference fields the models read.
struct ModelPreferences {
  bool rotateCrop = false;  // the crop turns with the insert direction

  // Captures and their files (the preferences record's start values).
  // Written on the GUI thread only; workers take copies when a capture starts.
  bool autoSaveScans = false;         // "AutoSaveScans": retrieve each scan when it ends
  std::string saveScansFolder;        // "SaveScansFolder"
  bool playSoundAfterScans = false;   // "PlaySoundAfterScans"
  bool playSoundAfterPrescans = false;  // "PlaySoundAfterPrescans"
  std::string soundName;              // "SoundName"
  bool embedIccProfile = false;       // "EmbedICCProfile"
  std::string iccProfileName;         // "ICCProfileName": the profile file to embed
  bool autoOpenRetrieves = false;     // "AutoOpenRetrieves"
  std::string openWithApplication;    // "OpenWithApplication"
  std::string scanName = "Untitled";  // "ScanName": the file name while automatic naming is off
};

struct ModelHooks {
  // Camera layer: capture options and the minimum line times (1/3000 s).
  std::function<int()> minLineTimeForScan;     // default 0 (no minimum)
  std::function<int()> minLineTimeForPrescan;  // default 0
  std::function<bool()> isFastPrescan;         // default false
  std::function<int()> captureChannel;         // 0 RGB, 1..3 one channel; default 0
  // Prescan geometry; default: the model's maximum scan lines (or the turntable
  // extent in a rotating panorama) and sensor pixels, each divided by N.
  std::function<void(int& lines, int& pixels)> captureGeometry;

  // Turntable.
  std::function<bool()> isRotatingPanoMode;  // default false
  std::function<long()> panoExtentLines;     // full-resolution lines of the sweep
  std::function<void()> refreshPanoPage;

  // View.
  std::function<void()> restartStatistics;
  std::function<void()> reallocateAndRefresh;
  std::function<void()> invalidateView;

  // Curve editor: true in no-curve mode or with the 16-bit curve (two bytes
  // per sample in the retrieved file).
  std::function<bool()> sixteenBitSamples;

  // Colour balance and preview multipliers.
  std::function<void()> updatePreview;
  std::function<void()> computeNeutralBalance;

  ModelPreferences preferences;
};

ModelHooks& GetModelHooks();
// Puts every hook and preference back to its default (tests, shutdown).
void ResetModelHooks();

// Convenience calls that honour missing hooks.
int HookMinLineTimeForScan();
int HookMinLineTimeForPrescan();
bool HookIsFastPrescan();
int HookCaptureChannel();
void HookCaptureGeometry(int& lines, int& pixels);
bool HookIsRotatingPanoMode();
long HookPanoExtentLines();
void HookRefreshPanoPage();
void HookRestartStatistics();
void HookReallocateAndRefresh();
void HookInvalidateView();
bool HookSixteenBitSamples();
void HookUpdatePreview();
void HookComputeNeutralBalance();

}  // namespace imaging
