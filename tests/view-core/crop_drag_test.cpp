// The crop drag: rows per handle without a lock, under the file-size lock and
// under the crop-ratio lock, worked out by hand, through each clamping branch
// (an image edge, the minimum size); degenerate starts and displacements;
// random drags that must keep the area or the ratio; guide snapping and the
// displacement in percent.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "view/core/CropDrag.h"

namespace {

constexpr double kMinWidth = 4.0;
constexpr double kMinHeight = 5.0;

// The start most rows use: right edge 60, bottom 60, centre (45, 50), ratio
// 1.5, area 600.
constexpr CropPercentRect kMid{30, 40, 30, 20};
// A small crop (area 100, right and bottom 50, centre (45, 45)), where the
// minimum size is reached before an image edge.
constexpr CropPercentRect kSmall{40, 40, 10, 10};
// A tall crop (ratio 0.25): its minimum width binds before its minimum height.
constexpr CropPercentRect kTall{40, 30, 10, 40};
// Right of the middle (right edge 90, centre x 75) and near the bottom
// (bottom 90, centre y 80).
constexpr CropPercentRect kRight{60, 40, 30, 20};
constexpr CropPercentRect kLow{30, 70, 30, 20};

struct Row {
  const char* what;
  CropPercentRect start;
  int handle;
  double dx, dy;
  CropPercentRect expected;
};

CropDragInput Input(const CropPercentRect& start, int handle, double dx, double dy, bool fileSize, bool ratio) {
  CropDragInput in;
  in.start = start;
  in.handle = handle;
  in.dx = dx;
  in.dy = dy;
  in.fileSizeLock = fileSize;
  in.cropRatioLock = ratio;
  in.minWidth = kMinWidth;
  in.minHeight = kMinHeight;
  return in;
}

void ExpectRows(const std::vector<Row>& rows, bool fileSize, bool ratio) {
  for (const Row& r : rows) {
    const auto got = ComputeCropDrag(Input(r.start, r.handle, r.dx, r.dy, fileSize, ratio));
    ASSERT_TRUE(got.has_value()) << r.what;
    EXPECT_NEAR(got->left, r.expected.left, 1e-9) << r.what;
    EXPECT_NEAR(got->top, r.expected.top, 1e-9) << r.what;
    EXPECT_NEAR(got->width, r.expected.width, 1e-9) << r.what;
    EXPECT_NEAR(got->height, r.expected.height, 1e-9) << r.what;
  }
}

TEST(CropDrag, WithoutALockTheHandlesEdgesMoveUnlimited) {
  ExpectRows(
      {
          {"left", kMid, kCropLeft, 5, 99, {35, 40, 25, 20}},
          {"top", kMid, kCropTop, 99, -10, {30, 30, 30, 30}},
          {"right", kMid, kCropRight, 10, 99, {30, 40, 40, 20}},
          {"bottom", kMid, kCropBottom, 99, 5, {30, 40, 30, 25}},
          {"top-left", kMid, kCropTopLeft, -5, -10, {25, 30, 35, 30}},
          {"top-right", kMid, kCropTopRight, 5, 5, {30, 45, 35, 15}},
          {"bottom-left", kMid, kCropBottomLeft, 5, 5, {35, 40, 25, 25}},
          {"bottom-right", kMid, kCropBottomRight, -10, 10, {30, 40, 20, 30}},
          {"inside", kMid, kCropInside, 3, -4, {33, 36, 30, 20}},
          // No minimum and no image edge here: the size model limits them.
          {"right past the left edge", kMid, kCropRight, -50, 0, {30, 40, -20, 20}},
          {"inside past the image", kMid, kCropInside, -50, 70, {-20, 110, 30, 20}},
      },
      false, false);
}

TEST(CropDrag, FileSizeLockKeepsTheAreaThroughEachLimit) {
  ExpectRows(
      {
          // Left edge.
          {"left: plain", kMid, kCropLeft, 10, 0, {40, 35, 20, 30}},
          {"left: past the right edge less the minimum", kSmall, kCropLeft, 8, 0, {46, 32.5, 4, 25}},
          {"left: below the minimum height", {50, 40, 10, 10}, kCropLeft, -15, 0, {40, 42.5, 20, 5}},
          {"left: past the image's left edge", kMid, kCropLeft, -40, 0, {0, 45, 60, 10}},
          {"left: minimum width, then above the top", kMid, kCropLeft, 28, 0, {54, 0, 6, 100}},
          {"left: below the bottom", kLow, kCropLeft, 20, 0, {45, 60, 15, 40}},
          // Top edge.
          {"top: plain", kMid, kCropTop, 0, -10, {35, 30, 20, 30}},
          {"top: below the minimum width", kSmall, kCropTop, 0, -35, {43, 25, 4, 25}},
          {"top: above the image", kMid, kCropTop, 0, -45, {40, 0, 10, 60}},
          {"top: minimum height, then past the left edge", kMid, kCropTop, 0, 18, {0, 60 - 20.0 / 3, 90, 20.0 / 3}},
          {"top: past the right edge", kRight, kCropTop, 0, 10, {50, 48, 50, 12}},
          // Right edge.
          {"right: plain", kMid, kCropRight, 10, 0, {30, 42.5, 40, 15}},
          {"right: negative width becomes the minimum", kSmall, kCropRight, -15, 0, {40, 32.5, 4, 25}},
          {"right: minimum width", kSmall, kCropRight, -7, 0, {40, 32.5, 4, 25}},
          {"right: above the image, centre in the upper half", {30, 10, 30, 20}, kCropRight, -20, 0, {30, 0, 15, 40}},
          {"right: below the image, centre in the lower half", kLow, kCropRight, -20, 0, {30, 60, 15, 40}},
          {"right: negative width, then below (centre at 50)", kMid, kCropRight, -40, 0, {30, 0, 6, 100}},
          {"right: past the image's right edge", kMid, kCropRight, 50, 0, {30, 40 + (20 - 60.0 / 7) / 2, 70, 60.0 / 7}},
          {"right: minimum height", {10, 40, 10, 10}, kCropRight, 15, 0, {10, 42.5, 20, 5}},
          // Bottom edge.
          {"bottom: plain", kMid, kCropBottom, 0, 10, {35, 40, 20, 30}},
          {"bottom: past the image's bottom", kMid, kCropBottom, 0, 50, {40, 40, 10, 60}},
          {"bottom: cut at the bottom, then the minimum height", {30, 97, 30, 3}, kCropBottom, 0, 5, {36, 97, 18, 5}},
          {"bottom: minimum width", kSmall, kCropBottom, 0, 20, {43, 40, 4, 25}},
          {"bottom: past the right edge", kRight, kCropBottom, 0, -10, {40, 40, 60, 10}},
          {"bottom: wider than the image", kMid, kCropBottom, 0, -15, {0, 40, 100, 6}},
          {"bottom: past the left edge", {5, 40, 10, 20}, kCropBottom, 0, -12, {0, 40, 25, 8}},
          // Top-left corner: dy < dx keeps the width, otherwise the height.
          {"top-left: dy < dx", kMid, kCropTopLeft, -5, -10, {25, 60 - 120.0 / 7, 35, 120.0 / 7}},
          {"top-left: dy >= dx", kMid, kCropTopLeft, -10, -5, {36, 35, 24, 25}},
          {"top-left: past the left edge", kMid, kCropTopLeft, -40, -45, {0, 50, 60, 10}},
          {"top-left: above the image", kMid, kCropTopLeft, -50, -45, {50, 0, 10, 60}},
          {"top-left: minimum width", kSmall, kCropTopLeft, 8, 0, {46, 25, 4, 25}},
          {"top-left: minimum height", kSmall, kCropTopLeft, 0, 8, {30, 45, 20, 5}},
          // Top-right corner.
          {"top-right: dy < dx", kMid, kCropTopRight, 10, -5, {30, 45, 40, 15}},
          {"top-right: dy >= dx", kMid, kCropTopRight, -10, -5, {30, 35, 24, 25}},
          {"top-right: past the right edge", kMid, kCropTopRight, 50, 0, {30, 60 - 60.0 / 7, 70, 60.0 / 7}},
          {"top-right: above the image", kMid, kCropTopRight, -60, -50, {30, 0, 10, 60}},
          {"top-right: minimum width", kSmall, kCropTopRight, -7, -10, {40, 25, 4, 25}},
          {"top-right: minimum height", kSmall, kCropTopRight, 0, 7, {40, 45, 20, 5}},
          // Bottom-left corner.
          {"bottom-left: dy < dx", kMid, kCropBottomLeft, 5, 0, {35, 40, 25, 24}},
          {"bottom-left: dy >= dx", kMid, kCropBottomLeft, -5, 10, {40, 40, 20, 30}},
          {"bottom-left: past the bottom", kMid, kCropBottomLeft, 0, 50, {50, 40, 10, 60}},
          {"bottom-left: past the left edge", kMid, kCropBottomLeft, -40, -50, {0, 40, 60, 10}},
          {"bottom-left: cut at the bottom, then the minimum height", {40, 97, 10, 3}, kCropBottomLeft, 0, 5,
           {44, 97, 6, 5}},
          {"bottom-left: minimum width", kSmall, kCropBottomLeft, 8, 0, {46, 40, 4, 25}},
          // Bottom-right corner.
          {"bottom-right: dy < dx", kMid, kCropBottomRight, 10, 0, {30, 40, 40, 15}},
          {"bottom-right: dy >= dx", kMid, kCropBottomRight, 0, 10, {30, 40, 20, 30}},
          {"bottom-right: past the right edge", kMid, kCropBottomRight, 50, 0, {30, 40, 70, 60.0 / 7}},
          {"bottom-right: past the bottom", kMid, kCropBottomRight, 0, 50, {30, 40, 10, 60}},
          {"bottom-right: cut at the bottom, then the minimum width", {40, 80, 5, 10}, kCropBottomRight, 0, 30,
           {40, 80, 4, 12.5}},
          {"bottom-right: minimum height", kSmall, kCropBottomRight, 20, 0, {40, 40, 20, 5}},
      },
      true, false);
}

TEST(CropDrag, CropRatioLockKeepsTheRatioThroughEachLimit) {
  ExpectRows(
      {
          // Left edge.
          {"left: plain", kMid, kCropLeft, 6, 0, {36, 42, 24, 16}},
          {"left: minimum height", kMid, kCropLeft, 24, 0, {52.5, 47.5, 7.5, 5}},
          {"left: minimum width", kTall, kCropLeft, 8, 0, {46, 42, 4, 16}},
          {"left: past the image's left edge", kMid, kCropLeft, -40, 0, {0, 30, 60, 40}},
          {"left: above the image", {50, 10, 30, 20}, kCropLeft, -36, 0, {20, 0, 60, 40}},
          {"left: below the image", {50, 70, 30, 20}, kCropLeft, -36, 0, {20, 60, 60, 40}},
          // Top edge.
          {"top: plain", kMid, kCropTop, 0, -10, {22.5, 30, 45, 30}},
          {"top: minimum width", kTall, kCropTop, 0, 30, {43, 54, 4, 16}},
          {"top: minimum height", kMid, kCropTop, 0, 17, {41.25, 55, 7.5, 5}},
          {"top: above the image", kMid, kCropTop, 0, -45, {0, 0, 90, 60}},
          {"top: past the left edge", {10, 40, 30, 20}, kCropTop, 0, -20, {0, 60 - 100.0 / 3, 50, 100.0 / 3}},
          {"top: past the right edge", kRight, kCropTop, 0, -20, {50, 60 - 100.0 / 3, 50, 100.0 / 3}},
          // Right edge.
          {"right: plain", kMid, kCropRight, 15, 0, {30, 35, 45, 30}},
          {"right: past the image's right edge", kMid, kCropRight, 80, 0,
           {30, 40 + (20 - 140.0 / 3) / 2, 70, 140.0 / 3}},
          {"right: negative width, then the minimum height", kMid, kCropRight, -40, 0, {30, 47.5, 7.5, 5}},
          {"right: minimum width", kTall, kCropRight, -8, 0, {40, 42, 4, 16}},
          {"right: above the image", {10, 10, 30, 20}, kCropRight, 36, 0, {10, 0, 60, 40}},
          {"right: below the image", {10, 70, 30, 20}, kCropRight, 36, 0, {10, 60, 60, 40}},
          // Bottom edge.
          {"bottom: plain", kMid, kCropBottom, 0, 10, {22.5, 40, 45, 30}},
          {"bottom: past the image's bottom", kMid, kCropBottom, 0, 50, {0, 40, 90, 60}},
          {"bottom: past the left edge", {10, 40, 30, 20}, kCropBottom, 0, 20, {0, 40, 50, 100.0 / 3}},
          {"bottom: minimum height", kMid, kCropBottom, 0, -18, {41.25, 40, 7.5, 5}},
          {"bottom: minimum width", kTall, kCropBottom, 0, -30, {43, 30, 4, 16}},
          {"bottom: past the right edge", kRight, kCropBottom, 0, 20, {50, 40, 50, 100.0 / 3}},
          // Top-left corner: here dy > dx keeps the width, otherwise the height.
          {"top-left: dy > dx", kMid, kCropTopLeft, -5, 0, {25, 60 - 70.0 / 3, 35, 70.0 / 3}},
          {"top-left: dy <= dx", kMid, kCropTopLeft, 0, -10, {15, 30, 45, 30}},
          {"top-left: past the left edge", kMid, kCropTopLeft, -40, -10, {0, 20, 60, 40}},
          {"top-left: above the image", {40, 10, 40, 20}, kCropTopLeft, -20, -20, {20, 0, 60, 30}},
          {"top-left: minimum size", kMid, kCropTopLeft, 28, 18, {52.5, 55, 7.5, 5}},
          // Past both edges the limits cut the width and the height apart:
          // the ratio is not kept there (the size model restores it).
          {"top-left: past the left edge and above", {20, 2, 40, 20}, kCropTopLeft, -30, -5, {0, -8, 48, 22}},
          // Top-right corner.
          {"top-right: dy < dx", kMid, kCropTopRight, 15, 0, {30, 30, 45, 30}},
          {"top-right: dy >= dx", kMid, kCropTopRight, -5, -4, {30, 36, 36, 24}},
          {"top-right: above, then past the right edge", kMid, kCropTopRight, -60, -50,
           {30, 60 - 140.0 / 3, 70, 140.0 / 3}},
          {"top-right: minimum height", kMid, kCropTopRight, -27, -30, {30, 55, 7.5, 5}},
          {"top-right: minimum width", kTall, kCropTopRight, -8, -10, {40, 54, 4, 16}},
          // Bottom-left corner.
          {"bottom-left: dy < dx", kMid, kCropBottomLeft, 5, 0, {35, 40, 25, 50.0 / 3}},
          {"bottom-left: dy >= dx", kMid, kCropBottomLeft, -5, 10, {15, 40, 45, 30}},
          {"bottom-left: past the left edge", kMid, kCropBottomLeft, -40, -50, {0, 40, 60, 40}},
          {"bottom-left: past the bottom", {40, 70, 30, 20}, kCropBottomLeft, 0, 20, {25, 70, 45, 30}},
          {"bottom-left: minimum size", kMid, kCropBottomLeft, 28, -18, {56, 40, 7.5, 5}},
          // Bottom-right corner.
          {"bottom-right: dy < dx", kMid, kCropBottomRight, 15, 0, {30, 40, 45, 30}},
          {"bottom-right: dy >= dx", kMid, kCropBottomRight, 0, 6, {30, 40, 39, 26}},
          {"bottom-right: past the right edge", kMid, kCropBottomRight, 80, 0, {30, 40, 70, 140.0 / 3}},
          {"bottom-right: past the right edge by the ratio", kMid, kCropBottomRight, 0, 50, {30, 40, 70, 140.0 / 3}},
          {"bottom-right: past the bottom", kTall, kCropBottomRight, 0, 50, {40, 30, 17.5, 70}},
          {"bottom-right: minimum size", kMid, kCropBottomRight, -28, -18, {30, 40, 7.5, 5}},
      },
      false, true);
}

TEST(CropDrag, WithBothLocksTheFileSizeLockApplies) {
  for (int handle = kCropLeft; handle <= kCropInside; ++handle)
    for (const auto& [dx, dy] : {std::pair{10.0, 0.0}, {-5.0, -10.0}, {28.0, 18.0}, {-40.0, 50.0}}) {
      const auto both = ComputeCropDrag(Input(kMid, handle, dx, dy, true, true));
      const auto area = ComputeCropDrag(Input(kMid, handle, dx, dy, true, false));
      ASSERT_TRUE(both && area) << handle;
      EXPECT_EQ(*both, *area) << handle << " " << dx << " " << dy;
    }
}

TEST(CropDrag, InsideMovesTheCropWhateverTheLocks) {
  for (const auto& [fileSize, ratio] : {std::pair{true, false}, {false, true}, {true, true}}) {
    const auto moved = ComputeCropDrag(Input(kMid, kCropInside, -50, 70, fileSize, ratio));
    ASSERT_TRUE(moved);
    EXPECT_EQ(*moved, (CropPercentRect{-20, 110, 30, 20}));
    // Even a start without area moves: nothing is divided.
    EXPECT_TRUE(ComputeCropDrag(Input({10, 10, 0, 20}, kCropInside, 5, 5, fileSize, ratio)));
  }
}

TEST(CropDrag, NothingChangesForDegenerateDrags) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    CropDragInput in;
  };
  std::vector<Case> cases = {
      {"outside", Input(kMid, kCropOutside, 5, 5, false, false)},
      {"hit testing off", Input(kMid, kCropTestingOff, 5, 5, false, false)},
      {"code below the handles", Input(kMid, -1, 5, 5, false, false)},
      {"code above them", Input(kMid, 11, 5, 5, false, false)},
      // Nothing divided by zero: a width of exactly 0 is not negative, so the
      // right edge's step divides by it; so does the top-right corner's.
      {"file size, right edge at zero width", Input(kMid, kCropRight, -30, 0, true, false)},
      {"file size, top-right corner at zero width", Input(kMid, kCropTopRight, -30, -40, true, false)},
      {"start without width, crop ratio", Input({10, 10, 0, 20}, kCropRight, 5, 0, false, true)},
      {"start without height, crop ratio", Input({10, 10, 20, 0}, kCropBottom, 0, 5, false, true)},
      {"start without height, file size", Input({10, 10, 20, 0}, kCropRight, 5, 0, true, false)},
      {"start with a NaN", Input({kNaN, 10, 20, 20}, kCropInside, 1, 1, false, false)},
  };
  // A left edge past the right one with no minimum width divides by it.
  CropDragInput noMinimum = Input(kMid, kCropLeft, 35, 0, true, false);
  noMinimum.minWidth = 0;
  cases.push_back({"file size, no minimum width", noMinimum});
  for (int handle = kCropLeft; handle <= kCropInside; ++handle)
    for (const auto& [dx, dy] : {std::pair{kNaN, 0.0}, {0.0, kNaN}, {kInf, 0.0}, {0.0, -kInf}})
      for (const auto& [fileSize, ratio] : {std::pair{false, false}, {true, false}, {false, true}})
        cases.push_back({"non-finite displacement", Input(kMid, handle, dx, dy, fileSize, ratio)});
  for (const Case& c : cases)
    EXPECT_FALSE(ComputeCropDrag(c.in).has_value()) << c.what << " handle " << c.in.handle;
  // Without a lock a start without area still drags: nothing is divided.
  EXPECT_EQ(ComputeCropDrag(Input({10, 10, 0, 20}, kCropRight, 5, 0, false, false)),
            (CropPercentRect{10, 10, 5, 20}));
}

