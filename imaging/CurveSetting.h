#pragma once
// The named tone-curve record (its handles, their count and the plot,
// no-curve and negative flags) and the ".cur" curve file: one line of decimal
// numbers, each followed by one blank, the handle count first and then x and
// y of every handle, without a line end.
//
// A record or a file counts only with 5 or 7 handles given in full whose
// positions rise strictly within 0..255 and whose outputs lie within 0..255
// (what the curve editor's SetHandles takes); anything else is ignored, so a
// bad line or file never changes the curve.

#include <array>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

#include "imaging/QVSetting.h"

struct CurvePoint;

class CurveSetting : public QVSetting {
 public:
  static constexpr int kMaxHandles = 7;

  CurveSetting() { kind = kSettingKindCurve; }

  void Read(std::istream& in) override;
  void Write(std::ostream& out) const override;

  // The "ToneCurve" value: "7  30 3  80 28  ... 230 255  ".
  std::string HandleText() const;
  // True when count and handles are ones the curve editor can take.
  bool HasValidHandles() const;

  std::array<uint16_t, kMaxHandles> x{};
  std::array<uint16_t, kMaxHandles> y{};
  uint16_t count = 5;
  bool BlackOnTop = false;
  bool None14 = false;
  bool Negative = false;
};

// The text of a curve file for `count` handles.
std::string FormatCurveFile(const CurvePoint* handles, int count);

// The handles of a curve file's bytes: 5 or 7 handles, every number a decimal
// integer followed by a blank (the last may end the file), nothing after
// them.  False for anything else.
struct CurveFileHandles {
  int count = 0;
  int32_t pairs[CurveSetting::kMaxHandles][2] = {};
};
bool ParseCurveFile(std::string_view bytes, CurveFileHandles& out);

// The longest curve file read; a longer file is not a curve file.
inline constexpr size_t kMaxCurveFileBytes = 255;
