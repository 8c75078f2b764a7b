#pragma once
// Test fixture: a simulated camera insert in a fresh temporary folder,
// installed as the process's device provider, on the fast RunningClock (it
// loses the time the process is stopped or not run, so no deadline passes
// while nothing could act on it), also installed as the process clock (or on
// a ManualClock, for code that waits on one thread).  Everything is restored
// on destruction (the system device provider and the system clock).
//
//   testsupport::SimulatedCamera cam;                 // USB, model 6, fast clock
//   testsupport::SimulatedCamera cam({.transport = sim::Transport::Scsi});
//   testsupport::SimulatedCamera cam({.manualClock = true});  // exact times
//   cam.Insert().AddFault(...);  cam.Insert().Log();  cam.Restart();
//   cam.Unplug();  cam.Replug();

#include <filesystem>
#include <memory>

#include "platform/Clock.h"
#include "simulator/SimulatedInsert.h"
#include "tests/support/ManualClock.h"
#include "tests/support/RunningClock.h"
#include "tests/support/TempDir.h"

namespace testsupport {

class SimulatedCamera {
 public:
  struct Options {
    sim::Transport transport = sim::Transport::Usb;
    double clockFactor = 20.0;     // virtual ms per real ms
    uint32_t replyLatencyMs = 0;   // of every command reply, on the clock
    uint16_t modelCode = 6;
    uint16_t firmwareVersion = 0x01F9;
    // A ManualClock instead of the fast one: time moves only as the code
    // waits, so replies, time-outs and moves come at exact times however busy
    // the machine is.  Only for code that runs its waits on one thread.
    bool manualClock = false;
    // The test's own clock instead of either (e.g. a HoldableClock); it must
    // outlive the camera.
    platform::Clock* clock = nullptr;
  };

  SimulatedCamera() : SimulatedCamera(Options{}) {}
  explicit SimulatedCamera(Options options);
  ~SimulatedCamera();
  SimulatedCamera(const SimulatedCamera&) = delete;
  SimulatedCamera& operator=(const SimulatedCamera&) = delete;

  sim::SimulatedInsert& Insert() { return *insert_; }
  const std::shared_ptr<sim::SimulatedInsert>& InsertPtr() const { return insert_; }
  platform::Clock& Clock() { return clock_; }
  const std::filesystem::path& StateDir() const { return dir_.Path(); }

  // Drops the insert and starts a new one over the same folder (a power
  // cycle: only what is kept on disk survives), installed in its place.
  void Restart();
  // Pulls the cable: every transfer fails as for a device that is gone, and
  // the device search finds nothing.  Plugged back in, the device is found
  // again; channels opened before stay dead, as on a real bus.
  void Unplug() { insert_->Unplug(); }
  void Replug() { insert_->Replug(); }

 private:
  void Start();

  Options options_;
  TempDir dir_;
  ManualClock manualClock_;
  platform::Clock& clock_;
  platform::ScopedClock scopedClock_;
  std::shared_ptr<sim::SimulatedInsert> insert_;
};

}  // namespace testsupport
