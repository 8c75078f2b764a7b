// Throughput of the camera transports, end to end: 3 MB reads (6144 blocks,
// the retrieval's chunk) through QVUSB and QVSCSI down to the simulated
// insert with no reply latency and no header pause, beside a plain memcpy of
// the same bytes measured in the same run; and command round trips (send,
// status polls, reply) per second.
//
// Each block-read benchmark reports MB/s and "x_memcpy", its rate as a share
// of memcpy's (goal: >= 1000 MB/s and >= 0.25).

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchMain.h"
#include "camera/QVCamera.h"
#include "camera/QVSCSI.h"
#include "camera/QVUSB.h"
#include "simulator/SimulatedInsert.h"

namespace {

constexpr uint16_t kBlocks = 6144;
constexpr size_t kChunkBytes = size_t{kBlocks} * 512;
constexpr uint8_t kFile = 0x21;

// memcpy of one chunk, bytes per second: the best of several timed rounds.
double MemcpyRate() {
  static const double rate = [] {
    std::vector<uint8_t> src(kChunkBytes, 0x5A), dst(kChunkBytes);
    double best = 0;
    for (int round = 0; round < 7; ++round) {
      const auto start = std::chrono::steady_clock::now();
      constexpr int kCopies = 64;
      for (int i = 0; i < kCopies; ++i) {
        src[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
        std::memcpy(dst.data(), src.data(), kChunkBytes);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
      }
      const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      best = std::max(best, kCopies * double(kChunkBytes) / s);
    }
    return best;
  }();
  return rate;
}

// A simulated insert in a temporary folder, installed for the process, whose
// stored image comes from memory (so the figures are the transports', not the
// disk's).
class Bench {
 public:
  explicit Bench(sim::Transport transport) {
    std::string pattern = (std::filesystem::temp_directory_path() / "pelorin-transport-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
      std::perror("mkdtemp");
      std::abort();
    }
    dir_ = pattern;
    sim::InsertConfig config;
    config.stateDir = dir_;
    config.replyLatencyMs = 0;
    config.transport = transport;
    config.logCapacity = 1000;
    insert_ = std::make_shared<sim::SimulatedInsert>(config);
    image_.resize(4 * kChunkBytes);
    for (size_t i = 0; i < image_.size(); ++i) image_[i] = static_cast<uint8_t>(i * 2654435761u >> 11);
    insert_->SetFileBlockSource([this](sim::BulkContext&, const sim::FileBlockRequest& req, uint8_t* out) {
      const size_t from = std::min<uint64_t>(req.offset, image_.size());
      const size_t n = std::min(req.length, image_.size() - from);
      std::memcpy(out, image_.data() + from, n);
      return sim::BulkResult{platform::ChannelStatus::Ok, n};
    });
    sim::InstallSimulatedCamera(insert_);
    QVUSB::SetHeaderPauseMs(0);
    if (transport == sim::Transport::Usb) {
      transport_ = std::make_unique<QVUSB>();
    } else {
      auto scsi = std::make_unique<QVSCSI>();
      scsi->Open();
      transport_ = std::move(scsi);
    }
  }
  ~Bench() {
    transport_.reset();
    sim::InstallSimulatedCamera(nullptr);
    insert_.reset();
    QVUSB::SetHeaderPauseMs(2);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  QVCamComm& T() { return *transport_; }
  std::unique_ptr<QVCamComm> TakeTransport() { return std::move(transport_); }

 private:
  std::filesystem::path dir_;
  std::shared_ptr<sim::SimulatedInsert> insert_;
  std::vector<uint8_t> image_;
  std::unique_ptr<QVCamComm> transport_;
};

// The figures of the last run of each benchmark, printed as a summary at the end.
std::map<std::string, std::string>& Summary() {
  static std::map<std::string, std::string> lines;
  return lines;
}

// Reports a block-read loop that moved `bytes` in `seconds` of wall time.
void Report(benchmark::State& state, const std::string& name, size_t bytes, double seconds) {
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  const double mbps = seconds > 0 ? double(bytes) / seconds / 1e6 : 0;
  const double ratio = mbps * 1e6 / MemcpyRate();
  state.counters["MB/s"] = mbps;
  state.counters["x_memcpy"] = ratio;
  char line[160];
  std::snprintf(line, sizeof line, "%-22s %9.0f MB/s   memcpy %9.0f MB/s   ratio %.2f", name.c_str(), mbps,
                MemcpyRate() / 1e6, ratio);
  Summary()[name] = line;
}

double Since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A block-read loop: read(transport, buffer) fetches one chunk and tells
// whether all of it came.
template <typename Read>
void MeasureChunkReads(benchmark::State& state, sim::Transport transport, const std::string& name, Read read) {
  Bench bench(transport);
  if (!bench.T().IsConnected()) {
    state.SkipWithError("no simulated camera");
    return;
  }
  std::vector<uint8_t> buf(kChunkBytes);
  size_t bytes = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    if (!read(bench.T(), buf.data())) {
      state.SkipWithError("read failed");
      break;
    }
    benchmark::DoNotOptimize(buf.data());
    bytes += kChunkBytes;
  }
  Report(state, name + " " + sim::TransportName(transport), bytes, Since(start));
}

// Block reads: scan data (one chunk of live data) and stored-image chunks.
void BM_ScanData(benchmark::State& state, sim::Transport transport) {
  MeasureChunkReads(state, transport, "scan data", [](QVCamComm& t, uint8_t* buf) {
    return t.ReadScanData(static_cast<int16_t>(kBlocks), buf, 5000) == 0;
  });
}

void BM_StoredImage(benchmark::State& state, sim::Transport transport) {
  uint16_t chunk = 0;
  MeasureChunkReads(state, transport, "stored image", [&chunk](QVCamComm& t, uint8_t* buf) {
    const bool whole = t.ReadFileBlocks(kFile, buf, kBlocks, chunk) == kChunkBytes;
    chunk = static_cast<uint16_t>((chunk + 1) % 4);
    return whole;
  });
}

void BM_Memcpy(benchmark::State& state) {
  std::vector<uint8_t> src(kChunkBytes, 0x5A), dst(kChunkBytes);
  size_t bytes = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), kChunkBytes);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
    bytes += kChunkBytes;
  }
  Report(state, "memcpy", bytes, Since(start));
}

