#pragma once
// UTF-8, the program's text in memory and in its files: one decoder for
// every place that takes a text apart character by character.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// The character at the front of `text`: its code point and the bytes it
// takes.  `length` is 0 when the front is not a whole, valid sequence (a
// stray continuation byte, a cut sequence, an overlong form, a surrogate or
// a code point past U+10FFFF); `code` is then the first byte.  Never reads
// past the view.  An empty view gives length 0.
struct Utf8Char {
  uint32_t code = 0;
  size_t length = 0;
};
Utf8Char DecodeUtf8(std::string_view text);

// Appends the UTF-8 sequence of `code` (at most U+10FFFF, no surrogate).
void AppendUtf8(std::string& out, uint32_t code);

}  // namespace platform
