#pragma once
// The Color page of the settings sheet (page 1): the typed filter and
// neutral values, the measured Adjust read-outs, Clear, Auto Balance,
// Revert and Clear Meter, the list of the colour sample points (the meter
// list), the exposure settings combo, and the colour profile that images
// embed and the display uses.
//
// Typed values and the buttons go to the control dispatcher
// (QVUIHandler::OnPageValue); the exposure model writes back through the
// dispatcher's read-outs.  The profile choice is the page's own, made on the
// preferences record (gCameraSetting): its profile list, ICCProfileName and
// EmbedICCProfile.  GUI thread.

#include <QAbstractTableModel>

#include <array>
#include <optional>
#include <string>

#include "app/pages/QVPropertyPage.h"
#include "app/panel/QVUIHandler.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QTreeView;
class QVEdit;

// The meter list's rows: row i shows sample point i of gSamplePoints, read
// afresh whenever the list asks (column 0 the slot's icon; 1-3 the red,
// green and blue of its 8-bit average).  The page sets how many rows there
// are.
class MeterListModel : public QAbstractTableModel {
 public:
  using QAbstractTableModel::QAbstractTableModel;
  int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : rows_; }
  int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 4; }
  QVariant data(const QModelIndex& index, int role) const override;
  void AppendRow();
  void RemoveFirstRow();
  void Repaint();

 private:
  int rows_ = 0;
};

class PPColor : public QVPropertyPage {
 public:
  // The controls that reach the dispatcher carry its identifiers.
  enum Id : int {
    kFilterRed = QVUIHandler::kFilterRed,
    kFilterGreen = QVUIHandler::kFilterGreen,
    kFilterBlue = QVUIHandler::kFilterBlue,
    kNeutralRed = QVUIHandler::kNeutralRed,
    kNeutralGreen = QVUIHandler::kNeutralGreen,
    kNeutralBlue = QVUIHandler::kNeutralBlue,
    kAdjustRed = 1203,
    kAdjustGreen = 1204,
    kAdjustBlue = 1205,
    kLabelRed = 1041,
    kLabelGreen = 1042,
    kLabelBlue = 1043,
    kClear = QVUIHandler::kClearFilters,
    kAutoBalance = QVUIHandler::kAutoBalance,
    kRevert = QVUIHandler::kRevert,
    kClearMeter = QVUIHandler::kClearMeter,
    kMeterList = 1279,
    kSettings = 1027,
    kProfileCombo = 1028,
    kEmbed = 1209,
    kAddProfile = 1062,
    kRemoveProfile = 1063,
    kNewSetting = 1065,
    kDeleteSetting = 1276,
  };

  // Value ranges in hundredths of density.
  static constexpr double kFilterMin = -50, kFilterMax = 50;
  static constexpr double kNeutralMin = 0, kNeutralMax = 130;

  // An edit's text read as a number: leading blanks skipped; an empty text
  // is 0 and written back as "0.0", a value beyond a limit is the limit and
  // written back as "%2.1f".
  struct Reading {
    double value = 0;
    std::optional<std::string> text;
  };
  static Reading ReadText(const std::string& text, double maximum, double minimum);
  static std::string Format(double value);  // "%2.1f"

  explicit PPColor(QWidget* parent = nullptr);

  void RefreshPage() override;
  void EnableControls(bool enable) override;
  void LoadSettingList() override;
  void FillSettingCombo(QComboBox* combo, SettingKind kind, SettingsArray* list) override;

  // --- the dispatcher's read-outs and enabling ---
  void ShowNeutralValues(double red, double green, double blue);
  void ShowFilterValues(double red, double green, double blue);
  void ShowAdjustValues(double red, double green, double blue);
  void RefreshMeterList();
  // Auto Balance keeps its flag: a re-enabled page enables it only while set.
  void EnableAutoBalance(bool enabled);
  void EnableRevert(bool enabled);
  void EnableClearMeter(bool enabled);

  // --- the profile choice ---
  // Appends the title of every profile of the preferences' list, then
  // selects CurrentICCProfileIndex ("No Profile" when out of range).  The
  // combo is not emptied first.
  void FillProfileCombo();
  // Removes every profile entry, keeping "No Profile".
  void ClearProfileEntries();
  // Selects an entry; one outside the combo selects "No Profile".
  void SelectProfile(int16_t entry);
  int16_t ProfileSelection() const { return selection_; }
  // The embed member only; the box shows it at the next WriteEmbedCheck.
  void SetEmbedProfileCheck(bool embed) { embed_ = embed; }
  void WriteEmbedCheck();
  bool EmbedMember() const { return embed_; }

  QWidget* Control(int id) const;
  QString ControlText(int id) const;
  MeterListModel& MeterModel() { return meter_; }
  bool AutoBalanceFlag() const { return autoBalanceFlag_; }

 private:
  QVEdit* EditOf(int id) const;
  void OnEditFocusIn(int id);
  void OnEditFocusLost(int id);
  double ReadEdit(QVEdit* edit, double maximum, double minimum);
  void HandOn(int id, double maximum, double minimum);
  // ICCProfileName and EmbedICCProfile from the selection and embed (a
  // profile that cannot be used refused first); the embed box's enabling;
  // the display's profile reloaded.
  void ApplyProfileChoice();
  // False for a usable profile file; otherwise the message, and "No
  // Profile" with embed off in the page (the caller clears the preferences).
  bool RefuseUnusableProfile(const std::string& path);
  void OnProfileComboChanged(int entry);
  void OnAddProfile();
  void OnRemoveProfile();
  void OnEmbedClicked(bool checked);

  std::array<QVEdit*, 3> filters_{};
  std::array<QVEdit*, 3> neutrals_{};
  std::array<QLabel*, 3> adjust_{};
  std::array<QLabel*, 3> labels_{};
  QPushButton* clear_;
  QPushButton* autoBalance_;
  QPushButton* revert_;
  QPushButton* clearMeter_;
  QTreeView* meterList_;
  MeterListModel meter_;
  QComboBox* settings_;
  QComboBox* profiles_;
  QCheckBox* embedBox_;
  QPushButton* addProfile_;
  QPushButton* removeProfile_;
  QPushButton* newSetting_;
  QPushButton* deleteSetting_;

  int16_t selection_ = 0;
  bool embed_ = true;
  bool busy_ = false;
  bool autoBalanceFlag_ = false;
  // Each edit's value when it last got the focus, by id.
  std::array<double, 6> focusValue_{};
};
