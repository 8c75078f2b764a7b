/*
 * Draws the plot of a tone curve from a curve editor's state and hands mouse input back to that
 * editor. A paint goes through an off-screen image: the layer functions run back to front and take
 * their positions from the editor, so no plot geometry is kept here. A left press starts a centre
 * drag or a handle drag, or flips the black-on-top switch; the drag flag it sets steers the later
 * moves and the release, and the centre flag also changes how the strip is painted.
 */
#include "view/TonePalette.h"

#include <QImage>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "platform/NumberText.h"
#include "view/QuorvelView.h"

namespace {

const QColor kPaletteBackground(224, 224, 224);
const QColor kNoCurveBackground(255, 160, 160);
const QColor kHistogram(180, 180, 180);
const QColor kReference(0, 255, 0);
const QColor kGuide(0, 0, 176);
const QColor kHandle(64, 64, 64);
const QColor kStrip(64, 96, 224);
const QColor kStripDragging(112, 32, 64);

// Red sits in the low byte: 0x00FF8040 gives red 64, green 128 and blue 255.
QColor FromColorRef(uint32_t c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

QFont PointFont(int points) {
  QFont f(QStringLiteral("Times New Roman"));
  f.setPointSize(points);
  return f;
}

// Text with its top left at (x, y), as the plot's labels stand.
void TextAt(QPainter& p, int x, int y, const QString& text) {
  // The 200 by 40 box only anchors the text; with TextDontClip a longer string still shows whole.
  p.drawText(QRect(x, y, 200, 40), Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, text);
}

QString Format(const char* format, double value) {
  char text[32];
  platform::CFormat(text, sizeof text, format, value);
  return QString::fromLatin1(text);
}

// The right and bottom of a CurveRect lie one past the last pixel: left 10 and right 18 give a
// width of 8, and QRect::right() is then 17.
QRect ToQRect(const CurveRect& r) { return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top); }

// A sunken inner edge on all four sides.
void SunkenEdge(QPainter& p, const QRect& r) {
  p.setPen(QColor(128, 128, 128));
  p.drawLine(r.left(), r.top(), r.right(), r.top());
  p.drawLine(r.left(), r.top(), r.left(), r.bottom());
  // White goes second and so takes the top right and bottom left corner pixels, which both pens
  // touch.
  p.setPen(Qt::white);
  p.drawLine(r.left(), r.bottom(), r.right(), r.bottom());
  p.drawLine(r.right(), r.top(), r.right(), r.bottom());
}

void PaintHistogram(QPainter& p, const QVCurveEditor& e) {
  const auto& bins = e.HistogramBins();
  // No more bins than the editor holds, however wide the plot.
  const int shown = std::clamp(e.PlotWidth(), 0, kCurveHistogramBins);
  const int32_t most = shown > 0 ? *std::max_element(bins.begin(), bins.begin() + shown) : 0;
  if (most <= 0 || e.PlotHeight() <= 0) return;
  // Counts per pixel: a peak of 10000 over a height of 200 gives a step of 50 and a bar of 0.75 *
  // 200 = 150 pixels.
  const int32_t step = most / e.PlotHeight();
  // A peak below the plot height makes the step 0; leaving here avoids dividing by it, and no
  // histogram is drawn.
  if (step <= 0) return;
  p.setPen(kHistogram);
  for (int i = 0; i < 256; ++i) {
    const int h = static_cast<int>(0.75 * (bins[static_cast<size_t>(i)] / step));
    if (h > 0) p.drawLine(e.ValueToX(i), e.PlotBottom(), e.ValueToX(i), e.PlotBottom() - h);
  }
}

void PaintReference(QPainter& p, const QVCurveEditor& e, int clientBottom) {
  // Divisor from levels to curve values: at a bit depth of 8 it is 256, so level 32768 becomes
  // 128. A depth above 16 would make the shift count negative.
  const int32_t d = 1 << (16 - QVCurveEditor::GetBitDepth());
  std::vector<QPoint> line;
  line.reserve(257);
  const int x0 = e.ValueToX(0);
  line.emplace_back(x0, e.ValueToY(static_cast<int>(e.XToLevel(x0) / d)));
  for (int i = 0; i < 256; ++i) {
    const int x = e.ValueToX(i);
    const int y = std::max(2, e.ValueToY(static_cast<int>(e.XToLevel(x) / d)));
    line.emplace_back(x, y);
    // Tested after the point is added, so the line reaches the limit it stops at and has at least
    // two points.
    if (y == 2 || y > clientBottom - 14) break;
  }
  p.setPen(kReference);
  p.drawPolyline(line.data(), static_cast<int>(line.size()));
}

void PaintCurve(QPainter& p, const QVCurveEditor& e) {
  const auto& values = e.CurveValues();
  std::array<QPoint, kCurvePositions> line;
  for (int i = 0; i < kCurvePositions; ++i)
    line[static_cast<size_t>(i)] = QPoint(e.ValueToX(i), e.ValueToY(static_cast<int>(values[static_cast<size_t>(i)])));
  p.setPen(Qt::black);
  p.drawPolyline(line.data(), kCurvePositions);
}

void PaintSamplePoints(QPainter& p, QVCurveEditor& e) {
  e.LayoutSamplePoints();
  const CurveSampleInput& in = e.SampleInput();
  p.setFont(PointFont(7));
  for (int i = 0; i < e.MarkerCount(); ++i) {
    // One index serves the markers, the labels and the three input channels, so each channel needs
    // an entry for every marker.
    const auto s = static_cast<size_t>(i);
    const QColor colour = FromColorRef(e.MarkerColor(i));
    const QRect marker = ToQRect(e.MarkerRect(i));
    p.fillRect(marker, colour);
    SunkenEdge(p, marker);
    const QRect label = ToQRect(e.LabelRect(i));
    p.fillRect(label, colour);
    p.setPen(Qt::black);
    TextAt(p, e.LabelRect(i).right + 3, e.LabelRect(i).top - 1,
           QStringLiteral("%1, %2, %3").arg(in.red[s]).arg(in.green[s]).arg(in.blue[s]));
  }
}

void PaintHandles(QPainter& p, const QVCurveEditor& e) {
  p.setFont(PointFont(8));
  CurvePoint points[7];
  const int n = std::min(e.GetHandles(points), 7);
  p.setBrush(Qt::NoBrush);
  for (int i = 0; i < n; ++i) {
    const CurveRect r = e.GetHandleRect(i);
    if (e.IsDragging() && e.SelectedHandle() == i) {
      const int x = e.ValueToX(points[i].x), y = e.ValueToY(points[i].y);
      p.setPen(kGuide);
      p.drawLine(x, y, x, e.PlotBottom());
      p.drawLine(x, y, e.PlotLeft(), y);
      // The label moves to the left of the guide near the right edge: with PlotRight() at 300, x =
      // 275 puts it at 278, but x = 276 puts it at 254.
      const int inputX = x < e.PlotRight() - 24 ? x + 3 : x - 22;
      TextAt(p, inputX, e.PlotBottom() - 14, Format("%2.1f", e.CentreUnits(points[i].x)));
      // Above the guide, unless that would leave the plot: with PlotTop() at 10, y = 30 gives 18,
      // while y = 20 stays 20.
      TextAt(p, e.PlotLeft() + 3, y > e.PlotTop() + 12 ? y - 12 : y, QString::number(points[i].y));
    }
    // Set for each handle, because the guides of a dragged one leave their own pen behind.
    p.setPen(kHandle);
    // A one-pixel outline covers one pixel more than the given width and height, so the 1 taken
    // off keeps it inside the handle's rectangle.
    p.drawEllipse(QRect(r.left, r.top, r.right - r.left - 1, r.bottom - r.top - 1));
  }
}

void PaintGreyBar(QPainter& p, const QVCurveEditor& e, bool negative) {
  for (int y = e.PlotTop(); y <= e.PlotBottom(); ++y) {
    int v = std::clamp(e.YToValue(y), 0, 255);
    if (negative) v = 255 - v;
    p.setPen(QColor(v, v, v));
    p.drawLine(0, y, 7, y);
  }
}

void PaintCentreStrip(QPainter& p, const QVCurveEditor& e, QSize size, bool centreDrag) {
  const QColor c = centreDrag ? kStripDragging : kStrip;
  const int stripTop = e.PlotBottom(), stripBottom = size.height();
  const QRect strip(0, stripTop, size.width(), stripBottom - stripTop);
  // Covers what earlier layers drew from PlotBottom() down, such as the last row of the grey bar,
  // so the strip has to come after them.
  p.fillRect(strip, kPaletteBackground);
  p.setPen(c);
  p.setFont(PointFont(8));
  const double step = e.GridStep();
  const int cx = e.ValueToX(e.GetCentre());
  // A step of 0 would keep both loops below from ever ending.
  if (step > 0) {
    int label = 1;
    bool first = true;
    // The position stays fractional and is cut only for drawing, so rounding does not add up: from
    // 100 with a step of 20.5 the ticks fall at 100, 120, 141 and 161.
    for (double x = cx; x <= e.PlotRight(); x += step, first = false) {
      const int ix = static_cast<int>(x);
      p.drawLine(ix, stripBottom - 3, ix, stripBottom - 10);
      if (!first) TextAt(p, ix + 2, stripBottom - 14, QString::number(label++));
    }
    label = 0;
    first = true;
    // Starting one pixel right of the centre makes the centre tick two pixels wide. The scale runs
    // on 16 pixels past the plot's left edge.
    for (double x = cx + 1; x >= e.PlotLeft() - 16; x -= step, first = false) {
      const int ix = static_cast<int>(x);
      p.drawLine(ix, stripBottom - 3, ix, stripBottom - 10);
      if (!first) TextAt(p, ix + 2, stripBottom - 14, QString::number(label--));
    }
  }
  p.setPen(Qt::black);
  p.setBrush(Qt::NoBrush);
  p.drawRect(strip.adjusted(0, 0, -1, -1));
  const int middle = e.PlotLeft() + e.PlotWidth() / 2;
  p.setPen(QPen(Qt::black, 2));
  p.drawLine(middle, stripTop, middle, stripTop + 3);
  p.drawLine(middle, stripBottom - 4, middle, stripBottom - 1);
  p.setPen(c);
  if (centreDrag) {
    // The centre is used as an index here, so it must be a valid curve position.
    const int y = e.ValueToY(static_cast<int>(e.CurveValues()[static_cast<size_t>(e.GetCentre())]));
    p.drawLine(cx, e.PlotBottom(), cx, e.PlotTop());
    p.drawLine(e.PlotLeft(), y, e.PlotRight(), y);
    TextAt(p, e.PlotLeft() + 3, y > e.PlotTop() + 12 ? y - 12 : y,
           QString::number(static_cast<int>(e.CurveValues()[static_cast<size_t>(e.GetCentre())])));
  }
  p.drawLine(e.PlotLeft() - 8, stripBottom - 3, e.PlotRight(), stripBottom - 3);
}

}  // namespace

