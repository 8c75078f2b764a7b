#pragma once
// A small camera-orientation image behind the sample points (no rotation):
// filled rectangles of colour, summed as the view sums them, 8-bit values the
// high bytes of the 16-bit ones.  Installed for its scope.

#include <array>
#include <cstdint>
#include <vector>

#include "imaging/SamplePoints.h"

namespace modeltest {

class SampleImageFake final : public imaging::SampleImage {
 public:
  SampleImageFake(int width, int height) : width_(width), height_(height), pixels_(size_t(width) * height) {
    imaging::SampleImageSeam().Install(this);
  }
  ~SampleImageFake() override { imaging::SampleImageSeam().Remove(this); }

  // Pixels [left, right) x [top, bottom) take the colour.
  void Fill(int left, int top, int right, int bottom, std::array<uint16_t, 3> rgb) {
    for (int y = top; y < bottom; ++y)
      for (int x = left; x < right; ++x) pixels_[size_t(y) * width_ + x] = rgb;
  }
  void FillAll(std::array<uint16_t, 3> rgb) { Fill(0, 0, width_, height_, rgb); }
  void SetPixel(int x, int y, std::array<uint16_t, 3> rgb) { pixels_[size_t(y) * width_ + x] = rgb; }
  // No raw image: nothing is counted.
  bool hasImage = true;
  int calls = 0;

  int SumSquare(int x, int y, int half, bool displayed, uint64_t sums[3]) override {
    ++calls;
    if (!hasImage) return 0;
    int n = 0;
    for (int r = y - half; r <= y + half; ++r) {
      for (int c = x - half; c <= x + half; ++c) {
        if (c < 0 || r < 0 || c >= width_ || r >= height_) continue;
        const auto& p = pixels_[size_t(r) * width_ + c];
        for (int k = 0; k < 3; ++k) sums[k] += displayed ? p[k] >> 8 : p[k];
        ++n;
      }
    }
    return n;
  }

 private:
  int width_, height_;
  std::vector<std::array<uint16_t, 3>> pixels_;
};

}  // namespace modeltest
