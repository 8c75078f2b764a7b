/*
 * Runs the setting combo shared by the settings pages: a user's choice reaches
 * OnSettingComboChange, which either selects a stored setting or carries out New, Update or Delete
 * through ApplySettingChoice. FillSettingCombo ties a page to its combo, kind and list; until it
 * has run, these actions find nothing to work on. The current index lives in gCameraApp, not in
 * the page, and setting i sits at combo entry i + 2. The first page built also installs one
 * application-wide key filter that passes Ctrl+'.' from a page to the image view.
 */
#include "app/pages/QVPropertyPage.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QPointer>

#include <cstdio>

#include "app/panel/QVUIHandler.h"
#include "app/seams/AppServices.h"
#include "app/shell/MessageBoxes.h"
#include "app/shell/QVCameraApp.h"
#include "imaging/CurveSetting.h"
#include "imaging/ExposureSetting.h"
#include "imaging/QVCurveEditor.h"
#include "imaging/QVExposure.h"
#include "imaging/QVSize.h"
#include "imaging/SettingsFile.h"
#include "imaging/SizeSetting.h"
#include "view/QuorvelView.h"

int gLastLeftPage = 0;

namespace {

// Ctrl+'.' typed into any control of a page goes to the image view, where
// it aborts a prescan or scan; the page's own control never sees it.
class PageKeyForwarder final : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Period || !(key->modifiers() & Qt::ControlModifier)) return false;
    if (!OnAPage(watched)) return false;
    // sendEvent runs the application's filters again, so this relies on gView having no page among
    // its parents; otherwise the filter would call itself without end. Without a view the key is
    // still swallowed.
    if (gView) QCoreApplication::sendEvent(gView, key);
    return true;
  }

 private:
  static bool OnAPage(QObject* object) {
    for (QObject* o = object; o; o = o->parent())
      if (qobject_cast<QVPropertyPage*>(o)) return true;
    return false;
  }
};

void InstallKeyForwarder() {
  // The filter belongs to qApp and dies with it; the QPointer then reads null, so a later
  // application object gets a new filter instead of a dangling pointer.
  static QPointer<PageKeyForwarder> forwarder;
  if (forwarder || !qApp) return;
  forwarder = new PageKeyForwarder;
  forwarder->setParent(qApp);
  qApp->installEventFilter(forwarder);
}

}  // namespace

QVPropertyPage::QVPropertyPage(int pageIndex, const QString& title, QWidget* parent)
    : QWidget(parent), pageIndex_(pageIndex), title_(title) {
  InstallKeyForwarder();
}

QVPropertyPage::~QVPropertyPage() {
  // Clears the registration only while it still names this page's combo, so a combo registered
  // later for the same kind stays in place.
  if (kind_ != kSettingKindNone && QVUIHandler::SettingComboOfKind(kind_) == combo_)
    QVUIHandler::SetSettingComboOfKind(kind_, nullptr);
}

void QVPropertyPage::OnKillActive() { gLastLeftPage = pageIndex_; }

void QVPropertyPage::WatchSettingCombo(QComboBox* combo) {
  connect(combo, &QComboBox::activated, this, [this] { OnSettingComboChange(false); });
}

int32_t QVPropertyPage::CurrentIndex() const { return GetCurrentSettingIndex(kind_); }

void QVPropertyPage::SetCurrentIndex(int32_t index) {
  const int list = imaging::SettingListOfKind(kind_);
  if (gCameraApp && list >= 0) gCameraApp->currentSettingIndex[list] = index;
}

void QVPropertyPage::FillSettingCombo(QComboBox* combo, SettingKind kind, SettingsArray* list) {
  combo_ = combo;
  kind_ = kind;
  list_ = list;
  if (!combo) return;
  QVUIHandler::SetSettingComboOfKind(kind, combo);
  QVUIHandler::FillSettingComboEntries(combo, list);
}

