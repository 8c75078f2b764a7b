/*
 * Maintains an ordered list of image sample points in parallel arrays for position, validity,
 * selection and colour slot, which must be shifted together. Adding or moving a point measures it
 * at once through the image behind SampleImageSeam and records whether it is usable. The averaging
 * functions read the image anew on each call, so their results follow the image while the valid
 * flags stay as last measured. Colour slots belong to points, not to indices, so a marker keeps
 * its colour when earlier points are removed.
 */
#include "imaging/SamplePoints.h"

#include <algorithm>

#include "imaging/ModelSeams.h"
#include "imaging/QVExposure.h"

SamplePointList* gSamplePoints = nullptr;

namespace imaging {

platform::Seam<SampleImage>& SampleImageSeam() {
  // A function-local static is constructed on first call, so the seam can be used whatever the
  // initialisation order of other source files.
  static platform::Seam<SampleImage> seam;
  return seam;
}

}  // namespace imaging

namespace {

constexpr uint32_t kSlotColors[SamplePointList::kMaxPoints] = {
    0x0000FF, 0x00FFFF, 0x00FF00, 0xFF0000, 0xFF00FF, 0xFFFD2A,
    0x0080FF, 0x800080, 0x000080, 0x00FFB3, 0x005540, 0xFF99D8,
};
constexpr uint32_t kOtherSlotColor = 0x808080;

}  // namespace

SamplePointList::SamplePointList() { Clear(); }

bool SamplePointList::AddPoint(int32_t x, int32_t y) {
  if (count_ >= kMaxPoints || !placing_) return false;
  const int n = count_;
  points_[n] = {x, y};
  // The new point takes part in the indexed operations from here on.
  ++count_;
  Validate(n);
  Select(n);
  // Takes the lowest free slot. With slots 0, 1 and 2 in use, removing the second point leaves 0
  // and 2, and the next point added gets 1.
  int slot = 0;
  while (slot < kMaxPoints && slotUsed_[slot]) ++slot;
  // Twelve slots for twelve points: a free one always exists here.
  slot_[n] = static_cast<int16_t>(slot);
  if (slot < kMaxPoints) slotUsed_[slot] = true;
  return true;
}

void SamplePointList::Clear() {
  // Positions and slot numbers are left in place; with count_ at 0 they are stale and get
  // overwritten by AddPoint.
  count_ = 0;
  valid_.fill(false);
  selected_.fill(false);
  slotUsed_.fill(false);
}

void SamplePointList::RemovePoint(int index) {
  if (!InRange(index)) return;
  // Read before the shift below overwrites it.
  const int16_t slot = slot_[index];
  if (slot >= 0 && slot < kMaxPoints) slotUsed_[slot] = false;
  for (int i = index; i + 1 < count_; ++i) {
    points_[i] = points_[i + 1];
    valid_[i] = valid_[i + 1];
    selected_[i] = selected_[i + 1];
    slot_[i] = slot_[i + 1];
  }
  --count_;
  // The vacated last entry is reset because GetValidFlags copies the whole array, not just the
  // first count_ entries.
  valid_[count_] = false;
  selected_[count_] = false;
}

void SamplePointList::MovePoint(int index, int32_t x, int32_t y) {
  if (!InRange(index)) return;
  points_[index] = {x, y};
  Validate(index);
}

SamplePosition SamplePointList::GetPoint(int index) const { return InRange(index) ? points_[index] : SamplePosition{}; }

void SamplePointList::Select(int index) {
  selected_.fill(false);
  if (InRange(index)) selected_[index] = true;
}

bool SamplePointList::IsSelected(int index) const { return InRange(index) && selected_[index]; }

int16_t SamplePointList::FirstSelected() const {
  for (int i = 0; i < count_; ++i)
    if (selected_[i]) return static_cast<int16_t>(i);
  // No selection is reported as count_, not -1, so callers must compare with the point count.
  return count_;
}

// The -1 for a bad index makes MarkerColor fall back to kOtherSlotColor.
int16_t SamplePointList::ColorSlot(int index) const { return InRange(index) ? slot_[index] : -1; }

uint32_t SamplePointList::SlotColor(int slot) {
  return slot >= 0 && slot < kMaxPoints ? kSlotColors[slot] : kOtherSlotColor;
}

uint32_t SamplePointList::MarkerColor(int index) const { return SlotColor(ColorSlot(index)); }

// Integer division pairs the sizes: 1 gives 0, 2 and 3 give 1, 4 and 5 give 2.
int SamplePointList::HalfSide() const { return std::clamp<int>(sampleSize_, 1, 5) / 2; }

