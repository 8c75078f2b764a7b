#pragma once
// Camera work of a dialog, off the GUI thread: Run hands `work` to a thread
// of its own and, when it has ended, runs `then` on the GUI thread.  The
// dialogs keep their buttons off meanwhile, so the GUI thread never waits for
// the camera.  The work is a command the user gave: its exchanges wait out
// another thread's hold of the camera lock (CameraLockPatience).  One piece
// of work at a time; GUI thread only.  The continuation does not run once the
// object is gone; the destructor joins.  The thread is a
// platform::GuiOwnedWorker: a Run made by a call that the join of another Run
// runs (a continuation that starts the next piece) is the one that runs, and
// the other answers false.
//
//   work_.Run([camera] { camera->MoveCarriageHome(); }, [this] { SetBusy(false); });

#include <functional>

#include "platform/GuiOwnedWorker.h"
#include "platform/GuiThread.h"

class CameraWork {
 public:
  CameraWork();
  ~CameraWork();
  CameraWork(const CameraWork&) = delete;
  CameraWork& operator=(const CameraWork&) = delete;

  // False, and nothing started, while earlier work runs, when a Run made
  // meanwhile took its place, or when no thread could be started (then with
  // the message of a lack of memory).
  bool Run(std::function<void()> work, std::function<void()> then = nullptr);
  bool IsBusy() const { return busy_; }
  // Shutdown: the work running is waited for and its continuation dropped;
  // a later Run is refused (what the destructor does).
  void Stop();

 private:
  bool busy_ = false;  // GUI thread
  platform::GuiOwnedWorker thread_{"camera work"};
  platform::GuiReceiver receiver_;  // of the continuations
};
