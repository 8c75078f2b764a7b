/*
 * Keeps one set of callbacks per settings list and one for the preferences record, and answers the
 * calls of AppSettingsHost through them. Each call looks its set up anew, and an empty set turns
 * it into a null result or no action, so a kind without callbacks needs no special case. The sets
 * are filled at start-up and emptied at exit. The rest supplies the built-in settings text and the
 * path of a settings file.
 */
#include "app/SettingsFiles.h"

#include <QFile>
#include <QFileDialog>

#include "app/AppServices.h"
#include "app/QVCameraApp.h"
#include "app/QVMainFrame.h"
#include "app/VersionText.h"
#include "imaging/QVCameraSetting.h"
#include "platform/Keys.h"

namespace {

SettingRecordType gTypes[imaging::kSettingListCount];
std::function<std::unique_ptr<QVSetting>()> gNoCurveFactory;
PreferencesRecordType gPreferences;

}  // namespace

SettingRecordType& SettingRecordTypeOf(int list) {
  static SettingRecordType none;
  if (list < 0 || list >= imaging::kSettingListCount) {
    none = {};
    return none;
  }
  return gTypes[list];
}

std::function<std::unique_ptr<QVSetting>()>& NoCurveSettingFactory() { return gNoCurveFactory; }

PreferencesRecordType& PreferencesRecord() { return gPreferences; }

void InstallSettingRecordTypes() {
  // One block per record kind, as the kinds come into the program:
  //   SettingRecordTypeOf(imaging::kSizeList) = {fromLive, apply, {}};
  // Until then a kind's blocks are skipped in files (ListSeams: pending).
  // A type already in place (a test's) is kept.
  if (!gPreferences) {
    // The callbacks read gCameraSetting when called, so once the record is deleted and the pointer
    // nulled they give null or do nothing.
    gPreferences = {[]() -> QVSetting* { return gCameraSetting; },
                    [] {
                      if (gCameraSetting) gCameraSetting->ApplyToSystem();
                    },
                    [] {
                      if (gCameraSetting) gCameraSetting->GatherFromSystem();
                    }};
  }
}

// Also drops types that were in place before InstallSettingRecordTypes; a later install then finds
// the preferences empty and fills them again.
void RemoveSettingRecordTypes() {
  for (auto& type : gTypes) type = {};
  gNoCurveFactory = nullptr;
  gPreferences = {};
}

std::unique_ptr<QVSetting> AppSettingsHost::CreateFromLive(int list, LiveUse use) {
  const SettingRecordType& type = SettingRecordTypeOf(list);
  return type ? type.fromLive(use == LiveUse::kCurrentState) : nullptr;
}

std::unique_ptr<QVSetting> AppSettingsHost::CreateNoCurveSetting() {
  return gNoCurveFactory ? gNoCurveFactory() : nullptr;
}

void AppSettingsHost::ApplyCurrentState(int list, QVSetting& record) {
  const SettingRecordType& type = SettingRecordTypeOf(list);
  if (!type) return;
  // applyCurrentState is optional; a kind without it uses its ordinary apply.
  if (type.applyCurrentState) {
    type.applyCurrentState(record);
  } else {
    type.apply(record);
  }
}

void AppSettingsHost::SelectSetting(int list, int16_t index) {
  SelectSettingByKind(index, imaging::KindOfSettingList(list));
}

QVSetting* AppSettingsHost::Preferences() { return gPreferences ? gPreferences.record() : nullptr; }

void AppSettingsHost::ApplyPreferences(int16_t current[imaging::kSettingListCount]) {
  if (!gPreferences || !gCameraApp) return;
  // The record sets the application's indices it holds above 0; the file's
  // reading counts on its own copy until the lists are taken over.
  int16_t saved[imaging::kSettingListCount];
  for (int i = 0; i < imaging::kSettingListCount; ++i) {
    saved[i] = gCameraApp->currentSettingIndex[i];
    gCameraApp->currentSettingIndex[i] = current[i];
  }
  // Works on the swapped-in indices. With 3 in the application and 5 in current, a record holding
  // 2 leaves current at 2, one holding 0 leaves it at 5, and the application gets its 3 back
  // either way.
  gPreferences.applyToSystem();
  for (int i = 0; i < imaging::kSettingListCount; ++i) {
    current[i] = gCameraApp->currentSettingIndex[i];
    gCameraApp->currentSettingIndex[i] = saved[i];
  }
}

void AppSettingsHost::GatherPreferences() {
  if (gPreferences) gPreferences.gatherFromSystem();
}

bool AppSettingsHost::IsShiftHeld() {
  platform::KeyState* keys = platform::GetKeyState();
  return keys && keys->IsKeyDown(platform::kKeyShift);
}

std::string AppSettingsHost::VersionText() { return GetVersionText(); }

bool ApplySettingOfList(int list, int index) {
  if (!gCameraApp) return false;
  QVSetting* record = gCameraApp->settings.Record(list, index);
  const SettingRecordType& type = SettingRecordTypeOf(list);
  // False means nothing was applied: no record came back for this index, or the list has no type.
  if (!record || !type) return false;
  type.apply(*record);
  return true;
}

std::string DefaultSettingsText() {
  QFile file(QStringLiteral(":/settings/DefaultSettings.txt"));
  // A resource that cannot be opened gives the same empty string as an empty one.
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll().toStdString();
}

SettingsFileDialogHooks& GetSettingsFileDialogHooks() {
  static SettingsFileDialogHooks hooks;
  return hooks;
}

std::optional<std::string> ChooseSettingsFile(bool save) {
  // A hook that is set replaces the dialog entirely, and its answer is returned unchanged.
  if (const auto& choose = GetSettingsFileDialogHooks().choosePath) return choose(save);
  QWidget* parent = gCameraApp ? gCameraApp->Frame() : nullptr;
  QFileDialog dialog(parent);
  // When saving, a name typed without a suffix, such as studio, comes back as studio.kpx.
  dialog.setDefaultSuffix(QStringLiteral("kpx"));
  if (save) {
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilters({QStringLiteral("Pelorin Pref Files (*.kpx)"), QStringLiteral("All Files (*)")});
  } else {
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters({QStringLiteral("Pelorin Prefs (*.kpx)"), QStringLiteral("Old Pref Files (*.pre)"),
                           QStringLiteral("All Files (*)")});
  }
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  // The path leaves as UTF-8, so whoever opens it must decode it as such.
  return dialog.selectedFiles().front().toStdString();
}
