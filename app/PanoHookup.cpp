#include "app/PanoHookup.h"

#include <atomic>
#include <mutex>
#include <thread>

#include "app/QVUIHandler.h"
#include "imaging/ModelSeams.h"
#include "platform/Thread.h"
#include "platform/qt/GuiDispatcher.h"
#include "view/QuorvelView.h"
#include "view/core/QVPanoControl.h"

namespace {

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
};

AppPanoHostImpl gHost;
std::mutex gWorkerMutex;
std::thread gWorker;
std::atomic<bool> gRunning{false};

}  // namespace

PanoHost& AppPanoHost() { return gHost; }

bool RunStageWork(std::function<bool()> work, std::function<void(bool)> then) {
  std::lock_guard lk(gWorkerMutex);
  if (gRunning.load()) return false;
  if (gWorker.joinable()) platform::JoinFromGui(gWorker);  // the last one has ended
  gRunning.store(true);
  gWorker = platform::StartThread("stage", platform::ThreadPriority::Normal,
                                  [work = std::move(work), then = std::move(then)] {
                                    gHost.DisableAllControls();
                                    const bool ok = work();
                                    gHost.EnableAllControls();
                                    gRunning.store(false);
                                    if (then) platform::PostToGui([then, ok] { then(ok); });
                                  });
  return true;
}

bool IsStageWorkRunning() { return gRunning.load(); }

void StopStageWork() {
  std::lock_guard lk(gWorkerMutex);
  if (gWorker.joinable()) platform::JoinFromGui(gWorker);
}

void ApplyPanoPreferences() {
  if (!gPanoControl) return;
  const imaging::ModelPreferences& p = imaging::Preferences();
  PanoPreferences prefs;
  prefs.enablePanoMode = p.enablePanoMode;
  prefs.panoMode = p.panoMode;
  prefs.latentPanoMode = p.latentPanoMode;
  prefs.focalLength = p.focalLength;
  prefs.scanExtent = p.scanExtent;
  prefs.rolloutHeight = p.rolloutHeight;
  prefs.rolloutDiameter = p.rolloutDiameter;
  prefs.numImages = p.numImages;
  prefs.numDegrees = p.numDegrees;
  prefs.returnAfterScan = p.returnAfterScan;
  prefs.stageType = p.stageType;
  const auto& m = p.motorParams;
  prefs.motorParams = pano::StageProfile{m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8], m[9], m[10]};
  gPanoControl->LoadFromPreferences(prefs);
}
