/*
 * Turns a pointer drag into a new crop rectangle. ComputeCropDrag checks its input, lets a Drag
 * object move the edges of the handle, and then has KeepArea or KeepRatio correct the result under
 * a lock. The corrections work in place on L, T, W and H, each step reading what the one before it
 * left, so their order is part of the result. A division by zero does not stop the steps; it is
 * remembered, and Result refuses the whole drag at the end.
 */
#include "view/core/CropDrag.h"

#include <cmath>
#include <limits>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Minimum and maximum that keep a NaN whatever its place (std::min and
// std::max drop one in some positions), so that it reaches the final check.
double Min(double a, double b) { return (std::isnan(a) || std::isnan(b)) ? kNaN : (b < a ? b : a); }
double Max(double a, double b) { return (std::isnan(a) || std::isnan(b)) ? kNaN : (a < b ? b : a); }
double Min(double a, double b, double c) { return Min(Min(a, b), c); }
double Max(double a, double b, double c) { return Max(Max(a, b), c); }

bool AllFinite(std::initializer_list<double> values) {
  for (double v : values)
    if (!std::isfinite(v)) return false;
  return true;
}

// One drag computation: the start's derived values, the result L, T, W, H
// (each starting from the start value) and whether a step divided by zero.
// The short names are those of the drag's formulas: L0, T0, W0, H0 the start,
// R0, B0 its right and bottom edges, cx, cy its centre, S its area, Wm, Hm the
// minimum size.
class Drag {
 public:
  explicit Drag(const CropDragInput& in)
      : L0(in.start.left), T0(in.start.top), W0(in.start.width), H0(in.start.height),
        R0(L0 + W0), B0(T0 + H0), cx(L0 + W0 / 2), cy(T0 + H0 / 2), S(W0 * H0),
        Wm(in.minWidth), Hm(in.minHeight), dx(in.dx), dy(in.dy),
        L(L0), T(T0), W(W0), H(H0) {}

  void MoveEdges(int h);
  void KeepArea(int h);
  void KeepRatio(int h);

  // Also refuses values that overflowed to infinity, which the division flag does not catch.
  std::optional<CropPercentRect> Result() const {
    if (dividedByZero_ || !AllFinite({L, T, W, H})) return std::nullopt;
    return CropPercentRect{L, T, W, H};
  }

 private:
  // The flag stays set because a later step may overwrite the NaN with a minimum or a bound, which
  // would otherwise make the failed computation look valid.
  double Div(double a, double b) {
    if (b == 0.0) {
      dividedByZero_ = true;
      return kNaN;
    }
    return a / b;
  }

  // Members are initialised in the order declared here, so the derived values must stay behind L0,
  // T0, W0 and H0. A start of (10, 20, 40, 30) gives R0 = 50, B0 = 50, cx = 30, cy = 35 and S =
  // 1200; the examples below use this start.
  const double L0, T0, W0, H0, R0, B0, cx, cy, S, Wm, Hm, dx, dy;
  double L, T, W, H;
  bool dividedByZero_ = false;
};

// A corner belongs to two of the groups and so moves on both axes. Left and top handles change
// position and size together, which holds the opposite edge: dx = 5 on the left gives L = 15 and W
// = 35, still ending at 50. Nothing is limited here, so a size can come out negative.
void Drag::MoveEdges(int h) {
  const bool left = h == kCropLeft || h == kCropTopLeft || h == kCropBottomLeft;
  const bool right = h == kCropRight || h == kCropTopRight || h == kCropBottomRight;
  const bool top = h == kCropTop || h == kCropTopLeft || h == kCropTopRight;
  const bool bottom = h == kCropBottom || h == kCropBottomLeft || h == kCropBottomRight;
  if (left) {
    W = W0 - dx;
    L = L0 + dx;
  }
  if (right) W = W0 + dx;
  if (top) {
    H = H0 - dy;
    T = T0 + dy;
  }
  if (bottom) H = H0 + dy;
  if (h == kCropInside) {
    L = L0 + dx;
    T = T0 + dy;
  }
}

