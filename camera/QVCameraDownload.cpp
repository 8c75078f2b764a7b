// Stored-image download: reads an image from the camera's disk in chunks of
// 6144 blocks (3 MB), turns each chunk from the stored line format into
// pixel-interleaved little-endian samples (the colour rows of a line lie d
// and 2d lines apart in the stored stream, so the next chunk is read before a
// chunk is converted), over USB maps 16-bit samples through a tone curve, and
// hands each piece to the sink.
//
// Stored formats (bits 4-7 of the directory entry's format, bytes per pixel):
//   6  16-bit RGB, big-endian; of stored pixel i, the red sample belongs to
//      the line 2d lines back, the green one to the line d lines back
//   3  8-bit RGB, the same rule on bytes
//   2  16-bit one channel, big-endian
//   1  8-bit one channel
// with d = N - resolution step (N the model's resolution steps), doubled for
// Model Rowan.  The image's P x L pixels are followed by at least 2d more
// stored lines of colour data.

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "camera/CameraError.h"
#include "camera/CameraText.h"
#include "camera/QVCamera.h"
#include "camera/QVCameraPrescan.h"
#include "platform/ByteOrder.h"
#include "platform/Clock.h"
#include "platform/Thread.h"

namespace {

constexpr size_t kHalf = kDownloadChunkBytes;
constexpr size_t kCurveOffset = 112;  // point count, seven packed points, flags
constexpr int kStoredFlag16Bit = 0x01;
constexpr int kStoredFlagRaw = 0x02;
constexpr int kStoredFlagNegative = 0x04;

const char* const kCurveUnreadableText =
    "Warning - the curve saved with the image could not be read; the image is retrieved without a curve";

struct StoredCurve {
  DownloadCurve curve;
  int flags = 0;
};

// The nine hexadecimal numbers from offset 112 of a header sector: point
// count, seven points packed x * 256 + y, the curve flags, each of at most
// four digits.  False when they are not there or do not describe a curve of
// 5 or 7 increasing points.
bool ParseStoredCurve(const uint8_t* sector, StoredCurve& out) {
  uint32_t values[9];
  size_t at = kCurveOffset;
  for (uint32_t& v : values) {
    while (at < 512 && (sector[at] == ' ' || sector[at] == '\r' || sector[at] == '\t')) ++at;
    int digits = 0;
    v = 0;
    while (at < 512 && std::isxdigit(sector[at]) && digits < 8) {
      const char c = static_cast<char>(std::toupper(sector[at]));
      v = v * 16 + static_cast<uint32_t>(c <= '9' ? c - '0' : c - 'A' + 10);
      ++digits;
      ++at;
    }
    // Each field is four digits: a longer one is damaged, not cut to 16 bits.
    if (digits == 0 || digits > 4) return false;
  }
  const uint32_t count = values[0];
  if (count != 5 && count != 7) return false;
  out.curve.pointCount = static_cast<int16_t>(count);
  for (uint32_t i = 0; i < 7; ++i) {
    const uint32_t packed = values[1 + i];
    if (i < count && packed > 0xFFFF) return false;
    out.curve.x[i] = static_cast<int16_t>(i < count ? packed >> 8 : 0);
    out.curve.y[i] = static_cast<int16_t>(i < count ? packed & 0xFF : 0);
    if (i > 0 && i < count && out.curve.x[i] <= out.curve.x[i - 1]) return false;
  }
  out.flags = static_cast<int>(values[8]);
  return true;
}

}  // namespace

bool ReadStoredCurvePoints(const uint8_t* sector, DownloadCurve& curve) {
  StoredCurve stored;
  if (!sector || !ParseStoredCurve(sector, stored)) return false;
  curve = stored.curve;
  return true;
}

