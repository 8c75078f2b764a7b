/*
 * Formats and parses numbers in the C locale. Both CFormat forms go through FormatInC, which
 * switches the calling thread's locale for one vsnprintf call and then restores it, while CStrtod
 * hands the locale to strtod_l. If the C locale cannot be made, they use the current one.
 */
#include "platform/NumberText.h"

#include <locale.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace platform {

namespace {

// The C locale, made once and kept for the process.
locale_t CLocale() {
  static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return c;
}

// Runs vsnprintf with the calling thread in the C locale for the call.
int FormatInC(char* buffer, size_t size, const char* format, va_list args) {
  const locale_t c = CLocale();
  const locale_t previous = c ? uselocale(c) : static_cast<locale_t>(nullptr);
  const int n = std::vsnprintf(buffer, size, format, args);
  if (c) uselocale(previous);
  return n;
}

}  // namespace

int CFormat(char* buffer, size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = FormatInC(buffer, size, format, args);
  va_end(args);
  return n;
}

std::string CFormat(const char* format, ...) {
  char small[128];
  va_list args;
  va_start(args, format);
  // The first pass uses up `args`, so a second pass needs its own copy.
  va_list again;
  va_copy(again, args);
  const int n = FormatInC(small, sizeof small, format, args);
  va_end(args);
  std::string out;
  if (n < 0) {
    va_end(again);
    return out;
  }
  // `n` leaves out the closing zero: 127 characters fit in the 128 bytes, while 128 need a second
  // pass into 129.
  if (static_cast<size_t>(n) < sizeof small) {
    out.assign(small, static_cast<size_t>(n));
  } else {
    std::vector<char> large(static_cast<size_t>(n) + 1);
    FormatInC(large.data(), large.size(), format, again);
    out.assign(large.data(), static_cast<size_t>(n));
  }
  va_end(again);
  return out;
}

double CStrtod(const char* text, char** end) {
  const locale_t c = CLocale();
  if (c) return strtod_l(text, end, c);
  return std::strtod(text, end);
}

}  // namespace platform
