#pragma once
// The two markers drawn across the picture: the scan-position marker (where
// the running scan has come to, three 1-pixel lines in red, green and blue)
// and the stage-position marker (where the turntable stands).  Workers only
// publish the row; the painter draws the lines these functions give, on the
// GUI thread.

#include <array>

#include "view/core/ViewGeometry.h"

struct MarkerColor {
  unsigned char red = 0, green = 0, blue = 0;
  friend bool operator==(const MarkerColor&, const MarkerColor&) = default;
};

struct MarkerLine {
  ViewRect rect;  // picture pixels, one pixel thick, across the whole image
  MarkerColor color;
};

struct Marker {
  std::array<MarkerLine, 3> lines;
  ViewRect bounds;  // the rectangle the three lines cover
};

// The scan marker at camera row `row` of an image of cameraWidth x
// cameraHeight camera pixels shown turned by `rotation` at `zoom` percent.
// The three lines lie one pixel apart from the turned and zoomed row:
// rotation 0 rows y, y+1, y+2; 90 columns x-2, x-3, x-4; 180 rows y-2, y-3,
// y-4; 270 columns x, x+1, x+2 (red, green, blue in that order).
Marker ScanPositionMarker(int row, int rotation, double zoom, int cameraWidth, int cameraHeight);

// The stage marker for a stage position in prescan rows, with the stage's
// extent in prescan rows (E / N).  A position below 0 is drawn at 0, one
// beyond the extent at extent - 3, both in the warning colours; the drawn
// row is that value minus 1.  Lines at the scan marker's offsets: outer
// lines in the outer colour, the middle one in the inner colour.
struct StageMarker {
  Marker marker;
  int drawnRow = 0;
  bool warning = false;
};
StageMarker StagePositionMarker(int positionRows, int extentRows, int rotation, double zoom, int cameraWidth,
                                int cameraHeight);

inline constexpr MarkerColor kStageInner{255, 255, 255};
inline constexpr MarkerColor kStageOuter{128, 208, 255};
inline constexpr MarkerColor kStageWarningInner{255, 128, 128};
inline constexpr MarkerColor kStageWarningOuter{255, 64, 255};