// Random drags from random starts inside the image.  The file-size steps
// keep the area on every handle; the crop-ratio steps keep the ratio on every
// handle but the top-left corner, which keeps it wherever its result stays
// inside the image's left and top edges (past both, its limits cut the width
// and the height apart).  A start inside the image never ends without a
// result, and every result is finite.
TEST(CropDrag, RandomDragsKeepTheAreaOrTheRatio) {
  std::mt19937 rng(20261216);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::uniform_real_distribution<double> shift(-150.0, 150.0);
  int ratioChecked = 0;
  for (int i = 0; i < 200000; ++i) {
    const double minWidth = 0.5 + 9.5 * unit(rng);
    const double minHeight = 0.5 + 9.5 * unit(rng);
    const double w = minWidth + (100 - minWidth) * unit(rng);
    const double h = minHeight + (100 - minHeight) * unit(rng);
    const CropPercentRect start{(100 - w) * unit(rng), (100 - h) * unit(rng), w, h};
    const int handle = static_cast<int>(rng() % 8);
    const bool fileSize = rng() % 2 == 0;
    CropDragInput in = Input(start, handle, shift(rng), shift(rng), fileSize, !fileSize);
    in.minWidth = minWidth;
    in.minHeight = minHeight;
    const auto got = ComputeCropDrag(in);
    ASSERT_TRUE(got.has_value()) << i;
    ASSERT_TRUE(std::isfinite(got->left) && std::isfinite(got->top) && std::isfinite(got->width) &&
                std::isfinite(got->height))
        << i;
    if (fileSize) {
      ASSERT_NEAR(got->width * got->height, w * h, 1e-9 * w * h) << i << " handle " << handle;
    } else if (handle != kCropTopLeft || (got->left >= 0 && got->top >= 0)) {
      ASSERT_NEAR(got->width * h, got->height * w, 1e-9 * w * h) << i << " handle " << handle;
      ++ratioChecked;
    }
  }
  EXPECT_GT(ratioChecked, 80000);
}

