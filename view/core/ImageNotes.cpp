/*
 * Splits the notes area of a header sector into generated text and user notes, writes new notes
 * back behind the generated text, and formats both as a text report. Reader and writer share one
 * layout, in which the first CR ends the generated text and the length byte counts both texts and
 * that CR. The report takes the generated text apart by position, so the order of the field reads
 * decides which label a value gets.
 */
#include "view/core/ImageNotes.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "camera/CameraTime.h"
#include "camera/QVCamera.h"

namespace {

constexpr const char* kEol = "\r\n";

// The comma-separated fields of the generated text: each field runs to the
// next comma, and the rest starts after the comma and its blank.  The last
// field stays the rest, so the labels after it repeat it.
class FieldReader {
 public:
  explicit FieldReader(std::string text) : rest_(std::move(text)) {}
  std::string Next() {
    const size_t comma = rest_.find(',');
    if (comma == std::string::npos) return rest_;
    std::string field = rest_.substr(0, comma);
    // The test keeps substr from starting past the end, which would throw; a text that ends in its
    // comma leaves an empty rest.
    rest_ = comma + 2 <= rest_.size() ? rest_.substr(comma + 2) : std::string();
    return field;
  }
  const std::string& Rest() const { return rest_; }

 private:
  std::string rest_;
};

// Line breaks of a camera text as the report's CR LF.
std::string ReportText(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\r')
      out += kEol;
    else
      out += c;
  }
  return out;
}

}  // namespace

SectorNotes ReadSectorNotes(const uint8_t* sector) {
  SectorNotes out;
  const int length = sector[kNotesLengthByte];
  int n = 0;
  while (kNotesTextStart + static_cast<size_t>(n) < kHeaderSectorSize && n < 256 &&
         sector[kNotesTextStart + static_cast<size_t>(n)] != '\r')
    ++n;
  // With length 10 and a CR at offset 4, the texts get 4 and 5 bytes. If the first CR lies beyond
  // the length, at 30 say, n becomes 9 and no notes remain. Length 0 gives -1, raised to 0 below.
  if (n > length) n = length - 1;
  n = std::max(n, 0);
  out.generated.assign(reinterpret_cast<const char*>(sector + kNotesTextStart), static_cast<size_t>(n));
  // 258 + n + count = 257 + length <= 512: inside the sector.
  const int count = length - n - 1;
  if (count > 0)
    out.notes.assign(reinterpret_cast<const char*>(sector + kNotesTextStart + 1 + static_cast<size_t>(n)),
                     static_cast<size_t>(count));
  return out;
}

size_t NotesRoom(size_t generatedLength) { return generatedLength < 254 ? 254 - generatedLength : 0; }

bool WriteSectorNotes(uint8_t* sector, size_t generatedLength, const std::string& notes) {
  // The CR must lie inside the sector, and the length byte holds at most 255.
  if (generatedLength > 254 || notes.size() > NotesRoom(generatedLength)) return false;
  // The generated text must hold no CR of its own, or ReadSectorNotes would split there. At the
  // limit of 254 the CR lands on byte 511, the sector's last, and the blank fill below has length
  // 0.
  const size_t cr = kNotesTextStart + generatedLength;
  sector[cr] = '\r';
  std::memcpy(sector + cr + 1, notes.data(), notes.size());
  std::memset(sector + cr + 1 + notes.size(), ' ', kHeaderSectorSize - (cr + 1 + notes.size()));
  sector[kNotesLengthByte] = static_cast<uint8_t>(generatedLength + 1 + notes.size());
  return true;
}

std::string NotesReportHeader(uint32_t now) {
  return "Pelorin Image Notes Created at " + FormatCameraTime(now) + " on " + FormatCameraDate(now);
}

std::string NotesReportBlock(const uint8_t* sector, const std::string& name, bool usb) {
  std::string out = std::string(kEol) + kEol + std::string(26, '*');
  if (!sector) {
    out += std::string(kEol) + "Filename: " + name;
    out += std::string(kEol) + "(header could not be read)";
    return out;
  }
  const SectorNotes texts = ReadSectorNotes(sector);
  FieldReader fields(texts.generated);
  out += std::string(kEol) + "Filename: " + fields.Next();
  out += std::string(kEol) + "Camera Notes";
  out += std::string(kEol) + "\tDate Taken: " + fields.Next();
  // Checked before the labels are read, because it settles whether one more field belongs to the
  // date line. A slash at index 4 or earlier leaves that field to "Time Taken".
  const size_t slash = fields.Rest().find('/');
  if (slash != std::string::npos && slash > 4) out += ", " + fields.Next();
  static const char* const kLabels[] = {
      "Time Taken: ", "Capture Mode: ", "Image Size: ", "Crop Offsets: ", "Resolution: ", "Color Balance Setting: ",
      "Line Time: ",  "Red GAIN: ",     "Green GAIN: ", "Blue GAIN: "};
  for (const char* label : kLabels) out += std::string(kEol) + "\t" + label + fields.Next();
  if (usb) {
    out += std::string(kEol) + "\tCurve Points: ";
    DownloadCurve curve;
    if (ReadStoredCurvePoints(sector, curve)) {
      for (int i = 0; i < curve.pointCount && i < 7; ++i) {
        // Two ints of at most 11 characters, four separators and the terminator need 27 bytes, so
        // no point is cut.
        char point[32];
        std::snprintf(point, sizeof point, "%d, %d  ", curve.x[static_cast<size_t>(i)],
                      curve.y[static_cast<size_t>(i)]);
        out += point;
      }
    }
  }
  out += std::string(kEol) + kEol + "User Notes" + kEol + "\t" + ReportText(texts.notes);
  return out;
}
