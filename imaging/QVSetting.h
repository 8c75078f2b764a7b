#pragma once
// Base of every named setting record (the record's kind, its name and whether
// the settings pages may change or delete it) and the keyword-line codec of
// the settings text format: one key, one blank and a value text per line.
//
// Text is UTF-8 in memory and on disk; a line whose bytes are not valid UTF-8
// is taken as Latin-1 byte by byte, so every name read is valid UTF-8.
// Numbers are written and read with "." whatever the user's locale.  Every
// reader parses into a temporary and assigns the field only when the whole
// number was read, so a malformed value keeps the field's previous value.
//
// A record reads its block with ReadBlock (the caller has consumed the Begin
// line):
//
//   void SizeSetting::Read(std::istream& in) {
//     ReadBlock(in, "EndSizeSetting", [&](const std::string& key, const std::string& value) {
//       if (key == "Resolution") return ReadNumber(value, Resolution), true;
//       ...
//       return false;  // not ours: the shared keys (SettingName, Changeable) or skipped
//     });
//   }
//
// and writes it with WriteKeyword (Begin), QVSetting::Write (the shared
// lines), its own Write* lines and WriteKeyword (End).  Lines end in CR LF.

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <type_traits>

using SettingKind = int16_t;

inline constexpr SettingKind kSettingKindNone = 0;
inline constexpr SettingKind kSettingKindSize = 1;
inline constexpr SettingKind kSettingKindExposure = 2;
inline constexpr SettingKind kSettingKindCurve = 3;
inline constexpr SettingKind kSettingKindCamera = 4;
inline constexpr SettingKind kSettingKindHistogram = 6;

// A colour: red in the low byte, green in the next, blue in the third; the top
// byte is 0.
using SettingColor = uint32_t;
constexpr SettingColor MakeSettingColor(uint8_t red, uint8_t green, uint8_t blue) {
  return static_cast<SettingColor>(red) | (static_cast<SettingColor>(green) << 8) |
         (static_cast<SettingColor>(blue) << 16);
}

class QVSetting {
 public:
  // Longest line the reader takes (bytes, without the line end); a longer one
  // is consumed and ignored, so a binary file read by mistake cannot exhaust
  // memory.
  static constexpr size_t kMaxLineLength = 64 * 1024;

  QVSetting() = default;
  QVSetting(const QVSetting&) = default;
  QVSetting& operator=(const QVSetting&) = default;
  virtual ~QVSetting() = default;

  // Reads the record's block after its Begin line; the base reads nothing.
  virtual void Read(std::istream& in);
  // Writes the record's block; the base writes the shared lines "SettingName"
  // and "Changeable".
  virtual void Write(std::ostream& out) const;

  void SetName(std::string_view name) { SettingName = std::string(name); }
  void GetName(std::string& out) const { out = SettingName; }
  const std::string& GetName() const { return SettingName; }
  bool IsChangeable() const { return Changeable; }
  void ClearChangeable() { Changeable = false; }

  // ---- reading ----

  // Reads one line up to the next line feed (consumed, not kept; a carriage
  // return before it is dropped) and splits it at its first blank: the key
  // before it, the value text after it (further blanks included).  A line
  // without a blank is all key with an empty value.  A line longer than
  // kMaxLineLength gives an empty key and value.  False when the stream held
  // no more characters.
  static bool ReadLine(std::istream& in, std::string& key, std::string& value);

  // Reads lines until `endKey` or the end of the stream.  `field` is given
  // every other line and returns whether it took the key; keys it does not
  // take go to ReadBaseField.
  void ReadBlock(std::istream& in, std::string_view endKey,
                 const std::function<bool(const std::string& key, const std::string& value)>& field);

  // The shared keys: "SettingName" (quoted text) and "Changeable" (ReadBool).
  // True when the key was one of them; every other key is ignored.
  bool ReadBaseField(std::string_view key, std::string_view value);

  // The text between the first two double quotes; to the end of the value
  // when the closing quote is missing; the whole value when it holds no
  // quote.  No escapes.
  static std::string ExtractQuoted(std::string_view value);
  static void ReadQuotedToCString(std::string_view value, std::string& out) { out = ExtractQuoted(value); }
  // The quoted text into a character field of `size` bytes (terminator
  // included), cut on a character boundary when it does not fit.
  static void ReadQuotedToBuffer(std::string_view value, char* field, size_t size);
  template <size_t N>
  static void ReadQuotedToBuffer(std::string_view value, char (&field)[N]) {
    ReadQuotedToBuffer(value, field, N);
  }

