/*
 * Writes an uncompressed little-endian TIFF or DNG file whose pixels form one strip. Open builds
 * the whole header in memory, creates a hidden temporary file beside the target and writes the
 * header to it; Write appends strip bytes, and Close checks their number, syncs the file and
 * renames it into place. Since the image size is known at the start, the offsets are final before
 * the first pixel and the file is written front to back. A failure while writing goes through
 * Fail, which keeps the first error and removes the temporary file, so the target name does not
 * show a half-written image.
 */
#include "imaging/TIFFFile.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>

#include "imaging/AutoFileName.h"
#include "imaging/FileReplace.h"
#include "platform/ByteOrder.h"
#include "platform/Utf8.h"

namespace tifftag {
// Bytes per value, 0 for a type not listed; a rational is two 32-bit numbers, hence 8.
uint32_t TypeSize(uint16_t type) {
  switch (type) {
    case kByte:
    case kAscii:
    case kUndefined:
      return 1;
    case kShort:
      return 2;
    case kLong:
      return 4;
    case kRational:
    case kSRational:
      return 8;
    default:
      return 0;
  }
}
}  // namespace tifftag

const char* TIFFFileErrorText(TIFFFileError error) {
  switch (error) {
    case TIFFFileError::None:
      return "No error";
    case TIFFFileError::InvalidPath:
      return "Invalid file name";
    case TIFFFileError::InvalidImage:
      return "The image cannot be written as a TIFF file";
    case TIFFFileError::MissingDNGData:
      return "The DNG file lacks its camera model or colour matrix";
    case TIFFFileError::TooLarge:
      return "The image is too large for a TIFF file (more than 4 GB)";
    case TIFFFileError::CreateFailed:
      return "Could not open file";
    case TIFFFileError::DiskFull:
      return "Not enough disk space";
    case TIFFFileError::WriteFailed:
      return "Could not write file";
    case TIFFFileError::FolderNotSynced: return "The file was written, but its folder could not be synced";
    case TIFFFileError::WrongSize:
      return "The image data did not match the image size";
    case TIFFFileError::NotOpen:
      return "The file is not open";
  }
  return "Unknown error";
}

// ---------------------------------------------------------------------------
// File-system calls

