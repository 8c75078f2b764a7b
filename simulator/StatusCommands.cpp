// Status and disk commands of the simulated insert: the status words "CS",
// the directory "CDQ" / "CDR", the deletion "CDD" and the disk format "CDI".
// Sector reads and writes come through the endpoints (SimulatedInsert).

#include "simulator/StatusCommands.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <system_error>

#include "simulator/Commands.h"
#include "simulator/MotorCommands.h"
#include "simulator/StageCommands.h"

namespace sim {

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kMaxCapacityMB = 32767;  // slot starts and sizes stay 16-bit
constexpr uint32_t kFormatDelayMs = 2000;
constexpr uint32_t kDeleteDelayMs = 50;
constexpr uint64_t kUsbSizeUnits = 8;       // "CDR" over USB counts 4 MB

// "XXXnn": the two upper-case hexadecimal digits after a three-letter command.
std::optional<unsigned> ParseByteArgument(const std::string& text) {
  const auto value = UpperHexArgument(text, 3, 2);
  if (!value) return std::nullopt;
  return static_cast<unsigned>(*value);
}

// Slots count half megabytes, so the default 2048 MB gives 4096 units and the 32767 MB cap gives
// 65534, which lets FreeSlot narrow both its values to 16 bits.
uint32_t CapacityUnits(const CameraState& s) { return DiskCapacityMB(s) * 2; }

// Status word 4 is derived from the directory, so a change to the slots has to be followed by this
// call. Two units make one MB and an odd half is dropped: 4095 free units report 2047.
void RecomputeFreeSpace(CameraState& s) {
  uint64_t units = 0;
  for (const auto& slot : s.directory)
    if (slot.format == kFreeSlotFormat) units += slot.size;
  s.status[4] = static_cast<uint32_t>(units / 2);
}

DirectorySlot FreeSlot(uint32_t start, uint32_t units) {
  DirectorySlot slot;
  slot.format = kFreeSlotFormat;
  slot.second = static_cast<uint16_t>(start);
  slot.size = static_cast<uint16_t>(units);
  return slot;
}

uint64_t ImageBytes(const StoredImage& image) {
  return image.bytes ? image.bytes : ImageDataBytes(image.format, image.pixels, image.lines);
}

// Picks the lowest header sector that no stored image holds, so the number of a deleted image can
// be used again. The search starts at 1, which keeps sector 0 from being handed out.
std::optional<uint8_t> FreeHeaderSector(const CameraState& s) {
  for (unsigned n = 1; n < kSectorCount; ++n) {
    const bool used = std::any_of(s.directory.begin(), s.directory.end(), [&](const DirectorySlot& slot) {
      return slot.format != kFreeSlotFormat && slot.headerSector == n;
    });
    if (!used) return static_cast<uint8_t>(n);
  }
  return std::nullopt;
}

void RemoveImageFiles(const SimulatedInsert& insert) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(insert.StateDir() / "images", ec)) {
    if (entry.path().extension() == ".img") fs::remove(entry.path(), ec);
  }
}

std::string SlotReply(const DirectorySlot& slot, Transport transport) {
  uint32_t size = slot.size;
  if (transport == Transport::Usb) {
    // Stored images round up, free space rounds down.
    size = static_cast<uint32_t>(slot.format == kFreeSlotFormat ? size / kUsbSizeUnits
                                                                : (size + kUsbSizeUnits - 1) / kUsbSizeUnits);
  }
  if (slot.format == kFreeSlotFormat)
    return FormatText("#R %04X %04X %04X", unsigned{slot.format}, unsigned{slot.second}, size);
  // The image's fields begin at character 18.
  return FormatText("#R %04X %04X %04X %04X %04X %04X %04X %04X %04X", unsigned{slot.format}, unsigned{slot.second},
                    size, unsigned{slot.headerSector}, unsigned{slot.pixels}, unsigned{slot.lines},
                    unsigned{slot.resolutionStep}, static_cast<unsigned>(slot.timestamp >> 16),
                    static_cast<unsigned>(slot.timestamp & 0xFFFF));
}

}  // namespace

