#pragma once
// The clock a test holds still: for a wait in the code under test that
// another thread is meant to end, or a deadline of the program that must
// expire on the test's command, however slowly the machine runs the threads.
// (A wait on one thread alone wants ManualClock; a program left to run, the
// simulated camera's RunningClock.)
//
// Its time comes from one of two sources:
//  - manual (`HoldableClock clock;`): time moves only when a thread sleeps
//    (by the sleep's length) or the test moves it; unheld, a wait nothing
//    ends jumps to its deadline at once, as on ManualClock;
//  - running (`HoldableClock clock(20.0)`, or `HoldableClock clock(base)` over
//    another clock such as the process clock): it follows real time `factor`
//    times fast (or the base clock), less the time it was held.
//
// Hold() stops it for every thread: a wait lasts until its condition holds
// or the test moves the clock past its end (Advance, AdvanceTo); on a running
// clock a sleep waits the same way, on a manual one it still moves the clock.
// Release() lets it go on from where it stood.  Waiting() and Pending(ms) say
// when the threads the test drives are waiting, so it steps only then:
//
//   testsupport::HoldableClock clock;  clock.Hold();  platform::ScopedClock on(&clock);
//   ASSERT_TRUE(testsupport::WaitUntil([&] { return clock.Waiting() == 1; }));
//   clock.Advance(5000);  // the wait's time-out comes now, not before
//
// HoldOthersWhen(from) keeps the other threads where they are instead: from
// the moment `from` holds (asked on the waiting thread, as it next sleeps or
// waits), every thread but the one that made the clock stands there, the
// clock unmoved for it, until ReleaseOthers(); the test's own thread goes on
// and its time-outs run out exactly.  Keeps another thread inside an exchange
// (the camera lock held) while the test's own wait for the lock runs out:
//
//   testsupport::HoldableClock clock;  platform::ScopedClock on(&clock);
//   clock.HoldOthersWhen([&] { return CommandSent("CMV"); });
//   std::thread mover([&] { camera.MoveCarriageTo(5000); });
//   ASSERT_TRUE(testsupport::WaitUntil([&] { return clock.Standing() == 1; }));
//   ...  clock.ReleaseOthers();  mover.join();
//
// A thread held longer than testsupport::kPatience of real time goes on (a
// wait at its deadline), so a hung test fails instead of hanging.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "platform/Clock.h"
#include "tests/support/SleepByWaiting.h"
#include "tests/support/Wait.h"

namespace testsupport {

class HoldableClock final : public platform::Clock {
 public:
  // Manual time, from 1000 ms.
  HoldableClock() = default;
  // Real time `factor` times fast.
  explicit HoldableClock(double factor) : own_(std::in_place, factor), base_(&*own_) {}
  // The base clock's time (which must outlive this one).
  explicit HoldableClock(platform::Clock& base) : base_(&base) {}
  HoldableClock(const HoldableClock&) = delete;
  HoldableClock& operator=(const HoldableClock&) = delete;

  uint64_t NowMs() override {
    std::lock_guard lk(mu_);
    return NowLocked();
  }

  void SleepMs(uint32_t ms) override {
    StandWhileOthersHeld(nullptr, nullptr, nullptr);
    if (base_) {
      SleepByWaiting(*this, ms);
      return;
    }
    std::lock_guard lk(mu_);
    manualNow_ += ms;
  }

  bool WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lk, uint64_t deadlineMs,
                 const std::function<bool()>& pred) override {
    if (pred()) return true;
    PendingWait pending(*this, deadlineMs);
    StandWhileOthersHeld(&cv, &lk, &pred);
    const auto giveUp = std::chrono::steady_clock::now() + kPatience.ms;
    for (;;) {
      if (pred()) return true;
      bool held;
      uint64_t baseDeadline = 0, baseNow = 0;
      {
        std::lock_guard own(mu_);
        if (NowLocked() >= deadlineMs) break;
        held = held_;
        if (!held && !base_) {
          manualNow_ = deadlineMs;  // nothing else moves a manual clock
          break;
        }
        if (held && std::chrono::steady_clock::now() >= giveUp) {
          MoveHeldTo(deadlineMs);
          break;
        }
        if (base_) {
          baseDeadline = deadlineMs + lag_;
          baseNow = base_->NowMs();
        }
      }
      if (held) {
        // The code under test notifies cv; the test's step is seen within a slice.
        cv.wait_for(lk, std::chrono::milliseconds(1));
      } else {
        // Short waits on the base clock, so a hold that comes meanwhile is
        // seen before the base reaches the deadline.
        base_->WaitUntil(cv, lk, std::min(baseDeadline, baseNow + kBaseSliceMs), pred);
      }
    }
    return pred();
  }

