// Display pipeline speed: ConvertRect (8-bit maps with gains off and on, and
// the 16-bit path) in megapixels per second beside a memcpy of the same raw
// buffer measured in the same run; one renderer pass (conversion and
// statistics, window hidden) over a 48-megapixel full-height prescan, on the
// renderer's thread alone, on two threads and on every core, beside its
// plain bound (the raw image read and the display image written once) and
// its own bound (the same with every sample looked up in a 65536-entry
// table: "vs_lookup", goal at most 1.5, and under 100 ms on 6 cores); the preview
// after a colour-balance change on that prescan beside a plain pass in the
// same run; the quarter turn of the raw image in MB/s beside memcpy.
//
// The "vs_memcpy" counter is the operation's time / the memcpy time of the
// same bytes in the same run; "vs_map8" (16-bit rows) is the 16-bit path's
// time / the 8-bit path's time over the same image with the same gains in
// the same run (goal: at most 1.5).

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "imaging/ModelSeams.h"
#include "imaging/QVCurveEditor.h"
#include "imaging/QVExposure.h"
#include "imaging/QVToneCurve.h"
#include "view/core/DisplayConversion.h"
#include "view/core/ImageBuffers.h"
#include "view/core/TileRenderer.h"
#include "bench/PrescanRig48MP.h"

