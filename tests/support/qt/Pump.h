#pragma once
// The GUI thread's side of a wait: handles events (the calls workers hand to
// the GUI thread among them) until a condition holds.  See tests/support/Wait.h
// for the limit.
//
//   ASSERT_TRUE(PumpUntil([&] { return view->Prescan().Completed() == 1; }));
//   PumpFor(200);  // nothing is meant to happen: give it the chance to

#include <QCoreApplication>
#include <QEventLoop>

#include <chrono>
#include <thread>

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

}  // namespace testsupport
