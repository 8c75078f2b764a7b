/*
 * Holds the preferences record as an array of text lines, joins such lines into one text and feeds
 * that text to a QVCameraSetting. A test can take DefaultBlock as it is, or copy the array, change
 * a line and join the copy with Block, then hand the result to ReadPrefsBlock. Order, repeats and
 * trailing spaces are part of the data: "CropPrescan false" stands twice, and "Guides 0 " ends in
 * a space.
 */
#pragma once
// The built-in settings text's preferences block, line by line, for the
// preferences record's tests.

#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "imaging/QVCameraSetting.h"

namespace testsupport {

// The built-in text's preferences block, as written (lines end in CR LF).
inline const char* const kDefaultBlockLines[] = {
    "BeginCameraSetting", "SettingName \"Prefs\"", "Changeable true", "FastPrescan false", "CropPrescan false",
    "Use16BitCurve false", "AutoSaveScans false", "AutoSavePrescans false", "SaveScansFolder \"C:\\\"",
    "SavePrescansFolder \"C:\\\"", "AutoFileName \"File\"", "AutoFileSuffix 0", "SuffixLength 2",
    "AutoFileIncrement 1", "UseAutoSuffixes false", "EmbedICCProfile false", "AutoOpenRetrieves false",
    "AutoOpenScans false", "AutoOpenPrescans false", "PlaySoundAfterScans false", "PlaySoundAfterPrescans false",
    "SoundName \"\"", "OpenWithApplicationName \"\"", "ICCProfileName \"\"", "CameraColorMode \"Color\"",
    "CurrentSizeSettingIndex 1", "CurrentExposureSettingIndex 2", "CurrentCurveSettingIndex 8",
    "CurrentHistoSettingIndex 1", "AutoSavePrefs true", "MaskColor 0 128 255", "MaskTransparency 128",
    "GridColor 0 255 64", "GuideColor 74 255 255", "GuidePatternID 0", "GridWidth 50", "GridHeight 50",
    "LineTimeSync \"60Hz\"", "ISOIncrement \"One Tenth\"", "BaselineISO 200", "RotateCrop true",
    "StageType \"Small Stage\"",
    "Comment: \"a-f params, acceleration, cruise rate, min position, max position, center position\"",
    "MotorParams 2618 51200 2048 1536 128 22587 8192 2048 4096 49152 26624 ", "FocalLength 150", "ScanExtent 360",
    "RolloutHeight 100", "RolloutDiameter 50", "NumImages 10", "NumDegrees 360", "ReturnAfterScan true",
    "EnablePanoMode false", "PanoMode \"Off\"", "LatentPanoMode \"Off\"", "enableRulers false", "CropPrescan false",
    "SpotWidth 5", "ControlPosition \"Right\"", "ScanName \"Untitled\"", "CurrentICCProfileIndex 0",
    "LineTimeIndex 9", "FocusRedEnabled false", "FocusGreenEnabled false", "FocusBlueEnabled false",
    "FileManagerSortOrder 0", "FileManagerSortDirection 0", "TimeLapse false", "TimeLapseImages 2",
    "TimeLapseSeconds 10", "FileDescriptionTextType 1", "EmbedOrientation true", "Guides 0 ", "EndCameraSetting"};

// The lines joined, each ending in CR LF.
inline std::string Block(const std::vector<std::string>& lines) {
  std::string text;
  // The array's lines carry no line ends, so they are added here, after the last line too: {"A",
  // "B"} gives "A\r\nB\r\n", and an empty list gives an empty text.
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// Builds a new string on each call, so a caller may change its copy without touching the shared
// array.
inline std::string DefaultBlock() {
  return Block(std::vector<std::string>(std::begin(kDefaultBlockLines), std::end(kDefaultBlockLines)));
}

// Reads a block whose first line is "BeginCameraSetting" into `prefs`; false
// when the text starts otherwise.
inline bool ReadPrefsBlock(QVCameraSetting& prefs, const std::string& text) {
  std::istringstream in(text);
  std::string key, value;
  // ReadLine takes the Begin line off the stream, so Read starts at the line after it. On false
  // `prefs` has not been touched; true tells only that the first line matched, not how Read fared.
  if (!QVSetting::ReadLine(in, key, value) || key != "BeginCameraSetting") return false;
  prefs.Read(in);
  return true;
}

}  // namespace testsupport
