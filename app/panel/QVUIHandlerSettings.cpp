// The control dispatcher's operations on the setting combos.

#include <QComboBox>
#include <QPointer>

#include <cstdio>

#include "app/dialogs/NamePrompt.h"
#include "app/dialogs/SettingNamePrompt.h"
#include "app/panel/QVUIHandler.h"
#include "app/panel/QVUIHandlerShared.h"
#include "app/seams/AppServices.h"
#include "app/shell/MessageBoxes.h"
#include "app/shell/QVCameraApp.h"
#include "app/shell/QVMainFrame.h"
#include "imaging/QVArray.h"
#include "imaging/QVCameraSetting.h"
#include "imaging/SettingsFile.h"

namespace {

// These are entries 0 to 2 of each setting combo. The settings follow them and are counted from 1,
// so setting n stands at entry n + 2: setting 1 at entry 3, setting 4 at entry 6.
constexpr const char* kCommandTexts[3] = {"New Setting ...", "Update Current Setting ...",
                                          "Delete Current Setting ..."};
constexpr const char* kCannotDeleteText = "Can't delete current setting...";
// Kinds run from 1 to 6; slot 0 of the array stays unused.
constexpr int kComboKinds = 7;

// A QPointer turns null when its combo is destroyed, so a closed page leaves no dangling pointer.
// A kind out of range gets the shared null slot, which must not be assigned; SetSettingComboOfKind
// checks the range for that reason.
QPointer<QComboBox>& ComboSlot(SettingKind kind) {
  static QPointer<QComboBox> combos[kComboKinds];
  static QPointer<QComboBox> none;
  return kind > 0 && kind < kComboKinds ? combos[kind] : none;
}

QString NameText(const QVSetting& setting) { return QString::fromStdString(setting.GetName()); }

// The list counts from 1, and names must match exactly, so "Portrait" and "portrait" are different
// names.
bool ListHoldsName(const SettingsArray& list, const std::string& name) {
  for (uint32_t i = 1; i <= list.GetCount(); ++i) {
    QVSetting* record = nullptr;
    if (list.GetAt(i, record) && record && record->GetName() == name) return true;
  }
  return false;
}

bool IsBlank(const std::string& text) { return text.find_first_not_of(" \t") == std::string::npos; }

}  // namespace

SettingNamePrompt& SettingNamePromptHook() {
  static SettingNamePrompt hook;
  return hook;
}

std::optional<std::string> AskSettingName() {
  // A hook that has been set answers in place of the dialog; without one the dialog is shown, and
  // cancelling it gives no value.
  if (const SettingNamePrompt& hook = SettingNamePromptHook()) return hook();
  // The name prompt is handed "Untitled"; its edit starts empty.
  std::string name = "Untitled";
  if (!PromptSettingName(name, gMainFrame)) return std::nullopt;
  return name;
}

QComboBox* QVUIHandler::SettingComboOfKind(SettingKind kind) { return ComboSlot(kind).data(); }

void QVUIHandler::SetSettingComboOfKind(SettingKind kind, QComboBox* combo) {
  if (kind > 0 && kind < kComboKinds) ComboSlot(kind) = combo;
}

void QVUIHandler::FillSettingComboEntries(QComboBox* combo, const SettingsArray* list) {
  if (!combo) return;
  // Clearing and adding entries would otherwise emit index changes, which listeners could take for
  // a choice by the user.
  const QSignalBlocker block(combo);
  combo->clear();
  for (const char* text : kCommandTexts) combo->addItem(QString::fromLatin1(text));
  if (list) {
    for (uint32_t i = 1; i <= list->GetCount(); ++i) {
      QVSetting* record = nullptr;
      if (list->GetAt(i, record) && record) combo->addItem(NameText(*record));
    }
  }
  // Nothing is left selected, since entry 0 is a command and not a setting.
  combo->setCurrentIndex(-1);
}

// Asks until it gets a usable name, then appends the setting and selects it. A blank answer asks
// again without a message and a name already in the list asks again with one. When the user
// cancels, the setting is destroyed and list and index stay as they were.
bool QVUIHandler::AddNamedSetting(SettingsArray& list, std::unique_ptr<QVSetting> setting, int32_t& index) {
  if (!setting) return false;
  std::string name;
  for (;;) {
    std::optional<std::string> answer = AskSettingName();
    if (!answer) return false;
    if (IsBlank(*answer)) continue;
    if (ListHoldsName(list, *answer)) {
      ShowMessageText("A setting named \"" + *answer + "\" exists already. Please choose another name.");
      continue;
    }
    name = *answer;
    break;
  }
  // The new index is the count after appending and must fit in an int32_t.
  if (list.GetCount() >= static_cast<uint32_t>(INT32_MAX)) return false;
  setting->SetName(name);
  // From here the list holds the bare pointer; DeleteSetting and RemoveSettingAt delete the record
  // when they take it out.
  QVSetting* added = setting.release();
  list.Append(added);
  index = static_cast<int32_t>(list.GetCount());
  // The combo entry must be added before it is selected, because SelectSettingEntry ignores an
  // index whose entry does not exist yet.
  SettingAddedToList(*added);
  SelectSettingEntry(added->kind, index);
  return true;
}

