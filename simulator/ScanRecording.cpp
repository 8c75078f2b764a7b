#include "simulator/ScanRecording.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <system_error>
#include <vector>

#include "simulator/Commands.h"
#include "simulator/StatusCommands.h"

namespace sim {

namespace fs = std::filesystem;

namespace {

constexpr size_t kWritePiece = 1 << 20;
constexpr const char* kRefusedReply = "#E02";

// Hands the recorded image's stored stream to `sink` in pieces.
bool ProduceRecordedImage(const CameraState& s, const ScanRecordingJob& job,
                          const std::function<bool(const uint8_t*, size_t)>& sink) {
  // A pattern that differs from image to image.
  (void)s;
  const uint64_t shift = uint64_t{job.timestamp} * 7919 + job.lines;
  std::vector<uint8_t> piece(kWritePiece);
  const uint64_t total = StoredScanBytes(job);
  for (uint64_t offset = 0; offset < total;) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(kWritePiece, total - offset));
    for (size_t i = 0; i < n; ++i) piece[i] = PatternByte(offset + i + shift);
    if (!sink(piece.data(), n)) return false;
    offset += n;
  }
  return true;
}

// Four upper-case hexadecimal digits at `pos`.
std::optional<uint16_t> HexField(const std::string& text, size_t pos) {
  if (pos + 4 > text.size()) return std::nullopt;
  unsigned value = 0;
  for (size_t i = pos; i < pos + 4; ++i) {
    const char c = text[i];
    unsigned digit;
    if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
    else if (c >= 'A' && c <= 'F') digit = static_cast<unsigned>(c - 'A' + 10);
    else return std::nullopt;
    value = value * 16 + digit;
  }
  return static_cast<uint16_t>(value);
}

StoredImage ImageOf(const ScanRecordingJob& job) {
  StoredImage image;
  image.format = job.format;
  image.pixels = job.pixels;
  image.lines = job.lines;
  image.resolutionStep = job.resolutionStep;
  image.timestamp = job.timestamp;
  image.headerSector = BuildHeaderSector(job.records);
  image.bytes = StoredScanBytes(job);
  return image;
}

// Writes the image's stored bytes in pieces to a temporary beside the final
// file, then renames it: a reader never sees half an image.
bool WriteImageFile(const fs::path& path, const CameraState& s, const ScanRecordingJob& job) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  const fs::path tmp = path.string() + ".tmp";
  bool ok;
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    ok = ProduceRecordedImage(s, job, [&](const uint8_t* data, size_t n) {
      out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(n));
      return static_cast<bool>(out);
    });
    out.flush();
    ok = ok && static_cast<bool>(out);
  }
  if (ok) fs::rename(tmp, path, ec);
  if (!ok || ec) {
    fs::remove(tmp, ec);
    return false;
  }
  return true;
}

}  // namespace

uint64_t StoredScanBytes(const ScanRecordingJob& job) {
  const uint64_t bpp = std::max<uint64_t>((job.format >> 4) & 0x0F, 1);
  return uint64_t{job.pixels} * job.lines * bpp;
}

bool StartScanRecording(CommandContext& ctx) {
  CameraState& s = ctx.state;
  const std::string& h0 = s.headerRecords[0];
  if (h0.size() < 131 || h0[8] == 'D') return false;  // no scan header, or a prescan
  s.scanRecording = ScanRecordingJob{};
  const auto tsHigh = HexField(h0, 19), tsLow = HexField(h0, 24);
  const auto pixels = HexField(h0, 35), linesLow = HexField(h0, 40), linesHigh = HexField(h0, 45);
  const auto step = HexField(h0, 67), mode = HexField(h0, 77), lineTime = HexField(h0, 83);
  bool complete = true;
  for (const std::string& r : s.headerRecords) complete = complete && !r.empty();
  if (!complete || !pixels || !linesLow || !linesHigh || !step || !mode || !lineTime || !tsHigh || !tsLow ||
      *pixels == 0 || *linesLow == 0 || *linesHigh != 0 || *lineTime == 0) {
    // The camera cannot record what the header does not describe.
    ctx.ScheduleFinalReply(kRefusedReply, ctx.nowMs + kScanStoreDelayMs);
    return false;
  }

  ScanRecordingJob job;
  job.records = s.headerRecords;
  job.format = *mode;
  job.pixels = *pixels;
  job.lines = *linesLow;
  job.resolutionStep = *step;
  job.timestamp = (uint32_t{*tsHigh} << 16) | *tsLow;
  const double msPerLine = *lineTime / 3.0;  // the line time counts 1/3000 s
  job.endMs = ctx.nowMs + static_cast<uint64_t>(msPerLine * job.lines + 0.5);
  job.pending = true;
  job.carriagePosition = s.carriagePosition;
  job.transport = ctx.transport;

  // Whether the image will fit is known now: try it on a copy of the disk.
  CameraState trial = s;
  const bool fits = AddStoredImage(trial, ImageOf(job)).has_value();

  StartCaptureRun(s, ctx.nowMs, job.lines, msPerLine);
  ctx.ScheduleFinalReply(fits ? "#OK" : kDiskFullReply, job.endMs + kScanStoreDelayMs);
  job.pending = fits;
  s.scanRecording = std::move(job);
  return true;
}

void RegisterScanRecording(SimulatedInsert& insert) {
  SimulatedInsert* self = &insert;
  insert.AddClockHook([self](CameraState& s, uint64_t nowMs) {
    ScanRecordingJob& job = s.scanRecording;
    if (!job.pending) return false;
    if (!s.capture.running) {
      // Aborted: nothing is stored.
      job.pending = false;
      return false;
    }
    if (nowMs < job.endMs || LinesCapturedAt(s, nowMs) < job.lines) return false;
    job.pending = false;
    const auto sector = AddStoredImage(s, ImageOf(job));
    if (!sector) return false;
    if (!WriteImageFile(self->StoredImagePath(*sector), s, job)) {
      // The insert's own storage failed: the image is not kept.
      DeleteStoredImage(s, *sector);
      std::fprintf(stderr, "simulated camera: could not store the image of sector %u\n", unsigned{*sector});
    }
    return true;
  });
}

}  // namespace sim
