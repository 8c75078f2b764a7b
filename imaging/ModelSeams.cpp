/*
 * Holds the process-wide connection points from the models to the read-outs and the view, and
 * works out the capture size from the camera and turntable. Uninstalled read-outs fall back to a
 * do-nothing object.
 */
#include "imaging/ModelSeams.h"

#include <algorithm>
#include <atomic>

#include "camera/CameraSeams.h"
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

bool HasModelReadouts() { return gReadouts.load(std::memory_order_acquire) != nullptr; }

platform::Seam<ModelView>& ModelViewSeam() {
  static platform::Seam<ModelView> seam;
  return seam;
}

void CaptureGeometry(int& lines, int& pixels) {
  const CameraGeometry g = CurrentCameraGeometry();
  long extent = g.maxScanLines;
  if (Turntable().IsRotatingPanoMode()) extent = Turntable().ExtentLines();
  // A negative extent counts as 0 lines; the divisions then round down, so 1001 lines at divisor 2
  // give 500.
  extent = std::max(extent, 0L);
  lines = static_cast<int>(extent / g.divisor);
  pixels = g.sensorPixels / g.divisor;
}

}  // namespace imaging
