#pragma once
// The 48-megapixel prescan rig the display benchmarks share: the size of a
// full-height prescan, one of random samples, the display curve and a
// renderer with the window hidden, the exposure model and the curve editor
// over them, and the timing of whole passes.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <random>
#include <vector>

#include "imaging/ModelSeams.h"
#include "imaging/QVCurveEditor.h"
#include "imaging/QVExposure.h"
#include "imaging/QVToneCurve.h"
#include "view/core/ImageBuffers.h"
#include "view/core/TileRenderer.h"

namespace benchrig {

// The full-height 48-megapixel prescan: 6000 lines of 8000 pixels, shown
// turned (6000 display pixels across, 8000 down).
inline constexpr int kLines48MP = 6000, kPixels48MP = 8000;

inline double SecondsOf(const std::function<void()>& f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// A full-height 48-megapixel prescan (6000 lines of 8000 pixels, turned) of
// random samples; false without the memory.
inline bool FillPrescan48MP(ImageBuffers& buffers) {
  const int lines = kLines48MP, pixels = kPixels48MP;
  if (buffers.Allocate(lines, pixels, 16, 24, 270) != ImageBuffers::AllocationResult::kAllocated) return false;
  std::mt19937 rng(5);
  std::vector<uint16_t> line(static_cast<size_t>(pixels) * 3);
  for (int t = 0; t < lines; ++t) {
    for (auto& s : line) s = static_cast<uint16_t>(rng());
    buffers.PlaceCameraLines(t, 1, line.data(), pixels);
  }
  return true;
}

// The renderer's owner for whole passes with the window hidden: no tile is
// visible, so only the maps and the end of each pass are asked for.
struct PassOwner final : RendererOwner {
  explicit PassOwner(ColorCorrectingToneCurve& c) : curve(&c) {}
  std::shared_ptr<const ColorMaps> DisplayMaps() override { return curve->Maps(); }
  void RequestPaint(const ViewRect&) override {}
  void RepaintAll() override {}
  void StatisticsDone(std::shared_ptr<const RenderStatistics>, bool) override {
    std::lock_guard lk(m);
    ++done;
    cv.notify_all();
  }
  int Done() {
    std::lock_guard lk(m);
    return done;
  }
  void WaitPast(int before) {
    std::unique_lock lk(m);
    cv.wait(lk, [&] { return done > before; });
  }
  ColorCorrectingToneCurve* curve;  // set before the renderer starts
  std::mutex m;
  std::condition_variable cv;
  int done = 0;
};

// The 48-megapixel prescan, the display curve and a renderer (window hidden,
// statistics over the whole image) with `threads` sharing the tiles.
struct PassRig {
  explicit PassRig(unsigned threads) : filled(FillPrescan48MP(buffers)), owner(curve),
                                       renderer(buffers, owner, TileRenderer::Mode::kThread, threads) {
    curve.SetInputBits(16);
    curve.BuildLut();
    const ImageGeometry g = buffers.Geometry();
    RenderSettings s;
    s.statisticsCrop = {0, 0, g.displayWidth, g.displayHeight};
    renderer.SetSettings(s);
  }
  ImageBuffers buffers;
  bool filled;
  ColorCorrectingToneCurve curve;
  PassOwner owner;
  TileRenderer renderer;
};

// A whole pass from a restart to its end.
inline double TimedPass(TileRenderer& renderer, PassOwner& owner) {
  const int before = owner.Done();
  return SecondsOf([&] {
    renderer.Restart();
    owner.WaitPast(before);
  });
}

// The view as the models restart it: a new renderer pass.
struct RestartingView final : imaging::ModelView {
  explicit RestartingView(TileRenderer& r) : renderer(r) {}
  void RestartStatistics() override {}
  void ReallocateAndRefresh() override {}
  void InvalidateView() override {}
  void RestartRendering() override { renderer.Restart(); }
  TileRenderer& renderer;
};

// The exposure model and the curve editor over a rig, as the program has
// them: the display curve is the editor's and the models restart the
// renderer.  FirstPass() is start-up's first pass (the gains at 1); End()
// stops the renderer and takes the models out again.
struct ModelsOnRig {
  explicit ModelsOnRig(PassRig& r) : rig(r), view(r.renderer) {
    exposure.Init();
    gExposure = &exposure;
    gCurveEditor = &editor;
    rig.owner.curve = &editor.Curve();
    imaging::ModelViewSeam().Install(&view);
  }
  ~ModelsOnRig() { End(); }
  ModelsOnRig(const ModelsOnRig&) = delete;
  ModelsOnRig& operator=(const ModelsOnRig&) = delete;
  void FirstPass() {
    const int before = rig.owner.Done();
    exposure.EnablePreview();
    rig.owner.WaitPast(before);
  }
  void End() {
    if (ended) return;
    ended = true;
    rig.renderer.Stop();
    imaging::ModelViewSeam().Remove(&view);
    gCurveEditor = nullptr;
    gExposure = nullptr;
  }

  PassRig& rig;
  RestartingView view;
  QVExposure exposure;
  QVCurveEditor editor;
  bool ended = false;
};

}  // namespace benchrig
