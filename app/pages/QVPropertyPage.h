#pragma once
// QVPropertyPage: the base of the settings sheet's pages (Size, Color, Tone,
// Focus, Pano).  A page with a settings list shows it in its setting combo:
//
//   entry 0 "New Setting ...", 1 "Update Current Setting ...",
//   2 "Delete Current Setting ...", then setting i (1-based) at entry i + 2.
//
// New makes a named setting from the live state, Update stores the live state
// into the current setting (one that may not be changed turns into New),
// Delete removes the current setting after asking.  The first setting of a
// list, for curves the first two, are never updated or deleted.
//
// Keys: Ctrl+'.' pressed anywhere on a page reaches the image view, which
// aborts a capture; the main frame's menu shortcuts work from a page.
//
// A page derives from this class, builds its controls, and when it has a list
// overrides LoadSettingList to call FillSettingCombo with its combo, its kind
// and its list, connecting the combo's activated() to OnSettingComboChange:
//
//   class PPSize : public QVPropertyPage {
//     PPSize() : QVPropertyPage(kSizePage) { ... combo_ = new QComboBox(this); WatchSettingCombo(combo_); }
//     void LoadSettingList() override { FillSettingCombo(combo_, kSettingKindSize, SizeList()); }
//   };
//
// GUI thread only.

#include <QWidget>

#include <cstdint>
#include <memory>

#include "imaging/QVSetting.h"

class QComboBox;
class SettingsArray;

// The page that was left last (0 Size, 1 Color, 2 Tone, 4 Pano); the Focus
// page reads it.
extern int gLastLeftPage;

class QVPropertyPage : public QWidget {
  Q_OBJECT

 public:
  enum PageIndex : int { kSizePage = 0, kColorPage = 1, kTonePage = 2, kFocusPage = 3, kPanoPage = 4 };
  // The page's nominal size in pixels.
  static constexpr int kPageWidth = 276;
  static constexpr int kPageHeight = 205;

  explicit QVPropertyPage(int pageIndex, const QString& title, QWidget* parent = nullptr);
  ~QVPropertyPage() override;

  int PageIndexOf() const { return pageIndex_; }
  QString Title() const { return title_; }

  // Reloads the page's controls from the models.
  virtual void RefreshPage() {}
  // Enables or disables the page's controls.
  virtual void EnableControls(bool /*enable*/) {}
  // Fills the setting combo from the page's list (start-up, settings files).
  virtual void LoadSettingList() {}
  // The sheet left this page (before the next one shows): records it in
  // gLastLeftPage; the Focus page keeps the value as it was.
  virtual void OnKillActive();

  // Carries out combo entry 0 (New), 1 (Update) or 2 (Delete).
  virtual void ApplySettingChoice(int16_t choice);
  // Stores the three in the page; the combo gets the three command entries
  // and then the name of every setting of the list, with nothing selected.
  virtual void FillSettingCombo(QComboBox* combo, SettingKind kind, SettingsArray* list);
  // A new record of the page's kind from the live model (empty name), or
  // null for a page without a list.
  virtual std::unique_ptr<QVSetting> MakeSettingFromState();
  // The current setting of the page's kind, or null; not the caller's.
  virtual QVSetting* GetCurrentSetting();
  // The combo's selection changed (force: Update at once).
  virtual void OnSettingComboChange(bool force);
  // The New and Delete paths alone, for a page's own buttons.
  void NewSettingFromState();
  void DeleteCurrentSetting();

  QComboBox* SettingCombo() const { return combo_; }
  SettingKind Kind() const { return kind_; }
  SettingsArray* List() const { return list_; }
  // The application's current index of the page's kind (0: none).
  int32_t CurrentIndex() const;

  // The least index that Update and Delete touch: 1, for curves 2.
  static int32_t FirstChangeableIndex(SettingKind kind) { return kind == kSettingKindCurve ? 2 : 1; }

 protected:
  // Connects a setting combo's user choice to OnSettingComboChange(false).
  void WatchSettingCombo(QComboBox* combo);

 private:
  void SetCurrentIndex(int32_t index);

  int pageIndex_;
  QString title_;
  QComboBox* combo_ = nullptr;
  SettingKind kind_ = kSettingKindNone;
  SettingsArray* list_ = nullptr;
};
