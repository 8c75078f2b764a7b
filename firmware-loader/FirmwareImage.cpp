/*
 * Checks a firmware image held as text, line by line, and splits it into records. CheckImage tests
 * the opening characters, then the framing, digits and record rules of each line, and stops at the
 * first fault with a message naming that line. DSP records are checked for length and running
 * number, CPU records for byte count and checksum.
 */
#include "firmware-loader/FirmwareImage.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "platform/HexDigits.h"

namespace zenfro {

namespace {

using platform::HexDigitValue;

// A DSP record: "T" followed by exactly this many hexadecimal digits (the
// line number in the first two).
constexpr size_t kDspRecordDigits = 132;

// index counts bytes, not digits: in "0A1F" index 1 gives 1 * 16 + 15 = 31. The digits must
// already be known to be hexadecimal.
int ByteAt(std::string_view digits, size_t index) {
  return HexDigitValue(digits[2 * index]) * 16 + HexDigitValue(digits[2 * index + 1]);
}

const char* BeginFailure(ImageKind kind) {
  return kind == ImageKind::Dsp ? "DSP code failed to load correctly" : "CPU code failed to load correctly";
}

const char* LineFailure(ImageKind kind) {
  return kind == ImageKind::Dsp ? "failed to load T file" : "failed to load S file";
}

ImageCheck Fail(ImageKind kind, size_t line, const std::string& why) {
  ImageCheck c;
  c.message = std::string(LineFailure(kind)) + "\n\nLine " + std::to_string(line) + " of the " +
              (kind == ImageKind::Dsp ? "DSP" : "CPU") + " image: " + why + ".";
  c.lineNumber = line;
  return c;
}

// Checks the record after its letter; returns an empty text when it is sound.
std::string CheckDspRecord(std::string_view digits, size_t index) {
  if (digits.size() < 2) return "the line number is missing";
  if (digits.size() != kDspRecordDigits) {
    return "the record has " + std::to_string(digits.size()) + " hexadecimal digits, " +
           std::to_string(kDspRecordDigits) + " were expected";
  }
  const int number = ByteAt(digits, 0);
  // The number is one byte and wraps, so the 257th record (index 256) carries 00 again.
  if (static_cast<size_t>(number) != index % 256) {
    char want[3];
    std::snprintf(want, sizeof want, "%02X", static_cast<unsigned>(index % 256));
    return "the line number is " + std::string(digits.substr(0, 2)) + ", " + want + " was expected";
  }
  return {};
}

std::string CheckSRecord(std::string_view body, bool& isEnd) {
  if (body.empty() || (body[0] != '1' && body[0] != '9')) return "not an S1 or S9 record";
  isEnd = body[0] == '9';
  const std::string_view digits = body.substr(1);
  if (digits.size() % 2 != 0) return "an odd number of hexadecimal digits";
  if (digits.size() < 2) return "the byte count is missing";
  const size_t count = static_cast<size_t>(ByteAt(digits, 0));
  // The count covers everything after itself, checksum included. In S9030000FC the digits are
  // 030000FC, so 8 / 2 - 1 = 3 matches the count 03.
  if (count != digits.size() / 2 - 1) return "the byte count does not match the record's length";
  if (count < 3) return "the record is too short for an address and a checksum";
  if (isEnd && count != 3) return "the S9 record carries data";
  uint32_t sum = 0;
  // The sum takes in the count byte but not the checksum. For S9030000FC it is 3, and the low byte
  // of its complement is FC.
  for (size_t i = 0; i < count; ++i) sum += static_cast<uint32_t>(ByteAt(digits, i));
  const uint32_t checksum = static_cast<uint32_t>(ByteAt(digits, count));
  if (((~sum) & 0xFF) != checksum) return "the checksum does not match";
  return {};
}

}  // namespace

char RecordLetter(ImageKind kind) { return kind == ImageKind::Dsp ? 'T' : 'S'; }

ImageCheck CheckImage(ImageKind kind, std::string_view image) {
  const std::string_view begin = kind == ImageKind::Dsp ? "T00" : "S11";
  // Also turns away an empty image, so the loop below runs at least once.
  if (image.substr(0, 3) != begin) {
    ImageCheck c;
    c.message = std::string(BeginFailure(kind)) + "\n\nThe image does not begin with " + std::string(begin) + ".";
    return c;
  }
  const char letter = RecordLetter(kind);
  ImageCheck result;
  bool sawEnd = false;
  size_t pos = 0;
  size_t index = 0;
  while (pos < image.size()) {
    const size_t lineNumber = index + 1;
    // sawEnd is set only for CPU images; DSP images have no end record.
    if (sawEnd) return Fail(kind, lineNumber, "a record follows the S9 record");
    const size_t cr = image.find('\r', pos);
    if (cr == std::string_view::npos) return Fail(kind, lineNumber, "the line does not end with CR");
    const std::string_view line = image.substr(pos, cr - pos);
    if (line.size() + 1 > kMaxLineBytes) return Fail(kind, lineNumber, "the line is too long");
    if (line.empty() || line[0] != letter) {
      return Fail(kind, lineNumber, std::string("the line does not begin with ") + letter);
    }
    // A CPU line may be the letter alone: its record type is then missing.
    const std::string_view digits = line.substr(std::min<size_t>(kind == ImageKind::Dsp ? 1 : 2, line.size()));
    // Must come before the record checks, as ByteAt relies on valid digits.
    for (char c : digits) {
      if (HexDigitValue(c) < 0) return Fail(kind, lineNumber, "a character is not a hexadecimal digit");
    }
    std::string why;
    if (kind == ImageKind::Dsp) {
      why = CheckDspRecord(digits, index);
    } else {
      why = CheckSRecord(line.substr(1), sawEnd);
    }
    if (!why.empty()) return Fail(kind, lineNumber, why);
    pos = cr + 1;
    if (pos < image.size() && image[pos] == '\n') ++pos;
    // The stored text keeps its CR but not a following LF, while pos is the offset after both. A
    // first DSP line of 133 characters ended by CR LF is stored as 134 bytes with offset 135.
    result.lines.push_back({std::string(image.substr(line.data() - image.data(), line.size() + 1)), pos});
    ++index;
  }
  // index has already moved past the last record, so here it equals that record's line number.
  if (kind == ImageKind::Cpu && !sawEnd) return Fail(kind, index, "the image does not end with an S9 record");
  result.ok = true;
  return result;
}

}  // namespace zenfro
