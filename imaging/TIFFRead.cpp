// Reading of TIFFFile: header, IFD0, the EXIF IFD and the one strip, with
// every offset and count checked against the file before it is used.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <new>

#include "imaging/TIFFFile.h"

// Turns a TIFF file, or the same bytes in memory, into an image description and raw pixels for one
// narrow kind of image. A byte source gives bounds-checked reads and byte-order decoding; over it,
// the header leads to IFD0, whose entries fill info_ and read_, then to the EXIF IFD, and last the
// combined values are tested before a strip position and size are accepted. Pixel reads need that
// accepted state, so they either reuse the directories of an earlier GetInfo, when the file's
// identity still matches, or parse again. Failures return false and leave their reason in
// readError_. Pointers in info_ refer to storage in read_, so the next parse ends their validity.
const char* TIFFReadErrorText(TIFFReadError error) {
  switch (error) {
    case TIFFReadError::None:
      return "No error";
    case TIFFReadError::CannotOpen:
      return "The file cannot be opened";
    case TIFFReadError::ShortHeader:
      return "The file is too short for a TIFF header";
    case TIFFReadError::ByteOrder:
      return "The file has no TIFF byte order mark";
    case TIFFReadError::Version:
      return "The file is not a TIFF file (version)";
    case TIFFReadError::DirectoryOffset:
      return "The image directory lies outside the file";
    case TIFFReadError::EntriesPastEnd:
      return "The image directory runs past the end of the file";
    case TIFFReadError::ValuePastEnd:
      return "A value lies past the end of the file";
    case TIFFReadError::ValueTooLarge:
      return "A value is too large";
    case TIFFReadError::RepeatedTag:
      return "A tag stands twice in an image directory";
    case TIFFReadError::ValuesOverlap:
      return "The values of the image directories overlap";
    case TIFFReadError::WrongType:
      return "An entry has the wrong type";
    case TIFFReadError::Compressed:
      return "The image is compressed";
    case TIFFReadError::Planar:
      return "The samples are stored in planes";
    case TIFFReadError::FillOrder:
      return "The bits of the samples are stored in reverse order";
    case TIFFReadError::SampleFormat:
      return "The samples are not unsigned numbers";
    case TIFFReadError::BitsPerSample:
      return "Only 8 or 16 bits per sample can be read";
    case TIFFReadError::SamplesPerPixel:
      return "Only 1 or 3 samples per pixel can be read";
    case TIFFReadError::NoImage:
      return "The file holds no image";
    case TIFFReadError::Strip:
      return "The image is not one whole strip";
    case TIFFReadError::NoBuffer:
      return "No buffer for the image";
    case TIFFReadError::BufferTooSmall:
      return "The buffer is too small for the image";
    case TIFFReadError::ShortRead:
      return "The file could not be read";
    case TIFFReadError::OutOfMemory:
      return "Not enough memory to read the file";
  }
  // The switch has no default, so a compiler can warn when an enumerator lacks a text; this line
  // is reached only by a value outside the enumerators.
  return "Unknown error";
}

// Where the bytes come from: an open file or a block of memory, of a known
// size.  Reads outside it fail without touching the file.
class TIFFReadSource {
 public:
  virtual ~TIFFReadSource() = default;
  uint64_t Size() const { return size_; }
  // The n bytes at `at`; false when they are not all there.
  bool Read(uint64_t at, void* out, size_t n) {
    // The subtraction comes after the test of `at`, so it cannot wrap, whereas at + n could. With
    // a size of 100, at 96 and n 4 passes, and at 96 and n 5 fails. A read of zero bytes succeeds
    // without reaching ReadRange.
    if (at > size_ || n > size_ - at) return false;
    return n == 0 || ReadRange(at, out, n);
  }
  // Both decoders depend on bigEndian, which must be set from the header's first two bytes before
  // any number is decoded. They work byte by byte, so p needs no alignment.
  uint16_t Get16(const uint8_t* p) const {
    return bigEndian ? static_cast<uint16_t>(p[0] << 8 | p[1]) : static_cast<uint16_t>(p[0] | p[1] << 8);
  }
  // The high half is widened to uint32_t before the shift: a 16-bit value promotes to int, and
  // 0x8000 << 16 would overflow it. The bytes 00 00 01 02 give 0x00000102 when bigEndian is set
  // and 0x02010000 when it is not.
  uint32_t Get32(const uint8_t* p) const {
    return bigEndian ? uint32_t(Get16(p)) << 16 | Get16(p + 2) : Get16(p) | uint32_t(Get16(p + 2)) << 16;
  }

