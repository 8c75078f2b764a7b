#pragma once
// Holds an MThreadSafe object's lock (the File Manager's) on a thread of its
// own, as a transfer thread does that the machine stops running in the middle
// of its progress update, so that every other taker's timed wait for the lock
// runs out.  The holder lets go only after the GUI thread has gone through
// what the test does next: LetGoAfterNextHandOver() before it, and the lock is
// released once the GUI thread next runs handed-over calls (inside the
// JoinFromGui of a close, or the test's own pump), then `afterRelease` runs on
// the holder's thread (e.g. the release of a camera request held meanwhile).
// Nothing depends on time: the order is the GUI thread's.
//
//   testsupport::StalledLockHolder stalled(*fm, [&] { chunk.Release(); });
//   ASSERT_TRUE(stalled.WaitUntilHolding());
//   stalled.LetGoAfterNextHandOver();
//   fm->close();  // its own wait for the lock runs out; the holder lets go in the join
//
// Threading: constructed, asked and destroyed on the GUI thread.

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "camera/EventLock.h"
#include "platform/qt/GuiDispatcher.h"
#include "tests/support/Wait.h"

namespace testsupport {

class StalledLockHolder {
 public:
  StalledLockHolder(MThreadSafe& lockable, std::function<void()> afterRelease = nullptr)
      : afterRelease_(std::move(afterRelease)) {
    thread_ = std::thread([this, &lockable] {
      while (!lockable.Lock(-1)) {
      }
      std::unique_lock lk(m_);
      holding_ = true;
      cv_.wait(lk, [&] { return letGo_; });
      lk.unlock();
      platform::SendToGui([] {});
      lockable.Unlock();
      if (afterRelease_) afterRelease_();
    });
  }
  ~StalledLockHolder() {
    LetGoAfterNextHandOver();
    platform::JoinFromGui(thread_);
  }
  StalledLockHolder(const StalledLockHolder&) = delete;
  StalledLockHolder& operator=(const StalledLockHolder&) = delete;

  bool WaitUntilHolding() {
    return WaitUntil([&] {
      std::lock_guard lk(m_);
      return holding_;
    });
  }
  void LetGoAfterNextHandOver() {
    {
      std::lock_guard lk(m_);
      letGo_ = true;
    }
    cv_.notify_all();
  }

 private:
  std::function<void()> afterRelease_;
  std::mutex m_;
  std::condition_variable cv_;
  bool holding_ = false, letGo_ = false;
  std::thread thread_;
};

}  // namespace testsupport
