#pragma once
// A test clock's sleep as a wait that nothing ends: it lasts exactly as the
// clock's own WaitUntil lets time pass (held, stopped or stepped).

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "platform/Clock.h"

namespace testsupport {

inline void SleepByWaiting(platform::Clock& clock, uint32_t ms) {
  std::mutex m;
  std::condition_variable cv;
  std::unique_lock lk(m);
  clock.WaitUntil(cv, lk, clock.NowMs() + ms, [] { return false; });
}

}  // namespace testsupport