// ---------------------------------------------------------------------------
// Status words and captures

std::array<uint32_t, 5> UpdateStatusWords(CameraState& s, uint64_t nowMs) {
  SettleMotor(s, nowMs);
  const int selected = s.motorSelection == 0 ? kMotorCarriage : kMotorStage;
  // Only the moving bit is replaced; the other bits of word 0 keep their values. Words 3 and 4 are
  // returned as they stand, word 4 being kept by RecomputeFreeSpace.
  s.status[0] = (s.status[0] & ~kStatusMotorMoving) | (MotorMovingAt(s, nowMs) || StageStuck(s) ? kStatusMotorMoving : 0);
  s.status[1] = LinesCapturedAt(s, nowMs);
  s.status[2] = MotorPositionAt(s, selected, nowMs);
  return s.status;
}

void StartCaptureRun(CameraState& s, uint64_t startMs, uint32_t lines, double msPerLine) {
  NoteSweepStart(s, startMs, lines, msPerLine);
  // A line time of zero or less becomes 1 ms, since LinesCapturedAt divides by it.
  s.capture = CaptureRun{true, startMs, msPerLine > 0 ? msPerLine : 1.0, lines, 0};
}

// Progress is worked out from the clock: with a start at 1000 and 2.5 ms per line, 1012 gives 12 /
// 2.5 = 4.8, so 4 lines. Reaching the last line does not clear running; a stopped run reports the
// linesDone frozen by StopCaptureRun.
uint32_t LinesCapturedAt(const CameraState& s, uint64_t nowMs) {
  const CaptureRun& c = s.capture;
  if (!c.running) return c.linesDone;
  // The times are unsigned, so a start still in the future has to be caught before the
  // subtraction, which would wrap to a huge count.
  if (nowMs <= c.startMs) return 0;
  const double done = std::floor(static_cast<double>(nowMs - c.startMs) / c.msPerLine);
  return done >= c.lines ? c.lines : static_cast<uint32_t>(done);
}

bool StopCaptureRun(CameraState& s, uint64_t nowMs) {
  if (!s.capture.running) return false;
  // The count has to be taken while running is still true; afterwards LinesCapturedAt would just
  // return the linesDone of 0 set at the start of the run.
  s.capture.linesDone = LinesCapturedAt(s, nowMs);
  s.capture.running = false;
  return true;
}

// ---------------------------------------------------------------------------
// Disk

uint64_t ImageDataBytes(uint16_t format, uint16_t pixels, uint16_t lines) {
  // Format 0x6C gives 6 bytes per pixel, so 1000 x 1000 pixels take 6,000,000 bytes; a zero nibble
  // counts as 1. Widening the first factor makes the whole product 64-bit.
  const uint64_t bpp = std::max<uint64_t>((format >> 4) & 0x0F, 1);
  return uint64_t{pixels} * lines * bpp;
}

std::array<uint8_t, kBlockSize> BuildHeaderSector(const std::array<std::string, 4>& records) {
  std::array<uint8_t, kBlockSize> out;
  out.fill(' ');
  auto copy = [&](const std::string& record, size_t from, size_t count, size_t to) {
    for (size_t i = 0; i < count && from + i < record.size(); ++i) out[to + i] = static_cast<uint8_t>(record[from + i]);
  };
  copy(records[0], 3, 128, 0);
  copy(records[1], 3, 128, 128);
  // A missing length character is stored as 0, unlike the text around it, which falls back to the
  // blanks filled in above.
  out[256] = records[2].size() > 3 ? static_cast<uint8_t>(records[2][3]) : 0;
  copy(records[2], 4, 127, 257);
  copy(records[3], 3, 128, 384);
  return out;
}

