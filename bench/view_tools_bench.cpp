// The image view's tools on a 48-megapixel super prescan (6000 lines of 8000
// pixels; 6000 x 8000 display pixels at the start-up turn of 270) in a
// 1600 x 1000 view:
// - a zoom step (Zoom In, then Zoom Out about the same point, in turn) to the
//   repainted view; goal under 50 ms;
// - a crop drag move (the crop tool dragging the crop by its inside, handle
//   8) from the mouse move through the size model to the repainted view with
//   the crop mask on (painter and mask only: no renderer pass); goal under
//   16 ms at the 99th percentile.
// Counters: mean_ms and p99_ms per step or move.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMouseEvent>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "bench/BenchMain.h"
#include "bench/PrescanRig48MP.h"
#include "imaging/ModelSeams.h"
#include "imaging/QVSize.h"
#include "view/QuorvelView.h"

namespace {

// The size model's crop reaches the view as the program's read-outs hand it on.
class CropToView final : public imaging::ModelReadouts {
 public:
  explicit CropToView(QuorvelView& view) : view_(view) {}
  void SetViewCropRect(double left, double top, double width, double height) override {
    view_.SetCropRect(left, top, width, height);
  }

 private:
  QuorvelView& view_;
};

struct Rig {
  Rig() {
    gSize = &size;
    view.resize(1600, 1000);
    view.show();
    QApplication::processEvents();
    // Rendering stays suspended: the painter draws from the display image.
    view.GetPrescanTarget().PreparePrescanBuffers(benchrig::kLines48MP, benchrig::kPixels48MP);
    readouts = std::make_unique<CropToView>(view);
    imaging::SetModelReadouts(readouts.get());
    view.ZoomToFit();
    QApplication::processEvents();
  }
  ~Rig() {
    imaging::SetModelReadouts(nullptr);
    gSize = nullptr;
  }
  void Send(QEvent::Type type, QPoint p, Qt::MouseButtons buttons) {
    QMouseEvent e(type, p, view.viewport()->mapToGlobal(p), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                  buttons, {});
    QApplication::sendEvent(view.viewport(), &e);
  }

  QVSize size;
  QuorvelView view;
  std::unique_ptr<CropToView> readouts;
};

double Ms(std::chrono::steady_clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void Report(benchmark::State& state, std::vector<double>& ms) {
  if (ms.empty()) return;
  std::sort(ms.begin(), ms.end());
  double sum = 0;
  for (double m : ms) sum += m;
  state.counters["mean_ms"] = sum / static_cast<double>(ms.size());
  state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
}

void BM_ZoomStep(benchmark::State& state) {
  Rig rig;
  const int x = rig.view.viewport()->width() / 3, y = rig.view.viewport()->height() / 3;
  rig.view.ZoomTo100();
  std::vector<double> ms;
  bool in = true;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    if (in) {
      rig.view.ZoomIn(x, y);
    } else {
      rig.view.ZoomOut(x, y);
    }
    rig.view.viewport()->repaint();
    ms.push_back(Ms(std::chrono::steady_clock::now() - t0));
    in = !in;
  }
  Report(state, ms);
}
BENCHMARK(BM_ZoomStep)->Unit(benchmark::kMillisecond)->Iterations(40);

void BM_CropDragMove(benchmark::State& state) {
  Rig rig;
  rig.view.SetCropMask(true);
  rig.size.SetCropPercent(50.0, 50.0, 25.0, 25.0);
  rig.view.SetTool(kToolCrop);
  rig.view.viewport()->repaint();
  const ViewRect picture = rig.view.PlacedPictureRect();
  const QPoint start((picture.left + picture.right) / 2, (picture.top + picture.bottom) / 2);
  rig.Send(QEvent::MouseMove, start, Qt::NoButton);
  rig.Send(QEvent::MouseButtonPress, start, Qt::LeftButton);
  std::vector<double> ms;
  int k = 0;
  for (auto _ : state) {
    // Back and forth over 40 pixels, one pixel a move.
    const int dx = (k / 40) % 2 ? 40 - k % 40 : k % 40;
    ++k;
    const auto t0 = std::chrono::steady_clock::now();
    rig.Send(QEvent::MouseMove, start + QPoint(dx + 1, dx / 2 + 1), Qt::LeftButton);
    rig.view.viewport()->repaint();
    ms.push_back(Ms(std::chrono::steady_clock::now() - t0));
  }
  rig.Send(QEvent::MouseButtonRelease, start, Qt::NoButton);
  if (rig.view.State().cropLeft == 25.0 || rig.size.GetCropLeft() == 25.0) state.SkipWithError("the crop never moved");
  Report(state, ms);
}
BENCHMARK(BM_CropDragMove)->Unit(benchmark::kMillisecond)->Iterations(400);

}  // namespace

int main(int argc, char** argv) { return benchrig::RunQtBenchmarks<QApplication>(argc, argv); }