// One command exchange as the command layer makes it: send, poll until the
// reply is ready, fetch it.
void BM_CommandRoundTrip(benchmark::State& state, sim::Transport transport) {
  Bench bench(transport);
  if (!bench.T().IsConnected()) {
    state.SkipWithError("no simulated camera");
    return;
  }
  static const uint8_t kText[] = {'M', 'M', '\r'};
  uint8_t reply[kReplyBufferSize];
  int64_t polls = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    if (bench.T().SendCommand(kText, sizeof kText) != 0) {
      state.SkipWithError("send failed");
      break;
    }
    do {
      ++polls;
    } while (!bench.T().IsReplyReady());
    uint16_t len = sizeof reply;
    if (bench.T().ReadReply(reply, len) != 0 || len == 0) {
      state.SkipWithError("no reply");
      break;
    }
  }
  const double seconds = Since(start);
  const double trips = seconds > 0 ? double(state.iterations()) / seconds : 0;
  const double pollsPerTrip = state.iterations() ? double(polls) / double(state.iterations()) : 0;
  state.SetItemsProcessed(state.iterations());
  state.counters["round_trips/s"] = trips;
  state.counters["polls_per_trip"] = pollsPerTrip;
  char line[160];
  const std::string name = std::string("round trips ") + sim::TransportName(transport);
  std::snprintf(line, sizeof line, "%-22s %9.0f per second (%.1f status polls each)", name.c_str(), trips,
                pollsPerTrip);
  Summary()[name] = line;
}

// Whole exchanges through the command layer with the real pauses: the 2 ms
// pause after every USB request header and the reply polls every 50 ms (USB)
// or 100 ms (SCSI).  The insert answers at once, so the pauses set the pace.
void BM_CameraCommandWithPauses(benchmark::State& state, sim::Transport transport) {
  Bench bench(transport);
  if (!bench.T().IsConnected()) {
    state.SkipWithError("no simulated camera");
    return;
  }
  QVUSB::SetHeaderPauseMs(2);
  const int kind = transport == sim::Transport::Usb ? kTransportUsb : kTransportScsi;
  QVCamera camera(bench.TakeTransport(), kind);
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    if (!camera.SendCommand("MM\r", "MM", 60)) {
      state.SkipWithError("command failed");
      break;
    }
  }
  const double seconds = Since(start);
  const double trips = seconds > 0 ? double(state.iterations()) / seconds : 0;
  state.counters["commands/s"] = trips;
  char line[160];
  const std::string name = std::string("commands with pauses ") + sim::TransportName(transport);
  std::snprintf(line, sizeof line, "%-22s %9.1f per second (%.1f ms each)", name.c_str(), trips,
                trips > 0 ? 1000.0 / trips : 0.0);
  Summary()[name] = line;
}

void PrintSummary() {
  std::printf("\nTransports on the simulated insert (3 MB reads; goal >= 1000 MB/s and ratio >= 0.25):\n");
  for (const auto& [name, line] : Summary()) std::printf("  %s\n", line.c_str());
}

}  // namespace

BENCHMARK(BM_Memcpy)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_ScanData, usb, sim::Transport::Usb)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_ScanData, scsi, sim::Transport::Scsi)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_StoredImage, usb, sim::Transport::Usb)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_StoredImage, scsi, sim::Transport::Scsi)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_CommandRoundTrip, usb, sim::Transport::Usb)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_CommandRoundTrip, scsi, sim::Transport::Scsi)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_CameraCommandWithPauses, usb, sim::Transport::Usb)
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
BENCHMARK_CAPTURE(BM_CameraCommandWithPauses, scsi, sim::Transport::Scsi)
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

int main(int argc, char** argv) { return benchrig::RunBenchmarks(argc, argv, {.after = PrintSummary}); }
