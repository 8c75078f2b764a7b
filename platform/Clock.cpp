/*
 * Provides the steady clock and the scaled clock, and keeps the process-wide pointer that selects
 * the one in use. Callers go through GetClock, which falls back to a built-in steady clock while
 * none is installed. Both clocks turn a deadline in their own milliseconds into a steady_clock
 * time point, so waits and NowMs agree.
 */
#include "platform/Clock.h"

#include <atomic>
#include <thread>

namespace platform {

namespace {
// The zero of SystemClock, fixed by the first call; NowMs and WaitUntil must both count from it.
std::chrono::steady_clock::time_point ProcessStart() {
  static const auto start = std::chrono::steady_clock::now();
  return start;
}

SystemClock& TheSystemClock() {
  static SystemClock clock;
  return clock;
}

std::atomic<Clock*> gClock{nullptr};
}  // namespace

uint64_t SystemClock::NowMs() {
  using namespace std::chrono;
  return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now() - ProcessStart()).count());
}

void SystemClock::SleepMs(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

bool SystemClock::WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lk, uint64_t deadlineMs,
                            const std::function<bool()>& pred) {
  const auto deadline = ProcessStart() + std::chrono::milliseconds(deadlineMs);
  return cv.wait_until(lk, deadline, pred);
}

// Zero, negative and NaN factors become 1, because RealTimeOf divides by the factor.
ScaledClock::ScaledClock(double factor) : factor_(factor > 0 ? factor : 1.0), start_(std::chrono::steady_clock::now()) {}

uint64_t ScaledClock::NowMs() {
  using namespace std::chrono;
  const double real = duration<double, std::milli>(steady_clock::now() - start_).count();
  return static_cast<uint64_t>(real * factor_);
}

// The inverse of NowMs: at factor 10, virtual 5000 lies 500 real milliseconds after start_.
std::chrono::steady_clock::time_point ScaledClock::RealTimeOf(uint64_t virtualMs) const {
  using namespace std::chrono;
  return start_ + duration_cast<steady_clock::duration>(duration<double, std::milli>(virtualMs / factor_));
}

void ScaledClock::SleepMs(uint32_t ms) {
  const uint64_t until = NowMs() + ms;
  std::this_thread::sleep_until(RealTimeOf(until));
}

bool ScaledClock::WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lk, uint64_t deadlineMs,
                            const std::function<bool()>& pred) {
  return cv.wait_until(lk, RealTimeOf(deadlineMs), pred);
}

Clock& GetClock() {
  Clock* c = gClock.load(std::memory_order_acquire);
  return c ? *c : TheSystemClock();
}

void SetClock(Clock* clock) { gClock.store(clock, std::memory_order_release); }

// Multiplying first keeps the fraction: 50 ms gives 3 ticks. The cast wraps at 2^32 ticks.
uint32_t TickCount() { return static_cast<uint32_t>(GetClock().NowMs() * 60 / 1000); }

}  // namespace platform
