// The conversions between camera, display and picture space that the painter
// and the mouse tools use.
#include <gtest/gtest.h>

#include "view/PictureCoordinates.h"

#include <cmath>
#include <string>

namespace {

const int kRotations[] = {0, 90, 180, 270};

TEST(PictureCoordinates, PointsRoundTripAtEveryRotationAndWholeZoom) {
  for (int rotation : kRotations) {
    const CameraFrame frame{40, 30, rotation};
    for (double zoom : {100.0, 200.0, 300.0}) {
      for (int y = 0; y <= 30; y += 3)
        for (int x = 0; x <= 40; x += 4) {
          const ViewPoint picture = ImageToPicturePoint({x, y}, frame, zoom);
          EXPECT_EQ(PictureToImagePoint(picture, frame, zoom), (ViewPoint{x, y}))
              << "rotation " << rotation << " zoom " << zoom << " at " << x << "," << y;
        }
    }
  }
}

TEST(PictureCoordinates, PictureToImageUndoesEachRotation) {
  // Camera 40 x 30; display 30 x 40 at 90 and 270.
  struct Case {
    int rotation;
    ViewPoint picture;
    ViewPoint camera;
  };
  const Case cases[] = {
      {0, {5, 7}, {5, 7}},
      {90, {0, 0}, {0, 30}},   // the picture's top-left corner: (0, display width)
      {90, {5, 7}, {7, 25}},
      {180, {5, 7}, {35, 23}},
      {270, {5, 7}, {33, 5}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PictureToImagePoint(c.picture, {40, 30, c.rotation}, 100.0), c.camera) << c.rotation;
  // Division truncates: picture 5 at 200 % is display 2.
  EXPECT_EQ(PictureToImagePoint({5, 5}, {40, 30, 0}, 200.0), (ViewPoint{2, 2}));
}

TEST(PictureCoordinates, ImageRectsKeepEveryPartlyCoveredPixel) {
  // Camera rect (3, 5)-(7, 9) in a 40 x 30 image at 150 %.
  struct Case {
    int rotation;
    ViewRect expected;
  };
  const Case cases[] = {
      {0, {4, 7, 11, 14}},      // 4.5 -> 4, 7.5 -> 7, 10.5 -> 11, 13.5 -> 14
      {90, {31, 4, 38, 11}},    // display (21, 3)-(25, 7)
      {180, {49, 31, 56, 38}},  // display (33, 21)-(37, 25)
      {270, {7, 49, 14, 56}},   // display (5, 33)-(9, 37)
  };
  for (const Case& c : cases)
    EXPECT_EQ(ImageRectToPicture({3, 5, 7, 9}, {40, 30, c.rotation}, 150.0), c.expected) << c.rotation;
}

TEST(PictureCoordinates, PictureRectAndCropTruncate) {
  EXPECT_EQ(PictureRect(333, 101, 33.3), (ViewRect{0, 0, 110, 33}));
  // left = trunc(200 * 12.5 / 100) = 25, right = trunc(25 + 200 * 33.3 / 100) = trunc(91.6) = 91.
  EXPECT_EQ(CropRectInPicture(200, 100, {12.5, 10.0, 33.3, 50.5}), (ViewRect{25, 10, 91, 60}));
  EXPECT_EQ(CropRectInPicture(200, 100, {}), (ViewRect{0, 0, 200, 100}));
}

TEST(PictureCoordinates, GuidesBecomeLinesAcrossThePicture) {
  struct Case {
    GuideLine guide;
    int rotation;
    double zoom;
    ViewRect expected;
  };
  const Case cases[] = {
      {{25.0, true}, 0, 100.0, {10, 0, 10, 30}},     // x = 10 over the camera height
      {{50.0, false}, 0, 100.0, {0, 15, 40, 15}},    // y = 15 over the camera width
      {{25.0, true}, 90, 100.0, {0, 10, 30, 10}},    // a vertical guide lies across at 90
      {{25.0, true}, 270, 100.0, {0, 30, 30, 30}},   // x = 10 turns to y = 40 - 10
      {{25.0, true}, 0, 150.0, {15, 0, 15, 45}},
      {{10.0, true}, 0, 150.0, {6, 0, 6, 45}},       // 4 x 1.5 = 6
      {{12.5, true}, 0, 150.0, {7, 0, 7, 45}},       // x = 5 -> 7.5: one pixel thick, a line at 7
  };
  for (const Case& c : cases)
    EXPECT_EQ(GuideToPictureLine(c.guide, {40, 30, c.rotation}, c.zoom), c.expected)
        << c.guide.position << " rotation " << c.rotation << " zoom " << c.zoom;
}

}  // namespace

namespace {

// Camera corners go to picture corners and come back, at every turn and at
// zooms that enlarge and reduce (where the picture's size is whole).
TEST(PictureCoordinates, CornersRoundTripAtEveryTurnAndZoom) {
  const int w = 40, h = 32;
  for (int rotation : kRotations) {
    const CameraFrame frame{w, h, rotation};
    for (double zoom : {12.5, 25.0, 50.0, 100.0, 150.0, 400.0, 1600.0}) {
      const ViewRect picture = PictureRect(frame.DisplayWidth(), frame.DisplayHeight(), zoom);
      for (ViewPoint corner : {ViewPoint{0, 0}, ViewPoint{w, 0}, ViewPoint{0, h}, ViewPoint{w, h}}) {
        const ViewPoint p = ImageToPicturePoint(corner, frame, zoom);
        EXPECT_TRUE((p.x == 0 || p.x == picture.right) && (p.y == 0 || p.y == picture.bottom))
            << "rotation " << rotation << " zoom " << zoom << ": " << corner.x << "," << corner.y << " -> " << p.x
            << "," << p.y;
        EXPECT_EQ(PictureToImagePoint(p, frame, zoom), corner) << "rotation " << rotation << " zoom " << zoom;
      }
    }
  }
}

// Whether [a0, a1) and [b0, b1) overlap.
bool Overlap(double a0, double a1, double b0, double b1) { return a0 < b1 && b0 < a1; }

// Every pixel of the other space that a rectangle partly covers lies in the
// converted rectangle, both ways and on every edge, at awkward zooms.
TEST(PictureCoordinates, ConvertedRectangleNeverLosesAPartlyCoveredPixel) {
  const ViewRect rects[] = {{0, 0, 1, 1}, {3, 5, 7, 9}, {1, 2, 38, 29}, {13, 0, 14, 30}, {7, 7, 8, 19}};
  for (double zoom : {1.0, 8.33, 16.7, 33.3, 66.6, 100.0, 150.0, 1200.0}) {
    const double f = zoom / 100.0;
    for (const ViewRect& r : rects) {
      // Display to picture: each picture pixel q spans [q / f, (q + 1) / f) display pixels.
      const ViewRect p = DisplayRectToPicture(r, zoom);
      for (int qy = -2; qy < 40 * f + 3; ++qy)
        for (int qx = -2; qx < 40 * f + 3; ++qx) {
          const bool touched = Overlap(qx / f, (qx + 1) / f, r.left, r.right) &&
                               Overlap(qy / f, (qy + 1) / f, r.top, r.bottom);
          if (touched) {
            EXPECT_TRUE(p.Contains(qx, qy)) << "zoom " << zoom << " picture pixel " << qx << "," << qy;
          }
        }
      // Picture to display: each display pixel d spans [d f, (d + 1) f) picture pixels.
      const ViewRect d = PictureRectToDisplay(r, zoom);
      for (int dy = -2; dy < 40 / f + 3; ++dy)
        for (int dx = -2; dx < 40 / f + 3; ++dx) {
          const bool touched =
              Overlap(dx * f, (dx + 1) * f, r.left, r.right) && Overlap(dy * f, (dy + 1) * f, r.top, r.bottom);
          if (touched) {
            EXPECT_TRUE(d.Contains(dx, dy)) << "zoom " << zoom << " display pixel " << dx << "," << dy;
          }
        }
      // Camera to picture at every turn: every picture pixel over a camera
      // pixel of the rectangle.
      for (int rotation : kRotations) {
        const CameraFrame frame{40, 30, rotation};
        const ViewRect pr = ImageRectToPicture(r, frame, zoom);
        for (int y = r.top; y < r.bottom; ++y)
          for (int x = r.left; x < r.right; ++x) {
            const ViewRect one = RotateImageRect({x, y, x + 1, y + 1}, rotation, 40, 30);
            const int qx = static_cast<int>(std::floor(one.left * f)), qy = static_cast<int>(std::floor(one.top * f));
            EXPECT_TRUE(pr.Contains(qx, qy)) << "rotation " << rotation << " zoom " << zoom << " camera " << x << ","
                                             << y;
          }
      }
    }
  }
}

}  // namespace

namespace {

// The camera pixel under a picture point, and the point a camera pixel's
// marker is centred on, at every turn: the pixel under a point is one whose
// picture rectangle (the pixel's rectangle turned and zoomed) holds the
// point, and a pixel's marker lies in its own rectangle, so a sample point
// stays on its pixel when the picture turns; at the image's edges too.  Left
// of, above, right of and below the picture there is no pixel of the image.
TEST(PictureCoordinates, APixelStaysThePixelUnderThePointerAtEveryTurn) {
  const int w = 7, h = 5;
  for (int rotation : kRotations) {
    const CameraFrame frame{w, h, rotation};
    for (double zoom : {50.0, 100.0, 400.0}) {
      SCOPED_TRACE("rotation " + std::to_string(rotation) + " zoom " + std::to_string(zoom));
      const ViewRect picture = DisplayRectToPicture({0, 0, frame.DisplayWidth(), frame.DisplayHeight()}, zoom);
      for (int py = picture.top - 1; py <= picture.bottom; ++py)
        for (int px = picture.left - 1; px <= picture.right; ++px) {
          const ViewPoint c = PictureToImagePixel({px, py}, frame, zoom);
          const bool inImage = ViewRect{0, 0, w, h}.Contains(c.x, c.y);
          EXPECT_EQ(inImage, picture.Contains(px, py)) << "picture " << px << "," << py;
          if (!inImage) continue;
          EXPECT_TRUE(ImageRectToPicture({c.x, c.y, c.x + 1, c.y + 1}, frame, zoom).Contains(px, py))
              << "picture " << px << "," << py << " names pixel " << c.x << "," << c.y;
        }
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          const ViewPoint marker = ImagePixelToPicturePoint({x, y}, frame, zoom);
          EXPECT_TRUE(ImageRectToPicture({x, y, x + 1, y + 1}, frame, zoom).Contains(marker.x, marker.y))
              << "pixel " << x << "," << y << " marked at " << marker.x << "," << marker.y;
          if (zoom >= 100.0) {
            EXPECT_EQ(PictureToImagePixel(marker, frame, zoom), (ViewPoint{x, y}));
          }
        }
    }
  }
}

}  // namespace
