#include "view/core/ScanSequence.h"

#include <cstdio>
#include <utility>

#include "camera/CameraError.h"
#include "camera/CameraSeams.h"
#include "camera/QVCamera.h"
#include "imaging/ModelSeams.h"
#include "imaging/QVFocus.h"
#include "imaging/QVCameraSetting.h"
#include "view/core/ViewHost.h"
#include "platform/Clock.h"
#include "platform/GuiThread.h"
#include "platform/MessageService.h"
#include "platform/Sound.h"
#include "platform/Thread.h"

namespace {

std::string Format(const char* format, int a, int b) {
  char text[96];
  std::snprintf(text, sizeof text, format, a, b);
  return text;
}

std::string Format(const char* format, int a, int b, int c) {
  char text[96];
  std::snprintf(text, sizeof text, format, a, b, c);
  return text;
}

int64_t NowSeconds() { return static_cast<int64_t>(platform::GetClock().NowMs() / 1000); }

}  // namespace

ScanSequence::ScanSequence(ViewState& view, ScanSequenceOwner& owner) : view_(view), owner_(owner) {}

ScanSequence::~ScanSequence() { Shutdown(); }

QVCamera* ScanSequence::Camera() const { return gCamera; }

ScanPreferences ScanSequence::Preferences() {
  const QVCameraSetting& p = imaging::Preferences();
  return ScanPreferences{p.PlaySoundAfterScans, p.SoundName};
}

void ScanSequence::ShowMessage(const std::string& text) { platform::Messages().ShowMessage(text); }

void ScanSequence::PostStatus(std::string text) {
  if (ViewHost* host = GetViewHost()) host->PostStatusText(text);
}

void ScanSequence::Invalidate(const ViewRect& r) {
  owner_.Redraw(r);
}

void ScanSequence::EndMarker() {
  markerRow_.store(-1);
  owner_.DrawScanMarker(-1);
  Invalidate({});
}

// ---------------------------------------------------------------------------
// GUI thread

void ScanSequence::StartScan() {
  if (shutdown_.load()) return;
  if (workerRecorded_.load()) return;  // a scan is being started already
  const int state = view_.GetCaptureState();
  const CaptureClaim holder = view_.CaptureClaimHolder();
  if (state == kCaptureScanning || state == kCapturePrescanning || holder == CaptureClaim::kPrescan) {
    // A prescan still owns the camera's transport: the two must not meet.
    const char* text = state == kCaptureScanning ? kScanInProgressText : kPrescanScanInProgressText;
    ShowMessage(text);
    return;
  }
  // The transport is this scan's until its capture state is idle again; a
  // claim held by another scan start (its status question) ignores this one.
  if (!view_.ClaimCapture(CaptureClaim::kScan)) return;

  auto run = std::make_shared<Run>();
  if (ViewHost* host = GetViewHost()) run->params = host->GatherCaptureParameters();
  run->prefs = Preferences();
  run->objectMode = Turntable().IsObjectPanoMode();
  run->rotatingMode = Turntable().IsRotatingPanoMode();

  abortScan_.store(false);
  workerRecorded_.store(true);
  // The last worker has ended (it cleared its record); a start asked for
  // while it is joined finds the record and the claim taken.
  if (worker_.Start([this, run = std::shared_ptr<const Run>(run)] { Worker(run); }) != platform::WorkerStart::kFailed)
    return;
  // No thread for the scan: nothing starts, the series ends, the controls
  // come back.
  workerRecorded_.store(false);
  view_.ReleaseCapture(CaptureClaim::kScan);
  EndSeries();
  ShowMessage(kOutOfMemoryText);
  if (ViewHost* host = GetViewHost()) host->EnableAllControls();
}

void ScanSequence::AbortScan() {
  if (view_.GetCaptureState() == kCaptureScanning) abortScan_.store(true);  // the loop tells the camera
  view_.SetAbortRequest(true);
  {
    std::lock_guard lk(waitMutex_);
  }
  waitCv_.notify_all();
}

