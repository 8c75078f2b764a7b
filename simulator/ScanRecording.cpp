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
#include "simulator/Scene.h"
#include "simulator/StatusCommands.h"

namespace sim {

namespace fs = std::filesystem;

namespace {

constexpr size_t kWritePiece = 1 << 20;
constexpr const char* kRefusedReply = "#E02";

// The scene's plan of the capture the job records; nullopt for a header the
// scene cannot plan (a pattern of the image's size is stored then).
std::optional<CapturePlan> PlanOf(const CameraState& s, const ScanRecordingJob& job) {
  if (s.headerRecords == job.records) return PlanCapture(s, job.transport, job.carriagePosition);
  CameraState at = s;
  at.headerRecords = job.records;
  return PlanCapture(at, job.transport, job.carriagePosition);
}

// Appends stream bytes [from, to) of the recorded image to `path`.
bool AppendStream(const fs::path& path, const std::optional<CapturePlan>& plan, const ScanRecordingJob& job,
                  uint64_t from, uint64_t to) {
  std::ofstream out(path, std::ios::binary | std::ios::app);
  if (!out) return false;
  std::vector<uint8_t> piece(static_cast<size_t>(std::min<uint64_t>(kWritePiece, to - from)));
  const uint64_t shift = uint64_t{job.timestamp} * 7919 + job.lines;
  for (uint64_t offset = from; offset < to && out;) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(piece.size(), to - offset));
    if (plan) {
      FillStream(*plan, offset, piece.data(), n);
    } else {
      for (size_t i = 0; i < n; ++i) piece[i] = PatternByte(offset + i + shift);
    }
    out.write(reinterpret_cast<const char*>(piece.data()), static_cast<std::streamsize>(n));
    offset += n;
  }
  out.flush();
  return static_cast<bool>(out);
}

fs::path RecordingPath(const SimulatedInsert& insert) { return insert.StateDir() / "images" / "recording.tmp"; }

// Four upper-case hexadecimal digits at `pos`.
std::optional<uint16_t> HexField(const std::string& text, size_t pos) {
  const auto value = UpperHexAt(text, pos, 4);
  if (!value) return std::nullopt;
  return static_cast<uint16_t>(*value);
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

}  // namespace

uint64_t StoredScanBytes(const ScanRecordingJob& job) { return ImageDataBytes(job.format, job.pixels, job.lines); }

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

  std::error_code ec;
  fs::remove(RecordingPath(*ctx.insert), ec);  // a recording cut off earlier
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
    const fs::path tmp = RecordingPath(*self);
    std::error_code ec;
    if (!s.capture.running) {
      // Aborted: nothing is stored.
      job.pending = false;
      fs::remove(tmp, ec);
      return false;
    }
    // The camera writes its disk as the lines come in: only what is new since
    // the last look is written now, so no call holds the insert for long.
    const uint32_t lines = LinesCapturedAt(s, nowMs);
    const bool done = lines >= job.lines && nowMs >= job.endMs;
    const auto plan = PlanOf(s, job);
    const uint64_t total = plan ? plan->StreamBytes() : StoredScanBytes(job);
    const uint64_t lineBytes = plan ? plan->LineBytes() : (job.lines ? StoredScanBytes(job) / job.lines : 0);
    const uint64_t target = done ? total : std::min<uint64_t>(total, uint64_t{lines} * lineBytes);
    if (target > job.bytesWritten && !job.writeFailed) {
      if (job.bytesWritten == 0) fs::create_directories(tmp.parent_path(), ec);
      if (AppendStream(tmp, plan, job, job.bytesWritten, target)) {
        job.bytesWritten = target;
      } else {
        job.writeFailed = true;
      }
    }
    if (!done) return false;
    job.pending = false;
    if (job.writeFailed) {
      std::fprintf(stderr, "simulated camera: could not write the image being recorded to %s\n", tmp.c_str());
      fs::remove(tmp, ec);
      return false;
    }
    const auto sector = AddStoredImage(s, ImageOf(job));
    if (!sector) {
      fs::remove(tmp, ec);
      return false;
    }
    fs::rename(tmp, self->StoredImagePath(*sector), ec);
    if (ec) {
      // The insert's own storage failed: the image is not kept.
      DeleteStoredImage(s, *sector);
      fs::remove(tmp, ec);
      std::fprintf(stderr, "simulated camera: could not store the image of sector %u\n", unsigned{*sector});
    }
    return true;
  });
}

}  // namespace sim
