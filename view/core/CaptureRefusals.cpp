/*
 * Tests the capture state for prescan and scan separately, because the kinds of work differ in
 * which of the two they conflict with.
 */
#include "view/core/CaptureRefusals.h"

#include "view/core/ViewState.h"

const char* RefusalText(ConflictingWork work, int captureState) {
  const bool prescanning = captureState == kCapturePrescanning;
  const bool scanning = captureState == kCaptureScanning;
  switch (work) {
    case ConflictingWork::kMenuCommand: return prescanning || scanning ? kPrescanScanInProgressText : nullptr;
    case ConflictingWork::kCaptureStart: return scanning ? kScanInProgressText : nullptr;
    case ConflictingWork::kCameraWindow: return prescanning || scanning ? kScanningInProgressText : nullptr;
    case ConflictingWork::kDiagnostics: return prescanning ? kScanningInProgressText : nullptr;
  }
  // Reached only by a value outside the enumerators, which is not refused.
  return nullptr;
}