void ScanSequence::Shutdown() {
  shutdown_.store(true);
  {
    std::lock_guard lk(waitMutex_);
  }
  waitCv_.notify_all();
  worker_.Join();
  if (loop_.HasThread()) {
    // The loop may wait for the GUI thread (the controls), so it is joined
    // while handed-over calls go on running.
    platform::GuiOwnedWorker waiter("scan stop");
    if (waiter.Start([this] { loop_.StopAndJoin(); }) == platform::WorkerStart::kStarted) waiter.Join();
  }
  loop_.StopAndJoin();
  stageMarkerOn_.store(false);
  markerWorker_.Join();
  countdown_.Join();  // it only posts
}

// ---------------------------------------------------------------------------
// Stage-position marker

void ScanSequence::UpdateStageMarker() {
  stagePosition_.store(Turntable().PositionRows());
  stageExtent_.store(Turntable().ExtentRows());
}

void ScanSequence::ShowPositionMarker(bool on, bool startThread) {
  if (on) UpdateStageMarker();
  bool start = false;
  {
    std::lock_guard lk(waitMutex_);
    stageMarkerOn_.store(on);
    if (on && startThread && !shutdown_.load()) {
      // A worker following the stage (also one at its end) goes on
      // following it; else one starts.
      if (markerFollowing_) {
        markerAgain_ = true;
      } else {
        start = markerFollowing_ = true;
      }
    }
  }
  waitCv_.notify_all();
  Invalidate({});
  if (!start) return;
  // The worker of before has ended.
  if (markerWorker_.Start([this] { MarkerWorker(); }) != platform::WorkerStart::kFailed) return;
  // Without a thread the marker stays where it is drawn until the move turns
  // it off.
  std::lock_guard lk(waitMutex_);
  markerFollowing_ = false;
  markerAgain_ = false;
}

void ScanSequence::MarkerWorker() {
  QVCamera* camera = Camera();
  auto wait = [this](uint32_t ms) {
    std::unique_lock lk(waitMutex_);
    platform::GetClock().WaitFor(waitCv_, lk, ms, [this] { return shutdown_.load() || !stageMarkerOn_.load(); });
  };
  for (;;) {
    // Until the stage starts to turn.
    while (camera && stageMarkerOn_.load() && !shutdown_.load() && !camera->ReadMotorBusy()) {
      if (!camera->IsConnected()) break;
      wait(10);
    }
    {
      // A turn-on asked for before the stage turned was for this move.
      std::lock_guard lk(waitMutex_);
      markerAgain_ = false;
    }
    // While it turns: the marker follows it twice a second.
    while (camera && camera->IsConnected() && stageMarkerOn_.load() && !shutdown_.load()) {
      UpdateStageMarker();
      Invalidate({});
      wait(500);
      if (!camera->ReadMotorBusy()) break;
    }
    std::lock_guard lk(waitMutex_);
    // Turned on again meanwhile (the next move): this worker follows it.
    if (markerAgain_ && stageMarkerOn_.load() && !shutdown_.load()) {
      markerAgain_ = false;
      continue;
    }
    markerAgain_ = false;
    markerFollowing_ = false;
    stageMarkerOn_.store(false);  // the end turns the marker off
    break;
  }
  Invalidate({});
}

// ---------------------------------------------------------------------------
// Scan worker

void ScanSequence::Worker(std::shared_ptr<const Run> run) {
  // A live focus run ends (its carriage parked) before the scan asks anything.
  if (gFocus) gFocus->StopAndWait();
  // So do the turntable's exchanges asked for before it (counter, motor).
  Turntable().AwaitStageExchanges();
  // The scan's set-up waits out another thread's exchange.
  CameraLockPatience patience;
  view_.SetAbortRequest(false);
  view_.SetCaptureState(kCaptureScanning);
  if (ViewHost* host = GetViewHost()) host->DisableAllControls();
  if (run->rotatingMode) Turntable().MoveToStartBeforeScan();

  QVCamera* camera = Camera();
  if (!camera || !camera->IsConnected() || shutdown_.load()) {
    platform::GetClock().SleepMs(kNoCameraWaitMs);
    EndCapture();
    EndSeries();
    if (ViewHost* host = GetViewHost()) host->SendOperationDone();
    RunAfterScan();
  } else {
    if (run->objectMode || view_.GetTimeLapseMode()) {
      const int total = view_.ImagesTotal();
      const int remaining = view_.ImagesRemaining();
      PostStatus(Format("Scanning image %d of %d", total + 1 - remaining, total + 1));
    }
    if (!camera->StartScanCapture(run->params)) {
      EndCapture();
      camera->SetScanBusy(false);
      EndSeries();
      RunAfterScan();
    } else {
      {
        std::lock_guard lk(runMutex_);
        run_ = run;
      }
      markerRow_.store(-1);
      if (!shutdown_.load() && !loop_.Start(kProgressIntervalMs)) {
        // No thread to follow the scan: the camera is told to stop, and the
        // scan ends here as an abort does.
        ShowMessage(kOutOfMemoryText);
        AbortOnLoop(camera);
      }
      view_.SetAbortRequest(false);
    }
  }
  if (ViewHost* host = GetViewHost()) host->ResetTimeReadouts();
  workerRecorded_.store(false);
}

