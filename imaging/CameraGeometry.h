#pragma once
// The camera geometry the imaging models read, taken from gCamera.  Without a
// camera object the values of model 0 ("No Camera") apply.

namespace imaging {

struct CameraGeometry {
  int sensorPixels = 6000;
  int maxScanLines = 8000;
  int divisor = 8;            // N, the resolution steps
  int finestStep = -4;        // F
  int prescanStep = 7;        // P = N - 1
  int lineTimeIndexLimit = 12;
  bool firmwareFlag = true;   // the extended line-time table is allowed
};

// A snapshot of gCamera's geometry, sanitised so that N >= 2, F <= P, the
// extents are >= 0 and the index limit lies in 0..23.
CameraGeometry CurrentCameraGeometry();

}  // namespace imaging