  bool bigEndian = false;

 protected:
  // Called only through Read, so an implementation may rely on n being above zero and on the range
  // lying within size_. It must deliver all n bytes or return false.
  virtual bool ReadRange(uint64_t at, void* out, size_t n) = 0;
  uint64_t size_ = 0;
};

namespace {

using namespace tifftag;

class FileSource final : public TIFFReadSource {
 public:
  // Only plain files: a FIFO or a device would block or never end.
  explicit FileSource(const std::string& path) {
    // O_NONBLOCK lets the open of a FIFO return at once, so that the type test below is reached at
    // all; O_NOCTTY keeps a terminal from becoming the controlling one.
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    struct stat st;
    // The type is tested on the open descriptor and not on the path, so the file tested is the one
    // that is read even if the path is replaced in between. A refused file ends with fd_ at -1,
    // which is what IsOpen reports.
    if (fd_ >= 0 && (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode))) {
      ::close(fd_);
      fd_ = -1;
    }
    if (fd_ >= 0) {
      size_ = static_cast<uint64_t>(st.st_size);
      identity.device = st.st_dev;
      identity.inode = st.st_ino;
      identity.size = size_;
      // Seconds are widened to 64 bits before the multiplication, so the product does not depend
      // on the width of time_t.
      identity.modifiedNs = int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
      // The change time is kept beside the modification time because a program can set the latter
      // back after rewriting a file, while the system updates the former itself.
      identity.changedNs = int64_t{st.st_ctim.tv_sec} * 1000000000 + st.st_ctim.tv_nsec;
    }
  }
  ~FileSource() override {
    if (fd_ >= 0) ::close(fd_);
  }
  // The object owns the descriptor; a copy would close it a second time, perhaps after the number
  // had been given to another file.
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;
  bool IsOpen() const { return fd_ >= 0; }

  // Filled once at opening and left at its defaults when opening fails. GetInfo stores it beside
  // the parsed directories, and OpenParsed compares it with that of a newly opened file.
  TIFFFile::FileIdentity identity;

 protected:
  // pread may return fewer bytes than asked, so the loop goes on from where it stopped, and a
  // signal merely repeats the call. It takes an explicit offset and leaves the descriptor's file
  // position alone. On failure, part of `out` may already be written.
  bool ReadRange(uint64_t at, void* out, size_t n) override {
    auto* p = static_cast<uint8_t*>(out);
    while (n > 0) {
      const ssize_t got = ::pread(fd_, p, n, static_cast<off_t>(at));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;  // an error, or the file shrank
      p += got;
      at += static_cast<uint64_t>(got);
      n -= static_cast<size_t>(got);
    }
    return true;
  }

 private:
  int fd_ = -1;
};

// Borrows the caller's bytes without copying them, so they must outlive the source. A null pointer
// gets size 0, and Read then refuses every non-empty range before memcpy could see the null.
class MemorySource final : public TIFFReadSource {
 public:
  MemorySource(const uint8_t* data, size_t size) : data_(data) { size_ = data ? size : 0; }

 protected:
  bool ReadRange(uint64_t at, void* out, size_t n) override {
    std::memcpy(out, data_ + at, n);
    return true;
  }

 private:
  const uint8_t* data_;
};

// One 12-byte directory entry with tag, type and count decoded. The last four bytes stay in file
// order, because only type and count tell whether they are a value, which is left-justified, or an
// offset to one.
struct RawEntry {
  uint16_t tag = 0;
  uint16_t type = 0;
  uint32_t count = 0;
  uint8_t field[4] = {};
};

constexpr uint16_t kFillOrder = 266;
constexpr uint16_t kSampleFormat = 339;
constexpr uint16_t kIfdType = 13;  // TIFF IFD, an offset like LONG
// Pixel bytes asked of the system per read: a large image in few calls into
// the kernel.
constexpr size_t kPixelPiece = 1 << 20;
constexpr uint32_t kMaxBitsEntries = 16;  // BitsPerSample counts beyond this are no images of ours

