#include "app/QVUIHandler.h"

#include "camera/CameraTime.h"

#include <QString>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/MainControl.h"
#include "app/MessageBoxes.h"
#include "app/Notifications.h"
#include "app/QVCameraApp.h"
#include "app/QVMainFrame.h"
#include "camera/QVCamera.h"
#include "imaging/QVExposure.h"
#include "imaging/QVSize.h"
#include "imaging/ReadoutFormat.h"
#include "platform/Keys.h"
#include "platform/qt/GuiDispatcher.h"
#include "view/QuorvelView.h"

QVUIHandler* gUIHandler = nullptr;

namespace {

constexpr size_t kStatusTextLimit = 255;
// Until the preferences record exists the baseline ISO is the camera's base.
constexpr int kDefaultBaselineIso = 100;

QString Text(const std::string& s) { return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size())); }

bool AltHeld() { return IsKeyDown(platform::kKeyAlt); }

bool FocusReadoutRunning() {
  auto& hook = GetDispatcherHooks().isFocusReadoutRunning;
  return hook && hook();
}

void EnableCaptureMenus(bool on) {
  auto& hook = GetDispatcherHooks().enableCaptureMenus;
  if (hook) {
    hook(on);
    return;
  }
  // TODO(menus): QVMainFrame's EnableCaptureMenus(on), which also sets the
  // application's controls-disabled flag.
  if (gCameraApp) gCameraApp->controlsDisabled = !on;
}

int BaselineIso() {
  // TODO(preferences): gCameraSetting's BaselineISO once the record exists.
  return kDefaultBaselineIso;
}

// The Size page's units and pixels-per entries.  TODO(size page): read its
// combos 1048 and 1028; until the page exists the entries follow the model.
int CurrentUnitsEntry() { return gSize ? QVUIHandler::UnitsEntryOfCode(gSize->GetUnits()) : -1; }
int CurrentPixelsPerEntry() { return gSize ? QVUIHandler::PixelsPerEntryOfCode(gSize->GetResUnits()) : -1; }

}  // namespace

// --- hooks ----------------------------------------------------------------------------------------

DispatcherHooks& GetDispatcherHooks() {
  static DispatcherHooks hooks;
  return hooks;
}

void ResetDispatcherHooks() { GetDispatcherHooks() = DispatcherHooks{}; }

int ViewCaptureState() { return gView ? gView->GetCaptureState() : kCaptureIdle; }

MainControl* MainControlPanel() { return gCameraApp ? gCameraApp->MainControlPanel() : nullptr; }

// --- object ---------------------------------------------------------------------------------------

QVUIHandler::QVUIHandler() = default;

QVUIHandler::~QVUIHandler() {
  if (gUIHandler == this) gUIHandler = nullptr;
  // Models that outlive the dispatcher find the do-nothing read-outs.
  if (&imaging::Readouts() == this) imaging::SetModelReadouts(nullptr);
  std::thread status;
  {
    std::lock_guard lk(statusMutex_);
    status = std::move(statusThread_);
  }
  platform::JoinFromGui(status);
}

void QVUIHandler::OnGui(std::function<void()> call) {
  if (platform::IsGuiThread()) {
    call();
  } else {
    platform::PostToGui(std::move(call));
  }
}

void QVUIHandler::OnGuiAndWait(std::function<void()> call) { platform::SendToGui(std::move(call)); }

// --- commands from the main control panel ----------------------------------------------------------