// Far drags, extreme starts and minimum sizes: a result, when there is one,
// is finite.
TEST(CropDrag, ExtremeDragsGiveFiniteResultsOrNone) {
  std::mt19937 rng(7);
  const double values[] = {0.0, 1e-300, 1e-12, 0.5, 50, 100, 1e6, 1e150, 1e300, -1e300, -100, -1e-12};
  auto pick = [&] { return values[rng() % std::size(values)]; };
  for (int i = 0; i < 100000; ++i) {
    CropDragInput in = Input({pick(), pick(), pick(), pick()}, static_cast<int>(rng() % 9), pick(), pick(),
                             rng() % 2 == 0, rng() % 2 == 0);
    in.minWidth = pick();
    in.minHeight = pick();
    const auto got = ComputeCropDrag(in);
    if (got) {
      ASSERT_TRUE(std::isfinite(got->left) && std::isfinite(got->top) && std::isfinite(got->width) &&
                  std::isfinite(got->height))
          << i;
    }
  }
}

TEST(GuideSnap, SnapsWithinFivePixelsOfALine) {
  // A horizontal line at row 100 across x 0..400, a vertical one at column
  // 200 down y 0..300 (lines of no thickness).
  const std::vector<GuideSnapLine> lines = {{{0, 100, 400, 100}, true}, {{200, 0, 200, 300}, false}};
  struct Case {
    ViewPoint point;
    ViewPoint expected;
  };
  const Case cases[] = {
      {{195, 50}, {200, 50}},   // the grown rectangle's left edge is inside
      {{204, 50}, {200, 50}},
      {{205, 50}, {205, 50}},   // its right edge is not
      {{194, 50}, {194, 50}},
      {{50, 95}, {50, 100}},
      {{50, 104}, {50, 100}},
      {{50, 105}, {50, 105}},
      {{50, 94}, {50, 94}},
      {{203, 98}, {200, 100}},  // both lines
      {{404, 102}, {404, 100}}, // near the line's end
      {{405, 102}, {405, 102}}, // past it
      {{200, 306}, {200, 306}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SnapToGuides(c.point, lines, true, false), c.expected) << c.point.x << "," << c.point.y;
    // Ctrl held, or the guides hidden: no snapping.
    EXPECT_EQ(SnapToGuides(c.point, lines, true, true), c.point);
    EXPECT_EQ(SnapToGuides(c.point, lines, false, false), c.point);
  }
  // The lines are tried in turn on the point as snapped so far: the first of
  // two close lines takes it, and the second is then out of reach.
  const std::vector<GuideSnapLine> close = {{{0, 100, 400, 100}, true}, {{0, 106, 400, 106}, true}};
  EXPECT_EQ(SnapToGuides({50, 103}, close, true, false), (ViewPoint{50, 100}));
  // How the line runs on screen decides the coordinate, whatever its shape.
  const std::vector<GuideSnapLine> turned = {{{200, 0, 201, 300}, false}};
  EXPECT_EQ(SnapToGuides({203, 7}, turned, true, false), (ViewPoint{200, 7}));
}

