#pragma once
// The tone curve's plot: a bare widget over a curve editor (see
// imaging/QVCurveEditor.h).  It draws the background, the histogram behind
// the curve, the curve, the handles and the grey bar, and turns the left
// button into the editor's handle drags, centre drags and the black-on-top
// switch.  The editor keeps every rule; the widget only maps events to it.
// The Tone page will embed it.

#include <QWidget>

#include "imaging/QVCurveEditor.h"

class TonePalette : public QWidget, public CurvePalette {
 public:
  // `editor` must outlive the widget; it is attached to the widget here.
  explicit TonePalette(QVCurveEditor& editor, QWidget* parent = nullptr);
  ~TonePalette() override;

  QVCurveEditor& Editor() { return editor_; }

  // CurvePalette.
  CurveRect ClientRect() const override;
  void Invalidate(const CurveRect& r) override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QVCurveEditor& editor_;
  bool handleDrag_ = false;
  bool centreDrag_ = false;
};