void SamplePointList::Validate(int index) {
  if (!InRange(index)) return;
  uint16_t rgb[3];
  AverageColor16(index, rgb);
  bool ok = true;
  // One channel outside the limits is enough to make the point invalid. The test uses the 16-bit
  // averages, not the displayed ones.
  for (uint16_t v : rgb) ok = ok && v >= kLowestValid && v <= kHighestValid;
  valid_[index] = ok;
}

bool SamplePointList::IsValid(int index) const { return InRange(index) && valid_[index]; }

void SamplePointList::DropPointsOutsideImage() {
  // Walks from the end because RemovePoint moves later points down; going upward would skip the
  // one after each removal.
  for (int i = count_ - 1; i >= 0; --i) {
    int lines = 0, pixels = 0;
    imaging::CaptureGeometry(lines, pixels);
    if (points_[i].x > pixels || points_[i].y > lines) RemovePoint(i);
  }
  // The remaining points are measured again before gExposure is called, so their flags are current
  // by then.
  for (int i = 0; i < count_; ++i) Validate(i);
  if (gExposure) gExposure->ComputeNeutralBalance();
}

void SamplePointList::GetValidFlags(bool valid[kMaxPoints]) const {
  std::copy(valid_.begin(), valid_.end(), valid);
}

void SamplePointList::Average(int index, bool displayed, uint32_t out[3]) const {
  // A bad index or a missing image leaves these zeros as the result, which callers cannot tell
  // from a black area.
  out[0] = out[1] = out[2] = 0;
  if (!InRange(index)) return;
  imaging::SampleImage* image = imaging::SampleImageSeam().Get();
  if (!image) return;
  uint64_t sums[3] = {0, 0, 0};
  const int counted = image->SumSquare(points_[index].x, points_[index].y, HalfSide(), displayed, sums);
  // A square with no counted pixels divides by 1, avoiding a division by zero.
  const uint64_t divisor = counted > 0 ? static_cast<uint64_t>(counted) : 1;
  for (int c = 0; c < 3; ++c) out[c] = static_cast<uint32_t>(sums[c] / divisor);
}

void SamplePointList::AverageColor16(int index, uint16_t rgb[3]) const {
  uint32_t a[3];
  Average(index, false, a);
  for (int c = 0; c < 3; ++c) rgb[c] = static_cast<uint16_t>(std::min<uint32_t>(a[c], 65535));
}

uint32_t SamplePointList::AverageColor8(int index) const {
  uint32_t a[3];
  Average(index, true, a);
  // Limited to a byte so that no channel spills into the next when packed. The first channel is
  // the lowest byte: 255, 128, 0 gives 0x0080FF.
  for (uint32_t& v : a) v = std::min<uint32_t>(v, 255);
  return a[0] | a[1] << 8 | a[2] << 16;
}

void SamplePointList::GetChannelAverages(uint16_t red[kMaxPoints], uint16_t green[kMaxPoints],
                                         uint16_t blue[kMaxPoints]) const {
  // Fills all kMaxPoints entries, so the arrays must have that size; indices that InRange refuses
  // yield 0.
  for (int i = 0; i < kMaxPoints; ++i) {
    uint16_t rgb[3];
    AverageColor16(i, rgb);
    red[i] = rgb[0];
    green[i] = rgb[1];
    blue[i] = rgb[2];
  }
}

void SamplePointList::GreyLevels16(uint16_t levels[kMaxPoints], int16_t& count) const {
  for (int i = 0; i < kMaxPoints; ++i) {
    uint16_t rgb[3];
    AverageColor16(i, rgb);
    // Plain mean, rounded down: 100, 101, 101 gives 100. The sum is formed in int, so three full
    // 16-bit values do not overflow.
    levels[i] = static_cast<uint16_t>((rgb[0] + rgb[1] + rgb[2]) / 3);
  }
  count = count_;
}

void SamplePointList::GreyLevels8(uint8_t levels[kMaxPoints], int16_t& count) const {
  for (int i = 0; i < kMaxPoints; ++i) {
    const uint32_t c = AverageColor8(i);
    levels[i] = static_cast<uint8_t>(((c & 0xFF) + (c >> 8 & 0xFF) + (c >> 16 & 0xFF)) / 3);
  }
  // Tells the caller how many leading entries belong to points, as the loop writes beyond them.
  count = count_;
}

void SamplePointList::Colors8(uint8_t red[kMaxPoints], uint8_t green[kMaxPoints], uint8_t blue[kMaxPoints]) const {
  for (int i = 0; i < kMaxPoints; ++i) {
    // Averaged once per point and then unpacked in the byte order of AverageColor8, which saves
    // two more image reads.
    const uint32_t c = AverageColor8(i);
    red[i] = static_cast<uint8_t>(c & 0xFF);
    green[i] = static_cast<uint8_t>(c >> 8 & 0xFF);
    blue[i] = static_cast<uint8_t>(c >> 16 & 0xFF);
  }
}
