// The whole program, offscreen:
//
// BM_StartupToFirstPaint: from the application object's construction to the
// first painted main window (the image view has painted), as ./run.sh starts
// it: on the simulated camera ("--simulated-camera=DIR", its state in a fresh
// folder) and without a camera (the system's USB and SCSI devices, none of
// them a camera).  The iteration time and `paint_ms` (median), `paint_min_ms`
// are the first paint; `connected_ms` (median), `connected_min_ms` the moment
// the control panel shows the camera (its name in place of "Looking for
// camera...", the panel no longer greyed).  Goal: the first paint at most
// 250 ms, before the camera is asked.  Arg 2: on the simulated camera with a
// preferences file of 40,000 size records in the one list (2.3 MB; its combo
// filled, the last record current).  Goal: well under a second to connected.
//
// BM_PrescanHostShare: one whole prescan on the simulated camera (model Cedar
// over USB, no reply latency, on a fast clock), started as the Prescan button
// starts it.  The host's work is the CPU time of the whole process while the
// prescan runs (prescan worker, GUI thread painting the bands, renderer)
// less the CPU time spent inside the camera channel's calls (the simulated
// camera making its data).  It is reported per band (4 lines) and as a share of the camera's time for the same lines (its line
// time).  Goal: under 5 %.
#include <QApplication>
#include <QLatin1String>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

#include "app/commands/SettingsFiles.h"
#include "app/panel/MainControl.h"
#include "app/panel/QVUIHandler.h"
#include "app/shell/QVCameraApp.h"
#include "bench/BenchMain.h"
#include "camera/QVCamera.h"
#include "platform/Clock.h"
#include "platform/Devices.h"
#include "simulator/PrescanStreaming.h"
#include "simulator/SimulatedInsert.h"
#include "view/QuorvelView.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double CpuSeconds(clockid_t id) {
  timespec ts{};
  clock_gettime(id, &ts);
  return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
}

class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (fs::temp_directory_path() / "pelorin-bench-XXXXXX").string();
    if (mkdtemp(pattern.data())) path_ = pattern;
  }
  ~ScratchDir() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  const fs::path& Path() const { return path_; }

 private:
  fs::path path_;
};

QString InstanceName() {
  static int n = 0;
  return QStringLiteral("pelorin-bench-%1-%2").arg(getpid()).arg(++n);
}

template <class Pred>
bool PumpUntil(Pred done, int maxMs = 60000) {
  const auto end = Clock::now() + std::chrono::milliseconds(maxMs);
  while (!done() && Clock::now() < end) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
  return done();
}

// The panel as the user sees it once the start-up is over: the camera's
// name (or "No Camera") in place of "Looking for camera...", and the panel
// no longer greyed.
bool ShowsTheCamera(const MainControl* panel) {
  return panel->isEnabled() && panel->ControlText(QVUIHandler::kCameraName) != QLatin1String("Looking for camera...");
}

// A preferences file: the built-in text's records and preferences, with
// `records` size records more in front.
std::string LargePreferences(int records) {
  std::string text = DefaultSettingsText();
  std::string more;
  for (int i = 0; i < records; ++i) {
    more += "BeginSizeSetting\r\nSettingName \"Size " + std::to_string(i) +
            "\"\r\nChangeable true\r\nOutputWidth 12.5\r\nEndSizeSetting\r\n";
  }
  const size_t at = text.find("BeginSizeSetting");
  text.insert(at == std::string::npos ? 0 : at, more);
  // The last record current.
  const std::string key = "CurrentSizeSettingIndex 1\r\n";
  if (const size_t k = text.find(key); k != std::string::npos)
    text.replace(k, key.size(), "CurrentSizeSettingIndex " + std::to_string(records + 1) + "\r\n");
  return text;
}

