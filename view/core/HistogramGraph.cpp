/*
 * Computes the histogram pane's geometry, bar heights and texts from plain values. Only
 * HistogramZoom keeps state: presses and the switch change it, and the zoom it returns is meant
 * for HistogramBarHeights.
 */
#include "view/core/HistogramGraph.h"
#include "platform/NumberText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

HistogramLayout HistogramLayout::ForWidth(int clientWidth) {
  HistogramLayout l;
  // A client 300 wide gives 21 to 279; one narrower than the graph gives a negative left, cutting
  // both sides.
  const int left = (clientWidth - kGraphWidth) / 2;
  const int right = left + kGraphWidth;
  l.bars = {left, kBarsTop, right, kBarsBottom};
  l.ramp = {left, kRampTop, right, kRampBottom};
  l.zones = {left, kRampTop, right, kZonesBottom};
  return l;
}

// The 258 columns are 256 levels plus one spare column at each side: left + 1 is level 0 and left
// + 256 is level 255.
int HistogramLayout::LevelAt(int x) const { return std::clamp(x - zones.left - 1, 0, 255); }

void HistogramZoom::Click(bool alt) {
  if (alt) {
    zoom_ = 1.0;
    zoomOff_ = true;
    return;
  }
  // Testing before adding keeps the sum within kMax; the first press from the start gives 1.5.
  zoom_ = zoom_ > kMax - kStep ? kMax : zoom_ + kStep;
  zoom_ = std::max(zoom_, 1.0);
  zoomOff_ = false;
}

void HistogramZoom::ToggleZoomOff() {
  zoomOff_ = !zoomOff_;
  if (zoomOff_) zoom_ = 1.0;
}

double HistogramZoom::Zoom() {
  if (zoomOff_) zoom_ = 1.0;
  return zoom_;
}

std::array<int, 256> HistogramBarHeights(const DisplayHistogram& counts, double zoom, int height) {
  std::array<int, 256> heights{};
  int32_t max = 0;
  for (int32_t c : counts) max = std::max(max, c);
  if (max <= 0 || height <= 0) return heights;
  // h = trunc(scaled / (max / height)), in doubles: a count times 20 stays
  // exact far beyond an int's range.
  const double scale = static_cast<double>(max) / height;
  for (size_t i = 0; i < counts.size(); ++i) {
    if (counts[i] <= 0) continue;
    const double scaled = std::trunc(static_cast<double>(counts[i]) * zoom);
    // With a largest count of 200 and height 100 the scale is 2: a count of 50 at zoom 3 gives 75,
    // and 150 gives 225, cut to 100.
    heights[i] = static_cast<int>(std::min<double>(std::trunc(scaled / scale), height));
  }
  return heights;
}

namespace {

std::string IntOrDashes(int value) { return value < 0 ? "--" : std::to_string(value); }

}  // namespace

MeterTexts FormatMeterValues(short r, short g, short b, double ev) {
  MeterTexts t;
  t.red = IntOrDashes(r);
  t.green = IntOrDashes(g);
  t.blue = IntOrDashes(b);
  // The sum alone decides the average: -1, 2, 2 shows "--" for red but an average of 1.
  const int sum = r + g + b;
  t.average = sum < 0 ? "--" : std::to_string(sum / 3);
  char text[64];
  platform::CFormat(text, sizeof text, "%2.1f", ev);
  t.ev = text;
  return t;
}

int SampleSizeOfItem(int item) { return item == 1 ? 3 : item == 2 ? 5 : 1; }

int ItemOfSampleSize(int size) {
  switch (size) {
    case 1: return 0;
    case 3: return 1;
    case 5: return 2;
    default: return -1;
  }
}
