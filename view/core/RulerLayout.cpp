/*
 * Turns a ruler's scale into the labels and ticks to draw, and a release point into a new origin.
 * The scale from RulerPixelsPerUnit and a label room go into RulerLayout, and LayOutRulerMarks
 * spreads the resulting spacing over the ruler in two runs from label 0. No state is kept: an
 * unusable scale ends as empty text, an undrawable spacing or no marks.
 */
#include "view/core/RulerLayout.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <limits>

#include "imaging/QVSize.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// The largest label step: 1, 2, 5 x 10^k beyond it leave the int range.
constexpr long long kLargestUnitsPerLabel = 1000000000LL;
// The shortest room between two subdivision ticks, pixels.
constexpr double kSubdivisionRoom = 4.0;

bool IsFiveTimesPowerOfTen(long long u) {
  // Keeps 0 out of the loop below, which would never end since 0 % 10 is 0.
  if (u < 5) return false;
  while (u % 10 == 0) u /= 10;
  return u == 5;
}

// The next label step after u in 1, 2, 5, 10, 20, 50, ...
long long NextUnitsPerLabel(long long u) {
  // For u = 20 the decade is 10 and the lead 2, so the next step is 50.
  long long decade = 1;
  while (u >= decade * 10) decade *= 10;
  const long long lead = u / decade;
  return lead == 1 ? 2 * decade : lead == 2 ? 5 * decade : 10 * decade;
}

}  // namespace

double RulerPixelsPerUnit(const RulerScaleInputs& in) {
  const double n = in.resolutionDivisor;
  const double below = n - std::max(in.finestStep, 0);
  // Both are divisors below; NaN makes IsUsableRulerScale refuse the scale later.
  if (below == 0.0 || in.resolutionPercent == 0.0) return kNaN;
  const double prescanPercent = (n - in.prescanStep) * 100.0 / below;
  const double unitsPerInch = QVSize::UnitsPerInch(in.units);
  const double pixelsPerUnit = in.units == QVSize::kPixels ? 1.0 : in.resolutionPerInch / unitsPerInch;
  // In pixels at zoom 100, with P = 25 and R = 50, one output pixel takes 0.5 screen pixels.
  return in.zoom / 100.0 * pixelsPerUnit * prescanPercent / in.resolutionPercent;
}

bool IsUsableRulerScale(double c) { return std::isfinite(c) && c > 0.0; }

bool RulerUnitIsBinary(int units) { return !QVSize::UnitHasFixedScale(units); }

std::string RulerUnitsAcrossText(int length, double c) {
  if (!IsUsableRulerScale(c)) return {};
  const double across = std::max(0, length) / c;
  // Compared as a double first, because converting a value beyond the int range is undefined.
  const int whole = across >= static_cast<double>(INT_MAX) ? INT_MAX : static_cast<int>(across);
  char text[16];
  std::snprintf(text, sizeof text, "%d", whole);
  return text;
}

int RulerLabelRoom(int textWidth, int characters) { return std::max({textWidth, 10 * characters, 15}); }

RulerSpacing RulerLayout(double c, int d, int units) {
  RulerSpacing s;
  if (!IsUsableRulerScale(c)) return s;
  // A label step below one pixel would never end a run.
  const double room = std::max(d, 1);
  long long u = 1;
  // With c = 0.5 and d = 30, a step of 50 gives 25 pixels, too few, so u becomes 100 with 50
  // pixels.
  while (static_cast<double>(u) * c < room) {
    u = NextUnitsPerLabel(u);
    if (u > kLargestUnitsPerLabel) return s;
  }
  const double labelPixels = static_cast<double>(u) * c;
  int subdivisions = 1;
  if (RulerUnitIsBinary(units) && u == 1) {
    subdivisions = 64;
    while (subdivisions > 1 && labelPixels / subdivisions < kSubdivisionRoom) subdivisions /= 2;
  } else {
    // Takes the finest division that keeps the room: 50 pixels allow 10 ticks of 5 pixels, 30
    // pixels allow 5 of 6.
    for (int candidate : {10, 5, 4, 2}) {
      if (labelPixels / candidate >= kSubdivisionRoom) {
        subdivisions = candidate;
        break;
      }
    }
  }
  if (u > 1) {
    // A step such as 50 is cut into fifths of 10 units whatever the loop chose; other steps above
    // 1 trade fifths for quarters.
    if (IsFiveTimesPowerOfTen(u)) {
      subdivisions = 5;
    } else if (subdivisions == 5) {
      subdivisions = 4;
    }
  }
  s.drawable = true;
  s.unitsPerLabel = static_cast<int>(u);
  s.subdivisions = subdivisions;
  return s;
}

