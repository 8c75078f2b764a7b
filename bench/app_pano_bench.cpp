// The turntable's moves and the GUI thread, in the whole program offscreen on
// the simulated camera (fast clock, 20 x):
//
// BM_ObjectStepGuiBlocking: one Object step (90 degrees on the small stage)
// as the main frame asks for it between the images of a series.  Arg 0: on
// the stage worker (RunStageWork, as the program does); arg 1: the same step
// called on the GUI thread, for comparison.  The figures are real time: the
// longest stretch during which the GUI thread ran no event loop iteration
// ("max_gui_block_ms"), the time of the call made on the GUI thread
// ("gui_call_ms") and the move's own duration (the iteration time).  Goal:
// the longest block stays a few milliseconds, whatever the move's length.
#include <QApplication>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

#include "bench/BenchMain.h"
#include "app/PanoHookup.h"
#include "app/QVCameraApp.h"
#include "platform/Clock.h"
#include "simulator/SimulatedInsert.h"
#include "view/core/QVPanoControl.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void BM_ObjectStepGuiBlocking(benchmark::State& state) {
  const bool onWorker = state.range(0) == 0;
  std::string pattern = (fs::temp_directory_path() / "pelorin-bench-XXXXXX").string();
  if (!mkdtemp(pattern.data())) {
    state.SkipWithError("no scratch folder");
    return;
  }
  const fs::path dir = pattern;
  {
    platform::ScaledClock clock(20.0);
    platform::ScopedClock scopedClock(&clock);
    sim::InsertConfig config;
    config.stateDir = dir;
    config.clock = &clock;
    config.replyLatencyMs = 0;
    sim::InstallSimulatedCamera(std::make_shared<sim::SimulatedInsert>(config));
    auto app = std::make_unique<QVCameraApp>();
    app->SetInstanceName(QStringLiteral("pelorin-bench-pano-%1").arg(getpid()));
    std::string program = "pelorin";
    char* argv[] = {program.data(), nullptr};
    // The start-up goes on once the camera has answered.
    bool started = app->InitInstance(1, argv);
    while (started && app->IsConnecting()) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    if (!started || !gPanoControl) {
      state.SkipWithError("start-up failed");
      return;
    }
    gPanoControl->StartObjectMode();
    gPanoControl->ApplyFrameCount(4);
    double maxBlock = 0, guiCall = 0;
    for (auto _ : state) {
      gPanoControl->SetPositionCounter(49000);  // room for the step below
      bool done = false;
      const auto t0 = Clock::now();
      if (onWorker) {
        RunStageWork([] { return gPanoControl->RotateOneStep(); }, [&](bool) { done = true; });
      } else {
        gPanoControl->RotateOneStep();
        done = true;
      }
      auto last = Clock::now();
      double block = Ms(last - t0);
      guiCall = std::max(guiCall, block);
      while (!done) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        const auto now = Clock::now();
        block = std::max(block, Ms(now - last));
        last = now;
      }
      state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
      maxBlock = std::max(maxBlock, block);
    }
    state.counters["max_gui_block_ms"] = maxBlock;
    state.counters["gui_call_ms"] = guiCall;
    state.SetLabel(onWorker ? "stage worker" : "on the GUI thread");
    app->ExitInstance(0);
    app.reset();
    sim::InstallSimulatedCamera(nullptr);
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
}
BENCHMARK(BM_ObjectStepGuiBlocking)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) { return benchrig::RunQtBenchmarks<QApplication>(argc, argv); }
