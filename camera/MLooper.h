#pragma once
// MLooper: runs its owner's Step over and over on a worker thread of its own,
// with a pause of `interval` milliseconds after each step, and can be stopped,
// suspended and resumed.
//
// - A stop is prompt: a worker sleeping its pause or suspended wakes at once
//   and ends after the step it is in (a step is never cut short).
// - Suspend and Resume take effect between steps, never inside one, so a
//   suspended worker never holds the camera lock.  Suspend from another thread
//   waits, bounded, for the step in flight to end.
// - Start on a running looper stops and joins the old thread first.
// - Owners that derive from MLooper must call StopAndJoin() in their own
//   destructor, before their members go away: the worker calls their Step.
//   ~MLooper stops, resumes and joins as a last resort.
// Times run on the process clock.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

class MLooper {
 public:
  static constexpr int kDefaultIntervalMs = 100;
  // How long Suspend waits for the step in flight.
  static constexpr int kSuspendWaitMs = 5000;

  // owner: the object the looper works for; a looper without owner never
  // starts a thread.  name: the worker thread's name.
  explicit MLooper(const void* owner, std::string name = "looper");
  virtual ~MLooper();
  MLooper(const MLooper&) = delete;
  MLooper& operator=(const MLooper&) = delete;

  // Stops (and joins) a worker, then: not running, not active, interval 100.
  virtual void Reset();
  virtual void SetInterval(int ms);
  // Starts the worker (0 = keep the interval).  False without owner or when
  // the thread cannot be created.
  virtual bool Start(int ms = 0);
  // The body of the worker thread.
  virtual bool Run();
  // The loop ends after its current step.
  virtual void RequestStop();
  virtual bool IsStopRequested() const;
  // Suspends a running worker between steps; nothing when it is already
  // suspended or no worker exists.
  virtual void Suspend();
  // Lets a suspended worker go on; nothing when it is not suspended.
  virtual void Resume();
  // The owner's work for one pass.
  virtual void Step() {}
  // Sleeps the interval; wakes at once on a stop.
  virtual void Pause();
  // The worker has left its loop.
  virtual void ForgetThread();

  // Requests the stop, resumes a suspended worker and waits for it to end.
  // Called from the worker itself it only requests the stop.
  void StopAndJoin();

  int Interval() const;
  bool IsRunning() const { return !IsStopRequested(); }
  // True while the worker is in its loop and not suspended.
  bool IsActive() const;
  // True while a worker is in its loop.
  bool HasThread() const;
  // True while the worker is inside Step.
  bool IsInStep() const;

 protected:
  // For overrides of Run, around each step: BeginStep blocks while suspended
  // and returns false when a stop was requested; EndStep marks the step done
  // (Suspend waits for it).
  bool BeginStep();
  void EndStep();

 private:
  void JoinWorker(std::unique_lock<std::mutex>& lk);
  bool OnWorker() const { return std::this_thread::get_id() == workerId_; }

  const void* owner_;
  std::string name_;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  bool running_ = false;
  bool active_ = false;
  bool suspendRequested_ = false;
  bool inLoop_ = false;
  bool inStep_ = false;
  int interval_ = kDefaultIntervalMs;
  std::thread thread_;
  std::thread::id workerId_;
};
