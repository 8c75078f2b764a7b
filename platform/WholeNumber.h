#pragma once
// Whole numbers from products of numbers that were kept to six significant
// digits (the settings files keep doubles so, "%g"): such a product may fall
// a hair short of the whole number it stood for.  1888 pixels at 300 per
// inch are 6.29333 inches in a file, and 6.29333 x 300 = 1887.999; a gain of
// 12 display units is 0.398631 stops, which gives a balance code of
// 565.9997.  Any thread.

#include <cmath>

namespace platform {

// How far, relative to its size, a product of two six-digit numbers can lie
// from the value it stood for.
inline constexpr double kSixDigitSpread = 1e-5;

// trunc(x), but a value within kSixDigitSpread of a whole number is that
// number.  Not finite: x itself.
inline double TruncToWhole(double x) {
  const double whole = std::round(x);
  if (std::isfinite(x) && std::abs(x - whole) <= std::abs(x) * kSixDigitSpread) return whole;
  return std::trunc(x);
}

}  // namespace platform
