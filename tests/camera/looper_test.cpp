// The worker loop: start, stop, suspend, resume, restart and destruction.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "camera/MLooper.h"
#include "platform/Clock.h"
#include "tests/support/HoldableClock.h"
#include "tests/support/ManualClock.h"
#include "tests/support/Wait.h"

namespace {

// Waits in real time (generously bounded) until pred holds.
template <typename Pred>
bool Eventually(Pred pred) {
  return testsupport::WaitUntil(pred);
}

// A looper whose steps the test counts and, when asked, holds inside Step.
class CountingLooper : public MLooper {
 public:
  explicit CountingLooper(bool withOwner = true) : MLooper(withOwner ? this : nullptr, "test looper") {}
  ~CountingLooper() override { StopAndJoin(); }

  void Step() override {
    const int now = ++inStep;
    if (now > 1) overlapped = true;
    ++steps;
    {
      std::unique_lock lk(mutex);
      holding = hold;
      cv.wait(lk, [this] { return !hold; });
      holding = false;
    }
    if (stopAfter > 0 && steps >= stopAfter) RequestStop();
    --inStep;
  }

  void Hold(bool on) {
    {
      std::lock_guard lk(mutex);
      hold = on;
    }
    cv.notify_all();
  }
  bool Holding() {
    std::lock_guard lk(mutex);
    return holding;
  }

  std::atomic<int> steps{0};
  std::atomic<int> inStep{0};
  std::atomic<bool> overlapped{false};
  std::atomic<int> stopAfter{0};

 private:
  std::mutex mutex;
  std::condition_variable cv;
  bool hold = false;
  bool holding = false;
};

// Time moves only as the looper waits: pauses and a suspension that gives up
// come out exact however busy the machine is.
class LooperTest : public ::testing::Test {
 protected:
  testsupport::ManualClock clock;
  platform::ScopedClock scopedClock{&clock};
};

// For waits that the test's thread is meant to end: the clock stands still
// until the test moves it, so no pause or time-out ends before it says so.
class LooperOnHeldClockTest : public ::testing::Test {
 protected:
  LooperOnHeldClockTest() { clock.Hold(); }

