#pragma once
// Waiting in a test for what another thread does.  The limit is real time and
// generous on purpose: a test fails because what it waits for never happens,
// never because the machine was busy.  Check what happened (order, counts) on
// the injected clock, not how long it took.
//
//   ASSERT_TRUE(testsupport::WaitUntil([&] { return looper.steps == 2; }));
//   ASSERT_TRUE(testsupport::PollUntil(done, [&] { RunOneQueuedCall(); }));

#include <chrono>
#include <thread>

namespace testsupport {

// Real-time limit of a wait; an int is milliseconds.
struct WaitLimit {
  constexpr WaitLimit(int ms) : ms(ms) {}  // NOLINT: implicit on purpose
  template <class Rep, class Period>
  constexpr WaitLimit(std::chrono::duration<Rep, Period> d)  // NOLINT
      : ms(std::chrono::duration_cast<std::chrono::milliseconds>(d)) {}
  std::chrono::milliseconds ms;
};

// Far beyond any wait that succeeds, well inside the test time-out.
inline constexpr WaitLimit kPatience{std::chrono::seconds(120)};

// Calls step() until done() holds or the limit passes; returns done().
template <class Done, class Step>
bool PollUntil(Done&& done, Step&& step, WaitLimit limit = kPatience) {
  const auto end = std::chrono::steady_clock::now() + limit.ms;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return done();
    step();
  }
  return true;
}

// Sleeps in 1 ms slices until done() holds or the limit passes.
template <class Done>
bool WaitUntil(Done&& done, WaitLimit limit = kPatience) {
  return PollUntil(done, [] { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }, limit);
}

}  // namespace testsupport