// The area S stays; each step in its order, "else" to the step just before.
void Drag::KeepArea(int h) {
  switch (h) {
    // The right edge R0 stays and the height grows or shrinks about cy. With dx = 5, W = 35, H =
    // 1200 / 35 = 34.29 and T = 17.86.
    case kCropLeft:
      W = Max(W, Wm);
      if (L > R0 - Wm) {
        H = Div(S, Wm);
        L = R0 - Wm;
      } else {
        H = Div(S, W);
      }
      T = T0 + (H0 - H) / 2;
      if (H < Hm) {
        W = Div(S, Hm);
        H = Hm;
        T = T0 + (H0 - Hm) / 2;
        L = R0 - W;
      }
      if (L < 0) {
        W = R0;
        H = Div(S, R0);
        T = T0 + (H0 - H) / 2;
        L = 0;
      }
      // 2 * cy is the tallest height centred on cy that does not pass the top. With dx = 25, W =
      // 15 would need H = 80 and T = -5; instead H = 70, W = 17.14 and L = 32.86.
      if (T < 0) {
        H = 2 * cy;
        W = Div(S, H);
        T = 0;
        L = R0 - W;
      }
      if (T + H > 100) {
        H = 2 * (100 - cy);
        W = Div(S, H);
        T = 100 - H;
        L = R0 - W;
      }
      break;
    // The left handle's scheme turned by a quarter: the bottom edge B0 stays and the width is
    // centred on cx.
    case kCropTop:
      H = Max(H, Hm);
      W = Div(S, H);
      L = L0 + (W0 - W) / 2;
      T = B0 - H;
      if (W < Wm) {
        W = Wm;
        H = Div(S, Wm);
        L = L0 + (W0 - Wm) / 2;
        T = B0 - H;
      }
      if (T < 0) {
        H = B0;
        W = Div(S, B0);
        L = L0 + (W0 - W) / 2;
        T = 0;
      }
      if (L < 0) {
        W = 2 * cx;
        H = Div(S, W);
        L = 0;
        T = B0 - H;
      }
      if (L + W > 100) {
        W = 2 * (100 - cx);
        H = Div(S, W);
        L = 100 - W;
        T = B0 - H;
      }
      break;
    case kCropRight:
      // Only a negative width is replaced: a width of exactly 0 divides by
      // zero below and leaves the crop as it was.
      if (W < 0) W = Wm;
      H = Div(S, W);
      T = T0 + (H0 - H) / 2;
      // A centre above the middle meets the top edge first, any other the bottom edge first, so
      // one test for each half is enough.
      if (T <= 0 && cy < 50) {
        H = 2 * cy;
        W = Div(S, H);
        T = 0;
      } else if (T + H > 100 && cy >= 50) {
        H = 2 * (100 - cy);
        W = Div(S, H);
        T = 100 - H;
      } else {
        // At most one of these three limits is applied; T is then computed again because H may
        // have changed.
        if (L0 + W > 100) {
          W = 100 - L0;
          H = Div(S, W);
        } else if (W < Wm) {
          W = Wm;
          H = Div(S, Wm);
        } else if (H < Hm) {
          H = Hm;
          W = Div(S, Hm);
        }
        T = T0 + (H0 - H) / 2;
      }
      break;
    case kCropBottom:
      H = Max(H, Hm);
      if (T0 + H > 100) H = 100 - T0;
      W = Div(S, H);
      L = L0 + (W0 - W) / 2;
      if (H < Hm) {
        H = Hm;
        W = Div(S, Hm);
        L = L0 + (W0 - W) / 2;
      }
      if (W < Wm) {
        W = Wm;
        H = Div(S, Wm);
        L = L0 + (W0 - Wm) / 2;
      }
      // The crop slides sideways here instead of shrinking about cx. If W is over 100, L turns
      // negative for a moment and the next step sets it to 0.
      if (L + W > 100) {
        L = 100 - W;
        if (W > 100) {
          W = 100;
          H = S / 100;
        }
      }
      // With dy = -20, H = 10 needs W = 120 and L = -30; the result is L = 0, W = 100 and H = 12,
      // which is still an area of 1200.
      if (L < 0) {
        L = 0;
        if (W > 100) {
          W = 100;
          H = S / 100;
        }
      }
      break;
    case kCropTopLeft:
      W = Max(W, Wm);
      H = Max(H, Hm);
      // The axis with the larger signed displacement leads and the other size follows from the
      // area. With dx = 5 and dy = 2, W = 35 leads, so H = 34.29 and T = 15.71, and the H moved by
      // dy is discarded.
      if (dy < dx) {
        H = Div(S, W);
        T = B0 - H;
      } else {
        W = Div(S, H);
        L = R0 - W;
      }
      // An else-if chain: only the first broken limit is corrected, always with the bottom right
      // corner (R0, B0) held.
      if (L < 0) {
        L = 0;
        W = R0;
        H = Div(S, R0);
        T = B0 - H;
      } else if (T < 0) {
        T = 0;
        H = B0;
        W = Div(S, B0);
        L = R0 - W;
      } else if (L > R0 - Wm) {
        L = R0 - Wm;
        W = Wm;
        H = Div(S, Wm);
        T = B0 - H;
      } else if (T > B0 - Hm) {
        T = B0 - Hm;
        H = Hm;
        W = Div(S, Hm);
        L = R0 - W;
      }
      break;
    // L stays at L0 and the bottom edge at B0. The limits are separate tests, so each one sees the
    // sizes left by the one before.
    case kCropTopRight:
      if (dy < dx) {
        H = Div(S, W);
        T = B0 - H;
      } else {
        W = Div(S, H);
      }
      if (L0 + W > 100) {
        W = 100 - L0;
        H = Div(S, W);
        T = B0 - H;
      }
      if (T < 0) {
        H = B0;
        W = Div(S, B0);
        T = 0;
      }
      if (W < Wm) {
        W = Wm;
        H = Div(S, Wm);
        T = B0 - H;
      }
      if (T > B0 - Hm) {
        H = Hm;
        W = Div(S, Hm);
        T = B0 - Hm;
      }
      break;
    // The top right corner (R0, T0) is held, so L is computed again whenever W changes and T is
    // not touched.
    case kCropBottomLeft:
      W = Max(W, Wm);
      H = Max(H, Hm);
      if (dy < dx) {
        H = Div(S, W);
      } else {
        W = Div(S, H);
        L = R0 - W;
      }
      if (T0 + H > 100) {
        H = 100 - T0;
        W = Div(S, H);
        L = R0 - W;
      }
      if (L < 0) {
        L = 0;
        W = R0;
        H = Div(S, R0);
      }
      if (H < Hm) {
        H = Hm;
        W = Div(S, Hm);
        L = R0 - W;
      }
      if (L > R0 - Wm) {
        L = R0 - Wm;
        W = Wm;
        H = Div(S, Wm);
      }
      break;
    case kCropBottomRight:
      W = Max(W, Wm);
      H = Max(H, Hm);
      if (dy < dx)
        H = Div(S, W);
      else
        W = Div(S, H);
      if (L0 + W > 100) {
        W = 100 - L0;
        H = Div(S, W);
      }
      if (T0 + H > 100) {
        H = 100 - T0;
        W = Div(S, H);
      }
      // Only H is adjusted here. W follows below: it is raised to Wm, or replaced by S / Hm when
      // the new height is under the minimum.
      if (W < Wm) H = Div(S, Wm);
      if (H < Hm) {
        H = Hm;
        W = Div(S, Hm);
      } else {
        W = Max(W, Wm);
      }
      break;
    default:
      break;
  }
}