// Qt does not clear an opaque widget before painting, so paintEvent has to cover every pixel; its
// full-size frame does.
TonePalette::TonePalette(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }

TonePalette::TonePalette(QVCurveEditor& editor, QWidget* parent) : TonePalette(parent) { SetEditor(&editor); }

TonePalette::~TonePalette() {
  if (editor_) editor_->DetachPalette(this);
}

// The old editor lets go of the widget before the new one is attached. Clearing both flags keeps a
// drag begun on the old editor from carrying on in the new one.
void TonePalette::SetEditor(QVCurveEditor* editor) {
  if (editor_) editor_->DetachPalette(this);
  editor_ = editor;
  handleDrag_ = centreDrag_ = false;
  if (editor_) editor_->AttachToPalette(this);
  update();
}

void TonePalette::SetNegativeDisplay(bool on) {
  negative_ = on;
  update();
}

CurveRect TonePalette::ClientRect() const { return {0, 0, width(), height()}; }

void TonePalette::Invalidate(const CurveRect& r) {
  // Only queues a repaint; Qt merges several requests into one paint event.
  update(QRect(r.left, r.top, r.right - r.left, r.bottom - r.top));
}

void TonePalette::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // ClientRect() already gives the new size here, so the editor can lay out the plot again before
  // the next paint.
  if (editor_) editor_->UpdateGeometry();
}

