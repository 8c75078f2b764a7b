#include "imaging/ModelHooks.h"

#include <atomic>

#include "imaging/CameraGeometry.h"

namespace imaging {

namespace {
ModelReadouts& SilentReadouts() {
  static ModelReadouts readouts;
  return readouts;
}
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

void ResetModelHooks() { GetModelHooks() = ModelHooks{}; }

int HookMinLineTimeForScan() {
  auto& f = GetModelHooks().minLineTimeForScan;
  return f ? f() : 0;
}

int HookMinLineTimeForPrescan() {
  auto& f = GetModelHooks().minLineTimeForPrescan;
  return f ? f() : 0;
}

bool HookIsFastPrescan() {
  auto& f = GetModelHooks().isFastPrescan;
  return f ? f() : false;
}

int HookCaptureChannel() {
  auto& f = GetModelHooks().captureChannel;
  return f ? f() : 0;
}

void HookCaptureGeometry(int& lines, int& pixels) {
  auto& f = GetModelHooks().captureGeometry;
  if (f) {
    f(lines, pixels);
    return;
  }
  const CameraGeometry g = CurrentCameraGeometry();
  long extent = g.maxScanLines;
  if (HookIsRotatingPanoMode()) extent = HookPanoExtentLines();
  if (extent < 0) extent = 0;
  lines = static_cast<int>(extent / g.divisor);
  pixels = g.sensorPixels / g.divisor;
}

bool HookIsRotatingPanoMode() {
  auto& f = GetModelHooks().isRotatingPanoMode;
  return f ? f() : false;
}

long HookPanoExtentLines() {
  auto& f = GetModelHooks().panoExtentLines;
  return f ? f() : 0;
}

void HookRefreshPanoPage() {
  if (auto& f = GetModelHooks().refreshPanoPage) f();
}

void HookRestartStatistics() {
  if (auto& f = GetModelHooks().restartStatistics) f();
}

void HookReallocateAndRefresh() {
  if (auto& f = GetModelHooks().reallocateAndRefresh) f();
}

void HookInvalidateView() {
  if (auto& f = GetModelHooks().invalidateView) f();
}

bool HookSixteenBitSamples() {
  auto& f = GetModelHooks().sixteenBitSamples;
  return f ? f() : false;
}

void HookUpdatePreview() {
  if (auto& f = GetModelHooks().updatePreview) f();
}

void HookComputeNeutralBalance() {
  if (auto& f = GetModelHooks().computeNeutralBalance) f();
}

}  // namespace imaging
