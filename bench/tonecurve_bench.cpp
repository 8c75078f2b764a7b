// Tone-curve speed: building the output table, and mapping the three colour
// channels of 16-bit samples to bytes (gains off and on) beside a plain memcpy
// of the same number of bytes.  The "ratio" counter is map time / memcpy time
// measured in the same run.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "imaging/QVToneCurve.h"

namespace {

constexpr size_t kPixels = 1 << 20;  // one band of a large preview, 3 samples each

std::vector<uint16_t> Samples() {
  std::vector<uint16_t> s(kPixels * 3);
  std::mt19937 rng(7);
  for (auto& v : s) v = static_cast<uint16_t>(rng());
  return s;
}

void BM_BuildLut(benchmark::State& state) {
  QVToneCurve curve;
  curve.SetInputBits(static_cast<int>(state.range(0)));
  curve.sixteenBitOutput = state.range(1) != 0;
  for (auto _ : state) {
    curve.BuildLut();
    benchmark::DoNotOptimize(curve.GetTable());
  }
}
BENCHMARK(BM_BuildLut)->Args({16, 0})->Args({16, 1})->Args({14, 1})->Args({13, 0})->Unit(benchmark::kMicrosecond);

double SecondsOfMemcpy(const std::vector<uint16_t>& src, std::vector<uint8_t>& dst) {
  const auto t0 = std::chrono::steady_clock::now();
  std::memcpy(dst.data(), src.data(), dst.size());
  benchmark::ClobberMemory();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_Map8ThreeChannels(benchmark::State& state) {
  ColorCorrectingToneCurve curve;
  curve.SetInputBits(16);
  curve.BuildLut();
  if (state.range(0) != 0) curve.SetGains(1.3, 1.0, 0.8);
  const auto src = Samples();
  std::vector<uint8_t> dst(kPixels * 3);
  double mapSeconds = 0, copySeconds = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    const auto maps = curve.Maps();  // one snapshot per band
    const uint8_t* r = maps->Lut8(ColorMaps::kRed);
    const uint8_t* g = maps->Lut8(ColorMaps::kGreen);
    const uint8_t* b = maps->Lut8(ColorMaps::kBlue);
    const uint16_t* in = src.data();
    uint8_t* out = dst.data();
    for (size_t i = 0; i < kPixels; ++i) {
      out[3 * i] = r[in[3 * i]];
      out[3 * i + 1] = g[in[3 * i + 1]];
      out[3 * i + 2] = b[in[3 * i + 2]];
    }
    benchmark::ClobberMemory();
    mapSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    copySeconds += SecondsOfMemcpy(src, dst);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kPixels * 3));
  state.counters["samples_per_s"] = benchmark::Counter(static_cast<double>(state.iterations() * kPixels * 3) / mapSeconds);
  state.counters["memcpy_bytes_per_s"] = benchmark::Counter(static_cast<double>(state.iterations() * dst.size()) / copySeconds);
  state.counters["ratio_map_to_memcpy"] = mapSeconds / copySeconds;
}
BENCHMARK(BM_Map8ThreeChannels)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The per-sample member functions (one snapshot fetch per call),
// for comparison with the snapshot loop above.
void BM_Map8PerCallMembers(benchmark::State& state) {
  ColorCorrectingToneCurve curve;
  curve.SetInputBits(16);
  curve.BuildLut();
  const auto src = Samples();
  std::vector<uint8_t> dst(kPixels * 3);
  for (auto _ : state) {
    for (size_t i = 0; i < kPixels; ++i) {
      dst[3 * i] = curve.MapRed8(src[3 * i]);
      dst[3 * i + 1] = curve.MapGreen8(src[3 * i + 1]);
      dst[3 * i + 2] = curve.MapBlue8(src[3 * i + 2]);
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kPixels * 3));
}
BENCHMARK(BM_Map8PerCallMembers)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
