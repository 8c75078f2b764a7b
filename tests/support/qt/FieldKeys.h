#pragma once
// A line edit's text typed as the user does: the field's text selected and
// deleted, the new text keyed in character by character (the edit's
// validator and length limit see each key).  The caller commits it (Return,
// Tab, another field's focus, OK) in an active window.  And a slider moved
// with its keys.  GUI thread.

#include <QLineEdit>
#include <QSlider>
#include <QString>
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

}  // namespace testsupport
