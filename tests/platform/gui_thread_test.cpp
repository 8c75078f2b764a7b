#include "platform/GuiThread.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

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

}  // namespace
