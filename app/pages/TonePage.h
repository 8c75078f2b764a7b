#pragma once
// The Tone page of the settings sheet (page 2).  An empty page until it
// is built on QVPropertyPage.

#include "app/QVPropertyPage.h"

class PPTone : public QVPropertyPage {
 public:
  explicit PPTone(QWidget* parent = nullptr);
};
