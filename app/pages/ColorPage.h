#pragma once
// The Color page of the settings sheet (page 1).  An empty page until it
// is built on QVPropertyPage.

#include "app/QVPropertyPage.h"

class PPColor : public QVPropertyPage {
 public:
  explicit PPColor(QWidget* parent = nullptr);
};
