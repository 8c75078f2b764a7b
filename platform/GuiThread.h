#pragma once
// The road to the GUI thread, for the layers that use no Qt.  The program
// installs the control dispatcher's road (platform/qt/GuiDispatcher.h) at
// start-up; while none is installed every call runs on the calling thread and
// a join is a plain join, so Qt-free tests run on one thread.  Tests that run
// workers install a queue of their own.
//
// Calls to a receiver.  A call that uses an object goes to that object as its
// receiver: the object holds a GuiReceiver (a member; a QObject may be the
// receiver itself, see platform/qt/GuiDispatcher.h), and the call, posted,
// sent or run with it, is dropped when the receiver is gone by the time the
// call comes to run.  It goes through the same queue as a plain call, so
// every call runs in the order it was handed over, with a receiver or not.
//
//   platform::GuiReceiver receiver_;  // a member of the class
//   platform::Gui().Post(receiver_, [this] { ShowResult(); });
//
// The receiver is looked at when the call begins, on the GUI thread, where
// the receiver also goes, so no call runs on a receiver that went before it:
//   - a call that has begun runs to its end, also when it, or what it calls,
//     ends its own receiver (as a member function may delete its object);
//   - calls not yet begun when the receiver goes are dropped.  Members go
//     after their owner's destructor has run, so an owner whose destructor
//     joins a worker (a join runs the queued calls) calls Close() first.
// A receiver is made, closed and destroyed on the GUI thread (or where no
// call to it is queued); calls to it are handed over from any thread.

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace platform {

// The lifetime of an object to which calls are handed over (above).
class GuiReceiver {
 public:
  GuiReceiver() : open_(std::make_shared<std::atomic<bool>>(true)) {}
  ~GuiReceiver() { Close(); }
  GuiReceiver(const GuiReceiver&) = delete;
  GuiReceiver& operator=(const GuiReceiver&) = delete;

  // From here on, calls to this receiver that have not begun are dropped.
  void Close() { open_->store(false, std::memory_order_release); }
  bool IsOpen() const { return open_->load(std::memory_order_acquire); }

  // `call` as it runs for this receiver: only while the receiver is open
  // (then *ran, when given, is set first).
  std::function<void()> Guard(std::function<void()> call, bool* ran = nullptr) const;

 private:
  std::shared_ptr<std::atomic<bool>> open_;
};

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

  // The forms with a receiver: as above, dropped when `to` is gone by the
  // time the call begins.  Send answers false when the call did not run
  // (the receiver was gone or it could not run); Post and Run false when the
  // receiver was gone already or the call was dropped.
  bool Send(const GuiReceiver& to, std::function<void()> call);
  bool Post(const GuiReceiver& to, std::function<void()> call);
  bool Run(const GuiReceiver& to, std::function<void()> call);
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