  // Time stands still for every thread from now until Release().
  void Hold() {
    std::lock_guard lk(mu_);
    if (held_) return;
    heldAt_ = NowLocked();
    held_ = true;
  }
  // Lets the clock go on from where it stood.
  void Release() {
    std::lock_guard lk(mu_);
    if (!held_) return;
    if (base_) lag_ = base_->NowMs() - heldAt_;
    held_ = false;
  }
  bool Held() {
    std::lock_guard lk(mu_);
    return held_;
  }
  // Moves the clock on (a running one only while held); never back.
  void Advance(uint64_t ms) {
    std::lock_guard lk(mu_);
    MoveHeldTo(NowLocked() + ms);
  }
  void AdvanceTo(uint64_t ms) {
    std::lock_guard lk(mu_);
    MoveHeldTo(ms);
  }
  // Threads inside a wait now (on a running clock, sleeps too).
  int Waiting() {
    std::lock_guard lk(mu_);
    return static_cast<int>(pending_.size());
  }
  // Of those, the ones whose wait ends at ms.
  int Pending(uint64_t ms) {
    std::lock_guard lk(mu_);
    return static_cast<int>(pending_.count(ms));
  }
  // The earliest end of those waits; none while no thread waits.  Held, a
  // test that steps the clock to it again and again lets time pass only as
  // the code waits.
  std::optional<uint64_t> EarliestPending() {
    std::lock_guard lk(mu_);
    if (pending_.empty()) return std::nullopt;
    return *pending_.begin();
  }

  void HoldOthers() {
    HoldOthersWhen([] { return true; });
  }
  void HoldOthersWhen(std::function<bool()> from) {
    std::lock_guard lk(mu_);
    othersFrom_ = std::move(from);
    othersHeld_ = true;
  }
  void ReleaseOthers() { othersHeld_ = false; }
  // Threads standing now because the others are held.
  int Standing() const { return standing_.load(); }

 private:
  static constexpr uint64_t kBaseSliceMs = 20;

  struct PendingWait {
    PendingWait(HoldableClock& c, uint64_t ms) : clock(c) {
      std::lock_guard lk(clock.mu_);
      it = clock.pending_.insert(ms);
    }
    ~PendingWait() {
      std::lock_guard lk(clock.mu_);
      clock.pending_.erase(it);
    }
    HoldableClock& clock;
    std::multiset<uint64_t>::iterator it;
  };

  uint64_t NowLocked() const {
    if (!base_) return manualNow_;
    return held_ ? heldAt_ : base_->NowMs() - lag_;
  }
  void MoveHeldTo(uint64_t ms) {
    if (!base_) {
      manualNow_ = std::max(manualNow_, ms);
    } else if (held_) {
      heldAt_ = std::max(heldAt_, ms);
    }
  }

  // While the others are held, a thread other than the test's stands (a
  // waiter also stops standing when what it waits for happens).
  void StandWhileOthersHeld(std::condition_variable* cv, std::unique_lock<std::mutex>* lk,
                            const std::function<bool()>* pred) {
    if (std::this_thread::get_id() == testThread_ || !othersHeld_) return;
    std::function<bool()> from;
    {
      std::lock_guard guard(mu_);
      from = othersFrom_;
    }
    if (!from || !from()) return;
    ++standing_;
    const auto giveUp = std::chrono::steady_clock::now() + kPatience.ms;
    while (othersHeld_ && !(pred && (*pred)()) && std::chrono::steady_clock::now() < giveUp) {
      if (cv) {
        cv->wait_for(*lk, std::chrono::milliseconds(1));
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    --standing_;
  }

  std::optional<platform::ScaledClock> own_;
  platform::Clock* const base_ = nullptr;
  const std::thread::id testThread_ = std::this_thread::get_id();
  mutable std::mutex mu_;
  uint64_t manualNow_ = 1000;
  bool held_ = false;
  uint64_t heldAt_ = 0;
  uint64_t lag_ = 0;
  std::multiset<uint64_t> pending_;
  std::atomic<bool> othersHeld_{false};
  std::function<bool()> othersFrom_;
  std::atomic<int> standing_{0};
};

}  // namespace testsupport
