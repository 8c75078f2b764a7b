#pragma once
// The program's side of the settings files: which record class stands for
// each settings list and how it is made from and applied to the live models,
// the preferences record, and the host the file reader and writer talk to
// (imaging/SettingsFile.h).  GUI thread only.
//
// Each record kind registers itself in InstallSettingRecordTypes() (one block
// per kind); a kind without a type is skipped in files and its list stays
// empty (listed as pending in ListSeams()).

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "imaging/SettingsFile.h"

struct SettingRecordType {
  // A new record of this kind from the live state.  currentState: the record
  // written as the live state (a curve record then carries the editor's
  // no-curve mode in its None14 flag).
  std::function<std::unique_ptr<QVSetting>(bool currentState)> fromLive;
  // Makes the record the live state.
  std::function<void(QVSetting&)> apply;
  // A record of the file's current-state block; when empty, `apply`.
  std::function<void(QVSetting&)> applyCurrentState;
  explicit operator bool() const { return fromLive && apply; }
};

struct PreferencesRecordType {
  std::function<QVSetting*()> record;    // the one preferences record
  std::function<void()> applyToSystem;   // also sets the application's current indices above 0
  std::function<void()> gatherFromSystem;
  explicit operator bool() const { return record && applyToSystem && gatherFromSystem; }
};

// The record type of a list (imaging::kSizeList ...).
SettingRecordType& SettingRecordTypeOf(int list);
// The built-in "None 14 bit" curve record.
std::function<std::unique_ptr<QVSetting>()>& NoCurveSettingFactory();
PreferencesRecordType& PreferencesRecord();

// Registers the record types of the kinds that exist (start-up, before the
// preferences are loaded); RemoveSettingRecordTypes forgets them (exit).
void InstallSettingRecordTypes();
void RemoveSettingRecordTypes();

// The host of the application's lists (gCameraApp's), its combos and its
// models.
class AppSettingsHost final : public imaging::SettingsFileHost {
 public:
  std::unique_ptr<QVSetting> CreateFromLive(int list, LiveUse use) override;
  std::unique_ptr<QVSetting> CreateNoCurveSetting() override;
  void ApplyCurrentState(int list, QVSetting& record) override;
  void SelectSetting(int list, int32_t index) override;
  QVSetting* Preferences() override;
  void ApplyPreferences(int32_t current[imaging::kSettingListCount]) override;
  void GatherPreferences() override;
  bool IsShiftHeld() override;
  std::string VersionText() override;
  // The setting combos of the pages and the histogram pane follow the lists.
  void SettingAdded(int list, const QVSetting& record) override;
  void SettingsCleared() override;
};

// Applies record `index` of a list of the application (false when it has
// none there); the select operations and the settings pages use it.
bool ApplySettingOfList(int list, int index);
// Appends a record to its kind's list of the application, which owns it from
// then on; the list's new count (0: no list took it, the record is gone).
int32_t AppendSettingToList(std::unique_ptr<QVSetting> record);

// The built-in default settings text (CR LF lines).
std::string DefaultSettingsText();

// The file dialogs of Load Settings and Save Settings; tests answer them.
// nullopt: cancelled.
struct SettingsFileDialogHooks {
  std::function<std::optional<std::string>(bool save)> choosePath;
};
SettingsFileDialogHooks& GetSettingsFileDialogHooks();
// The dialog (or the hook): the path chosen, nullopt when cancelled.
std::optional<std::string> ChooseSettingsFile(bool save);
