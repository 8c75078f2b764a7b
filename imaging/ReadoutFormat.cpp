/*
 * Builds the read-out strings from two number formatters, FormatFixed for doubles and FormatInt
 * for integers. Both convert with std::to_chars, which ignores the locale, and hand the digits to
 * PadLeft for right alignment. The public functions choose widths, precisions and unit texts and
 * hold no state.
 */
#include "imaging/ReadoutFormat.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace imaging {

namespace {

std::string PadLeft(std::string text, int width) {
  // Text that is already wide enough is returned whole, never cut. The comparison must come first,
  // as the unsigned subtraction would otherwise wrap round.
  if (width > 0 && static_cast<int>(text.size()) < width) text.insert(0, static_cast<size_t>(width) - text.size(), ' ');
  return text;
}

// printf "%W.Pd": precision 0 with the value 0 prints no digit at all.
std::string FormatInt(long long value, int width, int precision) {
  std::string digits;
  if (!(precision == 0 && value == 0)) {
    char buffer[32];
    // Negated in unsigned arithmetic because the most negative long long has no positive
    // counterpart.
    const unsigned long long magnitude =
        value < 0 ? 0ULL - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, magnitude);
    digits.assign(buffer, ec == std::errc() ? end : buffer);
    if (precision > 0 && static_cast<int>(digits.size()) < precision)
      digits.insert(0, static_cast<size_t>(precision) - digits.size(), '0');
    if (value < 0) digits.insert(0, 1, '-');
  }
  return PadLeft(std::move(digits), width);
}

}  // namespace

std::string FormatFixed(double value, int width, int precision) {
  if (std::isnan(value)) return PadLeft(std::signbit(value) ? "-nan" : "nan", width);
  if (std::isinf(value)) return PadLeft(value < 0 ? "-inf" : "inf", width);
  // Large enough for any double in fixed notation with a modest precision.
  char buffer[400];
  if (precision < 0) precision = 6;
  // The longest result is then a sign, 309 digits, the point and 40 decimals, 351 characters in
  // all, which fits the buffer.
  if (precision > 40) precision = 40;
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, precision);
  if (ec != std::errc()) return PadLeft("?", width);
  return PadLeft(std::string(buffer, end), width);
}

std::string FormatIsoText(uint16_t step, int baselineIso) {
  // Multiplied before dividing, in 64 bits: 50 x 141 / 100 gives 70, the fraction being dropped
  // before formatting.
  const long long iso = static_cast<long long>(baselineIso) * step / 100;
  return FormatFixed(static_cast<double>(iso), 3, 0);
}

std::string FormatDensityUnits(double value) { return FormatFixed(value, 2, 1); }

std::string FormatMinutesSeconds(int64_t seconds, int minuteDigits) {
  if (seconds < 0) seconds = 0;
  // Minutes are not carried into hours: 3725 seconds gives "62:05".
  return FormatInt(seconds / 60, minuteDigits, minuteDigits) + ":" + FormatInt(seconds % 60, 2, 2);
}

std::string FormatFileSize(double bytes) {
  // The unit is chosen before rounding, so 1048575 bytes reads "1024.0 Kb".
  if (bytes / 1048576.0 < 1.0) return FormatFixed(bytes / 1024.0, 3, 1) + " Kb";
  return FormatFixed(bytes / 1048576.0, 3, 1) + " Mb";
}

std::string FormatPercent(double percent) { return FormatFixed(percent, 3, 0) + "%"; }

std::string FormatSizeDimension(double value, bool pixelUnits) {
  return pixelUnits ? FormatFixed(value, 4, 0) : FormatFixed(value, 4, 2);
}

std::string FormatResolution(double value, bool pixelUnits) {
  if (pixelUnits) return "  ";
  // The edit shows the value as the single-precision number the page keeps.
  if (std::isfinite(value) && std::fabs(value) <= std::numeric_limits<float>::max())
    value = static_cast<double>(static_cast<float>(value));
  return FormatFixed(value, 7, 2);
}

std::string FormatPixelDimensions(int horizontal, int vertical) {
  // Precision 0 makes a dimension of 0 appear as five blanks.
  return FormatInt(horizontal, 5, 0) + " h x " + FormatInt(vertical, 5, 0) + " v";
}

std::string FormatImageSize(double width, double height, double resolution, bool pixelUnits) {
  if (pixelUnits) return FormatFixed(width, 5, 0) + " x " + FormatFixed(height, 5, 0);
  return FormatFixed(width, 5, 2) + " x " + FormatFixed(height, 5, 2) + " at " + FormatFixed(resolution, 5, 1);
}

std::string FormatPreviewDimensions(int pixels, int lines) {
  // Precision -1 keeps the digit for 0, unlike FormatPixelDimensions.
  return FormatInt(pixels, 0, -1) + " pixels x " + FormatInt(lines, 0, -1) + " lines";
}

}  // namespace imaging
