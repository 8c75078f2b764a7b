// The one starter of GUI-owned workers, on a road whose GUI thread is the
// test's: a start joins the last worker first (running the calls it hands
// over meanwhile), a start made by a call that join runs wins over the start
// whose join ran it, a worker whose body has returned is joined without the
// road, a loop worker's next thread joins its last one, and a thread that
// cannot be had is reported, not thrown.
#include "platform/GuiOwnedWorker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/GuiThread.h"
#include "tests/support/NoNewThreads.h"
#include "tests/support/QueuedGuiThread.h"

namespace {

using platform::WorkerStart;

class GuiOwnedWorkerTest : public ::testing::Test {
 protected:
  void Note(const std::string& e) {
    std::lock_guard lk(mu_);
    events_.push_back(e);
  }
  std::vector<std::string> Events() {
    std::lock_guard lk(mu_);
    return events_;
  }
  testsupport::QueuedGuiThread road;  // the test thread as the GUI thread; `joins` counts its joins
  platform::ScopedGuiThread scoped{&road};
  platform::GuiOwnedWorker worker{"test worker"};

 private:
  std::mutex mu_;
  std::vector<std::string> events_;
};

// A start while the last worker still runs waits for it, running what it
// hands over (it waits in Send until the GUI thread has run its call).
TEST_F(GuiOwnedWorkerTest, AStartJoinsTheLastWorkerWhileRunningItsCalls) {
  std::atomic<bool> go{false};
  ASSERT_EQ(worker.Start([&] {
    while (!go.load()) std::this_thread::yield();
    platform::Gui().Send([&] { Note("first's call"); });
    Note("first ends");
  }),
            WorkerStart::kStarted);
  EXPECT_TRUE(worker.IsRunning());
  go = true;
  ASSERT_EQ(worker.Start([&] { Note("second"); }), WorkerStart::kStarted);
  worker.Join();
  EXPECT_EQ(Events(), (std::vector<std::string>{"first's call", "first ends", "second"}));
  EXPECT_FALSE(worker.IsRunning());
  EXPECT_FALSE(worker.HasThread());
}

// The marker turned on, off and on again, all queued before the first runs:
// the first "on" joins the last worker, and that join runs the second "on",
// which starts the worker.  The later start wins; the earlier one is told.
TEST_F(GuiOwnedWorkerTest, AStartMadeByACallItsJoinRunsWinsAndTheEarlierIsTold) {
  std::atomic<bool> go{false};
  ASSERT_EQ(worker.Start([&] {
    while (!go.load()) std::this_thread::yield();
    // What the GUI thread finds queued when the next start joins this worker.
    platform::Gui().Post([&] { Note("off"); });
    platform::Gui().Post([&] {
      const WorkerStart later = worker.Start([&] { platform::Gui().Post([&] { Note("later's body"); }); });
      Note(later == WorkerStart::kStarted ? "later started" : "later not started");
    });
    platform::Gui().Send([] {});  // ends once the GUI thread has run all three
  }),
            WorkerStart::kStarted);
  go = true;
  const WorkerStart earlier = worker.Start([&] { Note("earlier's body"); });
  EXPECT_EQ(earlier, WorkerStart::kSuperseded);
  worker.Join();
  road.RunQueued();
  EXPECT_EQ(Events(), (std::vector<std::string>{"off", "later started", "later's body"}));
  // The worker goes on as ever.
  EXPECT_EQ(worker.Start([&] { Note("next"); }), WorkerStart::kStarted);
  worker.Join();
  EXPECT_EQ(Events().back(), "next");
}

// A worker whose body has returned is joined without the road, and a start
// with no thread to be had answers kFailed and leaves the worker usable.
TEST_F(GuiOwnedWorkerTest, AThreadThatCannotBeHadIsReportedAndNothingIsLeft) {
  ASSERT_EQ(worker.Start([&] { Note("first"); }), WorkerStart::kStarted);
  while (worker.IsRunning()) std::this_thread::yield();
  {
    testsupport::NoNewThreads none;
    ASSERT_TRUE(testsupport::NoNewThreads::ThreadStartFails());
    EXPECT_EQ(worker.Start([&] { Note("never"); }), WorkerStart::kFailed);
    EXPECT_FALSE(worker.IsRunning());
    EXPECT_FALSE(worker.HasThread()) << "the ended worker was joined all the same";
  }
  EXPECT_EQ(road.joins.load(), 0);
  ASSERT_EQ(worker.Start([&] { Note("after"); }), WorkerStart::kStarted);
  worker.Join();
  EXPECT_EQ(Events(), (std::vector<std::string>{"first", "after"}));
}

// A loop worker started again while its last thread is still ending: the
// new thread joins the last one, so the start returns at once and runs none
// of the calls queued on the GUI thread; with no thread to be had the last
// thread stays the worker's, for the next start or join.
TEST_F(GuiOwnedWorkerTest, ALoopWorkersNextThreadJoinsTheLastOne) {
  std::atomic<bool> end{false};
  ASSERT_EQ(worker.Start([&] {
    Note("last");
    while (!end.load()) std::this_thread::yield();  // left its work, still ending
  }),
            WorkerStart::kStarted);
  road.Post([&] { Note("queued call"); });
  {
    testsupport::NoNewThreads none;
    EXPECT_EQ(worker.Start([&] { Note("never"); }, platform::LastThread::kJoinedByTheNew), WorkerStart::kFailed);
  }
  EXPECT_TRUE(worker.HasThread());
  ASSERT_EQ(worker.Start([&] { Note("next"); }, platform::LastThread::kJoinedByTheNew), WorkerStart::kStarted);
  EXPECT_EQ(road.joins.load(), 0);  // neither start waited on the road
  const auto beforeTheEnd = Events();
  EXPECT_EQ(std::count(beforeTheEnd.begin(), beforeTheEnd.end(), "queued call"), 0);
  end = true;
  worker.Join();
  EXPECT_FALSE(worker.HasThread());
  road.RunQueued();
  auto events = Events();
  events.erase(std::remove(events.begin(), events.end(), "queued call"), events.end());
  EXPECT_EQ(events, (std::vector<std::string>{"last", "next"}));
}

// Started from another thread (the scan loop starts the time-lapse
// countdown): the join there is a plain one, which runs none of the GUI
// thread's calls.
TEST_F(GuiOwnedWorkerTest, StartsFromAnotherThreadJoinPlainly) {
  const std::thread::id gui = std::this_thread::get_id();
  std::atomic<int> ranElsewhere{0};
  std::thread other([&] {
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(worker.Start([&, i] {
        Note("other " + std::to_string(i));
        platform::Gui().Post([&] { ranElsewhere += std::this_thread::get_id() != gui; });
      }),
                WorkerStart::kStarted);
    }
  });
  other.join();
  worker.Join();
  road.RunQueued();
  EXPECT_EQ(Events(), (std::vector<std::string>{"other 0", "other 1", "other 2"}));
  EXPECT_EQ(ranElsewhere.load(), 0);
}

}  // namespace
