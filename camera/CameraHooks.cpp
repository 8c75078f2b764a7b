/*
 * Keeps one process-wide set of hooks, built on first use; an unset hook is skipped or answers
 * false.
 */
#include "camera/CameraHooks.h"

CameraHooks& GetCameraHooks() {
  static CameraHooks hooks;
  return hooks;
}

void PostCameraStatusText(const std::string& text) {
  auto& hook = GetCameraHooks().postStatusText;
  if (hook) hook(text);
}

bool CameraIsRotatingPanoMode() {
  auto& hook = GetCameraHooks().isRotatingPanoMode;
  return hook ? hook() : false;
}
