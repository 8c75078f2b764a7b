#pragma once
// The Focus page of the settings sheet (page 3).  An empty page until it
// is built on QVPropertyPage.

#include "app/QVPropertyPage.h"

class PPFocus : public QVPropertyPage {
 public:
  explicit PPFocus(QWidget* parent = nullptr);
  // The Focus page reads gLastLeftPage and leaves it as it was.
  void OnKillActive() override {}
};
