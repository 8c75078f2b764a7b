// Preview loading of the largest prescan: a full-height 48-megapixel
// preview file (6000 lines of 8000 pixels, 16 and 8 bits) read into the
// view's raw image at the default insert direction (turned to rotation 0 and
// back, as the loading does), beside a plain read of the same file's bytes
// in the same run ("vs_read" = loading time / read time).  Saving that
// prescan as the automatic save writes it (8 bits from the display image, 16
// raw bits) beside the same plain read and a plain write of the same bytes
// into a new file, synced as the writer syncs ("vs_write"; goal at most 2).  A crafted preview file of 8.4 MB,
// whose 5,000 entries all name one 8 MB block (a text, a profile, a tag the
// reader does not take), loaded (refused, or read and found not to fit)
// beside a plain read of it: goal about 1, never the block's size times the
// entries.  A preview file whose one profile, maker note or user comment
// names a block of 1 GiB that the file holds (a sparse hole), loaded beside a
// plain read of the whole file: goal at most 1 ("vs_read"), and the growth of
// the process's peak resident memory during the load ("peak_MB"; the reader
// keeps at most 16 MiB of such a block, a comment of at most 64 KB).
//
//   PELORIN_BENCH_DIR   folder for the files (default: the system temp folder)

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchMain.h"
#include "bench/PrescanRig48MP.h"
#include "imaging/TIFFFile.h"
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

std::unique_ptr<ViewState> MakeView(Owner& owner) {
  ViewState::Hooks h;
  h.captureGeometry = [](int& l, int& p, int& b) { l = kLines, p = kPixels, b = 16; };
  h.extraLines = [] { return 24; };
  auto view = std::make_unique<ViewState>(owner, h, 0, 0, TileRenderer::Mode::kManual);
  view->SetRotation(270);
  view->AllocatePrescanBuffers();
  return view;
}

// A camera-orientation preview file of the prescan's size.
std::string WritePreview(int bits) {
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

void BM_LoadPreview48MP(benchmark::State& state) {
  const int bits = static_cast<int>(state.range(0));
  const std::string path = WritePreview(bits);
  Owner owner;
  auto view = MakeView(owner);
  if (path.empty() || !view->Geometry().hasRaw) {
    state.SkipWithError("no room for the 48-megapixel prescan or its file");
    return;
  }
  std::vector<uint8_t> plain(TIFFFile::PixelBytes(kPixels, kLines, bits, 3));
  double load = 0, read = 0;
  for (auto _ : state) {
    PreviewLoadResult r{};
    load += SecondsOf([&] { r = LoadPreviewFile(path, kLines, kPixels, 16, *view); });
    if (r != PreviewLoadResult::kLoaded) state.SkipWithError("the preview was not loaded");
    read += SecondsOf([&] { PlainRead(path, plain); });
  }
  std::filesystem::remove(path);
  state.counters["vs_read"] = load / read;
  state.counters["MB/s"] = benchmark::Counter(double(plain.size()) * state.iterations() / 1e6 / load);
}
BENCHMARK(BM_LoadPreview48MP)->ArgName("bits")->Arg(16)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_LoadCraftedPreview(benchmark::State& state) {
  const auto tag = static_cast<uint16_t>(state.range(0));
  const uint16_t type = tag == tifftag::kImageDescription ? tifftag::kAscii : tifftag::kUndefined;
  const std::string path = (benchrig::BenchFolder() / "pelorin-bench-crafted.tif").string();
  {
    const std::vector<uint8_t> bytes = testsupport::RepeatedBlockTiff(640, 160, 5000, 8u << 20, tag, type);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const bool ok = fd >= 0 && ::write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size());
    if (fd >= 0) ::close(fd);
    if (!ok) {
      state.SkipWithError("could not write the crafted file");
      return;
    }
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
  {
    const std::vector<uint8_t> bytes = testsupport::OneLargeValueTiff(1200, 1000, tag, 1u << 30);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    bool ok = fd >= 0 && ::write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size());
    ok = ok && ::ftruncate(fd, off_t(bytes.size()) + (off_t{1} << 30)) == 0;
    if (fd >= 0) ::close(fd);
    if (!ok) {
      state.SkipWithError("could not write the crafted file");
      return;
    }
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
  PrescanSaveSettings s;
  s.samples = state.range(0) == 16 ? PrescanSamples::kRaw16 : PrescanSamples::kDisplay8;
  const std::string path = (benchrig::BenchFolder() / "pelorin-bench-save_pre.tif").string();
  std::vector<uint8_t> plain(TIFFFile::PixelBytes(kPixels, kLines, static_cast<int>(state.range(0)), 3));
  const std::string copy = (benchrig::BenchFolder() / "pelorin-bench-plain.tif").string();
  double save = 0, read = 0, write = 0;
  for (auto _ : state) {
    PrescanSaveResult r{};
    save += SecondsOf([&] { r = WritePrescanFile(path, s, view->Buffers(), "", "", ""); });
    if (r != PrescanSaveResult::kSaved) state.SkipWithError("the prescan was not saved");
    read += SecondsOf([&] { PlainRead(path, plain); });
    write += SecondsOf([&] { PlainWrite(copy, plain); });
  }
  std::filesystem::remove(path);
  state.counters["vs_read"] = save / read;
  state.counters["vs_write"] = save / write;
}
BENCHMARK(BM_SavePrescan48MP)->ArgName("bits")->Arg(16)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
