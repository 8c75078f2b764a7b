#pragma once
// TIFFFile writes the program's image files: one uncompressed strip of 8- or
// 16-bit samples, grey (one sample) or RGB (three samples), little-endian,
// with an optional EXIF sub-directory and optional DNG tags (TIFF 6.0,
// EXIF 2.2, DNG 1.1).  TIFFImageInfo describes the image; the same record
// reports what a reading found.
//
// Writing is safe against failures: the bytes go to a temporary file in the
// target folder, which replaces the final name only when the whole image has
// been written, synced and closed, and the folder synced.  Until then an
// existing file of that name is left as it was; a cancel, an error or a full
// disk removes the temporary file.  A folder sync that fails after the rename
// takes a new name away again, but never a file that replaced an older one
// (FolderNotSynced).  The temporary file is hidden and carries
// the writer's process id (".<name>.<pid>.<n>.part"); those a crashed
// process left behind are removed when the folder is next written.
//
// Texts are program text (UTF-8).  They go into ASCII fields as UTF-8, as
// the readers of the field take it (a byte that is not part of a UTF-8
// sequence becomes one '?'), and a text cut to its field's length is cut at a
// whole character.  The
// EXIF user comment (the notes) carries its character code and is kept
// whole: "ASCII" for a text of ASCII, otherwise "UNICODE" (UTF-16).
//
// Reading (GetInfo, ReadPixels) takes a single-strip, uncompressed file of
// 8- or 16-bit samples, interleaved, in either byte order, as this program
// and libtiff write it.  Files are untrusted: every offset and count is
// checked against the file's size before it is used, and anything the
// reader cannot take whole is refused with a reason (ReadError()).  Its work
// is bounded by the file's size and by caps on what it keeps: each tag it
// takes may stand once in a directory (a second one refuses the file), a text
// (the user comment too) longer than kMaxTextBytes is skipped unread, a
// profile or maker note longer than kMaxBlockBytes is refused unread, every
// value is read straight into the copy kept (no other copy is made), the
// values it copies add up to no more than the file holds, and ReadPixels
// after GetInfo of the same unchanged file reads only the strip.  Memory that
// cannot be had refuses the file (OutOfMemory): no reading throws.
//
// A TIFFFile object is used by one thread at a time (handing it to another
// thread needs the usual synchronisation, e.g. a queue or a join).

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// TIFF, EXIF and DNG tag numbers and field types the program writes and reads.
namespace tifftag {
constexpr uint16_t kNewSubfileType = 254;
constexpr uint16_t kImageWidth = 256;
constexpr uint16_t kImageLength = 257;
constexpr uint16_t kBitsPerSample = 258;
constexpr uint16_t kCompression = 259;
constexpr uint16_t kPhotometricInterpretation = 262;
constexpr uint16_t kImageDescription = 270;
constexpr uint16_t kMake = 271;
constexpr uint16_t kModel = 272;
constexpr uint16_t kStripOffsets = 273;
constexpr uint16_t kOrientation = 274;
constexpr uint16_t kSamplesPerPixel = 277;
constexpr uint16_t kRowsPerStrip = 278;
constexpr uint16_t kStripByteCounts = 279;
constexpr uint16_t kXResolution = 282;
constexpr uint16_t kYResolution = 283;
constexpr uint16_t kPlanarConfiguration = 284;
constexpr uint16_t kResolutionUnit = 296;
constexpr uint16_t kSoftware = 305;
constexpr uint16_t kDateTime = 306;
constexpr uint16_t kExifIFD = 34665;
constexpr uint16_t kInterColorProfile = 34675;
constexpr uint16_t kDNGVersion = 50706;
constexpr uint16_t kDNGBackwardVersion = 50707;
constexpr uint16_t kUniqueCameraModel = 50708;
constexpr uint16_t kColorMatrix1 = 50721;
constexpr uint16_t kColorMatrix2 = 50722;
constexpr uint16_t kAnalogBalance = 50727;
constexpr uint16_t kAsShotNeutral = 50728;
constexpr uint16_t kCameraSerialNumber = 50735;
constexpr uint16_t kMakerNoteSafety = 50741;
constexpr uint16_t kCalibrationIlluminant1 = 50778;
constexpr uint16_t kCalibrationIlluminant2 = 50779;
// EXIF sub-directory
constexpr uint16_t kExposureTime = 33434;
constexpr uint16_t kISOSpeedRatings = 34855;
constexpr uint16_t kExifVersion = 36864;
constexpr uint16_t kDateTimeOriginal = 36867;
constexpr uint16_t kDateTimeDigitized = 36868;
constexpr uint16_t kShutterSpeedValue = 37377;
constexpr uint16_t kMakerNote = 37500;
constexpr uint16_t kUserComment = 37510;
constexpr uint16_t kFlashpixVersion = 40960;
constexpr uint16_t kColorSpace = 40961;
constexpr uint16_t kSensingMethod = 41495;

// Field types and their sizes in bytes.
constexpr uint16_t kByte = 1;
constexpr uint16_t kAscii = 2;
constexpr uint16_t kShort = 3;
constexpr uint16_t kLong = 4;
constexpr uint16_t kRational = 5;
constexpr uint16_t kUndefined = 7;
constexpr uint16_t kSRational = 10;
uint32_t TypeSize(uint16_t type);  // 0 for an unknown type

constexpr uint16_t kPhotometricBlackIsZero = 1;
constexpr uint16_t kPhotometricRGB = 2;
constexpr uint16_t kPhotometricLinearRaw = 34892;
}  // namespace tifftag

