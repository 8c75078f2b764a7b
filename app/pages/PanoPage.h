#pragma once
// The Pano page of the settings sheet (page 4).  An empty page until it
// is built on QVPropertyPage.

#include "app/QVPropertyPage.h"

class PPPano : public QVPropertyPage {
 public:
  explicit PPPano(QWidget* parent = nullptr);
};