namespace {

using platform::PutLittle16;

// Converts one piece of `pixels` pixels starting at `in` (the look-ahead
// lies behind it in the same buffer) into `out` (may be `in`).  Returns the
// bytes written.
size_t ConvertPiece(const DownloadPlan& plan, uint8_t* in, size_t pixels, uint8_t* out) {
  const uint16_t* table = plan.table.empty() ? nullptr : plan.table.data();
  const int bits = plan.outputBits;
  const size_t R = size_t{3} * static_cast<size_t>(plan.rowGap) * plan.pixels;  // samples
  switch (plan.storedBytesPerPixel) {
    case 6: {
      const auto sample = [in](size_t k) { return platform::ReadBig16(in + 2 * k); };
      ForEachTransferPixel(pixels, R, sample, [&](size_t i, uint16_t r, uint16_t g, uint16_t b) {
        const size_t s = 3 * i;
        if (bits == 8) {
          out[s] = static_cast<uint8_t>(table[r]);
          out[s + 1] = static_cast<uint8_t>(table[g]);
          out[s + 2] = static_cast<uint8_t>(table[b]);
        } else if (bits == 16) {
          PutLittle16(out + 2 * s, table[r]);
          PutLittle16(out + 2 * s + 2, table[g]);
          PutLittle16(out + 2 * s + 4, table[b]);
        } else {
          PutLittle16(out + 2 * s, r);
          PutLittle16(out + 2 * s + 2, g);
          PutLittle16(out + 2 * s + 4, b);
        }
      });
      return pixels * (bits == 8 ? 3 : 6);
    }
    case 3: {
      ForEachTransferPixel(
          pixels, R, [in](size_t k) { return in[k]; },
          [out](size_t i, uint8_t r, uint8_t g, uint8_t b) {
            out[3 * i] = r;
            out[3 * i + 1] = g;
            out[3 * i + 2] = b;
          });
      return pixels * 3;
    }
    case 2: {
      for (size_t i = 0; i < pixels; ++i) {
        const uint16_t v = platform::ReadBig16(in + 2 * i);
        if (bits == 8) {
          out[i] = static_cast<uint8_t>(table[v]);
        } else {
          PutLittle16(out + 2 * i, bits == 16 ? table[v] : v);
        }
      }
      return pixels * (bits == 8 ? 1 : 2);
    }
    default:
      if (out != in) std::memcpy(out, in, pixels);
      return pixels;
  }
}

std::string EntryName(const CameraDirectoryEntry& entry) {
  return std::string(entry.name, strnlen(entry.name, sizeof entry.name));
}

}  // namespace

