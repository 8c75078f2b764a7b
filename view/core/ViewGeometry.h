#pragma once
// Rectangles and the turns between the view's coordinate spaces:
//   camera space:  x along a line (0 .. camera width), y across lines;
//   display space: camera space turned clockwise by the rotation (0, 90, 180,
//                  270); the raw and the display images lie in it;
//   picture space: display space times zoom / 100.
// Rectangles are left, top inclusive and right, bottom exclusive.

#include <cstdint>
#include <vector>

struct ViewRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;

  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool IsEmpty() const { return right <= left || bottom <= top; }
  // The hit test of every tool: left and top inside, right and bottom outside.
  bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
  friend bool operator==(const ViewRect&, const ViewRect&) = default;
};

struct ViewPoint {
  int x = 0;
  int y = 0;
  friend bool operator==(const ViewPoint&, const ViewPoint&) = default;
};

// The intersection; empty (all zero) when the two do not meet.
ViewRect IntersectRects(const ViewRect& a, const ViewRect& b);
bool RectsIntersect(const ViewRect& a, const ViewRect& b);

// 0, 90, 180 or 270 for a multiple of 90 (negative ones too); -1 otherwise.
int NormalizeRotation(int degrees);
// True for 90 and 270: display width and height are the camera's swapped.
inline bool RotationSwapsAxes(int rotation) { return rotation == 90 || rotation == 270; }

// Camera-space point or rectangle to display space (cameraWidth, cameraHeight
// the camera image's size).  Points and edges turn on the pixel grid's lines:
// 90: (Hc - y, x); 180: (Wc - x, Hc - y); 270: (y, Wc - x).
ViewPoint RotateImagePoint(ViewPoint p, int rotation, int cameraWidth, int cameraHeight);
ViewRect RotateImageRect(const ViewRect& r, int rotation, int cameraWidth, int cameraHeight);

// A camera pixel (its index, not its corner) to the display pixel it is
// shown as, and back: 90: (Hc - 1 - y, x); 180: (Wc - 1 - x, Hc - 1 - y);
// 270: (y, Wc - 1 - x).  The pixel under a point of the picture stays the
// same camera pixel at every rotation.
ViewPoint RotateImagePixel(ViewPoint p, int rotation, int cameraWidth, int cameraHeight);
ViewPoint UnrotateDisplayPixel(ViewPoint d, int rotation, int cameraWidth, int cameraHeight);

// Display rectangle to picture space and back at a zoom in percent: floor for
// left and top, ceiling for right and bottom, so no partly covered pixel is
// lost on any edge.
ViewRect DisplayRectToPicture(const ViewRect& r, double zoom);
ViewRect PictureRectToDisplay(const ViewRect& r, double zoom);

// The renderer's tiles: 256 x 256 display pixels in row-major order, the last
// column and row cut at the display's edge; empty for an empty display.
inline constexpr int kTileSize = 256;
std::vector<ViewRect> BuildTileTable(int displayWidth, int displayHeight);
