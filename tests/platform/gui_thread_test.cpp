#include "platform/GuiThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/GuiOwnedWorker.h"
#include "tests/support/QueuedGuiThread.h"

namespace {

// A road that records what it is handed and runs it.
class RecordingRoad final : public platform::GuiThread {
 public:
  explicit RecordingRoad(std::string name) : name_(std::move(name)) {}
  bool Send(std::function<void()> call) override { return Record("send", call); }
  bool Post(std::function<void()> call) override { return Record("post", call); }
  bool Run(std::function<void()> call) override { return Record("run", call); }
  void Join(std::thread& worker) override {
    seen.push_back(name_ + " join");
    worker.join();
  }
  std::vector<std::string> seen;

 private:
  bool Record(const char* what, const std::function<void()>& call) {
    seen.push_back(name_ + " " + what);
    call();
    return true;
  }
  std::string name_;
};

// Without a road every call runs on the calling thread, and a join is plain.
TEST(GuiThread, WithoutARoadCallsRunOnTheCallingThread) {
  const std::thread::id self = std::this_thread::get_id();
  std::vector<std::thread::id> ran;
  auto call = [&] { ran.push_back(std::this_thread::get_id()); };
  EXPECT_TRUE(platform::Gui().Send(call));
  EXPECT_TRUE(platform::Gui().Post(call));
  EXPECT_TRUE(platform::Gui().Run(call));
  EXPECT_EQ(ran, (std::vector<std::thread::id>{self, self, self}));
  bool workerRan = false;
  std::thread worker([&] { workerRan = true; });
  platform::Gui().Join(worker);
  EXPECT_TRUE(workerRan);
  EXPECT_FALSE(worker.joinable());
}

// A scoped road puts back the one it replaced (a program started inside a
// test program leaves the test program's road in place).
TEST(GuiThread, ScopedRoadsPutBackTheOneTheyReplaced) {
  RecordingRoad outer("outer"), inner("inner");
  {
    platform::ScopedGuiThread a(&outer);
    {
      platform::ScopedGuiThread b(&inner);
      platform::Gui().Send([] {});
    }
    platform::Gui().Post([] {});
    std::thread worker([] {});
    platform::Gui().Join(worker);
  }
  EXPECT_EQ(inner.seen, std::vector<std::string>{"inner send"});
  EXPECT_EQ(outer.seen, (std::vector<std::string>{"outer post", "outer join"}));
  int ran = 0;
  platform::Gui().Run([&] { ++ran; });  // the direct road again
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(outer.seen.size(), 2u);
}

// Calls handed over to receivers and plain ones run in the one order they
// were handed over in; a receiver gone while its calls are queued (here by
// a call before them) has them dropped, and a call that has begun runs to
// its end though it ends its own receiver.
TEST(GuiReceiver, CallsToAReceiverGoneAreDroppedAndAllOthersKeepTheirOrder) {
  testsupport::QueuedGuiThread gui;
  platform::ScopedGuiThread scoped{&gui};
  auto a = std::make_unique<platform::GuiReceiver>();
  std::optional<platform::GuiReceiver> b(std::in_place);
  std::vector<std::string> log;  // the GUI thread's
  std::thread worker([&] {
    platform::GuiThread& road = platform::Gui();
    EXPECT_TRUE(road.Post([&] { log.push_back("plain 1"); }));
    EXPECT_TRUE(road.Post(*a, [&] { log.push_back("a 2"); }));
    EXPECT_TRUE(road.Run(*b, [&] { log.push_back("b 3"); }));
    EXPECT_TRUE(road.Post([&] { log.push_back("plain 4"); }));
    EXPECT_TRUE(road.Post(*a, [&] {
      log.push_back("a 5 ends a");
      a.reset();
      log.push_back("a 5 goes on");
    }));
    EXPECT_TRUE(road.Post(*a, [&] { log.push_back("a 6"); }));
    EXPECT_TRUE(road.Post([&] {
      log.push_back("plain 7 ends b");
      b.reset();
    }));
    EXPECT_TRUE(road.Post(*b, [&] { log.push_back("b 8"); }));
    EXPECT_TRUE(road.Post([&] { log.push_back("plain 9"); }));
  });
  worker.join();
  gui.RunQueued();
  EXPECT_EQ(log, (std::vector<std::string>{"plain 1", "a 2", "b 3", "plain 4", "a 5 ends a", "a 5 goes on",
                                           "plain 7 ends b", "plain 9"}));
  // Handed over once it is gone: refused at once.
  platform::GuiReceiver c;
  c.Close();
  EXPECT_FALSE(platform::Gui().Post(c, [&] { log.push_back("c"); }));
  EXPECT_FALSE(platform::Gui().Run(c, [&] { log.push_back("c"); }));
  EXPECT_FALSE(platform::Gui().Send(c, [&] { log.push_back("c"); }));
  gui.RunQueued();
  EXPECT_EQ(log.size(), 8u);
}

// A sent call tells whether it ran: not when its receiver went while it
// waited in the queue.
TEST(GuiReceiver, ASendToAReceiverGoneWhileItWaitsReturnsFalseUnrun) {
  testsupport::QueuedGuiThread gui;
  platform::ScopedGuiThread scoped{&gui};
  platform::GuiReceiver open, closing;
  std::vector<std::string> log;
  bool sentToOpen = false, sentToClosing = true;  // read once the worker has ended
  std::atomic<bool> done{false};
  std::thread worker([&] {
    sentToOpen = platform::Gui().Send(open, [&] { log.push_back("open"); });
    platform::Gui().Post([&] { closing.Close(); });
    sentToClosing = platform::Gui().Send(closing, [&] { log.push_back("closing"); });
    done = true;
  });
  ASSERT_TRUE(gui.PumpUntil([&] { return done.load(); }));
  worker.join();
  EXPECT_TRUE(sentToOpen);
  EXPECT_FALSE(sentToClosing);
  EXPECT_EQ(log, std::vector<std::string>{"open"});
}

// An owner whose destructor closes its receiver before it joins its worker:
// the calls the join runs are the others', never the owner's.
TEST(GuiReceiver, AnOwnerThatClosesBeforeItsJoinGetsNoCallInIt) {
  testsupport::QueuedGuiThread gui;
  platform::ScopedGuiThread scoped{&gui};
  std::vector<std::string> log;
  struct Owner {
    explicit Owner(std::vector<std::string>& l) : log(l) {}
    ~Owner() {
      receiver.Close();
      worker.Join();
    }
    std::vector<std::string>& log;
    platform::GuiOwnedWorker worker{"owner"};
    platform::GuiReceiver receiver;
  };
  auto owner = std::make_unique<Owner>(log);
  std::atomic<bool> posted{false};
  ASSERT_EQ(owner->worker.Start([&, o = owner.get()] {
    platform::Gui().Post(o->receiver, [&, o] { o->log.push_back("owner's"); });
    platform::Gui().Post([&] { log.push_back("plain"); });
    posted = true;
  }),
            platform::WorkerStart::kStarted);
  while (!posted.load()) std::this_thread::yield();
  owner.reset();  // joins on the GUI thread, running what is queued
  EXPECT_EQ(log, std::vector<std::string>{"plain"});
  EXPECT_GE(gui.joins.load(), 1);
}

}  // namespace
