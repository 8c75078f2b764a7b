#include "app/seams/PanoHookup.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "app/panel/QVUIHandler.h"
#include "app/seams/AppServices.h"
#include "app/shell/QVCameraApp.h"
#include "camera/CameraError.h"
#include "camera/QVCamera.h"
#include "imaging/ModelSeams.h"
#include "imaging/QVCameraSetting.h"
#include "platform/Clock.h"
#include "platform/GuiOwnedWorker.h"
#include "platform/MessageService.h"
#include "platform/qt/GuiDispatcher.h"
#include "view/QuorvelView.h"
#include "view/core/QVPanoControl.h"

namespace {

void HandOverExchange(std::function<bool()> work, std::function<void(bool)> done);
void AwaitExchanges();

class AppPanoHostImpl final : public PanoHost {
 public:
  bool IsSuperPrescan() override { return gView && gView->State().IsSuperPrescan(); }
  int CaptureState() override { return gView ? gView->State().GetCaptureState() : kCaptureIdle; }
  void ShowPositionMarker(bool on, bool follow) override {
    platform::RunOnGui([on, follow] {
      if (gView) gView->Scan().ShowPositionMarker(on, follow);
    });
  }
  void RedrawView() override {
    platform::RunOnGui([] {
      if (gView) gView->viewport()->update();
    });
  }
  void PostStatusText(const std::string& text) override { QVUIHandler::PostStatusText(text); }
  void DisableAllControls() override {
    if (gUIHandler) gUIHandler->DisableAllControls();
  }
  void EnableAllControls() override {
    if (gUIHandler) gUIHandler->EnableAllControls();
  }
  void ShowPanoModeStatus() override {
    if (gUIHandler) gUIHandler->ShowPanoModeStatus();
  }
  void RunStageExchange(std::function<bool()> work, std::function<void(bool)> done) override {
    HandOverExchange(std::move(work), std::move(done));
  }
  void AwaitStageExchanges() override { AwaitExchanges(); }
};

AppPanoHostImpl gHost;

// The stage worker runs its jobs one after the other, in the order handed
// over: the moves the GUI thread asks for (all controls off around each) and
// the controller's exchanges (the controls stay as they are).  It is started
// when a job comes and ends when none is left.
struct StageJob {
  std::function<bool()> work;
  std::function<void(bool)> then;
  bool move = false;
};

// The longest a capture worker waits for the jobs handed over before it: a
// move's own deadline and its margin.
constexpr uint32_t kAwaitMs = QVPanoControl::kMaxWaitMs + QVPanoControl::kWaitMarginMs;

std::mutex gMutex;  // guards everything below
std::condition_variable gJobEnded;
std::deque<StageJob> gJobs;
platform::GuiOwnedWorker gWorker{"stage"};
bool gWorkerInLoop = false;
bool gMoveAsked = false;  // a move waits or runs
// Jobs handed over, whose work has ended, whose answer the GUI thread has had.
uint64_t gHandedOver = 0;
uint64_t gEnded = 0;
uint64_t gAnswered = 0;
unsigned gGeneration = 0;  // StopStageWork: the answers not yet given are dropped
thread_local bool tOnStageWorker = false;
std::atomic<bool> gNoWorkerTold{false};  // the user was told that no stage worker could start

void WorkerLoop() {
  tOnStageWorker = true;
  // Every job is a command the user gave (a button, a tab, a field, a
  // series' next step): its exchanges wait out another thread's.
  CameraLockPatience patience;
  std::unique_lock lk(gMutex);
  while (!gJobs.empty()) {
    StageJob job = std::move(gJobs.front());
    gJobs.pop_front();
    const unsigned generation = gGeneration;
    lk.unlock();
    if (job.move) gHost.DisableAllControls();
    const bool ok = job.work();
    if (job.move) gHost.EnableAllControls();
    lk.lock();
    ++gEnded;
    if (job.move) gMoveAsked = false;
    gJobEnded.notify_all();
    lk.unlock();
    platform::PostToGui([then = std::move(job.then), ok, generation] {
      {
        std::lock_guard answered(gMutex);
        if (generation != gGeneration) return;
        ++gAnswered;
      }
      if (then) then(ok);
    });
    lk.lock();
  }
  gWorkerInLoop = false;
}

// False (nothing handed over) for a move while another move waits or runs,
// and when no thread can be had for the stage worker (with the message).
bool HandOver(StageJob job) {
  {
    std::lock_guard lk(gMutex);
    if (job.move && gMoveAsked) return false;
    gMoveAsked = gMoveAsked || job.move;
    gJobs.push_back(std::move(job));
    ++gHandedOver;
    if (gWorkerInLoop) return true;
    gWorkerInLoop = true;
  }
  // The worker before it has left its loop and is ending: the new one joins
  // it first, so the GUI thread hands over without waiting for a thread to
  // end (FinishStageWork and StopStageWork join the last one, which has
  // joined all before it).  Out of the mutex: a start inside one of those
  // joins joins on this thread, and runs the answers, which hand over more.
  if (gWorker.Start(WorkerLoop, platform::LastThread::kJoinedByTheNew) != platform::WorkerStart::kFailed) {
    gNoWorkerTold.store(false);
    return true;
  }
  // No stage worker: the work handed over since it ended is not done.  This
  // call's caller is told; the others are answered "not done".  The message
  // shows once until a worker starts again (a stop is asked for again and
  // again until it goes).
  std::deque<StageJob> dropped;
  {
    std::lock_guard lk(gMutex);
    gWorkerInLoop = false;
    dropped.swap(gJobs);
    gEnded += dropped.size();
    gAnswered += dropped.size();
    gMoveAsked = false;
  }
  gJobEnded.notify_all();
  if (!gNoWorkerTold.exchange(true)) platform::Messages().ShowMessage(kOutOfMemoryText);
  dropped.pop_front();  // this call's (the worker before left its loop with none waiting)
  for (StageJob& other : dropped)
    if (other.then) platform::PostToGui([then = std::move(other.then)] { then(false); });
  return false;
}

void HandOverExchange(std::function<bool()> work, std::function<void(bool)> done) {
  // Not handed over: the exchange is not sent, and its caller hears so.
  auto answer = done;
  if (!HandOver({std::move(work), std::move(done), false}) && answer) platform::RunOnGui([answer] { answer(false); });
}

void AwaitExchanges() {
  if (tOnStageWorker || platform::IsGuiThread()) return;
  std::unique_lock lk(gMutex);
  const uint64_t target = gHandedOver;
  platform::GetClock().WaitFor(gJobEnded, lk, kAwaitMs, [target] { return gEnded >= target; });
}

}  // namespace

