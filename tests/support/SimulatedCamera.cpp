/*
 * Builds the simulated insert on the chosen clock and the temporary folder, and installs it as the
 * process's camera. The constructor and Restart share Start, but only the constructor sets the
 * model, firmware and transport.
 */
#include "tests/support/SimulatedCamera.h"

namespace testsupport {

namespace {

platform::Clock& FastClock(double factor) {
  RunningClock::Instance().SetFactor(factor);
  return RunningClock::Instance();
}

}  // namespace

// A given clock wins over manualClock; FastClock runs only when neither is chosen, so otherwise
// the shared clock's factor stays as it was.
SimulatedCamera::SimulatedCamera(Options options)
    : options_(options),
      dir_("pelorin-simcam"),
      clock_(options.clock         ? *options.clock
             : options.manualClock ? static_cast<platform::Clock&>(manualClock_)
                                   : FastClock(options.clockFactor)),
      scopedClock_(&clock_) {
  Start();
  // A fresh camera of the chosen model; a restart keeps what it has become.
  insert_->WithState([&](sim::CameraState& s) {
    s.modelCode = options_.modelCode;
    s.firmwareVersion = options_.firmwareVersion;
    s.transport = options_.transport;
    return true;
  });
}

SimulatedCamera::~SimulatedCamera() {
  // Uninstalled before the fixture lets go of its own reference.
  sim::InstallSimulatedCamera(nullptr);
  insert_.reset();
}

void SimulatedCamera::Restart() {
  sim::InstallSimulatedCamera(nullptr);
  insert_.reset();
  Start();
}

void SimulatedCamera::Start() {
  sim::InsertConfig config;
  config.stateDir = dir_.Path();
  config.clock = &clock_;
  config.replyLatencyMs = options_.replyLatencyMs;
  insert_ = std::make_shared<sim::SimulatedInsert>(config);
  sim::InstallSimulatedCamera(insert_);
}

}  // namespace testsupport
