#pragma once
// The tone curve's plot: a widget over a curve editor (see
// imaging/QVCurveEditor.h).  It draws, in this order, the background, the
// histogram behind the curve, the linear reference, the curve, the sample
// points with their colours, the handles (with guide lines and labels while
// one is dragged), the grey bar and the centre strip with its stop scale;
// and it turns the left button into the editor's handle drags, centre drags
// and the black-on-top switch.  The editor keeps every rule; the widget only
// maps events to it.  A press is ignored while the view prescans and while
// the widget is disabled.  GUI thread.

#include <QWidget>

#include "imaging/QVCurveEditor.h"

class QPainter;

class TonePalette : public QWidget, public CurvePalette {
 public:
  // Without an editor the plot is empty until SetEditor.
  explicit TonePalette(QWidget* parent = nullptr);
  // `editor` must outlive the widget; it is attached to the widget here.
  explicit TonePalette(QVCurveEditor& editor, QWidget* parent = nullptr);
  ~TonePalette() override;

  // Attaches `editor` (which lays out its plot from this widget); null
  // detaches.  The editor must outlive the widget or be replaced first.
  void SetEditor(QVCurveEditor* editor);
  QVCurveEditor* Editor() const { return editor_; }

  // The negative display inverts the grey bar.
  void SetNegativeDisplay(bool on);
  bool NegativeDisplay() const { return negative_; }
  bool IsHandleDrag() const { return handleDrag_; }
  bool IsCentreDrag() const { return centreDrag_; }

  // Every layer of the plot for a client area of `size` (benchmarks and
  // tests paint into an image with it).
  static void Paint(QPainter& p, QVCurveEditor& editor, QSize size, bool centreDrag, bool negative);

  // CurvePalette.
  CurveRect ClientRect() const override;
  void Invalidate(const CurveRect& r) override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  QVCurveEditor* editor_ = nullptr;
  bool handleDrag_ = false;
  bool centreDrag_ = false;
  bool negative_ = false;
};