// Arg 0: simulated camera, 1: no camera (the system's devices), 2: simulated
// camera and 40,000 records in the preferences file.
void BM_StartupToFirstPaint(benchmark::State& state) {
  const bool simulated = state.range(0) != 1;
  const bool large = state.range(0) == 2;
  ScratchDir dir;
  const std::string prefsPath = (dir.Path() / "Pelorin Prefs").string();
  if (large) std::ofstream(prefsPath, std::ios::binary) << LargePreferences(40000);
  std::string simArg = "--simulated-camera=" + dir.Path().string();
  std::string program = "pelorin";
  std::vector<char*> argv{program.data()};
  if (simulated) argv.push_back(simArg.data());
  argv.push_back(nullptr);
  std::vector<double> paintMs, connectedMs;
  for (auto _ : state) {
    if (!simulated) sim::InstallSimulatedCamera(nullptr);  // the system's devices
    const auto t0 = Clock::now();
    // What the program's main() does before the start-up.
    if (simulated) {
      auto insert = sim::ConfigureFromCommandLine(static_cast<int>(argv.size()) - 1, argv.data());
      if (!insert) {
        state.SkipWithError("the simulated camera did not start");
        break;
      }
      sim::InstallPrescanStreaming(*insert);
    }
    auto app = std::make_unique<QVCameraApp>();
    app->SetInstanceName(InstanceName());
    if (large) app->SetPreferencesPath(prefsPath);
    if (!app->InitInstance(static_cast<int>(argv.size()) - 1, argv.data())) {
      state.SkipWithError("start-up failed");
      break;
    }
    QuorvelView* view = app->View();
    if (!PumpUntil([&] { return view->PaintCount() > 0; })) {
      state.SkipWithError("the main window was never painted");
      break;
    }
    const double painted = std::chrono::duration<double>(Clock::now() - t0).count();
    MainControl* panel = app->MainControlPanel();
    if (!PumpUntil([&] { return ShowsTheCamera(panel); })) {
      state.SkipWithError("the panel never showed the camera");
      break;
    }
    const double connected = std::chrono::duration<double>(Clock::now() - t0).count();
    state.SetIterationTime(painted);
    paintMs.push_back(painted * 1e3);
    connectedMs.push_back(connected * 1e3);
    if (large && app->settings.list[0].GetCount() != 40001) {
      state.SkipWithError("the records were not all read");
      break;
    }
    // Not written back: the next start reads the same file.
    app->autoSavePreferences = false;
    app->ExitInstance(0);
    app.reset();
  }
  sim::InstallSimulatedCamera(nullptr);
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0.0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  };
  auto least = [](const std::vector<double>& v) { return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end()); };
  state.counters["paint_ms"] = median(paintMs);
  state.counters["paint_min_ms"] = least(paintMs);
  state.counters["connected_ms"] = median(connectedMs);
  state.counters["connected_min_ms"] = least(connectedMs);
  state.SetLabel(large ? "simulated camera, 40,000 records" : simulated ? "simulated camera" : "no camera");
}
BENCHMARK(BM_StartupToFirstPaint)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(15);

// --- prescan ----------------------------------------------------------------------------------

// The prescan places its lines in bands of this many (the camera layer's).
constexpr int kLinesPerBand = 4;

// CPU time spent inside the camera channel's calls.
struct ChannelCost {
  std::atomic<int64_t> cpuNs{0};
};

class TimedUsbChannel final : public platform::UsbChannel {
 public:
  TimedUsbChannel(std::unique_ptr<platform::UsbChannel> inner, ChannelCost& cost)
      : inner_(std::move(inner)), cost_(cost) {}
  platform::ChannelStatus Write(const uint8_t* data, size_t len, size_t& written, uint32_t timeoutMs) override {
    const double t0 = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    const auto st = inner_->Write(data, len, written, timeoutMs);
    Add(t0);
    return st;
  }
  platform::ChannelStatus Read(uint8_t* data, size_t len, size_t& got, uint32_t timeoutMs) override {
    const double t0 = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    const auto st = inner_->Read(data, len, got, timeoutMs);
    Add(t0);
    return st;
  }
  size_t MaxPacketSize() const override { return inner_->MaxPacketSize(); }

