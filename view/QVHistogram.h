#pragma once
// The histogram pane.  Stand-in until the pane itself is built: it holds only
// its link to the image view.

#include <QWidget>

class QuorvelView;

class QVHistogram : public QWidget {
 public:
  explicit QVHistogram(QWidget* parent = nullptr) : QWidget(parent) {}
  void AttachToView(QuorvelView* view) { view_ = view; }
  QuorvelView* View() const { return view_; }

 private:
  QuorvelView* view_ = nullptr;
};

// The one histogram pane; set during start-up.
extern QVHistogram* gHistogram;
