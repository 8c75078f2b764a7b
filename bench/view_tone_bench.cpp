// The tone curve's plot: one full paint of every layer (histogram, linear
// reference, curve, five sample points with labels, handles, grey bar, centre
// strip with its scale) into an off-screen image at the Tone page's size
// (236 x 142) and at twice that (goal: under 4 ms each); and a handle drag on
// the plot over a 48-megapixel prescan: the mouse move with the plot's
// repaint ("move_ms"), then the release to the end of the renderer pass that
// shows the new curve ("release_ms"; the window hidden, so the pass is the
// display's conversion and statistics).

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>

#include <cstdlib>

#include "bench/BenchMain.h"
#include "bench/PrescanRig48MP.h"
#include "imaging/ModelSeams.h"
#include "imaging/QVCurveEditor.h"
#include "imaging/QVExposure.h"
#include "view/TonePalette.h"

namespace {

using benchrig::PassRig;
using benchrig::SecondsOf;

constexpr int kPlotWidth = 236, kPlotHeight = 142;

CurveSampleInput FiveSamplePoints() {
  CurveSampleInput in;
  in.count = 5;
  for (int i = 0; i < 5; ++i) {
    const auto s = static_cast<size_t>(i);
    in.grey16[s] = static_cast<uint16_t>(2000 + 9000 * i);
    in.red[s] = static_cast<uint8_t>(40 * i);
    in.green[s] = static_cast<uint8_t>(45 * i);
    in.blue[s] = static_cast<uint8_t>(50 * i);
    in.markerColor[s] = 0x0000FFu << (4 * i);
  }
  return in;
}

CurveHistogramBins SomeBins() {
  CurveHistogramBins bins{};
  for (int i = 0; i < 255; ++i) bins[static_cast<size_t>(i)] = 1000 + (i * 7919) % 50000;
  return bins;
}

// Arg: the scale of the plot (1 nominal, 2 twice).
void BM_TonePalettePaint(benchmark::State& state) {
  const int scale = static_cast<int>(state.range(0));
  QVCurveEditor editor;
  TonePalette plot(editor);
  plot.resize(kPlotWidth * scale, kPlotHeight * scale);
  editor.UpdateGeometry();
  editor.StoreHistogram(SomeBins());
  editor.SetSampleInput(FiveSamplePoints());
  QImage image(plot.size(), QImage::Format_RGB32);
  for (auto _ : state) {
    QPainter p(&image);
    TonePalette::Paint(p, editor, image.size(), false, false);
    p.end();
    benchmark::DoNotOptimize(image.constBits());
  }
}
BENCHMARK(BM_TonePalettePaint)->ArgName("scale")->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

void SendMouse(QWidget& w, QEvent::Type type, QPoint at) {
  const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
  QMouseEvent e(type, QPointF(at), w.mapToGlobal(QPointF(at)), Qt::LeftButton, held, Qt::NoModifier);
  QCoreApplication::sendEvent(&w, &e);
}

// A handle dragged up and back on alternate iterations.  Arg: threads
// sharing the renderer's tiles (0: every core).
void BM_HandleDrag48MP(benchmark::State& state) {
  PassRig rig(static_cast<unsigned>(state.range(0)));
  if (!rig.filled) {
    state.SkipWithError("no memory");
    return;
  }
  benchrig::ModelsOnRig models(rig);
  QVCurveEditor& editor = models.editor;
  TonePalette plot(editor);
  plot.resize(kPlotWidth, kPlotHeight);
  plot.show();
  QCoreApplication::processEvents();
  editor.StoreHistogram(SomeBins());
  models.FirstPass();
  double move = 0, release = 0;
  bool up = false;
  for (auto _ : state) {
    const CurveRect r = editor.GetHandleRect(2);
    const QPoint from((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    up = !up;
    const QPoint to = from + QPoint(0, up ? -20 : 20);
    SendMouse(plot, QEvent::MouseButtonPress, from);
    if (!editor.IsDragging()) {
      state.SkipWithError("the press missed the handle");
      break;
    }
    move += SecondsOf([&] {
      SendMouse(plot, QEvent::MouseMove, to);
      plot.repaint();
    });
    const int before = rig.owner.Done();
    release += SecondsOf([&] {
      SendMouse(plot, QEvent::MouseButtonRelease, to);
      rig.owner.WaitPast(before);
    });
  }
  models.End();
  state.counters["threads"] = rig.renderer.ThreadCount();
  state.counters["move_ms"] = move / state.iterations() * 1e3;
  state.counters["release_ms"] = release / state.iterations() * 1e3;
}
BENCHMARK(BM_HandleDrag48MP)->ArgName("threads")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(6);

}  // namespace

int main(int argc, char** argv) { return benchrig::RunQtBenchmarks<QApplication>(argc, argv); }
