/*
 * Carries points, pixels and rectangles between the camera image and the zoomed, turned picture,
 * without keeping any state. On the way out a value is turned first and scaled second; on the way
 * back the zoom is divided out first, so turning back works with unzoomed display sizes.
 * Conversions done here in floating point end in TruncToInt, which keeps extreme zooms from
 * overflowing an int.
 */
#include "view/PictureCoordinates.h"

#include <cmath>
#include <limits>

namespace {

// Truncation toward zero, saturated at the int range (NaN gives 0).
int TruncToInt(double v) {
  // NaN is the one value that differs from itself. Both range tests below are false for it, so
  // without this line it would reach the cast, which is undefined for it.
  if (!(v == v)) return 0;
  if (v <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
  if (v >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
  return static_cast<int>(v);
}

}  // namespace

ViewRect PictureRect(int displayWidth, int displayHeight, double zoom) {
  return {0, 0, TruncToInt(displayWidth * zoom / 100.0), TruncToInt(displayHeight * zoom / 100.0)};
}

ViewRect ImageRectToPicture(const ViewRect& r, const CameraFrame& frame, double zoom) {
  return DisplayRectToPicture(RotateImageRect(r, frame.rotation, frame.cameraWidth, frame.cameraHeight), zoom);
}

ViewPoint ImageToPicturePoint(ViewPoint p, const CameraFrame& frame, double zoom) {
  const ViewPoint d = RotateImagePoint(p, frame.rotation, frame.cameraWidth, frame.cameraHeight);
  const double f = zoom / 100.0;
  return {TruncToInt(d.x * f), TruncToInt(d.y * f)};
}

ViewPoint PictureToDisplayPoint(ViewPoint p, double zoom) {
  // Written as a negated comparison so that NaN is refused along with zero and negative zooms.
  if (!(zoom > 0.0)) return {};
  const double f = zoom / 100.0;
  return {TruncToInt(p.x / f), TruncToInt(p.y / f)};
}

ViewPoint PictureToImagePoint(ViewPoint p, const CameraFrame& frame, double zoom) {
  const ViewPoint d = PictureToDisplayPoint(p, zoom);
  const int w = frame.DisplayWidth();
  const int h = frame.DisplayHeight();
  // For a 400 x 300 camera image turned by 90, w is 300: display point (10, 20) becomes camera
  // point (20, 290).
  switch (frame.rotation) {
    case 90:
      return {d.y, w - d.x};
    case 180:
      return {w - d.x, h - d.y};
    case 270:
      return {h - d.y, d.x};
    default:
      return d;
  }
}

ViewPoint PictureToImagePixel(ViewPoint p, const CameraFrame& frame, double zoom) {
  if (!(zoom > 0.0)) return {-1, -1};
  const double f = zoom / 100.0;
  // At zoom 200, picture x = -1 gives -0.5: the floor makes it -1, outside the image, where
  // truncation would give column 0.
  const ViewPoint d{TruncToInt(std::floor(p.x / f)), TruncToInt(std::floor(p.y / f))};
  return UnrotateDisplayPixel(d, frame.rotation, frame.cameraWidth, frame.cameraHeight);
}

ViewPoint ImagePixelToPicturePoint(ViewPoint p, const CameraFrame& frame, double zoom) {
  const ViewPoint d = RotateImagePixel(p, frame.rotation, frame.cameraWidth, frame.cameraHeight);
  const double f = zoom / 100.0;
  return {TruncToInt(d.x * f), TruncToInt(d.y * f)};
}

ViewRect CropRectInPicture(int pictureWidth, int pictureHeight, const CropPercent& crop) {
  const double w = pictureWidth;
  const double h = pictureHeight;
  // The far edges are truncated after adding: width 101 with left 50 and width 50 percent gives
  // 50.5 + 50.5 = 101, not 100.
  return {TruncToInt(w * crop.left / 100.0), TruncToInt(h * crop.top / 100.0),
          TruncToInt(w * crop.left / 100.0 + w * crop.width / 100.0),
          TruncToInt(h * crop.top / 100.0 + h * crop.height / 100.0)};
}

ViewRect GuideToPictureLine(const GuideLine& guide, const CameraFrame& frame, double zoom) {
  ViewRect camera;
  if (guide.vertical) {
    const int x = TruncToInt(guide.position * frame.cameraWidth / 100.0);
    camera = {x, 0, x, frame.cameraHeight};
  } else {
    const int y = TruncToInt(guide.position * frame.cameraHeight / 100.0);
    camera = {0, y, frame.cameraWidth, y};
  }
  ViewRect r = ImageRectToPicture(camera, frame, zoom);
  if (r.right - r.left <= 1) r.right = r.left;
  if (r.bottom - r.top <= 1) r.bottom = r.top;
  return r;
}