// ---------------------------------------------------------------------------
// Progress step (loop thread, every 250 ms)

void ScanSequence::ProgressStep() {
  if (view_.GetCaptureState() != kCaptureScanning) {
    view_.ReleaseCapture(CaptureClaim::kScan);
    EndMarker();
    loop_.RequestStop();
    return;
  }
  QVCamera* camera = Camera();
  if (abortScan_.exchange(false)) {
    AbortOnLoop(camera);
    return;
  }
  if (!camera || !camera->IsConnected()) {
    EndOfScan(camera, true);
    return;
  }
  std::shared_ptr<const Run> run;
  {
    std::lock_guard lk(runMutex_);
    run = run_;
  }
  const CaptureParameters& p = run->params;

  // Scales: P the prescan's, R the scan's, in percent of the finest
  // resolution; y0 the crop's first line along the scan.
  const double n = camera->GetResolutionDivisor();
  const double finest = std::max<int>(camera->GetFinestResolutionStep(), 0);
  const double prescanPercent =
      n - finest != 0 ? (n - camera->GetPrescanResolutionStep()) * 100.0 / (n - finest) : 0.0;
  const double scanPercent = p.resolutionPercent;
  const double y0 = p.cropOriginPixelsY;

  const int status = camera->ReadStatus();
  if (status == kStatusNotConnected || !camera->IsConnected()) {
    EndOfScan(camera, true);
    return;
  }
  const uint32_t g = camera->GetLinesCaptured();

  if (scanPercent > 0 && prescanPercent > 0) {
    const int h = static_cast<int>((g + y0) * (100.0 / scanPercent) / (100.0 / prescanPercent));
    if (h != markerRow_.load()) {
      // The marker moves: the owner draws over the one it drew last.
      markerRow_.store(h);
      owner_.DrawScanMarker(h);
      const double secondsPerLine = p.effectiveLineTime / 3000.0;
      const double left = p.outputLines > static_cast<int>(g) ? (p.outputLines - static_cast<double>(g)) : 0.0;
      if (ViewHost* host = GetViewHost()) host->ShowScanTime(static_cast<int>(left * secondsPerLine));
    }
  }
  if (static_cast<int64_t>(g) < p.outputLines) return;
  EndOfScan(camera, false);
}

void ScanSequence::EndOfScan(QVCamera* camera, bool cameraLost) {
  std::shared_ptr<const Run> run;
  {
    std::lock_guard lk(runMutex_);
    run = run_;
  }
  bool stored = false;
  if (!cameraLost) {
    // The camera confirms the image on its disk; anything but "#OK" (a full
    // disk, a time-out) counts as not stored.
    stored = camera->WaitForReply(kFinalReplyTicks, "#OK");
    if (!camera->IsConnected()) cameraLost = true;
  }
  if (cameraLost) ShowMessage(kCameraLost);
  if (stored && run && run->prefs.playSoundAfterScans && !run->prefs.soundName.empty()) {
    platform::Sounds().PlayFile(run->prefs.soundName);
  }
  if (ViewHost* host = GetViewHost()) host->AfterCaptureStep(stored);
  if (camera) camera->SetScanBusy(false);
  if (ViewHost* host = GetViewHost()) host->ShowScanTime(-1);
  EndCapture();
  if (!stored || view_.IsAbortRequested()) EndSeries();
  RunAfterScan();
  EndMarker();
  loop_.RequestStop();

  if (stored && view_.ImagesRemaining() > 0 && !view_.IsAbortRequested() && !shutdown_.load()) SeriesWait();
  PostStatus("");
}