uint32_t DiskCapacityMB(const CameraState& s) {
  const auto it = s.values.find("disk-capacity-mb");
  if (it == s.values.end()) return kDefaultDiskCapacityMB;
  char* end = nullptr;
  const unsigned long v = std::strtoul(it->second.c_str(), &end, 10);
  // The whole text has to be a nonzero number, otherwise the default applies: "500x" gives 2048
  // MB, not 500. Larger numbers are capped below, so 40000 gives 32767.
  if (!end || *end != '\0' || v == 0) return kDefaultDiskCapacityMB;
  return static_cast<uint32_t>(std::min<unsigned long>(v, kMaxCapacityMB));
}

void EnsureDiskLayout(CameraState& s) {
  // The capacity is read only for an empty directory, so a changed disk-capacity-mb value takes
  // effect at the next format, not on a disk already laid out.
  if (!s.directory.empty()) return;
  s.directory.push_back(FreeSlot(0, CapacityUnits(s)));
  RecomputeFreeSpace(s);
}

std::optional<uint8_t> AddStoredImage(CameraState& s, const StoredImage& image) {
  EnsureDiskLayout(s);
  // Sizes round up to whole units and to at least one, so 6,000,000 bytes take 12 units and an
  // image without data still gets a slot.
  const uint64_t units = std::max<uint64_t>((ImageBytes(image) + kSlotUnitBytes - 1) / kSlotUnitBytes, 1);
  const auto sector = FreeHeaderSector(s);
  if (!sector) return std::nullopt;
  for (size_t i = 0; i < s.directory.size(); ++i) {
    DirectorySlot& slot = s.directory[i];
    if (slot.format != kFreeSlotFormat || slot.size < units) continue;
    const uint32_t rest = slot.size - static_cast<uint32_t>(units);
    // Splitting a slot adds a directory entry, which a full table of 256 cannot take; an exact fit
    // replaces the free entry and needs none. The image has changed nothing yet at this point.
    if (rest > 0 && s.directory.size() >= kMaxDirectorySlots) return std::nullopt;
    const uint32_t start = slot.second;
    DirectorySlot stored;
    stored.format = image.format;
    stored.second = static_cast<uint16_t>(start);
    stored.size = static_cast<uint16_t>(units);
    stored.headerSector = *sector;
    stored.pixels = image.pixels;
    stored.lines = image.lines;
    stored.resolutionStep = image.resolutionStep;
    stored.timestamp = image.timestamp;
    // This overwrites the free entry in place, so its start had to be read first. Storing 12 units
    // in a free slot at 0 of size 4096 leaves the image at 0 and a free slot at 12 of size 4084,
    // which keeps the slots end to end.
    slot = stored;
    if (rest > 0)
      s.directory.insert(s.directory.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                         FreeSlot(start + static_cast<uint32_t>(units), rest));
    // On the disk every CR is kept as 0x0C.
    uint8_t* dst = s.disk.data() + size_t{*sector} * kBlockSize;
    for (size_t b = 0; b < kBlockSize; ++b) dst[b] = image.headerSector[b] == '\r' ? 0x0C : image.headerSector[b];
    RecomputeFreeSpace(s);
    return sector;
  }
  return std::nullopt;
}

std::optional<uint8_t> AddStoredImage(SimulatedInsert& insert, const StoredImage& image,
                                      const std::vector<uint8_t>& data) {
  std::optional<uint8_t> sector;
  // The directory entry comes first because the header sector it receives names the data file.
  insert.WithState([&](CameraState& s) {
    sector = AddStoredImage(s, image);
    return sector.has_value();
  });
  if (sector && !data.empty()) {
    const fs::path path = insert.StoredImagePath(*sector);
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  }
  return sector;
}

