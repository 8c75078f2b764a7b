/*
 * Turns settings text into fields and fields into text, one keyword line at a time. ReadBlock
 * pulls lines through ReadLine, offers each key and value to the record's callback and passes what
 * that declines to ReadBaseField. Values then go through ExtractQuoted for text and flags, or
 * ParseNumber for numbers, which changes its outputs only on success. On the writing side the
 * typed writers format a value and end in WriteLine. Only the stream carries state between calls,
 * so the order of lines in a block matters solely for its end key.
 */
#include "imaging/QVSetting.h"

#include <cmath>
#include <cstdio>
#include <istream>
#include <limits>
#include <ostream>
#include <streambuf>

#include "camera/CameraText.h"
#include "platform/Utf8.h"

namespace {

// Written byte for byte. A stream opened in text mode on Windows would add a second carriage
// return, and ReadLine drops only one, so output streams need binary mode.
constexpr std::string_view kLineEnd = "\r\n";

bool IsStreamBlank(char c) {
  // What a stream extraction skips before a number.
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Uses unformatted output, so a width, fill or locale set on the stream cannot alter the line.
// Write errors stay in the stream's state for the caller to check.
void WriteLine(std::ostream& out, std::string_view key, std::string_view value) {
  out.write(key.data(), static_cast<std::streamsize>(key.size()));
  out.put(' ');
  out.write(value.data(), static_cast<std::streamsize>(value.size()));
  out.write(kLineEnd.data(), static_cast<std::streamsize>(kLineEnd.size()));
}

// The text with CR and LF as blanks.
std::string OneLine(std::string_view text) {
  std::string line(text);
  for (char& c : line) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return line;
}

template <typename T>
void WriteInteger(std::ostream& out, std::string_view key, T value) {
  // The longest 64-bit integer takes 20 characters with its sign, so to_chars cannot run out of
  // room and its error code needs no test.
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  WriteLine(out, key, std::string_view(buffer, static_cast<size_t>(result.ptr - buffer)));
}

}  // namespace

std::string SettingTextToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    const platform::Utf8Char c = platform::DecodeUtf8(bytes);
    // A length of 0 marks a byte that starts no valid sequence. Both branches remove at least one
    // byte, so the loop ends. A lone E9 becomes the two bytes C3 A9, so the result can outgrow the
    // reserved size.
    if (c.length > 0) {
      out.append(bytes.substr(0, c.length));
      bytes.remove_prefix(c.length);
    } else {
      platform::AppendUtf8(out, c.code);  // Latin-1: the code point is the byte
      bytes.remove_prefix(1);
    }
  }
  return out;
}

bool KeepsInQuotedLine(std::string_view text) { return text.find_first_of("\"\r\n") == std::string_view::npos; }

void QVSetting::Read(std::istream& /*in*/) {}

void QVSetting::Write(std::ostream& out) const {
  WriteQuotedCString(out, "SettingName", SettingName);
  WriteBool(out, "Changeable", Changeable);
}