  // Moves the clock an interval at a time until pred holds.
  template <typename Pred>
  bool AdvanceUntil(Pred pred, uint64_t stepMs = 10) {
    return testsupport::PollUntil(pred, [&] {
      clock.Advance(stepMs);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
  }

  testsupport::HoldableClock clock;
  platform::ScopedClock scopedClock{&clock};
};

TEST_F(LooperTest, WithoutOwnerNothingStarts) {
  CountingLooper looper(/*withOwner=*/false);
  EXPECT_FALSE(looper.Start(10));
  EXPECT_FALSE(looper.HasThread());
  EXPECT_EQ(looper.steps, 0);
}

TEST_F(LooperTest, IntervalIsKeptOrSet) {
  CountingLooper looper;
  EXPECT_EQ(looper.Interval(), 100);
  ASSERT_TRUE(looper.Start(0));
  EXPECT_EQ(looper.Interval(), 100);
  ASSERT_TRUE(looper.Start(250));
  EXPECT_EQ(looper.Interval(), 250);
  looper.Reset();
  EXPECT_EQ(looper.Interval(), 100);
  EXPECT_FALSE(looper.HasThread());
}

TEST_F(LooperTest, StepsArePacedByTheInterval) {
  CountingLooper looper;
  const uint64_t start = clock.NowMs();
  ASSERT_TRUE(looper.Start(100));
  ASSERT_TRUE(Eventually([&] { return looper.steps >= 5; }));
  // Five steps need four pauses of 100 ms.
  EXPECT_GE(clock.NowMs() - start, 400u);
  looper.StopAndJoin();
  EXPECT_FALSE(looper.HasThread());
  EXPECT_TRUE(looper.IsStopRequested());
}

TEST_F(LooperTest, AStepThatStopsEndsTheLoopWithoutAPause) {
  CountingLooper looper;
  looper.stopAfter = 1;
  const uint64_t start = clock.NowMs();
  ASSERT_TRUE(looper.Start(600000));  // ten minutes
  ASSERT_TRUE(Eventually([&] { return !looper.HasThread(); }));
  EXPECT_LT(clock.NowMs() - start, 60000u);
  EXPECT_EQ(looper.steps, 1);
}

TEST_F(LooperOnHeldClockTest, StopWakesAWorkerSleepingItsInterval) {
  CountingLooper looper;
  ASSERT_TRUE(looper.Start(600000));
  ASSERT_TRUE(Eventually([&] { return looper.steps == 1 && clock.Waiting() == 1; }));  // in its pause
  const uint64_t start = clock.NowMs();
  looper.StopAndJoin();
  EXPECT_LT(clock.NowMs() - start, 300000u);  // well short of the ten minutes
  EXPECT_EQ(looper.steps, 1);
}

TEST_F(LooperOnHeldClockTest, SuspendWaitsForTheStepInFlightAndHoldsBetweenSteps) {
  CountingLooper looper;
  looper.Hold(true);
  ASSERT_TRUE(looper.Start(10));
  ASSERT_TRUE(Eventually([&] { return looper.Holding(); }));

  std::atomic<bool> suspended{false};
  std::thread suspender([&] {
    looper.Suspend();
    suspended = true;
  });
  // Suspend must not return while the step runs (its bounded wait stands
  // with the clock).
  ASSERT_TRUE(Eventually([&] { return suspended || clock.Waiting() == 1; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(suspended);
  EXPECT_EQ(looper.inStep, 1);
  looper.Hold(false);
  suspender.join();
  EXPECT_TRUE(suspended);
  EXPECT_FALSE(looper.IsInStep());
  EXPECT_FALSE(looper.IsActive());

  // No step while suspended; a second Suspend does nothing.
  const int steps = looper.steps;
  looper.Suspend();
  for (int i = 0; i < 50; ++i) {  // fifty intervals
    clock.Advance(10);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(looper.steps, steps);

  looper.Resume();
  EXPECT_TRUE(looper.IsActive());
  looper.Resume();  // already running: nothing
  ASSERT_TRUE(AdvanceUntil([&] { return looper.steps >= steps + 3; }));
  EXPECT_FALSE(looper.overlapped);
}

TEST_F(LooperTest, SuspendGivesUpWaitingForAStepThatDoesNotEnd) {
  CountingLooper looper;
  looper.Hold(true);
  ASSERT_TRUE(looper.Start(10));
  ASSERT_TRUE(Eventually([&] { return looper.Holding(); }));
  const uint64_t start = clock.NowMs();
  looper.Suspend();
  const uint64_t waited = clock.NowMs() - start;
  EXPECT_GE(waited, static_cast<uint64_t>(MLooper::kSuspendWaitMs));
  EXPECT_LT(waited, static_cast<uint64_t>(MLooper::kSuspendWaitMs) + 3000);
  looper.Hold(false);
  looper.StopAndJoin();
  EXPECT_EQ(looper.steps, 1);  // the suspension held after the long step
}

TEST_F(LooperTest, RestartJoinsTheOldWorkerFirst) {
  CountingLooper looper;
  for (int round = 0; round < 5; ++round) {
    ASSERT_TRUE(looper.Start(1));
    ASSERT_TRUE(Eventually([&] { return looper.steps >= 2 * (round + 1); }));
  }
  looper.StopAndJoin();
  EXPECT_FALSE(looper.overlapped);  // never two workers stepping at once
}

// Counts worker threads that have ended: a thread-local object of each worker
// is destroyed when its thread exits, before a join of it returns.
std::atomic<int> gWorkersEnded{0};
struct WorkerExitMarker {
  bool armed = false;
  ~WorkerExitMarker() {
    if (armed) ++gWorkersEnded;
  }
};

class MarkedLooper : public CountingLooper {
 public:
  void Step() override {
    static thread_local WorkerExitMarker marker;
    marker.armed = true;
    CountingLooper::Step();
  }
};

// A restart while the old worker is still inside its step: Start returns only
// once that worker has finished its step and its thread has ended, so never
// two workers run the owner's steps side by side (a Start that let the old
// thread go would return at once, with the old worker still running).
TEST_F(LooperTest, RestartWaitsUntilTheOldWorkerHasEnded) {
  gWorkersEnded = 0;
  MarkedLooper looper;
  looper.Hold(true);
  ASSERT_TRUE(looper.Start(1));
  ASSERT_TRUE(Eventually([&] { return looper.Holding(); }));

  std::atomic<bool> returned{false};
  std::atomic<int> endedAtReturn{-1};
  std::thread restarter([&] {
    EXPECT_TRUE(looper.Start(1));
    endedAtReturn = gWorkersEnded.load();
    returned = true;
  });
  // The restart has asked the old worker to stop (it is waiting for it) or,
  // wrongly, has already returned.
  ASSERT_TRUE(Eventually([&] { return returned.load() || looper.IsStopRequested(); }));
  looper.Hold(false);
  restarter.join();
  EXPECT_EQ(endedAtReturn, 1) << "Start returned while the old worker was still running";
  ASSERT_TRUE(Eventually([&] { return looper.steps >= 2; }));  // the new worker steps
  looper.StopAndJoin();
  EXPECT_EQ(gWorkersEnded, 2);
  EXPECT_FALSE(looper.overlapped);
}

TEST_F(LooperOnHeldClockTest, StopEndsASuspendedWorker) {
  CountingLooper looper;
  ASSERT_TRUE(looper.Start(10));
  ASSERT_TRUE(Eventually([&] { return looper.steps >= 1; }));
  looper.Suspend();
  looper.RequestStop();
  ASSERT_TRUE(Eventually([&] { return !looper.HasThread(); }));
}

TEST_F(LooperOnHeldClockTest, DestructionStopsResumesAndJoins) {
  std::atomic<int> steps{0};
  {
    CountingLooper looper;
    ASSERT_TRUE(looper.Start(600000));
    ASSERT_TRUE(Eventually([&] { return looper.steps >= 1 && clock.Waiting() == 1; }));  // in its pause
    looper.Suspend();
    steps = looper.steps.load();
  }  // must neither hang nor leave a thread running
  EXPECT_EQ(steps, 1);
}

}  // namespace
