#pragma once
// Conversions between the view's coordinate spaces that the painter and the
// mouse tools share (the spaces themselves are described in
// view/core/ViewGeometry.h):
//   camera space  -> display space: the rotation;
//   display space -> picture space: times zoom / 100;
//   picture space -> view space:    plus the picture's placement in the view.
// Rectangles are left, top inclusive and right, bottom exclusive.  Rectangle
// conversions take the floor for left and top and the ceiling for right and
// bottom, so no partly covered pixel is lost on any edge; point conversions
// truncate toward zero.

#include "view/core/ViewGeometry.h"

// The size of the camera image and its turn into display space.
struct CameraFrame {
  int cameraWidth = 0;   // pixels per line
  int cameraHeight = 0;  // lines
  int rotation = 0;      // 0, 90, 180, 270 clockwise

  int DisplayWidth() const { return RotationSwapsAxes(rotation) ? cameraHeight : cameraWidth; }
  int DisplayHeight() const { return RotationSwapsAxes(rotation) ? cameraWidth : cameraHeight; }
};

// The picture rectangle: 0, 0, display width x zoom / 100, display height x
// zoom / 100, each truncated.
ViewRect PictureRect(int displayWidth, int displayHeight, double zoom);

// A camera-space rectangle to picture space: turned, then scaled (floor and
// ceiling).
ViewRect ImageRectToPicture(const ViewRect& r, const CameraFrame& frame, double zoom);

// A camera-space point to picture space: turned, then times zoom / 100,
// truncated (QuorvelView::ImageToClient).
ViewPoint ImageToPicturePoint(ViewPoint p, const CameraFrame& frame, double zoom);

// A picture-space point to camera space: divided by zoom / 100 and truncated,
// then turned back (QuorvelView::ClientToImage once the point is in the
// picture).  90: (y', W - x'); 180: (W - x', H - y'); 270: (H - y', x'); W, H
// the display width and height.
ViewPoint PictureToImagePoint(ViewPoint p, const CameraFrame& frame, double zoom);

// The camera pixel under a picture-space point: the display pixel there
// (divided by zoom / 100, rounded down, so a point left of or above the
// picture lies outside it), turned back as a pixel (UnrotateDisplayPixel).
ViewPoint PictureToImagePixel(ViewPoint p, const CameraFrame& frame, double zoom);

// Where a camera pixel is shown: turned as a pixel (RotateImagePixel), then
// times zoom / 100, truncated: the picture pixel at its display pixel's
// top-left corner.
ViewPoint ImagePixelToPicturePoint(ViewPoint p, const CameraFrame& frame, double zoom);

// A picture-space point to display space: divided by zoom / 100, truncated,
// no rotation (ViewToDisplay once the point is in the picture).
ViewPoint PictureToDisplayPoint(ViewPoint p, double zoom);

// The crop (left, top, width, height in percent of the image) in a picture
// of pictureWidth x pictureHeight: left = trunc(W x left / 100), right =
// trunc(W x left / 100 + W x width / 100), likewise top and bottom.
struct CropPercent {
  double left = 0.0;
  double top = 0.0;
  double width = 100.0;
  double height = 100.0;
};
ViewRect CropRectInPicture(int pictureWidth, int pictureHeight, const CropPercent& crop);

// One guide line: position in percent of the camera width (vertical guide,
// constant x in camera orientation) or height (horizontal guide).
struct GuideLine {
  double position = 0.0;
  bool vertical = true;
};

// A guide's line in picture space: the camera-space line x = p x width / 100
// (truncated) from y = 0 to the camera height (vertical guide), or y = p x
// height / 100 from x = 0 to the camera width, turned and scaled; the side
// that is one pixel thick after scaling collapses to a line (right == left or
// bottom == top).  The line runs from (left, top) to (right, bottom).
ViewRect GuideToPictureLine(const GuideLine& guide, const CameraFrame& frame, double zoom);
