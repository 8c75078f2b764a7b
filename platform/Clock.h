#pragma once
// Monotonic time for the whole program.  Everything that waits or measures
// time goes through the process clock, so tests can run long captures on a
// faster clock.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace platform {

class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds since an arbitrary start; never goes backwards.
  virtual uint64_t NowMs() = 0;
  virtual void SleepMs(uint32_t ms) = 0;
  // Waits on cv (lk held) until pred() holds or the clock reaches deadlineMs.
  // Returns pred() at the end.
  virtual bool WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lk,
                         uint64_t deadlineMs, const std::function<bool()>& pred) = 0;

  bool WaitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lk, uint32_t ms,
               const std::function<bool()>& pred) {
    return WaitUntil(cv, lk, NowMs() + ms, pred);
  }
};

// The steady system clock.
class SystemClock final : public Clock {
 public:
  uint64_t NowMs() override;
  void SleepMs(uint32_t ms) override;
  bool WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lk, uint64_t deadlineMs,
                 const std::function<bool()>& pred) override;
};

// A clock that runs `factor` times faster than the system clock.  All threads
// see the same time, so waits and time-outs keep their order.
class ScaledClock final : public Clock {
 public:
  explicit ScaledClock(double factor);
  uint64_t NowMs() override;
  void SleepMs(uint32_t ms) override;
  bool WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lk, uint64_t deadlineMs,
                 const std::function<bool()>& pred) override;
  double Factor() const { return factor_; }

 private:
  std::chrono::steady_clock::time_point RealTimeOf(uint64_t virtualMs) const;
  double factor_;
  std::chrono::steady_clock::time_point start_;
};

// The process clock (the system clock unless a test installed another).
Clock& GetClock();
// Installs a clock for the whole process; nullptr restores the system clock.
// The clock must outlive every use.
void SetClock(Clock* clock);

// The camera's time unit: ticks of 1/60 s from the process clock.
uint32_t TickCount();

// RAII helper for tests: installs a clock for a scope.
class ScopedClock {
 public:
  explicit ScopedClock(Clock* clock) { SetClock(clock); }
  ~ScopedClock() { SetClock(nullptr); }
  ScopedClock(const ScopedClock&) = delete;
  ScopedClock& operator=(const ScopedClock&) = delete;
};

}  // namespace platform
