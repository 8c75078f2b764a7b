#pragma once
// The about box: the program's name and version line on white.  A click
// anywhere or any key closes it; Shift+click also asks the main frame for the
// Diagnostics dialog, which opens once the box has closed.  Run modally on
// the GUI thread (RunAboutBox).

#include <QDialog>

class QLabel;

class QVAboutDlg : public QDialog {
 public:
  static constexpr const char* kCaption = " About Quorvel Pelorin";

  explicit QVAboutDlg(QWidget* parent = nullptr);

  QLabel* VersionLabel() const { return version_; }

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QLabel* version_;
};

// Runs the about box modally over `parent`.
void RunAboutBox(QWidget* parent);
