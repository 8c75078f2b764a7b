/*
 * Joins the build's version numbers and the compiler's date into one line, made on the first
 * request and copied out afterwards.
 */
#include "app/shell/VersionText.h"

#include <cstdio>
#include <sstream>

#include "Version.h"

#ifndef PELORIN_VERSION_TWEAK
// Without a tweak number the build takes the release wording.
#define PELORIN_VERSION_TWEAK 0
#endif

std::string FormatVersionText(int a, int b, int c, int d, const std::string& buildDate) {
  // A longer line is cut at 159 characters.
  char text[160];
  if (d != 0) {
    std::snprintf(text, sizeof text, "Version: %d.%d.%db%d (BETA RELEASE - %s)", a, b, c, d, buildDate.c_str());
  } else {
    std::snprintf(text, sizeof text, "Version: %d.%d.%d - %s", a, b, c, buildDate.c_str());
  }
  return text;
}

std::string FormatBuildDate(const char* compilerDate) {
  std::istringstream in(compilerDate ? compilerDate : "");
  std::string month, day, year;
  in >> month >> day >> year;
  // Null or fewer than three words gives an empty date; >> has already skipped the padding blank
  // before a one-digit day.
  if (month.empty() || day.empty() || year.empty()) return {};
  return month + ' ' + day + ' ' + year;
}

std::string GetVersionText() {
  static const std::string text = FormatVersionText(PELORIN_VERSION_MAJOR, PELORIN_VERSION_MINOR,
                                                    PELORIN_VERSION_PATCH, PELORIN_VERSION_TWEAK,
                                                    FormatBuildDate(__DATE__));
  return text;
}
