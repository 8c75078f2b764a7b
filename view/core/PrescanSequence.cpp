#include "view/core/PrescanSequence.h"

#include "camera/CameraTime.h"

#include <utility>

#include "camera/QVCamera.h"
#include "platform/Clock.h"
#include "platform/Keys.h"
#include "platform/MessageService.h"
#include "platform/Sound.h"
#include "platform/Thread.h"

PrescanSequence::PrescanSequence(ViewState& view, Hooks hooks) : view_(view), hooks_(std::move(hooks)) {}

PrescanSequence::~PrescanSequence() { Shutdown(); }

QVCamera* PrescanSequence::Camera() const { return hooks_.camera ? hooks_.camera() : gCamera; }

void PrescanSequence::ShowMessage(const std::string& text) {
  if (hooks_.showMessage)
    hooks_.showMessage(text);
  else
    platform::Messages().ShowMessage(text);
}

void PrescanSequence::JoinOnGui() {
  if (!worker_.joinable()) return;
  if (hooks_.joinFromGui)
    hooks_.joinFromGui(worker_);
  else
    worker_.join();
}

// ---------------------------------------------------------------------------
// GUI thread

void PrescanSequence::StartPrescan() {
  if (shutdown_.load()) return;
  const int state = view_.GetCaptureState();
  const CaptureClaim holder = view_.CaptureClaimHolder();
  if (state == kCaptureScanning || holder == CaptureClaim::kScan) {
    // A scan runs or is being started (its worker may not have run yet).
    ShowMessage(kScanInProgress);
    return;
  }
  if (claimed_.load() || state != kCaptureIdle || holder != CaptureClaim::kNone) {
    // A prescan runs already: never a second one on the same transport.
    ShowMessage(kPrescanScanInProgress);
    return;
  }

  if (IsKeyDown(platform::kKeyAlt)) {
    if (hooks_.showPreviewFile) hooks_.showPreviewFile();
  } else {
    // The transport is this prescan's from here until its worker has ended.
    view_.ClaimCapture(CaptureClaim::kPrescan);
    claimed_.store(true);
    view_.SetCaptureState(kCapturePrescanning);
    JoinOnGui();  // the last worker has ended (it released its claim)
    CaptureParameters params = hooks_.captureParameters ? hooks_.captureParameters() : CaptureParameters{};
    PrescanPreferences prefs = hooks_.preferences ? hooks_.preferences() : PrescanPreferences{};
    worker_ = platform::StartThread(
        "prescan", platform::ThreadPriority::Highest,
        [this, params = std::move(params), prefs = std::move(prefs)]() mutable {
          Worker(std::move(params), std::move(prefs));
        });
  }
  if (hooks_.dropOutsideSamplePoints) hooks_.dropOutsideSamplePoints();
}

void PrescanSequence::Shutdown() {
  shutdown_.store(true);
  if (claimed_.load()) view_.SetAbortRequest(true);
  JoinOnGui();
}

// ---------------------------------------------------------------------------
// Worker

void PrescanSequence::RunAfterScan() {
  if (hooks_.afterScan) {
    hooks_.afterScan();
    return;
  }
  platform::GetClock().SleepMs(kAfterScanWaitMs);
  // Never under a scan: the controls are the scan's to bring back.
  const bool scan = view_.GetCaptureState() == kCaptureScanning || view_.CaptureClaimHolder() == CaptureClaim::kScan;
  if (!scan && (view_.IsAbortRequested() || view_.ImagesRemaining() <= 0)) {
    if (hooks_.enableAllControls) hooks_.enableAllControls();
  }
}

void PrescanSequence::Worker(CaptureParameters params, PrescanPreferences prefs) {
  QVCamera* camera = Camera();
  const bool statusOk = camera && !shutdown_.load() &&
                        (hooks_.isCameraStatusOk ? hooks_.isCameraStatusOk(camera) : camera->ReadStatus() == 0);
  if (!statusOk) {
    // Nothing starts; the claim is given back.
    view_.SetCaptureState(kCaptureIdle);
    view_.ReleaseCapture(CaptureClaim::kPrescan);
    claimed_.store(false);
    completed_.fetch_add(1);
    return;
  }
  if (hooks_.resetTimeReadouts) hooks_.resetTimeReadouts();

  view_.SetAbortRequest(false);
  if (shutdown_.load()) view_.SetAbortRequest(true);  // a shutdown that came before the clear
  view_.SetCaptureState(kCapturePrescanning);
  if (hooks_.disableAllControls) hooks_.disableAllControls();

  if (!camera->IsConnected()) {
    ShowMessage(kNoCameraConnected);
    platform::GetClock().SleepMs(kNoCameraWaitMs);
    view_.SetCaptureState(kCaptureIdle);
    if (hooks_.sendOperationDone) hooks_.sendOperationDone();
    // The notice's handling brings the controls back; so does this, should
    // the notice find no frame.
    RunAfterScan();
  } else {
    // Its own messages on failure; the steps below run in every case.
    camera->PrescanCapture(view_, params);
    view_.Buffers().SetDirtyWhole();
    if (prefs.playSoundAfterPrescans && !prefs.soundName.empty()) {
      if (hooks_.playSound)
        hooks_.playSound(prefs.soundName);
      else
        platform::Sounds().PlayFile(prefs.soundName);
    }
    view_.SetCaptureState(kCaptureIdle);
    RunAfterScan();
    if (hooks_.sendOperationDone) hooks_.sendOperationDone();
    view_.SetAbortRequest(false);
  }
  view_.ReleaseCapture(CaptureClaim::kPrescan);
  claimed_.store(false);
  completed_.fetch_add(1);
}