// The bytes of an entry's value: in the entry when they fit in 4 bytes (as
// TIFF has it), else at the offset the entry holds; `out` is sized only once
// they are known to lie in the file, and the caller moves it into the copy it
// keeps.  `copied` counts the bytes taken from value areas in this reading:
// values that do not overlap never add up to more than the file holds, so
// more than that is refused (entries naming one large block again and again).
// A value over `cap` bytes (a block the reader keeps) is refused unread.
TIFFReadError FetchValue(TIFFReadSource& src, const RawEntry& e, std::vector<uint8_t>& out, uint64_t& copied,
                         uint32_t cap = std::numeric_limits<uint32_t>::max()) {
  // A size of 0 from TypeSize marks a type that cannot be measured. The IFD type is given its 4
  // bytes here.
  const uint32_t size = e.type == kIfdType ? 4 : TypeSize(e.type);
  if (size == 0) return TIFFReadError::WrongType;
  // The product is formed in 64 bits: a count of 0x40000000 with 4-byte items makes 2^32, which
  // would wrap to 0 in 32 bits and pass for a value held in the entry.
  const uint64_t bytes = uint64_t{e.count} * size;
  if (bytes > std::numeric_limits<uint32_t>::max()) return TIFFReadError::ValueTooLarge;
  if (bytes <= 4) {
    // A count of 0 ends here too and leaves `out` empty, so callers that accept such a count must
    // cope with an empty value.
    out.assign(e.field, e.field + bytes);
    return TIFFReadError::None;
  }
  const uint64_t offset = src.Get32(e.field);
  if (offset > src.Size() || bytes > src.Size() - offset) return TIFFReadError::ValuePastEnd;
  if (bytes > cap) return TIFFReadError::ValueTooLarge;
  // In a file of 1000 bytes with 700 already copied, a further value of 400 exceeds the remaining
  // 300 and is refused. The std::min keeps the subtraction from wrapping.
  if (bytes > src.Size() - std::min(copied, src.Size())) return TIFFReadError::ValuesOverlap;
  copied += bytes;
  out.resize(static_cast<size_t>(bytes));
  return src.Read(offset, out.data(), out.size()) ? TIFFReadError::None : TIFFReadError::ShortRead;
}

// The tags a directory's reading takes (every other one is skipped unread).
bool IsTakenTag(uint16_t tag, bool exif) {
  if (exif) {
    switch (tag) {
      case kExposureTime:
      case kISOSpeedRatings:
      case kExifVersion:
      case kMakerNote:
      case kUserComment:
      case kColorSpace:
        return true;
      default:
        return false;
    }
  }
  switch (tag) {
    case kImageWidth:
    case kImageLength:
    case kBitsPerSample:
    case kCompression:
    case kPhotometricInterpretation:
    case kFillOrder:
    case kImageDescription:
    case kMake:
    case kModel:
    case kStripOffsets:
    case kOrientation:
    case kSamplesPerPixel:
    case kStripByteCounts:
    case kXResolution:
    case kYResolution:
    case kPlanarConfiguration:
    case kResolutionUnit:
    case kSoftware:
    case kDateTime:
    case kSampleFormat:
    case kExifIFD:
    case kInterColorProfile:
    case kUniqueCameraModel:
    case kCameraSerialNumber:
      return true;
    default:
      return false;
  }
}

// A single SHORT or LONG held in the entry.
bool SingleUnsigned(const TIFFReadSource& src, const RawEntry& e, uint32_t& value, bool longAllowed) {
  if (e.count != 1) return false;
  if (e.type == kShort) {
    value = src.Get16(e.field);
    return true;
  }
  if (longAllowed && e.type == kLong) {
    value = src.Get32(e.field);
    return true;
  }
  return false;
}

bool IsTextTag(uint16_t tag) {
  switch (tag) {
    case kImageDescription:
    case kMake:
    case kModel:
    case kSoftware:
    case kDateTime:
    case kUniqueCameraModel:
    case kCameraSerialNumber:
      return true;
    default:
      return false;
  }
}

}  // namespace

// Multiplies in 64 bits and saturates at the maximum, so an overflowing size fails the callers'
// limit checks instead of wrapping to a small number. 4000 by 3000 pixels with 3 samples of 16
// bits give 72,000,000 bytes. The bits are divided down to whole bytes, so the result is exact for
// multiples of 8 only.
uint64_t TIFFFile::PixelBytes(uint32_t width, uint32_t height, int bitsPerSample, int samplesPerPixel) {
  if (bitsPerSample <= 0 || samplesPerPixel <= 0) return 0;
  uint64_t bytes = uint64_t{width} * height;  // below 2^64
  if (__builtin_mul_overflow(bytes, uint64_t(samplesPerPixel), &bytes) ||
      __builtin_mul_overflow(bytes, uint64_t(bitsPerSample / 8), &bytes))
    return std::numeric_limits<uint64_t>::max();  // more than any file holds
  return bytes;
}

