/*
 * Draws the rulers and turns mouse drags that start on them into drags in the view. Labels and
 * ticks are not cached: each paint works them out from the view's zoom and centring, the global
 * camera and size model, and the stored scroll and origin. A left press starts the drag in the
 * view and sets a flag; while it is set, moves and the release are passed on as copied mouse
 * events. SetScroll and SetOrigin only store, so a repaint must follow for their values to show.
 */
#include "view/CRulerView.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <limits>

#include "camera/QVCamera.h"
#include "imaging/QVSize.h"
#include "view/QuorvelView.h"

const QColor CRulerView::kBackground(224, 224, 224);

namespace {

const QColor kZeroLabel(0, 0, 0);
const QColor kForwardLabel(128, 0, 0);
const QColor kBackwardLabel(0, 0, 128);
const QColor kCornerLine(160, 160, 160);
// Room the label texts are laid out in, beyond any label's width.
constexpr int kTextBox = 1000;

// The rulers and the corner take neither the keyboard focus nor a cursor of
// their own.
void SetUpPane(QWidget* pane) {
  pane->setFocusPolicy(Qt::NoFocus);
  pane->setCursor(Qt::ArrowCursor);
  // Qt then skips clearing the background, so each paintEvent must fill the whole pane itself.
  pane->setAttribute(Qt::WA_OpaquePaintEvent);
}

}  // namespace

// Goes through screen coordinates, since the event's own position is relative to the ruler or
// corner. The copy is sent synchronously: the view has handled it on return, which the corner's
// release relies on. True means sent, not that the view acted on it.
bool PassMouseToView(QuorvelView* view, const QMouseEvent& event, bool alsoOutside) {
  if (!view) return false;
  QWidget* target = view->viewport();
  const QPointF global = event.globalPosition();
  const QPointF local = target->mapFromGlobal(global);
  if (!alsoOutside && !target->rect().contains(local.toPoint())) return false;
  const QPointF scene = target->window()->mapFromGlobal(global);
  QMouseEvent copy(event.type(), local, scene, global, event.button(), event.buttons(), event.modifiers());
  QCoreApplication::sendEvent(target, &copy);
  return true;
}

// --- CRulerView ----------------------------------------------------------------------------------------

CRulerView::CRulerView(QWidget* parent) : QWidget(parent) { SetUpPane(this); }

void CRulerView::SetOrientation(int orientation) {
  orientation_ = orientation == 1 ? 1 : 0;
  update();
}

void CRulerView::SetScroll(int x, int y) {
  scrollX_ = x;
  scrollY_ = y;
}

void CRulerView::SetOrigin(int origin) {
  // Limits the origin to 16 bits: 40000 becomes 32767 instead of wrapping to a negative value.
  origin_ = std::clamp(origin, static_cast<int>(INT16_MIN), static_cast<int>(INT16_MAX));
}

QRect CRulerView::MarkRect(int position) const {
  return IsHorizontal() ? QRect(position, 0, 1, height()) : QRect(0, position, width(), 1);
}

// Repaints just the old and the new strip: a move from column 120 to 125 updates those two
// columns. A move along the other axis leaves the position alike and repaints nothing. At -1 there
// is no old mark to erase.
void CRulerView::MoveMark(int x, int y) {
  const int before = MarkPosition();
  markX_ = x;
  markY_ = y;
  const int now = MarkPosition();
  if (now == before) return;
  if (before >= 0) update(MarkRect(before));
  update(MarkRect(now));
}

double CRulerView::PixelsPerUnit() const {
  // NaN tells the callers that there is no usable scale.
  if (!view_ || !gSize || !gCamera) return std::numeric_limits<double>::quiet_NaN();
  RulerScaleInputs in;
  in.zoom = view_->GetZoom();
  in.resolutionDivisor = gCamera->GetResolutionDivisor();
  in.prescanStep = gCamera->GetPrescanResolutionStep();
  in.finestStep = gCamera->GetFinestResolutionStep();
  in.resolutionPercent = gSize->GetResolutionPercent();
  in.resolutionPerInch = gSize->GetResolutionPerInch();
  in.units = gSize->GetUnits();
  return RulerPixelsPerUnit(in);
}

QFont CRulerView::LabelFont() const {
  QFont font(QStringLiteral("Times New Roman"));
  font.setWeight(QFont::Normal);
  font.setPixelSize(IsHorizontal() ? 12 : 10);
  return font;
}

RulerMarks CRulerView::CurrentMarks() const {
  const double c = PixelsPerUnit();
  const int length = IsHorizontal() ? width() : height();
  const std::string across = RulerUnitsAcrossText(length, c);
  // With no marks, a paint still draws the background and the cursor mark.
  if (across.empty() || !view_) return {};
  const QFontMetrics metrics(LabelFont());
  // The text for the whole ruler length, measured in the font used for painting, decides how much
  // room the labels get and so their spacing.
  const int room = RulerLabelRoom(metrics.horizontalAdvance(QString::fromStdString(across)),
                                  static_cast<int>(across.size()));
  const int units = gSize->GetUnits();
  const RulerSpacing spacing = RulerLayout(c, room, units);
  RulerPlacement at;
  at.start = 0;
  at.end = length;
  at.scroll = IsHorizontal() ? scrollX_ : scrollY_;
  at.centring = IsHorizontal() ? view_->State().centringX : view_->State().centringY;
  at.origin = origin_;
  at.zoom = view_->GetZoom();
  return LayOutRulerMarks(c, spacing, units, at);
}