namespace {

using benchrig::FillPrescan48MP;
using benchrig::PassOwner;
using benchrig::PassRig;
using benchrig::SecondsOf;
using benchrig::TimedPass;

std::vector<uint16_t> RandomRaw(size_t pixels) {
  std::vector<uint16_t> raw(pixels * 3);
  std::mt19937 rng(3);
  for (auto& s : raw) s = static_cast<uint16_t>(rng());
  return raw;
}

// Args: width, height, path (0 Map8, 1 Map16), gains.
void BM_ConvertRect(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  const auto path = state.range(2) ? ConversionPath::kMap16 : ConversionPath::kMap8;
  ColorCorrectingToneCurve curve;
  curve.SetInputBits(16);
  curve.BuildLut();
  if (state.range(3)) curve.SetGains(1.3, 0.9, 1.1);
  const auto maps = curve.Maps();
  const auto raw = RandomRaw(static_cast<size_t>(w) * h);
  std::vector<uint8_t> display(static_cast<size_t>(w) * h * 3);
  std::vector<uint16_t> copy(raw.size());
  double convert = 0, memcpyTime = 0, map8Time = 0;
  for (auto _ : state) {
    convert += SecondsOf([&] { ConvertRect(raw.data(), display.data(), w, h, {0, 0, w, h}, *maps, path); });
    benchmark::DoNotOptimize(display.data());
    state.PauseTiming();
    memcpyTime += SecondsOf([&] { std::memcpy(copy.data(), raw.data(), raw.size() * 2); });
    benchmark::DoNotOptimize(copy.data());
    if (path == ConversionPath::kMap16) {
      map8Time += SecondsOf(
          [&] { ConvertRect(raw.data(), display.data(), w, h, {0, 0, w, h}, *maps, ConversionPath::kMap8); });
      benchmark::DoNotOptimize(display.data());
    }
    state.ResumeTiming();
  }
  const double pixels = static_cast<double>(w) * h * state.iterations();
  state.counters["MPix/s"] = pixels / convert / 1e6;
  state.counters["memcpy_MPix/s"] = pixels / memcpyTime / 1e6;
  state.counters["vs_memcpy"] = convert / memcpyTime;
  state.counters["ms_per_image"] = convert / state.iterations() * 1e3;
  if (path == ConversionPath::kMap16) state.counters["vs_map8"] = convert / map8Time;
}
// A prescan (Cedar, 750 x 1000), a full-screen area, and a full-height 48-megapixel prescan.
BENCHMARK(BM_ConvertRect)
    ->ArgNames({"w", "h", "path16", "gains"})
    ->Args({1000, 750, 0, 0})
    ->Args({1000, 750, 0, 1})
    ->Args({1000, 750, 1, 0})
    ->Args({1000, 750, 1, 1})
    ->Args({1920, 1080, 0, 0})
    ->Args({8000, 6000, 0, 0})
    ->Args({8000, 6000, 0, 1})
    ->Args({8000, 6000, 1, 0})
    ->Args({8000, 6000, 1, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The rows of the image split evenly over `threads` threads: part(from, to)
// for each thread's samples, the calling thread one of them.
void SplitSamples(size_t samples, unsigned threads, const std::function<void(size_t, size_t)>& part) {
  const auto share = [&](unsigned k) {
    part(samples / threads * k, k + 1 == threads ? samples : samples / threads * (k + 1));
  };
  std::vector<std::thread> helpers;
  for (unsigned k = 1; k < threads; ++k) helpers.emplace_back(share, k);
  share(0);
  for (auto& t : helpers) t.join();
}

// The plain bound of a renderer pass: every raw sample read once and its
// display byte written once (the sample's high byte), the samples split
// evenly over `threads` threads.
double PlainPass(ImageBuffers& buffers, unsigned threads) {
  double seconds = 0;
  buffers.WithImages([&](const uint16_t* raw, uint8_t* display, int w, int h) {
    seconds = SecondsOf([&] {
      SplitSamples(static_cast<size_t>(w) * h * 3, threads, [raw, display](size_t from, size_t to) {
        const uint16_t* const in = raw;  // locals: a byte store may alias anything else
        uint8_t* const out = display;
        for (size_t x = from; x < to; ++x) out[x] = static_cast<uint8_t>(in[x] >> 8);
      });
    });
  });
  return seconds;
}

// The renderer's own bound: the plain pass with every sample looked up in
// a 65536-entry table (the display curve's) on its way to its display byte.
double LookupPass(ImageBuffers& buffers, unsigned threads, const uint8_t* table) {
  double seconds = 0;
  buffers.WithImages([&](const uint16_t* raw, uint8_t* display, int w, int h) {
    seconds = SecondsOf([&] {
      SplitSamples(static_cast<size_t>(w) * h * 3, threads, [raw, display, table](size_t from, size_t to) {
        const uint16_t* const in = raw;
        uint8_t* const out = display;
        const uint8_t* const map = table;
        for (size_t x = from; x < to; ++x) out[x] = map[in[x]];
      });
    });
  });
  return seconds;
}

// Resident and peak resident memory of the process, in MB.
struct MemoryUse {
  double rss = 0, peak = 0;
};
MemoryUse ProcessMemory() {
  MemoryUse m;
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) m.rss = std::stod(line.substr(6)) / 1024.0;
    if (line.rfind("VmHWM:", 0) == 0) m.peak = std::stod(line.substr(6)) / 1024.0;
  }
  return m;
}

// CPU time of the whole process (every thread), in seconds.
double ProcessCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// One full renderer pass (states 1 to 3: conversion and both histograms) over
// a 48-megapixel raw image on the renderer's worker thread, the window
// hidden (no paint is waited for), beside its plain bound (PlainPass) and
// the renderer's own bound (LookupPass) with the same threads, the three in
// interleaved rounds, the order turning round every round.
// "vs_plain", "vs_lookup": the medians of the rounds' pass / plain and
// pass / lookup ratios ("vs_plain_min", "vs_lookup_min" the smallest; goal
// for vs_lookup at most 1.5); "pass_ms" and "pass_min_ms", "plain_ms",
// "lookup_ms": medians and the smallest pass;
// "pass_cpu_ms", "plain_cpu_ms": medians of the CPU time all threads spent
// (a figure a busy machine disturbs less than the wall clock);
// "rss_growth_MB", "peak_growth_MB": the process's resident and peak
// resident memory after the passes beyond that before the first (the image
// already filled).  Arg: threads sharing the tiles (0: every core the
// process may run on; goal under 100 ms on 6).
void BM_RendererPass48MP(benchmark::State& state) {
  PassRig rig(static_cast<unsigned>(state.range(0)));
  if (!rig.filled) {
    state.SkipWithError("no memory");
    return;
  }
  ImageBuffers& buffers = rig.buffers;
  PassOwner& owner = rig.owner;
  TileRenderer& renderer = rig.renderer;
  const unsigned threads = renderer.ThreadCount();
  PlainPass(buffers, threads);  // the display image faulted in before the first measurement
  const uint8_t* const table = rig.curve.Maps()->Lut8(ColorMaps::kRed);
  const MemoryUse before = ProcessMemory();
  std::vector<double> passes, plains, lookups, ratios, lookupRatios, passCpu, plainCpu;
  bool passFirst = true;
  for (auto _ : state) {
    double pass = 0, plain = 0, lookup = 0;
    const auto timePass = [&] {
      const double c0 = ProcessCpuSeconds();
      pass = TimedPass(renderer, owner);
      passCpu.push_back(ProcessCpuSeconds() - c0);
    };
    const auto timePlain = [&] {
      const double c0 = ProcessCpuSeconds();
      plain = PlainPass(buffers, threads);
      plainCpu.push_back(ProcessCpuSeconds() - c0);
    };
    const auto timeLookup = [&] { lookup = LookupPass(buffers, threads, table); };
    if (passFirst) {
      timePass();
      timePlain();
      timeLookup();
    } else {
      timeLookup();
      timePlain();
      timePass();
    }
    passFirst = !passFirst;
    passes.push_back(pass);
    plains.push_back(plain);
    lookups.push_back(lookup);
    ratios.push_back(pass / plain);
    lookupRatios.push_back(pass / lookup);
    state.SetIterationTime(pass);
  }
  const MemoryUse after = ProcessMemory();
  renderer.Stop();
  state.counters["threads"] = threads;
  state.counters["pass_ms"] = Median(passes) * 1e3;
  state.counters["pass_min_ms"] = *std::min_element(passes.begin(), passes.end()) * 1e3;
  state.counters["plain_ms"] = Median(plains) * 1e3;
  state.counters["lookup_ms"] = Median(lookups) * 1e3;
  state.counters["pass_cpu_ms"] = Median(passCpu) * 1e3;
  state.counters["plain_cpu_ms"] = Median(plainCpu) * 1e3;
  state.counters["vs_plain"] = Median(ratios);
  state.counters["vs_plain_min"] = *std::min_element(ratios.begin(), ratios.end());
  state.counters["vs_lookup"] = Median(lookupRatios);
  state.counters["vs_lookup_min"] = *std::min_element(lookupRatios.begin(), lookupRatios.end());
  state.counters["rss_growth_MB"] = after.rss - before.rss;
  state.counters["peak_growth_MB"] = after.peak - before.peak;
}
BENCHMARK(BM_RendererPass48MP)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(2)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(11);

// The preview after a colour-balance change on the same 48-megapixel prescan:
// from a gain entry on the exposure model (new preview multipliers, the
// display curve's gained maps built and published, a renderer restart) to
// the end of the renderer pass, beside a plain pass over the same image on
// the same renderer in the same iteration.  "vs_plain": the balance pass's
// time / the plain pass's time (goal: at most 1.1).
void BM_BalancePreview48MP(benchmark::State& state) {
  PassRig rig(static_cast<unsigned>(state.range(0)));
  if (!rig.filled) {
    state.SkipWithError("no memory");
    return;
  }
  PassOwner& owner = rig.owner;
  TileRenderer& renderer = rig.renderer;
  benchrig::ModelsOnRig models(rig);
  QVExposure& exposure = models.exposure;
  models.FirstPass();
  double plain = 0, balance = 0;
  bool up = false;
  for (auto _ : state) {
    plain += TimedPass(renderer, owner);
    const int before = owner.Done();
    up = !up;
    balance += SecondsOf([&] {
      exposure.SetRedGain(up ? 45.0 : 35.0);  // the Color page's red entry
      owner.WaitPast(before);
    });
  }
  models.End();
  state.counters["threads"] = renderer.ThreadCount();
  state.counters["plain_ms"] = plain / state.iterations() * 1e3;
  state.counters["balance_ms"] = balance / state.iterations() * 1e3;
  state.counters["vs_plain"] = balance / plain;
}
BENCHMARK(BM_BalancePreview48MP)->ArgName("threads")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);

