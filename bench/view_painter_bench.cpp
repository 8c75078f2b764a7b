// The image painter's full-view redraw: a 1600 x 1000 view over a 3000 x 4000
// display image, at fit zoom (the whole picture, 750 x 1000) and at 100 % (a
// 1600 x 1000 part), with and without a colour transform (a linear-RGB image
// profile to the sRGB display), and with the crop mask and tone zones on.
// "ratio" is the redraw time over a memcpy of the same number of output bytes
// measured in the same run; "fps" the redraws per second.

#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/BenchMain.h"
#include "view/QVImagePalette.h"

namespace {

// Times a palette painting one synthetic picture into an off-screen image, again and again, then
// sets the mean redraw against a plain memory copy. The scene object owns the pixels and the
// picture state; each run adjusts that state before building the palette, which reads both through
// the source interface. The copy is timed after the redraw loop, so it adds nothing to the redraw
// figures.
constexpr int kDisplayWidth = 3000;
constexpr int kDisplayHeight = 4000;
constexpr int kViewWidth = 1600;
constexpr int kViewHeight = 1000;

// Builds an RGB matrix profile with gamma 1.0 curves and returns it as ICC bytes. One curve handle
// serves all three channels, so it is freed once, and only after the profile has been created from
// it.
std::vector<uint8_t> LinearProfile() {
  cmsCIExyY white;
  cmsWhitePointFromTemp(&white, 6504);
  const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
  cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
  cmsToneCurve* curves[3] = {linear, linear, linear};
  cmsHPROFILE p = cmsCreateRGBProfile(&white, &primaries, curves);
  cmsFreeToneCurve(linear);
  cmsUInt32Number size = 0;
  // With a null buffer this call only reports the size needed; the second call fills the vector
  // allocated from it.
  cmsSaveProfileToMem(p, nullptr, &size);
  std::vector<uint8_t> bytes(size);
  cmsSaveProfileToMem(p, bytes.data(), &size);
  cmsCloseProfile(p);
  return bytes;
}

// Holds three bytes per pixel with no row padding. The state is public so that a run can change
// zoom, profile and overlays without rebuilding the pixels.
class SceneSource : public PictureSource {
 public:
  SceneSource() : display_(static_cast<size_t>(kDisplayWidth) * kDisplayHeight * 3) {
    for (int y = 0; y < kDisplayHeight; ++y)
      for (int x = 0; x < kDisplayWidth; ++x) {
        uint8_t* p = &display_[(static_cast<size_t>(y) * kDisplayWidth + x) * 3];
        // Scales the column to a byte: x = 1500 gives 127, and the last column, 2999, gives 254.
        p[0] = static_cast<uint8_t>(x * 255 / kDisplayWidth);
        p[1] = static_cast<uint8_t>(y * 255 / kDisplayHeight);
        p[2] = static_cast<uint8_t>((x + y) & 0xFF);
      }
    state.frame = {kDisplayWidth, kDisplayHeight, 0};
    state.crop = {10.0, 10.0, 80.0, 80.0};
  }
  PictureState GatherPictureState() override { return state; }
  void WithDisplayImage(const std::function<void(const uint8_t*, int, int)>& fn) override {
    fn(display_.data(), kDisplayWidth, kDisplayHeight);
  }
  PictureState state;

 private:
  std::vector<uint8_t> display_;
};

// Mean seconds of five copies. Filling both buffers first keeps their page faults out of the
// timing, and the clobber stops the compiler from dropping copies whose result is unread.
double MemcpySeconds(size_t bytes) {
  static std::vector<uint8_t> a, b;
  a.assign(bytes, 1);
  b.assign(bytes, 0);
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < 5; ++i) {
    std::memcpy(b.data(), a.data(), bytes);
    benchmark::ClobberMemory();
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / 5;
}

// range(0): 0 fit zoom, 1 100 %; range(1): colour transform; range(2): crop mask and tone zones.
void BM_FullViewRedraw(benchmark::State& st) {
  SceneSource source;
  const bool fit = st.range(0) == 0;
  // 25 % is the view height over the image height, 1000 / 4000, so it must change with those
  // constants.
  source.state.zoom = fit ? 25.0 : 100.0;
  if (st.range(1)) source.state.profile = std::make_shared<const std::vector<uint8_t>>(LinearProfile());
  if (st.range(2)) {
    source.state.cropMask = true;
    source.state.toneZones = true;
    // Levels above 230 are marked in magenta.
    source.state.zones = std::make_shared<ToneZoneTable>(ToneZoneTable::FromLookup([](double level, ColorRef& c) {
      c = MakeColorRef(255, 0, 255);
      return level > 230;
    }));
  }
  const ViewRect pr = PictureRect(kDisplayWidth, kDisplayHeight, source.state.zoom);
  const QSize picture(pr.Width(), pr.Height());
  // Limits the redraw to the picture: at 25 % the 1600-wide view shrinks to 750 x 1000.
  const QRect visible = QRect(0, 0, kViewWidth, kViewHeight).intersected(QRect(QPoint(0, 0), picture));
  QImage target(kViewWidth, kViewHeight, QImage::Format_RGB32);
  QVImagePalette palette(&source);
  const auto t0 = std::chrono::steady_clock::now();
  for (auto _ : st) {
    QPainter painter(&target);
    palette.Paint(painter, visible, visible, picture);
    painter.end();
    benchmark::DoNotOptimize(target.constBits());
  }
  // Wall-clock mean over the whole loop, painter set-up and end included.
  const double perRedraw = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() /
                           static_cast<double>(std::max<benchmark::IterationCount>(1, st.iterations()));
  // Four bytes per RGB32 pixel: 750 x 1000 makes 3,000,000 bytes.
  const size_t bytes = static_cast<size_t>(visible.width()) * visible.height() * 4;
  st.counters["fps"] = benchmark::Counter(static_cast<double>(st.iterations()), benchmark::Counter::kIsRate);
  st.counters["Mpx/s"] = benchmark::Counter(static_cast<double>(st.iterations()) * visible.width() * visible.height() / 1e6,
                                           benchmark::Counter::kIsRate);
  const double copy = MemcpySeconds(bytes);
  st.counters["memcpy_ms"] = copy * 1e3;
  st.counters["ratio"] = perRedraw / copy;
  // Read after painting, to show whether the run really used a transform.
  st.counters["transform"] = palette.ColorTransformActive() ? 1 : 0;
}
BENCHMARK(BM_FullViewRedraw)
    ->ArgNames({"zoom100", "icc", "overlays"})
    ->Args({0, 0, 0})
    ->Args({0, 1, 0})
    ->Args({1, 0, 0})
    ->Args({1, 1, 0})
    ->Args({1, 0, 1})
    ->Args({1, 1, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return benchrig::RunQtBenchmarks<QGuiApplication>(argc, argv); }
