/*
 * Turns points and rectangles between camera and display space, scales them to and from picture
 * space, and cuts a display area into tiles. The functions share no state. Those that take a
 * rotation treat anything but 90, 180 and 270 as no turn, so an angle has to go through
 * NormalizeRotation first.
 */
#include "view/core/ViewGeometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

ViewRect IntersectRects(const ViewRect& a, const ViewRect& b) {
  ViewRect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
             std::min(a.bottom, b.bottom)};
  // Without this, rectangles that miss each other would give an inverted one with negative width
  // or height.
  if (r.IsEmpty()) return {};
  return r;
}

bool RectsIntersect(const ViewRect& a, const ViewRect& b) { return !IntersectRects(a, b).IsEmpty(); }

int NormalizeRotation(int degrees) {
  if (degrees % 90 != 0) return -1;
  int r = degrees % 360;
  // The remainder keeps the sign of the dividend: -90 stays -90 and becomes 270 here.
  if (r < 0) r += 360;
  return r;
}

ViewPoint RotateImagePoint(ViewPoint p, int rotation, int wc, int hc) {
  switch (rotation) {
    case 90:
      return {hc - p.y, p.x};
    case 180:
      return {wc - p.x, hc - p.y};
    case 270:
      return {p.y, wc - p.x};
    default:
      return p;
  }
}

ViewPoint RotateImagePixel(ViewPoint p, int rotation, int wc, int hc) {
  switch (rotation) {
    case 90:
      // Indices end at hc - 1: with hc = 100, row 0 lands in column 99, where RotateImagePoint
      // would give the edge 100.
      return {hc - 1 - p.y, p.x};
    case 180:
      return {wc - 1 - p.x, hc - 1 - p.y};
    case 270:
      return {p.y, wc - 1 - p.x};
    default:
      return p;
  }
}

ViewPoint UnrotateDisplayPixel(ViewPoint d, int rotation, int wc, int hc) {
  switch (rotation) {
    case 90:
      // Inverse of the 90 case above: with hc = 100, camera pixel (5, 0) shows at (99, 5) and
      // comes back as (5, 0).
      return {d.y, hc - 1 - d.x};
    case 180:
      return {wc - 1 - d.x, hc - 1 - d.y};
    case 270:
      return {wc - 1 - d.y, d.x};
    default:
      return d;
  }
}

ViewRect RotateImageRect(const ViewRect& r, int rotation, int wc, int hc) {
  switch (rotation) {
    case 90:
      // Edges trade places so that left stays below right: with hc = 100, top 10 and bottom 20
      // become left 80 and right 90.
      return {hc - r.bottom, r.left, hc - r.top, r.right};
    case 180:
      return {wc - r.right, hc - r.bottom, wc - r.left, hc - r.top};
    case 270:
      return {r.top, wc - r.right, r.bottom, wc - r.left};
    default:
      return r;
  }
}

namespace {

int ClampToInt(double v) {
  // NaN is the one value unequal to itself; it would pass both range tests below and reach an
  // undefined cast.
  if (!(v == v)) return 0;
  if (v <= std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
  if (v >= std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
  return static_cast<int>(v);
}

ViewRect Scale(const ViewRect& r, double factor) {
  // Outward rounding means a round trip can grow: at zoom 50, 1..3 becomes 0..2, and back again
  // 0..4.
  return {ClampToInt(std::floor(r.left * factor)), ClampToInt(std::floor(r.top * factor)),
          ClampToInt(std::ceil(r.right * factor)), ClampToInt(std::ceil(r.bottom * factor))};
}

}  // namespace

ViewRect DisplayRectToPicture(const ViewRect& r, double zoom) { return Scale(r, zoom / 100.0); }

ViewRect PictureRectToDisplay(const ViewRect& r, double zoom) {
  // Written as a negation so that NaN is turned away along with zero and negative zooms.
  if (!(zoom > 0.0)) return {};
  return Scale(r, 100.0 / zoom);
}

std::vector<ViewRect> BuildTileTable(int displayWidth, int displayHeight) {
  std::vector<ViewRect> tiles;
  if (displayWidth <= 0 || displayHeight <= 0) return tiles;
  // Rounds up: a width of 600 gives 855 / 256 = 3 columns, the last covering 512..600.
  const int columns = (displayWidth + kTileSize - 1) / kTileSize;
  const int rows = (displayHeight + kTileSize - 1) / kTileSize;
  tiles.reserve(static_cast<size_t>(columns) * rows);
  for (int j = 0; j < rows; ++j)
    for (int i = 0; i < columns; ++i)
      tiles.push_back({kTileSize * i, kTileSize * j, std::min(kTileSize * (i + 1), displayWidth),
                       std::min(kTileSize * (j + 1), displayHeight)});
  return tiles;
}
