// Read-out texts of the exposure and size models, in the C locale and under a
// locale whose decimal separator is a comma.

#include <gtest/gtest.h>

#include <clocale>
#include <limits>
#include <locale.h>
#include <vector>
#include <cstdio>
#include <cstdlib>
#include <locale>
#include <string>

#include "imaging/ReadoutFormat.h"
#include "tests/support/DecimalCommaLocale.h"

namespace {

using namespace imaging;

struct FormatCase {
  std::string text, expected;
};

std::vector<FormatCase> AllCases() {
  return {
      {FormatIsoText(141, 100), "141"},
      {FormatIsoText(141, 50), " 70"},  // 70.5 truncated
      {FormatIsoText(200, 200), "400"},
      {FormatDensityUnits(19.89), "19.9"},
      {FormatDensityUnits(0.04), "0.0"},
      {FormatDensityUnits(1.06), "1.1"},
      {FormatDensityUnits(-30), "-30.0"},
      {FormatMinutesSeconds(0), "00:00"},
      {FormatMinutesSeconds(3725), "62:05"},
      {FormatMinutesSeconds(59), "00:59"},
      {FormatMinutesSeconds(-5), "00:00"},
      {FormatMinutesSeconds(6000 * 60), "6000:00"},
      {FormatMinutesSeconds(int64_t{100'000'000} * 60 + 1), "100000000:01"},  // beyond 32 bits
      {FormatMinutesSeconds(0, 1), "0:00"},  // the file manager's remaining time
      {FormatMinutesSeconds(125, 1), "2:05"},
      {FormatMinutesSeconds(3725, 1), "62:05"},
      {FormatMinutesSeconds(-1, 1), "0:00"},
      {FormatFileSize(1048575), "1024.0 Kb"},
      {FormatFileSize(1048576), "1.0 Mb"},
      {FormatFileSize(105000000), "100.1 Mb"},
      {FormatFileSize(0), "0.0 Kb"},
      {FormatPercent(100), "100%"},
      {FormatPercent(12.5), " 12%"},  // printf rounds half to even
      {FormatPercent(4.6), "  5%"},
      {FormatSizeDimension(5000.4, true), "5000"},
      {FormatSizeDimension(20, false), "20.00"},
      {FormatSizeDimension(40, true), "  40"},
      {FormatSizeDimension(1.99992, false), "2.00"},
      {FormatResolution(300, true), "  "},
      {FormatResolution(118.11023622, false), " 118.11"},
      {FormatResolution(300, false), " 300.00"},
      {FormatPixelDimensions(7000, 5000), " 7000 h x  5000 v"},
      {FormatPixelDimensions(0, 40), "      h x    40 v"},  // "%5.0d" prints no digit for 0
      {FormatImageSize(7000, 5000, 300, true), " 7000 x  5000"},
      {FormatImageSize(23.333, 16.6667, 300, false), "23.33 x 16.67 at 300.0"},
      {FormatPreviewDimensions(625, 875), "625 pixels x 875 lines"},
      {FormatFixed(2.5, 0, 0), "2"},
      {FormatFixed(-0.04, 4, 1), "-0.0"},
      {FormatFixed(1e300, 0, 0).substr(0, 4), "1000"},
  };
}

TEST(ReadoutFormat, FixedFormats) {
  for (const FormatCase& c : AllCases()) EXPECT_EQ(c.text, c.expected);
  // Non-finite values do not crash and keep the field width.
  EXPECT_EQ(FormatFixed(std::numeric_limits<double>::infinity(), 5, 2), "  inf");
  EXPECT_EQ(FormatDensityUnits(std::numeric_limits<double>::quiet_NaN()), "nan");
}

// The same texts while the thread runs under a German locale (decimal comma).
TEST(ReadoutFormat, IgnoresTheUsersLocale) {
  const locale_t german = testsupport::DecimalCommaLocale();
  if (!german) GTEST_SKIP() << testsupport::kNoDecimalCommaLocale;
  const locale_t previous = uselocale(german);
  char probe[16];
  std::snprintf(probe, sizeof probe, "%.1f", 1.5);
  EXPECT_STREQ(probe, "1,5") << "the locale under test must use a decimal comma";

  for (const FormatCase& c : AllCases()) EXPECT_EQ(c.text, c.expected);

  uselocale(previous);
}

}  // namespace
