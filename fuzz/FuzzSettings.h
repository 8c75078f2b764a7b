#pragma once
// A settings-file host for the fuzz targets: real records of each kind (size,
// exposure, curve, tone zones) and a real preferences record, no live
// program behind them.

#include <memory>

#include "imaging/CurveSetting.h"
#include "imaging/ExposureSetting.h"
#include "imaging/QVCameraSetting.h"
#include "imaging/SettingsFile.h"
#include "imaging/SizeSetting.h"
#include "view/core/ToneZones.h"

namespace fuzzsupport {

class RecordHost final : public imaging::SettingsFileHost {
 public:
  std::unique_ptr<QVSetting> CreateFromLive(int list, LiveUse) override {
    switch (list) {
      case imaging::kSizeList: return std::make_unique<SizeSetting>();
      case imaging::kExposureList: return std::make_unique<ExposureSetting>();
      case imaging::kCurveList: return std::make_unique<CurveSetting>();
      case imaging::kHistogramList: return std::make_unique<HistogramSetting>();
      default: return nullptr;
    }
  }
  std::unique_ptr<QVSetting> CreateNoCurveSetting() override {
    auto curve = std::make_unique<CurveSetting>();
    curve->None14 = true;
    return curve;
  }
  void ApplyCurrentState(int, QVSetting&) override {}
  void SelectSetting(int, int32_t) override {}
  QVSetting* Preferences() override { return &prefs; }
  // The program repairs the preferences before it uses them.
  void ApplyPreferences(int32_t[imaging::kSettingListCount]) override { prefs.Repair(); }

  QVCameraSetting prefs;
};

}  // namespace fuzzsupport
