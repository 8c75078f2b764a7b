/*
 * Carries the camera preferences between a settings-file block, the record and the running
 * program. Read fills the fields by key and Write puts them out again, while the program's side is
 * reached through the CameraSettingSystem seam. Guides are the exception: they go directly between
 * the file and that seam without being kept in the record. ApplyToSystem repairs the values before
 * handing them over, since Read takes most numbers as they come. Preferences gives callers a
 * record at any time, installed or not.
 */
#include "imaging/QVCameraSetting.h"

#include <algorithm>
#include <cmath>
#include <istream>
#include <ostream>
#include <utility>

#include "camera/CameraText.h"

// Null until a record is installed; Preferences then answers with its own fallback record.
QVCameraSetting* gCameraSetting = nullptr;

namespace {

// A function-local static is built on first use, so a record constructed during static
// initialisation already finds it.
std::string& DefaultSaveFolderText() {
  static std::string folder;
  return folder;
}

// The folder the built-in text names; it means "the default save folder".
constexpr std::string_view kBuiltInSaveFolder = "C:\\";

// The built-in text is swapped for the default folder in force at the time of reading; any other
// folder is taken as written.
std::string SaveFolderFrom(std::string_view value) {
  std::string folder = QVSetting::ExtractQuoted(value);
  if (folder == kBuiltInSaveFolder) folder = QVCameraSetting::DefaultSaveFolder();
  return folder;
}

// A word of `words` read from the quoted value: its index, or `fallback`.
template <size_t N>
int16_t WordOr(const std::array<std::string_view, N>& words, std::string_view value, int16_t fallback) {
  const int i = QVCameraSetting::WordIndex(words, QVSetting::ExtractQuoted(value));
  return i < 0 ? fallback : static_cast<int16_t>(i);
}

// The word for a code, or the one at fallback when the code is negative or past the end. The
// fallback itself is not checked and must be a valid index.
template <size_t N>
std::string_view WordOf(const std::array<std::string_view, N>& words, int code, int fallback = 0) {
  return words[code >= 0 && static_cast<size_t>(code) < N ? static_cast<size_t>(code) : static_cast<size_t>(fallback)];
}

// "Guides" count, then position and word per guide; stops at the first
// missing position or word.  Guides outside 0..100 % are dropped.
void ReadGuides(std::string_view rest, CameraSettingSystem* system) {
  // The count is only an upper bound, as a missing position or word ends the loop early. Zero or a
  // negative count reads no guides.
  int32_t count = 0;
  if (!QVSetting::ParseNumber(rest, count)) return;
  for (int32_t i = 0; i < count; ++i) {
    double position = 0.0;
    if (!QVSetting::ParseNumber(rest, position)) return;
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
    // Without a further blank, find_first_of returns npos, which min turns into the length of the
    // rest, so the last word may end the line.
    const size_t end = std::min(rest.find_first_of(" \t"), rest.size());
    const std::string_view word = rest.substr(0, end);
    if (word.empty()) return;
    rest.remove_prefix(end);
    // The range test comes after the word has been consumed, so the next guide starts at the right
    // place. In "2 120 vertical 50 horizontal" the first guide is dropped and the second is still
    // added.
    if (!std::isfinite(position) || position < 0.0 || position > 100.0) continue;
    // Any word other than "horizontal" makes a vertical guide. Without an installed system the
    // text is parsed but nothing is stored.
    if (system) system->AddGuide(SettingGuide{position, word == "horizontal"});
  }
}

}  // namespace

platform::Seam<CameraSettingSystem>& CameraSettingSystemSeam() {
  static platform::Seam<CameraSettingSystem> seam;
  return seam;
}

// Affects records constructed and folders read afterwards; existing records keep the folder they
// copied.
void QVCameraSetting::SetDefaultSaveFolder(std::string folder) { DefaultSaveFolderText() = std::move(folder); }

const std::string& QVCameraSetting::DefaultSaveFolder() { return DefaultSaveFolderText(); }

QVCameraSetting::QVCameraSetting() {
  kind = kSettingKindCamera;
  SettingName = "Prefs";
  Changeable = true;
  SaveScansFolder = DefaultSaveFolder();
  SavePrescansFolder = DefaultSaveFolder();
}

