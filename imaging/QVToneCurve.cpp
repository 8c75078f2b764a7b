/*
 * Turns control points into a smooth curve over logarithmic input positions, then into a table
 * with one entry per linear input level. Data flows from points_ through BuildCurve to curve_, and
 * from there through BuildLut to a published ToneTable. Changing points, input bits or flags
 * leaves the published table as it was until BuildLut runs, so callers finish a round of edits
 * with that call. ColorCorrectingToneCurve hooks into publication and folds its gains into fresh
 * per-channel maps, so new tables and new gains both end in Publish.
 */
#include "imaging/QVToneCurve.h"

#include <algorithm>
#include <limits>
#include <vector>

// Curves must not be constructed before this initialiser has run: while the value is still 0,
// PowerOfTwo gives 1 for any exponent and all positions land on the shoulder level.
const double kToneLn2 = std::log(2.0);

namespace {

constexpr std::array<CurvePoint, kMaxCurvePoints> kDefaultPoints{{
    {30, 3}, {80, 28}, {113, 56}, {142, 106}, {194, 220}, {212, 245}, {230, 255}}};

// 2^e for a fractional exponent.
double PowerOfTwo(double e) { return std::exp(e * kToneLn2); }

// 2^bits by repeated squaring.
int32_t WholePowerOfTwo(int bits) {
  int64_t result = 1;
  int64_t base = 2;
  for (int e = bits; e > 0; e >>= 1) {
    if (e & 1) result *= base;
    // The base is squared once more after its last use, hence 64 bits: for bits = 16 the result is
    // 65536 but base ends at 2^32.
    base *= base;
  }
  return static_cast<int32_t>(result);
}

// x truncated toward zero and kept within 0..max (NaN gives 0).
int32_t TruncClamped(double x, int32_t max) {
  // Written as a negated comparison so that NaN also lands here. Both limits are tested before the
  // cast because converting an out-of-range double to an integer is undefined.
  if (!(x > 0.0)) return 0;
  if (x >= static_cast<double>(max)) return max;
  return static_cast<int32_t>(x);
}

// x + 0.5 truncated toward zero, kept within 0..max.
int32_t HalfUpClamped(double x, int32_t max) { return TruncClamped(x + 0.5, max); }

}  // namespace

// ---------------------------------------------------------------------------
// QVToneCurve

QVToneCurve::QVToneCurve() {
  std::copy(kDefaultPoints.begin(), kDefaultPoints.end(), points_.begin());
  pointCount_ = kMaxCurvePoints;
  BuildCurve();
  // During base construction the virtual TablePublished call resolves to the empty base version,
  // so a derived class has to publish its own first state from its own constructor.
  BuildLut();
}

QVToneCurve::~QVToneCurve() = default;

bool QVToneCurve::PointsValid(const CurvePoint* points, int count) const {
  if (count != 5 && count != 7) return false;
  // Starting at -1 refuses negative positions while allowing 0. The strict increase also keeps the
  // divisors X[j] - X[j - 1] in BuildCurve away from zero. The y values are not checked here;
  // BuildCurve clamps the result instead.
  int previous = -1;
  for (int i = 0; i < count; ++i) {
    if (points[i].x <= previous || points[i].x > kCurveTop) return false;
    previous = points[i].x;
  }
  return true;
}

bool QVToneCurve::SetPoints(const CurvePoint* points, int count) {
  if (points == nullptr || !PointsValid(points, count)) return false;
  std::copy(points, points + count, points_.begin());
  pointCount_ = static_cast<int16_t>(count);
  return BuildCurve();
}

bool QVToneCurve::SetInputBits(int bits) {
  if (bits < 13 || bits > 16) return false;
  inputBits_ = static_cast<int16_t>(bits);
  return true;
}

int32_t QVToneCurve::ShoulderLevel(int bits) {
  return static_cast<int32_t>(0.9 * (WholePowerOfTwo(bits) - 1));
}

int32_t QVToneCurve::LevelOfPosition(double position, int bits) {
  // One stop down halves the level. With 14 bits the shoulder is trunc(0.9 x 16383) = 14744, so
  // position 230 gives 7372 and position 0, 10.2 stops down, gives 13.
  const double e = (position - kCurveTop) / static_cast<double>(kStepsPerStop);
  return static_cast<int32_t>(ShoulderLevel(bits) * PowerOfTwo(e) + 0.5);
}

