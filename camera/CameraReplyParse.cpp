/*
 * Reads hexadecimal and decimal fields through one digit loop that differs only in base and digit
 * limit. The caller's pos moves only on success, so after a refusal it still marks where the field
 * began.
 */
#include "camera/CameraReplyParse.h"

#include "platform/HexDigits.h"

namespace {
std::optional<uint32_t> ParseDigits(std::string_view text, size_t& pos, size_t maxDigits, uint32_t base) {
  size_t p = pos;
  while (p < text.size() && (text[p] == ' ' || text[p] == '\t')) ++p;
  uint64_t value = 0;
  size_t digits = 0;
  while (p < text.size()) {
    const char c = text[p];
    const int d = base == 16 ? platform::HexDigitValue(c) : (c >= '0' && c <= '9' ? c - '0' : -1);
    if (d < 0) break;
    // Leading zeros count towards the limit: with maxDigits 2, "00A" is refused at its third
    // digit.
    if (++digits > maxDigits) return std::nullopt;
    value = value * base + static_cast<uint64_t>(d);
    ++p;
  }
  if (digits == 0 || value > UINT32_MAX) return std::nullopt;
  pos = p;
  return static_cast<uint32_t>(value);
}
}  // namespace

std::optional<uint32_t> ParseHexField(std::string_view text, size_t& pos, size_t maxDigits) {
  // Eight hexadecimal digits reach at most FFFFFFFF, so the result fits 32 bits.
  if (maxDigits < 1 || maxDigits > 8) maxDigits = 8;
  return ParseDigits(text, pos, maxDigits, 16);
}

std::optional<uint32_t> ParseDecimalField(std::string_view text, size_t& pos, size_t maxDigits) {
  if (maxDigits < 1 || maxDigits > 9) maxDigits = 9;
  return ParseDigits(text, pos, maxDigits, 10);
}
