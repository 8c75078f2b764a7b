// Live focus: the latency of one sample (QVFocus::Sample: the "CLF"
// exchange through QVUSB / QVSCSI down to the simulated insert, the USB
// words through the curve, the three measures, the published reading) beside
// the engine's 150 ms sample period, and the allocations one sample makes on
// the program's side of the device channel (the insert's own allocations,
// which stand for the camera, are not counted).
//
// Reported per transport: p50_ms, p99_ms, of_period (p99 / 150 ms; goal
// below 1/3), poll_floor_ms (the exchange's fixed pause before its first
// reply poll: 50 ms over USB, 100 ms over SCSI), host_p99_ms (p99 minus that
// pause: the time the code itself takes) and allocs_per_sample (goal 0;
// warmup_allocs, those of the first three samples, shows the counter at work).
// The goal of a p99 below 50 ms cannot be met while every exchange waits one
// poll pause before it first asks for the reply.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "bench/BenchMain.h"
#include "camera/QVCamera.h"
#include "camera/QVSCSI.h"
#include "camera/QVUSB.h"
#include "imaging/QVFocus.h"
#include "simulator/SimulatedInsert.h"

// --- allocation counter --------------------------------------------------------------------------

// The counter's operator delete frees what its operator new took with malloc.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
std::atomic<uint64_t> gAllocations{0};
thread_local int tDeviceSide = 0;  // > 0 while the insert (the camera) runs on this thread
}  // namespace

void* operator new(size_t size) {
  if (!tDeviceSide) gAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }

namespace {

constexpr int kSamples = 200;
constexpr double kPeriodMs = QVFocus::kSamplePeriodMs;

struct DeviceSide {
  DeviceSide() { ++tDeviceSide; }
  ~DeviceSide() { --tDeviceSide; }
};

// The insert's channels, marked as the camera's side of the wire.
class MarkedUsb final : public platform::UsbChannel {
 public:
  explicit MarkedUsb(std::unique_ptr<platform::UsbChannel> c) : c_(std::move(c)) {}
  platform::ChannelStatus Write(const uint8_t* d, size_t n, size_t& w, uint32_t t) override {
    DeviceSide side;
    return c_->Write(d, n, w, t);
  }
  platform::ChannelStatus Read(uint8_t* d, size_t n, size_t& g, uint32_t t) override {
    DeviceSide side;
    return c_->Read(d, n, g, t);
  }
  size_t MaxPacketSize() const override { return c_->MaxPacketSize(); }

 private:
  std::unique_ptr<platform::UsbChannel> c_;
};

class MarkedScsi final : public platform::ScsiChannel {
 public:
  explicit MarkedScsi(std::unique_ptr<platform::ScsiChannel> c) : c_(std::move(c)) {}
  platform::ScsiOutcome Execute(const platform::ScsiCommand& command) override {
    DeviceSide side;
    return c_->Execute(command);
  }

 private:
  std::unique_ptr<platform::ScsiChannel> c_;
};

class MarkedProvider final : public platform::DeviceProvider {
 public:
  explicit MarkedProvider(std::shared_ptr<sim::SimulatedInsert> insert) : insert_(std::move(insert)) {}
  platform::OpenedDevice<platform::UsbChannel> OpenUsbCamera() override {
    platform::OpenedDevice<platform::UsbChannel> d;
    DeviceSide side;
    d.channel = std::make_unique<MarkedUsb>(insert_->OpenUsbChannel());
    d.found = true;
    return d;
  }
  platform::OpenedDevice<platform::ScsiChannel> OpenScsiCamera() override {
    platform::OpenedDevice<platform::ScsiChannel> d;
    DeviceSide side;
    d.channel = std::make_unique<MarkedScsi>(insert_->OpenScsiChannel());
    d.found = true;
    return d;
  }

