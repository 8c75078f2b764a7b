#pragma once
// The tab panel that holds the settings sheet.  Stand-in until the sheet and
// its pages are built.

#include <QRect>
#include <QWidget>

class CTabControls : public QWidget {
 public:
  explicit CTabControls(QWidget* parent = nullptr) : QWidget(parent) {}

  // Where the panel's window goes in a main frame client area of W x H, by
  // the control-panel position (0 right, 1 left, 2 top, 3 bottom): below the
  // control panel at the sides, beside it at the top or bottom.
  static QRect Placement(int position, int clientWidth, int clientHeight) {
    switch (position) {
      case 1: return {0, 200, 280, 231};
      case 2: return {280, 0, 280, 231};
      case 3: return {280, clientHeight - 231, 280, 231};
      default: return {clientWidth - 280, 200, 280, 231};
    }
  }
};
