#pragma once
// The two rulers of the image window and the small box where they meet.
//
// A ruler shows the picture's size in the size model's output units at the
// view's zoom (view/core/RulerLayout.h does the arithmetic): labels, their
// subdivision ticks and a one-pixel cursor mark, inverted over whatever lies
// beneath.  The mark is state: it is drawn by every paint at the position
// the cursor last had in the view.  A press on a ruler starts a guide in the
// view; a press on the corner box starts placing the rulers' origin, and a
// double click there puts it back at the picture's corner.  While the button
// is held the pointer's moves and its release over the view are handed to
// it, as to the window under the pointer (the ruler or the corner holds the
// mouse from the press on).

#include <QPointer>
#include <QWidget>

#include "view/core/RulerLayout.h"

class QuorvelView;
class QMouseEvent;

class CRulerView : public QWidget {
 public:
  explicit CRulerView(QWidget* parent = nullptr);

  // 1 horizontal (along the top), 0 vertical (down the left side).
  void SetOrientation(int orientation);
  int Orientation() const { return orientation_; }
  bool IsHorizontal() const { return orientation_ == 1; }
  // The view whose zoom and centring the ruler follows.
  void SetView(QuorvelView* view) { view_ = view; }

  // The view's scroll position, stored at each scale update.
  void SetScroll(int x, int y);
  int ScrollX() const { return scrollX_; }
  int ScrollY() const { return scrollY_; }
  // The origin, display pixels at zoom 100 (16 bits).
  void SetOrigin(int origin);
  int Origin() const { return origin_; }

  // Moves the cursor mark to a point of the view (view space); the ruler
  // marks the column (horizontal) or the row (vertical).
  void MoveMark(int x, int y);
  int MarkX() const { return markX_; }
  int MarkY() const { return markY_; }
  // The pixel along the ruler where the mark stands; -1 before the cursor
  // first moved over the view.
  int MarkPosition() const { return IsHorizontal() ? markX_ : markY_; }

  // Screen pixels per output unit now; not usable (NaN, infinite or 0)
  // without a camera or size model, at zoom 0 or with a zero resolution.
  double PixelsPerUnit() const;
  // The labels and ticks a paint draws now.
  RulerMarks CurrentMarks() const;

  static const QColor kBackground;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QFont LabelFont() const;
  QRect MarkRect(int position) const;

  QPointer<QuorvelView> view_;
  int orientation_ = 1;
  int scrollX_ = 0, scrollY_ = 0;
  int origin_ = 0;
  int markX_ = -1, markY_ = -1;
  bool guideDrag_ = false;
};

class CRulerCornerView : public QWidget {
 public:
  explicit CRulerCornerView(QWidget* parent = nullptr);
  void SetView(QuorvelView* view) { view_ = view; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  QPointer<QuorvelView> view_;
  bool originDrag_ = false;
};

// Hands a pointer event to the view's picture area at the same place on the
// screen, when it lies there (false, and nothing sent, when not), or with
// alsoOutside wherever it is (true once sent).
bool PassMouseToView(QuorvelView* view, const QMouseEvent& event, bool alsoOutside = false);

