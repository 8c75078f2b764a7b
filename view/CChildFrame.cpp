/*
 * Arranges the image view and its rulers in one frame and carries the view's state to the rulers.
 * Calls to the frame pass through to the splitter, which positions the panes and stores scroll,
 * origin and mark in the rulers. Pointer moves go the other way round: the frame filters them from
 * the viewport and reports them to the view as kind 3, not to the rulers directly. Held through
 * QPointer, the view may disappear before the frame does.
 */
#include "view/CChildFrame.h"

#include <algorithm>

#include <QEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QVBoxLayout>

#include "view/CRulerView.h"
#include "view/QuorvelView.h"

// --- CRulerSplitterWnd ----------------------------------------------------------------------------------

CRulerSplitterWnd::CRulerSplitterWnd(QuorvelView* view, QWidget* parent)
    : QWidget(parent),
      view_(view),
      corner_(new CRulerCornerView(this)),
      horizontal_(new CRulerView(this)),
      vertical_(new CRulerView(this)) {
  horizontal_->SetOrientation(1);
  vertical_->SetOrientation(0);
  for (CRulerView* ruler : {horizontal_, vertical_}) ruler->SetView(view);
  corner_->SetView(view);
  // Changing a widget's parent hides it in Qt, so show() has to follow.
  view->setParent(this);
  view->show();
  // The gap between the panes shows the frame's own face.
  setAutoFillBackground(true);
  ShowRulers(false);
}

void CRulerSplitterWnd::ShowRulers(bool on) {
  rulersShown_ = on;
  gap_ = on ? kShownGap : kHiddenGap;
  LayOutPanes();
}

// Visibility is set even when the view is gone. Shown in a 500 x 400 frame, the inner offset is 16
// + 3 = 19, so the view gets 481 x 381 at (19, 19); a frame smaller than 19 gives size 0 rather
// than a negative one.
void CRulerSplitterWnd::LayOutPanes() {
  const int w = width(), h = height();
  for (QWidget* pane : {static_cast<QWidget*>(corner_), static_cast<QWidget*>(horizontal_),
                        static_cast<QWidget*>(vertical_)})
    pane->setVisible(rulersShown_);
  if (!view_) return;
  if (!rulersShown_) {
    view_->setGeometry(0, 0, w, h);
    return;
  }
  const int inner = kRulerSize + gap_;
  corner_->setGeometry(0, 0, kRulerSize, kRulerSize);
  horizontal_->setGeometry(inner, 0, std::max(0, w - inner), kRulerSize);
  vertical_->setGeometry(0, inner, kRulerSize, std::max(0, h - inner));
  view_->setGeometry(inner, inner, std::max(0, w - inner), std::max(0, h - inner));
}

// The scroll position goes in first because SetScroll repaints nothing itself. Kind 3 then stops
// at the marks, which repaint only their own strips, so a pointer move costs no full repaint or
// layout.
void CRulerSplitterWnd::SetRulerScale(int kind, int scrollX, int scrollY, int markX, int markY) {
  for (CRulerView* ruler : {horizontal_, vertical_}) ruler->SetScroll(scrollX, scrollY);
  if (kind == 3) {
    for (CRulerView* ruler : {horizontal_, vertical_}) ruler->MoveMark(markX, markY);
    return;
  }
  // The ruler the kind names and the other one alike: both show the new scale.
  horizontal_->update();
  vertical_->update();
  if (rulersShown_) LayOutPanes();
}

void CRulerSplitterWnd::SetRulerOrigin(int x, int y) {
  horizontal_->SetOrigin(x);
  vertical_->SetOrigin(y);
}

void CRulerSplitterWnd::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  LayOutPanes();
}

// --- CChildFrame ---------------------------------------------------------------------------------------

QRect CChildFrame::Placement(int position, int clientWidth, int clientHeight) {
  // Clamped so that a client area smaller than the panels yields an empty window. For 1000 x 800,
  // position 1 gives (280, 0, 720, 800) and position 2 gives (0, 231, 1000, 569).
  const int besideColumn = std::max(clientWidth - kPanelColumn, 0);
  const int besideRow = std::max(clientHeight - kPanelRow, 0);
  switch (position) {
    case 1: return {kPanelColumn, 0, besideColumn, clientHeight};
    case 2: return {0, kPanelRow, clientWidth, besideRow};
    case 3: return {0, 0, clientWidth, besideRow};
    default: return {0, 0, besideColumn, clientHeight};
  }
}

CChildFrame::CChildFrame(QuorvelView* view, QWidget* parent)
    : QWidget(parent), view_(view), splitter_(new CRulerSplitterWnd(view, this)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(splitter_);
  view->SetRulerFrame(this);
  // Without tracking, Qt reports moves only while a button is held, and the marks would stand
  // still under a hovering pointer.
  view->viewport()->setMouseTracking(true);
  view->viewport()->installEventFilter(this);
  connect(view, &QuorvelView::PictureLayoutChanged, this, [this] {
    if (view_) view_->UpdateAllRulers();
  });
  // The rulers start hidden.
  view->ShowRulers(false);
}

CChildFrame::~CChildFrame() {
  // The view goes with the splitter, after this frame: nothing of it may
  // reach the frame from here on.
  if (!view_) return;
  view_->SetRulerFrame(nullptr);
  disconnect(view_, nullptr, this, nullptr);
  view_->viewport()->removeEventFilter(this);
}

bool CChildFrame::eventFilter(QObject* watched, QEvent* event) {
  if (view_ && watched == view_->viewport() && event->type() == QEvent::MouseMove) {
    // The marks are in view coordinates, while the event's position is relative to the viewport.
    const QPoint at = view_->viewport()->mapTo(view_, static_cast<QMouseEvent*>(event)->position().toPoint());
    view_->UpdateRulers(3, view_->horizontalScrollBar()->value(), view_->verticalScrollBar()->value(), at.x(),
                        at.y());
  }
  return QWidget::eventFilter(watched, event);
}
