#pragma once
// One upward seam: the place where a lower layer finds the object of a higher
// layer that implements one of its interfaces.  The application installs every
// seam at start-up (app/seams/Seams.cpp) and removes it at exit, after the workers
// have been joined; tests install their own implementations.
//
// Any thread may call Get(); Install and Remove run while no worker uses the
// seam.  Get() is null while nothing is installed: the caller then does what a
// program without that part does.
//
//   platform::Seam<CameraHost> gCameraHostSeam;
//   if (CameraHost* host = gCameraHostSeam.Get()) host->PostStatusText(text);

#include <atomic>

namespace platform {

template <class Interface>
class Seam {
 public:
  void Install(Interface* implementation) { slot_.store(implementation, std::memory_order_release); }
  // Removes `implementation` only while it is the installed one (so an
  // object that goes away never removes its successor).
  void Remove(Interface* implementation) {
    Interface* expected = implementation;
    slot_.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
  }
  Interface* Get() const { return slot_.load(std::memory_order_acquire); }
  bool IsInstalled() const { return Get() != nullptr; }

 private:
  std::atomic<Interface*> slot_{nullptr};
};

// A seam whose target is not built yet: until an implementation is
// installed (tests), Get() answers with the placeholder, whose defaults behave
// as a program without that part.
template <class Interface>
class PendingSeam {
 public:
  void Install(Interface* implementation) { slot_.Install(implementation); }
  void Remove(Interface* implementation) { slot_.Remove(implementation); }
  Interface& Get() {
    Interface* p = slot_.Get();
    return p ? *p : placeholder_;
  }
  bool IsInstalled() const { return slot_.IsInstalled(); }

 private:
  Seam<Interface> slot_;
  Interface placeholder_;
};

}  // namespace platform