// Plot positions come from the editor, while `size` sets the background and the strip's lower
// edge, so the two must describe the same area.
void TonePalette::Paint(QPainter& p, QVCurveEditor& e, QSize size, bool centreDrag, bool negative) {
  p.fillRect(QRect(QPoint(0, 0), size), e.IsNoCurve() ? kNoCurveBackground : kPaletteBackground);
  if (e.PlotWidth() <= 0 || e.PlotHeight() <= 0) return;
  PaintHistogram(p, e);
  PaintReference(p, e, size.height());
  PaintCurve(p, e);
  PaintSamplePoints(p, e);
  PaintHandles(p, e);
  PaintGreyBar(p, e, negative);
  PaintCentreStrip(p, e, size, centreDrag);
}

void TonePalette::paintEvent(QPaintEvent*) {
  // Drawn whole off screen, then copied at once.
  QImage frame(size(), QImage::Format_RGB32);
  // A widget without width or height gives a null image, which cannot be painted on.
  if (frame.isNull()) return;
  {
    // The inner block ends this painter before the frame is copied to the widget.
    QPainter off(&frame);
    if (editor_) {
      Paint(off, *editor_, size(), centreDrag_, negative_);
    } else {
      off.fillRect(frame.rect(), kPaletteBackground);
    }
  }
  QPainter p(this);
  p.drawImage(0, 0, frame);
}

