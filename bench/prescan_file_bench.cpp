// Preview loading of the largest prescan: a full-height 48-megapixel
// preview file (6000 lines of 8000 pixels, 16 and 8 bits) read into the
// view's raw image at each insert direction (0, 90, 180, 270), with the
// process allowed 1, 2 or all of its cores, beside a plain read of the same
// file's bytes into a buffer of their size.  Saving that prescan as the
// automatic save writes it (8 bits from the display image, 16 raw bits),
// beside a plain write of the same bytes into a new file, synced as the
// writer syncs.  Each load or save and its plain bound form an interleaved
// pair after one pair that is not counted (the first touch of the buffers);
// the counters give the ratio of the pairs:
//
//   vs_read, vs_write      median ratio of the pairs (goal at most 2)
//   vs_read_min, ...       the smallest
//   first_vs_read          the pair not counted (the raw image's first touch)
//   grow_MB                the most the resident memory rose above its level
//                          before one load or save (band buffers and such)
//   cores                  the cores the process was allowed
//
// A crafted preview file of 8.4 MB, whose 5,000 entries all name one 8 MB
// block (a text, a profile, a tag the reader does not take), loaded (refused,
// or read and found not to fit) beside a plain read of it: goal about 1,
// never the block's size times the entries.
// A preview file whose one profile, maker note or user comment names a block
// of 1 GiB that the file holds (a sparse hole), loaded beside a plain read of
// the whole file: goal at most 1 ("vs_read"), and the growth of the process's
// peak resident memory during the load ("peak_MB"; the reader keeps at most
// 16 MiB of such a block, a comment of at most 64 KB).
//
//   PELORIN_BENCH_DIR   folder for the files (default: the system temp folder)
//
// Pinned to two cores, quiet:
//   taskset -c 0,1 build/release/bench/prescan_file_bench --benchmark_filter='LoadPreview|SavePrescan'

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchMain.h"
#include "bench/PrescanRig48MP.h"
#include "imaging/TIFFFile.h"
#include "platform/Memory.h"
#include "tests/support/TiffImages.h"
#include "view/core/PrescanFile.h"
#include "view/core/ViewState.h"

namespace {

using benchrig::SecondsOf;
constexpr int kLines = benchrig::kLines48MP, kPixels = benchrig::kPixels48MP;

// Reads the whole file in pieces of 1 MB.
void PlainRead(const std::string& path, std::vector<uint8_t>& into) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  size_t at = 0;
  ssize_t n;
  while (fd >= 0 && at < into.size() && (n = ::read(fd, into.data() + at, std::min<size_t>(1 << 20, into.size() - at))) > 0)
    at += static_cast<size_t>(n);
  if (fd >= 0) ::close(fd);
}

// Writes the bytes into a new file in pieces of 1 MB and syncs it, as the
// TIFF writer finishes a file.
void PlainWrite(const std::string& path, const std::vector<uint8_t>& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  size_t at = 0;
  ssize_t n;
  while (fd >= 0 && at < bytes.size() &&
         (n = ::write(fd, bytes.data() + at, std::min<size_t>(1 << 20, bytes.size() - at))) > 0)
    at += static_cast<size_t>(n);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
  std::filesystem::remove(path);
}

// The ratios of the interleaved pairs.
struct Pairs {
  std::vector<double> ratios;
  double Median() const {
    std::vector<double> r = ratios;
    if (r.empty()) return 0;
    std::sort(r.begin(), r.end());
    const size_t n = r.size();
    return n % 2 ? r[n / 2] : (r[n / 2 - 1] + r[n / 2]) / 2;
  }
  double Min() const { return ratios.empty() ? 0 : *std::min_element(ratios.begin(), ratios.end()); }
};

// The calling thread (and every thread it starts meanwhile) allowed only the
// first `n` cores of its affinity mask; 0 or more than it has: all of them.
class CoresLimit {
 public:
  explicit CoresLimit(int n) {
    CPU_ZERO(&saved_);
    if (sched_getaffinity(0, sizeof saved_, &saved_) != 0) return;
    cpu_set_t limited;
    CPU_ZERO(&limited);
    int kept = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
      if (CPU_ISSET(cpu, &saved_) && (n <= 0 || kept < n)) CPU_SET(cpu, &limited), ++kept;
    cores_ = kept;
    set_ = sched_setaffinity(0, sizeof limited, &limited) == 0;
  }
  ~CoresLimit() {
    if (set_) sched_setaffinity(0, sizeof saved_, &saved_);
  }
  CoresLimit(const CoresLimit&) = delete;
  CoresLimit& operator=(const CoresLimit&) = delete;
  int Cores() const { return cores_; }