std::unique_ptr<QVSetting> QVPropertyPage::MakeSettingFromState() {
  switch (kind_) {
    case kSettingKindSize: {
      if (!gSize) return nullptr;
      auto record = std::make_unique<SizeSetting>();
      record->CopyFrom(*gSize);
      return record;
    }
    case kSettingKindExposure: {
      if (!gExposure) return nullptr;
      auto record = std::make_unique<ExposureSetting>();
      record->CopyFrom(*gExposure);
      return record;
    }
    case kSettingKindCurve: {
      if (!gCurveEditor) return nullptr;
      auto record = std::make_unique<CurveSetting>();
      gCurveEditor->StoreInSetting(*record);
      return record;
    }
    default: return nullptr;
  }
}

QVSetting* QVPropertyPage::GetCurrentSetting() {
  const int list = imaging::SettingListOfKind(kind_);
  if (!gCameraApp || list < 0 || kind_ == kSettingKindHistogram) return nullptr;
  return gCameraApp->settings.Record(list, CurrentIndex());
}

void QVPropertyPage::OnSettingComboChange(bool force) {
  if (force) return ApplySettingChoice(1);
  if (!combo_) return;
  int entry = combo_->currentIndex();
  // With nothing selected the current setting stands in: index 3 gives entry 5 and is selected
  // again. Index 0 gives entry 2, Delete, which returns because 0 is not above the first
  // changeable index.
  if (entry < 0) entry = CurrentIndex() + 2;
  if (entry > 2) {
    SelectSettingByKind(static_cast<int32_t>(entry - 2), kind_);
    return;
  }
  ApplySettingChoice(static_cast<int16_t>(entry));
}

void QVPropertyPage::NewSettingFromState() {
  std::unique_ptr<QVSetting> record = MakeSettingFromState();
  if (!record || !list_) return;
  int32_t index = 0;
  if (!QVUIHandler::AddNamedSetting(*list_, std::move(record), index)) return;
  // The record was just copied from the live model, so the index is set directly and
  // SelectSettingByKind is not needed.
  SetCurrentIndex(index);
  QVUIHandler::SetSettingComboCommands(combo_, kind_, index);
}

void QVPropertyPage::DeleteCurrentSetting() {
  QVSetting* current = GetCurrentSetting();
  if (!current || !current->IsChangeable() || !list_) return;
  // Stricter than Update, which accepts the first changeable index itself: index 1, or 2 for
  // curves, is kept here because it is the setting selected after the deletion.
  if (CurrentIndex() <= FirstChangeableIndex(kind_)) return;
  char question[512];
  std::snprintf(question, sizeof question, "Delete %s?", current->GetName().c_str());
  if (!ConfirmBox(question)) return;
  int32_t index = CurrentIndex();
  QVUIHandler::DeleteSetting(*list_, index, combo_);
  const int32_t first = FirstChangeableIndex(kind_);
  // setCurrentIndex does not emit activated, so this does not re-enter OnSettingComboChange; the
  // setting is applied by the call below.
  if (combo_) combo_->setCurrentIndex(first + 2);
  SelectSettingByKind(first, kind_);
}

void QVPropertyPage::ApplySettingChoice(int16_t choice) {
  switch (choice) {
    case 0: return NewSettingFromState();
    case 1: {
      const int32_t current = CurrentIndex();
      if (current < FirstChangeableIndex(kind_)) return;
      QVSetting* record = GetCurrentSetting();
      if (!record) return;
      if (!record->IsChangeable()) return NewSettingFromState();
      // The name is saved before the copy and put back after it, so Update changes the values but
      // the setting stays known under its own name.
      const std::string name = record->GetName();
      switch (kind_) {
        case kSettingKindSize:
          if (gSize) static_cast<SizeSetting*>(record)->CopyFrom(*gSize);
          break;
        case kSettingKindExposure:
          if (gExposure) static_cast<ExposureSetting*>(record)->CopyFrom(*gExposure);
          break;
        case kSettingKindCurve:
          if (gCurveEditor) gCurveEditor->StoreInSetting(*static_cast<CurveSetting*>(record));
          break;
        default: return;
      }
      record->SetName(name);
      // The user's choice left the combo on the Update command; this returns it to the setting,
      // for example index 3 to entry 5.
      if (combo_) combo_->setCurrentIndex(current + 2);
      return;
    }
    case 2: return DeleteCurrentSetting();
    default: return;
  }
}
