#pragma once
// The road to the GUI thread, for the layers that use no Qt.  The program
// installs the control dispatcher's road (platform/qt/GuiDispatcher.h) at
// start-up; while none is installed every call runs on the calling thread and
// a join is a plain join, so Qt-free tests run on one thread.  Tests that run
// workers install a queue of their own.

#include <functional>
#include <thread>

namespace platform {

class GuiThread {
 public:
  virtual ~GuiThread() = default;
  // Runs `call` on the GUI thread and waits until it has run; false, without
  // running it, when it could not run.
  virtual bool Send(std::function<void()> call) = 0;
  // Queues `call` for the GUI thread; false when it was dropped.
  virtual bool Post(std::function<void()> call) = 0;
  // Runs `call` at once on the GUI thread, else queues it as Post does.
  virtual bool Run(std::function<void()> call) = 0;
  // Joins `worker` from the GUI thread while running the calls handed over
  // meanwhile (a worker waiting in Send can finish).  A call run meanwhile
  // that joins the same thread object waits for the join in progress.  Off
  // the GUI thread a plain join.  Workers are started and joined through
  // platform::GuiOwnedWorker (platform/GuiOwnedWorker.h), which uses this.
  virtual void Join(std::thread& worker) = 0;
};

// The installed road, or the direct one.
GuiThread& Gui();
void SetGuiThread(GuiThread* road);

// Installs a road for a scope and puts the previous one back (tests).
class ScopedGuiThread {
 public:
  explicit ScopedGuiThread(GuiThread* road);
  ~ScopedGuiThread();
  ScopedGuiThread(const ScopedGuiThread&) = delete;
  ScopedGuiThread& operator=(const ScopedGuiThread&) = delete;

 private:
  GuiThread* previous_;
};

}  // namespace platform
