/*
 * Repeats a virtual Step on one worker thread, with a timed pause between steps. Start launches
 * the thread into Run, which brackets each Step with BeginStep and EndStep, sleeps in Pause and
 * closes with ForgetThread. Callers steer it through flags guarded by mutex_, and cv_ wakes
 * whichever side waits on them. Step runs with the mutex free, so it can itself call Suspend,
 * RequestStop or Start.
 */
#include "camera/MLooper.h"

#include <system_error>

#include "platform/Clock.h"
#include "platform/Thread.h"

MLooper::MLooper(const void* owner, std::string name) : owner_(owner), name_(std::move(name)) { Reset(); }

MLooper::~MLooper() {
  StopAndJoin();
  std::lock_guard lk(mutex_);
  // Only a worker that destroys its own looper gets here with a live thread.
  if (thread_.joinable()) thread_.detach();
}

void MLooper::Reset() {
  StopAndJoin();
  std::lock_guard lk(mutex_);
  running_ = false;
  active_ = false;
  suspendRequested_ = false;
  interval_ = kDefaultIntervalMs;
}

void MLooper::SetInterval(int ms) {
  std::lock_guard lk(mutex_);
  interval_ = ms < 0 ? 0 : ms;
}

int MLooper::Interval() const {
  std::lock_guard lk(mutex_);
  return interval_;
}

// Takes lk locked and returns it locked, but releases it for the join, because the ending worker
// needs the mutex in IsStopRequested and ForgetThread. Moving thread_ out first leaves it
// non-joinable, so a second caller does not join the same thread.
void MLooper::JoinWorker(std::unique_lock<std::mutex>& lk) {
  running_ = false;
  suspendRequested_ = false;
  cv_.notify_all();
  if (!thread_.joinable()) return;
  if (OnWorker()) return;  // a worker cannot wait for itself
  std::thread worker = std::move(thread_);
  lk.unlock();
  worker.join();
  lk.lock();
}

void MLooper::StopAndJoin() {
  std::unique_lock lk(mutex_);
  JoinWorker(lk);
}

bool MLooper::Start(int ms) {
  std::unique_lock lk(mutex_);
  if (thread_.joinable() && OnWorker()) {
    // Started again from its own step: the loop simply goes on.
    if (ms != 0) interval_ = ms < 0 ? 0 : ms;
    running_ = true;
    return true;
  }
  JoinWorker(lk);
  if (ms != 0) interval_ = ms < 0 ? 0 : ms;
  if (!owner_) return false;
  running_ = true;
  // Set before the thread exists, so a Suspend right after Start takes effect even if Run has not
  // begun.
  inLoop_ = true;
  active_ = true;
  try {
    thread_ = platform::StartThread(name_, platform::ThreadPriority::Highest, [this] {
      {
        std::lock_guard worker(mutex_);
        workerId_ = std::this_thread::get_id();
      }
      Run();
    });
  } catch (const std::system_error&) {
    running_ = false;
    inLoop_ = false;
    active_ = false;
    return false;
  }
  workerId_ = thread_.get_id();
  return true;
}

bool MLooper::Run() {
  {
    std::lock_guard lk(mutex_);
    // A Suspend that came before the worker got here stays in force.
    active_ = !suspendRequested_;
  }
  while (BeginStep()) {
    Step();
    EndStep();
    if (IsStopRequested()) break;
    Pause();
    if (IsStopRequested()) break;
  }
  ForgetThread();
  return true;
}

bool MLooper::BeginStep() {
  std::unique_lock lk(mutex_);
  // Checked and entered in one hold of the mutex, so a Suspend that has
  // returned is never followed by a step.
  cv_.wait(lk, [this] { return !running_ || !suspendRequested_; });
  if (!running_) return false;
  inStep_ = true;
  return true;
}

void MLooper::EndStep() {
  {
    std::lock_guard lk(mutex_);
    inStep_ = false;
  }
  cv_.notify_all();
}

void MLooper::RequestStop() {
  {
    std::lock_guard lk(mutex_);
    running_ = false;
  }
  cv_.notify_all();
}

bool MLooper::IsStopRequested() const {
  std::lock_guard lk(mutex_);
  return !running_;
}

void MLooper::Suspend() {
  std::unique_lock lk(mutex_);
  if (!inLoop_ || !active_) return;
  suspendRequested_ = true;
  active_ = false;
  if (OnWorker()) return;  // takes effect after the current step
  // A step longer than 5000 ms may still be running when this returns.
  platform::GetClock().WaitFor(cv_, lk, kSuspendWaitMs, [this] { return !inStep_ || !inLoop_; });
}

void MLooper::Resume() {
  {
    std::lock_guard lk(mutex_);
    if (!inLoop_ || active_) return;
    suspendRequested_ = false;
    active_ = true;
  }
  cv_.notify_all();
}

void MLooper::Pause() {
  std::unique_lock lk(mutex_);
  const auto ms = static_cast<uint32_t>(interval_);
  // Only a stop ends the sleep early; a Suspend takes hold in the next BeginStep. The interval was
  // read once, so SetInterval(20) during a 100 ms pause counts from the following one.
  platform::GetClock().WaitFor(cv_, lk, ms, [this] { return !running_; });
}

void MLooper::ForgetThread() {
  {
    std::lock_guard lk(mutex_);
    inLoop_ = false;
    active_ = false;
    inStep_ = false;
  }
  cv_.notify_all();
}

bool MLooper::IsActive() const {
  std::lock_guard lk(mutex_);
  return inLoop_ && active_;
}

bool MLooper::HasThread() const {
  std::lock_guard lk(mutex_);
  return inLoop_;
}

bool MLooper::IsInStep() const {
  std::lock_guard lk(mutex_);
  return inStep_;
}
