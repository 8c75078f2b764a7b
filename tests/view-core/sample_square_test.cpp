// The sample points' squares read from the view's buffers: centred on the
// point's camera pixel in every insert direction, the square
// cut at the image's edges, the displayed bytes through the maps, and no
// image at all.

#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "ViewCoreTestSupport.h"
#include "view/core/ImageBuffers.h"

namespace {

// Camera pixel (i, t): red 100 t + i, green 1000 + that, blue 5000.
std::vector<uint16_t> Line(int t, int pixels) {
  std::vector<uint16_t> out;
  for (int i = 0; i < pixels; ++i) {
    const uint16_t v = static_cast<uint16_t>(100 * t + i);
    out.insert(out.end(), {v, static_cast<uint16_t>(1000 + v), 5000});
  }
  return out;
}

// The display pixel camera pixel (i, t) is shown as (w, h the display width
// and height).
ViewPoint DisplayPixelOf(int i, int t, int rotation, int w, int h) {
  switch (rotation) {
    case 90: return {w - 1 - t, i};
    case 180: return {w - 1 - i, h - 1 - t};
    case 270: return {t, h - 1 - i};
    default: return {i, t};
  }
}

// Every pixel of the image differs; a point's square is centred on its
// camera pixel at every rotation (the same samples whichever way the picture
// is turned, on the image's edges too), and cut at the image's edges (a 5 x 5
// square at a corner keeps 9 pixels).
TEST(SampleSquare, IsCentredOnThePointsCameraPixelInEveryRotation) {
  constexpr int P = 12, L = 9;
  for (int rotation : {0, 90, 180, 270}) {
    SCOPED_TRACE(rotation);
    ImageBuffers b;
    ASSERT_EQ(b.Allocate(L, P, 16, 0, rotation), ImageBuffers::AllocationResult::kAllocated);
    for (int t = 0; t < L; ++t) b.PlaceCameraLines(t, 1, Line(t, P).data(), P);
    const bool swapped = rotation == 90 || rotation == 270;
    const int w = swapped ? L : P, h = swapped ? P : L;
    for (int t = 0; t < L; ++t) {
      for (int i = 0; i < P; ++i) {
        uint64_t sums[3] = {0, 0, 0};
        ASSERT_EQ(b.SumSquare({i, t}, 0, nullptr, sums), 1) << i << ", " << t;
        EXPECT_EQ(sums[0], 100u * t + i) << "camera pixel " << i << ", " << t;
        EXPECT_EQ(sums[1], 1000u + 100u * t + i) << "camera pixel " << i << ", " << t;
      }
    }
    for (ViewPoint corner : {ViewPoint{0, 0}, ViewPoint{P - 1, L - 1}, ViewPoint{P - 1, 0}}) {
      uint64_t sums[3] = {0, 0, 0};
      uint64_t expected = 0;
      const ViewPoint d = DisplayPixelOf(corner.x, corner.y, rotation, w, h);
      for (int y = d.y - 2; y <= d.y + 2; ++y)
        for (int x = d.x - 2; x <= d.x + 2; ++x) {
          uint16_t raw[3];
          if (x >= 0 && x < w && y >= 0 && y < h && b.GetRawPixel(y, x, raw)) expected += raw[0];
        }
      EXPECT_EQ(b.SumSquare(corner, 2, nullptr, sums), 9);
      EXPECT_EQ(sums[0], expected) << corner.x << ", " << corner.y;
      EXPECT_EQ(sums[2], 9u * 5000);
    }
    uint64_t none[3] = {0, 0, 0};
    EXPECT_EQ(b.SumSquare({P + 3, L + 3}, 2, nullptr, none), 0);
    EXPECT_EQ(b.SumSquare({-3, -3}, 2, nullptr, none), 0);
    EXPECT_EQ(b.SumSquare({INT_MAX, INT_MIN}, 2, nullptr, none), 0);
    EXPECT_EQ(none[0] + none[1] + none[2], 0u);
  }
}

TEST(SampleSquare, DisplayedBytesGoThroughTheMapsAndNoImageCountsNothing) {
  ImageBuffers b;
  uint64_t sums[3] = {0, 0, 0};
  EXPECT_EQ(b.SumSquare({0, 0}, 2, nullptr, sums), 0);  // nothing allocated
  ASSERT_EQ(b.Allocate(4, 4, 16, 0, 0), ImageBuffers::AllocationResult::kAllocated);
  for (int t = 0; t < 4; ++t) b.PlaceCameraLines(t, 1, Line(t, 4).data(), 4);
  const auto curve = viewtest::DisplayCurve(true);
  const auto maps = curve->Maps();
  EXPECT_EQ(b.SumSquare({1, 2}, 1, maps.get(), sums), 9);
  uint64_t expected[3] = {0, 0, 0};
  for (int r = 1; r <= 3; ++r) {
    for (int c = 0; c <= 2; ++c) {
      uint16_t raw[3];
      ASSERT_TRUE(b.GetRawPixel(r, c, raw));
      uint8_t shown[3];
      MapDisplayPixel(*maps, raw, shown);
      for (int k = 0; k < 3; ++k) expected[k] += shown[k];
    }
  }
  for (int k = 0; k < 3; ++k) EXPECT_EQ(sums[k], expected[k]) << k;
  b.Free();
  uint64_t after[3] = {0, 0, 0};
  EXPECT_EQ(b.SumSquare({1, 1}, 1, nullptr, after), 0);
}

}  // namespace
