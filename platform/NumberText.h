#pragma once
// Numbers as text the same under every locale: printf and strtod as they
// behave in the "C" locale (decimal point "."), whatever locale the process
// or the calling thread runs under.  The user's locale (a German one writes
// 1.5 as "1,5") never reaches a read-out, an edit or a file.  Any thread.

#include <cstddef>
#include <string>

namespace platform {

// snprintf in the C locale.
int CFormat(char* buffer, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
// The same into a string.
std::string CFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));

// strtod in the C locale: leading white space skipped, `*end` (when given)
// just past the number, or at `text` when it does not start with one.
double CStrtod(const char* text, char** end);

}  // namespace platform