// The ratio A = W0 / H0 stays; each step in its order.
void Drag::KeepRatio(int h) {
  // ComputeCropDrag has already refused a start without positive width and height. The example
  // start gives A = 40 / 30 = 1.333.
  const double A = Div(W0, H0);
  switch (h) {
    // With dx = 8, W = 32 gives H = 24 and T = 23, so the centre stays at 35 and the right edge at
    // 50.
    case kCropLeft:
      H = Div(W, A);
      T = T0 + (H0 - H) / 2;
      if (H < Hm) {
        H = Hm;
        W = Hm * A;
        T = T0 + (H0 - Hm) / 2;
        L = R0 - W;
      }
      if (W < Wm) {
        W = Wm;
        H = Div(Wm, A);
        T = T0 + (H0 - H) / 2;
        L = R0 - Wm;
      }
      if (L < 0) {
        W = R0;
        H = Div(R0, A);
        T = T0 + (H0 - H) / 2;
        L = 0;
      }
      if (T < 0) {
        H = 2 * cy;
        W = A * H;
        T = 0;
        L = R0 - W;
      }
      if (T + H > 100) {
        H = 2 * (100 - cy);
        W = A * H;
        T = 100 - H;
        L = R0 - W;
      }
      break;
    case kCropTop:
      W = A * H;
      L = L0 + (W0 - W) / 2;
      if (W < Wm) {
        W = Wm;
        H = Div(Wm, A);
        T = B0 - H;
        L = L0 + (W0 - Wm) / 2;
      }
      if (H < Hm) {
        H = Hm;
        W = Hm * A;
        T = B0 - Hm;
        L = L0 + (W0 - W) / 2;
      }
      if (T < 0) {
        H = B0;
        W = A * H;
        T = 0;
        L = L0 + (W0 - W) / 2;
      }
      // 2 * cx is the widest crop centred on cx that does not pass the left edge. With dy = -20, H
      // = 50 needs W = 66.67 and L = -3.33; the result is W = 60, H = 45, T = 5 and L = 0.
      if (L < 0) {
        W = 2 * cx;
        H = Div(W, A);
        T = B0 - H;
        L = 0;
      }
      if (L + W > 100) {
        W = 2 * (100 - cx);
        H = Div(W, A);
        T = B0 - H;
        L = 100 - W;
      }
      break;
    case kCropRight:
      // The right edge is limited before the minimum is applied, so the minimum wins when the two
      // conflict.
      if (L0 + W > 100) W = 100 - L0;
      W = Max(W, Wm);
      H = Div(W, A);
      T = T0 + (H0 - H) / 2;
      if (T < 0) {
        H = 2 * cy;
        W = A * H;
        T = 0;
      }
      if (H < Hm) {
        H = Hm;
        W = Hm * A;
        T = T0 + (H0 - Hm) / 2;
      }
      if (T + H > 100) {
        H = 2 * (100 - cy);
        W = A * H;
        T = 100 - H;
      }
      break;
    case kCropBottom:
      if (T0 + H > 100) H = 100 - T0;
      H = Max(H, Hm);
      W = A * H;
      L = L0 + (W0 - W) / 2;
      if (L < 0) {
        W = 2 * cx;
        H = Div(W, A);
        L = 0;
      }
      if (W < Wm) {
        W = Wm;
        H = Div(Wm, A);
        L = L0 + (W0 - Wm) / 2;
      }
      if (L + W > 100) {
        W = 2 * (100 - cx);
        H = Div(W, A);
        L = 100 - W;
      }
      break;
    case kCropTopLeft:
      // The comparison runs the other way from the other corners: W leads when dy is the larger.
      // With dx = 3 and dy = 6, W = 37, H = 27.75 and T = 22.25.
      if (dy > dx) {
        H = Div(W, A);
        T = B0 - H;
      } else {
        W = A * H;
        L = R0 - W;
      }
      if (L < 0) {
        L = 0;
        W = R0;
        H = Div(R0, A);
        T = B0 - H;
      } else if (T < 0) {
        T = 0;
        H = B0;
        W = A * B0;
        L = R0 - W;
      }
      W = Min(W, R0, A * 2 * cy);
      H = Min(H, B0, Div(2 * cx, A));
      // Minimums come after the upper limits and so override them. Hm * A is the width that goes
      // with the minimum height: for Wm = 5 and Hm = 6 the smallest crop is 8 by 6, which
      // satisfies both minimums at the ratio.
      W = Max(W, Wm, Hm * A);
      H = Max(H, Hm, Div(Wm, A));
      L = Min(L, R0 - Max(Wm, Hm * A));
      T = Min(T, B0 - Max(Hm, Div(Wm, A)));
      break;
    case kCropTopRight:
      if (dy < dx) {
        H = Div(W, A);
        T = B0 - H;
      } else {
        W = A * H;
      }
      if (T < 0) {
        T = 0;
        H = B0;
        W = A * B0;
      }
      if (H < Hm) {
        W = Hm * A;
        T = B0 - Hm;
        H = Hm;
      }
      if (W > 100 - L0) {
        W = 100 - L0;
        H = Div(W, A);
        T = B0 - H;
      }
      if (W < Wm) {
        W = Wm;
        H = Div(Wm, A);
        T = B0 - H;
      }
      break;
    case kCropBottomLeft:
      if (dy < dx) {
        H = Div(W, A);
      } else {
        W = A * H;
        L = R0 - W;
      }
      if (L < 0) {
        L = 0;
        H = Div(R0, A);
        W = R0;
      }
      if (H > 100 - T0) {
        W = A * (100 - T0);
        L = R0 - W;
        H = 100 - T0;
      }
      W = Min(W, R0);
      H = Min(H, 100 - T0, Div(2 * cx, A));
      W = Max(W, Wm, Hm * A);
      L = Min(L, R0 - Wm);
      H = Max(H, Hm, Div(Wm, A));
      break;
    case kCropBottomRight: {
      if (dy < dx)
        H = Div(W, A);
      else
        W = A * H;
      // The largest width and height allowed, each the smaller of the room beside the fixed corner
      // and a limit taken from the centre. The example start gives Wx = Min(90, 173.3) = 90 and Hx
      // = Min(80, 105) = 80.
      const double Wx = Min(100 - L0, A * 2 * (100 - cy));
      const double Hx = Min(100 - T0, Div(2 * (100 - cx), A));
      // W keeps its excess for now: the test of H below decides whether it is derived from Hx or
      // cut to Wx.
      if (W > Wx) H = Div(Wx, A);
      if (H > Hx) {
        H = Hx;
        W = A * Hx;
      } else {
        W = Min(W, Wx);
      }
      W = Max(W, Wm, Hm * A);
      H = Max(H, Hm, Div(Wm, A));
      break;
    }
    default:
      break;
  }
}