// The image description.  All fields are zero or null unless set.  Texts and
// byte blocks belong to the caller; TIFFFile::Open takes what it needs from
// them, so they need only stay valid during that call.
struct TIFFImageInfo {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t sampleCount = 0;  // width x height x samples per pixel; set by reading
  int16_t bitsPerSample = 0;  // 8 or 16
  uint16_t byteOrder = 0;  // set by reading: 0x4949 "II" or 0x4D4D "MM"; writing uses "II"
  uint16_t photometric = 0;  // 1 black is zero, 2 RGB, 34892 linear raw (DNG)
  int16_t samplesPerPixel = 0;  // 1 or 3
  const char* description = nullptr;  // at most 255 bytes (whole characters) are written
  double xResolution = 0;  // pixels per resolution unit, used for both axes
  double yResolution = 0;  // set by reading
  int32_t resolutionUnit = 0;  // 2 inch, 3 centimetre
  uint32_t stripByteCount = 0;  // set by reading
  uint16_t planarConfiguration = 0;  // set by reading
  uint32_t profileLength = 0;
  const uint8_t* profile = nullptr;  // ICC profile to embed
  int16_t orientation = 0;  // TIFF Orientation; 0 writes none
  bool dng = false;
  const char* uniqueCameraModel = nullptr;
  int16_t illuminant1 = 0;  // EXIF light source of colour matrix 1; 0: no matrix 1
  int16_t illuminant2 = 0;  // the same for colour matrix 2
  double colorMatrix1[9] = {};  // row by row; 3 x samples per pixel values used
  double colorMatrix2[9] = {};
  float analogBalance[3] = {};  // samples per pixel values used
  const char* cameraSerialNumber = nullptr;
  int16_t makerNoteSafety = 0;  // 0 unsafe, 1 safe
  float asShotNeutral[3] = {};
  bool exif = false;
  int16_t exposureDenominator = 0;  // exposure time 1 / this many seconds; 0: none
  int16_t iso = 0;
  const char* make = nullptr;
  const char* model = nullptr;
  const char* software = nullptr;
  const char* date = nullptr;  // "YYYY:MM:DD HH:MM:SS" and a terminating zero (20 bytes)
  const uint8_t* makerNote = nullptr;
  uint32_t makerNoteLength = 0;
  // Written: program text.  Read: the bytes after the 8-byte character code.
  const char* userComment = nullptr;
  uint16_t colorSpace = 0;  // set by reading
  uint16_t exifVersion = 0;  // set by reading
};

