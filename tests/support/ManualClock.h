#pragma once
// A clock that moves only when told or when something waits on it: a sleep
// moves it on by its length, a wait that nothing ends moves it to its
// deadline at once.  Time-outs and pauses of code running on one thread come
// out exact however busy the machine is.  Take it for code whose waits all
// run on one thread (SimulatedCamera's `.manualClock = true`); a wait that
// another thread is meant to end wants HoldableClock.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

#include "platform/Clock.h"

namespace testsupport {

class ManualClock final : public platform::Clock {
 public:
  uint64_t NowMs() override { return now_.load(); }
  void SleepMs(uint32_t ms) override { now_ += ms; }
  bool WaitUntil(std::condition_variable&, std::unique_lock<std::mutex>&, uint64_t deadlineMs,
                 const std::function<bool()>& pred) override {
    if (pred()) return true;
    uint64_t now = now_.load();
    while (now < deadlineMs && !now_.compare_exchange_weak(now, deadlineMs)) {
    }
    return pred();
  }
  void Set(uint64_t ms) { now_ = ms; }
  void Advance(uint64_t ms) { now_ += ms; }

 private:
  std::atomic<uint64_t> now_{1000};
};

}  // namespace testsupport
