#pragma once
// The GUI thread's side of a wait: handles events (the calls workers hand to
// the GUI thread among them) until a condition holds.  See tests/support/Wait.h
// for the limit.
//
//   ASSERT_TRUE(PumpUntil([&] { return view->Prescan().Completed() == 1; }));
//   PumpFor(200);  // nothing is meant to happen: give it the chance to

#include <QCoreApplication>
#include <QEventLoop>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "platform/qt/GuiDispatcher.h"
#include "tests/support/Wait.h"

namespace testsupport {

inline void PumpEventsOnce() {
  QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

template <class Done>
bool PumpUntil(Done&& done, WaitLimit limit = kPatience) {
  return PollUntil(done, PumpEventsOnce, limit);
}

// Handles events for a while; for checks that something does not happen.
inline void PumpFor(WaitLimit time) {
  PollUntil([] { return false; }, PumpEventsOnce, time);
}

// Handles events until every call handed to the GUI thread before now has run
// (the road is one queue, in order): what a worker posted before the test saw
// it wait is then on the screen.
inline bool PumpHandedOverCalls() {
  auto ran = std::make_shared<std::atomic<bool>>(false);
  if (!platform::PostToGui([ran] { ran->store(true); })) return false;
  return PumpUntil([&] { return ran->load(); });
}

}  // namespace testsupport
