#pragma once
// The image window's frame: the corner box, the horizontal ruler along the
// top, the vertical ruler down the left side and the image view, in a fixed
// 2 x 2 grid whose bars cannot be moved.  While the rulers are hidden the
// view fills the frame.
//
// The view tells the frame what to show (QuorvelView::ShowRulers,
// UpdateRulers, SetRulerOrigin); the frame follows the view's layout and
// scrolling (QuorvelView::PictureLayoutChanged) and the cursor over it (the
// rulers' marks).  GUI thread only.

#include <QPointer>
#include <QRect>
#include <QWidget>

class CRulerCornerView;
class CRulerView;
class QuorvelView;

class CRulerSplitterWnd : public QWidget {
 public:
  // Thickness of the ruler row and column while shown; the gap between the
  // panes while the rulers are shown and while they are hidden.
  static constexpr int kRulerSize = 16;
  static constexpr int kShownGap = 3;
  static constexpr int kHiddenGap = 1;

  // The view becomes the pane at row 1, column 1.
  CRulerSplitterWnd(QuorvelView* view, QWidget* parent);

  // Row 0 and column 0 get kRulerSize, or nothing; the gap follows.
  void ShowRulers(bool on);
  bool RulersShown() const { return rulersShown_; }
  int PaneGap() const { return gap_; }
  // Kinds: 0 all, 1 the vertical ruler, 2 the horizontal ruler, 3 the
  // cursor marks.  Both rulers keep the scroll position.
  void SetRulerScale(int kind, int scrollX, int scrollY, int markX, int markY);
  void SetRulerOrigin(int x, int y);

  CRulerCornerView* Corner() const { return corner_; }
  CRulerView* HorizontalRuler() const { return horizontal_; }
  CRulerView* VerticalRuler() const { return vertical_; }
  QuorvelView* View() const { return view_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void LayOutPanes();

  QPointer<QuorvelView> view_;
  CRulerCornerView* corner_;
  CRulerView* horizontal_;
  CRulerView* vertical_;
  bool rulersShown_ = false;
  int gap_ = kHiddenGap;
};

class CChildFrame : public QWidget {
 public:
  // Builds the splitter around the view and tells the view about the frame.
  explicit CChildFrame(QuorvelView* view, QWidget* parent = nullptr);
  ~CChildFrame() override;

  void ShowRulers(bool on) { splitter_->ShowRulers(on); }
  void SetRulerScale(int kind, int scrollX, int scrollY, int markX, int markY) {
    splitter_->SetRulerScale(kind, scrollX, scrollY, markX, markY);
  }
  void SetRulerOrigin(int x, int y) { splitter_->SetRulerOrigin(x, y); }

  CRulerSplitterWnd* Splitter() const { return splitter_; }

  // Where the image window goes in the main frame's client area of the given
  // size, beside the control panels at `position` (0 right and any unknown
  // value, 1 left, 2 top, 3 bottom): the panels take a 280-pixel column or a
  // 231-pixel row, the window the rest.
  static constexpr int kPanelColumn = 280;
  static constexpr int kPanelRow = 231;
  static QRect Placement(int position, int clientWidth, int clientHeight);

 protected:
  // The cursor's moves over the view move the rulers' marks.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QPointer<QuorvelView> view_;
  CRulerSplitterWnd* splitter_;
};
