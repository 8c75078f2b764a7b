#pragma once
// Strict readers for the numbers in camera replies.  A field is optional
// blanks followed by digits; "no digits" is reported as such (nullopt), never
// as 0, and a number with more digits than the field allows is refused.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

// Reads a hexadecimal number (upper or lower case) starting at pos, after
// blanks.  At most maxDigits digits (1..8); more digits, or none, give nullopt.
// On success pos is left after the last digit.
std::optional<uint32_t> ParseHexField(std::string_view text, size_t& pos, size_t maxDigits = 8);
// The same for a decimal number of at most maxDigits digits (1..9).
std::optional<uint32_t> ParseDecimalField(std::string_view text, size_t& pos, size_t maxDigits = 9);

// Single-field forms reading from pos (a copy).
inline std::optional<uint32_t> ParseHexAt(std::string_view text, size_t pos, size_t maxDigits = 8) {
  return ParseHexField(text, pos, maxDigits);
}
inline std::optional<uint32_t> ParseDecimalAt(std::string_view text, size_t pos, size_t maxDigits = 9) {
  return ParseDecimalField(text, pos, maxDigits);
}
