/*
 * Checks the view's coordinate arithmetic on plain integer rectangles, without a window or an
 * image. A display is cut into tiles, camera rectangles are turned into display space, and
 * rectangles go between display and picture coordinates at a zoom in percent. Right and bottom
 * edges are exclusive, which is why touching rectangles do not intersect. The tests share no
 * state.
 */
#include "view/core/ViewGeometry.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(TileTable, CoversTheDisplayInRowMajorOrder) {
  struct Case {
    int width, height;
    std::vector<ViewRect> tiles;
  };
  // Tiles at the right and bottom are cut to the display: 257 x 300 leaves a second column one
  // pixel wide and a second row 44 high.
  const Case cases[] = {
      {300, 200, {{0, 0, 256, 200}, {256, 0, 300, 200}}},
      {512, 256, {{0, 0, 256, 256}, {256, 0, 512, 256}}},  // exact multiple: no partial column
      {257, 300, {{0, 0, 256, 256}, {256, 0, 257, 256}, {0, 256, 256, 300}, {256, 256, 257, 300}}},
      {1, 1, {{0, 0, 1, 1}}},
      {0, 200, {}},
      {300, 0, {}},
      {-5, 10, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(BuildTileTable(c.width, c.height), c.tiles) << c.width << "x" << c.height;
}

TEST(ViewGeometry, RotatesCameraRectanglesIntoDisplaySpace) {
  // Camera image 40 x 30; rectangle (2, 3)-(10, 7).
  const ViewRect r{2, 3, 10, 7};
  struct Case {
    int rotation;
    ViewRect expected;
  };
  const Case cases[] = {
      {0, {2, 3, 10, 7}},
      {90, {30 - 7, 2, 30 - 3, 10}},
      {180, {40 - 10, 30 - 7, 40 - 2, 30 - 3}},
      {270, {3, 40 - 10, 7, 40 - 2}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RotateImageRect(r, c.rotation, 40, 30), c.expected) << c.rotation;
    // The corners turn like points.
    const ViewPoint a = RotateImagePoint({r.left, r.top}, c.rotation, 40, 30);
    const ViewPoint b = RotateImagePoint({r.right, r.bottom}, c.rotation, 40, 30);
    // A turn can change which corner is leftmost: at 90 degrees (2, 3) goes to (27, 2) and (10, 7)
    // to (23, 10), hence min and max.
    EXPECT_EQ(std::min(a.x, b.x), c.expected.left);
    EXPECT_EQ(std::max(a.y, b.y), c.expected.bottom);
  }
}

TEST(ViewGeometry, NormalizesRotations) {
  EXPECT_EQ(NormalizeRotation(0), 0);
  EXPECT_EQ(NormalizeRotation(-90), 270);
  EXPECT_EQ(NormalizeRotation(450), 90);
  EXPECT_EQ(NormalizeRotation(45), -1);
}

TEST(ViewGeometry, ZoomedRectanglesNeverLoseAPartlyCoveredPixel) {
  for (double zoom : {1.0, 8.33, 16.7, 33.3, 37.5, 66.6, 100.0, 300.0}) {
    for (int left = 0; left < 40; left += 7) {
      const ViewRect display{left, left / 2, left + 13, left / 2 + 9};
      const ViewRect picture = DisplayRectToPicture(display, zoom);
      // At 37.5 percent a display left of 7 is 2.625 in the picture, so the integer edge must be 2
      // or less.
      const double f = zoom / 100.0;
      EXPECT_LE(picture.left, display.left * f);
      EXPECT_LE(picture.top, display.top * f);
      EXPECT_GE(picture.right, display.right * f);
      EXPECT_GE(picture.bottom, display.bottom * f);
      // And back: the display rectangle that covers the picture rectangle
      // contains the original.
      const ViewRect back = PictureRectToDisplay(picture, zoom);
      EXPECT_LE(back.left, display.left) << zoom;
      EXPECT_GE(back.right, display.right) << zoom;
    }
  }
  // Zoom 0 cannot be inverted; the result is an empty rectangle.
  EXPECT_TRUE(PictureRectToDisplay({0, 0, 10, 10}, 0.0).IsEmpty());
}

TEST(ViewGeometry, Intersections) {
  EXPECT_EQ(IntersectRects({0, 0, 10, 10}, {5, 5, 20, 20}), (ViewRect{5, 5, 10, 10}));
  EXPECT_FALSE(RectsIntersect({0, 0, 10, 10}, {10, 0, 20, 10}));  // touching edges do not meet
  EXPECT_TRUE(IntersectRects({0, 0, 10, 10}, {20, 20, 30, 30}).IsEmpty());
}

}  // namespace