enum class TIFFFileError {
  None,
  InvalidPath,      // empty path, longer than 1023 characters, or a folder
  InvalidImage,     // size, bits or samples the writer does not produce
  MissingDNGData,   // DNG without unique camera model, colour DNG without colour matrix 1
  TooLarge,         // the file would pass 4 GiB, the most a TIFF file can address
  CreateFailed,     // the file cannot be created
  DiskFull,         // no space left (or quota reached) while writing
  WriteFailed,      // any other failure to write, sync, close or rename
  FolderNotSynced,  // the file replaced one of its name, but the folder's sync failed: it stands whole under Path()
  WrongSize,        // more or fewer pixel bytes than the strip holds
  NotOpen,          // Write or Close without a successful Open
};

enum class TIFFReadError {
  None,
  CannotOpen,       // no such file, no permission, or not a plain file
  ShortHeader,      // fewer than 8 bytes
  ByteOrder,        // neither "II" nor "MM"
  Version,          // not 42
  DirectoryOffset,  // IFD offset odd, inside the header or past the end
  EntriesPastEnd,   // the directory's entries run past the end of the file
  ValuePastEnd,     // a value stands (partly) past the end of the file
  ValueTooLarge,    // a count whose byte size passes 4 GiB, or a profile or maker note over its cap
  RepeatedTag,      // a tag the reader takes stands twice in one directory
  ValuesOverlap,    // the values taken need more bytes than the file has (they overlap)
  WrongType,        // a type or count the tag cannot have
  Compressed,       // Compression other than 1 (none)
  Planar,           // samples not interleaved (PlanarConfiguration 2)
  FillOrder,        // the bits of each byte stored in reverse (FillOrder 2)
  SampleFormat,     // samples not unsigned integers (signed, floating point)
  BitsPerSample,    // bits other than 8 or 16, or differing between samples
  SamplesPerPixel,  // other than 1 or 3, or not matching BitsPerSample
  NoImage,          // no width, height or strip, or a size of 0
  Strip,            // more than one strip, or the strip not whole in the file
  NoBuffer,         // ReadPixels without a buffer
  BufferTooSmall,   // ReadPixels with a buffer smaller than the image
  ShortRead,        // the file ended or failed while being read
  OutOfMemory,      // the memory for what the reader keeps could not be had
};
const char* TIFFReadErrorText(TIFFReadError error);

// A short text for an error, fit for a message box: "Not enough disk space"
// for DiskFull, "Could not write file" for WriteFailed, "The file was
// written, but its folder could not be synced" for FolderNotSynced, and so on.
const char* TIFFFileErrorText(TIFFFileError error);

// The file-system calls of the writer, in the style of POSIX: -1 and errno on
// failure.  Tests replace it to produce a full disk or a failing device.
class TIFFFileIO {
 public:
  virtual ~TIFFFileIO() = default;
  // Creates a new file that must not exist yet; returns its descriptor.
  virtual int Create(const std::string& path);
  virtual ssize_t Write(int fd, const void* data, size_t size);
  virtual int Sync(int fd);
  // Starts writing `length` bytes from `offset` to the disk without waiting
  // (sync_file_range), so that the sync at the end finds little left to do.
  // Failures are left to the sync.
  virtual void StartWriteback(int fd, uint64_t offset, uint64_t length);
  virtual int Close(int fd);
  virtual int Rename(const std::string& from, const std::string& to);
  // Renames only when `to` does not exist (renameat2 RENAME_NOREPLACE):
  // EEXIST when it does; EINVAL, ENOSYS, EPERM or EOPNOTSUPP where the
  // kernel or the file system does not offer it.
  virtual int RenameNoReplace(const std::string& from, const std::string& to);
  virtual int Remove(const std::string& path);
  virtual int SyncFolder(const std::string& folder);

