/*
 * Gives the models one place to reach the program around them, through a replaceable read-out
 * object and a table of optional functions. Each Hook call looks its function up in the shared
 * table and, when none is installed, returns a fixed answer or does nothing.
 */
#include "imaging/ModelHooks.h"

#include <atomic>

#include "imaging/CameraGeometry.h"

namespace imaging {

namespace {
ModelReadouts& SilentReadouts() {
  static ModelReadouts readouts;
  return readouts;
}
// Not owned: the object must outlive its use here, and storing null brings the silent read-outs
// back. The release store pairs with the acquire load, so a reader sees a fully built object.
std::atomic<ModelReadouts*> gReadouts{nullptr};
}  // namespace

ModelReadouts& Readouts() {
  ModelReadouts* r = gReadouts.load(std::memory_order_acquire);
  return r ? *r : SilentReadouts();
}

void SetModelReadouts(ModelReadouts* readouts) { gReadouts.store(readouts, std::memory_order_release); }

ModelHooks& GetModelHooks() {
  static ModelHooks hooks;
  return hooks;
}

// Assigns in place, so references from GetModelHooks stay valid.
void ResetModelHooks() { GetModelHooks() = ModelHooks{}; }

namespace {
// A hook's answer, or `fallback` while it is not installed.
template <typename R>
R AskHook(const std::function<R()>& hook, R fallback) {
  return hook ? hook() : fallback;
}

void CallHook(const std::function<void()>& hook) {
  if (hook) hook();
}
}  // namespace

int HookMinLineTimeForScan() { return AskHook(GetModelHooks().minLineTimeForScan, 0); }
int HookMinLineTimeForPrescan() { return AskHook(GetModelHooks().minLineTimeForPrescan, 0); }
bool HookIsFastPrescan() { return AskHook(GetModelHooks().isFastPrescan, false); }
int HookCaptureChannel() { return AskHook(GetModelHooks().captureChannel, 0); }

void HookCaptureGeometry(int& lines, int& pixels) {
  auto& f = GetModelHooks().captureGeometry;
  // An installed hook decides alone; the pano extent and the clamp below apply only to the
  // default.
  if (f) {
    f(lines, pixels);
    return;
  }
  const CameraGeometry g = CurrentCameraGeometry();
  long extent = g.maxScanLines;
  if (HookIsRotatingPanoMode()) extent = HookPanoExtentLines();
  if (extent < 0) extent = 0;
  // Integer division drops the remainder: 9001 lines at divisor 4 give 2250. The divisor must not
  // be 0.
  lines = static_cast<int>(extent / g.divisor);
  pixels = g.sensorPixels / g.divisor;
}

bool HookIsRotatingPanoMode() { return AskHook(GetModelHooks().isRotatingPanoMode, false); }
long HookPanoExtentLines() { return AskHook(GetModelHooks().panoExtentLines, 0L); }
void HookRefreshPanoPage() { CallHook(GetModelHooks().refreshPanoPage); }
void HookRestartStatistics() { CallHook(GetModelHooks().restartStatistics); }
void HookReallocateAndRefresh() { CallHook(GetModelHooks().reallocateAndRefresh); }
void HookInvalidateView() { CallHook(GetModelHooks().invalidateView); }
bool HookSixteenBitSamples() { return AskHook(GetModelHooks().sixteenBitSamples, false); }
void HookUpdatePreview() { CallHook(GetModelHooks().updatePreview); }
void HookComputeNeutralBalance() { CallHook(GetModelHooks().computeNeutralBalance); }

}  // namespace imaging
