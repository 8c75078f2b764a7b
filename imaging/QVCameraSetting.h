#pragma once
// QVCameraSetting: the preferences record (kind 4, named "Prefs"), one
// instance, gCameraSetting.  Its fields carry the names of their keys in the
// settings text ("BeginCameraSetting" ... "EndCameraSetting") and are read and
// written directly by the rest of the program on the GUI thread; workers take
// copies when they start.
//
// ApplyToSystem pushes the record into the live objects and GatherFromSystem
// pulls the live state back; both go through the CameraSettingSystem the
// application installs (app/seams/CameraSettingSystem.cpp).  The image view's guide
// lines are not kept here: reading appends them to the view, writing takes
// them from it.  Without an installed system, apply only repairs the record,
// gather does nothing, guides read are dropped and none are written.

#include <array>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "imaging/QVSetting.h"
#include "platform/Seam.h"

// One guide line of the image view: position in percent, and direction.
struct SettingGuide {
  double position = 0.0;
  bool horizontal = false;
  bool operator==(const SettingGuide&) const = default;
};

class QVCameraSetting final : public QVSetting {
 public:
  // Word lists of the enumerated keys, in code order.
  static constexpr std::array<std::string_view, 4> kColorModeWords{"Color", "Red", "Green", "Blue"};
  static constexpr std::array<std::string_view, 3> kLineTimeSyncWords{"Exact", "60Hz", "50Hz"};
  static constexpr std::array<std::string_view, 2> kIsoIncrementWords{"One Tenth", "One Third"};
  static constexpr std::array<std::string_view, 4> kStageTypeWords{"Large Stage", "Small Stage", "Custom Stage",
                                                                   "Orbitrex Camera"};
  static constexpr std::array<std::string_view, 4> kPanoModeWords{"Off", "On", "Rollout", "Object"};
  static constexpr std::array<std::string_view, 4> kControlPositionWords{"Right", "Left", "Top", "Bottom"};
  // The text the record writes before "MotorParams".
  static constexpr std::string_view kMotorParamsComment =
      "a-f params, acceleration, cruise rate, min position, max position, center position";
  // Bytes of "AutoFileName", without the terminator.
  static constexpr size_t kMaxAutoFileName = 127;

  QVCameraSetting();

  void Read(std::istream& in) override;
  void Write(std::ostream& out) const override;

  // Pushes the record into the live objects; repairs out-of-range values in
  // the record first (Repair).
  void ApplyToSystem();
  // Pulls the live state back into the record.
  void GatherFromSystem();

  // Brings every value into the range its dialog allows: grid 3..500, mask
  // transparency 0..256, guide pattern 0..3, suffix length 1..12, spot width
  // 1, 3 or 5 (else 5), the profile index within the profile combo (0 "No
  // Profile", then the list's entries), time lapse counts of at least 1 (else both 1 and time
  // lapse off) and a description type of 0..2 (else 1).  The line-time index
  // is clamped by the exposure model.
  void Repair();

  // The folder the two save folders start at (and replace the built-in
  // "C:\" with): the user's pictures folder, or the home folder when there
  // is none, set by the application at start-up; empty until then.
  static void SetDefaultSaveFolder(std::string folder);
  static const std::string& DefaultSaveFolder();

  // Index of `word` in `words`, or -1.
  template <size_t N>
  static int WordIndex(const std::array<std::string_view, N>& words, std::string_view word) {
    for (size_t i = 0; i < N; ++i)
      if (words[i] == word) return static_cast<int>(i);
    return -1;
  }

