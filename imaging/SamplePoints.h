#pragma once
// The colour sample points (meter points): up to twelve positions on the
// prescan, in camera-orientation image pixels, each averaging a small square
// of pixels around it.  The exposure model balances to neutral from their
// 16-bit averages; the painter draws each as a marker in its slot's colour.
// One list, gSamplePoints, made by QVExposure::Init.
//
// Averages are never stored: every call reads the view's current image
// through the SampleImage seam (the view's buffers, under their lock), so a
// new prescan gives new averages at the same positions.  Without an image
// the averages are 0 and the point is invalid.
//
// GUI thread only.

#include <array>
#include <cstdint>

#include "platform/Seam.h"

namespace imaging {

// The view's current image as the sample points read it (implemented above
// the imaging layer, installed at start-up).  GUI thread.
class SampleImage {
 public:
  virtual ~SampleImage() = default;
  // Adds the three channels of every pixel of the square from (x - half,
  // y - half) to (x + half, y + half) around the camera pixel (x, y), taken
  // into display orientation as a pixel, that lies inside the image, to
  // `sums`; the raw 16-bit samples, or with `displayed` the bytes shown
  // (through the display curve's 8-bit maps).  Returns the pixels counted
  // (0 without a raw image).  Reads under the image buffers' lock.
  virtual int SumSquare(int x, int y, int half, bool displayed, uint64_t sums[3]) = 0;
};
platform::Seam<SampleImage>& SampleImageSeam();

}  // namespace imaging

struct SamplePosition {
  int32_t x = 0;
  int32_t y = 0;
};

class SamplePointList {
 public:
  static constexpr int kMaxPoints = 12;
  // 16-bit averages in this range (both ends included) make a point valid.
  static constexpr uint16_t kLowestValid = 320;
  static constexpr uint16_t kHighestValid = 55705;

  SamplePointList();

  // False (nothing changes) when the list is full or placing is disabled.
  bool AddPoint(int32_t x, int32_t y);
  void Clear();
  // Indexed operations do nothing (or answer 0 / false) for an index at or
  // beyond the count.
  void RemovePoint(int index);
  void MovePoint(int index, int32_t x, int32_t y);
  SamplePosition GetPoint(int index) const;
  int16_t Count() const { return count_; }
  void Select(int index);
  bool IsSelected(int index) const;
  // The lowest selected index, the count when none is.
  int16_t FirstSelected() const;
  int16_t ColorSlot(int index) const;
  // 0x00BBGGRR of the point's slot.
  uint32_t MarkerColor(int index) const;
  // The colour of a slot (grey outside 0..11).
  static uint32_t SlotColor(int slot);

  // The averaging square's side as given (the preferences may hold any
  // value); the square's half side is clamp(size, 1, 5) / 2.
  void SetSampleSize(int16_t size) { sampleSize_ = size; }
  int16_t GetSampleSize() const { return sampleSize_; }
  int HalfSide() const;

  void EnablePlacing() { placing_ = true; }
  void DisablePlacing() { placing_ = false; }
  bool IsPlacingEnabled() const { return placing_; }

  void Validate(int index);
  bool IsValid(int index) const;
  // After the prescan geometry may have changed: removes the points beyond
  // the capture's pixels or lines (a point exactly at the edge stays),
  // validates the rest and balances again.
  void DropPointsOutsideImage();
  void GetValidFlags(bool valid[kMaxPoints]) const;

  // The averages of point `index` (0 for an index at or beyond the count).
  void AverageColor16(int index, uint16_t rgb[3]) const;
  uint32_t AverageColor8(int index) const;  // 0x00BBGGRR
  void GetChannelAverages(uint16_t red[kMaxPoints], uint16_t green[kMaxPoints], uint16_t blue[kMaxPoints]) const;
  void GreyLevels16(uint16_t levels[kMaxPoints], int16_t& count) const;
  void GreyLevels8(uint8_t levels[kMaxPoints], int16_t& count) const;
  void Colors8(uint8_t red[kMaxPoints], uint8_t green[kMaxPoints], uint8_t blue[kMaxPoints]) const;

 private:
  bool InRange(int index) const { return index >= 0 && index < count_; }
  // The integer averages of the square around point `index`.
  void Average(int index, bool displayed, uint32_t out[3]) const;

  std::array<SamplePosition, kMaxPoints> points_{};
  std::array<bool, kMaxPoints> valid_{};
  std::array<bool, kMaxPoints> selected_{};
  std::array<bool, kMaxPoints> slotUsed_{};
  std::array<int16_t, kMaxPoints> slot_{};
  int16_t count_ = 0;
  int16_t sampleSize_ = 5;
  bool placing_ = true;
};

extern SamplePointList* gSamplePoints;
