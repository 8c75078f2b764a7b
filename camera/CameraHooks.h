#pragma once
// What the camera layer needs from the subsystems above it.  The application
// sets these at start-up, before any worker thread runs; every default does
// nothing or answers false.  They may be called from any thread.

#include <functional>
#include <string>

struct CameraHooks {
  // Shows a status text in the main frame (posted; the text travels by value).
  std::function<void(std::string)> postStatusText;
  // True while the turntable controller is in Scene or Rollout mode.
  std::function<bool()> isRotatingPanoMode;
};

CameraHooks& GetCameraHooks();

// Convenience calls that honour missing hooks.
void PostCameraStatusText(const std::string& text);
bool CameraIsRotatingPanoMode();
