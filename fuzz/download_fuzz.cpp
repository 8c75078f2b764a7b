// Fuzz target of the stored-image download: a directory entry, its header
// sector, the camera's answers and the image data all come from the input;
// the retrieval (FuzzDownload.h) writes the file into a folder of its own
// under the fuzz build, emptied after every run.  A retrieval that reports a
// finished file must have left exactly that file, whole, and the program's
// TIFF reader must give back the size and the very bytes the download
// wrote; every other outcome must leave the folder empty.  A download that
// reports success must have had every stored byte it needed.
//
// Input: one byte of choices (FuzzDownload.h), the entry's format (one
// byte), pixels, lines and resolution step (16-bit numbers), four bytes for
// the first four chunk reads (below), the length of the answers (16 bits),
// 512 bytes of the listing's header sector, the answers (replies up to each
// CR, sectors of 512 bytes, as FuzzCamera.h), and the image data, repeated
// to fill every chunk.  A chunk-read byte of 0xFE unplugs the camera, 0xFD
// fails the read, 0xE0..0xEF delivers b - 0xE0 blocks, 0xF0..0xFC (b - 0xEF)
// fourteenths of the chunk; any other value (and every later read) delivers
// all of it.

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "fuzz/FuzzCamera.h"
#include "fuzz/FuzzDownload.h"
#include "platform/MessageService.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t kChoicesAt = 0;
constexpr size_t kEntryAt = 1;
constexpr size_t kReadsAt = kEntryAt + 7;
constexpr size_t kAnswersLengthAt = kReadsAt + 4;
constexpr size_t kSectorAt = kAnswersLengthAt + 2;
constexpr size_t kAnswersAt = kSectorAt + 512;
// Three chunks (9 MB) keep a run short and still cross chunk borders.
constexpr unsigned kMaxChunks = 3;

uint16_t Word(const uint8_t* data, size_t size, size_t at) {
  const uint8_t hi = at < size ? data[at] : 0;
  const uint8_t lo = at + 1 < size ? data[at + 1] : 0;
  return static_cast<uint16_t>(hi << 8 | lo);
}

// Replies and sectors from the answers, image data from the rest.
class DownloadTransport final : public QVCamComm {
 public:
  struct Read {
    uint16_t chunk;
    size_t delivered;
  };
  std::vector<Read> reads;  // every image-data read, in order

