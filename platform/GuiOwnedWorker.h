#pragma once
// The one way to start a GUI-owned worker: a thread that the GUI thread
// starts, joins and starts again (the preview load, a dialog's camera work,
// the stage-position marker, the file manager's jobs ...).  Qt-free: the join
// goes through platform::Gui().Join, so the layers without Qt use it as well.
//
//   platform::GuiOwnedWorker worker_{"preview", platform::ThreadPriority::Normal};
//
//   switch (worker_.Start([...] { ...; platform::Gui().Post(...); })) {
//     case platform::WorkerStart::kStarted: break;     // the body runs
//     case platform::WorkerStart::kSuperseded: break;  // a later start runs instead
//     case platform::WorkerStart::kFailed: ...;        // give back what was taken for it
//   }
//   worker_.Join();  // shutdown (the destructor joins too)
//
// Start reserves the worker, joins the last thread, then starts the body on a
// thread of its own.  The join is platform::Gui().Join: on the GUI thread the
// calls handed over meanwhile run (the last worker may be waiting in Send);
// elsewhere it is a plain join.  A last worker whose body has returned is
// joined at once, without running anything (so a start needs no helper
// thread for its join).
//
// A start inside that join.  A call the join runs may start the same worker
// again (the marker turned on, off and on again; a continuation that starts
// the next piece of work).  That later start waits for the join in progress
// (and any other one this thread is in for this worker), joins, and starts
// its body: the later start wins.  The earlier start then starts nothing and
// answers kSuperseded; its body is destroyed unrun on its caller's thread.
// No start is lost silently: each answers what became of its body.  A start
// from another thread meanwhile waits until the join in progress has
// returned, then joins the worker that was started and starts its own.
//
// A worker whose last thread has left its work before a start can come (a
// loop that ends once its queue is empty, and is started again by the next
// job handed over) starts with LastThread::kJoinedByTheNew: the new thread
// joins the last one before its body runs, so the start neither waits nor
// runs calls inside its caller.  Made inside a start or join of the same
// worker on this thread, such a start is an ordinary one (above).
//
// A thread that cannot be had (std::system_error from std::thread: the
// system's limit of threads or processes, no memory for a stack) answers
// kFailed; the body does not run and nothing is left half started.
//
// Threads: any, GUI thread above all.  The body must not start or join its
// own worker.

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/Thread.h"

namespace platform {

enum class WorkerStart {
  kStarted,     // the body runs on a new thread
  kSuperseded,  // a start made by a call this start's join ran took the worker; its body runs
  kFailed,      // no thread could be started; the body does not run
};

// Who joins the last thread at a start.
enum class LastThread {
  kJoinedFirst,     // the start, before the new thread starts
  kJoinedByTheNew,  // the new thread, before its body (its last thread has left its work)
};

class GuiOwnedWorker {
 public:
  explicit GuiOwnedWorker(std::string name, ThreadPriority priority = ThreadPriority::Normal);
  ~GuiOwnedWorker();  // Join
  GuiOwnedWorker(const GuiOwnedWorker&) = delete;
  GuiOwnedWorker& operator=(const GuiOwnedWorker&) = delete;

  [[nodiscard]] WorkerStart Start(std::function<void()> body, LastThread last = LastThread::kJoinedFirst);
  // Joins the worker, and any started by a call run meanwhile, always
  // through platform::Gui().Join: on the GUI thread the calls handed over
  // (also those a worker that has ended handed over) run first.  When not
  // even the join's own helper thread can be had (see platform::JoinFromGui),
  // the join is a plain one.
  void Join();
  // True from a start until its body has returned.
  bool IsRunning() const;
  // True from a start until the thread has been joined.
  bool HasThread() const;

 private:
  struct Pending;
  void EnterLocked(std::unique_lock<std::mutex>& lk, Pending& me);
  void LeaveLocked(Pending& me);
  void AwaitEnclosingLocked(std::unique_lock<std::mutex>& lk, const Pending& me);
  void JoinThreadLocked(std::unique_lock<std::mutex>& lk, Pending& me, bool forStart);

  const std::string name_;
  const ThreadPriority priority_;
  mutable std::mutex mutex_;
  std::condition_variable left_;  // a start or join in progress has returned
  std::thread thread_;
  std::shared_ptr<std::atomic<bool>> running_;  // of thread_'s body
  Pending* pending_ = nullptr;                  // the innermost start or join in progress (all on one thread)
};

}  // namespace platform
