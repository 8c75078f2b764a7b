/*
 * Builds both events from a flag under a mutex, with waits timed by the process clock. A Set
 * without a waiter stays in the flag, so a later Wait returns at once.
 */
#include "platform/Event.h"

#include "platform/Clock.h"

namespace platform {

void AutoResetEvent::Set() {
  {
    std::lock_guard lk(mutex_);
    set_ = true;
  }
  cv_.notify_one();
}

void AutoResetEvent::Reset() {
  std::lock_guard lk(mutex_);
  set_ = false;
}

bool AutoResetEvent::Wait(uint32_t ms) {
  std::unique_lock lk(mutex_);
  if (!GetClock().WaitFor(cv_, lk, ms, [this] { return set_; })) return false;
  // Cleared under the lock still held from the wait, so one waiter consumes the Set; two Sets
  // before a Wait count as one.
  set_ = false;
  return true;
}

void ManualResetEvent::Set() {
  {
    std::lock_guard lk(mutex_);
    set_ = true;
  }
  cv_.notify_all();
}

void ManualResetEvent::Reset() {
  std::lock_guard lk(mutex_);
  set_ = false;
}

bool ManualResetEvent::IsSet() {
  std::lock_guard lk(mutex_);
  return set_;
}

bool ManualResetEvent::Wait(uint32_t ms) {
  std::unique_lock lk(mutex_);
  return GetClock().WaitFor(cv_, lk, ms, [this] { return set_; });
}

}  // namespace platform
