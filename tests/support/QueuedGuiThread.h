#pragma once
// The test's thread as the GUI thread of the Qt-free layers: the calls
// workers hand over (Post, Send, Run off it) queue until the test runs them
// (PumpUntil, RunQueued, Drain) or a join on it does.  A join on it runs them
// until the worker has ended and none is left, as the program's dispatcher
// does; a call run meanwhile that joins the same thread waits for the join in
// progress; off it a join is a plain one.  Made on the thread that is to be
// the GUI thread; installed with platform::ScopedGuiThread.
//
//   testsupport::QueuedGuiThread gui;
//   platform::ScopedGuiThread scoped{&gui};
//   ASSERT_TRUE(gui.PumpUntil([&] { return done; }));

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/GuiThread.h"
#include "tests/support/Wait.h"

namespace testsupport {

class QueuedGuiThread final : public platform::GuiThread {
 public:
  bool Post(std::function<void()> call) override {
    {
      std::lock_guard lk(mu_);
      calls_.push_back(std::move(call));
    }
    cv_.notify_all();
    return true;
  }
  bool Run(std::function<void()> call) override {
    if (OnIt()) {
      call();
      return true;
    }
    return Post(std::move(call));
  }
  bool Send(std::function<void()> call) override {
    if (OnIt()) {
      call();
      return true;
    }
    auto done = std::make_shared<bool>(false);
    Post([this, call = std::move(call), done] {
      call();
      std::lock_guard lk(mu_);
      *done = true;
    });
    std::unique_lock lk(mu_);
    cv_.wait(lk, [&] { return *done; });
    return true;
  }
  void Join(std::thread& worker) override {
    if (!OnIt()) {
      if (worker.joinable()) worker.join();
      return;
    }
    std::shared_ptr<bool> ended;
    std::thread joiner;
    {
      std::lock_guard lk(mu_);
      if (auto it = joining_.find(&worker); it != joining_.end()) {
        ended = it->second;
      } else {
        if (!worker.joinable()) return;
        ended = std::make_shared<bool>(false);
        joining_.emplace(&worker, ended);
        try {
          joiner = std::thread([this, &worker, ended] {
            worker.join();
            {
              std::lock_guard lk(mu_);
              *ended = true;
              joining_.erase(&worker);
            }
            cv_.notify_all();
          });
        } catch (const std::system_error&) {
          joining_.erase(&worker);  // as the dispatcher: nothing run, nothing joined
          throw;
        }
      }
    }
    ++joins;
    for (;;) {
      std::function<void()> call;
      {
        std::unique_lock lk(mu_);
        cv_.wait(lk, [&] { return *ended || !calls_.empty(); });
        if (calls_.empty()) break;
        call = std::move(calls_.front());
        calls_.pop_front();
      }
      call();
      cv_.notify_all();
    }
    if (joiner.joinable()) joiner.join();
  }

  // Runs what is queued now and returns.
  void RunQueued() {
    while (RunNext()) {
    }
  }
  // Runs the next call; waits a short slice for one (the state a test waits
  // for may change without a call).
  void RunOneCall() {
    {
      std::unique_lock lk(mu_);
      cv_.wait_for(lk, std::chrono::milliseconds(2), [&] { return !calls_.empty(); });
    }
    RunNext();
  }
  // Runs the calls until pred holds (checked between calls) or the real-time
  // limit passes; false on the limit.
  bool PumpUntil(const std::function<bool()>& pred, WaitLimit limit = kPatience) {
    return PollUntil(
        pred, [this] { RunOneCall(); }, limit);
  }
  // Runs the calls until none is queued.
  void Drain() {
    PumpUntil([this] {
      std::lock_guard lk(mu_);
      return calls_.empty();
    });
  }

  std::atomic<int> joins{0};  // joins on it that went through a helper thread

 private:
  bool OnIt() const { return std::this_thread::get_id() == gui_; }
  bool RunNext() {
    std::function<void()> call;
    {
      std::lock_guard lk(mu_);
      if (calls_.empty()) return false;
      call = std::move(calls_.front());
      calls_.pop_front();
    }
    call();
    cv_.notify_all();
    return true;
  }

  const std::thread::id gui_ = std::this_thread::get_id();
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> calls_;
  std::map<const std::thread*, std::shared_ptr<bool>> joining_;
};

}  // namespace testsupport