 private:
  cpu_set_t saved_;
  int cores_ = 0;
  bool set_ = false;
};

// A /proc/self/status value in kB (0 when missing).
long StatusKB(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const size_t n = std::strlen(key);
  while (std::getline(in, line))
    if (line.compare(0, n, key) == 0 && line.size() > n && line[n] == ':') return std::atol(line.c_str() + n + 1);
  return 0;
}

// The most the resident memory rises above its level before `f` while it
// runs (the peak is reset first), in MB.
double GrowthMB(const std::function<void()>& f) {
  if (std::FILE* c = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", c);
    std::fclose(c);
  }
  const long before = StatusKB("VmRSS");
  f();
  return std::max(0L, StatusKB("VmHWM") - before) / 1024.0;
}

// Writes a crafted file's bytes to `path`, followed by a hole of `hole`
// bytes (sparse: the file holds them as zeros without the disk).
bool WriteCraftedFile(const std::string& path, const std::vector<uint8_t>& bytes, off_t hole = 0) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  bool ok = fd >= 0 && ::write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size());
  ok = ok && (hole == 0 || ::ftruncate(fd, off_t(bytes.size()) + hole) == 0);
  if (fd >= 0) ::close(fd);
  return ok;
}

// One timed step and its plain bound (each returning its seconds) as an
// interleaved pair a benchmark iteration: the order alternates, so neither
// side always finds the other's cache.  `grow` keeps the largest memory
// growth of a step, `total` adds up the steps' seconds.
template <class Step, class Bound>
Pairs InterleavedPairs(benchmark::State& state, const Step& step, const Bound& bound, double& grow, double& total) {
  Pairs pairs;
  for (auto _ : state) {
    double t = 0, b = 0;
    if (pairs.ratios.size() % 2 == 0) {
      grow = std::max(grow, GrowthMB([&] { t = step(); }));
      b = bound();
    } else {
      b = bound();
      grow = std::max(grow, GrowthMB([&] { t = step(); }));
    }
    pairs.ratios.push_back(t / b);
    total += t;
  }
  return pairs;
}

struct Owner final : ViewStateOwner {
  void Invalidate(const ViewRect&) override {}
  void DrawScanMarker(int) override {}
  void SelectTool(int) override {}
  void LayoutChanged() override {}
  void ReportOutOfMemory() override {}
  std::shared_ptr<const ColorMaps> DisplayMaps() override { return nullptr; }
  void RequestPaint(const ViewRect&) override {}
  void RepaintAll() override {}
  void StatisticsDone(std::shared_ptr<const RenderStatistics>, bool) override {}
};

std::unique_ptr<ViewState> MakeView(Owner& owner, int rotation = 270) {
  ViewState::Hooks h;
  h.captureGeometry = [](int& l, int& p, int& b) { l = kLines, p = kPixels, b = 16; };
  h.extraLines = [] { return 24; };
  auto view = std::make_unique<ViewState>(owner, h, 0, 0, TileRenderer::Mode::kManual);
  view->SetRotation(rotation);
  view->AllocatePrescanBuffers();
  return view;
}

// A camera-orientation preview file of the prescan's size (written once a run).
std::string WritePreviewFile(int bits) {
  const std::string path =
      (benchrig::BenchFolder() / ("pelorin-bench-preview" + std::to_string(bits) + ".tif")).string();
  TIFFImageInfo i;
  i.width = kPixels, i.height = kLines, i.bitsPerSample = static_cast<int16_t>(bits), i.samplesPerPixel = 3;
  i.photometric = 2, i.xResolution = 300, i.resolutionUnit = 2;
  std::vector<uint8_t> row(static_cast<size_t>(kPixels) * 3 * (bits / 8));
  TIFFFile f(path);
  if (!f.Open(i)) return {};
  for (int t = 0; t < kLines; ++t) {
    for (size_t k = 0; k < row.size(); ++k) row[k] = static_cast<uint8_t>(k * 7 + t);
    if (!f.Write(row.size(), row.data())) return {};
  }
  return f.Close() ? path : std::string();
}