void QVCameraSetting::Read(std::istream& in) {
  // Each "ICCProfile" line appends to the list, so without the clear a second Read would add to
  // the old entries. Fields whose keys are absent from the block keep their present values.
  ICCProfiles.clear();
  CameraSettingSystem* system = CameraSettingSystemSeam().Get();
  ReadBlock(in, "EndCameraSetting", [&](const std::string& key, const std::string& value) {
    // These helpers return true for "key known", whatever became of the value, so false is left
    // for keys that match nothing below.
    const auto flag = [&](bool& field) { return field = ReadBool(value), true; };
    const auto text = [&](std::string& field) { return ReadQuotedToCString(value, field), true; };
    const auto number = [&](auto& field) { return ReadNumber(value, field), true; };
    const auto colour = [&](SettingColor& field) { return ParseRGB(value, field), true; };

    if (key == "FastPrescan") return flag(FastPrescan);
    if (key == "CropPrescan") return flag(CropPrescan);
    if (key == "Use16BitCurve") return flag(Use16BitCurve);
    if (key == "AutoSaveScans") return flag(AutoSaveScans);
    if (key == "AutoSavePrescans") return flag(AutoSavePrescans);
    if (key == "SaveScansFolder") return SaveScansFolder = SaveFolderFrom(value), true;
    if (key == "SavePrescansFolder") return SavePrescansFolder = SaveFolderFrom(value), true;
    // The same cut is made on reading, on writing and in Repair, so the length limit holds
    // whichever way the name got into the record.
    if (key == "AutoFileName") return AutoFileName = CutOnCharacter(ExtractQuoted(value), kMaxAutoFileName), true;
    if (key == "AutoFileSuffix") return number(AutoFileSuffix);
    if (key == "SuffixLength") return number(SuffixLength);
    if (key == "AutoFileIncrement") return number(AutoFileIncrement);
    if (key == "UseAutoSuffixes") return flag(UseAutoSuffixes);
    if (key == "EmbedICCProfile") return flag(EmbedICCProfile);
    if (key == "AutoOpenRetrieves") return flag(AutoOpenRetrieves);
    if (key == "AutoOpenScans") return flag(AutoOpenScans);
    if (key == "AutoOpenPrescans") return flag(AutoOpenPrescans);
    if (key == "PlaySoundAfterScans") return flag(PlaySoundAfterScans);
    if (key == "PlaySoundAfterPrescans") return flag(PlaySoundAfterPrescans);
    if (key == "SoundName") return text(SoundName);
    if (key == "OpenWithApplicationName") return text(OpenWithApplicationName);
    if (key == "ICCProfileName") return text(ICCProfileName);
    // An unknown word selects code 0 here and for the two pano modes, while LineTimeSync and
    // StageType keep the value they had.
    if (key == "CameraColorMode") return CameraColorMode = WordOr(kColorModeWords, value, 0), true;
    if (key == "CurrentSizeSettingIndex") return number(CurrentSizeSettingIndex);
    if (key == "CurrentExposureSettingIndex") return number(CurrentExposureSettingIndex);
    if (key == "CurrentCurveSettingIndex") return number(CurrentCurveSettingIndex);
    if (key == "CurrentHistoSettingIndex") return number(CurrentHistoSettingIndex);
    if (key == "AutoSavePrefs") return flag(AutoSavePrefs);
    if (key == "MaskColor") return colour(MaskColor);
    if (key == "MaskTransparency") return number(MaskTransparency);
    if (key == "GridColor") return colour(GridColor);
    if (key == "GuideColor") return colour(GuideColor);
    if (key == "GuidePatternID") return number(GuidePatternID);
    if (key == "GridWidth") return number(GridWidth);
    if (key == "GridHeight") return number(GridHeight);
    if (key == "LineTimeSync") return LineTimeSync = WordOr(kLineTimeSyncWords, value, LineTimeSync), true;
    // Only an exact match with the second word gives 1; everything else gives 0.
    if (key == "ISOIncrement") return ISOIncrement = ExtractQuoted(value) == kIsoIncrementWords[1] ? 1 : 0, true;
    if (key == "BaselineISO") return number(BaselineISO);
    if (key == "RotateCrop") return flag(RotateCrop);
    if (key == "StageType") return StageType = WordOr(kStageTypeWords, value, StageType), true;
    if (key == "MotorParams") {
      // ParseNumber moves the view past each number it takes. A short line therefore sets the
      // leading parameters and the later ones keep their values: two numbers change only the first
      // two.
      std::string_view rest = value;
      for (uint16_t& param : MotorParams)
        if (!ParseNumber(rest, param)) break;
      return true;
    }
    // Accepted and dropped, because Write puts out a fixed text under this key.
    if (key == "Comment:") return true;
    if (key == "FocalLength") return number(FocalLength);
    if (key == "ScanExtent") return number(ScanExtent);
    if (key == "RolloutHeight") return number(RolloutHeight);
    if (key == "RolloutDiameter") return number(RolloutDiameter);
    if (key == "NumImages") return number(NumImages);
    if (key == "NumDegrees") return number(NumDegrees);
    if (key == "ReturnAfterScan") return flag(ReturnAfterScan);
    if (key == "EnablePanoMode") return flag(EnablePanoMode);
    if (key == "PanoMode") return PanoMode = WordOr(kPanoModeWords, value, 0), true;
    if (key == "LatentPanoMode") return LatentPanoMode = WordOr(kPanoModeWords, value, 0), true;
    if (key == "enableRulers") return flag(enableRulers);
    if (key == "SpotWidth") return number(SpotWidth);
    if (key == "ControlPosition") return text(ControlPosition);
    if (key == "ScanName") return text(ScanName);
    if (key == "ICCProfile") return ICCProfiles.push_back(ExtractQuoted(value)), true;
    // Taken without a range check; Repair compares it with the profile list once the whole block
    // has been read.
    if (key == "CurrentICCProfileIndex") return number(CurrentICCProfileIndex);
    if (key == "LineTimeIndex") return number(LineTimeIndex);
    if (key == "FocusRedEnabled") return flag(FocusRedEnabled);
    if (key == "FocusGreenEnabled") return flag(FocusGreenEnabled);
    if (key == "FocusBlueEnabled") return flag(FocusBlueEnabled);
    if (key == "FileManagerSortOrder") return number(FileManagerSortOrder);
    if (key == "FileManagerSortDirection") return number(FileManagerSortDirection);
    if (key == "TimeLapse") return flag(TimeLapse);
    if (key == "TimeLapseImages") return number(TimeLapseImages);
    if (key == "TimeLapseSeconds") return number(TimeLapseSeconds);
    if (key == "FileDescriptionTextType") {
      // Read into a local, so a number that does not parse leaves the field alone. One outside
      // 0..2 becomes 1, so 7 is stored as 1.
      int16_t type = FileDescriptionTextType;
      if (ReadNumber(value, type)) FileDescriptionTextType = type < 0 || type > 2 ? 1 : type;
      return true;
    }
    if (key == "EmbedOrientation") return flag(EmbedOrientation);
    // Sends the guides straight to the system during the read, before ApplyToSystem is called.
    if (key == "Guides") return ReadGuides(value, system), true;
    return false;
  });
}

