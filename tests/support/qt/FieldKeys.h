#pragma once
// A line edit's text typed as the user does: the field's text selected and
// deleted, the new text keyed in character by character (the edit's
// validator and length limit see each key).  The caller commits it (Return,
// Tab, another field's focus, OK) in an active window.  And a slider moved
// with its keys, and a check box or radio button clicked on its mark.  GUI
// thread.

#include <QAbstractButton>
#include <QLineEdit>
#include <QRadioButton>
#include <QSlider>
#include <QString>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>

namespace testsupport {

inline void TypeIntoField(QLineEdit* edit, const QString& text) {
  edit->setFocus();
  edit->selectAll();
  QTest::keyClick(edit, Qt::Key_Delete);
  QTest::keyClicks(edit, text);
}

// Typed, then Return.
inline void EnterIntoField(QLineEdit* edit, const QString& text) {
  TypeIntoField(edit, text);
  QTest::keyClick(edit, Qt::Key_Return);
}

// A slider brought to `value` with the keys (Page Up/Down while a page
// away, then the arrows); false when it does not get there.
inline bool MoveSliderWithKeys(QSlider* slider, int value) {
  if (value < slider->minimum() || value > slider->maximum()) return false;
  slider->setFocus();
  for (int i = 0; i < slider->maximum() - slider->minimum() + 2 && slider->value() != value; ++i) {
    const int gap = value - slider->value();
    const bool page = gap >= slider->pageStep() || -gap >= slider->pageStep();
    QTest::keyClick(slider, gap > 0 ? (page ? Qt::Key_PageUp : Qt::Key_Right) : (page ? Qt::Key_PageDown : Qt::Key_Left));
  }
  return slider->value() == value;
}

// A check box or radio button clicked on its mark, where the style draws it
// (a wide button takes no click past its text).
inline void ClickOnItsMark(QAbstractButton* button) {
  QStyleOptionButton option;
  option.initFrom(button);
  const QStyle::SubElement mark =
      qobject_cast<QRadioButton*>(button) ? QStyle::SE_RadioButtonIndicator : QStyle::SE_CheckBoxIndicator;
  QTest::mouseClick(button, Qt::LeftButton, {}, button->style()->subElementRect(mark, &option, button).center());
}

}  // namespace testsupport
