#pragma once
// A fast clock that a test can hold still and step.  It runs `factor` times
// faster than real time (as platform::ScaledClock does) until Hold(); then
// time stands where it was, and a sleep or wait ends only when its condition
// holds or the test moves the clock past its end (AdvanceTo).  Release() lets
// it run on from there.  Pending(ms) tells how many sleeps and waits ending
// at ms are under way, so the test steps only once the threads it drives are
// waiting: a deadline inside the program expires on the test's command,
// never because a thread was not scheduled.
//
//   clock.Hold();
//   testsupport::WaitUntil([&] { return clock.Pending(clock.NowMs() + 500) == 1; });
//   clock.AdvanceTo(clock.NowMs() + 500);

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>

#include "platform/Clock.h"
#include "tests/support/SleepByWaiting.h"

namespace testsupport {

class HoldableClock final : public platform::Clock {
 public:
  explicit HoldableClock(double factor) : factor_(factor > 0 ? factor : 1.0) {}

  uint64_t NowMs() override {
    std::lock_guard lk(mu_);
    return NowLocked();
  }
  void SleepMs(uint32_t ms) override { SleepByWaiting(*this, ms); }
  bool WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lk, uint64_t deadlineMs,
                 const std::function<bool()>& pred) override {
    PendingWait pending(*this, deadlineMs);
    for (;;) {
      if (pred()) return true;
      std::chrono::microseconds slice;
      {
        std::lock_guard clk(mu_);
        const uint64_t now = NowLocked();
        if (now >= deadlineMs) break;
        // Short slices: a hold, a step or a release is seen at once.
        slice = held_ ? kSlice
                      : std::clamp(std::chrono::microseconds(static_cast<int64_t>((deadlineMs - now) * 1000 / factor_)),
                                   std::chrono::microseconds(1), kSlice);
      }
      cv.wait_for(lk, slice);
    }
    return pred();
  }

  // Time stands still from now until Release().
  void Hold() {
    std::lock_guard lk(mu_);
    if (held_) return;
    heldAt_ = NowLocked();
    held_ = true;
  }
  // Held: moves the clock on to ms (never back).
  void AdvanceTo(uint64_t ms) {
    std::lock_guard lk(mu_);
    if (held_) heldAt_ = std::max(heldAt_, ms);
  }
  // Runs on from where the clock stood.
  void Release() {
    std::lock_guard lk(mu_);
    if (!held_) return;
    base_ = heldAt_;
    resumed_ = std::chrono::steady_clock::now();
    held_ = false;
  }
  bool Held() {
    std::lock_guard lk(mu_);
    return held_;
  }
  // How many sleeps and waits that end at ms are under way.
  int Pending(uint64_t ms) {
    std::lock_guard lk(mu_);
    return static_cast<int>(pending_.count(ms));
  }

 private:
  static constexpr std::chrono::microseconds kSlice{1000};

  struct PendingWait {
    PendingWait(HoldableClock& c, uint64_t ms) : clock(c) {
      std::lock_guard lk(clock.mu_);
      it = clock.pending_.insert(ms);
    }
    ~PendingWait() {
      std::lock_guard lk(clock.mu_);
      clock.pending_.erase(it);
    }
    HoldableClock& clock;
    std::multiset<uint64_t>::iterator it;
  };

  uint64_t NowLocked() const {
    if (held_) return heldAt_;
    const double real =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - resumed_).count();
    return base_ + static_cast<uint64_t>(real * factor_);
  }

  const double factor_;
  std::mutex mu_;
  bool held_ = false;
  uint64_t heldAt_ = 0;
  uint64_t base_ = 0;
  std::chrono::steady_clock::time_point resumed_ = std::chrono::steady_clock::now();
  std::multiset<uint64_t> pending_;
};

}  // namespace testsupport
