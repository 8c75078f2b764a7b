#pragma once
// Base of every named setting record: the record's kind, its name and whether
// the settings pages may change or delete it.  The keyword-line codec of the
// settings text format is added to this class by the settings-file code.

#include <cstdint>
#include <string>

using SettingKind = int16_t;

inline constexpr SettingKind kSettingKindNone = 0;
inline constexpr SettingKind kSettingKindSize = 1;
inline constexpr SettingKind kSettingKindExposure = 2;
inline constexpr SettingKind kSettingKindCurve = 3;
inline constexpr SettingKind kSettingKindCamera = 4;
inline constexpr SettingKind kSettingKindHistogram = 6;

class QVSetting {
 public:
  QVSetting() = default;
  virtual ~QVSetting() = default;

  SettingKind kind = kSettingKindNone;  // set by each record class's constructor
  std::string SettingName;              // empty until named
  bool Changeable = true;               // false: built-in record, never updated or deleted
};
