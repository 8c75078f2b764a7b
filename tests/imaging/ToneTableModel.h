#pragma once
// A plain model of the output-table rules of a tone curve, kept apart from
// the program's own table builder so that a fault cannot hide on both sides:
// levels of the curve positions on the logarithmic axis, the bottom ramp, the
// body between positions, the slope above the shoulder, the forward and the
// backward smoothing pass and the inversion.  Written for clarity, not speed.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace tonemodel {

inline int64_t HalfUp(double x) { return static_cast<int64_t>(x + 0.5); }  // truncates toward zero

inline int64_t Clamp(int64_t v, int64_t max) { return std::clamp<int64_t>(v, 0, max); }

// Level of curve position k: half-up(S x 2^((k - 255) / 25)).
inline int64_t Level(int64_t shoulder, double position) {
  return HalfUp(shoulder * std::exp((position - 255.0) / 25.0 * std::log(2.0)));
}

// Forward pass: an entry that jumps by two or more within 5 entries of the
// last entry that equalled its predecessor raises that entry by one.
inline void SmoothForward(std::vector<int64_t>& t) {
  if (t.empty()) return;
  int64_t prev = t[0];
  int64_t run = 100;
  size_t i = 1;
  while (i < t.size()) {
    if (t[i] == prev) {
      run = 0;
    } else {
      ++run;
      if (t[i] > prev + 1 && run < 5) {
        const size_t j = i - static_cast<size_t>(run);
        t[j] += 1;
        run = 100;
        prev = t[j];
        i = j + 1;
        continue;
      }
    }
    prev = t[i];
    ++i;
  }
}

// Backward pass, the mirror: walks from the last entry down to entry 1 and
// lowers the entry that equalled its successor before a drop of two or more.
inline void SmoothBackward(std::vector<int64_t>& t) {
  if (t.size() < 2) return;
  int64_t prev = t.back();
  int64_t run = 100;
  size_t i = t.size() - 1;
  while (i >= 1) {
    if (t[i] == prev) {
      run = 0;
    } else {
      ++run;
      if (t[i] < prev - 1 && run < 5) {
        const size_t j = i + static_cast<size_t>(run);
        t[j] -= 1;
        run = 100;
        prev = t[j];
        i = j - 1;
        continue;
      }
    }
    prev = t[i];
    --i;
  }
}

// Entries 0 .. 2^bits - 1 of the output table of a 256-position curve.
inline std::vector<int64_t> OutputTable(const std::array<double, 256>& curve, int bits, bool sixteenBit,
                                        bool negative) {
  const int64_t max = sixteenBit ? 65535 : 255;
  std::array<double, 256> v{};
  for (int k = 0; k < 256; ++k) v[k] = sixteenBit ? curve[k] / 255.0 * 65535.0 : curve[k];
  const int64_t n = int64_t{1} << bits;
  const int64_t top = n - 1;
  const auto shoulder = static_cast<int64_t>(0.9 * static_cast<double>(top));
  std::array<int64_t, 256> level{};
  for (int k = 0; k < 256; ++k) level[k] = Level(shoulder, k);

  std::vector<int64_t> t(static_cast<size_t>(n), 0);
  // Bottom ramp, the levels below position 0, on the slope from 0 to 25.
  const double slope0 = (v[25] - v[0]) / static_cast<double>(level[25] - level[0]);
  for (int64_t i = 0; i < level[0]; ++i) t[i] = Clamp(HalfUp(v[0] - (level[0] - i) * slope0), max);
  // Body: straight between neighbouring positions; a position that owns one
  // level (or shares it) puts its value there truncated.
  for (int k = 0; k < 255; ++k) {
    const int64_t from = level[k], width = level[k + 1] - level[k];
    if (width >= 2) {
      for (int64_t j = 0; j < width; ++j)
        t[from + j] = HalfUp(v[k] + j * (v[k + 1] - v[k]) / static_cast<double>(width));
    } else {
      t[from] = static_cast<int64_t>(v[k]);
    }
  }
  // Above the shoulder: the slope of the last half stop, continued to the top.
  const int64_t l243 = HalfUp(shoulder * std::exp(-12.0 / 25.0 * std::log(2.0)));
  const double slope = (v[255] - v[243]) / static_cast<double>(shoulder - l243);
  for (int64_t j = 0; shoulder + j <= top; ++j) t[shoulder + j] = Clamp(HalfUp(v[255] + j * slope), max);

  SmoothForward(t);
  SmoothBackward(t);
  if (negative) {
    for (int64_t& e : t) e = max - e;
  }
  return t;
}

}  // namespace tonemodel