bool QVToneCurve::BuildCurve() {
  const int n = pointCount_;
  // Checked again although SetPoints has done so, because EditPoints lets callers change the
  // points in place.
  if (!PointsValid(points_.data(), n)) return false;

  // 1-based as in the usual statement of the method: X[1..n], Y[1..n], M[1..n].
  double X[kMaxCurvePoints + 2] = {};
  double Y[kMaxCurvePoints + 2] = {};
  double M[kMaxCurvePoints + 2] = {};
  for (int j = 1; j <= n; ++j) {
    X[j] = points_[j - 1].x;
    Y[j] = points_[j - 1].y;
  }
  const double T = kCurveTop;

  // M holds the tangents: the first is the slope of the first segment, inner ones the mean of the
  // two adjoining slopes.
  M[1] = (Y[2] - Y[1]) / (X[2] - X[1]);
  for (int j = 2; j <= n - 1; ++j) {
    M[j] = ((Y[j] - Y[j - 1]) / (X[j] - X[j - 1]) + (Y[j + 1] - Y[j]) / (X[j + 1] - X[j])) / 2;
  }
  const double s = (Y[n] - Y[n - 1]) / (X[n] - X[n - 1]);
  // The last tangent averages the final segment's slope with the slope from the last point to
  // (255, 255). The default points give (10/18 + 0) / 2, about 0.28. A last point at 255 would
  // make that divisor zero, so it takes the other branch.
  if (T > X[n]) {
    M[n] = (s + (T - Y[n]) / (T - X[n])) / 2;
  } else {
    M[n] = s / 2;
  }

  // k is the index of the last control point passed. Positions are whole numbers, so h meets each
  // X exactly and k advances by one there; the h > X[n] test comes earlier, so the interpolation
  // never reaches past point n.
  int k = 0;
  double f = 0.0;
  for (int h = 0; h < kCurvePositions; ++h) {
    double value;
    if (h < X[1]) {
      value = Y[1] - (X[1] - h) * M[1];
    } else if (h > X[n]) {
      value = Y[n] + (h - X[n]) * M[n] / 2;
    } else if (h == X[k + 1]) {
      ++k;
      value = Y[k];
      f = (k < n) ? (Y[k + 1] - Y[k]) / (X[k + 1] - X[k]) : 0.0;
    } else {
      const double dx = X[k + 1] - X[k];
      const double t = (h - X[k]) / dx;
      const double u = 1 - t;
      // Cubic Hermite segment: the first two terms are the straight line, the others bend it to
      // meet M[k] and M[k + 1] at its ends and vanish at t = 0 and t = 1.
      value = u * Y[k] + t * Y[k + 1] + u * t * dx * (u * M[k] - t * M[k + 1]) + u * t * (t - u) * f * dx;
    }
    curve_[h] = std::clamp(value, 0.0, 255.0);
  }
  return true;
}