// Keys must be spelled exactly as Read compares them, since nothing but the literal text links the
// two. Values are written without a call to Repair, so numbers outside their ranges reach the file
// as they are.
void QVCameraSetting::Write(std::ostream& out) const {
  WriteKeyword(out, "BeginCameraSetting");
  // The base class's lines have to follow the opening keyword to belong to this block.
  QVSetting::Write(out);
  WriteBool(out, "FastPrescan", FastPrescan);
  WriteBool(out, "CropPrescan", CropPrescan);
  WriteBool(out, "Use16BitCurve", Use16BitCurve);
  WriteBool(out, "AutoSaveScans", AutoSaveScans);
  WriteBool(out, "AutoSavePrescans", AutoSavePrescans);
  WriteQuotedText(out, "SaveScansFolder", SaveScansFolder);
  WriteQuotedText(out, "SavePrescansFolder", SavePrescansFolder);
  // The cut applies to the written text only; the record itself is const here and keeps its longer
  // name.
  WriteQuotedText(out, "AutoFileName", CutOnCharacter(AutoFileName, kMaxAutoFileName));
  WriteShort(out, "AutoFileSuffix", AutoFileSuffix);
  WriteShort(out, "SuffixLength", SuffixLength);
  WriteShort(out, "AutoFileIncrement", AutoFileIncrement);
  WriteBool(out, "UseAutoSuffixes", UseAutoSuffixes);
  WriteBool(out, "EmbedICCProfile", EmbedICCProfile);
  WriteBool(out, "AutoOpenRetrieves", AutoOpenRetrieves);
  WriteBool(out, "AutoOpenScans", AutoOpenScans);
  WriteBool(out, "AutoOpenPrescans", AutoOpenPrescans);
  WriteBool(out, "PlaySoundAfterScans", PlaySoundAfterScans);
  WriteBool(out, "PlaySoundAfterPrescans", PlaySoundAfterPrescans);
  WriteQuotedText(out, "SoundName", SoundName);
  WriteQuotedText(out, "OpenWithApplicationName", OpenWithApplicationName);
  WriteQuotedText(out, "ICCProfileName", ICCProfileName);
  WriteQuotedText(out, "CameraColorMode", WordOf(kColorModeWords, CameraColorMode));
  WriteLong(out, "CurrentSizeSettingIndex", CurrentSizeSettingIndex);
  WriteLong(out, "CurrentExposureSettingIndex", CurrentExposureSettingIndex);
  WriteLong(out, "CurrentCurveSettingIndex", CurrentCurveSettingIndex);
  WriteLong(out, "CurrentHistoSettingIndex", CurrentHistoSettingIndex);
  WriteBool(out, "AutoSavePrefs", AutoSavePrefs);
  WriteRGB(out, "MaskColor", MaskColor);
  WriteShort(out, "MaskTransparency", MaskTransparency);
  WriteRGB(out, "GridColor", GridColor);
  WriteRGB(out, "GuideColor", GuideColor);
  WriteShort(out, "GuidePatternID", GuidePatternID);
  WriteShort(out, "GridWidth", GridWidth);
  WriteShort(out, "GridHeight", GridHeight);
  // A code outside the table is written as the word at index 1, here and for StageType, whereas
  // the colour and pano modes use index 0.
  WriteQuotedText(out, "LineTimeSync", WordOf(kLineTimeSyncWords, LineTimeSync, 1));
  WriteQuotedText(out, "ISOIncrement", WordOf(kIsoIncrementWords, ISOIncrement == 1 ? 1 : 0));
  WriteShort(out, "BaselineISO", BaselineISO);
  WriteBool(out, "RotateCrop", RotateCrop);
  WriteQuotedText(out, "StageType", WordOf(kStageTypeWords, StageType, 1));
  WriteQuotedText(out, "Comment:", kMotorParamsComment);
  // Each number is followed by a blank, the last one included: 10 and 20 give "10 20 ".
  std::string params;
  for (uint16_t param : MotorParams) params += std::to_string(param) + " ";
  WriteRawText(out, "MotorParams", params);
  WriteDouble(out, "FocalLength", FocalLength);
  WriteDouble(out, "ScanExtent", ScanExtent);
  WriteDouble(out, "RolloutHeight", RolloutHeight);
  WriteDouble(out, "RolloutDiameter", RolloutDiameter);
  WriteShort(out, "NumImages", NumImages);
  WriteDouble(out, "NumDegrees", NumDegrees);
  WriteBool(out, "ReturnAfterScan", ReturnAfterScan);
  WriteBool(out, "EnablePanoMode", EnablePanoMode);
  WriteQuotedText(out, "PanoMode", WordOf(kPanoModeWords, PanoMode));
  WriteQuotedText(out, "LatentPanoMode", WordOf(kPanoModeWords, LatentPanoMode));
  WriteBool(out, "enableRulers", enableRulers);
  WriteBool(out, "CropPrescan", CropPrescan);
  WriteShort(out, "SpotWidth", SpotWidth);
  WriteQuotedText(out, "ControlPosition", ControlPosition);
  WriteQuotedText(out, "ScanName", ScanName);
  // One line per profile in list order. The index written next refers to that order, with 0
  // standing for no profile and 1 for the first line.
  for (const std::string& profile : ICCProfiles) WriteQuotedText(out, "ICCProfile", profile);
  WriteLong(out, "CurrentICCProfileIndex", CurrentICCProfileIndex);
  WriteShort(out, "LineTimeIndex", LineTimeIndex);
  WriteBool(out, "FocusRedEnabled", FocusRedEnabled);
  WriteBool(out, "FocusGreenEnabled", FocusGreenEnabled);
  WriteBool(out, "FocusBlueEnabled", FocusBlueEnabled);
  WriteShort(out, "FileManagerSortOrder", FileManagerSortOrder);
  WriteShort(out, "FileManagerSortDirection", FileManagerSortDirection);
  WriteBool(out, "TimeLapse", TimeLapse);
  WriteShort(out, "TimeLapseImages", TimeLapseImages);
  WriteShort(out, "TimeLapseSeconds", TimeLapseSeconds);
  WriteShort(out, "FileDescriptionTextType", FileDescriptionTextType);
  WriteBool(out, "EmbedOrientation", EmbedOrientation);
  // Guides are asked of the system at the time of writing. With none installed the list is empty
  // and the line holds just "0 ".
  std::vector<SettingGuide> guides;
  if (CameraSettingSystem* system = CameraSettingSystemSeam().Get()) guides = system->Guides();
  std::string line = std::to_string(guides.size()) + " ";
  // Position and word alternate after the count, each followed by a blank, which is the form
  // ReadGuides splits on.
  for (const SettingGuide& g : guides) line += FormatDouble(g.position) + (g.horizontal ? " horizontal " : " vertical ");
  WriteRawText(out, "Guides", line);
  WriteKeyword(out, "EndCameraSetting");
}

