#pragma once
// The About box: the program icon, its name and version, and OK.

#include <QDialog>

namespace zenfro {

class CAboutDlg : public QDialog {
  Q_OBJECT

 public:
  explicit CAboutDlg(QWidget* parent = nullptr);
  // "Zenfro Version " and the project version.
  static QString VersionText();
};

}  // namespace zenfro
