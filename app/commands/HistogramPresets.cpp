/*
 * Presents the application's histogram settings list as the preset source of the histogram pane.
 * Preset indices start at 1, and 0, false or null reports that nothing was found or done. The list
 * is fetched through gCameraApp on each use, so names, lookup, adding and deleting give that empty
 * answer while there is no application object.
 */
#include "app/commands/HistogramPresets.h"

#include "app/panel/QVUIHandler.h"
#include "app/seams/AppServices.h"
#include "app/shell/QVCameraApp.h"
#include "imaging/SettingsFile.h"

namespace {

SettingsArray* HistogramList() { return gCameraApp ? &gCameraApp->settings.list[imaging::kHistogramList] : nullptr; }

class AppPresets final : public HistogramPresetHost {
 public:
  std::vector<std::string> PresetNames() override {
    std::vector<std::string> names;
    if (SettingsArray* list = HistogramList()) {
      for (uint32_t i = 1; i <= list->GetCount(); ++i) {
        QVSetting* record = nullptr;
        if (list->GetAt(i, record) && record) names.push_back(record->GetName());
      }
    }
    return names;
  }
  int32_t CurrentPreset() override { return GetCurrentSettingIndex(kSettingKindHistogram); }
  HistogramSetting* Preset(int32_t index) override {
    SettingsArray* list = HistogramList();
    QVSetting* record = nullptr;
    if (!list || index < 1 || !list->GetAt(static_cast<uint32_t>(index), record) || !record) return nullptr;
    // The list holds records through their base type and static_cast checks nothing at run time,
    // so the kind is compared first; a record of another kind counts as no preset.
    return record->kind == kSettingKindHistogram ? static_cast<HistogramSetting*>(record) : nullptr;
  }
  bool SelectPreset(int32_t index) override { return SelectSettingByKind(index, kSettingKindHistogram); }
  int32_t AddNamedPreset(std::unique_ptr<HistogramSetting> record) override {
    SettingsArray* list = HistogramList();
    int32_t index = 0;
    if (!list || !QVUIHandler::AddNamedSetting(*list, std::move(record), index)) return 0;
    return index;
  }
  bool DeletePreset(int32_t index) override {
    SettingsArray* list = HistogramList();
    if (!list || !gCameraApp) return false;
    const uint32_t before = list->GetCount();
    int32_t& current = gCameraApp->currentSettingIndex[imaging::kHistogramList];
    // The record to go is made the current one first, because DeleteSetting is handed the current
    // index.
    current = index;
    QVUIHandler::DeleteSetting(*list, current, QVUIHandler::SettingComboOfKind(kSettingKindHistogram));
    // Success is read from the list itself: 5 records before and 4 after gives true, 5 and still 5
    // gives false.
    return list->GetCount() < before;
  }
};

}  // namespace

HistogramPresetHost& AppHistogramPresets() {
  static AppPresets presets;
  return presets;
}