// The statistics state alone over a 48-megapixel image: display histogram
// (Color mode) and raw histogram of every 256 x 256 tile.
void BM_Statistics48MP(benchmark::State& state) {
  const int w = 6000, h = 8000;
  const auto raw = RandomRaw(static_cast<size_t>(w) * h);
  std::vector<uint8_t> display(raw.size());
  for (size_t k = 0; k < raw.size(); ++k) display[k] = static_cast<uint8_t>(raw[k] >> 8);
  const auto tiles = BuildTileTable(w, h);
  auto stats = std::make_unique<RenderStatistics>();
  StatisticsCounts counts;
  const StatisticsRequest request{{-1, -1, w + 1, h + 1}, kDisplayColor, state.range(0) != 0};
  for (auto _ : state) {
    counts.Clear(true);
    for (const ViewRect& t : tiles) CountTileStatistics(display.data(), raw.data(), w, h, t, request, counts);
    counts.AddTo(stats->display, request.raw ? &stats->raw : nullptr);
    benchmark::DoNotOptimize(stats.get());
  }
}
BENCHMARK(BM_Statistics48MP)->ArgName("raw")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// One thread's work of a pass over a 48-megapixel image, tile by tile, with
// the gains on: the conversion and both histograms in one sweep over the raw
// image (fused 1), or the conversion and then the counting over the display
// and raw images (fused 0).
void BM_Sweep48MP(benchmark::State& state) {
  const int w = 6000, h = 8000;
  const auto raw = RandomRaw(static_cast<size_t>(w) * h);
  std::vector<uint8_t> display(raw.size());
  ColorCorrectingToneCurve curve;
  curve.SetInputBits(16);
  curve.BuildLut();
  curve.SetGains(1.3, 0.9, 1.1);
  const auto maps = curve.Maps();
  const auto tiles = BuildTileTable(w, h);
  StatisticsCounts counts;
  const StatisticsRequest request{{-1, -1, w + 1, h + 1}, kDisplayColor, true};
  const bool fused = state.range(0) != 0;
  for (auto _ : state) {
    counts.Clear(true);
    for (const ViewRect& t : tiles) {
      if (fused) {
        ConvertAndCount(raw.data(), display.data(), w, h, t, *maps, ConversionPath::kMap8, request, counts);
      } else {
        ConvertRect(raw.data(), display.data(), w, h, t, *maps, ConversionPath::kMap8);
        CountTileStatistics(display.data(), raw.data(), w, h, t, request, counts);
      }
    }
    benchmark::DoNotOptimize(counts.DisplayBins());
  }
}
BENCHMARK(BM_Sweep48MP)->ArgName("fused")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Args: width, height, turn (90 or 180).
void BM_TurnRaw(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  const int turn = static_cast<int>(state.range(2));
  const auto raw = RandomRaw(static_cast<size_t>(w) * h);
  std::vector<uint16_t> dst(raw.size());
  double turnTime = 0, memcpyTime = 0;
  for (auto _ : state) {
    turnTime += SecondsOf([&] { TurnRawImage(raw.data(), dst.data(), w, h, turn); });
    benchmark::DoNotOptimize(dst.data());
    state.PauseTiming();
    memcpyTime += SecondsOf([&] { std::memcpy(dst.data(), raw.data(), raw.size() * 2); });
    state.ResumeTiming();
  }
  const double bytes = static_cast<double>(raw.size()) * 2 * state.iterations();
  state.counters["MB/s"] = bytes / turnTime / 1e6;
  state.counters["memcpy_MB/s"] = bytes / memcpyTime / 1e6;
  state.counters["vs_memcpy"] = turnTime / memcpyTime;
}
BENCHMARK(BM_TurnRaw)
    ->ArgNames({"w", "h", "turn"})
    ->Args({1000, 750, 90})
    ->Args({1000, 750, 180})
    ->Args({8000, 6000, 90})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