// Returns false so that a caller can record the reason and leave in one statement.
bool TIFFFile::ReadFail(TIFFReadError error) {
  readError_ = error;
  return false;
}

// One directory's entries, taken by the tables of IFD0 or of the EXIF IFD.
bool TIFFFile::ReadDirectory(TIFFReadSource& src, uint32_t offset, bool exif) {
  // A directory starts on an even offset, after the 8-byte header, with room for its 2-byte entry
  // count. The sum is formed in 64 bits, since an offset near 2^32 would wrap.
  if ((offset & 1) != 0 || offset < 8 || uint64_t{offset} + 2 > src.Size())
    return ReadFail(TIFFReadError::DirectoryOffset);
  uint8_t countBytes[2];
  if (!src.Read(offset, countBytes, 2)) return ReadFail(TIFFReadError::ShortRead);
  const uint16_t n = src.Get16(countBytes);
  // The whole table must fit before memory is taken for it: at offset 10 with 3 entries the file
  // needs 10 + 2 + 36 = 48 bytes. The offset of a following directory, which TIFF puts after the
  // entries, is neither required nor read.
  if (uint64_t{offset} + 2 + 12 * uint64_t{n} > src.Size()) return ReadFail(TIFFReadError::EntriesPastEnd);
  std::vector<uint8_t> entries(12 * size_t{n});
  if (!src.Read(uint64_t{offset} + 2, entries.data(), entries.size())) return ReadFail(TIFFReadError::ShortRead);

  // Two entries of one tag the reader takes contradict each other (and
  // could name one large block again and again): the file is refused
  // before any value is read.
  std::vector<uint16_t> taken;
  for (size_t k = 0; k < n; ++k) {
    const uint16_t tag = src.Get16(entries.data() + 12 * k);
    if (!IsTakenTag(tag, exif)) continue;
    // A linear search is enough, since `taken` holds only distinct tags from the short list in
    // IsTakenTag, however many entries the directory has.
    if (std::find(taken.begin(), taken.end(), tag) != taken.end()) return ReadFail(TIFFReadError::RepeatedTag);
    taken.push_back(tag);
  }

  std::vector<uint8_t> value;
  for (size_t k = 0; k < n; ++k) {
    const uint8_t* p = entries.data() + 12 * k;
    RawEntry e;
    e.tag = src.Get16(p);
    e.type = src.Get16(p + 2);
    e.count = src.Get32(p + 4);
    std::memcpy(e.field, p + 8, 4);
    uint32_t v = 0;
    TIFFReadError error = TIFFReadError::None;

    // In the EXIF IFD an entry of unexpected type or count is skipped with `break`, while a failed
    // fetch ends the whole directory. ReadDirectories then drops that error but keeps what was
    // stored before it.
    if (exif) {
      switch (e.tag) {
        case kExposureTime:
          if (e.type != kRational || e.count != 1) break;
          if ((error = FetchValue(src, e, value, read_.valueBytes)) != TIFFReadError::None) return ReadFail(error);
          if (const uint32_t num = src.Get32(value.data()); num != 0) {
            // The exposure time is kept as the divisor of a second, rounded down: 10/1250 gives
            // 125. Times above one second give 0, values over 32767 are held at that limit, and a
            // zero numerator leaves the field as it was.
            const uint32_t denominator = src.Get32(value.data() + 4) / num;
            info_.exposureDenominator =
                static_cast<int16_t>(std::min<uint32_t>(denominator, std::numeric_limits<int16_t>::max()));
          }
          break;
        case kISOSpeedRatings:
          if (e.type != kShort || e.count == 0) break;
          info_.iso = static_cast<int16_t>(std::min<uint16_t>(src.Get16(e.field), std::numeric_limits<int16_t>::max()));
          break;
        case kExifVersion:
          if (e.count != 4) break;
          info_.exifVersion = static_cast<uint16_t>(src.Get32(e.field) & 0xFFFF);
          break;
        case kMakerNote:
          if (e.type != kUndefined && e.type != kByte) break;
          if ((error = FetchValue(src, e, value, read_.valueBytes, kMaxBlockBytes)) != TIFFReadError::None)
            return ReadFail(error);
          read_.makerNote = std::move(value);
          // An empty block is reported as a null pointer with length 0. Otherwise the pointer
          // refers to the vector in read_, so it must be taken after the move.
          info_.makerNote = read_.makerNote.empty() ? nullptr : read_.makerNote.data();
          info_.makerNoteLength = static_cast<uint32_t>(read_.makerNote.size());
          break;
        case kUserComment:
          if (e.type != kUndefined || e.count > kMaxTextBytes) break;  // skipped: no comment of ours is that long
          if ((error = FetchValue(src, e, value, read_.valueBytes)) != TIFFReadError::None) return ReadFail(error);
          rawUserComment_ = std::move(value);
          // EXIF puts an 8-byte character code before the comment text. It is dropped from
          // userComment but stays in rawUserComment_, so a value of 20 bytes gives 12 of text.
          // With fewer than 8 bytes the std::min leaves an empty text rather than a start past the
          // end.
          read_.userComment.assign(rawUserComment_.begin() + std::min<size_t>(8, rawUserComment_.size()),
                                   rawUserComment_.end());
          info_.userComment = read_.userComment.c_str();
          break;
        case kColorSpace:
          if (SingleUnsigned(src, e, v, false)) info_.colorSpace = static_cast<uint16_t>(v);
          break;
        default:
          break;
      }
      continue;
    }

    if (IsTextTag(e.tag)) {
      if (e.type != kAscii || e.count > kMaxTextBytes) continue;  // skipped: no text of ours is that long
      if ((error = FetchValue(src, e, value, read_.valueBytes)) != TIFFReadError::None) return ReadFail(error);
      // Copies the bytes into a string of read_ and returns that string's own pointer, valid until
      // the string changes. c_str() ends the text even when the file's value has no closing zero.
      const auto keep = [&value](std::string& text) { return text.assign(value.begin(), value.end()).c_str(); };
      switch (e.tag) {
        case kImageDescription:
          info_.description = keep(read_.description);
          break;
        case kMake:
          info_.make = keep(read_.make);
          break;
        case kModel:
          info_.model = keep(read_.model);
          break;
        case kSoftware:
          info_.software = keep(read_.software);
          break;
        case kDateTime:
          info_.date = keep(read_.date);
          break;
        case kUniqueCameraModel:
          info_.uniqueCameraModel = keep(read_.uniqueCameraModel);
          break;
        case kCameraSerialNumber:
          info_.cameraSerialNumber = keep(read_.serialNumber);
          break;
        default:
          break;
      }
      continue;
    }

    // Entries that decide the pixel layout refuse the file when their type or count is wrong,
    // because a guess would misread the strip. Descriptive ones, such as the orientation or the
    // resolution, are merely passed over.
    switch (e.tag) {
      case kImageWidth:
        if (!SingleUnsigned(src, e, v, true)) return ReadFail(TIFFReadError::WrongType);
        info_.width = v;
        read_.haveWidth = true;
        break;
      case kImageLength:
        if (!SingleUnsigned(src, e, v, true)) return ReadFail(TIFFReadError::WrongType);
        info_.height = v;
        read_.haveHeight = true;
        break;
      case kBitsPerSample: {
        if (e.type != kShort || e.count == 0) return ReadFail(TIFFReadError::WrongType);
        // The limit is tested before the fetch, so an absurd count costs neither memory nor a
        // read.
        if (e.count > kMaxBitsEntries) return ReadFail(TIFFReadError::SamplesPerPixel);
        if ((error = FetchValue(src, e, value, read_.valueBytes)) != TIFFReadError::None) return ReadFail(error);
        read_.bitsDiffer = false;
        for (uint32_t i = 0; i < e.count; ++i) {
          const uint16_t bits = src.Get16(value.data() + 2 * i);
          // Each width is compared with the one before it, which info_ still holds at this point.
          // For 8, 8, 16 the third sets bitsDiffer, and ReadDirectories refuses the image later.
          if (i > 0 && bits != static_cast<uint16_t>(info_.bitsPerSample)) read_.bitsDiffer = true;
          info_.bitsPerSample = static_cast<int16_t>(std::min<uint16_t>(bits, std::numeric_limits<int16_t>::max()));
        }
        read_.bitsCount = static_cast<int>(e.count);
        // The number of widths stands in for the samples per pixel, so a file without a
        // SamplesPerPixel entry still gets a count.
        info_.samplesPerPixel = static_cast<int16_t>(e.count);
        break;
      }
      case kCompression:
        if (!SingleUnsigned(src, e, v, false)) return ReadFail(TIFFReadError::WrongType);
        read_.compression = static_cast<uint16_t>(v);
        break;
      case kFillOrder:
        if (!SingleUnsigned(src, e, v, false)) return ReadFail(TIFFReadError::WrongType);
        read_.fillOrder = static_cast<uint16_t>(v);
        break;
      case kSampleFormat: {
        if (e.type != kShort || e.count == 0) return ReadFail(TIFFReadError::WrongType);
        if (e.count > kMaxBitsEntries) return ReadFail(TIFFReadError::SamplesPerPixel);
        if ((error = FetchValue(src, e, value, read_.valueBytes)) != TIFFReadError::None) return ReadFail(error);
        for (uint32_t i = 0; i < e.count; ++i)
          if (src.Get16(value.data() + 2 * i) != 1) read_.unsignedSamples = false;
        break;
      }
      case kPhotometricInterpretation:
        if (!SingleUnsigned(src, e, v, false)) return ReadFail(TIFFReadError::WrongType);
        info_.photometric = static_cast<uint16_t>(v);
        break;
      case kStripOffsets:
        if ((e.type != kShort && e.type != kLong) || e.count == 0) return ReadFail(TIFFReadError::WrongType);
        read_.stripCount = e.count;
        // The offset is taken only for a single strip. With more, the field may hold the position
        // of a list instead, and the stored count makes ReadDirectories refuse the file.
        if (e.count == 1) SingleUnsigned(src, e, stripOffset_, true);
        break;
      case kOrientation:
        if (SingleUnsigned(src, e, v, false)) info_.orientation = static_cast<int16_t>(v);
        break;
      case kSamplesPerPixel:
        if (!SingleUnsigned(src, e, v, false)) return ReadFail(TIFFReadError::WrongType);
        info_.samplesPerPixel = static_cast<int16_t>(std::min<uint32_t>(v, std::numeric_limits<int16_t>::max()));
        break;
      case kStripByteCounts:
        if ((e.type != kShort && e.type != kLong) || e.count == 0) return ReadFail(TIFFReadError::WrongType);
        read_.stripByteCountCount = e.count;
        // With several counts this call changes nothing, and its result can be ignored because
        // stripByteCountCount above 1 is refused later.
        SingleUnsigned(src, e, info_.stripByteCount, true);
        break;
      case kXResolution:
      case kYResolution: {
        if (e.type != kRational || e.count != 1) break;
        if ((error = FetchValue(src, e, value, read_.valueBytes)) != TIFFReadError::None) return ReadFail(error);
        const uint32_t num = src.Get32(value.data()), den = src.Get32(value.data() + 4);
        (e.tag == kXResolution ? info_.xResolution : info_.yResolution) = den ? double(num) / den : 0.0;
        break;
      }
      case kPlanarConfiguration:
        if (!SingleUnsigned(src, e, v, false)) return ReadFail(TIFFReadError::WrongType);
        info_.planarConfiguration = static_cast<uint16_t>(v);
        break;
      case kResolutionUnit:
        if (SingleUnsigned(src, e, v, false)) info_.resolutionUnit = static_cast<int32_t>(v);
        break;
      case kExifIFD:
        // The first one only; its directory is read after this one.
        if (read_.exifOffset == 0 && e.count == 1 && (e.type == kLong || e.type == kIfdType))
          read_.exifOffset = src.Get32(e.field);
        break;
      case kInterColorProfile:
        if (e.type != kUndefined && e.type != kByte) break;
        if ((error = FetchValue(src, e, value, read_.valueBytes, kMaxBlockBytes)) != TIFFReadError::None)
          return ReadFail(error);
        read_.profile = std::move(value);
        info_.profile = read_.profile.empty() ? nullptr : read_.profile.data();
        info_.profileLength = static_cast<uint32_t>(read_.profile.size());
        break;
      default:
        break;  // every other tag is skipped
    }
  }
  return true;
}