  bool FastPrescan = false;
  bool CropPrescan = false;
  bool Use16BitCurve = false;
  bool AutoSaveScans = false;
  bool AutoSavePrescans = false;
  std::string SaveScansFolder;
  std::string SavePrescansFolder;
  std::string AutoFileName = "File";  // at most kMaxAutoFileName bytes, whole characters
  int16_t AutoFileSuffix = 1;
  int16_t SuffixLength = 2;
  int16_t AutoFileIncrement = 1;
  bool UseAutoSuffixes = false;
  bool EmbedICCProfile = false;
  bool AutoOpenRetrieves = false;
  bool AutoOpenScans = false;
  bool AutoOpenPrescans = false;
  bool PlaySoundAfterScans = false;
  bool PlaySoundAfterPrescans = false;
  std::string SoundName;
  std::string OpenWithApplicationName;
  std::string ICCProfileName;
  int16_t CameraColorMode = 0;  // 0 Color, 1 Red, 2 Green, 3 Blue
  int32_t CurrentSizeSettingIndex = 0;
  int32_t CurrentExposureSettingIndex = 0;
  int32_t CurrentCurveSettingIndex = 0;
  int32_t CurrentHistoSettingIndex = 0;
  bool AutoSavePrefs = true;
  SettingColor MaskColor = MakeSettingColor(0, 0, 0);
  int16_t MaskTransparency = 128;
  SettingColor GridColor = MakeSettingColor(0, 0, 0);
  SettingColor GuideColor = MakeSettingColor(74, 255, 255);
  int16_t GuidePatternID = 0;  // 0 solid, 1 dashed, 2 dotted, 3 stippled
  int16_t GridWidth = 50;
  int16_t GridHeight = 50;
  int16_t LineTimeSync = 1;  // 0 Exact, 1 60Hz, 2 50Hz
  int16_t ISOIncrement = 0;  // 0 one tenth, 1 one third of a stop
  int16_t BaselineISO = 100;
  bool RotateCrop = false;
  int16_t StageType = 1;  // 0 Large, 1 Small, 2 Custom, 3 Orbitrex
  // a..f, acceleration, cruise rate, minimum, maximum, centre (the small stage's).
  std::array<uint16_t, 11> MotorParams{2618, 51200, 2048, 1536, 128, 22587, 8192, 2048, 4096, 49152, 26624};
  double FocalLength = 100.0;
  double ScanExtent = 90.0;
  double RolloutHeight = 100.0;
  double RolloutDiameter = 50.0;
  int16_t NumImages = 10;
  double NumDegrees = 360.0;
  bool ReturnAfterScan = true;
  bool EnablePanoMode = false;
  int16_t PanoMode = 0;  // 0 Off, 1 On, 2 Rollout, 3 Object
  int16_t LatentPanoMode = 0;
  bool enableRulers = false;
  int16_t SpotWidth = 5;
  std::string ControlPosition = "Right";
  std::string ScanName = "Untitled";
  std::vector<std::string> ICCProfiles;  // one "ICCProfile" line each
  int32_t CurrentICCProfileIndex = 1;
  // Not set by the record's own start; these are the built-in text's values.
  int16_t LineTimeIndex = 9;
  bool FocusRedEnabled = false;
  bool FocusGreenEnabled = false;
  bool FocusBlueEnabled = false;
  int16_t FileManagerSortOrder = 0;
  int16_t FileManagerSortDirection = 0;  // 1 ascending
  bool TimeLapse = false;
  int16_t TimeLapseImages = 2;
  int16_t TimeLapseSeconds = 10;
  int16_t FileDescriptionTextType = 1;  // 0 none, 1 capture notes, 2 file name
  bool EmbedOrientation = true;
};

// The live objects the record is applied to and gathered from (installed by
// the application; GUI thread).
class CameraSettingSystem {
 public:
  virtual ~CameraSettingSystem() = default;
  // `prefs` has been repaired; the system may still repair it (time lapse).
  virtual void Apply(QVCameraSetting& prefs) = 0;
  virtual void Gather(QVCameraSetting& prefs) = 0;
  // The image view's guide lines: one appended / all of them.
  virtual void AddGuide(const SettingGuide& guide) = 0;
  virtual std::vector<SettingGuide> Guides() = 0;
};
platform::Seam<CameraSettingSystem>& CameraSettingSystemSeam();

// The preferences record; set while the program runs.
extern QVCameraSetting* gCameraSetting;

namespace imaging {
// gCameraSetting, or while there is none a record at its start values
// (models and captures tested on their own).
QVCameraSetting& Preferences();
// Puts that stand-in record back to its start values (tests).
void ResetPreferences();
}  // namespace imaging
