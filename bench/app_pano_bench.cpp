// The turntable's moves and the GUI thread, in the whole program offscreen on
// the simulated camera (fast clock, 20 x):
//
// BM_ObjectStepGuiBlocking: one Object step (90 degrees on the small stage)
// as the main frame asks for it between the images of a series: the controls
// go off and on again, the stage-position marker follows the stage and the
// view is redrawn.  Arg 0: on the stage worker (RunStageWork, as the program
// does); arg 1: the same step, with the controls off around it as the stage
// worker has them, called on the GUI thread, for comparison.
// Second arg: 0 quiet, 1 loaded (one thread a core this process may run on
// streams through memory meanwhile, as a build of as many jobs does).  The figures are real
// time: every event the GUI thread handles is timed, and the longest one of
// a run ("longest_event_ms", named in the label: receiver class, object name
// and event type, with the longest paint inside it) is the longest stretch
// the window cannot answer; beside it the GUI thread's CPU time in all events
// a step ("gui_cpu_ms_per_step"), the longest stretch during which the
// GUI thread ran no event loop iteration ("max_gui_block_ms"), the time of
// the call made on the GUI thread ("gui_call_ms") and the move's own duration
// (the iteration time).  Each run is a fresh program with 5 steps; the runs
// are repeated (median and min over them).  Goal: the longest event at most
// one frame (16 ms), whatever the move's length.
//
//   taskset -c 6,7 app_pano_bench --benchmark_filter='/0/' --benchmark_repetitions=5
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QMetaEnum>
#include <benchmark/benchmark.h>
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "app/panel/QVUIHandler.h"
#include "app/seams/PanoHookup.h"
#include "app/shell/QVCameraApp.h"
#include "bench/BenchMain.h"
#include "platform/Clock.h"
#include "platform/MessageService.h"
#include "simulator/SimulatedInsert.h"
#include "view/core/QVPanoControl.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// An event as it was before its delivery (the receiver may not outlive it).
struct EventName {
  const char* className = "?";
  QString objectName;
  int type = 0;
  std::string Text() const {
    const char* typeName = QMetaEnum::fromType<QEvent::Type>().valueToKey(type);
    std::string text = className;
    if (!objectName.isEmpty()) text += " \"" + objectName.toStdString() + "\"";
    return text + " " + (typeName ? typeName : std::to_string(type));
  }
};

double ThreadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// Times every event the GUI thread handles: the longest outermost one, and
// the longest paint event inside it.
class TimedApplication : public QApplication {
 public:
  using QApplication::QApplication;
  bool notify(QObject* receiver, QEvent* event) override {
    if (!watching) return QApplication::notify(receiver, event);
    const EventName name{receiver->metaObject()->className(), receiver->objectName(), event->type()};
    QElapsedTimer t;
    t.start();
    const double cpu0 = depth_ == 0 ? ThreadCpuMs() : 0;
    ++depth_;
    const bool r = QApplication::notify(receiver, event);
    --depth_;
    const double ms = static_cast<double>(t.nsecsElapsed()) / 1e6;
    if (name.type == QEvent::Paint && ms > paintMs_) {
      paintMs_ = ms;
      paint_ = name;
    }
    if (depth_ == 0) {
      const double cpu = ThreadCpuMs() - cpu0;
      totalCpuMs += cpu;
      if (cpu > longestCpuMs) {
        longestCpuMs = cpu;
        longestCpu = name.Text();
      }
      if (ms > longestMs) {
        longestMs = ms;
        longest = name.Text();
        if (paintMs_ > 0) longest += ", in it " + paint_.Text() + " " + std::to_string(paintMs_) + " ms";
      }
      paintMs_ = 0;
    }
    return r;
  }
  void Watch(bool on) {
    watching = on;
    depth_ = 0;
    paintMs_ = 0;
  }
  bool watching = false;
  double longestMs = 0;  // wall time
  std::string longest;
  double longestCpuMs = 0;  // the GUI thread's own time
  double totalCpuMs = 0;    // over all events
  std::string longestCpu;

 private:
  int depth_ = 0;
  double paintMs_ = 0;
  EventName paint_;
};

