// A crop handle drag over a 48-megapixel full-height ("Super") prescan
// (6000 x 8000 display pixels) in a 1600 x 1000 view: per mouse move the
// pointer is snapped to two guides, turned into a displacement, the new crop
// computed under the lock of the run, and the view repainted by the painter
// with the crop mask (no renderer pass, no size model).  Reported: the median
// and 99th percentile time from the move to the painted view ("goal_met" is 1
// when the 99th percentile is under 16 ms), at fit zoom and at 100 %.
// BM_ComputeCropDrag is the drag computation alone.

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <vector>

#include "bench/BenchMain.h"
#include "bench/PrescanRig48MP.h"
#include "view/QVImagePalette.h"
#include "view/core/CropDrag.h"

namespace {

// The prescan turned: its lines across, its pixels down.
constexpr int kDisplayWidth = benchrig::kLines48MP;
constexpr int kDisplayHeight = benchrig::kPixels48MP;
constexpr int kViewWidth = 1600;
constexpr int kViewHeight = 1000;

class SuperPrescanSource : public PictureSource {
 public:
  SuperPrescanSource() : display_(static_cast<size_t>(kDisplayWidth) * kDisplayHeight * 3) {
    for (int y = 0; y < kDisplayHeight; ++y)
      for (int x = 0; x < kDisplayWidth; ++x) {
        uint8_t* p = &display_[(static_cast<size_t>(y) * kDisplayWidth + x) * 3];
        p[0] = static_cast<uint8_t>(x * 255 / kDisplayWidth);
        p[1] = static_cast<uint8_t>(y * 255 / kDisplayHeight);
        p[2] = static_cast<uint8_t>((x ^ y) & 0xFF);
      }
    state.frame = {kDisplayWidth, kDisplayHeight, 0};
    state.super = true;
    state.cropMask = true;
    state.tool = 1;      // Crop
    state.dragTool = 1;
  }
  PictureState GatherPictureState() override { return state; }
  void WithDisplayImage(const std::function<void(const uint8_t*, int, int)>& fn) override {
    fn(display_.data(), kDisplayWidth, kDisplayHeight);
  }
  PictureState state;

 private:
  std::vector<uint8_t> display_;
};

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  const size_t i = std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())));
  return v[i];
}

// range(0): 0 fit zoom, 1 100 %; range(1): 0 no lock, 1 file-size lock, 2 crop-ratio lock.
void BM_CropDragRepaint(benchmark::State& st) {
  static SuperPrescanSource image;  // built once for all runs
  SuperPrescanSource* source = &image;
  source->state.zoom = st.range(0) == 0 ? 100.0 * kViewHeight / kDisplayHeight : 100.0;
  const ViewRect pr = PictureRect(kDisplayWidth, kDisplayHeight, source->state.zoom);
  const QSize picture(pr.Width(), pr.Height());
  const QRect visible = QRect(0, 0, kViewWidth, kViewHeight).intersected(QRect(QPoint(0, 0), picture));
  const std::vector<GuideSnapLine> guides = {{{0, visible.height() / 3, visible.width(), visible.height() / 3}, true},
                                             {{visible.width() / 3, 0, visible.width() / 3, visible.height()}, false}};
  QImage target(kViewWidth, kViewHeight, QImage::Format_RGB32);
  QVImagePalette palette(source);

  CropDragInput in;
  in.start = {20, 20, 40, 40};
  in.handle = kCropBottomRight;
  in.fileSizeLock = st.range(1) == 1;
  in.cropRatioLock = st.range(1) == 2;
  in.minWidth = 0.5;
  in.minHeight = 0.5;
  // The pointer starts on the crop's bottom-right corner and wanders about it.
  const ViewPoint start{static_cast<int>(visible.width() * 0.6), static_cast<int>(visible.height() * 0.6)};
  std::vector<double> ms;
  ms.reserve(4096);
  int step = 0;
  for (auto _ : st) {
    const auto t0 = std::chrono::steady_clock::now();
    const int k = step++ % 400;
    const int swing = k < 200 ? k : 400 - k;
    const ViewPoint raw{start.x - 100 + swing, start.y - 60 + swing / 2};
    const ViewPoint point = SnapToGuides(raw, guides, true, false);
    if (const auto d = CropDisplacement(start, point, kDisplayWidth, kDisplayHeight, source->state.zoom)) {
      in.dx = d->dx;
      in.dy = d->dy;
      if (const auto crop = ComputeCropDrag(in))
        source->state.crop = {crop->left, crop->top, crop->width, crop->height};
    }
    QPainter painter(&target);
    palette.Paint(painter, visible, visible, picture);
    painter.end();
    benchmark::DoNotOptimize(target.constBits());
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  const double p99 = Percentile(ms, 0.99);
  st.counters["p50_ms"] = Percentile(ms, 0.50);
  st.counters["p99_ms"] = p99;
  st.counters["goal_met"] = p99 < 16.0 ? 1 : 0;
}
BENCHMARK(BM_CropDragRepaint)
    ->ArgNames({"zoom100", "lock"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({0, 2})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Args({1, 2})
    ->Iterations(1000)  // enough moves for a 99th percentile
    ->Unit(benchmark::kMillisecond);

// range(0): the handle; range(1): 0 no lock, 1 file-size lock, 2 crop-ratio lock.
void BM_ComputeCropDrag(benchmark::State& st) {
  CropDragInput in;
  in.start = {20, 20, 40, 40};
  in.handle = static_cast<int>(st.range(0));
  in.fileSizeLock = st.range(1) == 1;
  in.cropRatioLock = st.range(1) == 2;
  in.minWidth = 0.5;
  in.minHeight = 0.5;
  int k = 0;
  for (auto _ : st) {
    in.dx = (k % 200 - 100) * 0.37;
    in.dy = (k % 150 - 75) * 0.41;
    ++k;
    benchmark::DoNotOptimize(ComputeCropDrag(in));
  }
}
BENCHMARK(BM_ComputeCropDrag)->ArgNames({"handle", "lock"})->ArgsProduct({{0, 4, 7}, {0, 1, 2}});

}  // namespace

int main(int argc, char** argv) { return benchrig::RunQtBenchmarks<QGuiApplication>(argc, argv); }
