#pragma once
// Events in the style the camera layer is written against: an auto-reset
// event (one waiter passes per Set) and a manual-reset event (stays set until
// Reset).  Waits run on the process clock.

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace platform {

class AutoResetEvent {
 public:
  explicit AutoResetEvent(bool initiallySet = false) : set_(initiallySet) {}
  void Set();
  void Reset();
  // Waits up to ms milliseconds; true when the event was set (and is now reset).
  bool Wait(uint32_t ms);

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool set_;
};

class ManualResetEvent {
 public:
  explicit ManualResetEvent(bool initiallySet = false) : set_(initiallySet) {}
  void Set();
  void Reset();
  bool IsSet();
  // Waits up to ms milliseconds; true when the event is set.
  bool Wait(uint32_t ms);

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool set_;
};

}  // namespace platform
