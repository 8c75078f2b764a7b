#pragma once
// Holds the simulated insert at the next request made from a thread of a
// given name until the test lets it go.  The thread waits inside its exchange
// (with the camera lock and the insert's lock held), so whatever the program
// does meanwhile happens while that exchange is unanswered, however slowly the
// machine runs: the hold ends on the test's Release(), never on a time-out.
// Other threads touching the insert wait for it too.
//
// With kStopClock the program's clock (the process clock, which goes on from
// the camera's) stands still from the moment the request is held until it is
// released, so no deadline of the program passes meanwhile: a wait asked for
// during the hold is as long afterwards as it would have been without it.
// The insert's own clock runs on.
//
//   testsupport::HeldCommand hold(camera.Insert(), "stage", HeldCommand::kStopClock);
//   gPanoControl->StartSceneMode();
//   ASSERT_TRUE(PumpUntil([&] { return hold.Held(); }));
//   ...  // checks while the stage worker's first command is unanswered
//   hold.Release();

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "tests/support/HoldableClock.h"
#include "simulator/SimulatedInsert.h"

namespace testsupport {

class HeldCommand {
 public:
  enum ClockWhileHeld { kClockRuns, kStopClock };

  HeldCommand(sim::SimulatedInsert& insert, std::string threadName, ClockWhileHeld clock = kClockRuns)
      : state_(std::make_shared<State>()), base_(platform::GetClock()), clock_(Kept(base_)) {
    state_->threadName = std::move(threadName);
    state_->stopClock = clock == kStopClock;
    if (state_->stopClock) platform::SetClock(&clock_);
    insert.AddClockHook([s = state_, c = &clock_](sim::CameraState&, uint64_t) {
      std::unique_lock lk(s->m);
      if (!s->armed || CurrentThreadName() != s->threadName) return false;
      s->armed = false;
      s->held = true;
      if (s->stopClock) c->Hold();
      s->cv.wait(lk, [&] { return s->released; });
      return false;
    });
  }
  ~HeldCommand() {
    Release();
    if (state_->stopClock) platform::SetClock(&base_);
  }
  HeldCommand(const HeldCommand&) = delete;
  HeldCommand& operator=(const HeldCommand&) = delete;

  // True once the thread has been stopped at its request (and stays true).
  bool Held() const {
    std::lock_guard lk(state_->m);
    return state_->held;
  }
  // Lets the held request go on (or disarms the hold if none came); the
  // clock runs again.
  void Release() {
    {
      std::lock_guard lk(state_->m);
      state_->armed = false;
      state_->released = true;
    }
    clock_.Release();
    state_->cv.notify_all();
  }

  static std::string CurrentThreadName() {
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
  }

 private:
  struct State {
    std::mutex m;
    std::condition_variable cv;
    std::string threadName;
    bool stopClock = false;
    bool armed = true, held = false, released = false;
  };
  // A program thread that read the process clock during the hold may still
  // be inside it after the hold has ended (the panel's poll in its pause), so
  // the clock is kept for the rest of the process.
  static HoldableClock& Kept(platform::Clock& base) {
    static std::mutex m;
    static auto* const kept = new std::vector<std::unique_ptr<HoldableClock>>;
    std::lock_guard lk(m);
    kept->push_back(std::make_unique<HoldableClock>(base));
    return *kept->back();
  }

  std::shared_ptr<State> state_;
  platform::Clock& base_;
  HoldableClock& clock_;
};

}  // namespace testsupport