void QVToneCurve::BuildLut() {
  auto table = std::make_shared<ToneTable>();
  const int bits = inputBits_;
  const bool wide = sixteenBitOutput;
  const int32_t max = wide ? 65535 : 255;

  std::array<double, kCurvePositions> V;
  for (int k = 0; k < kCurvePositions; ++k) V[k] = wide ? curve_[k] / 255 * 65535 : curve_[k];

  const int32_t N = WholePowerOfTwo(bits);
  const int32_t top = N - 1;
  const int32_t S = ShoulderLevel(bits);

  std::array<int32_t, kCurvePositions> L;
  for (int k = 0; k < kCurvePositions; ++k) L[k] = LevelOfPosition(k, bits);

  std::vector<int32_t> e(static_cast<size_t>(N), 0);

  // Bottom ramp below the level of position 0.
  const double rampSpan = static_cast<double>(L[25] - L[0]);
  // Slope in output units per input level over the lowest stop, extended down to level 0;
  // HalfUpClamped stops it at 0.
  const double slope0 = rampSpan != 0.0 ? (V[25] - V[0]) / rampSpan : 0.0;
  for (int32_t i = 0; i < L[0]; ++i) e[i] = HalfUpClamped(V[0] - (L[0] - i) * slope0, max);

  // Body: linear between the levels of neighbouring positions.
  for (int k = 0; k < kCurvePositions - 1; ++k) {
    // At the dark end neighbouring positions can share a level, and the later one then overwrites
    // the entry: with 13 bits positions 0 and 1 both give level 6. The loop ends just below
    // L[255], which equals S, where the shoulder loop takes over.
    const int32_t d = L[k + 1] - L[k];
    if (d >= 2) {
      for (int32_t j = 0; j < d; ++j) e[L[k] + j] = HalfUpClamped(V[k] + j * (V[k + 1] - V[k]) / d, max);
    } else {
      e[L[k]] = TruncClamped(V[k], max);
    }
  }

  // Above the shoulder: the slope of the last half stop continued to the top.
  const int halfStop = kStepsPerStop / 2;
  const int32_t L243 = LevelOfPosition(kCurveTop - halfStop, bits);
  const double shoulderSpan = static_cast<double>(S - L243);
  const double slope = shoulderSpan != 0.0 ? (V[255] - V[255 - halfStop]) / shoulderSpan : 0.0;
  for (int32_t j = 0; S + j <= top; ++j) e[S + j] = HalfUpClamped(V[255] + j * slope, max);

  // Forward smoothing: a repeated value just before a jump of two or more is
  // raised by one (never past the output maximum).
  {
    int32_t prev = e[0];
    // run counts the steps since the last repeated value; 100 means none is available to raise.
    int32_t run = 100;
    int32_t i = 1;
    while (i < N) {
      if (e[i] == prev) {
        run = 0;
        prev = e[i];
        ++i;
        continue;
      }
      ++run;
      const int32_t at = i - run;
      // Stepping back to at + 1 lets one correction lead to the next: 10, 10, 11, 13 becomes 10,
      // 11, 11, 13 and then 10, 11, 12, 13. Repeats five or more entries back are left alone.
      if (e[i] > prev + 1 && run < 5 && at >= 0 && e[at] < max) {
        e[at] += 1;
        run = 100;
        prev = e[at];
        i = at + 1;
        continue;
      }
      prev = e[i];
      ++i;
    }
  }
  // Backward smoothing, the mirror: a repeated value just after a drop of two
  // or more (walking down) is lowered by one (never below 0).
  {
    int32_t prev = e[N - 1];
    int32_t run = 100;
    int32_t i = N - 1;
    while (i >= 1) {
      if (e[i] == prev) {
        run = 0;
        prev = e[i];
        --i;
        continue;
      }
      ++run;
      const int32_t at = i + run;
      // For example 10, 12, 12 becomes 10, 11, 12.
      if (e[i] < prev - 1 && run < 5 && at < N && e[at] > 0) {
        e[at] -= 1;
        run = 100;
        prev = e[at];
        i = at - 1;
        continue;
      }
      prev = e[i];
      --i;
    }
  }

  // Inverted only now because both smoothing passes look for steps in a rising table.
  if (negative) {
    for (int32_t i = 0; i < N; ++i) e[i] = max - e[i];
  }

  table->inputBits = static_cast<int16_t>(bits);
  table->sixteenBitOutput = wide;
  table->negative = negative;
  table->topLevel = top;
  table->shoulderLevel = S;
  for (int32_t i = 0; i < N; ++i) table->word[i] = static_cast<uint16_t>(e[i]);
  if (!wide) {
    for (int32_t i = 0; i < N; ++i) table->byte[i] = static_cast<uint8_t>(e[i]);
  }

  std::shared_ptr<const ToneTable> published = std::move(table);
  // Stored before the hook runs, so GetTable() already returns this table inside TablePublished.
  table_.Store(published);
  TablePublished(published);
}