// The preview file of each depth, written at its first use and removed at
// the end of the run.
const std::string& PreviewFile(int bits) {
  struct Files {
    ~Files() {
      for (const auto& [bits, path] : paths) std::filesystem::remove(path);
    }
    std::map<int, std::string> paths;
  };
  static Files files;
  auto it = files.paths.find(bits);
  if (it == files.paths.end()) it = files.paths.emplace(bits, WritePreviewFile(bits)).first;
  return it->second;
}

void BM_LoadPreview48MP(benchmark::State& state) {
  const int bits = static_cast<int>(state.range(0)), rotation = static_cast<int>(state.range(1));
  const CoresLimit cores(static_cast<int>(state.range(2)));
  const std::string& path = PreviewFile(bits);
  Owner owner;
  auto view = MakeView(owner, rotation);
  if (path.empty() || !view->Geometry().hasRaw) {
    state.SkipWithError("no room for the 48-megapixel prescan or its file");
    return;
  }
  std::vector<uint8_t> plain(TIFFFile::PixelBytes(kPixels, kLines, bits, 3));
  bool loaded = true;
  const auto load = [&] {
    return SecondsOf(
        [&] { loaded = loaded && LoadPreviewFile(path, kLines, kPixels, 16, *view) == PreviewLoadResult::kLoaded; });
  };
  const auto read = [&] { return SecondsOf([&] { PlainRead(path, plain); }); };
  const double firstLoad = load(), firstRead = read();
  double total = 0, grow = 0;
  const Pairs pairs = InterleavedPairs(state, load, read, grow, total);
  if (!loaded) state.SkipWithError("the preview was not loaded");
  state.counters["vs_read"] = pairs.Median();
  state.counters["vs_read_min"] = pairs.Min();
  state.counters["first_vs_read"] = firstLoad / firstRead;
  state.counters["grow_MB"] = grow;
  state.counters["cores"] = cores.Cores();
  state.counters["MB/s"] = benchmark::Counter(double(plain.size()) * state.iterations() / 1e6 / total);
}
// cores 0: all the process may use.
BENCHMARK(BM_LoadPreview48MP)
    ->ArgNames({"bits", "rotation", "cores"})
    ->ArgsProduct({{16, 8}, {0, 90, 180, 270}, {1, 2, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(7);

void BM_LoadCraftedPreview(benchmark::State& state) {
  const auto tag = static_cast<uint16_t>(state.range(0));
  const uint16_t type = tag == tifftag::kImageDescription ? tifftag::kAscii : tifftag::kUndefined;
  const std::string path = (benchrig::BenchFolder() / "pelorin-bench-crafted.tif").string();
  if (!WriteCraftedFile(path, testsupport::RepeatedBlockTiff(640, 160, 5000, 8u << 20, tag, type))) {
    state.SkipWithError("could not write the crafted file");
    return;
  }
  Owner owner;
  auto view = MakeView(owner);
  std::vector<uint8_t> plain(std::filesystem::file_size(path));
  double load = 0, read = 0;
  for (auto _ : state) {
    PreviewLoadResult r{};
    load += SecondsOf([&] { r = LoadPreviewFile(path, kLines, kPixels, 16, *view); });
    if (r == PreviewLoadResult::kLoaded) state.SkipWithError("the crafted file was loaded");
    read += SecondsOf([&] { PlainRead(path, plain); });
  }
  std::filesystem::remove(path);
  state.counters["vs_read"] = load / read;
}
BENCHMARK(BM_LoadCraftedPreview)
    ->ArgName("tag")
    ->Arg(tifftag::kImageDescription)
    ->Arg(tifftag::kInterColorProfile)
    ->Arg(65000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

// Reads the whole file through one buffer of 1 MB.
void PlainReadThrough(const std::string& path) {
  std::vector<uint8_t> piece(1 << 20);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  while (fd >= 0 && ::read(fd, piece.data(), piece.size()) > 0) {
  }
  if (fd >= 0) ::close(fd);
}

// The process's resident memory now ("VmRSS") or at its peak ("VmHWM"), in
// bytes; writing 5 to clear_refs starts the peak afresh from now.
int64_t ResidentBytes(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field, 0) == 0) return std::atoll(line.c_str() + std::strlen(field) + 1) * 1024;
  return -1;
}
void RestartPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

void BM_LoadPreviewWithOneHugeValue(benchmark::State& state) {
  const auto tag = static_cast<uint16_t>(state.range(0));
  const std::string path = (benchrig::BenchFolder() / "pelorin-bench-huge-value.tif").string();
  if (!WriteCraftedFile(path, testsupport::OneLargeValueTiff(1200, 1000, tag, 1u << 30), off_t{1} << 30)) {
    state.SkipWithError("could not write the crafted file");
    return;
  }
  Owner owner;
  auto view = MakeView(owner);
  std::vector<double> ratios;  // of each interleaved pair
  int64_t peak = 0;
  for (auto _ : state) {
    PreviewLoadResult r{};
    RestartPeak();
    const int64_t resident = ResidentBytes("VmRSS:");
    const double load = SecondsOf([&] { r = LoadPreviewFile(path, kLines, kPixels, 16, *view); });
    peak = std::max(peak, ResidentBytes("VmHWM:") - resident);
    if (r == PreviewLoadResult::kLoaded) state.SkipWithError("the crafted file was loaded");
    ratios.push_back(load / SecondsOf([&] { PlainReadThrough(path); }));
  }
  std::filesystem::remove(path);
  std::sort(ratios.begin(), ratios.end());
  state.counters["vs_read"] = ratios.empty() ? 0.0 : ratios[ratios.size() / 2];
  state.counters["peak_MB"] = double(peak) / 1e6;
}
BENCHMARK(BM_LoadPreviewWithOneHugeValue)
    ->ArgName("tag")
    ->Arg(tifftag::kInterColorProfile)
    ->Arg(tifftag::kMakerNote)
    ->Arg(tifftag::kUserComment)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

void BM_SavePrescan48MP(benchmark::State& state) {
  Owner owner;
  auto view = MakeView(owner);
  if (!view->Geometry().hasRaw) {
    state.SkipWithError("no room for the 48-megapixel prescan");
    return;
  }
  // The images hold a picture, as after a prescan: the save is not the
  // first to touch their memory.
  view->Buffers().WithImages([](const uint16_t*, uint8_t* display, int w, int h) {
    for (size_t k = 0; k < size_t(w) * h * 3; ++k) display[k] = static_cast<uint8_t>(k * 7 + k / 24000);
  });
  view->Buffers().WithNormalRawImage([](uint16_t* raw, int w, int h) {
    for (size_t k = 0; k < size_t(w) * h * 3; ++k) raw[k] = static_cast<uint16_t>(k * 7 + k / 24000);
  });
  const int bits = static_cast<int>(state.range(0));
  PrescanSaveSettings s;
  s.samples = bits == 16 ? PrescanSamples::kRaw16 : PrescanSamples::kDisplay8;
  const std::string path = (benchrig::BenchFolder() / "pelorin-bench-save_pre.tif").string();
  std::vector<uint8_t> plain(TIFFFile::PixelBytes(kPixels, kLines, bits, 3));
  const std::string copy = (benchrig::BenchFolder() / "pelorin-bench-plain.tif").string();
  bool saved = true;
  const auto save = [&] {
    return SecondsOf(
        [&] { saved = saved && WritePrescanFile(path, s, view->Buffers(), "", "", "") == PrescanSaveResult::kSaved; });
  };
  const auto write = [&] { return SecondsOf([&] { PlainWrite(copy, plain); }); };
  const double firstSave = save();
  PlainRead(path, plain);  // the plain write writes the saved file's bytes
  const double firstWrite = write();
  double grow = 0, total = 0;
  const Pairs pairs = InterleavedPairs(state, save, write, grow, total);
  std::filesystem::remove(path);
  if (!saved) state.SkipWithError("the prescan was not saved");
  state.counters["vs_write"] = pairs.Median();
  state.counters["vs_write_min"] = pairs.Min();
  state.counters["first_vs_write"] = firstSave / firstWrite;
  state.counters["grow_MB"] = grow;
}
BENCHMARK(BM_SavePrescan48MP)
    ->ArgName("bits")
    ->Arg(16)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(7);

}  // namespace

// Large blocks go back to the system as the program has it (so a buffer a
// load allocates anew is faulted in anew).
int main(int argc, char** argv) {
  return benchrig::RunBenchmarks(argc, argv, {[] { platform::ReturnLargeBlocksToTheSystem(); }});
}