// Threads that stream through memory on the cores this process may run on,
// one a core, while they live.
class Load {
 public:
  explicit Load(bool on) {
    if (!on) return;
    cpu_set_t set;
    CPU_ZERO(&set);
    const int cores = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 2;
    for (int i = 0; i < cores; ++i) {
      threads_.emplace_back([this] {
        std::vector<uint8_t> a(16 << 20, 1), b(16 << 20);
        while (!stop_.load(std::memory_order_relaxed)) {
          std::copy(a.begin(), a.end(), b.begin());
          a[b[12345] & 0xFFFF] ^= 1;
        }
      });
    }
  }
  ~Load() {
    stop_.store(true);
    for (std::thread& t : threads_) t.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};

void BM_ObjectStepGuiBlocking(benchmark::State& state) {
  const bool onWorker = state.range(0) == 0;
  const bool loaded = state.range(1) != 0;
  auto* qtApp = static_cast<TimedApplication*>(qApp);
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
    // A message (a move that timed out) would wait for its OK: it is recorded
    // and ends the run instead.
    platform::RecordingMessageService messages;
    platform::SetMessageService(&messages);
    gPanoControl->StartObjectMode();
    gPanoControl->ApplyFrameCount(4);
    // The mode's start hands the counter's alignment to the stage worker: it
    // is sent before the steps' commands (sent meanwhile from the GUI thread,
    // a step went to the other exchange's destination and ran past its time).
    while (IsStageWorkRunning()) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    QCoreApplication::processEvents();
    double maxBlock = 0, guiCall = 0;
    qtApp->longestMs = qtApp->longestCpuMs = qtApp->totalCpuMs = 0;
    qtApp->longest.clear();
    qtApp->longestCpu.clear();
    {
      Load load(loaded);
      qtApp->Watch(true);
      for (auto _ : state) {
        gPanoControl->SetPositionCounter(49000);  // room for the step below
        bool done = false;
        const auto t0 = Clock::now();
        // Asked for from inside an event, as the main frame's notice asks.
        QMetaObject::invokeMethod(
            qtApp,
            [&] {
              const auto c0 = Clock::now();
              if (onWorker) {
                RunStageWork([] { return gPanoControl->RotateOneStep(); }, [&](bool) { done = true; });
              } else {
                // All controls off around the move, as the stage worker has
                // them (which also holds the status poll meanwhile).
                gUIHandler->DisableAllControls();
                gPanoControl->RotateOneStep();
                gUIHandler->EnableAllControls();
                done = true;
              }
              guiCall = std::max(guiCall, Ms(Clock::now() - c0));
            },
            Qt::QueuedConnection);
        auto last = Clock::now();
        double block = 0;
        while (!done) {
          QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
          const auto now = Clock::now();
          block = std::max(block, Ms(now - last));
          last = now;
        }
        // The redraws the step's end asked for.
        QCoreApplication::processEvents();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
        maxBlock = std::max(maxBlock, block);
      }
      qtApp->Watch(false);
    }
    state.counters["max_gui_block_ms"] = maxBlock;
    state.counters["gui_call_ms"] = guiCall;
    state.counters["longest_event_ms"] = qtApp->longestMs;
    state.counters["longest_event_cpu_ms"] = qtApp->longestCpuMs;
    state.counters["gui_cpu_ms_per_step"] = qtApp->totalCpuMs / static_cast<double>(state.iterations());
    state.SetLabel(std::string(onWorker ? "stage worker" : "on the GUI thread") + (loaded ? ", loaded" : "") +
                   "; longest: " + qtApp->longest + "; most CPU: " + qtApp->longestCpu);
    const std::vector<std::string> texts = messages.Texts();
    if (!texts.empty()) state.SkipWithError(("message: " + texts.front()).c_str());
    app->ExitInstance(0);
    app.reset();
    platform::SetMessageService(nullptr);
    sim::InstallSimulatedCamera(nullptr);
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
}
BENCHMARK(BM_ObjectStepGuiBlocking)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });

}  // namespace

int main(int argc, char** argv) { return benchrig::RunQtBenchmarks<TimedApplication>(argc, argv); }
