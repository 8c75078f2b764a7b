/*
 * Carries the size record between its text block, its fields and the size model. Read and Write
 * use the same keys, and the two text tables turn codes into words and back. The last two
 * functions belong to QVSize: one snapshots the model into a new record, the other applies a
 * record through the model's entry operations. Applying runs in a fixed order, with direction,
 * resolution, units and step first, then the output size, the offsets and finally the locks, and
 * it ends by copying the model back into the record.
 */
#include "imaging/SizeSetting.h"

#include <algorithm>
#include <cmath>
#include <ostream>

#include "imaging/CameraGeometry.h"
#include "imaging/ModelSeams.h"
#include "imaging/QVSize.h"

namespace {

struct UnitName {
  int code;
  const char* word;
};
// Searched by code or by word, so its order is free, unlike that of kRotationTexts.
constexpr UnitName kUnitWords[] = {{QVSize::kPixels, "pixels"},           {QVSize::kInches, "inches"},
                                   {QVSize::kMillimeters, "millimeters"}, {QVSize::kCentimeters, "centimeters"},
                                   {QVSize::kMeters, "meters"},           {QVSize::kFeet, "feet"},
                                   {QVSize::kFurlongs, "furlongs"}};

// Indexed by direction code minus 1: code 3 is "From Right".
constexpr const char* kRotationTexts[] = {"From Left", "From Top", "From Right", "From Bottom"};

bool IsStreamBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

}  // namespace

const char* SizeSetting::InsertRotationText(int code) { return code >= 1 && code <= 4 ? kRotationTexts[code - 1] : ""; }

int SizeSetting::InsertRotationOfText(std::string_view text) {
  for (int code = 1; code <= 4; ++code) {
    if (text == kRotationTexts[code - 1]) return code;
  }
  return QVSize::kFromTop;
}

const char* SizeSetting::UnitWord(int code) {
  for (const UnitName& u : kUnitWords) {
    if (u.code == code) return u.word;
  }
  return "furlongs";
}

int SizeSetting::UnitOfWord(std::string_view value) {
  // The first word, as a stream extraction of a string takes it.
  size_t begin = 0;
  while (begin < value.size() && IsStreamBlank(value[begin])) ++begin;
  // For "  meters x" the word runs from 2 to 8 and gives "meters"; a blank value gives an empty
  // word, which no entry matches, and so inches.
  size_t end = begin;
  while (end < value.size() && !IsStreamBlank(value[end])) ++end;
  const std::string_view word = value.substr(begin, end - begin);
  for (const UnitName& u : kUnitWords) {
    if (word == u.word) return u.code;
  }
  return QVSize::kInches;
}

void SizeSetting::Read(std::istream& in) {
  // Each branch stores the value and yields true through the comma operator; false hands the key
  // back to ReadBlock. A key absent from the block leaves its field as it was.
  ReadBlock(in, "EndSizeSetting", [&](const std::string& key, const std::string& value) {
    if (key == "OutputWidth") return ReadNumber(value, OutputWidth), true;
    if (key == "OutputHeight") return ReadNumber(value, OutputHeight), true;
    if (key == "WidthOffsetPercent") return ReadNumber(value, WidthOffsetPercent), true;
    if (key == "HeightOffsetPercent") return ReadNumber(value, HeightOffsetPercent), true;
    if (key == "ResNumber") return ReadNumber(value, ResNumber), true;
    if (key == "Resolution") return ReadNumber(value, Resolution), true;
    if (key == "InsertRotation") return InsertRotation = InsertRotationOfText(ExtractQuoted(value)), true;
    if (key == "Units") return Units = UnitOfWord(value), true;
    if (key == "ResUnits") return ResUnits = UnitOfWord(value), true;
    if (key == "CropRatioLocked") return CropRatioLocked = ReadBool(value), true;
    if (key == "FileSizeLocked") return FileSizeLocked = ReadBool(value), true;
    return false;
  });
}

