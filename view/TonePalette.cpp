#include "view/TonePalette.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

#include "view/QuorvelView.h"

TonePalette::TonePalette(QVCurveEditor& editor, QWidget* parent) : QWidget(parent), editor_(editor) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  editor_.AttachToPalette(this);
}

TonePalette::~TonePalette() { editor_.DetachPalette(this); }

CurveRect TonePalette::ClientRect() const { return {0, 0, width(), height()}; }

void TonePalette::Invalidate(const CurveRect& r) {
  update(QRect(r.left, r.top, r.right - r.left, r.bottom - r.top));
}

void TonePalette::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  editor_.UpdateGeometry();
}

void TonePalette::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QVCurveEditor& e = editor_;
  p.fillRect(rect(), e.IsNoCurve() ? QColor(255, 160, 160) : QColor(224, 224, 224));
  if (e.PlotWidth() <= 0 || e.PlotHeight() <= 0) return;

  // The histogram of the image, behind the curve.
  const auto& bins = e.HistogramBins();
  const int shown = std::min<int>(e.PlotWidth(), kCurveHistogramBins);
  const int32_t most = shown > 0 ? *std::max_element(bins.begin(), bins.begin() + shown) : 0;
  const int32_t step = most > 0 ? most / e.PlotHeight() : 0;
  if (step > 0) {
    p.setPen(QColor(180, 180, 180));
    for (int i = 0; i < 256; ++i) {
      const int h = static_cast<int>(0.75 * (bins[static_cast<size_t>(i)] / step));
      if (h > 0) p.drawLine(e.ValueToX(i), e.PlotBottom(), e.ValueToX(i), e.PlotBottom() - h);
    }
  }

  // The curve.
  p.setPen(Qt::black);
  const auto& values = e.CurveValues();
  QPoint previous(e.ValueToX(0), e.ValueToY(static_cast<int>(values[0])));
  for (int i = 1; i < kCurvePositions; ++i) {
    const QPoint next(e.ValueToX(i), e.ValueToY(static_cast<int>(values[static_cast<size_t>(i)])));
    p.drawLine(previous, next);
    previous = next;
  }

  // The handles, with guide lines to the axes while one is dragged.
  for (int i = 0; i < e.GetHandleCount(); ++i) {
    const CurveRect r = e.GetHandleRect(i);
    const QPoint centre((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    if (e.IsDragging() && e.SelectedHandle() == i) {
      p.setPen(QColor(0, 0, 176));
      p.drawLine(centre, QPoint(centre.x(), e.PlotBottom()));
      p.drawLine(centre, QPoint(e.PlotLeft(), centre.y()));
    }
    p.setPen(QColor(64, 64, 64));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRect(r.left, r.top, r.right - r.left, r.bottom - r.top));
  }

  // The grey bar: the output value of every plot row.
  for (int y = e.PlotTop(); y <= e.PlotBottom(); ++y) {
    const int v = std::clamp(e.YToValue(y), 0, 255);
    p.setPen(QColor(v, v, v));
    p.drawLine(0, y, 7, y);
  }

  // The centre strip.
  p.fillRect(QRect(0, e.PlotBottom(), width(), height() - e.PlotBottom()), QColor(224, 224, 224));
  p.setPen(centreDrag_ ? QColor(112, 32, 64) : QColor(64, 96, 224));
  const int cx = e.ValueToX(e.GetCentre());
  p.drawLine(cx, height() - 3, cx, height() - 10);
}

void TonePalette::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !isEnabled()) return;
  if (gView && gView->GetCaptureState() == kCapturePrescanning) return;
  const QPoint at = event->position().toPoint();
  const CurveRect strip = editor_.GetPaletteRect();
  if (strip.Contains(at.x(), at.y())) {
    centreDrag_ = true;
    editor_.BeginCentreDrag(at.x(), at.y());
    editor_.RedrawScale();
  } else if (at.x() >= 1 && at.x() < 9) {
    editor_.SetBlackOnTop(!editor_.GetBlackOnTop());
    update();
  } else if (editor_.HitTest(at.x(), at.y())) {
    handleDrag_ = true;
  }
}

void TonePalette::mouseMoveEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  if (handleDrag_) {
    editor_.OnMouseMove(at.x(), at.y());
  } else if (centreDrag_) {
    editor_.DragCentre(at.x(), at.y());
  }
}

void TonePalette::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  if (gView && gView->GetCaptureState() == kCapturePrescanning) return;
  const QPoint at = event->position().toPoint();
  if (handleDrag_) {
    handleDrag_ = false;
    editor_.OnMouseUp(at.x(), at.y());
    update();  // the drag's guide lines go
  } else if (centreDrag_) {
    centreDrag_ = false;
    editor_.EndCentreDrag(at.x(), at.y());
  }
}