 private:
  std::shared_ptr<sim::SimulatedInsert> insert_;
};

// A host that takes the reading as the program's does: it only learns that
// one is there.
class CountingHost final : public FocusHost {
 public:
  void ReadingChanged() override { ++readings; }
  void ShowChannelChecks(bool, bool, bool) override {}
  void ShowSpan(int, double) override {}
  void ShowFocusStart(bool) override {}
  void EnableScanButtons(bool) override {}
  void OperationDone() override {}
  void StripMoved() override {}
  bool TurnStageToLine(int) override { return false; }
  bool IsRotatingPanoMode() override { return false; }
  void RunEnded(const std::string&) override {}
  uint64_t readings = 0;
};

std::map<std::string, std::string>& Summary() {
  static std::map<std::string, std::string> lines;
  return lines;
}

void BM_FocusSample(benchmark::State& state, sim::Transport transport) {
  std::string pattern = (std::filesystem::temp_directory_path() / "pelorin-focus-bench-XXXXXX").string();
  if (!mkdtemp(pattern.data())) {
    state.SkipWithError("mkdtemp");
    return;
  }
  const std::filesystem::path dir = pattern;
  sim::InsertConfig config;
  config.stateDir = dir;
  config.replyLatencyMs = 0;
  config.transport = transport;
  config.logCapacity = 16;
  auto insert = std::make_shared<sim::SimulatedInsert>(config);
  insert->WithState([](sim::CameraState& s) {
    s.values["focus-position"] = "6700";
    s.values["focus-start"] = "5600";
    s.values["focus-zoom"] = "10";
    s.carriagePosition = 6700;
    return false;
  });
  platform::SetDeviceProvider(std::make_shared<MarkedProvider>(insert));
  std::unique_ptr<QVCamComm> comm;
  if (transport == sim::Transport::Usb) {
    comm = std::make_unique<QVUSB>();
  } else {
    auto scsi = std::make_unique<QVSCSI>();
    scsi->Open();
    comm = std::move(scsi);
  }
  {
    QVCamera camera(std::move(comm), transport == sim::Transport::Usb ? kTransportUsb : kTransportScsi);
    gCamera = &camera;
    CountingHost host;
    FocusHostSeam().Install(&host);
    {
      QVFocus focus;
      focus.SetRedEnabled(true);
      focus.SetGreenEnabled(true);
      focus.SetBlueEnabled(true);
      // The first samples give the thread's reply storage its size (and show
      // that the counter counts).
      const uint64_t warmStart = gAllocations.load();
      for (int i = 0; i < 3; ++i) focus.Sample();
      state.counters["warmup_allocs"] = double(gAllocations.load() - warmStart);
      std::vector<double> ms;
      ms.reserve(kSamples * 8);
      uint64_t allocations = 0, samples = 0, failures = 0;
      for (auto _ : state) {
        for (int i = 0; i < kSamples; ++i) {
          const uint64_t before = gAllocations.load();
          const auto start = std::chrono::steady_clock::now();
          const int16_t result = focus.Sample();
          const auto end = std::chrono::steady_clock::now();
          allocations += gAllocations.load() - before;
          failures += result != 0;
          ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
          ++samples;
        }
      }
      std::sort(ms.begin(), ms.end());
      const double p50 = ms[ms.size() / 2];
      const double p99 = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
      const double floor = transport == sim::Transport::Usb ? 50.0 : 100.0;
      const double perSample = samples ? double(allocations) / double(samples) : 0;
      state.counters["p50_ms"] = p50;
      state.counters["p99_ms"] = p99;
      state.counters["of_period"] = p99 / kPeriodMs;
      state.counters["poll_floor_ms"] = floor;
      state.counters["host_p99_ms"] = p99 - floor;
      state.counters["allocs_per_sample"] = perSample;
      state.counters["failures"] = double(failures);
      char line[200];
      std::snprintf(line, sizeof line,
                    "focus sample %-4s p50 %6.2f ms  p99 %6.2f ms  (%.2f of the 150 ms period; poll floor %.0f ms, "
                    "host p99 %.2f ms)  allocations per sample %.2f  failures %llu",
                    sim::TransportName(transport), p50, p99, p99 / kPeriodMs, floor, p99 - floor, perSample,
                    static_cast<unsigned long long>(failures));
      Summary()[sim::TransportName(transport)] = line;
    }
    FocusHostSeam().Remove(&host);
    gCamera = nullptr;
  }
  platform::SetDeviceProvider(nullptr);
  insert.reset();
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

BENCHMARK_CAPTURE(BM_FocusSample, usb, sim::Transport::Usb)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK_CAPTURE(BM_FocusSample, scsi, sim::Transport::Scsi)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void PrintSummary() {
  std::printf("\n");
  for (const auto& [name, line] : Summary()) std::printf("%s\n", line.c_str());
}

}  // namespace

int main(int argc, char** argv) { return benchrig::RunBenchmarks(argc, argv, {.after = PrintSummary}); }