void QVUIHandler::SelectSettingByType(const QVSetting& setting) {
  QComboBox* combo = SettingComboOfKind(setting.kind);
  if (!combo) return;
  int entry = combo->findText(NameText(setting), Qt::MatchExactly | Qt::MatchCaseSensitive);
  // A setting the combo does not know yet is added at the end, so the selection always has an
  // entry to land on.
  if (entry < 0) {
    combo->addItem(NameText(setting));
    entry = combo->count() - 1;
  }
  combo->setCurrentIndex(entry);
}

// Removes the current setting from combo, list and memory. The last remaining setting and those
// that are not changeable are kept, and then current does not move.
void QVUIHandler::DeleteSetting(SettingsArray& list, int32_t& current, QComboBox* combo) {
  if (list.GetCount() == 1) return;
  QVSetting* record = nullptr;
  if (current < 1 || !list.GetAt(static_cast<uint32_t>(current), record) || !record || !record->IsChangeable()) return;
  if (combo && current + 2 < combo->count()) combo->removeItem(current + 2);
  list.RemoveAt(1, static_cast<uint32_t>(current));
  delete record;
  // The setting before the deleted one becomes current: deleting 3 gives 2, and deleting 1 stays
  // at 1, now the setting that followed.
  current = std::max(current - 1, 1);
}

// Unlike DeleteSetting this also removes the last or an unchangeable setting, and it leaves
// adjusting any current index to the caller.
void QVUIHandler::RemoveSettingAt(SettingsArray& list, int32_t index, QComboBox* combo) {
  QVSetting* record = nullptr;
  if (index < 1 || !list.GetAt(static_cast<uint32_t>(index), record)) return;
  if (combo && index + 2 < combo->count()) combo->removeItem(index + 2);
  list.RemoveAt(1, static_cast<uint32_t>(index));
  delete record;
}

std::string QVUIHandler::GetCurveSettingName() {
  const QComboBox* combo = SettingComboOfKind(kSettingKindCurve);
  if (!combo || combo->currentIndex() < 0) return {};
  int entry = combo->currentIndex();
  // A command entry stays shown after its command was cancelled; the
  // current setting is still the one in force.
  if (entry < 3) entry = GetCurrentSettingIndex(kSettingKindCurve) + 2;
  // With current setting 2 a command entry is replaced by entry 4. Index 0 gives entry 2, which is
  // still a command, so the name comes back empty.
  return entry >= 3 && entry < combo->count() ? combo->itemText(entry).toStdString() : std::string();
}

void QVUIHandler::SelectSettingEntry(SettingKind kind, int32_t index) {
  QComboBox* combo = SettingComboOfKind(kind);
  if (!combo) return;
  // Signals are not blocked here, so listeners of the combo hear of the change.
  if (index >= 1 && index + 2 < combo->count()) combo->setCurrentIndex(index + 2);
  SetSettingComboCommands(combo, kind, index);
}

void QVUIHandler::SetSettingComboCommands(QComboBox* combo, SettingKind kind, int32_t currentIndex) {
  if (!combo || combo->count() < 3) return;
  // The first setting cannot be deleted, and for curves the first two: index 2 shows the "Can't
  // delete" text for a curve but the delete command for a size.
  const bool protectedFirst = currentIndex <= (kind == kSettingKindCurve ? 2 : 1);
  combo->setItemText(2, QString::fromLatin1(protectedFirst ? kCannotDeleteText : kCommandTexts[2]));
  combo->setItemText(1, QString::fromLatin1(kCommandTexts[1]));
}

void QVUIHandler::SettingAddedToList(const QVSetting& record) {
  if (QComboBox* combo = SettingComboOfKind(record.kind)) {
    const QSignalBlocker block(combo);
    combo->addItem(NameText(record));
  }
}

void QVUIHandler::SettingListsCleared() {
  for (SettingKind kind = 1; kind < kComboKinds; ++kind)
    if (QComboBox* combo = SettingComboOfKind(kind)) FillSettingComboEntries(combo, nullptr);
  // The Color page's profile entries go with the lists ("No Profile" stays)
  // and come back from the preferences' profile list, which the file just
  // read may have replaced: the combo always shows that list.
  if (gUIHandler && gCameraSetting) {
    gUIHandler->ShowStoredProfileChoice(gCameraSetting->EmbedICCProfile);
  } else if (PPColor* page = dispatcher_detail::ColorPageOfApp()) {
    page->ClearProfileEntries();
  }
}
