#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/Clock.h"
#include "platform/Event.h"

namespace {

TEST(ScaledClock, RunsFasterAndKeepsWaitsInOrder) {
  platform::ScaledClock clock(1000.0);
  platform::ScopedClock scoped(&clock);
  const uint64_t start = platform::GetClock().NowMs();
  const auto realStart = std::chrono::steady_clock::now();
  platform::GetClock().SleepMs(60000);  // 60 ms of real time
  const uint64_t elapsed = platform::GetClock().NowMs() - start;
  EXPECT_GE(elapsed, 60000u);
  EXPECT_LT(std::chrono::steady_clock::now() - realStart, std::chrono::seconds(30));  // not a real minute

  platform::AutoResetEvent event;
  const uint64_t before = platform::GetClock().NowMs();
  EXPECT_FALSE(event.Wait(1000));
  EXPECT_GE(platform::GetClock().NowMs() - before, 1000u);
}

TEST(AutoResetEvent, LetsOneWaiterThroughPerSet) {
  platform::AutoResetEvent event(true);
  EXPECT_TRUE(event.Wait(0));
  EXPECT_FALSE(event.Wait(10));
  std::thread setter([&] { event.Set(); });
  EXPECT_TRUE(event.Wait(5000));
  setter.join();
}

TEST(ManualResetEvent, StaysSetUntilReset) {
  platform::ManualResetEvent event;
  EXPECT_FALSE(event.Wait(5));
  event.Set();
  EXPECT_TRUE(event.Wait(0));
  EXPECT_TRUE(event.Wait(0));
  event.Reset();
  EXPECT_FALSE(event.IsSet());
}

TEST(TickCount, CountsSixtiethsOfASecond) {
  platform::ScaledClock clock(50.0);
  platform::ScopedClock scoped(&clock);
  // The tick readings are bracketed by clock readings, so the count can be
  // checked against the time that really passed, however late a busy machine
  // wakes the sleeper.
  const uint64_t outerStart = platform::GetClock().NowMs();
  const uint32_t t0 = platform::TickCount();
  const uint64_t innerStart = platform::GetClock().NowMs();
  platform::GetClock().SleepMs(1000);
  const uint64_t innerEnd = platform::GetClock().NowMs();
  const uint32_t t1 = platform::TickCount();
  const uint64_t outerEnd = platform::GetClock().NowMs();
  EXPECT_GE(t1 - t0, 59u);
  // 60 a second, one either way for where the readings fall within a tick.
  EXPECT_GE(uint64_t{t1 - t0} + 1, (innerEnd - innerStart) * 60 / 1000);
  EXPECT_LE(uint64_t{t1 - t0}, (outerEnd - outerStart) * 60 / 1000 + 1);
}

}  // namespace