DownloadPlan QVCamera::PlanDownload(const CameraDirectoryEntry& entry, bool automatic, const DownloadSink& sink) {
  DownloadPlan plan;
  const std::string name = FromCameraText(EntryName(entry));  // for the message
  auto refuse = [&](const std::string& why) {
    plan.ok = false;
    plan.problem = "The image \"" + name + "\" cannot be retrieved: " + why;
    return plan;
  };
  char text[160];
  if (entry.format == 255) return refuse("the slot holds no image.");
  const int bpp = (entry.format >> 4) & 0x0F;
  if (bpp != 6 && bpp != 3 && bpp != 2 && bpp != 1) {
    std::snprintf(text, sizeof text, "its directory entry is damaged (format 0x%02X).", unsigned{entry.format});
    return refuse(text);
  }
  if (entry.pixels == 0 || entry.lines == 0) return refuse("its directory entry gives no size.");
  if (entry.headerSector == 0 || entry.headerSector > 255)
    return refuse("its directory entry gives no header sector.");
  const int n = GetResolutionDivisor();
  const int step = static_cast<int16_t>(entry.resolutionStep);
  if (step < GetFinestResolutionStep() || step > n - 1) {
    std::snprintf(text, sizeof text, "its resolution step %d is outside the camera's range.", step);
    return refuse(text);
  }
  int d = n - step;
  if (GetModelType() == kModelRowan) d *= 2;

  plan.file = static_cast<uint8_t>(entry.headerSector);
  plan.storedBytesPerPixel = bpp;
  plan.samplesPerPixel = (bpp == 6 || bpp == 3) ? 3 : 1;
  plan.rowGap = plan.samplesPerPixel == 3 ? d : 0;
  plan.pixels = entry.pixels;
  plan.lines = entry.lines;
  const uint64_t lineBytes = uint64_t{entry.pixels} * static_cast<uint64_t>(bpp);
  const uint64_t lookAhead = 2 * static_cast<uint64_t>(plan.rowGap) * lineBytes;
  if (lookAhead > kHalf) return refuse("its colour rows lie further apart than a transfer chunk.");
  plan.storedBytes = lineBytes * entry.lines;
  plan.neededBytes = plan.storedBytes + lookAhead;
  // Enough chunks for the image and the look-ahead of its last lines (the
  // extra lines counted as 4d, rounded up to whole chunks).
  const uint64_t chunks = (lineBytes * (uint64_t{entry.lines} + 4 * static_cast<uint64_t>(d)) + kHalf - 1) / kHalf;
  if (chunks > 0xFFFF || chunks * kHalf < plan.neededBytes) return refuse("it is too large to be transferred.");
  plan.chunks = static_cast<uint16_t>(chunks);

  const bool sixteenBit = bpp == 6 || bpp == 2;
  int outputBits = 0;
  DownloadCurve curve;
  if (TransportKind() == kTransportUsb && sixteenBit) {
    const int mode = sink.GetCurveMode();
    if (automatic || mode == kCurveModeSavedWithScan) {
      uint8_t sector[512];
      StoredCurve stored;
      if (ReadSector(sector, plan.file) != 0 || !ParseStoredCurve(sector, stored)) {
        plan.warning = kCurveUnreadableText;
      } else {
        curve = stored.curve;
        curve.negative = (stored.flags & kStoredFlagNegative) != 0;
        if (automatic) {
          outputBits = (stored.flags & kStoredFlag16Bit) ? 16 : 8;
        } else {
          outputBits = sink.GetBitDepth() == 16 ? 16 : 8;
        }
        if (stored.flags & kStoredFlagRaw) outputBits = 0;
      }
    } else if (mode == kCurveModeFromTonePanel) {
      PanelCurve panel;
      if (sink.GetPanelCurve(panel) && !panel.noCurve) {
        curve = panel.curve;
        outputBits = sink.GetBitDepth() == 16 ? 16 : 8;
      }
    }
    if (outputBits != 0) {
      curve.outputBits = outputBits;
      if (!sink.BuildCurveTable(curve, plan.table) || plan.table.size() < 65536) {
        plan.table.clear();
        outputBits = 0;
        plan.warning = kCurveUnreadableText;
      }
    }
  }
  plan.outputBits = outputBits;
  plan.fileBitsPerSample = outputBits != 0 ? outputBits : (sixteenBit ? 16 : 8);
  plan.outputBytes = uint64_t{entry.pixels} * entry.lines * static_cast<uint64_t>(plan.samplesPerPixel) *
                     static_cast<uint64_t>(plan.fileBitsPerSample / 8);
  plan.ok = true;
  return plan;
}

namespace {

// The download runs as three stages, so that the link never waits for the
// disk: a reader thread asks for the chunks one after the other into a ring
// of raw chunks; the calling thread converts each piece as soon as its chunk
// and the next one (the look-ahead) are in; a writer thread hands the
// converted pieces to the sink in order.  Memory is fixed: kRawSlots raw
// chunks (one more behind them, where the first is copied when a piece at
// the ring's end needs it as its look-ahead) and kOutputSlots converted
// pieces, 3 MB each.
//
// The outcome is that of the first piece in order that is not handed over:
// Cancelled when the sink's user cancelled before it (never before piece
// 0), the read's failure when its chunk or look-ahead did not come, and
// WriteFailed when the sink refused it.  Pieces before it are all handed
// over, in order, exactly as by a download that does one thing at a time.
constexpr size_t kRawSlots = 4;
constexpr size_t kOutputSlots = 4;

}  // namespace