void QVUIHandler::OnMainControlCommand(bool state, int id) {
  const bool alt = AltHeld();
  switch (id) {
    case kFastPrescan:
      if (gCamera) gCamera->SetFastPrescan(state);
      return;
    case kPrescanButton:
      if (FocusReadoutRunning() || RefuseWhileScanning()) return;
      if (auto& start = GetDispatcherHooks().startPrescan) {
        start();
      }
      // TODO(view): else gView->StartPrescan() once the view has its prescan.
      return;
    case kScanButton:
      StartScanCommand();
      return;
    case kCropPrescan:
      if (gSize) gSize->SetCropPrescan(state);
      if (gExposure) ShowPrescanTime(gExposure->GetPrescanSeconds());
      return;
    default:
      break;
  }
  if (id >= kScanAreaUp && id <= kResolutionDown && !gSize) return;
  if (id >= kLineTimeUp && id <= kIsoDown && !gExposure) return;
  switch (id) {
    case kScanAreaUp: alt ? gSize->FullField() : gSize->GrowCrop(); break;
    case kScanAreaDown: alt ? gSize->SmallestCrop() : gSize->ShrinkCrop(); break;
    case kResolutionUp: alt ? gSize->MaximumResolution() : gSize->ResolutionUp(); break;
    case kResolutionDown: alt ? gSize->MinimumResolution() : gSize->ResolutionDown(); break;
    case kLineTimeUp: alt ? gExposure->LongestLineTime() : gExposure->LongerLineTime(); break;
    case kLineTimeDown: alt ? gExposure->ShortestLineTime() : gExposure->ShorterLineTime(); break;
    case kIsoUp: alt ? gExposure->SetMaxGain() : gExposure->ExposureUp(); break;
    case kIsoDown: alt ? gExposure->SetMinGain() : gExposure->ExposureDown(); break;
    default: break;
  }
}

bool QVUIHandler::RefuseWhileCapturing() {
  const int state = ViewCaptureState();
  if (state != kCapturePrescanning && state != kCaptureScanning) return false;
  ShowMessageText(kPrescanScanInProgress);
  return true;
}

bool QVUIHandler::RefuseWhileScanning() {
  if (ViewCaptureState() != kCaptureScanning) return false;
  ShowMessageText(kScanInProgress);
  return true;
}

void QVUIHandler::StartScanCommand() {
  // A running scan refuses before anything of the scan start is done (the
  // series count and the stage stay as they are).
  if (FocusReadoutRunning() || RefuseWhileScanning()) return;
  std::lock_guard lk(statusMutex_);
  if (statusCheckRunning_) return;  // one status check at a time
  // The scan holds the camera's transport from the click on: a prescan typed
  // ahead while the status is asked is refused instead of meeting the scan.
  if (gView && !gView->State().ClaimCapture(CaptureClaim::kScan)) {
    if (gView->State().CaptureClaimHolder() == CaptureClaim::kPrescan) ShowMessageText(kPrescanScanInProgress);
    return;  // otherwise a scan is being started already
  }
  if (statusThread_.joinable()) statusThread_.join();  // the last check has ended
  statusCheckRunning_ = true;
  // The status query waits for the camera: it runs off the GUI thread and the
  // rest of the start comes back to it.
  statusThread_ = std::thread([] {
    const bool ok = gCamera && gCamera->ReadStatus() == kStatusOk;
    platform::PostToGui([ok] {
      // The scan start claims the transport again at once on this thread.
      if (gView) gView->State().ReleaseCapture(CaptureClaim::kScan);
      QVUIHandler* self = gUIHandler;
      if (!self) return;
      {
        std::lock_guard lk(self->statusMutex_);
        self->statusCheckRunning_ = false;
      }
      if (ok) self->ContinueScanStart();
    });
  });
}

void QVUIHandler::ContinueScanStart() {
  if (FocusReadoutRunning() || RefuseWhileScanning()) return;
  if (gSize && gSize->OutputLines() > kMaxScanLines) {
    char text[128];
    std::snprintf(text, sizeof text, "The requested scan size exceeds the maximum number of lines (%d).",
                  static_cast<int>(kMaxScanLines));
    ShowMessageText(text);
    return;
  }
  // TODO(turntable): in Object mode the series count (frames - 1, or last -
  // first with the From range after first-image-number stage steps).
  // TODO(view): with time-lapse on, the series count is the time-lapse image
  // count - 1 (QuorvelView::SetTimeLapseCount).
  if (auto& start = GetDispatcherHooks().startScan) {
    start();
  } else if (gView) {
    gView->StartScan();
  }
}

// --- commands from the Color and Size pages ---------------------------------------------------------

