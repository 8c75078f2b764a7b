#pragma once
// The transfer format conversion that the prescan and the stored-image
// download share.  QVCamera::PrescanCapture (QVCameraPrescan.cpp) runs the
// prescan itself; what it tells the program above goes through the camera's
// seams (camera/CameraSeams.h).

#include <cstdint>

// Transfer formats of ReorderTransferLines.
inline constexpr int kTransferRgb16 = 6;  // 16-bit big-endian RGB with the colour-row gap
inline constexpr int kTransferRgb8 = 3;   // 8-bit RGB with the colour-row gap
inline constexpr int kTransferSwap16 = 2; // 16-bit big-endian samples, no gap

// Converts `count` pixels (format 6 and 3) or samples (format 2) at the start
// of `buffer` in place from the camera's transfer format:
//   6: pixel i gets red from the big-endian sample 3i + 2R, green from
//      3i + R + 1 and blue from 3i + 2 (R = rowOffset samples = 3dP), as
//      host-order 16-bit samples;
//   3: the same rule on bytes (no byte order);
//   2: every big-endian sample becomes host order.
// The buffer must hold the samples the rule reads (count pixels plus 2R
// samples for 6 and 3).  Other formats leave it unchanged.
void ReorderTransferLines(uint8_t* buffer, int64_t count, int format, int64_t rowOffset);

// The colour-row rule of formats 6 and 3 for `count` pixels: calls
// emit(i, red, green, blue) for pixel i in order, the samples taken by
// sample(k) from 3i + 2R, 3i + R + 1 and 3i + 2 (R = rowOffset).  All three
// are read before emit, so emit may overwrite pixel i in place.
template <typename Index, typename Sample, typename Emit>
void ForEachTransferPixel(Index count, Index rowOffset, Sample sample, Emit emit) {
  for (Index i = 0; i < count; ++i) {
    const Index s = 3 * i;
    const auto r = sample(s + 2 * rowOffset);
    const auto g = sample(s + rowOffset + 1);
    const auto b = sample(s + 2);
    emit(i, r, g, b);
  }
}

// The colour-row gap d of a capture: 1, or N - step for a full-height
// ("Super") prescan at the scan's resolution step; doubled for Model Rowan.
int ColorRowGap(bool super, int divisor, int resolutionStep, bool rowan);