  static TIFFFileIO& System();
};

class TIFFReadSource;  // where a reading takes its bytes from (TIFFRead.cpp)

class TIFFFile {
 public:
  static constexpr size_t kMaxPathLength = 1023;
  static constexpr size_t kMaxDescriptionLength = 255;
  // Texts (ASCII entries, and the EXIF user comment) longer than this are
  // skipped by the reader.
  static constexpr uint32_t kMaxTextBytes = 64 * 1024;
  // A colour profile longer than this refuses the file; a maker note longer
  // than this ends the EXIF reading (as any fault in the EXIF directory does).
  static constexpr uint32_t kMaxBlockBytes = 16 * 1024 * 1024;

  // A file as the system knows it: the same file, unchanged, while these
  // are (device, inode, size, modification and change times).
  struct FileIdentity {
    uint64_t device = 0, inode = 0, size = 0;
    int64_t modifiedNs = 0, changedNs = 0;
    bool operator==(const FileIdentity&) const = default;
  };

  explicit TIFFFile(const std::string& path, TIFFFileIO& io = TIFFFileIO::System());
  // An unfinished file is removed (as by Abort).
  virtual ~TIFFFile();
  TIFFFile(const TIFFFile&) = delete;
  TIFFFile& operator=(const TIFFFile&) = delete;

  // Checks and copies the record, creates the temporary file and writes the
  // header, the directories and the value areas.  False when the image cannot
  // be written (see Error()); then nothing exists on disk.
  bool Open(const TIFFImageInfo& info);
  // Appends pixel bytes to the strip: rows top to bottom, the samples of a
  // pixel together, 16-bit samples little-endian.  False on a write failure
  // or when the bytes would pass the end of the strip; the temporary file is
  // then removed and later calls fail.
  bool Write(size_t byteCount, const void* bytes);
  // Checks that the whole strip was written, syncs and closes the file and
  // moves it to its final name.  False on failure; nothing is left behind,
  // with one exception: when the file has replaced an older one of its name
  // and only the folder's sync fails after that (FolderNotSynced), the file
  // stays, whole and synced, under Path() (taking it away would leave neither
  // image).  A new name is taken away again.
  bool Close();
  // Before Open: the finished file never replaces an existing one.  When its
  // name is taken at Close (also by a file that appeared during the writing),
  // the first free "<stem>_1<extension>", "<stem>_2<extension>", ... of the
  // same folder is used instead, and Path() names it after Close.
  void SetNoReplace(bool on) { noReplace_ = on; }
  // Stops writing and removes the temporary file; an existing file of the
  // final name stays as it was.  Harmless when nothing is open.
  void Abort();

  // --- reading ---
  // Opens the file, reads the header and the directories into Info() (the
  // texts and blocks it meets are copies owned by this object, replaced by
  // the next reading), closes the file and gives the image's size.  Height
  // is ImageLength.  False (outputs untouched) when the file is refused.
  bool GetInfo(uint32_t& width, uint32_t& height, int16_t& bitsPerSample, int16_t& samplesPerPixel);
  // Reads the header, the directories (those GetInfo read, when the file is
  // the same and unchanged since) and the whole strip into `buffer`
  // (width x height x samples x bits / 8 bytes, rows top to bottom); 16-bit
  // samples of a big-endian file are turned to the machine's order.  False
  // without a buffer, when it is smaller than the image (nothing is written
  // past `bufferSize`), or when the file is refused.
  bool ReadPixels(void* buffer, size_t bufferSize);
  // The same for `rowCount` rows of the strip from `firstRow` on (a band
  // of the image, for callers that place it as they go): false as
  // ReadPixels, and also when the rows pass the image's end.
  bool ReadRows(uint32_t firstRow, uint32_t rowCount, void* buffer, size_t bufferSize);
  // The same two readings of a file held in memory (the fuzz target, tests):
  // the directories, and the strip when `pixels` is not null.
  bool ReadMemory(const uint8_t* data, size_t size, void* pixels = nullptr, size_t pixelBufferSize = 0);
  TIFFReadError ReadError() const { return readError_; }
  // Bytes of the image's strip after a successful reading.
  static uint64_t PixelBytes(uint32_t width, uint32_t height, int bitsPerSample, int samplesPerPixel);

