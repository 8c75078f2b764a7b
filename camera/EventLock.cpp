/*
 * Builds a recursive, timed lock from an owner and a count: the mutex is held only briefly to
 * change them, and waiters sleep until the count returns to zero. Each successful acquisition
 * needs its own Unlock on the same thread.
 */
#include "camera/EventLock.h"

#include "platform/Clock.h"

bool EventLock::Lock(int ms) {
  const std::thread::id self = std::this_thread::get_id();
  std::unique_lock lk(mutex_);
  // Tested before waiting, since an owner waiting for its own count to reach zero would only time
  // out.
  if (count_ > 0 && owner_ == self) {
    ++count_;
    return true;
  }
  if (ms <= 0) ms = defaultTimeoutMs_;
  if (!platform::GetClock().WaitFor(cv_, lk, static_cast<uint32_t>(ms), [this] { return count_ == 0; })) return false;
  owner_ = self;
  count_ = 1;
  return true;
}

bool EventLock::TryLock() {
  const std::thread::id self = std::this_thread::get_id();
  std::lock_guard lk(mutex_);
  if (count_ > 0 && owner_ != self) return false;
  owner_ = self;
  ++count_;
  return true;
}

bool EventLock::Unlock() {
  std::unique_lock lk(mutex_);
  if (count_ == 0) return false;
  if (owner_ != std::this_thread::get_id()) return false;
  if (--count_ == 0) {
    owner_ = std::thread::id();
    lk.unlock();
    cv_.notify_one();
  }
  return true;
}

bool EventLock::IsHeldByCurrentThread() const {
  std::lock_guard lk(mutex_);
  return count_ > 0 && owner_ == std::this_thread::get_id();
}

int EventLock::Count() const {
  std::lock_guard lk(mutex_);
  return count_;
}

// With the initial default, -1 becomes 0, which EventLock turns into 100 ms.
bool MThreadSafe::Lock(int ms) { return lock_.Lock(ms == -1 ? defaultTimeoutMs_ : ms); }

bool MThreadSafe::Unlock() { return lock_.Unlock(); }
