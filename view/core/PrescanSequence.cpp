#include "view/core/PrescanSequence.h"

#include "camera/CameraError.h"
#include "camera/CameraTime.h"

#include <utility>

#include "camera/CameraSeams.h"
#include "camera/QVCamera.h"
#include "imaging/ModelSeams.h"
#include "imaging/QVFocus.h"
#include "imaging/SamplePoints.h"
#include "imaging/QVCameraSetting.h"
#include "view/core/ViewHost.h"
#include "platform/Clock.h"
#include "platform/GuiThread.h"
#include "platform/Keys.h"
#include "platform/MessageService.h"
#include "platform/Sound.h"
#include "platform/Thread.h"

PrescanSequence::PrescanSequence(ViewState& view) : view_(view) {}

PrescanSequence::~PrescanSequence() { Shutdown(); }

PrescanPreferences PrescanSequence::Preferences() const {
  const QVCameraSetting& p = imaging::Preferences();
  return PrescanPreferences{p.PlaySoundAfterPrescans, p.SoundName};
}

QVCamera* PrescanSequence::Camera() const { return gCamera; }

void PrescanSequence::ShowMessage(const std::string& text) {
  platform::Messages().ShowMessage(text);
}

void PrescanSequence::JoinOnGui() { worker_.Join(); }

// ---------------------------------------------------------------------------
// GUI thread

void PrescanSequence::StartPrescan() {
  if (shutdown_.load()) return;
  const int state = view_.GetCaptureState();
  const CaptureClaim holder = view_.CaptureClaimHolder();
  if (state == kCaptureScanning || holder == CaptureClaim::kScan) {
    // A scan runs or is being started (its worker may not have run yet).
    ShowMessage(kScanInProgressText);
    return;
  }
  if (claimed_.load() || state != kCaptureIdle || holder != CaptureClaim::kNone) {
    // A prescan runs already: never a second one on the same transport.
    ShowMessage(kPrescanScanInProgressText);
    return;
  }

  if (IsKeyDown(platform::kKeyAlt)) {
    PrescanSaving().ShowPreviewFile();
  } else {
    // The transport is this prescan's from here until its worker has ended.
    view_.ClaimCapture(CaptureClaim::kPrescan);
    claimed_.store(true);
    view_.SetCaptureState(kCapturePrescanning);
    JoinOnGui();  // the last worker has ended (it released its claim)
    ViewHost* host = GetViewHost();
    CaptureParameters params = host ? host->GatherCaptureParameters() : CaptureParameters{};
    PrescanPreferences prefs = Preferences();
    PrescanSaving().PrescanStarting();
    const platform::WorkerStart started =
        worker_.Start([this, params = std::move(params), prefs = std::move(prefs)]() mutable {
          Worker(std::move(params), std::move(prefs));
        });
    if (started == platform::WorkerStart::kFailed) {
      // No thread for the prescan: nothing starts; the claim is given back.
      view_.SetCaptureState(kCaptureIdle);
      view_.ReleaseCapture(CaptureClaim::kPrescan);
      claimed_.store(false);
      ShowMessage(kOutOfMemoryText);
    }
  }
  if (gSamplePoints) gSamplePoints->DropPointsOutsideImage();
}

void PrescanSequence::Shutdown() {
  shutdown_.store(true);
  if (claimed_.load()) view_.SetAbortRequest(true);
  JoinOnGui();
}

// ---------------------------------------------------------------------------
// Worker

void PrescanSequence::RunAfterScan() {
  platform::GetClock().SleepMs(kAfterScanWaitMs);
  // Never under a scan: the controls are the scan's to bring back.
  const bool scan = view_.GetCaptureState() == kCaptureScanning || view_.CaptureClaimHolder() == CaptureClaim::kScan;
  if (!scan && (view_.IsAbortRequested() || view_.ImagesRemaining() <= 0)) {
    if (ViewHost* host = GetViewHost()) host->EnableAllControls();
  }
}

void PrescanSequence::Worker(CaptureParameters params, PrescanPreferences prefs) {
  // A live focus run ends (its carriage parked) before the prescan asks anything.
  if (gFocus) gFocus->StopAndWait();
  // So do the turntable's exchanges asked for before it (counter, motor).
  Turntable().AwaitStageExchanges();
  // The user asked for it: its status question and the prescan's commands
  // wait out another thread's exchange (the panel's poll in its pass).
  CameraLockPatience patience;
  QVCamera* camera = Camera();
  const bool statusOk = camera && !shutdown_.load() && camera->ReadStatus() == 0;
  if (!statusOk) {
    // Nothing starts; the claim is given back.
    view_.SetCaptureState(kCaptureIdle);
    view_.ReleaseCapture(CaptureClaim::kPrescan);
    claimed_.store(false);
    completed_.fetch_add(1);
    return;
  }
  ViewHost* const host = GetViewHost();
  if (host) host->ResetTimeReadouts();

  view_.SetAbortRequest(false);
  if (shutdown_.load()) view_.SetAbortRequest(true);  // a shutdown that came before the clear
  view_.SetCaptureState(kCapturePrescanning);
  if (host) host->DisableAllControls();

  if (!camera->IsConnected()) {
    ShowMessage(kNoCameraConnected);
    platform::GetClock().SleepMs(kNoCameraWaitMs);
    view_.SetCaptureState(kCaptureIdle);
    if (host) host->SendOperationDone();
    // The notice's handling brings the controls back; so does this, should
    // the notice find no frame.
    RunAfterScan();
  } else {
    // Its own messages on failure; the steps below run in every case.
    camera->PrescanCapture(view_, params);
    view_.Buffers().SetDirtyWhole();
    if (prefs.playSoundAfterPrescans && !prefs.soundName.empty()) {
      platform::Sounds().PlayFile(prefs.soundName);
    }
    view_.SetCaptureState(kCaptureIdle);
    RunAfterScan();
    if (host) host->SendOperationDone();
    view_.SetAbortRequest(false);
  }
  view_.ReleaseCapture(CaptureClaim::kPrescan);
  claimed_.store(false);
  completed_.fetch_add(1);
}
