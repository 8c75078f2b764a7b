#pragma once
// While a NoNewThreads lives, this process can start no thread: std::thread
// throws std::system_error (EAGAIN, "Resource temporarily unavailable"), as
// it does when the system's limit of threads or the memory for their stacks
// runs out.  The program is not told: it meets the failure where it starts a
// thread.
//
// How: the process's default stack size for new threads (what `ulimit -s`
// sets at a program's start) becomes larger than the address space, so the
// stack of a new thread cannot be mapped.  RLIMIT_NPROC would be the plain
// limit, but it does not bind root, and the suite also runs as root.  Threads
// already running go on; the old default comes back at the end of the scope.
//
//   { testsupport::NoNewThreads none; ClickPanelButton(...); }   // the click's start fails

#include <gtest/gtest.h>
#include <pthread.h>

#include <cstddef>
#include <system_error>
#include <thread>

namespace testsupport {

class NoNewThreads {
 public:
  NoNewThreads() {
    ok_ = pthread_getattr_default_np(&saved_) == 0;
    pthread_attr_t huge;
    pthread_attr_init(&huge);
    ok_ = ok_ && pthread_attr_setstacksize(&huge, size_t{1} << 47) == 0 && pthread_setattr_default_np(&huge) == 0;
    pthread_attr_destroy(&huge);
    EXPECT_TRUE(ok_) << "the default thread stack could not be set";
  }
  ~NoNewThreads() {
    if (ok_) pthread_setattr_default_np(&saved_);
    pthread_attr_destroy(&saved_);
  }
  NoNewThreads(const NoNewThreads&) = delete;
  NoNewThreads& operator=(const NoNewThreads&) = delete;

  // True when a std::thread cannot be started now (the scope works here).
  static bool ThreadStartFails() {
    try {
      std::thread t([] {});
      t.join();
      return false;
    } catch (const std::system_error&) {
      return true;
    }
  }

 private:
  pthread_attr_t saved_{};
  bool ok_ = false;
};

}  // namespace testsupport
