/*
 * Decodes the hexadecimal fields of a stored header sector and builds from them, the user's
 * options and optional colour data the tag record of an output file. ReadStoredHeader must succeed
 * first, since the later arithmetic relies on the ranges it enforces. FillRetrievalFileTags then
 * copies texts and blocks into the tag object, points the record at them, and ends with
 * FillRetrievalTags for the exposure, ISO and colour values. The curve table at the end is
 * separate and serves the download.
 */
#include "view/core/RetrievalTags.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <locale>
#include <sstream>

#include "camera/CameraText.h"
#include "camera/CameraTime.h"
#include "imaging/QVToneCurve.h"
#include "imaging/TIFFFile.h"
#include "platform/HexDigits.h"

namespace {

constexpr size_t kSectorSize = 512;
constexpr size_t kLineTimeOffset = 80;
constexpr size_t kGainOffset = 96;
constexpr size_t kFlagsOffset = 154;
// The notes area: its length byte, then the camera's text, a CR and the
// user's notes.
constexpr size_t kNotesLengthOffset = 256;
constexpr size_t kNotesOffset = 257;

// A field is read at exactly four digits: fewer (a cut field), a fifth digit
// or another character make it unusable.
std::optional<uint16_t> HeaderWord(const uint8_t* sector, size_t at) {
  // Keeps all four digit reads inside the sector.
  if (at + 4 > kSectorSize) return std::nullopt;
  uint32_t v = 0;
  for (size_t i = 0; i < 4; ++i) {
    const int d = platform::HexDigitValue(static_cast<char>(sector[at + i]));
    if (d < 0) return std::nullopt;
    // The first digit is the most significant: "0BB8" becomes 3000.
    v = v * 16 + static_cast<uint32_t>(d);
  }
  // "0BB80" is refused here. The bound keeps a field that ends the sector from looking at a byte
  // beyond it.
  if (at + 4 < kSectorSize && platform::HexDigitValue(static_cast<char>(sector[at + 4])) >= 0) return std::nullopt;
  return static_cast<uint16_t>(v);
}

constexpr uint16_t kMaxLineTime = 3000;  // one second: the exposure is at least 1/1 s
// Balance codes are (gain + filter) x 25.5 + 260 with a channel's total at
// most 130 units.
constexpr uint16_t kMaxGainCode = static_cast<uint16_t>(130 * 25.5 + 260);
// The mask is 0x37, so bit 3 or any bit above bit 5 marks the flags field as damaged.
constexpr uint16_t kKnownFlags = 0x01 | 0x02 | 0x04 | 0x30;

// The factor a balance code stands for: 10^((g - 260) / 2550).
double GainFactor(uint16_t code) { return std::pow(10.0, (static_cast<double>(code) - 260.0) / 2550.0); }

}  // namespace

std::optional<StoredHeader> ReadStoredHeader(const uint8_t* sector, std::string& damaged) {
  StoredHeader h;
  const auto lineTime = HeaderWord(sector, kLineTimeOffset);
  // Zero has to be refused because FillRetrievalTags divides by the line time.
  if (!lineTime || *lineTime == 0 || *lineTime > kMaxLineTime) {
    damaged = "line time";
    return std::nullopt;
  }
  h.lineTime = *lineTime;
  static const char* const kGainNames[] = {"red balance", "green balance", "blue balance"};
  for (size_t c = 0; c < 3; ++c) {
    // The three codes start at 96, 101 and 106: four digits and one byte between, which must not
    // be a hexadecimal digit or HeaderWord rejects the field.
    const auto g = HeaderWord(sector, kGainOffset + 5 * c);
    if (!g || *g > kMaxGainCode) {
      damaged = kGainNames[c];
      return std::nullopt;
    }
    h.gains[c] = *g;
  }
  const auto flags = HeaderWord(sector, kFlagsOffset);
  if (!flags || (*flags & ~kKnownFlags) != 0) {
    damaged = "flags";
    return std::nullopt;
  }
  h.flags = *flags;
  return h;
}