int RulerTickLength(const RulerSpacing& spacing, int units, int k) {
  const int s = spacing.subdivisions;
  if (spacing.unitsPerLabel > 1) return (s == 10 && k == 5) || (s == 4 && k == 2) ? 6 : 4;
  if (RulerUnitIsBinary(units)) {
    // The length follows the powers of two in k, not the fraction of S: with S = 16 the halfway
    // tick k = 8 gets 6, not 10.
    if (k % 32 == 0) return 10;
    if (k % 16 == 0) return 8;
    if (k % 8 == 0) return 6;
    if (k % 4 == 0) return 4;
    return k % 2 == 0 ? 2 : 1;
  }
  return k % 5 == 0 || (s < 5 && k % 2 == 0) ? 6 : 4;
}

RulerMarks LayOutRulerMarks(double c, const RulerSpacing& spacing, int units, const RulerPlacement& at) {
  RulerMarks marks;
  if (!spacing.drawable || !IsUsableRulerScale(c) || at.end <= at.start) return marks;
  const double originPixels = std::round(at.origin * at.zoom / 100.0);
  if (!std::isfinite(originPixels)) return marks;
  const long long u = spacing.unitsPerLabel;
  const double step = static_cast<double>(u) * c;
  const double o = at.centring + originPixels;
  // Label 0 where it stands on the ruler now, scrolled.
  const double base = at.start - static_cast<double>(at.scroll) + o;
  // Label 0 is placed without a range test, so its position must convert to int.
  if (std::fabs(base) > INT_MAX / 2) return marks;
  const auto position = [&](long long i) { return std::trunc(static_cast<double>(i) * step) + base; };

  bool zeroPlaced = false;
  const auto place = [&](long long i, double p, RulerRun run) {
    const long long value = i * u;
    if (i == 0) {
      // Both runs offer label 0; the second offer is dropped so that it appears once.
      if (zeroPlaced) return;
      zeroPlaced = true;
      run = RulerRun::kZero;
    }
    const int pos = static_cast<int>(p);
    marks.labels.push_back({static_cast<int>(value), pos, run});
    for (int k = 1; k < spacing.subdivisions; ++k) {
      // Measured from the label's already truncated pixel, so ticks keep their distance to the
      // label as drawn.
      const double t = std::trunc(k * step / spacing.subdivisions + pos + 0.5);
      if (t >= at.start && t < at.end) marks.ticks.push_back({static_cast<int>(t), RulerTickLength(spacing, units, k)});
    }
  };
  // The largest label index whose value still fits an int.
  const long long lastIndex = INT_MAX / u;

  // Forward: starts while label 0 stands before the ruler's end; labels and
  // ticks wholly before the start are skipped (none of them shows).
  if (base < at.end) {
    place(0, base, RulerRun::kForward);
    // Begins one label early, since ticks follow their label: with start 0, base -1000 and step 50
    // it begins at label 19, at -50, whose ticks reach up to the start.
    long long i = std::max(1LL, static_cast<long long>(std::floor((at.start - base) / step)) - 1);
    for (; i <= lastIndex; ++i) {
      const double p = position(i);
      if (!(p < at.end)) break;
      place(i, p, RulerRun::kForward);
    }
  }
  // Backward: starts while the origin lies after the ruler's start; labels
  // wholly past the end are skipped.
  if (o > 0) {
    place(0, base, RulerRun::kBackward);
    // Mirrors the forward skip: with end 500, base 1000 and step 50 it begins at label -9, at 550.
    // When label 0 stands before the end, min gives -1.
    long long i = std::min(-1LL, -(static_cast<long long>(std::floor((base - at.end) / step)) - 1));
    for (; i >= -lastIndex; --i) {
      const double p = position(i);
      if (!(p > at.start)) break;
      place(i, p, RulerRun::kBackward);
    }
  }
  return marks;
}

RulerOrigin RulerOriginAt(int viewX, int viewY, int pictureLeft, int pictureTop, double zoom) {
  if (!std::isfinite(zoom) || zoom <= 0.0) return {};
  const auto axis = [zoom](int v, int pictureStart) {
    // Undoes the zoom that LayOutRulerMarks applies to the origin: view point 250, picture at 50
    // and zoom 200 give 100.
    const double t = std::trunc((static_cast<double>(v) - pictureStart) / (zoom / 100.0) + 0.5);
    // Clamped while still a double, so the cast cannot overflow.
    return static_cast<int>(std::clamp(t, static_cast<double>(INT16_MIN), static_cast<double>(INT16_MAX)));
  };
  return {axis(viewX, pictureLeft), axis(viewY, pictureTop)};
}
