#pragma once
// A fast clock that counts only the time the process runs: it goes `factor`
// times faster than real time, but a ticker thread carries it on in steps of
// at most kMaxStepMs of real time, so a process that was stopped (SIGSTOP,
// a machine too busy to run it) finds on waking that its clock moved by one
// step, not by the whole gap.  A deadline inside the program then cannot
// pass while none of its threads could act on it.  Otherwise it behaves as
// platform::ScaledClock.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/Clock.h"

namespace testsupport {

class RunningClock final : public platform::Clock {
 public:
  static constexpr double kMaxStepMs = 5.0;

  explicit RunningClock(double factor) : factor_(factor > 0 ? factor : 1.0), last_(Real::now()) {
    ticker_ = std::thread([this] {
      while (!stop_.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::lock_guard lk(mu_);
        const Real::time_point now = Real::now();
        virtual_ = NowLocked(now);
        last_ = now;
      }
    });
  }
  ~RunningClock() override {
    stop_ = true;
    ticker_.join();
  }
  RunningClock(const RunningClock&) = delete;
  RunningClock& operator=(const RunningClock&) = delete;

  uint64_t NowMs() override {
    std::lock_guard lk(mu_);
    return static_cast<uint64_t>(NowLocked(Real::now()));
  }
  void SleepMs(uint32_t ms) override {
    const uint64_t until = NowMs() + ms;
    for (uint64_t now = NowMs(); now < until; now = NowMs()) std::this_thread::sleep_for(RealFor(until - now));
  }
  bool WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lk, uint64_t deadlineMs,
                 const std::function<bool()>& pred) override {
    for (;;) {
      if (pred()) return true;
      const uint64_t now = NowMs();
      if (now >= deadlineMs) return pred();
      // Wakes when the deadline should have come; if the clock lost time
      // meanwhile, it waits again for what is left.
      cv.wait_for(lk, RealFor(deadlineMs - now));
    }
  }

 private:
  using Real = std::chrono::steady_clock;

  double NowLocked(Real::time_point now) const {
    const double real = std::chrono::duration<double, std::milli>(now - last_).count();
    return virtual_ + std::clamp(real, 0.0, kMaxStepMs) * factor_;
  }
  std::chrono::microseconds RealFor(uint64_t virtualMs) const {
    return std::chrono::microseconds(static_cast<int64_t>(virtualMs * 1000.0 / factor_) + 1);
  }

  const double factor_;
  std::mutex mu_;
  double virtual_ = 0;
  Real::time_point last_;
  std::atomic<bool> stop_{false};
  std::thread ticker_;
};

}  // namespace testsupport
