// The histogram pane's full repaint: the whole pane drawn off-screen (bars
// of a full histogram, ramp, sample-point and meter marks, the zone strip)
// and copied to the window in one piece, at zoom 1 and zoom 5, with the
// zones hidden, shown, and shown with a bound being dragged (its labels).
// Goal: well under 2 ms.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>

#include <cstdlib>

#include "bench/BenchMain.h"
#include "view/QVHistogram.h"
#include "view/QuorvelView.h"

namespace {

void Mouse(QWidget& w, QEvent::Type type, QPoint at) {
  const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
  QMouseEvent e(type, at, w.mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
  QCoreApplication::sendEvent(&w, &e);
}

void BM_HistogramRepaint(benchmark::State& state) {
  const bool zones = state.range(0) != 0;
  const bool dragging = state.range(1) != 0;
  const int clicks = static_cast<int>(state.range(2));
  QuorvelView view;
  view.SetStartingUp(true);
  QVHistogram pane;
  pane.resize(280, 190);
  pane.AttachToView(&view);
  pane.show();
  view.SetToneZones(zones);
  DisplayHistogram counts{};
  for (int i = 0; i < 256; ++i) counts[i] = 1000 + (i * 7919) % 50000;
  pane.SetDisplayHistogram(counts);
  pane.SetMarker(128);
  const HistogramLayout l = pane.Layout();
  for (int i = 0; i < clicks; ++i) {
    Mouse(pane, QEvent::MouseButtonPress, QPoint(l.bars.left + 50, 80));
    Mouse(pane, QEvent::MouseButtonRelease, QPoint(l.bars.left + 50, 80));
  }
  const QPoint bound(l.ramp.left + 1 + 130, l.zones.bottom - 4);
  if (dragging) {
    Mouse(pane, QEvent::MouseButtonPress, bound);
    Mouse(pane, QEvent::MouseMove, bound + QPoint(10, 0));
  }
  // What the paint event does: the off-screen drawing, then one copy into
  // the window's backing store (here an image of its size).
  QImage window(pane.size(), QImage::Format_RGB32);
  for (auto _ : state) {
    const QImage frame = pane.RenderPane();
    QPainter p(&window);
    p.drawImage(0, 0, frame);
    benchmark::DoNotOptimize(window.constBits());
  }
  state.counters["dragging"] = pane.ZoneEditor().IsDragging();
  state.counters["zoom"] = pane.CurrentZoom();
  if (dragging) Mouse(pane, QEvent::MouseButtonRelease, bound + QPoint(10, 0));
}
BENCHMARK(BM_HistogramRepaint)
    ->ArgNames({"zones", "drag", "clicks"})
    ->Args({0, 0, 0})
    ->Args({1, 0, 0})
    ->Args({1, 1, 0})
    ->Args({1, 0, 8})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return benchrig::RunQtBenchmarks<QApplication>(argc, argv); }
