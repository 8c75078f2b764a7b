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

#include <string>

namespace testsupport {

inline constexpr const char* kNoDecimalCommaLocale =
    "no de_DE.UTF-8 locale is installed and none could be built with localedef";

// (locale_t)0 when none can be had.  Checks that the locale really writes
// 1.5 as "1,5".
locale_t DecimalCommaLocale();

// For a whole test program run under a locale (the widget tests' main under
// PELORIN_TEST_LOCALE): makes `name` ("de_DE.UTF-8") one that setlocale finds,
// for this process and those it starts.  When the system has none installed
// it is built with localedef into `folder` (once for all test programs: they
// take turns under a lock there) and LOCPATH is set to the folder.  False
// when it cannot be had.
bool ProvideLocale(const std::string& name, const std::string& folder);

}  // namespace testsupport