void QVUIHandler::OnPageValue(int id, double value) {
  if (!gExposure) return;
  switch (id) {
    case kAutoBalance:
    case kRevert:
    case kClearFilters:
    case kClearMeter:
      // TODO(colour balance): ApplyNeutral / RevertToReference (with the view's
      // wait cursor), ResetFilters and ClearMeter once they exist.
      break;
    case kFilterRed: gExposure->SetRedFilter(value); break;
    case kFilterGreen: gExposure->SetGreenFilter(value); break;
    case kFilterBlue: gExposure->SetBlueFilter(value); break;
    case kNeutralRed: gExposure->SetRedGain(value); break;
    case kNeutralGreen: gExposure->SetGreenGain(value); break;
    case kNeutralBlue: gExposure->SetBlueGain(value); break;
    default: break;
  }
}

int QVUIHandler::UnitCodeOfUnitsEntry(int index) {
  static constexpr int kCodes[] = {QVSize::kPixels, QVSize::kInches,      QVSize::kFeet,
                                   QVSize::kMillimeters, QVSize::kCentimeters, QVSize::kMeters};
  return index >= 0 && index < 6 ? kCodes[index] : QVSize::kPixels;
}

int QVUIHandler::UnitCodeOfPixelsPerEntry(int index) {
  static constexpr int kCodes[] = {QVSize::kInches, QVSize::kFeet, QVSize::kMillimeters, QVSize::kCentimeters,
                                   QVSize::kMeters};
  return index >= 0 && index < 5 ? kCodes[index] : QVSize::kInches;
}

int QVUIHandler::UnitsEntryOfCode(int code) {
  // Codes 0 to 7; furlongs (8) have no entry.
  static constexpr int kEntries[] = {0, 0, 0, 1, 3, 4, 5, 2};
  return code >= 0 && code < 8 ? kEntries[code] : -1;
}

int QVUIHandler::PixelsPerEntryOfCode(int code) {
  static constexpr int kEntries[] = {0, 0, 0, 0, 2, 3, 4, 1};
  return code >= 0 && code < 8 ? kEntries[code] : -1;
}

void QVUIHandler::OnSizeValue(int id, int comboIndex, double value) {
  if (!gSize) return;
  switch (id) {
    case kLockFileSize: gSize->ToggleFileSizeLock(); break;
    case kLockCropRatio: gSize->ToggleCropRatioLock(); break;
    case kUnitsCombo:
      gSize->SetUnits(UnitCodeOfUnitsEntry(comboIndex));
      gSize->ShowSizeSummary();
      break;
    case kPixelsPerCombo:
      gSize->SetResolutionUnits(UnitCodeOfPixelsPerEntry(comboIndex));
      gSize->ShowSizeSummary();
      break;
    case kInsertDirection:
      // Only the four entries; no entry selected changes nothing.
      if (comboIndex >= 0 && comboIndex <= 3) gSize->SetInsertRotation(comboIndex + 1);
      break;
    case kWidthEdit: gSize->SetOutputWidth(value); break;
    case kHeightEdit: gSize->SetOutputHeight(value); break;
    case kResolutionEdit: gSize->SetResolution(value); break;
    default: break;
  }
}

void QVUIHandler::OnMeterSampleSizeChoice(int comboIndex) {
  const int size = comboIndex == 1 ? 3 : comboIndex == 2 ? 5 : 1;
  (void)size;  // TODO(view): QuorvelView::SetMeterSampleSize(size).
  imaging::HookComputeNeutralBalance();
}

void QVUIHandler::SelectPage(int index) {
  (void)index;  // TODO(settings sheet): make page `index` active.
}

int QVUIHandler::GetActivePageIndex() const {
  return 0;  // TODO(settings sheet): the active page's index.
}

// --- bracketing -------------------------------------------------------------------------------------

void QVUIHandler::InitPanels() {
  OnGuiAndWait([] {
    if (MainControl* panel = MainControlPanel()) panel->InitialFill();
    // TODO(settings pages): RefreshPage of the Size, Color, Tone and Focus
    // pages, then the Pano page's button icons.
  });
}

