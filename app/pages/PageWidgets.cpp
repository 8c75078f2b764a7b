#include "app/pages/PageWidgets.h"

#include <QLabel>
#include <QPushButton>

QLabel* PageControls::Label(QWidget* parent, const QString& text, int x, int y, int w, Qt::Alignment align) const {
  auto* label = new QLabel(text, parent);
  label->setGeometry(x, y, w, labelHeight);
  label->setAlignment(align | Qt::AlignVCenter);
  return label;
}

QPushButton* PageControls::Button(QWidget* parent, const QString& text, int x, int y, int w) const {
  auto* button = new QPushButton(text, parent);
  button->setGeometry(x, y, w, buttonHeight);
  return button;
}
