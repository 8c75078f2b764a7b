#pragma once
// A clock that stands still until the test moves it, for waits that another
// thread is meant to end: such a wait lasts until what it waits for happens
// or the test moves the clock to its deadline, however long the machine keeps
// the threads from running.  A sleep moves the clock on by its length (as on
// ManualClock).  Waiting() counts the threads waiting on it now, so a test can
// act once the code under test is waiting.  A wait that nothing ends gives up
// after testsupport::kPatience of real time and the clock jumps to its
// deadline, so a hung test fails instead of hanging.
//
//   testsupport::HeldClock clock;  platform::ScopedClock onHeld(&clock);
//   ASSERT_TRUE(testsupport::WaitUntil([&] { return clock.Waiting() == 1; }));
//   clock.Advance(5000);  // the wait's time-out comes now, not before

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

#include "platform/Clock.h"
#include "tests/support/Wait.h"

namespace testsupport {

class HeldClock final : public platform::Clock {
 public:
  uint64_t NowMs() override { return now_.load(); }
  void SleepMs(uint32_t ms) override { now_ += ms; }
  bool WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lk, uint64_t deadlineMs,
                 const std::function<bool()>& pred) override {
    if (pred()) return true;
    ++waiting_;
    const auto giveUp = std::chrono::steady_clock::now() + kPatience.ms;
    while (!pred() && now_.load() < deadlineMs) {
      if (std::chrono::steady_clock::now() >= giveUp) {
        uint64_t now = now_.load();
        while (now < deadlineMs && !now_.compare_exchange_weak(now, deadlineMs)) {
        }
        break;
      }
      // The code under test notifies cv; the test's Advance is seen within a slice.
      cv.wait_for(lk, std::chrono::milliseconds(1));
    }
    --waiting_;
    return pred();
  }
  void Advance(uint64_t ms) { now_ += ms; }
  int Waiting() const { return waiting_.load(); }

 private:
  std::atomic<uint64_t> now_{1000};
  std::atomic<int> waiting_{0};
};

}  // namespace testsupport
