// Retrieval of a stored image from the simulated insert through the file
// manager (download, conversion, TIFF writer) without the fixed pauses
// between chunk requests:
//   - with zero reply latency, beside a plain copy of the same number of
//     bytes to the same folder in the same run (goal: at least 0.9 x);
//   - with the insert's stored-image reads paced at 40 MB/s (USB 2) and at
//     400 MB/s, against the time the link alone needs for the chunks read
//     (goal: at least 0.97 of link speed);
//   - the peak resident memory after a small and after the largest image of
//     the model table (Model Maple, 8000 x 10660 16-bit RGB, 511.68 MB),
//     which must not grow with the image.
// The insert serves the stored bytes from files written before the first
// measurement, so its own data generation is not measured.
//
//   view_retrieval_bench [benchmark flags]
//   PELORIN_BENCH_DIR   folder for the files (default: the system temp folder)

#include <QApplication>
#include <QComboBox>
#include <QTreeWidget>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchMain.h"
#include "camera/QVCamera.h"
#include "camera/QVUSB.h"
#include "simulator/SimulatedInsert.h"
#include "simulator/StatusCommands.h"
#include "simulator/StoredImageSource.h"
#include "view/QVFileManager.h"

namespace {

namespace fs = std::filesystem;

double PeakRssMB() {
  struct rusage u {};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

std::array<uint8_t, 512> HeaderSector(const std::string& name) {
  std::array<uint8_t, 512> s;
  s.fill(' ');
  auto put = [&](size_t at, const std::string& t) { std::memcpy(s.data() + at, t.data(), t.size()); };
  put(80, "0064 0002 0000  ");
  put(96, "0104 0104 0104  ");
  put(112, "0007 0000 2020  ");
  put(128, "4050 6080 90B0  C0E0 FFFF 0000 ");
  put(192, name);
  s[256] = 0;
  return s;
}

// Automatic saving into the benchmark's folder; nothing else.
struct BenchHost final : FileManagerHost {
  std::string folder;
  FileManagerPreferences Preferences() override {
    FileManagerPreferences p;
    p.autoSaveScans = true;
    p.saveScansFolder = folder;
    return p;
  }
  bool PanelCurve(::PanelCurve&) override { return false; }
  std::vector<uint8_t> IccProfile() override { return {}; }
  bool OpenWith(const std::string&, const std::string&) override { return false; }
  void Closed() override {}
};

struct Rig {
  fs::path state, out;
  std::shared_ptr<sim::SimulatedInsert> insert;
  QVFileManager* fm = nullptr;
  BenchHost host;

  Rig() {
    state = benchrig::BenchFolder() / ("pelorin-retrieval-bench-" + std::to_string(getpid()));
    out = state / "out";
    fs::create_directories(out);
    sim::InsertConfig config;
    config.stateDir = state / "camera";
    config.replyLatencyMs = 0;
    insert = std::make_shared<sim::SimulatedInsert>(config);
    insert->WithState([](sim::CameraState& s) {
      s.modelCode = 6;
      s.transport = sim::Transport::Usb;
      return true;
    });
    for (auto [name, pixels, lines] : {std::tuple<const char*, uint16_t, uint16_t>{"small", 800, 600},
                                        {"largest", 8000, 10660}}) {
      sim::StoredImage image;
      image.format = 0x6C;
      image.pixels = pixels;
      image.lines = lines;
      image.timestamp = 3900000000u;
      image.headerSector = HeaderSector(name);
      sim::AddStoredImage(*insert, image);
    }
    if (!sim::WriteStoredImagesFromScene(*insert)) std::fprintf(stderr, "the stored images could not be written\n");
    sim::InstallSimulatedCamera(insert);
    QVUSB::SetHeaderPauseMs(0);
    gCamera = new QVCamera();
    gCamera->SetDownloadPauseMs(0);
    host.folder = out.string();
    FileManagerHostSeam().Install(&host);
    fm = new QVFileManager();
    fm->setAttribute(Qt::WA_DeleteOnClose, false);
    fm->Refresh();
    fm->WaitUntilIdle();
  }
  ~Rig() {
    delete fm;
    FileManagerHostSeam().Remove(&host);
    delete gCamera;
    gCamera = nullptr;
    sim::InstallSimulatedCamera(nullptr);
    std::error_code ec;
    fs::remove_all(state, ec);
  }

  // Retrieves one image with no mapping (16-bit samples); returns the
  // seconds the retrieval took.  `bytes` gets the bytes of the file written,
  // `linkBytes` the stored bytes the insert delivered.
  double Retrieve(const std::string& name, uint64_t* bytes = nullptr, uint64_t* linkBytes = nullptr) {
    insert->ClearLog();
    fm->CurveCombo()->setCurrentIndex(kCurveModeNone);
    fm->List()->clearSelection();
    for (int r = 0; r < fm->List()->topLevelItemCount(); ++r)
      if (fm->List()->topLevelItem(r)->text(1).toStdString() == name) fm->List()->topLevelItem(r)->setSelected(true);
    const auto start = std::chrono::steady_clock::now();
    fm->StartRetrieveThread();
    fm->WaitUntilIdle();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (linkBytes) {
      *linkBytes = 0;
      for (const auto& e : insert->Log())
        if (e.kind == sim::RequestKind::FileBlocks) *linkBytes += e.dataLength;
    }
    uint64_t written = 0;
    for (const auto& f : fm->RetrievedFiles()) {
      written += fs::file_size(f);
      fs::remove(f);
    }
    if (bytes) *bytes = written;
    return written ? seconds : 0;
  }

  // The same number of bytes written to the same folder in 3 MB pieces and
  // synced; returns the seconds.
  double PlainCopy(uint64_t total) {
    static std::vector<uint8_t> chunk = [] {
      std::vector<uint8_t> c(3145728);
      for (size_t i = 0; i < c.size(); ++i) c[i] = static_cast<uint8_t>(i * 131);
      return c;
    }();
    const fs::path path = out / "plain-copy.bin";
    const auto start = std::chrono::steady_clock::now();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    bool ok = fd >= 0;
    for (uint64_t left = total; ok && left > 0;) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(left, chunk.size()));
      ok = ::write(fd, chunk.data(), n) == static_cast<ssize_t>(n);
      left -= n;
    }
    ok = ok && ::fsync(fd) == 0;
    if (fd >= 0) ::close(fd);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    fs::remove(path);
    return ok ? seconds : 0;
  }
};

