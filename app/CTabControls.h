#pragma once
// The tab panel that holds the settings sheet.  Stand-in until the sheet and
// its pages are built.

#include <QWidget>

class CTabControls : public QWidget {
 public:
  explicit CTabControls(QWidget* parent = nullptr) : QWidget(parent) {}
};