bool Contains(const ViewRect& r, ViewPoint p) {
  return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

}  // namespace

std::optional<CropPercentRect> ComputeCropDrag(const CropDragInput& in) {
  if (in.handle < kCropLeft || in.handle > kCropInside) return std::nullopt;
  const CropPercentRect& s = in.start;
  // Checked before any step, because comparisons with NaN are false and would silently skip
  // limits.
  if (!AllFinite({s.left, s.top, s.width, s.height, in.dx, in.dy, in.minWidth, in.minHeight})) return std::nullopt;
  Drag drag(in);
  // Must run before a lock is applied: KeepArea and KeepRatio start from the moved L, T, W and H.
  drag.MoveEdges(in.handle);
  if (in.handle != kCropInside) {
    // A start without area has neither an area nor a ratio to keep.
    if ((in.fileSizeLock || in.cropRatioLock) && !(s.width > 0 && s.height > 0)) return std::nullopt;
    if (in.fileSizeLock)
      drag.KeepArea(in.handle);
    else if (in.cropRatioLock)
      drag.KeepRatio(in.handle);
  }
  return drag.Result();
}

// Each line tests the point as the lines before it left it, so a point near a horizontal and a
// vertical guide lands on their crossing. A horizontal line at row 100 takes rows 95 to 104.
ViewPoint SnapToGuides(ViewPoint point, std::span<const GuideSnapLine> lines, bool guidesShown, bool ctrlHeld) {
  if (!guidesShown || ctrlHeld) return point;
  for (const GuideSnapLine& line : lines) {
    const ViewRect grown{line.rect.left - kGuideSnapDistance, line.rect.top - kGuideSnapDistance,
                         line.rect.right + kGuideSnapDistance, line.rect.bottom + kGuideSnapDistance};
    if (!Contains(grown, point)) continue;
    if (line.horizontalOnScreen)
      point.y = line.rect.top;
    else
      point.x = line.rect.left;
  }
  return point;
}

std::optional<CropShift> CropDisplacement(ViewPoint start, ViewPoint point, int displayWidth, int displayHeight,
                                          double zoom) {
  // Written as !(zoom > 0) so that a NaN zoom is refused too.
  if (displayWidth <= 0 || displayHeight <= 0 || !(zoom > 0) || !std::isfinite(zoom)) return std::nullopt;
  const double scale = zoom / 100;
  // Converting to double before subtracting avoids integer overflow. A move of 50 pixels on a
  // display width of 400 at zoom 200 gives 12.5 / 2 = 6.25 percent.
  return CropShift{(static_cast<double>(point.x) - start.x) / displayWidth * 100 / scale,
                   (static_cast<double>(point.y) - start.y) / displayHeight * 100 / scale};
}
