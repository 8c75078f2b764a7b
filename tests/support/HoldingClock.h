#pragma once
// A ManualClock whose other threads stand still while the test holds it: on
// the thread that made it, time moves only as the code waits (a wait nothing
// ends jumps to its deadline, as on ManualClock); any other thread that
// sleeps or waits on it while it is held stands there, the clock unmoved,
// until the test releases it.  Lets a test keep another thread inside an
// exchange (holding the camera lock, say) while its own thread's time-outs
// run out exactly, however busy the machine is.  A thread held longer than
// testsupport::kPatience of real time goes on, so a hung test fails instead
// of hanging.
//
//   testsupport::HoldingClock clock;  platform::ScopedClock on(&clock);
//   clock.HoldWhen([&] { return CommandSent("CMV"); });  // or Hold(): at once
//   std::thread mover([&] { camera.MoveCarriageTo(5000); });
//   ASSERT_TRUE(testsupport::WaitUntil([&] { return clock.Standing() == 1; }));
//   ...  clock.Release();  mover.join();

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/Clock.h"
#include "tests/support/Wait.h"

namespace testsupport {

class HoldingClock final : public platform::Clock {
 public:
  uint64_t NowMs() override { return now_.load(); }
  void SleepMs(uint32_t ms) override {
    StandWhileHeld(nullptr, nullptr);
    now_ += ms;
  }
  bool WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lk, uint64_t deadlineMs,
                 const std::function<bool()>& pred) override {
    if (pred()) return true;
    StandWhileHeld(&cv, &lk, &pred);
    if (pred()) return true;
    uint64_t now = now_.load();
    while (now < deadlineMs && !now_.compare_exchange_weak(now, deadlineMs)) {
    }
    return pred();
  }

  void Hold() {
    HoldWhen([] { return true; });
  }
  // Holds from the moment `from` holds, as another thread next sleeps or
  // waits (it is asked there, on that thread, with no lock of the clock's).
  void HoldWhen(std::function<bool()> from) {
    std::lock_guard lk(mutex_);
    from_ = std::move(from);
    held_ = true;
  }
  void Release() { held_ = false; }
  // Threads standing on the clock now.
  int Standing() const { return standing_.load(); }

 private:
  // Another thread stands while the clock is held (a waiter also stops
  // standing when what it waits for happens).
  void StandWhileHeld(std::condition_variable* cv, std::unique_lock<std::mutex>* lk,
                      const std::function<bool()>* pred = nullptr) {
    if (std::this_thread::get_id() == testThread_ || !held_) return;
    std::function<bool()> from;
    {
      std::lock_guard guard(mutex_);
      from = from_;
    }
    if (!from || !from()) return;
    ++standing_;
    const auto giveUp = std::chrono::steady_clock::now() + kPatience.ms;
    while (held_ && !(pred && (*pred)()) && std::chrono::steady_clock::now() < giveUp) {
      if (cv) {
        cv->wait_for(*lk, std::chrono::milliseconds(1));
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    --standing_;
  }

  const std::thread::id testThread_ = std::this_thread::get_id();
  std::atomic<uint64_t> now_{1000};
  std::atomic<bool> held_{false};
  std::mutex mutex_;
  std::function<bool()> from_;
  std::atomic<int> standing_{0};
};

}  // namespace testsupport
