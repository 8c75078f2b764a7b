#pragma once
// EventLock: a recursive lock owned by one thread at a time, with a time-out on
// every acquisition.  The camera command layer serialises all command
// exchanges with one.  MThreadSafe: a mixin that gives a class one EventLock
// and a default time-out.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

class EventLock {
 public:
  static constexpr int kDefaultTimeoutMs = 100;

  EventLock() = default;
  virtual ~EventLock() = default;
  EventLock(const EventLock&) = delete;
  EventLock& operator=(const EventLock&) = delete;

  // Acquires the lock, waiting at most ms milliseconds on the process clock
  // (0 or negative = the default time-out).  The owning thread acquires it
  // again at once, whatever the time-out.  False when it was not had.
  bool Lock(int ms = 0);
  // Acquires the lock only when it is free now (or already this thread's);
  // never waits.
  bool TryLock();
  // Releases one acquisition.  False when the lock is free or held by another
  // thread; nothing changes then.
  bool Unlock();

  // True when the calling thread holds the lock.
  bool IsHeldByCurrentThread() const;
  // Acquisitions of the owner not yet released; 0 = free.
  int Count() const;
  int DefaultTimeout() const { return defaultTimeoutMs_; }

 private:
  const int defaultTimeoutMs_ = kDefaultTimeoutMs;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::thread::id owner_;
  int count_ = 0;
};

// Holds an EventLock for a scope when it was had.
class EventLockHold {
 public:
  EventLockHold(EventLock& lock, int ms) : lock_(lock), held_(lock.Lock(ms)) {}
  ~EventLockHold() {
    if (held_) lock_.Unlock();
  }
  EventLockHold(const EventLockHold&) = delete;
  EventLockHold& operator=(const EventLockHold&) = delete;
  bool Held() const { return held_; }
  explicit operator bool() const { return held_; }

 private:
  EventLock& lock_;
  bool held_;
};

class MThreadSafe {
 public:
  MThreadSafe() = default;
  virtual ~MThreadSafe() = default;

  // -1 = the object's default time-out; any other value is handed to
  // EventLock::Lock (0 = the lock's own default of 100 ms).
  virtual bool Lock(int ms = -1);
  virtual bool Unlock();

 protected:
  // Milliseconds for Lock(-1); 0 means the lock's default (100 ms).
  void SetDefaultTimeout(int ms) { defaultTimeoutMs_ = ms; }
  int DefaultTimeout() const { return defaultTimeoutMs_; }

 private:
  EventLock lock_;
  int defaultTimeoutMs_ = 0;
};
