// The recursive event lock and the lock mixin, between threads.

#include <gtest/gtest.h>

#include <future>
#include <optional>

#include "camera/EventLock.h"
#include "platform/Clock.h"
#include "tests/support/HoldableClock.h"
#include "tests/support/ManualClock.h"
#include "tests/support/Wait.h"

namespace {

class EventLockTest : public ::testing::Test {
 protected:
  // Time moves only as the lock waits: a time-out nothing ends comes out
  // exact.  Tests where another thread ends the wait run on a held clock
  // instead (OnHeldClock), where no time-out comes before the test says so.
  void SetUp() override { onClock.emplace(&clock); }
  void OnHeldClock() {
    onClock.reset();
    held.Hold();
    onClock.emplace(&held);
  }

  testsupport::ManualClock clock;
  testsupport::HoldableClock held;
  std::optional<platform::ScopedClock> onClock;
  EventLock lock;

  // Tries the lock on another thread; returns whether it was had and how long
  // (clock ms) the attempt took.  The other thread releases what it got.
  std::pair<bool, uint64_t> TryElsewhere(int ms) {
    return std::async(std::launch::async, [&] {
             const uint64_t start = clock.NowMs();
             const bool had = lock.Lock(ms);
             const uint64_t took = clock.NowMs() - start;
             if (had) lock.Unlock();
             return std::pair{had, took};
           })
        .get();
  }
};

TEST_F(EventLockTest, OwnerReentersAtOnceAndReleasesAsOften) {
  ASSERT_TRUE(lock.Lock(1000));
  const uint64_t start = clock.NowMs();
  EXPECT_TRUE(lock.Lock(0));  // recursive acquisitions never wait
  EXPECT_TRUE(lock.Lock(1));
  EXPECT_TRUE(lock.Lock(60000));  // not even a little of a long time-out
  EXPECT_LT(clock.NowMs() - start, 10000u);
  EXPECT_EQ(lock.Count(), 4);

  EXPECT_TRUE(lock.Unlock());
  EXPECT_TRUE(lock.Unlock());
  EXPECT_TRUE(lock.Unlock());
  EXPECT_FALSE(TryElsewhere(50).first);  // still held once
  EXPECT_TRUE(lock.Unlock());
  EXPECT_TRUE(TryElsewhere(50).first);
  EXPECT_FALSE(lock.Unlock());  // free
}

TEST_F(EventLockTest, WaitsTheTimeOutThenGivesUp) {
  ASSERT_TRUE(lock.Lock());
  struct Case {
    int ms;
    uint64_t atLeast, below;
  } cases[] = {{0, 100, 1000}, {1000, 1000, 2500}};  // 0 = the default of 100 ms
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ms);
    const auto [had, took] = TryElsewhere(c.ms);
    EXPECT_FALSE(had);
    EXPECT_GE(took, c.atLeast);
    EXPECT_LT(took, c.below);
  }
  lock.Unlock();
}

TEST_F(EventLockTest, OnlyTheOwnerReleases) {
  ASSERT_TRUE(lock.Lock());
  const bool released = std::async(std::launch::async, [&] { return lock.Unlock(); }).get();
  EXPECT_FALSE(released);
  EXPECT_TRUE(lock.IsHeldByCurrentThread());
  EXPECT_EQ(lock.Count(), 1);
  EXPECT_TRUE(lock.Unlock());
}

TEST_F(EventLockTest, AWaiterGetsTheLockWhenItIsReleased) {
  OnHeldClock();
  ASSERT_TRUE(lock.Lock());
  std::atomic<bool> returned{false};
  auto waiter = std::async(std::launch::async, [&] {
    const bool had = lock.Lock(5000);
    returned = true;
    const bool mine = lock.IsHeldByCurrentThread();
    if (had) lock.Unlock();
    return had && mine;
  });
  // Released while the other thread waits, 200 ms into its 5 s.
  ASSERT_TRUE(testsupport::WaitUntil([&] { return held.Waiting() == 1; }));
  held.Advance(200);
  EXPECT_FALSE(returned);
  lock.Unlock();
  EXPECT_TRUE(waiter.get());
}

TEST_F(EventLockTest, ManyThreadsExcludeEachOther) {
  OnHeldClock();  // every wait ends with a release, none with its time-out
  int inside = 0;  // guarded by the lock under test
  std::atomic<bool> overlap{false};
  std::atomic<int> had{0};
  std::vector<std::future<void>> threads;
  for (int t = 0; t < 4; ++t) {
    threads.push_back(std::async(std::launch::async, [&] {
      for (int i = 0; i < 200; ++i) {
        if (!lock.Lock(100000)) continue;
        ++had;
        if (++inside != 1) overlap = true;
        EXPECT_TRUE(lock.Lock(0));  // recursion inside the hold
        --inside;
        lock.Unlock();
        lock.Unlock();
      }
    }));
  }
  for (auto& t : threads) t.get();
  EXPECT_FALSE(overlap);
  EXPECT_EQ(had, 800);
  EXPECT_EQ(lock.Count(), 0);
}

class FileLikeObject : public MThreadSafe {
 public:
  explicit FileLikeObject(int defaultMs) { SetDefaultTimeout(defaultMs); }
};

TEST_F(EventLockTest, MixinUsesItsDefaultForMinusOne) {
  // `below` stays under the wrong choice's wait (an argument that is not -1
  // must win over a much longer default).
  struct Case {
    int defaultMs;
    int argument;
    uint64_t atLeast, below;
  } cases[] = {{0, -1, 100, 1000}, {500, -1, 500, 1500}, {3000, 300, 300, 2000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.defaultMs * 10000 + c.argument);
    FileLikeObject object(c.defaultMs);
    ASSERT_TRUE(object.Lock());
    const auto [had, took] = std::async(std::launch::async, [&] {
                               const uint64_t start = clock.NowMs();
                               const bool got = object.Lock(c.argument);
                               return std::pair{got, clock.NowMs() - start};
                             }).get();
    EXPECT_FALSE(had);
    EXPECT_GE(took, c.atLeast);
    EXPECT_LT(took, c.below);
    EXPECT_TRUE(object.Unlock());
  }
}

}  // namespace
