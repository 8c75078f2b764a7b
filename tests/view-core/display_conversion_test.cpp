// The 16-bit display path against the formula it stands for, over every
// 16-bit sample on each channel.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "ViewCoreTestSupport.h"
#include "view/core/DisplayConversion.h"

namespace {

// The display byte of one sample on the 16-bit path: without gains the
// sample's high byte; with gains the high byte of sample x gain + 0.5,
// truncated and limited to 0..65535 (a NaN product gives 0).
uint8_t ReferenceDisplay16(uint16_t sample, double gain, bool gainsActive) {
  if (!gainsActive) return static_cast<uint8_t>(sample >> 8);
  const double level = sample * gain + 0.5;
  uint32_t limited = 0;
  if (level >= 65535.0) {
    limited = 65535;
  } else if (level > 0.0) {
    limited = static_cast<uint32_t>(level);
  }
  return static_cast<uint8_t>(limited >> 8);
}

// 256 x 256 pixels: red, green and blue each run through all 65536 samples,
// in three different orders.
std::vector<uint16_t> EverySampleOnEveryChannel() {
  std::vector<uint16_t> raw(65536 * 3);
  for (uint32_t i = 0; i < 65536; ++i) {
    raw[i * 3] = static_cast<uint16_t>(i);
    raw[i * 3 + 1] = static_cast<uint16_t>(65535 - i);
    raw[i * 3 + 2] = static_cast<uint16_t>(i * 40503u);  // odd factor: a permutation
  }
  return raw;
}

// Converts the whole image and returns the first sample (index into `raw`)
// whose display byte differs from the reference, or -1.
long FirstMismatch(const std::vector<uint16_t>& raw, const ColorMaps& maps, const double gains[3], bool active) {
  std::vector<uint8_t> display(raw.size(), 0xA5);
  ConvertRect(raw.data(), display.data(), 256, 256, {0, 0, 256, 256}, maps, ConversionPath::kMap16);
  for (size_t k = 0; k < raw.size(); ++k)
    if (display[k] != ReferenceDisplay16(raw[k], gains[k % 3], active)) return static_cast<long>(k);
  return -1;
}

TEST(Map16Conversion, EverySampleMatchesTheGainFormula) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    double red, green, blue;
  };
  const Case cases[] = {
      {"unit gains, active", 1.0, 1.0, 1.0},
      {"zero", 0.0, 0.0, 0.0},
      {"fractional", 0.5, 1.0 / 3.0, 0.999},
      {"near one", 1.00001, 255.0 / 256.0, 0.99999},
      {"colour balance", 1.3, 0.9, 1.1},
      {"doubling", 2.0, 1.5, 256.0},
      {"large", 1000.0, 65535.0, 1e300},
      {"tiny", 1e-300, 1.0 / 65536.0, 1.0 / 131072.0},
      {"not finite or negative", kInf, kNaN, -1.0},
  };
  const auto raw = EverySampleOnEveryChannel();
  const auto curve = viewtest::DisplayCurve(false);
  {
    const double unit[3] = {1.0, 1.0, 1.0};
    EXPECT_EQ(FirstMismatch(raw, *curve->Maps(), unit, false), -1) << "gains off";
  }
  for (const Case& c : cases) {
    const double gains[3] = {c.red, c.green, c.blue};
    curve->SetGains(c.red, c.green, c.blue);
    EXPECT_EQ(FirstMismatch(raw, *curve->Maps(), gains, true), -1) << c.name;
    // The 16-bit path does not use the curve: a rebuilt (inverted) table
    // keeps the gains and changes nothing.
    curve->negative = !curve->negative;
    curve->BuildLut();
    EXPECT_EQ(FirstMismatch(raw, *curve->Maps(), gains, true), -1) << c.name << ", table rebuilt";
  }
  curve->ResetGains();
  const double unit[3] = {1.0, 1.0, 1.0};
  EXPECT_EQ(FirstMismatch(raw, *curve->Maps(), unit, false), -1) << "gains reset";
}

}  // namespace
