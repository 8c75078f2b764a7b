#pragma once
// The view's side of a prescan: the start with its refusals, the preview file
// instead of a prescan when Alt is held, the prescan worker around the camera
// layer's PrescanCapture (which places the 4-line bands into the view state
// and shows the remaining time), the completion sound, the controls brought
// back and the operation-finished notice.
//
//   PrescanSequence prescan(viewState);
//   prescan.StartPrescan();   // GUI thread (Prescan button or menu command)
//   prescan.Abort();          // Ctrl+'.'
//   prescan.Shutdown();       // GUI thread, before the view goes
//
// Threads.  StartPrescan claims the camera's transport (ViewState's capture
// claim, and capture state 2) on the GUI thread before the worker starts, so a
// second start while one runs never reaches the transport: it is refused with
// "Prescan/Scan in Progress", and with "Scan in Progress" while a scan runs or
// holds the claim for its start.  The GUI thread never talks to the camera: the status check and
// the prescan itself run on the worker, which reaches widgets only through
// the ViewHost seam (the control dispatcher, the main frame's notices) and
// the message service.
// The worker keeps the claim until it has ended.
//
// Failures: camera status not good: nothing starts (silent); camera gone
// when the worker starts: "No Camera Connected"; a prescan that fails inside
// the camera layer (a read that fails, the camera unplugged) has shown its
// own message; in every case the capture state returns to idle and the
// controls come back.

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "camera/CaptureParameters.h"
#include "platform/GuiOwnedWorker.h"
#include "view/core/CaptureRefusals.h"
#include "view/core/ViewState.h"

class QVCamera;

// What a prescan reads from the preferences record, taken when it starts.
struct PrescanPreferences {
  bool playSoundAfterPrescans = false;  // "PlaySoundAfterPrescans"
  std::string soundName;                // "SoundName"
};

class PrescanSequence {
 public:
  static constexpr const char* kNoCameraConnected = "No Camera Connected";
  static constexpr int kNoCameraWaitMs = 100;
  static constexpr int kAfterScanWaitMs = 500;

  // The camera is gCamera, sounds and messages are the platform's services,
  // the preferences are taken when the prescan starts, the worker is joined
  // through platform::Gui(); the application is reached through the ViewHost
  // seam.
  explicit PrescanSequence(ViewState& view);
  ~PrescanSequence();  // Shutdown
  PrescanSequence(const PrescanSequence&) = delete;
  PrescanSequence& operator=(const PrescanSequence&) = delete;

  // --- GUI thread ---
  void StartPrescan();
  // Sets the abort request; the camera layer stops between blocks.
  void Abort() { view_.SetAbortRequest(true); }
  // Aborts a running prescan and waits for its worker (shutdown).  Later
  // starts do nothing.
  void Shutdown();

  // --- any thread ---
  // A prescan has been claimed and its worker has not ended yet.
  bool IsRunning() const { return claimed_.load(); }
  // Prescans whose worker has ended (tests wait for it).
  int Completed() const { return completed_.load(); }

 private:
  QVCamera* Camera() const;
  PrescanPreferences Preferences() const;
  void Worker(CaptureParameters params, PrescanPreferences prefs);
  void RunAfterScan();
  void ShowMessage(const std::string& text);
  void JoinOnGui();

  ViewState& view_;
  platform::GuiOwnedWorker worker_{"prescan", platform::ThreadPriority::Highest};
  std::atomic<bool> claimed_{false};
  std::atomic<bool> shutdown_{false};
  std::atomic<int> completed_{0};
};
