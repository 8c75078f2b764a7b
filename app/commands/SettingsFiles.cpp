/*
 * Connects the settings lists to the live models through a table of callbacks, one entry per list,
 * which make a record from a model or apply a record to it. InstallSettingRecordTypes fills the
 * table; a list without an entry yields no records and applies nothing. AppSettingsHost uses the
 * table for the settings-file reader and writer, ApplySettingOfList for the application's own
 * lists. The callbacks test their model's pointer at each call, so they can be registered before
 * the models exist.
 */
#include "app/commands/SettingsFiles.h"

#include "app/panel/QVUIHandler.h"

#include <QFile>
#include <QFileDialog>

#include "app/seams/AppServices.h"
#include "app/shell/QVCameraApp.h"
#include "app/shell/QVMainFrame.h"
#include "app/shell/VersionText.h"
#include "imaging/CurveSetting.h"
#include "imaging/ExposureSetting.h"
#include "imaging/QVCameraSetting.h"
#include "imaging/QVCurveEditor.h"
#include "imaging/QVExposure.h"
#include "imaging/QVSize.h"
#include "imaging/SizeSetting.h"
#include "platform/Keys.h"
#include "view/QVHistogram.h"
#include "view/core/ToneZones.h"

namespace {

// Indexed by list number; an entry lacking fromLive or apply counts as no type.
SettingRecordType gTypes[imaging::kSettingListCount];
std::function<std::unique_ptr<QVSetting>()> gNoCurveFactory;
PreferencesRecordType gPreferences;

}  // namespace

SettingRecordType& SettingRecordTypeOf(int list) {
  static SettingRecordType none;
  if (list < 0 || list >= imaging::kSettingListCount) {
    // The shared dummy is emptied at each bad index, so a type assigned through an earlier
    // returned reference does not show up in a later lookup.
    none = {};
    return none;
  }
  return gTypes[list];
}

std::function<std::unique_ptr<QVSetting>()>& NoCurveSettingFactory() { return gNoCurveFactory; }

PreferencesRecordType& PreferencesRecord() { return gPreferences; }

namespace {

// A type already in place (a test's) is kept.
void Register(int list, SettingRecordType type) {
  if (!SettingRecordTypeOf(list)) SettingRecordTypeOf(list) = std::move(type);
}

}  // namespace

// A repeated call changes nothing, since types in place are kept; after RemoveSettingRecordTypes
// it registers them all again.
void InstallSettingRecordTypes() {
  // One block per record kind; a kind without one is skipped in files
  // (ListSeams: pending).
  Register(imaging::kSizeList, {
      [](bool) -> std::unique_ptr<QVSetting> { return gSize ? gSize->CreateSetting() : nullptr; },
      [](QVSetting& record) {
        // The cast is unchecked, here and in the blocks below: a record must be handed to the type
        // of its own list.
        if (gSize) gSize->ApplySetting(static_cast<SizeSetting*>(&record));
      },
      {}});

  Register(imaging::kExposureList, {
      [](bool) -> std::unique_ptr<QVSetting> { return gExposure ? gExposure->CreateSetting() : nullptr; },
      [](QVSetting& record) {
        if (gExposure) gExposure->ApplySetting(static_cast<ExposureSetting*>(&record));
      },
      {}});

  Register(imaging::kCurveList, {
      [](bool currentState) -> std::unique_ptr<QVSetting> {
        if (!gCurveEditor) return nullptr;
        std::unique_ptr<CurveSetting> record = gCurveEditor->CreateSetting();
        // Only a live-state record takes over the editor's mode; for other uses None14 stays as
        // CreateSetting left it.
        if (currentState) record->None14 = gCurveEditor->IsNoCurve();
        return record;
      },
      [](QVSetting& record) {
        if (gCurveEditor) gCurveEditor->ApplySetting(static_cast<CurveSetting*>(&record));
      },
      // A live state in no-curve mode: the editor takes the handles first,
      // then the mode.
      [](QVSetting& record) {
        if (!gCurveEditor) return;
        auto& curve = static_cast<CurveSetting&>(record);
        // The first pass, with the flag cleared, loads the handles; the second sets the mode. The
        // flag is restored in between, so the record ends with the value it came with. A record
        // without None14 is applied once.
        if (curve.None14) {
          curve.None14 = false;
          gCurveEditor->ApplySetting(&curve);
          curve.None14 = true;
        }
        gCurveEditor->ApplySetting(&curve);
      }});
  if (!NoCurveSettingFactory()) NoCurveSettingFactory() = []() -> std::unique_ptr<QVSetting> {
    return gCurveEditor ? gCurveEditor->CreateNoCurveSetting() : nullptr;
  };

  Register(imaging::kHistogramList, {
      [](bool) -> std::unique_ptr<QVSetting> { return gHistogram ? gHistogram->CreateSettingFromSliders() : nullptr; },
      [](QVSetting& record) {
        if (gHistogram) gHistogram->ApplySetting(static_cast<HistogramSetting*>(&record));
      },
      {}});

  // The preferences record.
  if (!gPreferences) {
    // Replaced as a whole when any of the three functions is missing. The record function may
    // still return null, while no preferences object exists.
    gPreferences = {[]() -> QVSetting* { return gCameraSetting; },
                    [] {
                      if (gCameraSetting) gCameraSetting->ApplyToSystem();
                    },
                    [] {
                      if (gCameraSetting) gCameraSetting->GatherFromSystem();
                    }};
  }
}

