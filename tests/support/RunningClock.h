#pragma once
// The simulated camera's fast clock: it runs `factor` times faster than real
// time, but only while the process runs.  A ticker thread carries it on in
// steps of at most kMaxStepMs of real time, so a process that was stopped
// (SIGSTOP, a machine too busy to run it) finds on waking that its clock has
// moved by one step, not by the whole gap: no deadline of the program passes
// while none of its threads could act on it.
//
// There is one for the process and it is never destroyed: a thread of the
// program that still waits on it after its camera has gone (a test that
// swaps or restarts the camera under the running program) finds it whole.
// Each camera sets the factor it wants; the time itself never goes back.
// Tests do not make one: testsupport::SimulatedCamera installs it, for a
// program left to run on the camera's time.  A wait on one thread wants
// ManualClock; a deadline the test must decide, HoldableClock.

#include <algorithm>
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

  static RunningClock& Instance() {
    // Deliberately never deleted (see above); its ticker ends with the process.
    static RunningClock* const clock = new RunningClock;
    return *clock;
  }

  void SetFactor(double factor) {
    std::lock_guard lk(mu_);
    const Real::time_point now = Real::now();
    virtual_ = NowLocked(now);
    last_ = now;
    factor_ = factor > 0 ? factor : 1.0;
  }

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
      // Wakes when the deadline would have come at full speed; if the clock
      // lost time meanwhile, it waits again for what is left.
      cv.wait_for(lk, RealFor(deadlineMs - now));
    }
  }

 private:
  using Real = std::chrono::steady_clock;

  RunningClock() : last_(Real::now()) {
    std::thread([this] {
      for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::lock_guard lk(mu_);
        const Real::time_point now = Real::now();
        virtual_ = NowLocked(now);
        last_ = now;
      }
    }).detach();
  }

  double NowLocked(Real::time_point now) const {
    const double real = std::chrono::duration<double, std::milli>(now - last_).count();
    return virtual_ + std::clamp(real, 0.0, kMaxStepMs) * factor_;
  }
  std::chrono::microseconds RealFor(uint64_t virtualMs) {
    double factor;
    {
      std::lock_guard lk(mu_);
      factor = factor_;
    }
    return std::chrono::microseconds(static_cast<int64_t>(static_cast<double>(virtualMs) * 1000.0 / factor) + 1);
  }

  std::mutex mu_;
  double factor_ = 1.0;
  double virtual_ = 0;
  Real::time_point last_;
};

}  // namespace testsupport
