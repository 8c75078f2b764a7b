#pragma once
// Asks the camera's status off the GUI thread, then continues on the GUI
// thread with the answer: the road of every command that must see a good
// camera status before it opens or starts something (Scan, File Manager,
// Clean/Park; later Focus).  The GUI thread never waits for the camera.
//
//   question_.Ask([this](bool ok) { if (ok) ContinueScanStart(); });
//
// GUI thread only.  One question at a time: Ask refuses (false) while one is
// out.  The continuation does not run once the object is gone; the
// destructor joins the asking thread (CameraWork).

#include <functional>

#include "app/commands/CameraWork.h"

class CameraStatusQuestion {
 public:
  // `then(ok)` runs on the GUI thread after the camera's status query; ok is
  // true when it answered good (another exchange that holds the camera lock
  // is waited out, a minute at most).  False, and nothing asked, while the last
  // question is still out.
  bool Ask(std::function<void(bool ok)> then);
  bool IsPending() const { return work_.IsBusy(); }
  // Shutdown: a question out is waited for, its answer dropped, and no new
  // one is asked.
  void Stop() { work_.Stop(); }

 private:
  CameraWork work_;
};