int TIFFFileIO::Create(const std::string& path) {
  int fd;
  do {
    // O_EXCL turns an existing name into EEXIST, on which Open tries the next name, and refuses a
    // symbolic link there. The umask cuts down 0666.
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

ssize_t TIFFFileIO::Write(int fd, const void* data, size_t size) { return ::write(fd, data, size); }

int TIFFFileIO::Sync(int fd) { return ::fsync(fd); }

// Starts the write-out of the range without waiting for it. The result is ignored, as the sync in
// Close is what decides whether the data arrived.
void TIFFFileIO::StartWriteback(int fd, uint64_t offset, uint64_t length) {
  ::sync_file_range(fd, static_cast<off_t>(offset), static_cast<off_t>(length), SYNC_FILE_RANGE_WRITE);
}

int TIFFFileIO::Close(int fd) { return ::close(fd); }

int TIFFFileIO::Rename(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str());
}

int TIFFFileIO::RenameNoReplace(const std::string& from, const std::string& to) {
  // Fails with EEXIST where Rename would replace the file at the name.
  return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
}

int TIFFFileIO::Remove(const std::string& path) { return ::unlink(path.c_str()); }

int TIFFFileIO::SyncFolder(const std::string& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  int rc = ::fsync(fd);
  int saved = errno;
  ::close(fd);
  // close may change errno, and SyncFolderAfterRename reads the one left by fsync.
  errno = saved;
  return rc;
}

TIFFFileIO& TIFFFileIO::System() {
  static TIFFFileIO io;
  return io;
}

// ---------------------------------------------------------------------------
// Layout

namespace {

using namespace tifftag;

constexpr size_t kWriteBufferSize = 2u << 20;
// Must not exceed kWriteBufferSize: Write copies a piece below this size into the buffer, after a
// flush if needed, so it has to fit an empty one. Here that is 524288 bytes against 2097152.
constexpr size_t kDirectWriteSize = 512u << 10;
// Large files go to the disk while they are written, in steps of this size,
// not all at the final sync.
constexpr uint64_t kWritebackStep = 8u << 20;

using platform::PutLittle16;
using platform::PutLittle32;

void Append16(std::vector<uint8_t>& out, uint16_t v) {
  out.resize(out.size() + 2);
  PutLittle16(out.data() + out.size() - 2, v);
}

void Append32(std::vector<uint8_t>& out, uint32_t v) {
  out.resize(out.size() + 4);
  PutLittle32(out.data() + out.size() - 4, v);
}

// value x scale truncated toward zero, kept within the field's range.
uint32_t ScaledUnsigned(double value, double scale) {
  double v = std::trunc(value * scale);
  if (!(v > 0)) return 0;  // also NaN
  // Bounded before the cast, because converting a double outside the integer's range is undefined.
  if (v >= 4294967295.0) return 0xFFFFFFFFu;
  return static_cast<uint32_t>(v);
}

int32_t ScaledSigned(double value, double scale) {
  double v = std::trunc(value * scale);
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

// One directory entry.  Its value either stands in the entry (inline, at most
// 4 bytes) or in a value area, given by index.
struct Entry {
  uint16_t tag;
  uint16_t type;
  // Number of values, not bytes: three SHORTs have count 3 and take 6 bytes.
  uint32_t count;
  uint8_t value[4];
  int area;  // -1: value held in the entry
};

// Collects value areas while the directories are being made. Offsets depend on how many entries
// there are in the end, so an entry holds an area's index, which stays right as areas are only
// appended, and BuildHeader turns it into an offset when it writes the entry.
class HeaderBuilder {
 public:
  // Adds a value area and returns its index.
  int Area(std::vector<uint8_t> bytes) {
    areas_.push_back(std::move(bytes));
    return static_cast<int>(areas_.size() - 1);
  }

  static Entry Inline16(uint16_t tag, uint16_t type, uint16_t v) {
    Entry e{tag, type, 1, {}, -1};
    // The number fills the first two bytes and the other two stay zero, since TIFF keeps short
    // values at the start of the field.
    PutLittle16(e.value, v);
    return e;
  }
  static Entry Inline32(uint16_t tag, uint16_t type, uint32_t v) {
    Entry e{tag, type, 1, {}, -1};
    PutLittle32(e.value, v);
    return e;
  }
  static Entry InArea(uint16_t tag, uint16_t type, uint32_t count, int area) {
    return Entry{tag, type, count, {}, area};
  }

  // An entry for a block of bytes (ASCII text with its zero, UNDEFINED data):
  // held in the entry when it fits in 4 bytes, else in a new value area.
  Entry Bytes(uint16_t tag, uint16_t type, std::vector<uint8_t> bytes) {
    // The count is read before the vector is moved into an area.
    Entry e{tag, type, static_cast<uint32_t>(bytes.size()), {}, -1};
    // "abc" and its zero fit here; "abcd" needs 5 bytes and gets an area.
    if (bytes.size() <= 4) {
      std::memcpy(e.value, bytes.data(), bytes.size());
    } else {
      e.area = Area(std::move(bytes));
    }
    return e;
  }

  std::vector<std::vector<uint8_t>>& Areas() { return areas_; }

 private:
  std::vector<std::vector<uint8_t>> areas_;
};

// The bytes of an ASCII field: the text as UTF-8, at most maxLength bytes,
// and the terminating zero.  A byte that is not part of a valid UTF-8
// sequence becomes one '?', and a cut never splits a character.
std::vector<uint8_t> TextBytes(const char* text, size_t maxLength = std::numeric_limits<size_t>::max()) {
  std::vector<uint8_t> bytes;
  std::string_view rest(text);
  while (!rest.empty()) {
    const platform::Utf8Char c = platform::DecodeUtf8(rest);
    if (c.length == 0) {
      if (bytes.size() + 1 > maxLength) break;
      bytes.push_back('?');
      // One byte is dropped, so decoding starts afresh at the next and the loop moves on.
      rest.remove_prefix(1);
      continue;
    }
    // With maxLength 5, "abcd" followed by a two-byte character stops here at 4 bytes. The zero
    // below is not counted, so the result can be maxLength + 1 long.
    if (bytes.size() + c.length > maxLength) break;
    bytes.insert(bytes.end(), rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(c.length));
    rest.remove_prefix(c.length);
  }
  bytes.push_back(0);
  return bytes;
}

// The EXIF user comment's area: its 8-byte character code, then the text and
// its terminating zero.  A text all of ASCII goes as "ASCII"; any other goes
// whole as "UNICODE", UTF-16 in the file's byte order (a byte that is not
// UTF-8 becomes one '?').
std::vector<uint8_t> CommentBytes(const char* text) {
  // Unsigned, so that bytes from 0x80 up do not compare as negative numbers and pass for ASCII.
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  size_t ascii = 0;
  while (p[ascii] != 0 && p[ascii] < 0x80) ++ascii;
  if (p[ascii] == 0) {
    std::vector<uint8_t> bytes = {'A', 'S', 'C', 'I', 'I', 0, 0, 0};
    bytes.insert(bytes.end(), p, p + ascii + 1);
    return bytes;
  }
  std::vector<uint8_t> bytes = {'U', 'N', 'I', 'C', 'O', 'D', 'E', 0};
  std::string_view rest(text);
  while (!rest.empty()) {
    const platform::Utf8Char c = platform::DecodeUtf8(rest);
    rest.remove_prefix(c.length > 0 ? c.length : 1);
    if (c.length == 0) {
      Append16(bytes, '?');
    } else if (c.code >= 0x10000) {
      // Surrogate pair: for U+1F600 the remainder is 0xF600, which gives 0xD83D from its upper
      // bits and 0xDE00 from its lower ten.
      Append16(bytes, static_cast<uint16_t>(0xD800 + ((c.code - 0x10000) >> 10)));
      Append16(bytes, static_cast<uint16_t>(0xDC00 + ((c.code - 0x10000) & 0x3FF)));
    } else {
      Append16(bytes, static_cast<uint16_t>(c.code));
    }
  }
  Append16(bytes, 0);
  return bytes;
}

std::vector<uint8_t> RationalArea(const double* values, int n, double scale, bool isSigned) {
  std::vector<uint8_t> out;
  uint32_t denominator = static_cast<uint32_t>(scale);
  for (int i = 0; i < n; ++i) {
    // A signed numerator is stored as its two's complement bits: -0.25 at a scale of 1e6 becomes
    // -250000 over 1000000.
    uint32_t numerator = isSigned ? static_cast<uint32_t>(ScaledSigned(values[i], scale))
                                  : ScaledUnsigned(values[i], scale);
    Append32(out, numerator);
    Append32(out, denominator);
  }
  return out;
}

// The resolution as a RATIONAL over 10000; values too large for that keep
// as many decimals as fit.
std::vector<uint8_t> ResolutionArea(double resolution) {
  // 300 becomes 3000000/10000. 500000 would need 5000000000, beyond 32 bits, so the denominator
  // drops to 1000 and the numerator to 500000000.
  uint32_t denominator = 10000;
  while (denominator > 1 && std::isfinite(resolution) && resolution * denominator >= 4294967295.0)
    denominator /= 10;
  std::vector<uint8_t> out;
  Append32(out, ScaledUnsigned(resolution, denominator));
  Append32(out, denominator);
  return out;
}

std::string FolderOf(const std::string& path) {
  const std::filesystem::path p(path);
  // A bare file name gives ".", which can be opened and synced as a folder.
  return p.has_parent_path() ? p.parent_path().string() : std::string(".");
}

constexpr const char* kTemporarySuffix = ".part";

// The process id in a temporary name ".<name>.<pid>.<n>.part", or 0.
long TemporaryOwner(const std::string& leaf) {
  const size_t suffix = std::strlen(kTemporarySuffix);
  // The 6 is the shortest rest, as in ".a.1.2".
  if (leaf.size() < suffix + 6 || leaf[0] != '.' || leaf.compare(leaf.size() - suffix, suffix, kTemporarySuffix) != 0)
    return 0;
  const std::string rest = leaf.substr(1, leaf.size() - suffix - 1);  // <name>.<pid>.<n>
  // Searched from the right, because the name may hold dots itself: ".scan.tif.4242.7.part" gives
  // 4242.
  const size_t counterDot = rest.rfind('.');
  if (counterDot == std::string::npos || counterDot == 0) return 0;
  const size_t pidDot = rest.rfind('.', counterDot - 1);
  if (pidDot == std::string::npos || pidDot == 0) return 0;
  // At most ten digits keep stol within a 64-bit long, and a sign is refused.
  auto digits = [](const std::string& t) { return !t.empty() && t.size() <= 10 && t.find_first_not_of("0123456789") == std::string::npos; };
  const std::string pid = rest.substr(pidDot + 1, counterDot - pidDot - 1);
  if (!digits(pid) || !digits(rest.substr(counterDot + 1))) return 0;
  return std::stol(pid);
}

}  // namespace

// Deletes temporary files whose process is gone and returns how many. Signal 0 delivers nothing
// and only asks whether the process exists; an unreadable folder ends the scan without an error to
// the caller.
int TIFFFile::RemoveLeftovers(const std::string& folder, TIFFFileIO& io) {
  namespace fs = std::filesystem;
  std::error_code ec;
  int removed = 0;
  const long self = static_cast<long>(::getpid());
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const long owner = TemporaryOwner(it->path().filename().string());
    // This process may have another file in progress in the same folder.
    if (owner <= 0 || owner == self) continue;
    std::error_code typeError;
    // is_regular_file follows links, so a link to a file needs the second test.
    if (!it->is_regular_file(typeError) || it->is_symlink(typeError)) continue;
    // A process that exists (also one of another user: EPERM) keeps its file.
    if (::kill(static_cast<pid_t>(owner), 0) == 0 || errno != ESRCH) continue;
    if (io.Remove(it->path().string()) == 0) ++removed;
  }
  return removed;
}

// Gathers the values and entries first, then adds up the sizes, fills in the two offsets left open
// and writes everything out in file order. TIFF wants the entries of a directory in ascending tag
// order, so a new tag must be pushed at its place. On false the header is empty and stripBytes is
// 0.
bool TIFFFile::BuildHeader(const TIFFImageInfo& info, const std::vector<uint8_t>& rawUserComment,
                           std::vector<uint8_t>& header, uint32_t& stripBytes, TIFFFileError& error) {
  header.clear();
  stripBytes = 0;
  error = TIFFFileError::None;

  const int spp = info.samplesPerPixel;
  // A length with a null pointer is refused here, since the copies below read that many bytes.
  if (info.width == 0 || info.height == 0 || (info.bitsPerSample != 8 && info.bitsPerSample != 16) ||
      (spp != 1 && spp != 3) || (info.profileLength != 0 && info.profile == nullptr) ||
      (info.makerNoteLength != 0 && info.makerNote == nullptr)) {
    error = TIFFFileError::InvalidImage;
    return false;
  }
  // A colour DNG needs its first illuminant because matrix1 is made only with one.
  if (info.dng && (info.uniqueCameraModel == nullptr || info.uniqueCameraModel[0] == '\0' ||
                   (spp == 3 && info.illuminant1 == 0))) {
    error = TIFFFileError::MissingDNGData;
    return false;
  }
  // The first factor is 64 bits wide, so 30000 x 30000 pixels of three 16-bit samples give
  // 5400000000 and are caught below instead of wrapping.
  const uint64_t strip64 = uint64_t(info.bitsPerSample / 8) * uint64_t(spp) * info.width * info.height;

  HeaderBuilder b;
  std::vector<Entry> ifd0;
  std::vector<Entry> exif;
  const auto H = HeaderBuilder::Inline16;
  const auto L = HeaderBuilder::Inline32;

  // Value areas are created in file order; the entries refer to them.
  // 1. Bits per sample, three SHORTs, also for one sample per pixel.
  std::vector<uint8_t> bits;
  for (int i = 0; i < 3; ++i) Append16(bits, static_cast<uint16_t>(info.bitsPerSample));
  const int bitsArea = b.Area(std::move(bits));
  // 2. Resolution: the X resolution for both axes.
  const int resolutionArea = b.Area(ResolutionArea(info.xResolution));
  // 3. Description: a 256-byte area.
  Entry description{};
  if (info.description) {
    std::vector<uint8_t> text = TextBytes(info.description, kMaxDescriptionLength);
    const uint32_t count = static_cast<uint32_t>(text.size());
    // A text of 4 bytes or fewer must keep its length, or the padding would push it out of the
    // entry.
    if (count > 4) text.resize(kMaxDescriptionLength + 1, 0);
    description = b.Bytes(kImageDescription, kAscii, std::move(text));
    // Bytes counted the padding too: "Scan" has count 5 in an area of kMaxDescriptionLength + 1
    // bytes.
    description.count = count;
  }
  // 4. Colour profile.
  Entry profile{};
  if (info.profile && info.profileLength)
    profile = b.Bytes(kInterColorProfile, kUndefined,
                      std::vector<uint8_t>(info.profile, info.profile + info.profileLength));
  // 5. Unique camera model.
  Entry uniqueModel{};
  if (info.uniqueCameraModel) uniqueModel = b.Bytes(kUniqueCameraModel, kAscii, TextBytes(info.uniqueCameraModel));
  // 6. DNG colour data.
  int matrix1 = -1, matrix2 = -1, analog = -1, neutral = -1;
  if (info.dng) {
    // Nine rationals for a colour image, 72 bytes. Without an illuminant the index stays -1 and
    // the entry is left out below.
    if (info.illuminant1 != 0) matrix1 = b.Area(RationalArea(info.colorMatrix1, 3 * spp, 1e6, true));
    if (info.illuminant2 != 0) matrix2 = b.Area(RationalArea(info.colorMatrix2, 3 * spp, 1e6, true));
    double balance[3], shot[3];
    for (int i = 0; i < 3; ++i) {
      balance[i] = info.analogBalance[i];
      shot[i] = info.asShotNeutral[i];
    }
    analog = b.Area(RationalArea(balance, spp, 1e4, false));
    neutral = b.Area(RationalArea(shot, spp, 1e4, false));
  }
  // 7. Serial number.
  Entry serial{};
  if (info.cameraSerialNumber) serial = b.Bytes(kCameraSerialNumber, kAscii, TextBytes(info.cameraSerialNumber));
  // 8. Date, 19 characters and a zero, shared by three entries.
  int dateArea = -1;
  if (info.date) {
    std::vector<uint8_t> date(20, 0);
    // At most 19 characters are copied into 20 zero bytes, so a terminating zero remains whatever
    // the length.
    std::memcpy(date.data(), info.date, ::strnlen(info.date, 19));
    dateArea = b.Area(std::move(date));
  }
  // 9. Software, make, model.
  Entry software{}, make{}, model{};
  if (info.software) software = b.Bytes(kSoftware, kAscii, TextBytes(info.software));
  if (info.make) make = b.Bytes(kMake, kAscii, TextBytes(info.make));
  if (info.model) model = b.Bytes(kModel, kAscii, TextBytes(info.model));
  // 10. EXIF: exposure time and shutter speed, maker note, user comment.
  if (info.exif) {
    int exposureArea = -1, shutterArea = -1;
    // A zero or negative denominator leaves out both exposure entries; neither 1/0 nor log2(0) has
    // a usable value.
    if (info.exposureDenominator > 0) {
      std::vector<uint8_t> exposure;
      Append32(exposure, 1);
      Append32(exposure, static_cast<uint32_t>(info.exposureDenominator));
      exposureArea = b.Area(std::move(exposure));
      std::vector<uint8_t> shutter;  // APEX value log2(1 / exposure time)
      // For 1/125 s, log2(125) is 6.965784, stored as 6965784 over 1000000.
      Append32(shutter, static_cast<uint32_t>(ScaledSigned(std::log2(double(info.exposureDenominator)), 1e6)));
      Append32(shutter, 1000000);
      shutterArea = b.Area(std::move(shutter));
    }
    // Without a maker note there is no MakerNote entry: an entry of count 0
    // is refused by TIFF readers.
    const bool hasMakerNote = info.makerNote && info.makerNoteLength;
    Entry makerNote{};
    if (hasMakerNote)
      makerNote = b.Bytes(kMakerNote, kUndefined,
                          std::vector<uint8_t>(info.makerNote, info.makerNote + info.makerNoteLength));
    Entry comment{};
    const bool hasComment = !rawUserComment.empty() || (info.userComment && info.userComment[0] != '\0');
    // A raw comment block wins over the text and goes in byte for byte, without the character code
    // that CommentBytes adds.
    if (!rawUserComment.empty()) {
      comment = b.Bytes(kUserComment, kUndefined, rawUserComment);
    } else if (hasComment) {
      comment = b.Bytes(kUserComment, kUndefined, CommentBytes(info.userComment));
    }

    // The EXIF directory, in ascending tag order.
    if (exposureArea >= 0) exif.push_back(HeaderBuilder::InArea(kExposureTime, kRational, 1, exposureArea));
    exif.push_back(H(kISOSpeedRatings, kShort, static_cast<uint16_t>(info.iso)));
    exif.push_back(b.Bytes(kExifVersion, kUndefined, {'0', '2', '2', '0'}));
    if (dateArea >= 0) {
      exif.push_back(HeaderBuilder::InArea(kDateTimeOriginal, kAscii, 20, dateArea));
      exif.push_back(HeaderBuilder::InArea(kDateTimeDigitized, kAscii, 20, dateArea));
    }
    if (shutterArea >= 0) exif.push_back(HeaderBuilder::InArea(kShutterSpeedValue, kSRational, 1, shutterArea));
    if (hasMakerNote) exif.push_back(makerNote);
    if (hasComment) exif.push_back(comment);
    exif.push_back(b.Bytes(kFlashpixVersion, kUndefined, {'0', '1', '0', '0'}));
    exif.push_back(H(kColorSpace, kShort, 65535));  // uncalibrated
    exif.push_back(H(kSensingMethod, kShort, 7));  // trilinear sensor
  }

  // IFD0, in ascending tag order.
  ifd0.push_back(L(kNewSubfileType, kLong, 0));
  ifd0.push_back(L(kImageWidth, kLong, info.width));
  ifd0.push_back(L(kImageLength, kLong, info.height));
  // One sample's 2 bytes fit in the entry; three take 6 and use the area.
  if (spp * 2 <= 4) {
    Entry e = H(kBitsPerSample, kShort, static_cast<uint16_t>(info.bitsPerSample));
    e.count = static_cast<uint32_t>(spp);
    ifd0.push_back(e);
  } else {
    ifd0.push_back(HeaderBuilder::InArea(kBitsPerSample, kShort, static_cast<uint32_t>(spp), bitsArea));
  }
  ifd0.push_back(H(kCompression, kShort, 1));
  ifd0.push_back(H(kPhotometricInterpretation, kShort, info.photometric));
  if (info.description) ifd0.push_back(description);
  if (info.make) ifd0.push_back(make);
  if (info.model) ifd0.push_back(model);
  // An index and not a pointer, as later push_back calls may move the entries.
  const size_t stripOffsetEntry = ifd0.size();
  ifd0.push_back(L(kStripOffsets, kLong, 0));  // completed below
  if (info.orientation != 0) ifd0.push_back(H(kOrientation, kShort, static_cast<uint16_t>(info.orientation)));
  ifd0.push_back(H(kSamplesPerPixel, kShort, static_cast<uint16_t>(spp)));
  ifd0.push_back(L(kRowsPerStrip, kLong, info.height));
  // A strip beyond 32 bits is cut here, but that layout is refused below before the header is
  // written.
  ifd0.push_back(L(kStripByteCounts, kLong, static_cast<uint32_t>(strip64)));
  ifd0.push_back(HeaderBuilder::InArea(kXResolution, kRational, 1, resolutionArea));
  ifd0.push_back(HeaderBuilder::InArea(kYResolution, kRational, 1, resolutionArea));
  ifd0.push_back(H(kPlanarConfiguration, kShort, 1));
  ifd0.push_back(H(kResolutionUnit, kShort, static_cast<uint16_t>(info.resolutionUnit)));
  if (info.software) ifd0.push_back(software);
  if (dateArea >= 0) ifd0.push_back(HeaderBuilder::InArea(kDateTime, kAscii, 20, dateArea));
  const size_t exifEntry = ifd0.size();
  if (info.exif) ifd0.push_back(L(kExifIFD, kLong, 0));  // completed below
  if (info.profile && info.profileLength) ifd0.push_back(profile);
  if (info.dng) {
    Entry v = {kDNGVersion, kByte, 4, {1, 1, 0, 0}, -1};
    Entry bv = {kDNGBackwardVersion, kByte, 4, {1, 0, 0, 0}, -1};
    ifd0.push_back(v);
    ifd0.push_back(bv);
  }
  if (info.uniqueCameraModel) ifd0.push_back(uniqueModel);
  if (info.dng) {
    const uint32_t matrixCount = 3 * static_cast<uint32_t>(spp);
    if (matrix1 >= 0) ifd0.push_back(HeaderBuilder::InArea(kColorMatrix1, kSRational, matrixCount, matrix1));
    if (matrix2 >= 0) ifd0.push_back(HeaderBuilder::InArea(kColorMatrix2, kSRational, matrixCount, matrix2));
    ifd0.push_back(HeaderBuilder::InArea(kAnalogBalance, kRational, static_cast<uint32_t>(spp), analog));
    ifd0.push_back(HeaderBuilder::InArea(kAsShotNeutral, kRational, static_cast<uint32_t>(spp), neutral));
  }
  if (info.cameraSerialNumber) ifd0.push_back(serial);
  if (info.dng) {
    ifd0.push_back(H(kMakerNoteSafety, kShort, static_cast<uint16_t>(info.makerNoteSafety)));
    if (info.illuminant1 != 0) ifd0.push_back(H(kCalibrationIlluminant1, kShort, static_cast<uint16_t>(info.illuminant1)));
    if (info.illuminant2 != 0) ifd0.push_back(H(kCalibrationIlluminant2, kShort, static_cast<uint16_t>(info.illuminant2)));
  }

  // Offsets: header, IFD0, EXIF IFD, then the value areas, each at an even
  // offset, then the strip.
  const uint64_t ifd0Size = 2 + 12 * uint64_t(ifd0.size()) + 4;
  // 20 entries take 2 + 240 + 4 = 246 bytes, so the next part starts at 254. Directory sizes are
  // even, which puts the first area at an even offset as well.
  const uint64_t exifOffset = 8 + ifd0Size;
  const uint64_t exifSize = info.exif ? 2 + 12 * uint64_t(exif.size()) + 4 : 0;
  std::vector<uint64_t> areaOffsets;
  uint64_t offset = exifOffset + exifSize;
  for (const auto& area : b.Areas()) {
    areaOffsets.push_back(offset);
    // A 5-byte area at 300 puts the next at 306; the pad byte is added when the areas are written.
    offset += area.size() + (area.size() & 1);
  }
  const uint64_t stripOffset = offset;
  if (strip64 > 0xFFFFFFFFull || stripOffset + strip64 > 0xFFFFFFFFull) {
    error = TIFFFileError::TooLarge;
    return false;
  }
  PutLittle32(ifd0[stripOffsetEntry].value, static_cast<uint32_t>(stripOffset));
  if (info.exif) PutLittle32(ifd0[exifEntry].value, static_cast<uint32_t>(exifOffset));

  header.reserve(static_cast<size_t>(stripOffset));
  header.push_back(0x49);  // "II": little-endian
  header.push_back(0x49);
  Append16(header, 42);
  // The first directory follows this 8-byte header directly, as the offsets above assume.
  Append32(header, 8);
  auto writeIfd = [&](const std::vector<Entry>& entries) {
    Append16(header, static_cast<uint16_t>(entries.size()));
    for (const Entry& e : entries) {
      Append16(header, e.tag);
      Append16(header, e.type);
      Append32(header, e.count);
      if (e.area >= 0) {
        Append32(header, static_cast<uint32_t>(areaOffsets[static_cast<size_t>(e.area)]));
      } else {
        header.insert(header.end(), e.value, e.value + 4);
      }
    }
    // A next-directory offset of 0 ends the chain; the EXIF directory is reached through its entry
    // in IFD0.
    Append32(header, 0);
  };
  writeIfd(ifd0);
  if (info.exif) writeIfd(exif);
  for (const auto& area : b.Areas()) {
    header.insert(header.end(), area.begin(), area.end());
    // Matches the rounding of the offsets; the header's size then equals stripOffset, which Open
    // relies on.
    if (area.size() & 1) header.push_back(0);
  }
  stripBytes = static_cast<uint32_t>(strip64);
  return true;
}

// ---------------------------------------------------------------------------
// Writing

TIFFFile::TIFFFile(const std::string& path, TIFFFileIO& io) : path_(path), io_(io) {}

// Drops a file that was not closed. After a successful Close there is no descriptor or temporary
// name left, so the finished file stays.
TIFFFile::~TIFFFile() { Abort(); }

// Returns false so that callers can end with it. The system error is passed in by value because
// Abort's own calls may change errno.
bool TIFFFile::Fail(TIFFFileError error, int systemError) {
  if (error_ == TIFFFileError::None) {
    error_ = error;
    systemError_ = systemError;
  }
  Abort();
  return false;
}

void TIFFFile::RemoveTemporary() {
  if (!tempPath_.empty()) {
    io_.Remove(tempPath_);
    tempPath_.clear();
  }
}

void TIFFFile::Abort() {
  if (fd_ >= 0) {
    io_.Close(fd_);
    fd_ = -1;
  }
  RemoveTemporary();
  // Assigning a new vector releases the 2 MiB, which clear() would keep.
  buffer_ = std::vector<uint8_t>();
  buffered_ = 0;
}

bool TIFFFile::WriteAll(const uint8_t* data, size_t size) {
  while (size > 0) {
    ssize_t n = io_.Write(fd_, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int e = errno;
      return Fail(e == ENOSPC || e == EDQUOT ? TIFFFileError::DiskFull : TIFFFileError::WriteFailed, e);
    }
    // A write that takes nothing would otherwise repeat without end.
    if (n == 0) return Fail(TIFFFileError::WriteFailed, EIO);
    data += n;
    size -= static_cast<size_t>(n);
    fileWritten_ += static_cast<uint64_t>(n);
  }
  if (fileWritten_ - writebackFrom_ >= kWritebackStep) {
    io_.StartWriteback(fd_, writebackFrom_, fileWritten_ - writebackFrom_);
    writebackFrom_ = fileWritten_;
  }
  return true;
}

bool TIFFFile::Flush() {
  if (buffered_ == 0) return true;
  const size_t n = buffered_;
  buffered_ = 0;
  return WriteAll(buffer_.data(), n);
}

bool TIFFFile::Open(const TIFFImageInfo& info) {
  if (fd_ >= 0) Abort();
  haveParsed_ = false;  // the record is the caller's now, not a reading's
  error_ = TIFFFileError::None;
  systemError_ = 0;
  stripWritten_ = 0;
  fileWritten_ = 0;
  writebackFrom_ = 0;

  namespace fs = std::filesystem;
  if (path_.empty() || path_.size() > kMaxPathLength || path_.back() == '/') {
    error_ = TIFFFileError::InvalidPath;
    return false;
  }
  struct stat st;
  if (::stat(path_.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    error_ = TIFFFileError::InvalidPath;
    systemError_ = EISDIR;
    return false;
  }

  std::vector<uint8_t> header;
  TIFFFileError buildError;
  if (!BuildHeader(info, rawUserComment_, header, stripBytes_, buildError)) {
    error_ = buildError;
    return false;
  }
  stripOffset_ = static_cast<uint32_t>(header.size());

  // A file written over the one at the path goes where a symbolic link
  // there leads, and keeps that file's mode.
  imaging::ReplaceTarget replaced{path_, std::nullopt};
  if (!noReplace_) {
    if (!imaging::FindReplaceTarget(path_, &replaced)) {
      error_ = TIFFFileError::CreateFailed;
      systemError_ = errno ? errno : ELOOP;
      return false;
    }
    // From here on the temporary's folder and the final rename follow the link's target, so the
    // link itself is not replaced.
    path_ = replaced.path;
  }

  // The temporary file: hidden, in the same folder, so the final rename
  // stays on one file system.
  const fs::path target(path_);
  const std::string folder = FolderOf(path_);
  RemoveLeftovers(folder, io_);
  std::string base = target.filename().string();
  // Leaves room for the dots, process id, counter and suffix within the usual 255-byte limit for a
  // name.
  if (base.size() > 200) base.resize(200);
  // Shared by all objects, so two writers for one target get different names.
  static std::atomic<unsigned> counter{0};
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    char suffix[64];
    std::snprintf(suffix, sizeof suffix, ".%ld.%u%s", static_cast<long>(::getpid()), counter++, kTemporarySuffix);
    tempPath_ = folder + "/." + base + suffix;
    fd = io_.Create(tempPath_);
    // Only a taken name is worth another try with the next counter value.
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd >= 0) imaging::KeepFileMode(fd, replaced);
  if (fd < 0) {
    tempPath_.clear();
    error_ = TIFFFileError::CreateFailed;
    systemError_ = errno;
    return false;
  }
  fd_ = fd;

  info_ = info;
  // The caller's texts and blocks are not kept: everything is in the header.
  info_.description = nullptr;
  info_.profile = nullptr;
  info_.uniqueCameraModel = nullptr;
  info_.cameraSerialNumber = nullptr;
  info_.make = nullptr;
  info_.model = nullptr;
  info_.software = nullptr;
  info_.date = nullptr;
  info_.makerNote = nullptr;
  info_.userComment = nullptr;
  info_.stripByteCount = stripBytes_;
  info_.byteOrder = 0x4949;
  info_.yResolution = info.xResolution;

  buffer_.resize(kWriteBufferSize);
  buffered_ = 0;
  return WriteAll(header.data(), header.size());
}

bool TIFFFile::Write(size_t byteCount, const void* bytes) {
  if (fd_ < 0) {
    if (error_ == TIFFFileError::None) error_ = TIFFFileError::NotOpen;
    return false;
  }
  if (byteCount == 0) return true;
  // stripWritten_ stays at or below stripBytes_ through this test, so the subtraction cannot wrap,
  // and comparing with the rest avoids overflow for a huge byteCount.
  if (bytes == nullptr || byteCount > stripBytes_ - stripWritten_) return Fail(TIFFFileError::WrongSize, 0);
  stripWritten_ += byteCount;
  // Large pieces (the retrieval's chunks) go straight from the caller's
  // memory; small ones (rows) are gathered into large writes.
  if (byteCount >= kDirectWriteSize) return Flush() && WriteAll(static_cast<const uint8_t*>(bytes), byteCount);
  // With 2090000 bytes held, a row of 30000 would end at 2120000, past 2097152, so the buffer is
  // flushed and the row starts at 0.
  if (buffered_ + byteCount > buffer_.size() && !Flush()) return false;
  std::memcpy(buffer_.data() + buffered_, bytes, byteCount);
  buffered_ += byteCount;
  return true;
}

// Finishes in an order that keeps an older file until the new one is complete: count, flush, sync,
// close, rename, folder sync. A failure before the rename leaves the older file as it was.
bool TIFFFile::Close() {
  namespace fs = std::filesystem;
  if (fd_ < 0) {
    if (error_ == TIFFFileError::None) error_ = TIFFFileError::NotOpen;
    return false;
  }
  if (stripWritten_ != stripBytes_) return Fail(TIFFFileError::WrongSize, 0);
  if (!Flush()) return false;
  if (io_.Sync(fd_) != 0) {
    const int e = errno;
    return Fail(e == ENOSPC || e == EDQUOT ? TIFFFileError::DiskFull : TIFFFileError::WriteFailed, e);
  }
  const int fd = fd_;
  // Cleared before the close, as Fail calls Abort, which would close the same number a second
  // time.
  fd_ = -1;
  if (io_.Close(fd) != 0) {
    const int e = errno;
    return Fail(e == ENOSPC || e == EDQUOT ? TIFFFileError::DiskFull : TIFFFileError::WriteFailed, e);
  }
  buffer_ = std::vector<uint8_t>();
  const std::string folder = FolderOf(path_);
  bool replaced = false;  // an older file of the name is gone with the rename
  if (noReplace_) {
    const fs::path target(path_);
    const imaging::ReservedFile placed =
        imaging::PlaceFileInFolder(io_, tempPath_, folder, target.stem().string(), target.extension().string());
    if (placed.result != imaging::ReservedFile::Result::Ok)
      return Fail(TIFFFileError::WriteFailed, placed.error ? placed.error : EEXIST);
    // The name placed may differ from the one asked for; path_ then tells the real one.
    path_ = placed.path;
  } else {
    struct stat st {};
    // Asked before the rename, since afterwards the name exists in either case.
    replaced = ::lstat(path_.c_str(), &st) == 0;
    if (io_.Rename(tempPath_, path_) != 0) return Fail(TIFFFileError::WriteFailed, errno);
  }
  // Cleared so that the destructor's Abort does not try to remove a name that has moved.
  tempPath_.clear();
  const int e = SyncFolderAfterRename(folder);
  if (e == 0) return true;
  systemError_ = e;
  // With the older file gone, deleting the new one would leave nothing, so it stays and only the
  // sync is reported. A file at a fresh name is removed instead and the save counts as failed.
  if (replaced) {
    error_ = TIFFFileError::FolderNotSynced;
    return false;
  }
  io_.Remove(path_);
  error_ = e == ENOSPC || e == EDQUOT ? TIFFFileError::DiskFull : TIFFFileError::WriteFailed;
  return false;
}

int TIFFFile::SyncFolderAfterRename(const std::string& folder) {
  // The new name is only safe once the folder is on the disk.  A folder that
  // cannot be opened or whose file system has no folder sync is left as it is.
  if (io_.SyncFolder(folder) == 0) return 0;
  // These four codes count as success; others, such as EIO, go back to Close.
  const int e = errno;
  return e == EACCES || e == EINVAL || e == ENOTSUP || e == EOPNOTSUPP ? 0 : e;
}
