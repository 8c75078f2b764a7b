#pragma once
// The refusals of work that conflicts with a running capture: their texts and
// the rule of each, in one place.  The callers show the text (the control
// dispatcher, the menu commands, the prescan and scan starts).
//
//   if (const char* text = RefusalText(ConflictingWork::kMenuCommand, state)) ShowMessage(text);

inline constexpr const char* kScanInProgressText = "Scan in Progress";
inline constexpr const char* kPrescanScanInProgressText = "Prescan/Scan in Progress";
inline constexpr const char* kScanningInProgressText = "Scanning in Progress";

enum class ConflictingWork {
  // A menu command while a prescan or a scan runs: "Prescan/Scan in Progress".
  kMenuCommand,
  // A prescan or scan start while a scan runs: "Scan in Progress".
  kCaptureStart,
  // A window that talks to the camera (File Manager, Clean/Park) while a
  // prescan or a scan runs: "Scanning in Progress".
  kCameraWindow,
  // The Diagnostics dialog while a prescan runs: "Scanning in Progress".
  kDiagnostics,
};

// The text that refuses `work` at the view's capture state (CaptureState of
// view/core/ViewState.h), or nullptr when the work may go ahead.
const char* RefusalText(ConflictingWork work, int captureState);