  DownloadTransport(const uint8_t* data, size_t size, size_t answers)
      : data_(data), size_(size), answers_(std::min(answers, size >= kAnswersAt ? size - kAnswersAt : 0)),
        stream_(size >= kAnswersAt ? data + kAnswersAt : data, answers_) {
    SetConnected(true);
  }
  uint16_t SendCommand(const uint8_t* text, uint16_t length) override { return stream_.SendCommand(text, length); }
  bool IsReplyReady() override { return stream_.IsReplyReady(); }
  uint16_t ReadReply(uint8_t* buffer, uint16_t& length) override { return stream_.ReadReply(buffer, length); }
  uint16_t ReadScanData(int16_t, uint8_t*, uint32_t) override { return 5; }
  uint32_t ReadFileBlocks(uint8_t, uint8_t* buffer, uint16_t blocks, uint16_t chunkIndex) override {
    const size_t bytes = size_t{blocks} * kCameraBlockSize;
    const size_t n = reads.size();
    const uint8_t how = n < 4 && kReadsAt + n < size_ ? data_[kReadsAt + n] : 0;
    size_t delivered = bytes;
    if (how == 0xFE || how == 0xFD) {
      delivered = 0;
    } else if (how >= 0xF0) {
      delivered = std::min(bytes, bytes / 14 * (how - 0xEF));
    } else if (how >= 0xE0) {
      delivered = std::min(bytes, kCameraBlockSize * (how - 0xE0));
    }
    reads.push_back({chunkIndex, delivered});
    if (how == 0xFE) MarkDeviceGone();
    if (!delivered) return 0;
    const size_t start = kAnswersAt + answers_;
    const uint8_t* image = start < size_ ? data_ + start : nullptr;
    const size_t imageSize = image ? size_ - start : 0;
    if (!imageSize) {
      std::memset(buffer, 0, delivered);
    } else {
      for (size_t at = 0; at < delivered;) {
        const size_t n = std::min(imageSize, delivered - at);
        std::memcpy(buffer + at, image, n);
        at += n;
      }
    }
    return static_cast<uint32_t>(delivered);
  }
  uint16_t WriteLookupTable(const uint8_t*) override { return 0; }
  uint16_t TransferSector(uint8_t sector, uint8_t* buffer, bool write) override {
    return stream_.TransferSector(sector, buffer, write);
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t answers_;
  fuzzsupport::InputTransport stream_;
};

fs::path gFolder;

bool FolderEmpty() { return fs::is_empty(gFolder); }

[[noreturn]] void Fail(const char* what, const fuzzsupport::RetrievalRun& run) {
  std::fprintf(stderr, "download_fuzz: %s (result %d, closed %d, file %s)\n", what, static_cast<int>(run.result),
               run.closed, run.path.c_str());
  for (const auto& e : fs::directory_iterator(gFolder)) std::fprintf(stderr, "  left: %s\n", e.path().c_str());
  std::abort();
}

void Check(const fuzzsupport::RetrievalRun& run, const std::vector<DownloadTransport::Read>& reads) {
  // A download that completed had every byte of the image it read.
  if (run.result == DownloadResult::Complete) {
    for (const auto& r : reads) {
      const uint64_t start = uint64_t{r.chunk} * kDownloadChunkBytes;
      const uint64_t needed = run.neededBytes > start ? std::min<uint64_t>(run.neededBytes - start, kDownloadChunkBytes) : 0;
      if (r.delivered < needed) Fail("a download completed although a chunk of its image came short", run);
    }
  }
  if (!run.closed) {
    if (!FolderEmpty()) Fail("a retrieval that failed left a file", run);
    return;
  }
  if (run.written.size() != run.outputBytes) Fail("a finished download wrote a different number of bytes", run);
  size_t files = 0;
  for (const auto& e : fs::directory_iterator(gFolder)) files += e.path() == fs::path(run.path) ? 0 : 1;
  if (files) Fail("a finished retrieval left other files beside its own", run);
  TIFFFile reader(run.path);
  uint32_t width = 0, height = 0;
  int16_t bits = 0, samples = 0;
  if (!reader.GetInfo(width, height, bits, samples)) Fail("the finished file cannot be read back", run);
  if (width != run.width || height != run.height || bits != run.bitsPerSample || samples != run.samplesPerPixel)
    Fail("the finished file gives another size", run);
  std::vector<uint8_t> pixels(run.written.size());
  if (!reader.ReadPixels(pixels.data(), pixels.size())) Fail("the finished file's pixels cannot be read", run);
  // The reader gives 16-bit samples in the machine's order, the file (and
  // what the download wrote) is little-endian, as is the fuzz machine.
  if (pixels != run.written) Fail("the finished file holds other bytes than the download wrote", run);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  (void)argc;
  std::error_code ec;
  const fs::path exe = fs::absolute((*argv)[0], ec);
  const fs::path parent = exe.parent_path() / "download_fuzz.tmp";
  // A run that stopped at a finding left its folder behind.
  for (const auto& e : fs::directory_iterator(parent, ec)) {
    const long pid = std::strtol(e.path().filename().c_str(), nullptr, 10);
    if (pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) fs::remove_all(e.path(), ec);
  }
  gFolder = parent / std::to_string(::getpid());
  fs::remove_all(gFolder, ec);
  fs::create_directories(gFolder, ec);
  if (ec) {
    std::fprintf(stderr, "download_fuzz: cannot make %s\n", gFolder.c_str());
    std::exit(1);
  }
  std::atexit([] {
    std::error_code e;
    fs::remove_all(gFolder, e);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static testsupport::ManualClock clock;
  platform::ScopedClock useClock(&clock);
  // Camera errors and the writer's complaints are expected: not shown.
  platform::RecordingMessageService messages;
  platform::ScopedMessageService quiet(&messages);
  static fuzzsupport::UnsyncedIO io;

  const fuzzsupport::RetrievalChoices choices(size > kChoicesAt ? data[kChoicesAt] : 0);
  CameraDirectoryEntry entry;
  entry.slot = 1;
  entry.format = size > kEntryAt ? data[kEntryAt] : 0;
  entry.pixels = Word(data, size, kEntryAt + 1);
  entry.lines = Word(data, size, kEntryAt + 3);
  entry.resolutionStep = Word(data, size, kEntryAt + 5);
  entry.headerSector = 2;
  entry.size = 1;
  if (size > kSectorAt) std::memcpy(entry.sector, data + kSectorAt, std::min<size_t>(512, size - kSectorAt));
  std::memcpy(entry.name, "Scan_01", 8);

  {
    auto transport = std::make_unique<DownloadTransport>(data, size, Word(data, size, kAnswersLengthAt));
    const DownloadTransport& answers = *transport;
    QVCamera camera(std::move(transport), choices.usb ? kTransportUsb : kTransportScsi);
    const fuzzsupport::RetrievalRun run = fuzzsupport::Retrieve(camera, entry, choices, gFolder.string(), io, kMaxChunks);
    Check(run, answers.reads);
  }
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(gFolder, ec)) fs::remove_all(e.path(), ec);
  return 0;
}