void SizeSetting::Write(std::ostream& out) const {
  WriteKeyword(out, "BeginSizeSetting");
  QVSetting::Write(out);
  WriteDouble(out, "OutputWidth", OutputWidth);
  WriteDouble(out, "OutputHeight", OutputHeight);
  WriteDouble(out, "WidthOffsetPercent", WidthOffsetPercent);
  WriteDouble(out, "HeightOffsetPercent", HeightOffsetPercent);
  WriteDouble(out, "ResNumber", ResNumber);
  // Quoted because these texts hold a space, and read back through ExtractQuoted; unit words have
  // none and are written bare.
  WriteQuotedStdString(out, "InsertRotation", InsertRotationText(InsertRotation));
  WriteDouble(out, "Resolution", Resolution);
  WriteRawStdString(out, "Units", UnitWord(Units));
  WriteRawStdString(out, "ResUnits", UnitWord(ResUnits));
  WriteBool(out, "CropRatioLocked", CropRatioLocked);
  WriteBool(out, "FileSizeLocked", FileSizeLocked);
  WriteKeyword(out, "EndSizeSetting");
}

void SizeSetting::CopyFrom(const QVSize& size) {
  OutputWidth = size.GetOutputWidth();
  OutputHeight = size.GetOutputHeight();
  WidthOffsetPercent = size.GetCropLeft();
  HeightOffsetPercent = size.GetCropTop();
  ResNumber = size.GetResNumber();
  InsertRotation = size.GetInsertRotation();
  Resolution = size.GetResolution();
  Units = size.GetUnits();
  ResUnits = size.GetResUnits();
  FileSizeLocked = size.IsFileSizeLocked();
  CropRatioLocked = size.IsCropRatioLocked();
}

// --- the size model's side ----------------------------------------------------------------

std::unique_ptr<SizeSetting> QVSize::CreateSetting() const {
  auto record = std::make_unique<SizeSetting>();
  record->CopyFrom(*this);
  return record;
}

void QVSize::ApplySetting(SizeSetting* record) {
  if (!record) return;
  auto& out = imaging::Readouts();
  const imaging::CameraGeometry g = imaging::CurrentCameraGeometry();

  // The direction only: the crop does not turn with it here.
  if (record->InsertRotation >= kFromLeft && record->InsertRotation <= kFromBottom)
    insertRotation_ = record->InsertRotation;
  // Runs for a rejected code too, so that the control shows the direction kept.
  out.SelectInsertDirection(insertRotation_);

  // Everything divides by the resolution: a record's resolution that no unit
  // could show keeps the one in force.
  if (IsUsableResolution(record->Resolution, record->ResUnits)) {
    // Number and unit are taken together, since 300 per inch and 300 per centimetre are different
    // resolutions.
    resolution_ = record->Resolution;
    resUnits_ = record->ResUnits;
  }
  out.ShowResolution(resolution_);
  out.SelectPixelsPerCombo(resUnits_);
  units_ = record->Units;
  out.SelectUnitsCombo(units_);

  if (std::isfinite(record->ResNumber)) {
    // Truncated and bounded before the cast to 16 bits: with limits of 1 and 8, 2.9 gives 2 and 40
    // gives 8. std::clamp needs finestStep not to exceed prescanStep.
    const double step = std::clamp(std::trunc(record->ResNumber), static_cast<double>(g.finestStep),
                                   static_cast<double>(g.prescanStep));
    resNumber_ = static_cast<int16_t>(step);
  }
  ApplyResolutionStep();

  // Under the locks in force before the record's own.
  SetOutputWidth(record->OutputWidth);
  SetOutputHeight(record->OutputHeight);

  // Comparisons with NaN are false, so a limit check cannot be relied on to catch it; it becomes 0
  // first.
  cropLeft_ = std::isfinite(record->WidthOffsetPercent) ? record->WidthOffsetPercent : 0.0;
  cropTop_ = std::isfinite(record->HeightOffsetPercent) ? record->HeightOffsetPercent : 0.0;
  ClampCropPercent();
  // The pixel counts are the entries' (the crop percentages they were turned
  // into would round them down again); the offsets place them.
  keepPixelCountsOnce_ = true;
  RecomputePixels();
  ShowSizeAndRefresh();

  // The locks come after both size entries, so they bear on later entries and not on this record's
  // own.
  cropRatioLocked_ = record->CropRatioLocked;
  fileSizeLocked_ = record->FileSizeLocked;
  out.ShowCropRatioLock(cropRatioLocked_);
  out.ShowFileSizeLock(fileSizeLocked_);

  // The record holds what was applied.
  record->CopyFrom(*this);
}
