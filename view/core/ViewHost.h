#pragma once
// The image view's upward seam: what the view state and its prescan and scan
// sequences tell and ask the application (the control panel, the control
// dispatcher, the main frame, the application services).  The application
// implements it and installs it at start-up (app/seams/Seams.cpp).
//
// Without an installed host the view works on its own (tests): nothing is
// shown, captures start with default parameters.

#include <string>

#include "camera/CaptureParameters.h"
#include "platform/Seam.h"

class ViewHost {
 public:
  virtual ~ViewHost() = default;

  // --- the view state (GUI thread) ---
  // The control panel's "Super" and "View" boxes follow the view's switches.
  virtual void ShowSuperCheck(bool on) = 0;
  virtual void ShowViewCheck(bool on) = 0;
  // A text for the main frame's status bar; any thread (queued, copied).
  virtual void PostStatusText(const std::string& text) = 0;

  // --- the prescan and scan sequences ---
  // The capture's parameters from the current settings (GUI thread).
  virtual CaptureParameters GatherCaptureParameters() = 0;
  // All controls off / on; from a worker they return once done.
  virtual void DisableAllControls() = 0;
  virtual void EnableAllControls() = 0;
  // Both time read-outs back to their estimates (worker).
  virtual void ResetTimeReadouts() = 0;
  // The remaining scan time in seconds; -1 = the exposure's estimate (worker).
  virtual void ShowScanTime(int seconds) = 0;
  // The main frame's operation-finished notice (sent: returns once handled)
  // and its next-image notice of a series (posted).
  virtual void SendOperationDone() = 0;
  virtual void PostNextScan() = 0;
  // The application's step after a scan (stage re-zero, numbering, automatic
  // retrieval); imageStored false when the camera did not confirm the image
  // (scan worker).
  virtual void AfterCaptureStep(bool imageStored) = 0;

  // The right-button double click over the view: the Preferences dialog
  // (GUI thread; it returns once the dialog has closed).
  virtual void OpenPreferences() {}
};
platform::Seam<ViewHost>& ViewHostSeam();
inline ViewHost* GetViewHost() { return ViewHostSeam().Get(); }
