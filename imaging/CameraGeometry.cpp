#include "imaging/CameraGeometry.h"

#include <algorithm>

#include "camera/QVCamera.h"

namespace imaging {

CameraGeometry CurrentCameraGeometry() {
  CameraGeometry g;
  if (const QVCamera* camera = gCamera) {
    g.sensorPixels = camera->GetSensorPixels();
    g.maxScanLines = camera->GetMaxScanLines();
    g.divisor = camera->GetResolutionDivisor();
    g.finestStep = camera->GetFinestResolutionStep();
    g.prescanStep = camera->GetPrescanResolutionStep();
    g.lineTimeIndexLimit = camera->GetLineTimeIndexLimit();
    g.firmwareFlag = camera->HasExtendedLineTimes();
  }
  // The model table never breaks these, but nothing below may divide by zero
  // or index a table out of bounds whatever a camera object answers.
  g.sensorPixels = std::max(g.sensorPixels, 0);
  g.maxScanLines = std::max(g.maxScanLines, 0);
  if (g.divisor < 2) g.divisor = 2;
  g.prescanStep = std::clamp(g.prescanStep, 0, g.divisor - 1);
  g.finestStep = std::min(g.finestStep, g.prescanStep);
  g.lineTimeIndexLimit = std::clamp(g.lineTimeIndexLimit, 0, 23);
  return g;
}

}  // namespace imaging
