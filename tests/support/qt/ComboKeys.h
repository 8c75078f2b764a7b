#pragma once
// A combo box's entry chosen with the keyboard as the user does: F4 opens its
// list, the arrow keys move to the entry, Return takes it (the combo's
// activated signal follows, as after a click).  False when the list did not
// open or the entry was not reached.  GUI thread.

#include <QAbstractItemView>
#include <QComboBox>
#include <QTest>

namespace testsupport {

inline bool ChooseComboEntry(QComboBox* combo, int entry) {
  if (!combo || entry < 0 || entry >= combo->count()) return false;
  combo->setFocus();
  QTest::keyClick(combo, Qt::Key_F4);
  QAbstractItemView* list = combo->view();
  if (!list->isVisible()) return false;
  for (int i = 0; i < combo->count() && list->currentIndex().row() != entry; ++i)
    QTest::keyClick(list, list->currentIndex().row() < entry ? Qt::Key_Down : Qt::Key_Up);
  if (list->currentIndex().row() != entry) return false;
  QTest::keyClick(list, Qt::Key_Return);
  return true;
}

}  // namespace testsupport
