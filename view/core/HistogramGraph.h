#pragma once
// The histogram pane's graph without a window: its layout, the bar zoom, the
// bar heights of the display histogram, the meter read-out texts and the
// sample-size choice.  The zone strip's editing is in ZoneStrip.h.  GUI thread.

#include <array>
#include <cstdint>
#include <string>

#include "view/core/DisplayConversion.h"
#include "view/core/ViewGeometry.h"

// Whether a pane pixel lies in a rectangle (left and top inside, right and
// bottom outside).
inline bool PaneContains(const ViewRect& r, int x, int y) {
  return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

// The graph's three areas for a client width: 258 pixels wide, centred.
struct HistogramLayout {
  static constexpr int kGraphWidth = 258;
  static constexpr int kBarsTop = 30;
  static constexpr int kBarsBottom = 130;
  static constexpr int kRampTop = 131;
  static constexpr int kRampBottom = 141;
  static constexpr int kZonesBottom = 149;

  ViewRect bars;   // the bars, up to 100 pixels high
  ViewRect ramp;   // the grey ramp under them
  ViewRect zones;  // the tone-zone strip, over the ramp and below it

  static HistogramLayout ForWidth(int clientWidth);
  // The zone-strip level under a pane column, clamped to 0..255.
  int LevelAt(int x) const;
};

// The bar magnification, 1.0 to 20.0, with the "zoom off" switch that holds
// it at 1.0 (on at the start).
class HistogramZoom {
 public:
  static constexpr double kStep = 0.5;
  static constexpr double kMax = 20.0;

  // A press in the bar area: Alt returns to 1.0 and holds it there; any
  // other press zooms by one step and lets the zoom go.
  void Click(bool alt);
  // "Normalize Histogram": toggles the switch; turning it on brings the
  // zoom back to 1.0 (it stays there until the next press).
  void ToggleZoomOff();
  // The zoom a drawing uses (1.0 while the switch is on).
  double Zoom();
  bool IsZoomOff() const { return zoomOff_; }

 private:
  double zoom_ = 1.0;
  bool zoomOff_ = true;
};

// The bar heights of a histogram at a zoom: each count times the zoom, in
// a scale where the largest count (unzoomed) is `height` pixels; limited to
// `height`.  All zero for a histogram without counts.
std::array<int, 256> HistogramBarHeights(const DisplayHistogram& counts, double zoom, int height = 100);

// The meter read-outs: red, green, blue ("%d", "--" when negative), their
// average ("%d" of the sum / 3, "--" when the sum is negative) and the
// exposure value ("%2.1f").
struct MeterTexts {
  std::string red, green, blue, average, ev;
};
MeterTexts FormatMeterValues(short r, short g, short b, double ev);

// The sample-size combo ("1 x 1", "3 x 3", "5 x 5"): the size of an item
// (any item but 1 and 2 gives 1) and the item of a size (-1 for a size the
// combo does not have).
int SampleSizeOfItem(int item);
int ItemOfSampleSize(int size);