void CRulerView::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  painter.setClipRect(event->rect());
  painter.fillRect(rect(), kBackground);
  const RulerMarks marks = CurrentMarks();
  painter.setFont(LabelFont());
  painter.setBackgroundMode(Qt::TransparentMode);
  const int w = width(), h = height();
  for (const RulerLabel& label : marks.labels) {
    const QString text = QString::number(label.value);
    painter.setPen(label.run == RulerRun::kZero      ? kZeroLabel
                   : label.run == RulerRun::kForward ? kForwardLabel
                                                     : kBackwardLabel);
    const int p = label.position;
    if (IsHorizontal()) {
      // The box ends just before p, so the right-aligned text stands left of its line: for p = 200
      // it covers columns -800 to 199 and the line is column 200.
      painter.drawText(QRect(p - kTextBox, 0, kTextBox, h), Qt::AlignRight | Qt::AlignTop, text);
      painter.fillRect(QRect(p, 0, 1, h), Qt::black);
    } else {
      // Upwards from the label's line, its top towards the left edge.
      painter.save();
      // After the turn, x runs up the screen and y to the right. The saved state must be restored
      // before the line is filled, as that uses unrotated coordinates.
      painter.translate(0, p);
      painter.rotate(-90);
      painter.drawText(QRect(0, 0, kTextBox, w), Qt::AlignLeft | Qt::AlignTop, text);
      painter.restore();
      painter.fillRect(QRect(0, p, w, 1), Qt::black);
    }
  }
  for (const RulerTick& tick : marks.ticks) {
    if (IsHorizontal()) {
      // Ticks grow from the edge next to the view: at height 16, a tick of length 4 fills rows 12
      // to 15.
      painter.fillRect(QRect(tick.position, h - tick.length, 1, tick.length), Qt::black);
    } else {
      painter.fillRect(QRect(w - tick.length, tick.position, tick.length, 1), Qt::black);
    }
  }
  // The cursor mark inverts what lies beneath it.
  if (MarkPosition() >= 0) {
    // This mode ignores the brush colour: the background's 224 becomes 31 and black becomes white.
    // It has to come last, or labels and ticks would cover the mark.
    painter.setCompositionMode(QPainter::RasterOp_NotDestination);
    painter.fillRect(MarkRect(MarkPosition()), Qt::black);
  }
}

void CRulerView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !view_) return;
  guideDrag_ = true;
  // The new guide lies across the ruler: from the horizontal ruler 0, from
  // the vertical one 1.
  view_->AddGuide(IsHorizontal() ? 0 : 1);
}

void CRulerView::mouseMoveEvent(QMouseEvent* event) {
  // While the pointer is still over the ruler nothing is sent; the guide starts to follow once the
  // pointer enters the picture area.
  if (guideDrag_) PassMouseToView(view_, *event);
}

void CRulerView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !guideDrag_) return;
  guideDrag_ = false;
  // Wherever it is: a guide released outside the view is deleted there.
  PassMouseToView(view_, *event, true);
}

// --- CRulerCornerView -----------------------------------------------------------------------------------

CRulerCornerView::CRulerCornerView(QWidget* parent) : QWidget(parent) { SetUpPane(this); }

void CRulerCornerView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), CRulerView::kBackground);
  const int w = width(), h = height();
  painter.fillRect(QRect(0, h - 4, w, 1), kCornerLine);
  painter.fillRect(QRect(w - 4, 0, 1, h), kCornerLine);
}

void CRulerCornerView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !view_) return;
  originDrag_ = true;
  view_->BeginRulerOriginDrag();
}

void CRulerCornerView::mouseMoveEvent(QMouseEvent* event) {
  if (originDrag_) PassMouseToView(view_, *event);
}

void CRulerCornerView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !originDrag_) return;
  originDrag_ = false;
  if (!view_) return;
  // False when the button is let go outside the picture area. The view then gets no release, so
  // the drag is ended below and the origin stays as it was.
  const bool inView = PassMouseToView(view_, *event);
  // The view's tools end the drag at the release; when they did not, it ends
  // here: inside the picture area the point becomes the origin.
  ViewState& state = view_->State();
  // Any other drag tool here means the view has already finished the origin drag, and placing it
  // again is not needed.
  if (state.dragTool != kToolRulerOrigin) return;
  state.dragTool = kToolNone;
  state.SetTool(state.previousTool);
  if (inView) {
    const QPoint at = view_->viewport()->mapFromGlobal(event->globalPosition()).toPoint();
    view_->PlaceRulerOriginAt({at.x(), at.y()});
  }
  view_->viewport()->update();
}

// Qt sends a press and release before the double click, so an origin drag has already begun and
// ended by now. The release that follows finds originDrag_ false and does nothing.
void CRulerCornerView::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !view_) return;
  view_->SetRulerOrigin(0, 0);
}
