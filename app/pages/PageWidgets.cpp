/*
 * Creates labels and buttons at fixed positions with the page's own heights, owned by the given
 * parent, and reads back a control's text by trying the known widget types in turn.
 */
#include "app/pages/PageWidgets.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

QLabel* PageControls::Label(QWidget* parent, const QString& text, int x, int y, int w, Qt::Alignment align) const {
  auto* label = new QLabel(text, parent);
  label->setGeometry(x, y, w, labelHeight);
  // Vertical centring is added here, so `align` should carry only a horizontal flag.
  label->setAlignment(align | Qt::AlignVCenter);
  return label;
}

QPushButton* PageControls::Button(QWidget* parent, const QString& text, int x, int y, int w) const {
  auto* button = new QPushButton(text, parent);
  button->setGeometry(x, y, w, buttonHeight);
  return button;
}

QString PageControlText(const QWidget* control) {
  // A cast of null yields null, so a missing control falls through to the empty result.
  if (auto* edit = qobject_cast<const QLineEdit*>(control)) return edit->text();
  if (auto* combo = qobject_cast<const QComboBox*>(control)) return combo->currentText();
  if (auto* label = qobject_cast<const QLabel*>(control)) return label->text();
  if (auto* button = qobject_cast<const QAbstractButton*>(control)) return button->text();
  return {};
}
