#pragma once
// The named size record: output size and crop offsets, resolution step,
// resolution, units, insert direction and the two locks.  It stores the
// output size and the crop's left and top, not the crop's width and height;
// QVSize::ApplySetting sets the size through the model's own entry operations
// (so a camera with a smaller field reduces it) and then rewrites the record
// with what was applied.

#include <iosfwd>
#include <string_view>

#include "imaging/QVSetting.h"

class QVSize;

class SizeSetting : public QVSetting {
 public:
  SizeSetting() { kind = kSettingKindSize; }

  void Read(std::istream& in) override;
  void Write(std::ostream& out) const override;

  // Output size, crop offsets, step, direction, resolution, units and locks
  // from the model.
  void CopyFrom(const QVSize& size);

  // "From Left" .. "From Bottom" for 1..4, empty otherwise.
  static const char* InsertRotationText(int code);
  // The direction of a (quoted) text; 2 for any text not in the table.
  static int InsertRotationOfText(std::string_view text);
  // The word of a unit code; "furlongs" for every code not in the table.
  static const char* UnitWord(int code);
  // The unit of the first word of a value; inches for an unknown word.
  static int UnitOfWord(std::string_view value);

  double OutputWidth = 0.0;
  double OutputHeight = 0.0;
  double WidthOffsetPercent = 0.0;
  double HeightOffsetPercent = 0.0;
  double ResNumber = 0.0;
  int InsertRotation = 1;
  double Resolution = 300.0;
  int Units = 3;
  int ResUnits = 3;
  bool FileSizeLocked = false;
  bool CropRatioLocked = false;
};