void QVUIHandler::DisableAllControls() {
  // The poll is suspended by the calling thread, which waits for a pass in
  // flight to end; the GUI thread is not held up by a camera exchange.
  if (MainControl* panel = MainControlPanel()) panel->SuspendPoll();
  // TODO(focus page): suspend its worker too.
  OnGuiAndWait([] {
    EnableCaptureMenus(false);
    if (MainControl* panel = MainControlPanel()) panel->EnableControls(false);
    // TODO(settings pages): EnableControls(false) of the Size, Color, Tone and
    // Focus pages; TODO(histogram): disable its sample-size combo;
    // TODO(turntable): in a rotating panorama mode the Pano, Scene and Rollout
    // controls and the tab switching.
  });
}

void QVUIHandler::EnableAllControls() {
  OnGuiAndWait([] {
    EnableCaptureMenus(true);
    MainControl* panel = MainControlPanel();
    if (panel) panel->EnableControls(true);
    // TODO(settings pages): EnableControls(true) of the Size, Color and Tone
    // pages, and of the Focus page while its readout is not running;
    // TODO(histogram): enable its sample-size combo.
    if (panel) panel->ResumePoll();
    // TODO(focus page): resume its worker; TODO(turntable): the rotating
    // panorama controls.
  });
}

void QVUIHandler::DisableScanButtons() {
  OnGuiAndWait([] {
    MainControl* panel = MainControlPanel();
    if (panel) {
      panel->Control(kScanButton)->setEnabled(false);
      panel->Control(kPrescanButton)->setEnabled(false);
    }
    EnableCaptureMenus(false);
    if (panel && panel->IsPollActive()) panel->SuspendPoll();
  });
}

void QVUIHandler::EnableScanButtons() {
  OnGuiAndWait([] {
    MainControl* panel = MainControlPanel();
    if (panel) {
      panel->Control(kScanButton)->setEnabled(true);
      panel->Control(kPrescanButton)->setEnabled(true);
    }
    EnableCaptureMenus(true);
    if (panel && !panel->IsPollActive()) panel->ResumePoll();
  });
}

// --- main control panel read-outs ---------------------------------------------------------------------

void QVUIHandler::ShowImageSize(double width, double height, double resolution) {
  OnGui([width, height, resolution] {
    MainControl* panel = MainControlPanel();
    if (!panel) return;
    const int units = CurrentUnitsEntry();
    const bool pixels = units <= 0;
    panel->SetImageSizeText(Text(imaging::FormatImageSize(width, height, resolution, pixels)));
    static constexpr const char* kCaptions[] = {"Image Size", "Inches", "Feet", "Millimeters", "Centimeters",
                                                "Meters"};
    panel->SetImageSizeCaption(QString::fromLatin1(units >= 1 && units <= 5 ? kCaptions[units] : kCaptions[0]));
    static constexpr const char* kPerUnit[] = {"pixels per inch", "pixels per ft", "pixels per mm", "pixels per cm",
                                               "pixels per m"};
    const int per = CurrentPixelsPerEntry();
    panel->SetResolutionUnitLabel(QString::fromLatin1(per >= 1 && per <= 4 ? kPerUnit[per] : kPerUnit[0]), !pixels);
  });
}

void QVUIHandler::ShowFileSize(double bytes) {
  OnGui([text = Text(imaging::FormatFileSize(bytes))] {
    if (MainControl* panel = MainControlPanel()) panel->SetFileSizeText(text);
    // TODO(size page): the same text into its 1071.
  });
}

void QVUIHandler::ShowScanAreaPercent(double percent) {
  OnGui([text = Text(imaging::FormatPercent(percent))] {
    if (MainControl* panel = MainControlPanel()) panel->SetScanAreaText(text);
  });
}

void QVUIHandler::ShowResolutionPercent(double percent) {
  OnGui([text = Text(imaging::FormatPercent(percent))] {
    if (MainControl* panel = MainControlPanel()) panel->SetResolutionText(text);
  });
}

void QVUIHandler::ShowLineTimeText(const std::string& label) {
  OnGui([text = Text(label)] {
    if (MainControl* panel = MainControlPanel()) panel->SetLineTimeText(text);
  });
}

