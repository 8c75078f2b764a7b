/*
 * Computes the coloured lines and covering rectangle of the scan and stage markers. Both entry
 * points settle the rotation and colours, then share LinesAt, which turns and zooms a camera row;
 * the stage marker first corrects its position.
 */
#include "view/core/ScanMarkers.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr MarkerColor kRed{255, 0, 0};
constexpr MarkerColor kGreen{0, 255, 0};
constexpr MarkerColor kBlue{0, 0, 255};

int ToPicture(double displayCoordinate, double zoom) {
  // Floor, not truncation, keeps rows above the image outside it: row -1 at zoom 50 gives -1, not
  // 0.
  return static_cast<int>(std::floor(displayCoordinate * zoom / 100.0));
}
int ToPictureCeil(double displayCoordinate, double zoom) {
  // Rounded up so that the lines also cover a partly filled last pixel.
  return static_cast<int>(std::ceil(displayCoordinate * zoom / 100.0));
}

// Three lines at the rotation's offsets from the turned, zoomed row.
Marker LinesAt(int row, int rotation, double zoom, int cameraWidth, int cameraHeight,
               const std::array<MarkerColor, 3>& colors) {
  Marker m;
  const bool vertical = rotation == 90 || rotation == 270;
  // Lines run across the image: its display width (rows) or height (columns).
  const int across = ToPictureCeil(cameraWidth, zoom);
  int base = 0;
  int step = 1;
  switch (rotation) {
    // Here rows count from the far edge, so the lines step backwards: height 1000, row 100 and
    // zoom 50 give 448, 447, 446.
    case 90: base = ToPicture(cameraHeight - row, zoom) - 2; step = -1; break;
    case 180: base = ToPicture(cameraHeight - row, zoom) - 2; step = -1; break;
    case 270: base = ToPicture(row, zoom); break;
    default: base = ToPicture(row, zoom); break;
  }
  for (int k = 0; k < 3; ++k) {
    const int at = base + step * k;
    m.lines[k].color = colors[k];
    m.lines[k].rect = vertical ? ViewRect{at, 0, at + 1, across} : ViewRect{0, at, across, at + 1};
  }
  // The lines may run either way, so the bounds start at the lower end; the far edge is exclusive.
  const int lo = std::min(base, base + 2 * step);
  m.bounds = vertical ? ViewRect{lo, 0, lo + 3, across} : ViewRect{0, lo, across, lo + 3};
  return m;
}

}  // namespace

Marker ScanPositionMarker(int row, int rotation, double zoom, int cameraWidth, int cameraHeight) {
  // A negative result from NormalizeRotation is drawn as unturned.
  return LinesAt(row, NormalizeRotation(rotation) < 0 ? 0 : NormalizeRotation(rotation), zoom, cameraWidth,
                 cameraHeight, {kRed, kGreen, kBlue});
}

StageMarker StagePositionMarker(int positionRows, int extentRows, int rotation, double zoom, int cameraWidth,
                                int cameraHeight) {
  StageMarker s;
  int value = positionRows;
  if (value < 0) {
    value = 0;
    s.warning = true;
  } else if (value > extentRows) {
    // With extent 100, position 120 becomes 97 and is drawn at row 96; position 100 itself passes
    // unchanged without a warning.
    value = extentRows - 3;
    s.warning = true;
  }
  // Position 0 therefore gives row -1.
  s.drawnRow = value - 1;
  const MarkerColor inner = s.warning ? kStageWarningInner : kStageInner;
  const MarkerColor outer = s.warning ? kStageWarningOuter : kStageOuter;
  const int r = NormalizeRotation(rotation) < 0 ? 0 : NormalizeRotation(rotation);
  s.marker = LinesAt(s.drawnRow, r, zoom, cameraWidth, cameraHeight, {outer, inner, outer});
  return s;
}
