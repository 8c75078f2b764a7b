#pragma once
// A locale whose decimal separator is a comma (German, de_DE.UTF-8), for tests
// that check that texts do not follow the user's locale.  When the system has
// none installed it is built with localedef into a temporary folder, so it is
// there on any machine with the locale sources, also for a normal user.
//
//   const locale_t german = testsupport::DecimalCommaLocale();
//   if (!german) GTEST_SKIP() << testsupport::kNoDecimalCommaLocale;
//   const locale_t previous = uselocale(german);   // this thread only
//   ...
//   uselocale(previous);
//
// The locale lives for the rest of the process; do not free it.

#include <locale.h>

namespace testsupport {

inline constexpr const char* kNoDecimalCommaLocale =
    "no de_DE.UTF-8 locale is installed and none could be built with localedef";

// (locale_t)0 when none can be had.  Checks that the locale really writes
// 1.5 as "1,5".
locale_t DecimalCommaLocale();

}  // namespace testsupport
