/*
 * Lets the panorama controller reach the view and the control dispatcher, and runs stage moves one
 * at a time on a worker thread. The controller's exchanges enter a queue on the GUI thread;
 * RunNextExchange hands the front one to RunStageWork, whose worker posts the answer back to the
 * GUI thread, where it is delivered and the next exchange starts. Direct callers of RunStageWork
 * share the same single worker and are refused while it is busy. A generation number makes answers
 * and retries from before StopStageWork void. The last two functions copy the panorama values
 * between the preferences record and the controller.
 */
#include "app/PanoHookup.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <mutex>
#include <thread>

#include <QTimer>

#include "app/QVUIHandler.h"
#include "imaging/ModelSeams.h"
#include "imaging/QVCameraSetting.h"
#include "platform/Thread.h"
#include "platform/qt/GuiDispatcher.h"
#include "view/QuorvelView.h"
#include "view/core/QVPanoControl.h"

namespace {

void QueueStageExchange(std::function<bool()> work, std::function<void(bool)> done);

// Without a view it reports an idle capture and no super prescan. The drawing calls test gView
// inside the function run on the GUI thread, at the moment it is used.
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
    QueueStageExchange(std::move(work), std::move(done));
  }
};

AppPanoHostImpl gHost;
std::mutex gWorkerMutex;
std::thread gWorker;
// Set under gWorkerMutex but cleared by the worker without it. False means that the work has
// ended, while gWorker may still be joinable.
std::atomic<bool> gRunning{false};

// The controller's stage exchanges, in the order asked (GUI thread only).  A
// stage move of the buttons still running holds the next one back briefly;
// StopStageWork drops those not yet run and the answers not yet taken.
struct StageExchange {
  std::function<bool()> work;
  std::function<void(bool)> done;
};
std::deque<StageExchange> gExchanges;
bool gExchangeRunning = false;
// Raised by StopStageWork; a callback that captured an older value does nothing.
unsigned gExchangeGeneration = 0;
constexpr int kExchangeRetryMs = 10;

// The exchange stays at the front of the queue until RunStageWork accepts it, so a refusal loses
// nothing and only leads to another try after 10 ms.
void RunNextExchange() {
  if (gExchangeRunning || gExchanges.empty()) return;
  const unsigned generation = gExchangeGeneration;
  std::function<void(bool)> done = gExchanges.front().done;
  const auto then = [done, generation](bool ok) {
    if (generation != gExchangeGeneration) return;
    // Cleared before done runs, so that an exchange queued from within done can start at once; the
    // call after it then finds one running and returns.
    gExchangeRunning = false;
    if (done) done(ok);
    RunNextExchange();
  };
  if (!RunStageWork(gExchanges.front().work, then)) {
    QTimer::singleShot(kExchangeRetryMs, [generation] {
      if (generation == gExchangeGeneration) RunNextExchange();
    });
    return;
  }
  // Setting this after the start is in time: the answer needs the GUI thread, which is still in
  // this function.
  gExchangeRunning = true;
  gExchanges.pop_front();
}

void QueueStageExchange(std::function<bool()> work, std::function<void(bool)> done) {
  gExchanges.push_back({std::move(work), std::move(done)});
  RunNextExchange();
}

}  // namespace

PanoHost& AppPanoHost() { return gHost; }

bool RunStageWork(std::function<bool()> work, std::function<void(bool)> then) {
  std::lock_guard lk(gWorkerMutex);
  if (gRunning.load()) return false;
  // Assigning to a std::thread that is still joinable would end the program, so the finished one
  // is joined first.
  if (gWorker.joinable()) platform::JoinFromGui(gWorker);  // the last one has ended
  gRunning.store(true);
  gWorker = platform::StartThread("stage", platform::ThreadPriority::Normal,
                                  [work = std::move(work), then = std::move(then)] {
                                    gHost.DisableAllControls();
                                    const bool ok = work();
                                    gHost.EnableAllControls();
                                    // Cleared before the answer is posted, so that then(ok) may
                                    // start the next move without being refused.
                                    gRunning.store(false);
                                    if (then) platform::PostToGui([then, ok] { then(ok); });
                                  });
  return true;
}

// The queue belongs to the GUI thread, so other threads get only the worker's flag. On the GUI
// thread an exchange counts as running until its answer is taken.
bool IsStageWorkRunning() {
  return gRunning.load() || (platform::IsGuiThread() && (gExchangeRunning || !gExchanges.empty()));
}

// Work already running is not interrupted; the join waits for its end. The flag is reset here
// because the outdated answer returns before it would clear it.
void StopStageWork() {
  ++gExchangeGeneration;
  gExchanges.clear();
  gExchangeRunning = false;
  std::lock_guard lk(gWorkerMutex);
  if (gWorker.joinable()) platform::JoinFromGui(gWorker);
}

void ApplyPanoPreferences(const QVCameraSetting& p) {
  if (!gPanoControl) return;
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
  // The order of these eleven values must match the list in GatherPanoPreferences, or a saved
  // stage profile comes back with its values exchanged.
  prefs.motorParams = pano::StageProfile{m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8], m[9], m[10]};
  gPanoControl->LoadFromPreferences(prefs);
}

// EnablePanoMode is not among the values taken back; the record keeps its own.
void GatherPanoPreferences(QVCameraSetting& p) {
  if (!gPanoControl) return;
  const QVPanoControl& pano = *gPanoControl;
  p.StageType = static_cast<int16_t>(pano.GetStageType());
  const pano::StageProfile& m = pano.Profile();
  p.MotorParams = {m.a, m.b, m.c, m.d, m.e, m.f, m.acceleration, m.cruiseRate, m.minimum, m.maximum, m.centre};
  p.FocalLength = pano.FocalLength();
  p.ScanExtent = pano.Extent();
  // Limited to what an int16_t count can hold, and at least one image: 0 becomes 1 and 40000
  // becomes 32767.
  p.NumImages = static_cast<int16_t>(std::clamp(pano.GetFrameCount(), 1, 32767));
  p.NumDegrees = pano.TotalAngle();
  p.ReturnAfterScan = pano.ReturnAfterScan();
  p.PanoMode = static_cast<int16_t>(gPanoControl->PanoMode());
  p.LatentPanoMode = static_cast<int16_t>(pano.LatentMode());
  p.RolloutHeight = pano.RolloutHeight();
  p.RolloutDiameter = pano.RolloutDiameter();
}