void QVUIHandler::ShowIsoText(uint16_t step) {
  OnGui([step] {
    if (MainControl* panel = MainControlPanel()) panel->SetIsoText(Text(imaging::FormatIsoText(step, BaselineIso())));
  });
}

void QVUIHandler::ShowPrescanTime(int seconds) {
  OnGui([seconds] {
    MainControl* panel = MainControlPanel();
    if (!panel) return;
    const int shown = seconds < 0 ? (gExposure ? gExposure->GetPrescanSeconds() : 0) : seconds;
    panel->SetPrescanTimeText(Text(imaging::FormatMinutesSeconds(shown)));
  });
}

void QVUIHandler::ShowScanTime(int seconds) {
  OnGui([seconds] {
    MainControl* panel = MainControlPanel();
    if (!panel) return;
    const int shown = seconds <= 0 ? (gExposure ? gExposure->GetScanSeconds() : 0) : seconds;
    panel->SetScanTimeText(Text(imaging::FormatMinutesSeconds(shown)));
  });
}

void QVUIHandler::SetLineTimeHighlight(bool warning) {
  OnGui([warning] {
    if (MainControl* panel = MainControlPanel()) panel->SetLineTimeLevel(warning ? 255 : 0);
  });
}

void QVUIHandler::ShowCameraName(const std::string& name) {
  OnGui([text = QString::fromStdString(name)] {
    if (MainControl* panel = MainControlPanel()) panel->SetCameraName(text);
  });
}

void QVUIHandler::SetFastPrescanCheck(bool checked) {
  OnGui([checked] {
    if (MainControl* panel = MainControlPanel()) panel->SetFastPrescanCheck(checked);
    if (gUIHandler) gUIHandler->ShowPrescanTime(-1);
  });
}

void QVUIHandler::SetCropPrescanCheck(bool checked) {
  OnGui([checked] {
    if (MainControl* panel = MainControlPanel()) panel->SetCropPrescanCheck(checked);
  });
}

void QVUIHandler::SetSuperCheck(bool checked) {
  OnGui([checked] {
    MainControl* panel = MainControlPanel();
    if (!panel) return;
    panel->SetSuperCheck(checked);
    panel->SetPrescanCaption(gView && gView->IsSuperPrescan());
  });
}

void QVUIHandler::SetViewCheck(bool checked) {
  OnGui([checked] {
    if (MainControl* panel = MainControlPanel()) panel->SetViewCheck(checked);
  });
}

void QVUIHandler::SelectChannelCombo(int channel) {
  OnGui([channel] {
    if (MainControl* panel = MainControlPanel()) panel->SelectChannel(channel);
  });
}

void QVUIHandler::ShowFileSizeLock(bool locked) {
  OnGui([locked] {
    if (MainControl* panel = MainControlPanel()) panel->SetFileSizeLockIcon(locked);
    // TODO(size page): icon on its Lock File Size button; width and height
    // edits enabled exactly when not locked.
  });
}

void QVUIHandler::ShowExposureLock(bool locked) {
  OnGui([locked] {
    if (MainControl* panel = MainControlPanel()) panel->ShowExposureLockIcon(locked);
  });
}

void QVUIHandler::ShowCurveOptionState(bool sixteenBit) {
  OnGui([sixteenBit] {
    if (MainControl* panel = MainControlPanel()) panel->ShowCurveOptionIcon(sixteenBit);
    // TODO(tone page): icon 240 / 239 on its 16-bit option button.
  });
}

void QVUIHandler::GetFileNameText(int16_t length, char* buffer) const {
  if (!buffer || length < 0) return;
  std::memset(buffer, 0, static_cast<size_t>(length) + 1);
  MainControl* panel = MainControlPanel();
  if (!panel) return;
  const QByteArray text = panel->FileNameText().toLatin1();
  std::memcpy(buffer, text.constData(), std::min<size_t>(static_cast<size_t>(text.size()), length));
}

