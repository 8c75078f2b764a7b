// The whole firmware update through the loader's dialog against the simulated
// insert with zero reply latency, on the real clock, beside its lower bound:
// the fixed pauses plus one poll interval per command and line.  While it runs
// the dialog's event loop is watched: the longest single event and the longest
// gap of a 5 ms timer.
//
//   zenfro_bench            (QT_QPA_PLATFORM=offscreen when there is no display)

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPushButton>
#include <QTimer>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "bench/BenchMain.h"
#include "firmware-loader/CZenfroDlg.h"
#include "firmware-loader/FirmwareImage.h"
#include "firmware-loader/FirmwareResources.h"
#include "platform/MessageService.h"
#include "simulator/SimulatedInsert.h"

namespace {

// Times every event the GUI thread handles.
class TimedApplication : public QApplication {
 public:
  using QApplication::QApplication;
  bool notify(QObject* receiver, QEvent* event) override {
    QElapsedTimer t;
    t.start();
    const bool r = QApplication::notify(receiver, event);
    const double ms = static_cast<double>(t.nsecsElapsed()) / 1e6;
    if (watching && ms > longestEventMs) longestEventMs = ms;
    return r;
  }
  bool watching = false;
  double longestEventMs = 0;
};

double LowerBoundMs(const std::string& dsp, const std::string& cpu) {
  using namespace zenfro;
  const size_t t = CheckImage(ImageKind::Dsp, dsp).lines.size();
  const size_t s = CheckImage(ImageKind::Cpu, cpu).lines.size();
  // Pauses: 150 after CFF, CFE00, CFW00; 50 before the restart.  Polls: CFF 20,
  // each T line 20, CFE00/CFW00/CFF 50, each S-record 20.
  return 150.0 * 3 + 50 + 20 + 20.0 * t + 50.0 * 3 + 20.0 * s;
}

void BM_ZenfroUpdate(benchmark::State& state) {
  auto* app = static_cast<TimedApplication*>(qApp);
  const auto dir = std::filesystem::temp_directory_path() / ("zenfro-bench-" + std::to_string(::getpid()));
  sim::InsertConfig config;
  config.stateDir = dir;
  config.replyLatencyMs = 0;
  auto insert = std::make_shared<sim::SimulatedInsert>(config);
  sim::InstallSimulatedCamera(insert);
  platform::RecordingMessageService messages;
  platform::ScopedMessageService useMessages(&messages);

  const auto& version = zenfro::kFirmwareVersions[zenfro::kInitialVersionEntry];
  const double bound = LowerBoundMs(*zenfro::LoadFirmwareImage(version.dspName),
                                    *zenfro::LoadFirmwareImage(version.cpuName));
  double totalMs = 0, longestGapMs = 0;
  bool allOk = true;
  for (auto _ : state) {
    zenfro::CZenfroDlg dlg;
    dlg.show();
    if (dlg.IsBusy()) {
      QEventLoop wait;
      QObject::connect(&dlg, &zenfro::CZenfroDlg::VersionRead, &wait, &QEventLoop::quit);
      wait.exec();
    }
    QElapsedTimer gapClock;
    QTimer ticker;
    ticker.setInterval(5);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
      const double gap = static_cast<double>(gapClock.nsecsElapsed()) / 1e6;
      if (gap > longestGapMs) longestGapMs = gap;
      gapClock.restart();
    });
    QEventLoop done;
    bool ok = false;
    QObject::connect(&dlg, &zenfro::CZenfroDlg::UpdateFinished, [&](bool r) {
      ok = r;
      done.quit();
    });
    app->watching = true;
    gapClock.start();
    ticker.start();
    const auto start = std::chrono::steady_clock::now();
    dlg.UpdateButton()->click();
    done.exec();
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    ticker.stop();
    app->watching = false;
    allOk = allOk && ok;
    totalMs += ms;
    state.SetIterationTime(ms / 1000.0);
  }
  const double meanMs = totalMs / static_cast<double>(state.iterations());
  state.counters["update_ms"] = meanMs;
  state.counters["lower_bound_ms"] = bound;
  state.counters["ratio"] = meanMs / bound;
  state.counters["longest_event_ms"] = app->longestEventMs;
  state.counters["longest_timer_gap_ms"] = longestGapMs;
  if (!allOk) state.SkipWithError("the update failed");
  sim::InstallSimulatedCamera(nullptr);
  insert.reset();
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}
BENCHMARK(BM_ZenfroUpdate)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // With a display and no platform named, the window system's own.
  if (!std::getenv("QT_QPA_PLATFORM") && std::getenv("DISPLAY")) setenv("QT_QPA_PLATFORM", "xcb", 1);
  return benchrig::RunQtBenchmarks<TimedApplication>(argc, argv);
}