int StoredFlags(const uint8_t* sector) {
  const auto flags = HeaderWord(sector, kFlagsOffset);
  // Damaged flags read as 0 instead of failing, which ChooseBitDepth takes as an 8-bit image whose
  // depth may be changed.
  return flags && (*flags & ~kKnownFlags) == 0 ? *flags : 0;
}

void ParseDngColorText(const std::string& text, DngColorData& data) {
  std::istringstream in(text);
  // The classic locale fixes the decimal point as ".", whatever locale the program runs in.
  in.imbue(std::locale::classic());
  // Once an extraction fails the stream stays failed, so nothing after a stray word is read.
  auto number = [&](double& v) { return static_cast<bool>(in >> v); };
  for (int m = 0; m < 2; ++m) {
    double illuminant = 0;
    // A light-source code is a whole number the tag's SHORT holds; anything
    // else is no illuminant and ends the reading like a word would.
    if (!number(illuminant) || illuminant != std::trunc(illuminant) || illuminant < 0 || illuminant > 65535) return;
    double values[9];
    int got = 0;
    while (got < 9 && number(values[got])) ++got;
    // A matrix replaces the built-in one only when it is complete.
    if (illuminant != 0 && got == 9) {
      (m == 0 ? data.illuminant1 : data.illuminant2) = static_cast<uint16_t>(illuminant);
      std::copy(values, values + 9, m == 0 ? data.matrix1 : data.matrix2);
    }
    // A complete block with illuminant 0 is ignored but does not stop the reading; its nine
    // numbers are used up, so the next block starts at the right place.
    if (got < 9) return;
  }
  for (float& n : data.neutral) {
    double v = 0;
    // Factors read before a missing one are kept; the others stay as they were.
    if (!number(v)) return;
    n = static_cast<float>(v);
  }
}

void FillRetrievalTags(const StoredHeader& header, int baselineISO, const DngColorData* colour, TIFFImageInfo& info) {
  // Whole-number division: a line time of 24 gives 125, meaning 1/125 s. The valid range 1 to 3000
  // gives 3000 down to 1, which fits the 16-bit field.
  info.exposureDenominator = static_cast<int16_t>(3000 / header.lineTime);
  // The factor is cut to a whole number before the multiplication.
  const double factor = std::min(std::trunc(GainFactor(header.gains[1])), 32767.0);
  // Green code 1028 stands for a factor of about 2.0007, cut to 2, so a baseline of 100 gives ISO
  // 200. The product is formed in 64 bits and clamped: 19 x 2000 would be 38000 and is stored as
  // 32767.
  info.iso = static_cast<int16_t>(std::clamp<int64_t>(static_cast<int64_t>(factor) * baselineISO, 0, 32767));
  if (!colour) return;
  // The record keeps the SHORT in 16 signed bits; the writer takes it back.
  info.illuminant1 = static_cast<int16_t>(colour->illuminant1);
  info.illuminant2 = static_cast<int16_t>(colour->illuminant2);
  std::copy(colour->matrix1, colour->matrix1 + 9, info.colorMatrix1);
  std::copy(colour->matrix2, colour->matrix2 + 9, info.colorMatrix2);
  for (int c = 0; c < 3; ++c) {
    info.analogBalance[c] = static_cast<float>(GainFactor(header.gains[c]));
    // Each channel is decided alone: a non-zero neutral factor from the colour file wins over the
    // one from the balance code.
    if (colour->neutral[c] != 0) info.analogBalance[c] = colour->neutral[c];
    info.asShotNeutral[c] = 1.0f;
  }
}