 private:
  void Add(double t0) {
    cost_.cpuNs.fetch_add(static_cast<int64_t>((CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - t0) * 1e9));
  }
  std::unique_ptr<platform::UsbChannel> inner_;
  ChannelCost& cost_;
};

class TimedProvider final : public platform::DeviceProvider {
 public:
  TimedProvider(std::shared_ptr<sim::SimulatedInsert> insert, ChannelCost& cost) : inner_(std::move(insert)), cost_(cost) {}
  platform::OpenedDevice<platform::UsbChannel> OpenUsbCamera() override {
    auto d = inner_.OpenUsbCamera();
    if (d.channel) d.channel = std::make_unique<TimedUsbChannel>(std::move(d.channel), cost_);
    return d;
  }
  platform::OpenedDevice<platform::ScsiChannel> OpenScsiCamera() override { return inner_.OpenScsiCamera(); }

 private:
  sim::SimulatedDeviceProvider inner_;
  ChannelCost& cost_;
};

void BM_PrescanHostShare(benchmark::State& state) {
  ScratchDir dir;
  platform::ScaledClock clock(50.0);
  platform::ScopedClock scopedClock(&clock);
  sim::InsertConfig config;
  config.stateDir = dir.Path();
  config.clock = &clock;
  config.replyLatencyMs = 0;
  auto insert = std::make_shared<sim::SimulatedInsert>(config);
  insert->WithState([](sim::CameraState& s) {
    s.modelCode = kModelCedar;
    s.transport = sim::Transport::Usb;
    return true;
  });
  sim::InstallPrescanStreaming(*insert);
  ChannelCost cost;
  platform::SetDeviceProvider(std::make_shared<TimedProvider>(insert, cost));

  auto app = std::make_unique<QVCameraApp>();
  app->SetInstanceName(InstanceName());
  std::string program = "pelorin";
  char* argv[] = {program.data(), nullptr};
  if (!app->InitInstance(1, argv)) {
    state.SkipWithError("start-up failed");
    return;
  }
  QuorvelView* view = app->View();
  MainControl* panel = app->MainControlPanel();
  // Prescan is pressed as a user can press it: once the panel shows the
  // camera (until then it is greyed).
  if (!PumpUntil([&] { return ShowsTheCamera(panel) && panel->Control(QVUIHandler::kPrescanButton)->isEnabled(); })) {
    state.SkipWithError("the panel never showed the camera");  // no iteration runs then
  }

  double hostCpu = 0, cameraMs = 0;
  int64_t bands = 0;
  for (auto _ : state) {
    const int done = view->Prescan().Completed();
    const int64_t channel0 = cost.cpuNs.load();
    const double cpu0 = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    gUIHandler->OnMainControlCommand(false, QVUIHandler::kPrescanButton);
    if (!PumpUntil([&] {
          return view->Prescan().Completed() > done && panel->Control(QVUIHandler::kPrescanButton)->isEnabled();
        })) {
      state.SkipWithError("the prescan did not end");
      break;
    }
    const double cpu = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0;
    hostCpu += cpu - static_cast<double>(cost.cpuNs.load() - channel0) / 1e9;
    const auto plan = sim::CurrentCapturePlan(*insert);
    if (!plan || !gCamera->IsCaptured()) {
      state.SkipWithError("the prescan failed");
      break;
    }
    bands += (plan->lines + kLinesPerBand - 1) / kLinesPerBand;
    cameraMs += plan->StreamLines() * plan->MsPerLine();
    state.SetIterationTime(cpu);
  }
  if (bands > 0 && cameraMs > 0) {
    state.counters["bands"] = static_cast<double>(bands) / state.iterations();
    state.counters["host_us_per_band"] = hostCpu * 1e6 / bands;
    state.counters["camera_us_per_band"] = cameraMs * 1e3 / bands;
    state.counters["host_share_pct"] = hostCpu * 1e3 / cameraMs * 100.0;
  }
  app->ExitInstance(0);
  app.reset();
  sim::InstallSimulatedCamera(nullptr);
}
BENCHMARK(BM_PrescanHostShare)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) { return benchrig::RunQtBenchmarks<QApplication>(argc, argv); }