bool TIFFFile::ReadDirectories(TIFFReadSource& src) {
  // Cleared first, so a parse that fails halfway cannot leave the old identity vouching for
  // half-filled fields. Only GetInfo sets it again. The resets below also keep values of one file
  // from showing through where the next has no such entry.
  haveParsed_ = false;
  info_ = TIFFImageInfo{};
  read_ = ReadState{};
  rawUserComment_.clear();
  stripOffset_ = 0;
  readError_ = TIFFReadError::None;

  uint8_t header[8];
  if (src.Size() < 8) return ReadFail(TIFFReadError::ShortHeader);
  if (!src.Read(0, header, 8)) return ReadFail(TIFFReadError::ShortRead);
  if (header[0] == 'M' && header[1] == 'M') {
    // Must be set before the version is decoded, as Get16 and Get32 follow it from here on.
    src.bigEndian = true;
  } else if (header[0] == 'I' && header[1] == 'I') {
    src.bigEndian = false;
  } else {
    return ReadFail(TIFFReadError::ByteOrder);
  }
  info_.byteOrder = src.bigEndian ? 0x4D4D : 0x4949;
  if (src.Get16(header + 2) != 42) return ReadFail(TIFFReadError::Version);
  const uint32_t ifd0 = src.Get32(header + 4);
  if (!ReadDirectory(src, ifd0, false)) return false;

  // The EXIF IFD: a failure in it ends its reading, not the file's.  It is
  // never IFD0 again, and its own entries are not followed further.
  if (read_.exifOffset != 0 && read_.exifOffset != ifd0) {
    // The bytes counted in read_.valueBytes carry over from IFD0, so the limit on overlapping
    // values holds for both directories together.
    if (!ReadDirectory(src, read_.exifOffset, true)) readError_ = TIFFReadError::None;
    read_.exifRead = true;
  }

  // What the reader can take: one uncompressed, interleaved strip of 8- or
  // 16-bit samples, whole inside the file.
  if (read_.compression != 1) return ReadFail(TIFFReadError::Compressed);
  if (read_.fillOrder != 1) return ReadFail(TIFFReadError::FillOrder);
  if (!read_.unsignedSamples) return ReadFail(TIFFReadError::SampleFormat);
  if (!read_.haveWidth || !read_.haveHeight || info_.width == 0 || info_.height == 0 || read_.stripCount == 0)
    return ReadFail(TIFFReadError::NoImage);
  if (read_.bitsCount == 0 || read_.bitsDiffer || (info_.bitsPerSample != 8 && info_.bitsPerSample != 16))
    return ReadFail(TIFFReadError::BitsPerSample);
  // One width per sample is required: three samples with a single BitsPerSample value are refused.
  if ((info_.samplesPerPixel != 1 && info_.samplesPerPixel != 3) || read_.bitsCount != info_.samplesPerPixel)
    return ReadFail(TIFFReadError::SamplesPerPixel);
  // With one sample per pixel, separate planes and interleaving give the same bytes, so
  // configuration 2 is accepted there. A 0 is accepted as well as 1.
  if (info_.planarConfiguration != 0 && info_.planarConfiguration != 1 &&
      !(info_.planarConfiguration == 2 && info_.samplesPerPixel == 1))
    return ReadFail(TIFFReadError::Planar);
  if (read_.stripCount != 1 || read_.stripByteCountCount > 1) return ReadFail(TIFFReadError::Strip);
  const uint64_t bytes = PixelBytes(info_.width, info_.height, info_.bitsPerSample, info_.samplesPerPixel);
  // This limit makes the 32-bit casts below exact: stripBytes_ holds `bytes`, and the sample count
  // cannot exceed it, as each sample takes at least one byte.
  if (bytes > std::numeric_limits<uint32_t>::max()) return ReadFail(TIFFReadError::Strip);
  if (stripOffset_ > src.Size() || bytes > src.Size() - stripOffset_) return ReadFail(TIFFReadError::Strip);
  // A stated byte count may be larger than the image needs, and the surplus is never read; a
  // smaller one means missing pixels. Without the entry, the computed size alone counts.
  if (read_.stripByteCountCount == 1 && info_.stripByteCount < bytes) return ReadFail(TIFFReadError::Strip);
  info_.sampleCount = static_cast<uint32_t>(uint64_t{info_.width} * info_.height * uint64_t(info_.samplesPerPixel));
  stripBytes_ = static_cast<uint32_t>(bytes);
  return true;
}