bool DeleteStoredImage(CameraState& s, uint8_t headerSector) {
  auto& d = s.directory;
  const auto it = std::find_if(d.begin(), d.end(), [&](const DirectorySlot& slot) {
    return slot.format != kFreeSlotFormat && slot.headerSector == headerSector;
  });
  if (it == d.end()) return false;
  size_t i = static_cast<size_t>(it - d.begin());
  // The following neighbour is merged before the preceding one, so that index i still refers to
  // this slot in the second step. With free 0/10, image 10/5 and free 15/20 (start/size), the
  // slots become 0/10 and 10/25, then 0/35.
  d[i] = FreeSlot(d[i].second, d[i].size);
  if (i + 1 < d.size() && d[i + 1].format == kFreeSlotFormat) {
    d[i].size = static_cast<uint16_t>(d[i].size + d[i + 1].size);
    d.erase(d.begin() + static_cast<std::ptrdiff_t>(i) + 1);
  }
  if (i > 0 && d[i - 1].format == kFreeSlotFormat) {
    d[i - 1].size = static_cast<uint16_t>(d[i - 1].size + d[i].size);
    d.erase(d.begin() + static_cast<std::ptrdiff_t>(i));
  }
  RecomputeFreeSpace(s);
  return true;
}

void FormatDisk(CameraState& s) {
  // EnsureDiskLayout returns early when the directory has entries, so the clear has to come before
  // it.
  s.directory.clear();
  std::fill(s.disk.begin(), s.disk.end(), uint8_t{0});
  EnsureDiskLayout(s);
}

// ---------------------------------------------------------------------------
// Commands

void RegisterStatusCommands(SimulatedInsert& insert) {
  insert.RegisterCommand("CS", [](const std::string& text, CommandContext& ctx) -> Reply {
    if (text != "CS") return std::string(kUnknownCommandReply);
    const auto w = UpdateStatusWords(ctx.state, ctx.nowMs);
    return FormatText("#S%02X %04X %04X %04X %04X", w[0], w[1], w[2], w[3], w[4]);
  });

  insert.RegisterCommand("CDQ", [](const std::string& text, CommandContext& ctx) -> Reply {
    if (text != "CDQ") return std::string(kUnknownCommandReply);
    if (ctx.state.directory.empty()) {
      EnsureDiskLayout(ctx.state);
      ctx.MarkChanged();
    }
    // Two hexadecimal digits; 256 slots read "00".
    return FormatText("#D%02X", static_cast<unsigned>(ctx.state.directory.size() & 0xFF));
  });

  insert.RegisterCommand("CDR", [](const std::string& text, CommandContext& ctx) -> Reply {
    const auto index = ParseByteArgument(text);
    if (!index) return std::string(kUnknownCommandReply);
    if (ctx.state.directory.empty()) {
      EnsureDiskLayout(ctx.state);
      ctx.MarkChanged();
    }
    if (*index >= ctx.state.directory.size()) return std::string("#E02");
    return SlotReply(ctx.state.directory[*index], ctx.transport);
  });

  // "CDDnn": deletes the stored image whose header sector is nn.
  insert.RegisterCommand("CDD", [](const std::string& text, CommandContext& ctx) -> Reply {
    const auto sector = ParseByteArgument(text);
    if (!sector) return std::string(kUnknownCommandReply);
    if (!DeleteStoredImage(ctx.state, static_cast<uint8_t>(*sector))) return std::string("#E02");
    std::error_code ec;
    // The file goes only after a slot was freed. An image stored without data has no file, and the
    // error code keeps that from failing the command.
    fs::remove(ctx.insert->StoredImagePath(static_cast<uint8_t>(*sector)), ec);
    ctx.MarkChanged();
    ctx.replyDelayMs += kDeleteDelayMs;
    return std::string("#OK");
  });

  insert.RegisterCommand("CDI", [](const std::string& text, CommandContext& ctx) -> Reply {
    if (text != "CDI") return std::string(kUnknownCommandReply);
    FormatDisk(ctx.state);
    RemoveImageFiles(*ctx.insert);
    ctx.MarkChanged();
    ctx.replyDelayMs += kFormatDelayMs;
    return std::string("#OK");
  });
}

}  // namespace sim