TEST(CropDisplacementTest, PercentOfTheDisplayAtTheZoom) {
  struct Case {
    ViewPoint start, point;
    int width, height;
    double zoom;
    double dx, dy;
  };
  const Case cases[] = {
      {{100, 100}, {130, 80}, 3000, 2000, 50, 2.0, -2.0},
      {{0, 0}, {10, 5}, 200, 100, 100, 5.0, 5.0},
      {{10, 10}, {10, 10}, 200, 100, 300, 0.0, 0.0},
      {{50, 40}, {20, 100}, 400, 300, 200, -3.75, 10.0},
  };
  for (const Case& c : cases) {
    const auto d = CropDisplacement(c.start, c.point, c.width, c.height, c.zoom);
    ASSERT_TRUE(d);
    EXPECT_NEAR(d->dx, c.dx, 1e-12);
    EXPECT_NEAR(d->dy, c.dy, 1e-12);
  }
  EXPECT_FALSE(CropDisplacement({0, 0}, {5, 5}, 0, 100, 100));
  EXPECT_FALSE(CropDisplacement({0, 0}, {5, 5}, 100, 0, 100));
  EXPECT_FALSE(CropDisplacement({0, 0}, {5, 5}, 100, 100, 0));
  EXPECT_FALSE(CropDisplacement({0, 0}, {5, 5}, 100, 100, -50));
  EXPECT_FALSE(CropDisplacement({0, 0}, {5, 5}, 100, 100, std::numeric_limits<double>::quiet_NaN()));
}

}  // namespace