// `bytes` of the strip from `from` on (all of it by default) into the buffer.
bool TIFFFile::ReadStrip(TIFFReadSource& src, void* buffer, size_t bufferSize, uint64_t from, uint64_t bytes) {
  if (!buffer) return ReadFail(TIFFReadError::NoBuffer);
  if (from > stripBytes_) return ReadFail(TIFFReadError::Strip);
  bytes = std::min<uint64_t>(bytes, stripBytes_ - from);
  if (bufferSize < bytes) return ReadFail(TIFFReadError::BufferTooSmall);
  auto* out = static_cast<uint8_t*>(buffer);
  for (uint64_t at = 0; at < bytes; at += kPixelPiece) {
    const size_t piece = static_cast<size_t>(std::min<uint64_t>(kPixelPiece, bytes - at));
    if (!src.Read(uint64_t{stripOffset_} + from + at, out + at, piece)) return ReadFail(TIFFReadError::ShortRead);
  }
  // Samples are delivered with the low byte first, so only 16-bit big-endian data is swapped, in
  // place: 12 34 becomes 34 12. The pairs start at the first byte read, so `from` must be even for
  // such images, as whole rows are.
  if (info_.bitsPerSample == 16 && src.bigEndian) {
    for (uint64_t i = 0; i + 1 < bytes; i += 2) std::swap(out[i], out[i + 1]);
  }
  return true;
}