void QVUIHandler::SetFileNameText(const std::string& text) {
  OnGui([value = Text(text)] {
    if (MainControl* panel = MainControlPanel()) panel->SetFileNameText(value);
  });
}

// --- enabling -----------------------------------------------------------------------------------

void QVUIHandler::EnableScanButton(bool enabled) {
  OnGui([enabled] {
    if (MainControl* panel = MainControlPanel()) panel->EnableScanButton(enabled);
  });
}

void QVUIHandler::EnableArrow(int id, bool enabled) {
  OnGui([id, enabled] {
    if (MainControl* panel = MainControlPanel()) panel->SetArrowAllowed(id, enabled);
  });
}

void QVUIHandler::EnableControl(imaging::ModelControl control, bool enabled) {
  using imaging::ModelControl;
  switch (control) {
    case ModelControl::kScanButton: EnableScanButton(enabled); break;
    case ModelControl::kScanAreaUp: EnableArrow(kScanAreaUp, enabled); break;
    case ModelControl::kScanAreaDown: EnableArrow(kScanAreaDown, enabled); break;
    case ModelControl::kResolutionUp: EnableArrow(kResolutionUp, enabled); break;
    case ModelControl::kResolutionDown: EnableArrow(kResolutionDown, enabled); break;
    case ModelControl::kLineTimeUp: EnableArrow(kLineTimeUp, enabled); break;
    case ModelControl::kLineTimeDown: EnableArrow(kLineTimeDown, enabled); break;
    case ModelControl::kIsoUp: EnableArrow(kIsoUp, enabled); break;
    case ModelControl::kIsoDown: EnableArrow(kIsoDown, enabled); break;
    case ModelControl::kRevert:
      // TODO(color page): its Revert button.
      break;
  }
}

// --- read-outs of the pages and the view ----------------------------------------------------------------

void QVUIHandler::ShowPixelDimensions(int horizontal, int vertical) {
  OnGui([horizontal, vertical] {
    if (gSize) gSize->ShowSizeSummary();
    (void)horizontal;
    (void)vertical;
    // TODO(size page): imaging::FormatPixelDimensions into its 1070, and in a
    // rotating panorama mode into the Scene page's 1223.
  });
}

// TODO(size page): the width, height and resolution edits, the lock and
// combo read-outs; then the rulers (QuorvelView::UpdateRulers).
void QVUIHandler::ShowSizeDimensions(double, double) {}
void QVUIHandler::ShowResolution(double) {}
void QVUIHandler::SelectPixelsPerCombo(int) {}
void QVUIHandler::SelectUnitsCombo(int) {}
void QVUIHandler::ShowCropRatioLock(bool) {}
void QVUIHandler::SelectInsertDirection(int code) {
  OnGui([code] {
    // 1 From Left, 2 From Top, 3 From Right, 4 From Bottom; others turn nothing.
    static constexpr int kDegrees[] = {270, 0, 90, 180};
    if (gView && code >= 1 && code <= 4) gView->SetRotation(kDegrees[code - 1]);
    // TODO(size page): select entry code - 1 of its insert-direction combo.
  });
}
// TODO(color page): the Neutral and Filter edits.
void QVUIHandler::ShowNeutralValues(double, double, double) {}
void QVUIHandler::ShowFilterValues(double, double, double) {}
// TODO(pano pages): the Scene page's Preview Dimensions, while it exists.
void QVUIHandler::ShowPreviewDimensions(int, int) {}
// TODO(view): QuorvelView::SetCropRect.
void QVUIHandler::SetViewCropRect(double, double, double, double) {}

// --- main frame and models -----------------------------------------------------------------------------

void QVUIHandler::PostStatusText(const std::string& text) {
  ::PostStatusText(text.substr(0, std::min(text.size(), kStatusTextLimit)));
}

void QVUIHandler::ShowPanoModeStatus() {
  OnGui([] {
    // TODO(turntable): "Object Pano Mode" while the turntable is in Object mode.
    if (gMainFrame) gMainFrame->SetStatusText(QString());
  });
}

void QVUIHandler::UpdateSize() {
  if (gSize) gSize->Update();
}