bool QVSetting::ReadLine(std::istream& in, std::string& key, std::string& value) {
  key.clear();
  value.clear();
  // Characters come straight from the buffer, which leaves the stream's flags untouched, so this
  // function has to set eofbit and failbit itself.
  std::streambuf* buffer = in.rdbuf();
  if (!buffer || !in.good()) {
    in.setstate(std::ios::failbit);
    return false;
  }
  std::string line;
  bool any = false;
  bool tooLong = false;
  for (;;) {
    const int c = buffer->sbumpc();
    if (c == std::char_traits<char>::eof()) {
      in.setstate(std::ios::eofbit);
      // Text before the end of the stream still counts as a line, even without a line feed. The
      // next call then finds the stream no longer good and returns false.
      break;
    }
    any = true;
    if (c == '\n') break;
    if (line.size() < kMaxLineLength + 1) {  // one more, for a carriage return before the line feed
      line.push_back(static_cast<char>(c));
    } else {
      tooLong = true;
    }
  }
  if (!any) {
    in.setstate(std::ios::failbit);
    return false;
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  // The second test catches a line of exactly one byte too many that did not end in a carriage
  // return. Returning true with an empty key lets ReadBlock carry on with the next line.
  if (tooLong || line.size() > kMaxLineLength) return true;
  const std::string text = SettingTextToUtf8(line);
  // Only the first blank splits: the line Name "A B" gives the key Name and the value "A B" with
  // its quotes. A line that starts with a blank has an empty key.
  const size_t blank = text.find(' ');
  if (blank == std::string::npos) {
    key = text;
  } else {
    key = text.substr(0, blank);
    value = text.substr(blank + 1);
  }
  return true;
}

void QVSetting::ReadBlock(std::istream& in, std::string_view endKey,
                          const std::function<bool(const std::string&, const std::string&)>& field) {
  std::string key;
  std::string value;
  // If the end line is missing, reading goes on to the end of the stream and takes in the blocks
  // that follow.
  while (ReadLine(in, key, value)) {
    if (key == endKey) return;
    // The callback's result says whether the key was its own, not whether the value could be
    // parsed. A record that returns true for a malformed number simply keeps its old field.
    if (!field || !field(key, value)) ReadBaseField(key, value);
  }
}

bool QVSetting::ReadBaseField(std::string_view key, std::string_view value) {
  if (key == "SettingName") {
    ReadQuotedToCString(value, SettingName);
    return true;
  }
  if (key == "Changeable") {
    // Unlike a malformed number, a malformed flag does not keep the old value: anything but true
    // makes the record unchangeable.
    Changeable = ReadBool(value);
    return true;
  }
  return false;
}

std::string QVSetting::ExtractQuoted(std::string_view value) {
  const size_t open = value.find('"');
  if (open == std::string_view::npos) return std::string(value);
  const std::string_view rest = value.substr(open + 1);
  // When no closing quote is found, find returns npos and substr takes the rest. So "A" "B" gives
  // A, and an unclosed "A gives A as well.
  return std::string(rest.substr(0, rest.find('"')));
}

void QVSetting::ReadQuotedToBuffer(std::string_view value, char* field, size_t size) {
  if (!field || size == 0) return;
  // Never ending inside a UTF-8 sequence.
  const std::string text = CutOnCharacter(ExtractQuoted(value), size - 1);
  // The copy writes no terminator, hence the next line. The cut to size - 1 leaves room for it,
  // and the early return for size 0 keeps that subtraction from wrapping.
  text.copy(field, text.size());
  field[text.size()] = '\0';
}

bool QVSetting::ReadBool(std::string_view value) { return ExtractQuoted(value) == "true"; }

template <typename T>
bool QVSetting::ParseNumber(std::string_view& rest, T& out) {
  // All work is done on this copy; rest and out are set together at the end. From "12 34 56" the
  // first call yields 12 and leaves " 34 56", whose blank the next call skips.
  std::string_view s = rest;
  while (!s.empty() && IsStreamBlank(s.front())) s.remove_prefix(1);
  bool negative = false;
  // The sign is taken by hand because from_chars accepts no plus sign.
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  // A digit (or for floating types a point and a digit) must follow the sign:
  // this refuses "nan", "inf", "+-1" and a lone sign.
  if (s.empty()) return false;
  if constexpr (std::is_floating_point_v<T>) {
    if (!IsDigit(s.front()) && !(s.front() == '.' && s.size() > 1 && IsDigit(s[1]))) return false;
  } else {
    if (!IsDigit(s.front())) return false;
    if (std::is_unsigned_v<T> && negative) return false;
  }
  T parsed{};
  const char* const begin = s.data();
  const char* const end = s.data() + s.size();
  std::from_chars_result result{};
  if constexpr (std::is_floating_point_v<T>) {
    // from_chars ignores the locale, so the decimal separator is a point everywhere. A value
    // beyond the type's range, such as 1e999, reports an error and is refused.
    result = std::from_chars(begin, end, parsed, std::chars_format::general);
    if (result.ec != std::errc() || !std::isfinite(parsed)) return false;
    if (negative) parsed = -parsed;
  } else if constexpr (std::is_signed_v<T>) {
    // Parse the magnitude with its sign so that the type's minimum fits.
    using Wide = long long;
    Wide magnitude = 0;
    result = std::from_chars(begin, end, magnitude);
    if (result.ec != std::errc()) return false;
    // For int16_t, "-32768" is read as 32768 and negated, which fits, while "32768" is refused by
    // the range test.
    const Wide value = negative ? -magnitude : magnitude;
    if (value < std::numeric_limits<T>::min() || value > std::numeric_limits<T>::max()) return false;
    parsed = static_cast<T>(value);
  } else {
    result = std::from_chars(begin, end, parsed);
    if (result.ec != std::errc()) return false;
  }
  out = parsed;
  rest = std::string_view(result.ptr, static_cast<size_t>(end - result.ptr));
  return true;
}

// The template's body is visible only in this source file, so a further number type needs a line
// here and its extern twin in the header, or callers will not link.
template bool QVSetting::ParseNumber<int8_t>(std::string_view&, int8_t&);
template bool QVSetting::ParseNumber<uint8_t>(std::string_view&, uint8_t&);
template bool QVSetting::ParseNumber<int16_t>(std::string_view&, int16_t&);
template bool QVSetting::ParseNumber<uint16_t>(std::string_view&, uint16_t&);
template bool QVSetting::ParseNumber<int32_t>(std::string_view&, int32_t&);
template bool QVSetting::ParseNumber<uint32_t>(std::string_view&, uint32_t&);
template bool QVSetting::ParseNumber<int64_t>(std::string_view&, int64_t&);
template bool QVSetting::ParseNumber<uint64_t>(std::string_view&, uint64_t&);
template bool QVSetting::ParseNumber<float>(std::string_view&, float&);
template bool QVSetting::ParseNumber<double>(std::string_view&, double&);

bool QVSetting::ParseRGB(std::string_view value, SettingColor& colour) {
  int16_t red = 0, green = 0, blue = 0;
  // Each call moves the local view past the number it read. Masking wraps rather than limits: 300
  // becomes 44 and -1 becomes 255, while 40000 does not fit and leaves the colour alone.
  if (!ParseNumber(value, red) || !ParseNumber(value, green) || !ParseNumber(value, blue)) return false;
  colour = MakeSettingColor(static_cast<uint8_t>(red & 0xFF), static_cast<uint8_t>(green & 0xFF),
                            static_cast<uint8_t>(blue & 0xFF));
  return true;
}

bool QVSetting::ParseRGB16(std::string_view value, SettingColor& colour) {
  uint16_t red = 0, green = 0, blue = 0, alpha = 0;
  if (!ParseNumber(value, red) || !ParseNumber(value, green) || !ParseNumber(value, blue) ||
      !ParseNumber(value, alpha))
    return false;
  // The high byte is kept, so 65535 gives 255 and anything below 256 gives 0.
  colour = MakeSettingColor(static_cast<uint8_t>(red >> 8), static_cast<uint8_t>(green >> 8),
                            static_cast<uint8_t>(blue >> 8));
  return true;
}

void QVSetting::WriteKeyword(std::ostream& out, std::string_view key) {
  // No blank follows the key, so ReadLine returns the whole line as the key and ReadBlock can
  // match it with its end key.
  out.write(key.data(), static_cast<std::streamsize>(key.size()));
  out.write(kLineEnd.data(), static_cast<std::streamsize>(kLineEnd.size()));
}

void QVSetting::WriteBool(std::ostream& out, std::string_view key, bool value) {
  WriteLine(out, key, value ? "true" : "false");
}

void QVSetting::WriteQuotedText(std::ostream& out, std::string_view key, std::string_view text) {
  WriteLine(out, key, "\"" + OneLine(text) + "\"");
}

void QVSetting::WriteRawText(std::ostream& out, std::string_view key, std::string_view text) {
  WriteLine(out, key, OneLine(text));
}

std::string QVSetting::FormatDouble(double value) {
  char buffer[32];
  // Six digits lose precision: 33.33333333 is written as 33.3333, and 1234567 as 1.23457e+06. Code
  // that reads such values back must allow for the difference.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6);
  return std::string(buffer, static_cast<size_t>(result.ptr - buffer));
}

void QVSetting::WriteDouble(std::ostream& out, std::string_view key, double value) {
  WriteLine(out, key, FormatDouble(value));
}

void QVSetting::WriteUnsigned(std::ostream& out, std::string_view key, uint32_t value) {
  WriteInteger(out, key, value);
}
void QVSetting::WriteLong(std::ostream& out, std::string_view key, int32_t value) { WriteInteger(out, key, value); }
void QVSetting::WriteUShort(std::ostream& out, std::string_view key, uint16_t value) {
  WriteInteger(out, key, value);
}
void QVSetting::WriteShort(std::ostream& out, std::string_view key, int16_t value) { WriteInteger(out, key, value); }

void QVSetting::WriteRGB(std::ostream& out, std::string_view key, SettingColor colour) {
  char buffer[16];
  // At most 11 characters and a terminator ("255 255 255"), so the 16 bytes suffice. ParseRGB
  // reads the same order back.
  const int n = std::snprintf(buffer, sizeof buffer, "%u %u %u", colour & 0xFF, (colour >> 8) & 0xFF,
                              (colour >> 16) & 0xFF);
  WriteLine(out, key, std::string_view(buffer, static_cast<size_t>(n)));
}