  // True only when the quoted text of the value is exactly "true".
  static bool ReadBool(std::string_view value);

  // One number at the start of the value text, as a stream extraction reads
  // it: leading blanks skipped, an optional sign, digits (for floating types a
  // fraction and an exponent); reading stops at the first character that
  // cannot continue the number.  The field is assigned only when a number was
  // read that fits its type; "nan", "inf" and a "-" before an unsigned number
  // are refused.  Returns whether the field took the value.
  template <typename T>
  static bool ReadNumber(std::string_view value, T& field) {
    T parsed{};
    if (!ParseNumber(value, parsed)) return false;
    field = parsed;
    return true;
  }

  // Three numbers red, green, blue, each a signed 16-bit value of which the
  // low 8 bits are kept.  The colour is assigned only when all three were
  // read; returns whether it was.
  static bool ParseRGB(std::string_view value, SettingColor& colour);
  // Four unsigned 16-bit numbers red, green, blue, alpha; bits 8..15 of each
  // of the first three are kept, alpha is dropped.  Assigned only when all
  // four were read.
  static bool ParseRGB16(std::string_view value, SettingColor& colour);

  // Reads a number from the front of `rest` and moves `rest` past it.  False
  // (rest unchanged) when no number of type T stands there.
  template <typename T>
  static bool ParseNumber(std::string_view& rest, T& out);

  // ---- writing (each line ends in CR LF) ----

  static void WriteKeyword(std::ostream& out, std::string_view key);
  static void WriteBool(std::ostream& out, std::string_view key, bool value);
  // Key, blank, the text in double quotes.  CR and LF in the text are written
  // as blanks (they would split the line); quotes are not escaped.
  static void WriteQuotedText(std::ostream& out, std::string_view key, std::string_view text);
  static void WriteQuotedCString(std::ostream& out, std::string_view key, std::string_view text) {
    WriteQuotedText(out, key, text);
  }
  static void WriteQuotedStdString(std::ostream& out, std::string_view key, std::string_view text) {
    WriteQuotedText(out, key, text);
  }
  // Key, blank, the text as it stands (CR and LF as blanks).
  static void WriteRawText(std::ostream& out, std::string_view key, std::string_view text);
  static void WriteRawStdString(std::ostream& out, std::string_view key, std::string_view text) {
    WriteRawText(out, key, text);
  }
  // General notation with 6 significant digits ("%g" in the C locale).
  static void WriteDouble(std::ostream& out, std::string_view key, double value);
  static void WriteUnsigned(std::ostream& out, std::string_view key, uint32_t value);
  static void WriteLong(std::ostream& out, std::string_view key, int32_t value);
  static void WriteUShort(std::ostream& out, std::string_view key, uint16_t value);
  static void WriteShort(std::ostream& out, std::string_view key, int16_t value);
  // Key, blank, red, blank, green, blank, blue in decimal.
  static void WriteRGB(std::ostream& out, std::string_view key, SettingColor colour);

  // The double as WriteDouble writes it.
  static std::string FormatDouble(double value);

  SettingKind kind = kSettingKindNone;  // set by each record class's constructor
  std::string SettingName;              // empty until named
  bool Changeable = true;               // false: built-in record, never updated or deleted
};

// Text as valid UTF-8: valid sequences kept, every other byte taken as a
// Latin-1 character.
std::string SettingTextToUtf8(std::string_view bytes);

// Whether a text reads back whole from a quoted line: it holds no double
// quote (the reader ends the value at the next one) and no CR or LF (the
// writer would turn them into blanks).  Names and paths the user enters are
// refused where they are entered unless they keep this.
bool KeepsInQuotedLine(std::string_view text);

extern template bool QVSetting::ParseNumber<int8_t>(std::string_view&, int8_t&);
extern template bool QVSetting::ParseNumber<uint8_t>(std::string_view&, uint8_t&);
extern template bool QVSetting::ParseNumber<int16_t>(std::string_view&, int16_t&);
extern template bool QVSetting::ParseNumber<uint16_t>(std::string_view&, uint16_t&);
extern template bool QVSetting::ParseNumber<int32_t>(std::string_view&, int32_t&);
extern template bool QVSetting::ParseNumber<uint32_t>(std::string_view&, uint32_t&);
extern template bool QVSetting::ParseNumber<int64_t>(std::string_view&, int64_t&);
extern template bool QVSetting::ParseNumber<uint64_t>(std::string_view&, uint64_t&);
extern template bool QVSetting::ParseNumber<float>(std::string_view&, float&);
extern template bool QVSetting::ParseNumber<double>(std::string_view&, double&);