  TIFFFileError Error() const { return error_; }
  int SystemError() const { return systemError_; }  // errno of the failure, or 0
  bool IsOpen() const { return fd_ >= 0; }
  const std::string& Path() const { return path_; }
  const TIFFImageInfo& Info() const { return info_; }
  // Offsets of the layout written by Open (valid after a successful Open).
  uint32_t StripOffset() const { return stripOffset_; }
  uint32_t StripByteCount() const { return stripBytes_; }

  // Builds the header, directories and value areas for an image (the bytes
  // before the strip).  False with the error when the image cannot be
  // written.  Exposed for the tests and for callers that want the size.
  // Removes hidden temporary files of this writer in `folder` whose process
  // is gone; returns how many.  Open does this for its folder.
  static int RemoveLeftovers(const std::string& folder, TIFFFileIO& io);

  static bool BuildHeader(const TIFFImageInfo& info, const std::vector<uint8_t>& rawUserComment,
                          std::vector<uint8_t>& header, uint32_t& stripBytes, TIFFFileError& error);

 private:
  bool ReadDirectories(TIFFReadSource& source);
  bool ReadDirectory(TIFFReadSource& source, uint32_t offset, bool exif);
  bool ReadStrip(TIFFReadSource& source, void* buffer, size_t bufferSize, uint64_t from = 0,
                 uint64_t bytes = UINT64_MAX);
  bool OpenParsed(TIFFReadSource& source);
  template <typename Reading>
  bool Guarded(Reading&& reading);
  bool ReadFail(TIFFReadError error);

  bool Fail(TIFFFileError error, int systemError);
  // The folder's sync after the final rename: 0, or the errno of a failure
  // that leaves the new name unsafe.
  int SyncFolderAfterRename(const std::string& folder);
  bool WriteAll(const uint8_t* data, size_t size);
  bool Flush();
  void RemoveTemporary();

  std::string path_;
  std::string tempPath_;
  bool noReplace_ = false;
  TIFFFileIO& io_;
  int fd_ = -1;
  TIFFImageInfo info_{};
  uint32_t stripOffset_ = 0;
  uint32_t stripBytes_ = 0;
  uint64_t stripWritten_ = 0;
  uint64_t fileWritten_ = 0;    // bytes of the file written so far
  uint64_t writebackFrom_ = 0;  // where the next write-behind starts
  std::vector<uint8_t> buffer_;
  size_t buffered_ = 0;
  TIFFFileError error_ = TIFFFileError::None;
  int systemError_ = 0;
  // Raw UserComment bytes kept from a reading; when set they are written as
  // the comment area as they stand.
  std::vector<uint8_t> rawUserComment_;

  // What a reading found beyond the image record, and the copies its
  // pointers lead to.
  struct ReadState {
    uint16_t compression = 1;
    uint16_t fillOrder = 1;
    bool unsignedSamples = true;
    uint32_t stripCount = 0;
    uint32_t stripByteCountCount = 0;
    bool haveWidth = false, haveHeight = false;
    int bitsCount = 0;
    bool bitsDiffer = false;
    uint32_t exifOffset = 0;
    bool exifRead = false;
    uint64_t valueBytes = 0;  // bytes copied from value areas so far
    std::string description, make, model, software, date, uniqueCameraModel, serialNumber, userComment;
    std::vector<uint8_t> profile, makerNote;
  };
  ReadState read_;
  TIFFReadError readError_ = TIFFReadError::None;
  // The file whose directories the last successful GetInfo read, so that
  // ReadPixels and ReadRows of the same unchanged file go straight to the
  // strip.
  bool haveParsed_ = false;
  FileIdentity parsed_;
};