// The strip is tested first, then the grey bar, then the handles, so where areas overlap the
// earlier one wins. The bar acts on the press itself and sets no drag flag.
void TonePalette::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !editor_ || !isEnabled()) return;
  if (gView && gView->GetCaptureState() == kCapturePrescanning) return;
  const QPoint at = event->position().toPoint();
  const CurveRect strip = editor_->GetPaletteRect();
  if (strip.Contains(at.x(), at.y())) {
    centreDrag_ = true;
    editor_->BeginCentreDrag(at.x(), at.y());
    editor_->RedrawScale();
  } else if (at.x() >= 1 && at.x() < 9 && at.y() >= 0 && at.y() < height()) {
    editor_->SetBlackOnTop(!editor_->GetBlackOnTop());
    update();
  } else if (rect().contains(at) && editor_->HitTest(at.x(), at.y())) {
    handleDrag_ = true;
  }
}

void TonePalette::mouseMoveEvent(QMouseEvent* event) {
  if (!editor_) return;
  const QPoint at = event->position().toPoint();
  if (handleDrag_) {
    // Qt keeps sending moves to the widget where the button went down, so the position may lie
    // outside it or be negative.
    editor_->OnMouseMove(at.x(), at.y());
  } else if (centreDrag_) {
    editor_->DragCentre(at.x(), at.y());
  }
}

void TonePalette::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !editor_) return;
  if (gView && gView->GetCaptureState() == kCapturePrescanning) return;
  const QPoint at = event->position().toPoint();
  if (handleDrag_) {
    // Cleared before the editor is told, so a call to IsHandleDrag() made during OnMouseUp already
    // sees the drag as over.
    handleDrag_ = false;
    editor_->OnMouseUp(at.x(), at.y());
    update();  // the drag's guide lines go
  } else if (centreDrag_) {
    centreDrag_ = false;
    editor_->EndCentreDrag(at.x(), at.y());
    update();
  }
}

// QWidget's own handler would pass the event to mousePressEvent. Left empty, two quick clicks on
// the grey bar flip the switch once, not twice.
void TonePalette::mouseDoubleClickEvent(QMouseEvent*) {}