void FillRetrievalFileTags(const RetrievedImage& image, const RetrievalTagOptions& options,
                           std::vector<uint8_t> profile, const DngColorData* dngColour, RetrievalFileTags& tags) {
  TIFFImageInfo& info = tags.info;
  info = TIFFImageInfo{};
  // Copied first because the record's maker note and the description are taken from this copy,
  // which lives as long as the record does.
  tags.makerNote = image.sector;
  const uint8_t* sector = tags.makerNote.data();
  info.width = image.pixels;
  info.height = image.lines;
  info.bitsPerSample = static_cast<int16_t>(image.fileBitsPerSample);
  info.samplesPerPixel = static_cast<int16_t>(image.samplesPerPixel);
  info.photometric = image.samplesPerPixel == 3 ? tifftag::kPhotometricRGB : tifftag::kPhotometricBlackIsZero;
  tags.description.clear();
  if (options.descriptionType == 1) {
    // The length is a single byte, so the text ends at 257 + 255 = 512 at the latest, just inside
    // the sector.
    const int n = sector[kNotesLengthOffset];
    tags.description.assign(reinterpret_cast<const char*>(sector + kNotesOffset),
                            static_cast<size_t>(std::min(n, 255)));
    // The text is cut at its first zero byte; without one, substr keeps the whole text.
    tags.description = FromCameraText(tags.description.substr(0, tags.description.find('\0')));
  } else if (options.descriptionType == 2) {
    tags.description = image.name;
  }
  if (!tags.description.empty()) info.description = tags.description.c_str();
  info.xResolution = options.resolution;
  info.yResolution = options.resolution;
  info.resolutionUnit = options.resolutionUnit;
  // Moved into `tags` before its address is taken, so the pointer below refers to the buffer that
  // stays.
  tags.profile = std::move(profile);
  if (!tags.profile.empty()) {
    info.profile = tags.profile.data();
    info.profileLength = static_cast<uint32_t>(tags.profile.size());
  }
  static const int16_t kOrientations[] = {1, 3, 6, 8};
  // Bits 4 and 5 select the entry: flags 0x20 give index 2 and orientation 6. Without "Auto
  // Rotate" the value is 1, the upright orientation.
  info.orientation = options.autoRotate ? kOrientations[(image.header.flags >> 4) & 3] : 1;
  info.dng = dngColour != nullptr;
  info.exif = true;
  info.make = "Quorvel";
  tags.model = FromCameraText(image.cameraModel);
  info.model = tags.model.c_str();
  std::string version = options.versionText;
  // The prefix is removed because the next line supplies its own "Version", which would otherwise
  // appear twice.
  if (version.rfind("Version: ", 0) == 0) version = version.substr(9);
  tags.software = "Pelorin Version " + version;
  info.software = tags.software.c_str();
  std::fill(std::begin(tags.date), std::end(tags.date), '\0');
  // An earlier stamp has no place after the Unix epoch once the offset is taken off, so the record
  // then gets no date.
  if (image.timeStamp >= kCameraEpochOffset) {
    const time_t t = static_cast<time_t>(image.timeStamp - kCameraEpochOffset);
    struct tm local {};
    localtime_r(&t, &local);
    std::strftime(tags.date, sizeof tags.date, "%Y:%m:%d %H:%M:%S", &local);
    info.date = tags.date;
  }
  info.makerNote = sector;
  info.makerNoteLength = static_cast<uint32_t>(tags.makerNote.size());
  info.makerNoteSafety = 1;
  tags.notes = FromCameraText(image.notes);
  if (!tags.notes.empty()) info.userComment = tags.notes.c_str();
  if (dngColour) {
    // Replaces the value chosen from the sample count above, so it has to come after it.
    info.photometric = tifftag::kPhotometricLinearRaw;
    tags.uniqueModel = "Quorvel " + tags.model;
    info.uniqueCameraModel = tags.uniqueModel.c_str();
    tags.serial = std::to_string(image.cameraNumber);
    info.cameraSerialNumber = tags.serial.c_str();
  }
  FillRetrievalTags(image.header, options.baselineISO, dngColour, info);
}

bool BuildDownloadCurveTable(const DownloadCurve& curve, std::vector<uint16_t>& table) {
  QVToneCurve tone;
  CurvePoint points[7];
  for (int i = 0; i < curve.pointCount && i < 7; ++i) points[i] = CurvePoint{curve.x[i], curve.y[i]};
  // On failure `table` is left as the caller passed it.
  if (!tone.SetPoints(points, curve.pointCount) || !tone.SetInputBits(16)) return false;
  tone.negative = curve.negative;
  tone.sixteenBitOutput = curve.outputBits == 16;
  tone.BuildLut();
  const auto t = tone.GetTable();
  // The entries are copied out because `tone` ends with this function.
  table.assign(t->word.begin(), t->word.end());
  return true;
}
