/*
 * Builds the settings sheet and passes whole-panel requests on to its pages by tab index. The
 * order of pages_ ties an index to a page, so it has to agree with the page constants of
 * QVPropertyPage that the loops and the Pano test use. A tab change runs through OnCurrentChanged,
 * which tells the page being left before it records the new one in active_.
 */
#include "app/pages/CTabControls.h"

#include <QTimer>
#include <QVBoxLayout>

#include "app/pages/ColorPage.h"
#include "app/pages/FocusPage.h"
#include "app/pages/PanoPage.h"
#include "app/pages/QVPropertyPage.h"
#include "app/pages/SizePage.h"
#include "app/pages/TonePage.h"
#include "app/seams/AppServices.h"

CTabCtrlSheet::CTabCtrlSheet(QWidget* parent) : QTabWidget(parent) {
  setWindowTitle(QStringLiteral("TabControls"));
  setUsesScrollButtons(false);
  size_ = new PPSize;
  color_ = new PPColor;
  tone_ = new PPTone;
  focus_ = new PPFocus;
  pano_ = new PPPano;
  pages_ = {size_, color_, tone_, focus_, pano_};
  for (QVPropertyPage* page : pages_) addTab(page, page->Title());
  // Connected after the tabs are in: adding the first tab to an empty QTabWidget already emits
  // currentChanged, which must not count as leaving a page. active_ starts at 0, the tab shown
  // then.
  connect(this, &QTabWidget::currentChanged, this, &CTabCtrlSheet::OnCurrentChanged);
}

// An index outside the tabs gives nullptr, including the -1 that QTabWidget reports when no tab is
// current.
QVPropertyPage* CTabCtrlSheet::Page(int index) const {
  return index >= 0 && index < kPageCount ? pages_[static_cast<size_t>(index)] : nullptr;
}

void CTabCtrlSheet::OnCurrentChanged(int index) {
  // The page left is recorded before the next one is in use.
  previous_ = active_;
  if (QVPropertyPage* left = Page(previous_); left && previous_ != index) left->OnKillActive();
  active_ = index;
  if (index == QVPropertyPage::kPanoPage && !IsRotatingPanoMode() && !IsObjectPanoMode()) {
    // A copy, because previous_ may have moved on by the time the timer fires. Coming from Color,
    // back is 1, and the return then runs this handler again with previous_ 4 and active_ 1.
    const int back = previous_;
    QTimer::singleShot(0, this, [this, back] {
      // A mode that has started meanwhile keeps the page.
      if (currentIndex() == QVPropertyPage::kPanoPage && !IsRotatingPanoMode() && !IsObjectPanoMode())
        setCurrentIndex(back);
    });
  }
}

CTabControls::CTabControls(QWidget* parent) : QWidget(parent), sheet_(new CTabCtrlSheet(this)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(sheet_);
  // Tab moves into the pages.
  setFocusProxy(sheet_);
}

void CTabControls::LoadSettingLists() {
  for (int i = 0; i < CTabCtrlSheet::kPageCount; ++i) sheet_->Page(i)->LoadSettingList();
}

void CTabControls::RefreshPages() {
  for (int i = QVPropertyPage::kSizePage; i <= QVPropertyPage::kFocusPage; ++i) sheet_->Page(i)->RefreshPage();
}

void CTabControls::EnablePages(bool enable, bool focusToo) {
  for (int i = QVPropertyPage::kSizePage; i <= QVPropertyPage::kTonePage; ++i) sheet_->Page(i)->EnableControls(enable);
  if (focusToo) sheet_->Page(QVPropertyPage::kFocusPage)->EnableControls(enable);
}