void ScanSequence::AbortOnLoop(QVCamera* camera) {
  std::shared_ptr<const Run> run;
  {
    std::lock_guard lk(runMutex_);
    run = run_;
  }
  if (camera) {
    CameraLockPatience patience;  // the user's abort is never dropped
    camera->AbortCapture();
    // The camera ends the capture with a final reply of its own; collected
    // here so that it is not taken for the answer of a later command.
    if (camera->IsConnected()) camera->WaitForReply(kAbortReplyTicks, "");
  }
  EndCapture();
  EndSeries();
  RunAfterScan();
  if (run && run->rotatingMode) Turntable().ReturnToStart();
  if (ViewHost* host = GetViewHost()) host->ShowScanTime(-1);
  EndMarker();
  loop_.RequestStop();
  PostStatus("");
}

// ---------------------------------------------------------------------------
// Series

void ScanSequence::EndSeries() { view_.SetSeriesCounters(0, 0); }

void ScanSequence::EndSeriesEarly() {
  EndSeries();
  PostStatus("");
  if (ViewHost* host = GetViewHost()) host->EnableAllControls();
}

void ScanSequence::EndCapture() {
  view_.SetCaptureState(kCaptureIdle);
  view_.ReleaseCapture(CaptureClaim::kScan);
}

void ScanSequence::RunAfterScan() {
  platform::GetClock().SleepMs(500);
  if (view_.IsAbortRequested() || view_.ImagesRemaining() <= 0) {
    if (ViewHost* host = GetViewHost()) host->EnableAllControls();
  }
}

bool ScanSequence::WaitUnlessAborted(uint32_t ms) {
  std::unique_lock lk(waitMutex_);
  const bool interrupted = platform::GetClock().WaitFor(
      waitCv_, lk, ms, [this] { return shutdown_.load() || view_.IsAbortRequested(); });
  return !interrupted;
}

void ScanSequence::SeriesWait() {
  view_.SetSeriesCounters(view_.ImagesRemaining() - 1, view_.ImagesTotal());
  bool waited;
  if (view_.GetTimeLapseMode()) {
    const int interval = view_.timeLapseInterval.load();
    countdownElapsed_.store(interval);
    StartCountdown(interval);
    waited = WaitUnlessAborted(static_cast<uint32_t>(std::max(interval, 0)) * 1000u);
  } else {
    waited = WaitUnlessAborted(kSeriesPauseMs);
  }
  if (shutdown_.load()) return;
  if (waited && !view_.IsAbortRequested()) {
    if (ViewHost* host = GetViewHost()) host->PostNextScan();
    return;
  }
  // Aborted between images: the series ends and the controls come back.
  EndSeries();
  if (ViewHost* host = GetViewHost()) host->EnableAllControls();
}

void ScanSequence::StartCountdown(int interval) {
  // The countdown of before has ended with its wait.  Without a thread the
  // wait goes on without its texts.
  (void)countdown_.Start([this, interval] { Countdown(interval); });
}

void ScanSequence::Countdown(int interval) {
  const int64_t start = NowSeconds();
  countdownStart_.store(start);
  countdownElapsed_.store(0);
  if (interval <= 0) return;
  for (;;) {
    const int elapsed = static_cast<int>(NowSeconds() - start);
    countdownElapsed_.store(elapsed);
    QVCamera* camera = Camera();
    if (!(camera && camera->IsScanBusy())) {
      const int total = view_.ImagesTotal();
      const int remaining = view_.ImagesRemaining();
      PostStatus(Format("Time Lapse %d of %d, in %d seconds", total - remaining + 1, total + 1, interval - elapsed));
    }
    if (!WaitUnlessAborted(kCountdownTickMs)) {
      if (shutdown_.load()) return;
      view_.SetSeriesCounters(0, 0);
      PostStatus("");
      return;
    }
    if (elapsed >= interval) return;
  }
}