DownloadResult QVCamera::DownloadStoredImage(const DownloadPlan& plan, DownloadSink& sink) {
  if (!plan.ok || plan.storedBytesPerPixel == 0) return DownloadResult::InvalidPlan;
  if (plan.outputBits != 0 && plan.table.size() < 65536) return DownloadResult::InvalidPlan;
  if (plan.chunks == 0) return DownloadResult::InvalidPlan;
  std::unique_ptr<uint8_t[]> raw(new (std::nothrow) uint8_t[(kRawSlots + 1) * kHalf]);
  std::unique_ptr<uint8_t[]> output(raw ? new (std::nothrow) uint8_t[kOutputSlots * kHalf] : nullptr);
  if (!raw || !output) {
    ReportOutOfMemory();
    return DownloadResult::NoMemory;
  }
  auto slot = [&](uint64_t chunk) { return raw.get() + (chunk % kRawSlots) * kHalf; };

  sink.TransferStart(plan.chunks);
  downloadCancel_.store(false);

  const uint64_t whole = plan.storedBytes / kHalf;
  const uint64_t rest = plan.storedBytes % kHalf;
  const uint64_t pieces = whole + (rest ? 1 : 0);
  // Chunks 0 .. min(pieces, E - 1) are read: each piece's own and the next.
  const uint64_t chunksToRead = std::min<uint64_t>(pieces, plan.chunks - 1) + 1;
  const size_t bpp = static_cast<size_t>(plan.storedBytesPerPixel);

  struct Piece {
    uint64_t index = 0;
    uint8_t* bytes = nullptr;  // nullptr: the download ends here with `result`
    size_t size = 0;
    DownloadResult result = DownloadResult::Complete;
  };
  std::mutex mu;
  std::condition_variable cv;
  uint64_t chunksRead = 0;        // chunks 0 .. chunksRead - 1 are in the ring
  bool readerDone = false;
  DownloadResult readResult = DownloadResult::Complete;
  uint64_t piecesConverted = 0;   // their raw chunks may be reused
  std::deque<Piece> queue;        // converted, for the writer
  bool converterDone = false;
  std::vector<uint8_t*> freeOutput;
  for (size_t i = 0; i < kOutputSlots; ++i) freeOutput.push_back(output.get() + i * kHalf);
  bool stop = false;              // the outcome is known: everyone ends
  DownloadResult result = DownloadResult::Complete;

  auto readChunk = [&](uint64_t index, uint8_t* into) -> DownloadResult {
    const uint64_t start = index * kHalf;
    const uint64_t required = plan.neededBytes > start ? std::min<uint64_t>(plan.neededBytes - start, kHalf) : 0;
    uint32_t got = 0;
    if (transport_ && IsConnected())
      got = transport_->ReadFileBlocks(plan.file, into, kDownloadChunkBlocks, static_cast<uint16_t>(index));
    got = std::min<uint32_t>(got, kHalf);
    // Bytes that did not come are zero, never data of an earlier chunk.
    std::memset(into + got, 0, kHalf - got);
    if (got < required) return IsConnected() ? DownloadResult::ReadFailed : DownloadResult::Disconnected;
    return DownloadResult::Complete;
  };
  auto pause = [&] {
    if (const uint32_t ms = downloadPauseMs_.load()) platform::GetClock().SleepMs(ms);
  };

  // A stage the system gives no thread (its threads or memory run out) ends
  // the download before anything is handed over.
  auto start = [](const char* name, std::function<void()> body) {
    try {
      return platform::StartThread(name, platform::ThreadPriority::Highest, std::move(body));
    } catch (const std::system_error&) {
      return std::thread();
    }
  };
  std::thread reader = start("download read", [&] {
    DownloadResult r = DownloadResult::Complete;
    for (uint64_t c = 0; c < chunksToRead; ++c) {
      {
        std::unique_lock lk(mu);
        // The slot is free once the pieces that used its chunk are converted.
        cv.wait(lk, [&] { return stop || c < kRawSlots || piecesConverted >= c - kRawSlots + 1; });
        if (stop) break;
      }
      // A cancel stops the reading before the look-ahead of piece 1 and on;
      // the sink's own cancel is seen here before a piece carries it over.
      if (c >= 2 && (downloadCancel_.load() || sink.IsCancelled())) {
        r = DownloadResult::Cancelled;
        break;
      }
      // The pauses between chunk requests: two before chunk 1, one later.
      if (c == 1) pause();
      if (c >= 1) pause();
      r = readChunk(c, slot(c));
      if (r != DownloadResult::Complete) break;
      {
        std::lock_guard lk(mu);
        chunksRead = c + 1;
      }
      cv.notify_all();
    }
    {
      std::lock_guard lk(mu);
      readResult = r;
      readerDone = true;
    }
    cv.notify_all();
  });

  if (!reader.joinable()) {
    ReportOutOfMemory();
    return DownloadResult::NoMemory;
  }

  std::thread writer = start("download write", [&] {
    DownloadResult r = DownloadResult::Complete;
    std::unique_lock lk(mu);
    for (;;) {
      cv.wait(lk, [&] { return !queue.empty() || converterDone; });
      if (queue.empty()) break;
      const Piece piece = queue.front();
      queue.pop_front();
      if (!piece.bytes) {
        r = piece.result;
        break;
      }
      if (piece.index > 0 && downloadCancel_.load()) {
        r = DownloadResult::Cancelled;
        break;
      }
      lk.unlock();
      const bool written = sink.WriteChunk(piece.size, piece.bytes);
      lk.lock();
      freeOutput.push_back(piece.bytes);
      lk.unlock();
      cv.notify_all();
      lk.lock();
      if (!written) {
        r = DownloadResult::WriteFailed;
        break;
      }
    }
    result = r;
    stop = true;
    cv.notify_all();
  });

  if (!writer.joinable()) {
    {
      std::lock_guard lk(mu);
      stop = true;
    }
    cv.notify_all();
    reader.join();
    ReportOutOfMemory();
    return DownloadResult::NoMemory;
  }

  // Conversion, on the calling thread.
  for (uint64_t j = 0; j < pieces; ++j) {
    const bool hasNext = j + 1 < plan.chunks;
    const uint64_t needed = hasNext ? j + 2 : j + 1;
    uint8_t* out = nullptr;
    {
      std::unique_lock lk(mu);
      cv.wait(lk, [&] { return stop || chunksRead >= needed || readerDone; });
      if (stop) break;
      Piece end;
      end.index = j;
      if (chunksRead < needed) {
        end.result = readResult;
      } else if (j > 0 && downloadCancel_.load()) {
        end.result = DownloadResult::Cancelled;
      }
      if (end.result != DownloadResult::Complete) {
        queue.push_back(end);
        cv.notify_all();
        break;
      }
      cv.wait(lk, [&] { return stop || !freeOutput.empty(); });
      if (stop) break;
      out = freeOutput.back();
      freeOutput.pop_back();
    }
    uint8_t* const in = slot(j);
    // The look-ahead lies right behind the piece: at the ring's end the next
    // chunk (in the first slot) is copied there; after the last chunk it is
    // zero.
    if (!hasNext) {
      std::memset(in + kHalf, 0, kHalf);
    } else if (j % kRawSlots == kRawSlots - 1) {
      std::memcpy(in + kHalf, slot(j + 1), kHalf);
    }
    const size_t pieceBytes = j < whole ? kHalf : static_cast<size_t>(rest);
    const size_t outBytes = ConvertPiece(plan, in, pieceBytes / bpp, out);
    {
      std::lock_guard lk(mu);
      piecesConverted = j + 1;
      queue.push_back(Piece{j, out, outBytes, DownloadResult::Complete});
    }
    cv.notify_all();
  }
  {
    std::lock_guard lk(mu);
    converterDone = true;
    cv.notify_all();
  }
  writer.join();
  reader.join();
  return result;
}
