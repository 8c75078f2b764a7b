// The preview after a colour-balance change on a 48-megapixel full-height
// ("Super") prescan: from a gain change on the exposure model (new preview
// multipliers, the display curve's gained maps rebuilt and published, a
// renderer restart) to the end of the renderer pass, beside a plain renderer
// pass over the same image in the same run.  Each iteration runs one of each
// on the same renderer; "vs_plain" is the balance pass's time / the plain
// pass's time.  Arg: threads sharing the tiles (0: every core).

#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <random>
#include <vector>

#include "imaging/ModelSeams.h"
#include "imaging/QVExposure.h"
#include "imaging/QVToneCurve.h"
#include "view/core/ImageBuffers.h"
#include "view/core/TileRenderer.h"

namespace {

double SecondsOf(const std::function<void()>& f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The renderer's owner (window hidden: no paint is waited for), which counts
// finished passes, and the view as the exposure model restarts it.
struct Owner final : RendererOwner, imaging::ModelView {
  explicit Owner(ColorCorrectingToneCurve& c) : curve(c) {}
  std::shared_ptr<const ColorMaps> DisplayMaps() override { return curve.Maps(); }
  void RequestPaint(const ViewRect&) override {}
  void RepaintAll() override {}
  void StatisticsDone(std::shared_ptr<const RenderStatistics>, bool) override {
    std::lock_guard lk(m);
    ++done;
    cv.notify_all();
  }
  void RestartStatistics() override {}
  void ReallocateAndRefresh() override {}
  void InvalidateView() override {}
  void RestartRendering() override { renderer->Restart(); }

  int Done() {
    std::lock_guard lk(m);
    return done;
  }
  void WaitPast(int before) {
    std::unique_lock lk(m);
    cv.wait(lk, [&] { return done > before; });
  }

  ColorCorrectingToneCurve& curve;
  TileRenderer* renderer = nullptr;
  std::mutex m;
  std::condition_variable cv;
  int done = 0;
};

void BM_BalancePreview48MP(benchmark::State& state) {
  const auto threads = static_cast<unsigned>(state.range(0));
  const int lines = 6000, pixels = 8000;  // a full-height prescan, 48 megapixels
  ImageBuffers buffers;
  if (buffers.Allocate(lines, pixels, 16, 24, 270) != ImageBuffers::AllocationResult::kAllocated) {
    state.SkipWithError("no memory");
    return;
  }
  std::mt19937 rng(5);
  std::vector<uint16_t> line(static_cast<size_t>(pixels) * 3);
  for (int t = 0; t < lines; ++t) {
    for (auto& s : line) s = static_cast<uint16_t>(rng());
    buffers.PlaceCameraLines(t, 1, line.data(), pixels);
  }
  ColorCorrectingToneCurve curve;
  curve.SetInputBits(16);
  curve.BuildLut();
  Owner owner(curve);
  TileRenderer renderer(buffers, owner, TileRenderer::Mode::kThread, threads);
  owner.renderer = &renderer;
  RenderSettings s;
  s.statisticsCrop = {0, 0, lines, pixels};
  renderer.SetSettings(s);

  QVExposure exposure;
  exposure.Init();
  gExposure = &exposure;
  imaging::SetPreviewCurve(&curve);
  imaging::ModelViewSeam().Install(&owner);
  {
    const int before = owner.Done();
    exposure.EnablePreview();  // start-up: the first pass, with the gains at 1
    owner.WaitPast(before);
  }

  double plain = 0, balance = 0;
  bool up = false;
  for (auto _ : state) {
    int before = owner.Done();
    plain += SecondsOf([&] {
      renderer.Restart();
      owner.WaitPast(before);
    });
    before = owner.Done();
    up = !up;
    balance += SecondsOf([&] {
      exposure.SetRedGain(up ? 45.0 : 35.0);  // the Color page's red entry
      owner.WaitPast(before);
    });
  }
  renderer.Stop();
  imaging::ModelViewSeam().Remove(&owner);
  imaging::SetPreviewCurve(nullptr);
  gExposure = nullptr;
  state.counters["threads"] = renderer.ThreadCount();
  state.counters["plain_ms"] = plain / state.iterations() * 1e3;
  state.counters["balance_ms"] = balance / state.iterations() * 1e3;
  state.counters["vs_plain"] = balance / plain;
}
BENCHMARK(BM_BalancePreview48MP)->ArgName("threads")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);

}  // namespace

BENCHMARK_MAIN();