// What a reading keeps is sized by the file within the caps; memory that
// cannot be had even so refuses the file (a reading never throws).
template <typename Reading>
bool TIFFFile::Guarded(Reading&& reading) {
  try {
    return reading();
  } catch (const std::bad_alloc&) {
    // The exception may have come between any two stored fields, so the parsed state must not be
    // reused.
    haveParsed_ = false;
    return ReadFail(TIFFReadError::OutOfMemory);
  }
}

// The outputs are written only on success. The identity is stored after the parse succeeded, and
// it comes from the same descriptor that was read, so it belongs to the directories now held.
bool TIFFFile::GetInfo(uint32_t& width, uint32_t& height, int16_t& bitsPerSample, int16_t& samplesPerPixel) {
  FileSource src(path_);
  if (!src.IsOpen()) return ReadFail(TIFFReadError::CannotOpen);
  if (!Guarded([&] { return ReadDirectories(src); })) return false;
  parsed_ = src.identity;
  haveParsed_ = true;
  width = info_.width;
  height = info_.height;
  bitsPerSample = info_.bitsPerSample;
  samplesPerPixel = info_.samplesPerPixel;
  return true;
}

// The directories GetInfo read are the file's still when it is the same
// file, unchanged: only the strip is read then.  Otherwise they are read
// again.
bool TIFFFile::OpenParsed(TIFFReadSource& src) {
  // The cast requires a FileSource, which ReadPixels and ReadRows both pass. The new source knows
  // nothing of the byte order, so it is restored from info_; without that, big-endian 16-bit
  // samples would stay unswapped.
  if (haveParsed_ && parsed_ == static_cast<FileSource&>(src).identity) {
    src.bigEndian = info_.byteOrder == 0x4D4D;
    readError_ = TIFFReadError::None;
    return true;
  }
  return ReadDirectories(src);
}

