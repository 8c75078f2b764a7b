#pragma once
// A tab of a tab bar clicked as the user clicks it: the left button in the
// middle of the tab.  False when the bar has no such tab or does not show it
// (nothing is clicked then).  Whether the tab becomes current is the
// program's to decide (a page may send the user back), so the caller checks
// that where it matters.  GUI thread.

#include <QTabBar>
#include <QTest>

namespace testsupport {

inline bool ClickOnTab(QTabBar* bar, int index) {
  if (!bar || index < 0 || index >= bar->count() || !bar->isVisible()) return false;
  const QRect tab = bar->tabRect(index);
  if (tab.isEmpty()) return false;
  QTest::mouseClick(bar, Qt::LeftButton, {}, tab.center());
  return true;
}

}  // namespace testsupport