std::unique_ptr<Rig> gRig;
Rig& TheRig() {
  if (!gRig) gRig = std::make_unique<Rig>();
  return *gRig;
}

double gSmallPeak = 0;

void BM_RetrieveSmall(benchmark::State& state) {
  Rig& rig = TheRig();
  uint64_t bytes = 0;
  for (auto _ : state) state.SetIterationTime(rig.Retrieve("small", &bytes));
  gSmallPeak = PeakRssMB();
  state.counters["MB"] = static_cast<double>(bytes) / 1e6;
  state.counters["peak_rss_MB"] = gSmallPeak;
}

// Zero latency, each retrieval right after a plain copy of its bytes, so
// both see the same load on the machine.
void BM_RetrieveLargestBesidePlainCopy(benchmark::State& state) {
  Rig& rig = TheRig();
  rig.insert->SetFileReadRate(0);
  uint64_t bytes = 0;
  double retrieval = 0, copy = 0;
  for (auto _ : state) {
    const double r = rig.Retrieve("largest", &bytes);
    const double c = rig.PlainCopy(bytes);
    if (r == 0 || c == 0) state.SkipWithError("the retrieval or the copy failed");
    retrieval += r;
    copy += c;
    state.SetIterationTime(r);
  }
  const double n = static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
  state.counters["MB"] = static_cast<double>(bytes) / 1e6;
  state.counters["retrieval_ms"] = 1000 * retrieval / n;
  state.counters["plain_copy_ms"] = 1000 * copy / n;
  state.counters["of_plain_copy"] = copy / retrieval;
  state.counters["peak_rss_MB"] = PeakRssMB();
  state.counters["rss_growth_MB"] = PeakRssMB() - gSmallPeak;
}

// The link paced at state.range(0) MB/s: wall time against bytes / rate.
void BM_RetrievePaced(benchmark::State& state) {
  Rig& rig = TheRig();
  const double rate = static_cast<double>(state.range(0)) * 1e6;
  rig.insert->SetFileReadRate(rate);
  uint64_t bytes = 0, linkBytes = 0;
  double seconds = 0, linkSeconds = 0;
  for (auto _ : state) {
    const double r = rig.Retrieve("largest", &bytes, &linkBytes);
    if (r == 0) state.SkipWithError("nothing was retrieved");
    seconds += r;
    linkSeconds += static_cast<double>(linkBytes) / rate;
    state.SetIterationTime(r);
  }
  rig.insert->SetFileReadRate(0);
  state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
  state.counters["link_MB"] = static_cast<double>(linkBytes) / 1e6;
  state.counters["link_bound_ms"] = 1000 * linkSeconds / static_cast<double>(state.iterations());
  state.counters["of_link_speed"] = linkSeconds / seconds;
  state.counters["peak_rss_MB"] = PeakRssMB();
}

BENCHMARK(BM_RetrieveSmall)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_RetrieveLargestBesidePlainCopy)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(4);
BENCHMARK(BM_RetrievePaced)->Arg(400)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_RetrievePaced)->Arg(40)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  // The rig goes while the application still exists.
  return benchrig::RunQtBenchmarks<QApplication>(argc, argv, {.after = [] { gRig.reset(); }});
}