bool TIFFFile::ReadPixels(void* buffer, size_t bufferSize) {
  FileSource src(path_);
  if (!src.IsOpen()) return ReadFail(TIFFReadError::CannotOpen);
  // ReadStrip can stay outside Guarded because it allocates nothing; it writes straight into the
  // caller's buffer.
  return Guarded([&] { return OpenParsed(src); }) && ReadStrip(src, buffer, bufferSize);
}

bool TIFFFile::ReadRows(uint32_t firstRow, uint32_t rowCount, void* buffer, size_t bufferSize) {
  FileSource src(path_);
  if (!src.IsOpen()) return ReadFail(TIFFReadError::CannotOpen);
  if (!Guarded([&] { return OpenParsed(src); })) return false;
  // The sum is formed in 64 bits so that a large firstRow cannot wrap into range. Rows past the
  // image are refused here, as ReadStrip would shorten the range and still report success.
  if (uint64_t{firstRow} + rowCount > info_.height) return ReadFail(TIFFReadError::Strip);
  const uint64_t rowBytes = PixelBytes(info_.width, 1, info_.bitsPerSample, info_.samplesPerPixel);
  // With 100 pixels of 3 samples at 16 bits a row has 600 bytes, so rows 10 and 11 are 1200 bytes
  // from byte 6000 of the strip. The buffer needs room for the requested rows only.
  return ReadStrip(src, buffer, bufferSize, firstRow * rowBytes, rowCount * rowBytes);
}

// A null `pixels` asks for the directories alone. The parse replaces info_ and clears haveParsed_,
// so a later ReadPixels reads the file's own directories again.
bool TIFFFile::ReadMemory(const uint8_t* data, size_t size, void* pixels, size_t pixelBufferSize) {
  MemorySource src(data, size);  // always read whole: the bytes may differ from the last call's
  if (!Guarded([&] { return ReadDirectories(src); })) return false;
  return !pixels || ReadStrip(src, pixels, pixelBufferSize);
}
