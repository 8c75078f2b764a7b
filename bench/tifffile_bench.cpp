// Throughput of the TIFF writer beside libtiff, writing the same layout: one
// uncompressed strip of 16-bit RGB, little-endian, synced to disk at the end.
// TIFFFile gets the image as the retrieval hands it over (3 MB chunks) and as
// prescan saving does (one row per call); libtiff gets it row by row, its
// natural interface for a single strip written piece by piece.
//
//   tifffile_bench [benchmark flags]
//   PELORIN_BENCH_DIR   folder for the files (default: the system temp folder)
//   PELORIN_BENCH_MB    image size in MB (default 256)

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <tiffio.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench/BenchMain.h"
#include "imaging/TIFFFile.h"

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kWidth = 8000;
constexpr size_t kRowBytes = size_t(kWidth) * 6;
constexpr size_t kChunk = 3145728;  // the retrieval's chunk

uint32_t Height() {
  const char* mb = std::getenv("PELORIN_BENCH_MB");
  const double megabytes = mb ? std::atof(mb) : 256;
  return uint32_t(std::max(1.0, megabytes * 1e6 / double(kRowBytes)));
}

const std::vector<uint8_t>& Image() {
  static const std::vector<uint8_t> image = [] {
    std::vector<uint8_t> b(kRowBytes * Height());
    uint32_t x = 12345;
    for (auto& v : b) v = uint8_t((x = x * 1664525u + 1013904223u) >> 24);
    return b;
  }();
  return image;
}

TIFFImageInfo Info() {
  TIFFImageInfo info;
  info.width = kWidth;
  info.height = Height();
  info.bitsPerSample = 16;
  info.samplesPerPixel = 3;
  info.photometric = 2;
  info.xResolution = 300;
  info.resolutionUnit = 2;
  return info;
}

std::map<std::string, double> gBestMBps;

template <typename WriteFn>
void Measure(benchmark::State& state, const std::string& name, WriteFn write) {
  const fs::path path = benchrig::BenchFolder() / ("pelorin-bench-" + name + ".tif");
  const auto& image = Image();
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (!write(path.string(), image)) {
      state.SkipWithError("writing failed");
      break;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(seconds);
    const double mbps = double(image.size()) / 1e6 / seconds;
    if (mbps > gBestMBps[name]) gBestMBps[name] = mbps;
    state.PauseTiming();
    fs::remove(path);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(image.size()));
}

bool WriteTIFFFile(const std::string& path, const std::vector<uint8_t>& image, size_t piece) {
  TIFFFile file(path);
  if (!file.Open(Info())) return false;
  for (size_t at = 0; at < image.size(); at += piece)
    if (!file.Write(std::min(piece, image.size() - at), image.data() + at)) return false;
  return file.Close();
}

bool WriteLibtiff(const std::string& path, const std::vector<uint8_t>& image) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  // libtiff closes the descriptor it is given: give it a copy, so the file
  // can be synced afterwards like TIFFFile's.
  TIFF* tif = TIFFFdOpen(::dup(fd), path.c_str(), "wl");
  if (!tif) {
    ::close(fd);
    return false;
  }
  const uint32_t height = Height();
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kWidth);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, height);
  TIFFSetField(tif, TIFFTAG_XRESOLUTION, 300.0);
  TIFFSetField(tif, TIFFTAG_YRESOLUTION, 300.0);
  TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  bool ok = true;
  for (uint32_t row = 0; row < height && ok; ++row)
    ok = TIFFWriteScanline(tif, const_cast<uint8_t*>(image.data() + size_t(row) * kRowBytes), row, 0) == 1;
  TIFFClose(tif);
  ok = ok && ::fsync(fd) == 0;
  return ::close(fd) == 0 && ok;
}

void BM_TIFFFile_Chunks(benchmark::State& state) {
  Measure(state, "TIFFFile chunks", [](const std::string& p, const auto& img) { return WriteTIFFFile(p, img, kChunk); });
}
void BM_TIFFFile_Rows(benchmark::State& state) {
  Measure(state, "TIFFFile rows", [](const std::string& p, const auto& img) { return WriteTIFFFile(p, img, kRowBytes); });
}
void BM_libtiff_Scanlines(benchmark::State& state) { Measure(state, "libtiff scanlines", WriteLibtiff); }

BENCHMARK(BM_TIFFFile_Chunks)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_libtiff_Scanlines)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_TIFFFile_Rows)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void PrintSummary() {
  std::printf("\nImage %u x %u 16-bit RGB, %.0f MB, folder %s; best of the runs:\n", kWidth, Height(),
              double(Image().size()) / 1e6, benchrig::BenchFolder().c_str());
  for (const auto& [name, mbps] : gBestMBps) std::printf("  %-20s %8.1f MB/s\n", name.c_str(), mbps);
  const double ours = gBestMBps["TIFFFile chunks"], theirs = gBestMBps["libtiff scanlines"];
  if (ours > 0 && theirs > 0) std::printf("  TIFFFile / libtiff:  %.2f\n", ours / theirs);
}

}  // namespace

int main(int argc, char** argv) {
  // The test image is built outside the timings.
  return benchrig::RunBenchmarks(argc, argv, {.before = [] { Image(); }, .after = PrintSummary});
}
