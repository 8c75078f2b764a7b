/*
 * Converts between UTF-8 and single-byte text, and shortens UTF-8 at character boundaries.
 */
#include "camera/CameraText.h"

#include "platform/Utf8.h"

std::string ToCameraText(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  while (!utf8.empty()) {
    const platform::Utf8Char c = platform::DecodeUtf8(utf8);
    out += c.length > 0 && c.code <= 0xFF ? static_cast<char>(c.code) : '?';
    // A length of 0 still drops one byte, or the loop would never end.
    utf8.remove_prefix(c.length > 0 ? c.length : 1);
  }
  return out;
}

std::string CutOnCharacter(std::string_view utf8, size_t bytes) {
  if (utf8.size() <= bytes) return std::string(utf8);
  // Steps back over continuation bytes (10xxxxxx): cutting 61 C3 A9 at 2 moves off A9 to C3 and
  // keeps only 61.
  size_t length = bytes;
  while (length > 0 && (static_cast<unsigned char>(utf8[length]) & 0xC0) == 0x80) --length;
  return std::string(utf8.substr(0, length));
}

std::string FromCameraText(std::string_view camera) {
  std::string out;
  out.reserve(camera.size());
  for (const char ch : camera) platform::AppendUtf8(out, static_cast<unsigned char>(ch));
  return out;
}