// Brings values into the ranges given here, changing the record itself. Values already in range
// stay as they are, so calling it again makes no further change.
void QVCameraSetting::Repair() {
  GridWidth = std::clamp<int16_t>(GridWidth, 3, 500);
  GridHeight = std::clamp<int16_t>(GridHeight, 3, 500);
  MaskTransparency = std::clamp<int16_t>(MaskTransparency, 0, 256);
  GuidePatternID = std::clamp<int16_t>(GuidePatternID, 0, 3);
  SuffixLength = std::clamp<int16_t>(SuffixLength, 1, 12);
  // Only the widths 1, 3 and 5 are accepted; anything else becomes 5, so 2 turns into 5 rather
  // than the nearest width.
  if (SpotWidth != 1 && SpotWidth != 3 && SpotWidth != 5) SpotWidth = 5;
  // 0 is the profile combo's "No Profile"; the list's entries follow it.
  CurrentICCProfileIndex = std::clamp<int32_t>(CurrentICCProfileIndex, 0, static_cast<int32_t>(ICCProfiles.size()));
  // Either count below 1 resets both and switches time lapse off. With 10 images at 0 seconds, the
  // result is 1 image, 1 second and no time lapse.
  if (TimeLapseImages < 1 || TimeLapseSeconds < 1) {
    TimeLapseImages = TimeLapseSeconds = 1;
    TimeLapse = false;
  }
  // Read makes the same correction, but the field is also open to changes by other means.
  if (FileDescriptionTextType < 0 || FileDescriptionTextType > 2) FileDescriptionTextType = 1;
  AutoFileName = CutOnCharacter(std::move(AutoFileName), kMaxAutoFileName);
}

// The repair happens even without an installed system, so the record is corrected either way.
void QVCameraSetting::ApplyToSystem() {
  Repair();
  if (CameraSettingSystem* system = CameraSettingSystemSeam().Get()) system->Apply(*this);
}

// The system writes into this record directly, and no repair follows; with no system installed the
// record stays unchanged.
void QVCameraSetting::GatherFromSystem() {
  if (CameraSettingSystem* system = CameraSettingSystemSeam().Get()) system->Gather(*this);
}

namespace imaging {

namespace {
QVCameraSetting& StandInPreferences() {
  static QVCameraSetting prefs;
  return prefs;
}
}  // namespace

// The pointer is looked at on every call. A reference obtained before a record is installed goes
// on naming the fallback, so it should not be kept across that change.
QVCameraSetting& Preferences() { return gCameraSetting ? *gCameraSetting : StandInPreferences(); }

// Resets only the fallback record, never an installed one. The assignment is made in place, so
// references to the fallback stay valid, and its folders take the current default save folder.
void ResetPreferences() { StandInPreferences() = QVCameraSetting(); }

}  // namespace imaging