PanoHost& AppPanoHost() { return gHost; }

bool RunStageWork(std::function<bool()> work, std::function<void(bool)> then) {
  return HandOver({std::move(work), std::move(then), true});
}

bool IsStageWorkRunning() {
  std::lock_guard lk(gMutex);
  return gMoveAsked || gAnswered < gHandedOver;
}

void FinishStageWork() {
  for (;;) {
    {
      std::lock_guard lk(gMutex);
      if (!gWorkerInLoop && gAnswered >= gHandedOver) return;
    }
    if (!gWorker.HasThread()) return;
    // Its answers are run before this returns (they may hand over more).
    gWorker.Join();
  }
}

void StopStageWork() {
  {
    std::lock_guard lk(gMutex);
    ++gGeneration;
    gEnded += gJobs.size();
    gJobs.clear();
  }
  gWorker.Join();
  {
    std::lock_guard lk(gMutex);
    gMoveAsked = false;
    gEnded = gAnswered = gHandedOver;
  }
  gJobEnded.notify_all();
}

void ApplyPanoPreferences(QVCameraSetting& p) {
  if (!gPanoControl) return;
  // A controller without an insert: the record's panorama switch, mode and
  // automatic saving go off, so that leaving the program cannot write "Off"
  // over the panorama mode the user saved.
  if (gCamera && gCamera->IsConnected() && gCamera->GetModelType() == kModelNoCamera) {
    p.EnablePanoMode = false;
    p.AutoSavePrefs = false;
    p.PanoMode = 0;
    p.LatentPanoMode = 0;
    if (gCameraApp) gCameraApp->autoSavePreferences = false;
  }
  PanoPreferences prefs;
  prefs.enablePanoMode = p.EnablePanoMode;
  prefs.panoMode = p.PanoMode;
  prefs.latentPanoMode = p.LatentPanoMode;
  prefs.focalLength = p.FocalLength;
  prefs.scanExtent = p.ScanExtent;
  prefs.rolloutHeight = p.RolloutHeight;
  prefs.rolloutDiameter = p.RolloutDiameter;
  prefs.numImages = p.NumImages;
  prefs.numDegrees = p.NumDegrees;
  prefs.returnAfterScan = p.ReturnAfterScan;
  prefs.stageType = p.StageType;
  const auto& m = p.MotorParams;
  prefs.motorParams = pano::StageProfile{m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8], m[9], m[10]};
  gPanoControl->LoadFromPreferences(prefs);
  // The Panorama command follows the switch (forced on for the panoramic camera).
  if (gPanoControl->IsPanoEnabled()) {
    SetPanoCommandFlag();
  } else {
    ClearPanoCommandFlag();
  }
}

void GatherPanoPreferences(QVCameraSetting& p) {
  if (!gPanoControl) return;
  const QVPanoControl& pano = *gPanoControl;
  p.StageType = static_cast<int16_t>(pano.GetStageType());
  const pano::StageProfile& m = pano.Profile();
  p.MotorParams = {m.a, m.b, m.c, m.d, m.e, m.f, m.acceleration, m.cruiseRate, m.minimum, m.maximum, m.centre};
  p.FocalLength = pano.FocalLength();
  p.ScanExtent = pano.Extent();
  p.NumImages = static_cast<int16_t>(std::clamp(pano.GetFrameCount(), 1, 32767));
  p.NumDegrees = pano.TotalAngle();
  p.ReturnAfterScan = pano.ReturnAfterScan();
  p.PanoMode = static_cast<int16_t>(gPanoControl->PanoMode());
  p.LatentPanoMode = static_cast<int16_t>(pano.LatentMode());
  p.RolloutHeight = pano.RolloutHeight();
  p.RolloutDiameter = pano.RolloutDiameter();
}