bool QVToneCurve::ExpandToSevenPoints() {
  if (pointCount_ != 5) return true;
  if (!PointsValid(points_.data(), 5)) return false;
  const CurvePoint* p = points_.data();
  CurvePoint a, b;
  // The new points sit one third into the second gap and two thirds into the third. For positions
  // 80, 142 and 212 they land on 100 and 188. A second gap under 3 or a third gap of 1 rounds to
  // no offset and is refused below, before anything is changed.
  a.x = static_cast<int16_t>(p[1].x + (p[2].x - p[1].x) / 3);
  b.x = static_cast<int16_t>(p[2].x + (2 * (p[3].x - p[2].x)) / 3);
  if (a.x <= p[1].x || b.x <= p[2].x) return false;
  // The heights are read from curve_, so it must have been built from the current points.
  a.y = static_cast<int16_t>(TruncClamped(curve_[a.x], 255));
  b.y = static_cast<int16_t>(TruncClamped(curve_[b.x], 255));
  const std::array<CurvePoint, kMaxCurvePoints> seven{p[0], p[1], a, p[2], b, p[3], p[4]};
  points_ = seven;
  pointCount_ = 7;
  return BuildCurve();
}

bool QVToneCurve::ReduceToFivePoints() {
  if (pointCount_ != 7) return true;
  const CurvePoint* p = points_.data();
  // Drops the third and fifth points, the places ExpandToSevenPoints fills. Going down and up
  // again does not restore them, since expansion computes new positions.
  const std::array<CurvePoint, kMaxCurvePoints> five{p[0], p[1], p[3], p[5], p[6], CurvePoint{}, CurvePoint{}};
  points_ = five;
  pointCount_ = 5;
  return BuildCurve();
}

// ---------------------------------------------------------------------------
// ColorCorrectingToneCurve

ColorCorrectingToneCurve::ColorCorrectingToneCurve() { ResetGains(); }

ColorCorrectingToneCurve::~ColorCorrectingToneCurve() = default;

void ColorCorrectingToneCurve::SetGains(double red, double green, double blue) {
  Publish(GetTable(), {red, green, blue}, true);
}

void ColorCorrectingToneCurve::ResetGains() { Publish(GetTable(), {1.0, 1.0, 1.0}, false); }

void ColorCorrectingToneCurve::TablePublished(const std::shared_ptr<const ToneTable>& table) {
  const auto current = Maps();
  // A rebuilt table keeps the gains and active state already in force.
  if (current) {
    Publish(table, current->gain_, current->active_);
  } else {
    Publish(table, {1.0, 1.0, 1.0}, false);
  }
}

namespace {

// The high byte of every 16-bit level: the 16-bit display table without gains.
constexpr std::array<uint8_t, kToneTableEntries> kHighBytes = [] {
  std::array<uint8_t, kToneTableEntries> bytes{};
  for (size_t s = 0; s < kToneTableEntries; ++s) bytes[s] = static_cast<uint8_t>(s >> 8);
  return bytes;
}();

}  // namespace

void ColorCorrectingToneCurve::Publish(const std::shared_ptr<const ToneTable>& table,
                                       const std::array<double, 3>& gains, bool active) {
  auto maps = std::make_shared<ColorMaps>();
  maps->table_ = table;
  maps->gain_ = gains;
  maps->active_ = active;
  for (int c = 0; c < 3; ++c) {
    if (active) {
      auto& out = maps->gained_[c];
      auto& high = maps->gainedHigh8_[c];
      const double g = gains[c];
      for (size_t s = 0; s < kToneTableEntries; ++s) {
        // The gain acts on the input level, ahead of the tone table: sample 1000 with gain 1.5
        // reads byte[1500].
        const uint16_t level = ColorMaps::GainLevel(static_cast<uint16_t>(s), g);
        out[s] = table->byte[level];
        high[s] = static_cast<uint8_t>(level >> 8);
      }
      // These pointers refer into the ColorMaps object itself, so it must stay where it was built.
      // In the inactive case they refer to the table's bytes, which table_ keeps alive.
      maps->lut8_[c] = out.data();
      maps->high8_[c] = high.data();
    } else {
      maps->lut8_[c] = table->byte.data();
      maps->high8_[c] = kHighBytes.data();
    }
  }
  maps_.Store(std::shared_ptr<const ColorMaps>(std::move(maps)));
}

int32_t ColorMaps::MeanGainLevel(uint16_t level) const {
  const double mean = (gain_[kGreen] + gain_[kRed] + gain_[kBlue]) / 3;
  const double value = mean * level + 0.5;
  // True only for NaN, which would slip through both range tests below and reach the cast.
  if (value != value) return 0;
  if (value <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  if (value >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(value);
}
