#pragma once
// The camera layer's upward seams: what it tells and asks the program above
// it.  Each is installed at start-up in app/seams/Seams.cpp: CameraHost by the
// application (AppCameraHost), TurntableSeam by the turntable controller
// (QVPanoControl, view/core), ColourBalanceSeam by the exposure model's
// balance on the GUI thread (AppColourBalance), PrescanSavingSeam by prescan
// saving and preview loading (app/commands/PrescanSaving.h).
//
// Without an installed host the camera layer works on its own (tests): status
// texts go nowhere, the minimum line time is taken at step 0 and the
// information text from the last capture's parameters.

#include <cstdint>
#include <optional>
#include <string>

#include "camera/CaptureParameters.h"
#include "platform/Seam.h"

class CameraHost {
 public:
  virtual ~CameraHost() = default;
  // A text for the main frame's status bar; any thread (queued, copied).
  virtual void PostStatusText(const std::string& text) = 0;
  // The capture channel changed (GUI thread): the view shows that channel
  // (0 Color, 1 Red, 2 Green, 3 Blue).
  virtual void CaptureChannelChanged(int channel) = 0;
  // The fast-prescan flag changed (GUI thread): the control panel's box and
  // the exposure read-outs follow.
  virtual void FastPrescanChanged(bool on) = 0;
  // The prescan's remaining seconds (prescan worker).
  virtual void ShowPrescanTime(int seconds) = 0;
  // The end of a prescan, after the camera's final reply (prescan worker).
  virtual void AfterPrescanStep() = 0;
  // The file manager's cancel flag while its window is open, else nullopt
  // (prescan worker: the view's abort request counts then).
  virtual std::optional<bool> FileManagerCancel() = 0;
  // The size model's current resolution step (the scan's minimum line time).
  virtual int CurrentResolutionStep() = 0;
  // The capture parameters the current settings give (GUI thread).
  virtual CaptureParameters CurrentCaptureParameters() = 0;
  // The camera went away, was found (again), or another model answered: the
  // camera object's name, model and connection changed.  Any thread, possibly
  // inside a transfer: the host only hands the news on (queues it) and never
  // calls the camera from here.
  virtual void CameraPresenceChanged() = 0;
  // A command the user gave waits for another thread's exchange with the
  // camera to end (true), or waits no more (false): the user is shown that it
  // is waiting.  Any thread, never the GUI thread's; each true is followed by
  // one false from the same thread.  The host only queues the news.
  virtual void CommandWaiting(bool waiting) = 0;
};
platform::Seam<CameraHost>& CameraHostSeam();

// --- seams with default answers ---------------------------------------------
// TurntableSeam and PrescanSavingSeam are reached as references (Turntable(),
// PrescanSaving()): until something is installed (before start-up, after
// exit, in tests without a fake) the interface's own defaults answer, as a
// program without that part would.

// The turntable controller QVPanoControl (view/core), installed by the
// application: panorama mode, sweep geometry and the stage's moves around
// captures.  Its defaults: no panorama mode, no sweep, no moves.
class TurntableSeam {
 public:
  virtual ~TurntableSeam() = default;
  // 0 off, 1 Scene, 2 Rollout, 3 Object.
  virtual int PanoMode() { return 0; }
  bool IsRotatingPanoMode() { return PanoMode() == 1 || PanoMode() == 2; }
  bool IsObjectPanoMode() { return PanoMode() == 3; }
  // The sweep's extent in full-resolution lines.
  virtual long ExtentLines() { return 0; }
  // The lens's focal length (mm), the sweep angle (degrees) and the stage
  // profile's first motor value (the scan header and the line-time limit).
  virtual double FocalLengthMm() { return 0.0; }
  virtual double ExtentDegrees() { return 0.0; }
  virtual uint16_t StageStepAngle() { return 0; }
  // The stage's position and the sweep's extent in prescan rows.
  virtual int PositionRows() { return 0; }
  virtual int ExtentRows() { return 0; }
  // Moves before a prescan / scan (unless jogged by hand), back after an abort.
  virtual void MoveToStartBeforePrescan() {}
  virtual void MoveToStartBeforeScan() {}
  virtual void ReturnToStart() {}
  // Waits for the stage and re-zeroes it; re-zeroes where it stands; stops.
  virtual void WaitAndRezero() {}
  virtual void RezeroAtCurrent() {}
  virtual void Stop() {}
  // Off the GUI thread, before camera work of its own: returns once the
  // stage commands the controller handed to its worker until now (profile,
  // counter, motor choice) have been sent.
  virtual void AwaitStageExchanges() {}
};
platform::PendingSeam<TurntableSeam>& TurntableSeamSlot();
inline TurntableSeam& Turntable() { return TurntableSeamSlot().Get(); }

// Colour balance of the exposure model (imaging), told by the prescan worker
// when a prescan starts and when it has been read.  The implementation hands
// each call to the GUI thread.  Without one nothing is balanced.
class ColourBalanceSeam {
 public:
  virtual ~ColourBalanceSeam() = default;
  virtual void ClearNeutralAndRedraw() = 0;
  virtual void EndNeutralMode() = 0;
};
platform::Seam<ColourBalanceSeam>& ColourBalanceSeamSlot();

// Prescan saving and preview loading of the image view (app/commands/PrescanSaving.h),
// installed by the application.  Its defaults: no automatic save, no preview.
class PrescanSavingSeam {
 public:
  virtual ~PrescanSavingSeam() = default;
  // A prescan is about to start (GUI thread): what its automatic save needs
  // of the settings and panels is taken now, so the worker reads no window.
  virtual void PrescanStarting() {}
  // The preferences ask for automatic prescan saving into a folder (prescan
  // worker, as they stood when the prescan started).
  virtual bool AutoSavePrescans() { return false; }
  // The automatic save at the end of a prescan that was not aborted (prescan
  // worker); failures are reported, the prescan ends normally.
  virtual void SavePrescan() {}
  // Alt on Prescan: shows the preview file instead (GUI thread).
  virtual void ShowPreviewFile() {}
};
platform::PendingSeam<PrescanSavingSeam>& PrescanSavingSeamSlot();
inline PrescanSavingSeam& PrescanSaving() { return PrescanSavingSeamSlot().Get(); }
