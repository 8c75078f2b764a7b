#pragma once
// The stored-image download and the file manager meet here.  The download
// (QVCamera::PlanDownload, QVCamera::DownloadStoredImage in
// QVCameraDownload.cpp) reads a stored image from the camera's disk in chunks
// of 6144 blocks, converts each chunk into pixel-interleaved samples and hands
// it to a DownloadSink, which writes it to the open file and shows progress.
// The file manager implements the sink; tests give it a recording stand-in.
//
// Everything here is called on the thread that runs the download (the
// retrieval thread, or the scan worker for the retrieval after a scan),
// except WriteChunk: the download reads, converts and writes at the same
// time, and WriteChunk runs on its writer thread, one piece after the other.
// The download has ended, and its threads with it, when DownloadStoredImage
// returns.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// How retrieved samples are mapped (the file manager's Apply Curve choice).
enum ApplyCurveMode : int {
  kCurveModeNone = 0,        // 16-bit samples as the camera stored them
  kCurveModeSavedWithScan = 1,
  kCurveModeFromTonePanel = 2,
  kCurveModeDNG = 3,         // 16-bit samples, written as DNG
};

// A tone curve the download maps samples through (over USB).
struct DownloadCurve {
  int16_t pointCount = 7;       // 5 or 7
  std::array<int16_t, 7> x{};   // positions 0..255, strictly increasing
  std::array<int16_t, 7> y{};   // values 0..255
  bool negative = false;
  int outputBits = 8;           // 8 or 16
};

// The tone panel's curve, for curve mode 2.
struct PanelCurve {
  DownloadCurve curve;          // points and negative flag; outputBits unused
  bool noCurve = false;         // the curve editor's no-curve setting
  bool sixteenBitOutput = false;
};

class DownloadSink {
 public:
  virtual ~DownloadSink() = default;

  virtual int GetCurveMode() const = 0;       // ApplyCurveMode
  virtual int16_t GetBitDepth() const = 0;    // 8 or 16
  // The tone panel's curve (curve mode 2); false when there is none.
  virtual bool GetPanelCurve(PanelCurve& out) const = 0;
  // Builds the output table of a curve for 16 input bits: 65536 entries, the
  // output byte (outputBits 8) or word (16) of every 16-bit sample.  False
  // when the curve cannot be built.
  virtual bool BuildCurveTable(const DownloadCurve& curve, std::vector<uint16_t>& table) const = 0;

  // The user's cancel, asked before each further chunk is read (any thread
  // of the download); the download then ends as cancelled without reading
  // ahead.  A sink without a cancel of its own answers false.
  virtual bool IsCancelled() { return false; }
  // Once, before the first chunk: the number of chunks the download reads.
  virtual void TransferStart(uint16_t chunkCount) = 0;
  // Once per converted piece, in order, on the download's writer thread.
  // False when the bytes could not be written: the download stops at once.
  // A sink whose user cancelled calls QVCamera::CancelDownload here; the
  // download then stops before its next piece.
  virtual bool WriteChunk(size_t byteCount, const uint8_t* bytes) = 0;
};

// What one stored image becomes, worked out before the output file is opened
// so that the file and the download agree on every size.
struct DownloadPlan {
  bool ok = false;
  std::string problem;          // why the image cannot be retrieved (ok false)
  std::string warning;          // shown, but the image is retrieved (e.g. curve unreadable)
  uint8_t file = 0;             // the header sector number of the stored image
  int storedBytesPerPixel = 0;  // 6, 3, 2 or 1
  int samplesPerPixel = 0;      // 3 or 1
  int rowGap = 0;               // colour-row gap d in lines (colour formats)
  uint32_t pixels = 0;
  uint32_t lines = 0;
  uint64_t storedBytes = 0;     // P x L x stored bytes per pixel
  uint64_t neededBytes = 0;     // storedBytes plus the look-ahead of the last lines
  uint16_t chunks = 0;          // chunks read, announced to TransferStart
  int outputBits = 0;           // 0 = samples as stored, 8 or 16 = mapped through the curve
  int fileBitsPerSample = 0;    // 8 or 16
  uint64_t outputBytes = 0;     // bytes handed to WriteChunk in all
  std::vector<uint16_t> table;  // the curve's table when outputBits is not 0
};

enum class DownloadResult {
  Complete,      // the whole image was handed over
  Cancelled,     // CancelDownload during the transfer
  NoMemory,      // the buffers or the threads could not be had (reported)
  InvalidPlan,   // the plan was not ok
  ReadFailed,    // a chunk failed or came short
  Disconnected,  // the camera went away during the transfer
  WriteFailed,   // the sink refused a chunk
};

inline constexpr uint32_t kDownloadChunkBlocks = 6144;
inline constexpr uint32_t kDownloadChunkBytes = kDownloadChunkBlocks * 512;  // 3 MB
