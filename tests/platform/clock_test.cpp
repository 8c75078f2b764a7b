#include <gtest/gtest.h>

#include <thread>

#include "platform/Clock.h"
#include "platform/Event.h"

namespace {

TEST(ScaledClock, RunsFasterAndKeepsWaitsInOrder) {
  platform::ScaledClock clock(100.0);
  platform::ScopedClock scoped(&clock);
  const uint64_t start = platform::GetClock().NowMs();
  platform::GetClock().SleepMs(2000);  // 20 ms of real time
  const uint64_t elapsed = platform::GetClock().NowMs() - start;
  EXPECT_GE(elapsed, 2000u);
  EXPECT_LT(elapsed, 20000u);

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
  const uint32_t t0 = platform::TickCount();
  platform::GetClock().SleepMs(1000);
  const uint32_t t1 = platform::TickCount();
  EXPECT_GE(t1 - t0, 59u);
  EXPECT_LE(t1 - t0, 120u);
}

}  // namespace