void RemoveSettingRecordTypes() {
  for (auto& type : gTypes) type = {};
  gNoCurveFactory = nullptr;
  gPreferences = {};
}

std::unique_ptr<QVSetting> AppSettingsHost::CreateFromLive(int list, LiveUse use) {
  const SettingRecordType& type = SettingRecordTypeOf(list);
  // Null has two causes for the caller: the list has no type, or its model does not exist at the
  // moment.
  return type ? type.fromLive(use == LiveUse::kCurrentState) : nullptr;
}

std::unique_ptr<QVSetting> AppSettingsHost::CreateNoCurveSetting() {
  return gNoCurveFactory ? gNoCurveFactory() : nullptr;
}

void AppSettingsHost::ApplyCurrentState(int list, QVSetting& record) {
  const SettingRecordType& type = SettingRecordTypeOf(list);
  if (!type) return;
  // Of the types registered here, only the curve has its own current-state function; the others
  // fall back to apply.
  if (type.applyCurrentState) {
    type.applyCurrentState(record);
  } else {
    type.apply(record);
  }
}

void AppSettingsHost::SelectSetting(int list, int32_t index) {
  SelectSettingByKind(index, imaging::KindOfSettingList(list));
}

QVSetting* AppSettingsHost::Preferences() { return gPreferences ? gPreferences.record() : nullptr; }

void AppSettingsHost::ApplyPreferences(int32_t current[imaging::kSettingListCount]) {
  // On this early return the caller's indices stay unchanged.
  if (!gPreferences || !gCameraApp) return;
  // The record sets the application's indices it holds above 0; the file's
  // reading counts on its own copy until the lists are taken over.
  int32_t saved[imaging::kSettingListCount];
  // Lends the file's indices to the application while the record is applied, then swaps back. With
  // 2 in the application and 5 from the file, the record works on 5; if it sets 7, current gets 7,
  // if it holds 0, current stays 5. Either way the application has 2 again. The apply call must
  // stay between the two loops.
  for (int i = 0; i < imaging::kSettingListCount; ++i) {
    saved[i] = gCameraApp->currentSettingIndex[i];
    gCameraApp->currentSettingIndex[i] = current[i];
  }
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
  // Without a key state, Shift counts as not held.
  return keys && keys->IsKeyDown(platform::kKeyShift);
}

std::string AppSettingsHost::VersionText() { return GetVersionText(); }

void AppSettingsHost::SettingAdded(int, const QVSetting& record) { QVUIHandler::SettingAddedToList(record); }

void AppSettingsHost::SettingsCleared() { QVUIHandler::SettingListsCleared(); }

bool ApplySettingOfList(int list, int index) {
  if (!gCameraApp) return false;
  QVSetting* record = gCameraApp->settings.Record(list, index);
  const SettingRecordType& type = SettingRecordTypeOf(list);
  if (!record || !type) return false;
  // Uses apply rather than applyCurrentState, so a curve record goes to the editor in a single
  // pass.
  type.apply(*record);
  return true;
}

int32_t AppendSettingToList(std::unique_ptr<QVSetting> record) {
  // A null record gets list -1 and so takes the same way out as a kind without a list.
  const int list = record ? imaging::SettingListOfKind(record->kind) : -1;
  if (!gCameraApp || list < 0) return 0;
  SettingsArray& target = gCameraApp->settings.list[list];
  // The new count must fit the int32_t result. The test comes before release, so a refused record
  // is still owned by the unique_ptr and destroyed with it.
  if (target.GetCount() >= static_cast<uint32_t>(INT32_MAX)) return 0;
  QVSetting* added = record.release();
  target.Append(added);
  // Announced after the append, when the list already holds the record; the raw pointer is used
  // because the unique_ptr has given it up.
  AppSettingsHost().SettingAdded(list, *added);
  return static_cast<int32_t>(target.GetCount());
}

std::string DefaultSettingsText() {
  // A Qt resource built into the program. It is opened without the Text flag, so the CR LF line
  // ends arrive unchanged; if it cannot be opened the text is empty.
  QFile file(QStringLiteral(":/settings/DefaultSettings.txt"));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll().toStdString();
}

SettingsFileDialogHooks& GetSettingsFileDialogHooks() {
  static SettingsFileDialogHooks hooks;
  return hooks;
}

std::optional<std::string> ChooseSettingsFile(bool save) {
  if (const auto& choose = GetSettingsFileDialogHooks().choosePath) return choose(save);
  QWidget* parent = gCameraApp ? gCameraApp->Frame() : nullptr;
  QFileDialog dialog(parent);
  // Applies to both modes and only to names typed without a suffix: "studio" becomes "studio.kpx",
  // "studio.pre" stays.
  dialog.setDefaultSuffix(QStringLiteral("kpx"));
  if (save) {
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // The file chosen is replaced without a question (it is written whole
    // or not at all).
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setNameFilters({QStringLiteral("Pelorin Pref Files (*.kpx)"), QStringLiteral("All Files (*)")});
  } else {
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // Loading accepts only a file that exists; saving keeps the dialog's default mode, which also
    // takes new names.
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters({QStringLiteral("Pelorin Prefs (*.kpx)"), QStringLiteral("Old Pref Files (*.pre)"),
                           QStringLiteral("All Files (*)")});
  }
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return dialog.selectedFiles().front().toStdString();
}
