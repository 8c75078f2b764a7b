// Camera status words, the disk directory, header sectors and their notes,
// sector transfers, the disk format and the raw firmware text.

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "camera/CameraReplyParse.h"
#include "camera/QVCamera.h"
#include "platform/Clock.h"

namespace {

constexpr CameraTicks kStatusTicks = 200;
constexpr CameraTicks kSlotCountTicks = 200;
constexpr CameraTicks kSlotTicks = 100;
constexpr CameraTicks kDiskFormatTicks = 600;
constexpr CameraTicks kFirmwareTextTicks = 600;
constexpr uint32_t kSlotPauseMs = 10;
constexpr int kMaxSlots = 256;

constexpr size_t kSectorSize = kCameraBlockSize;
constexpr uint8_t kStoredCR = 0x0C;  // how the camera's disk keeps a CR
constexpr size_t kNameOffset = 192;
constexpr size_t kNameLength = 64;
constexpr size_t kTextLengthOffset = 256;
constexpr size_t kTextOffset = 257;

// Battery smoothing: the first reading is scaled by kBatteryScale, later ones
// follow with the factor kBatteryFollow per poll (kBatteryScale is about
// 1 / (1 - kBatteryFollow), so both meet).
constexpr double kBatteryScale = 15.143;
constexpr double kBatteryFollow = 0.93396;

// Reads `n` hexadecimal 16-bit fields from pos on; false when one is missing
// or too long.
bool ReadHexFields16(std::string_view text, size_t pos, uint16_t* out, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const auto v = ParseHexField(text, pos, 4);
    if (!v) return false;
    out[i] = static_cast<uint16_t>(*v);
  }
  return true;
}

// One "CDR" slot reply into an entry whose slot number is set.  False when
// the reply cannot be read; the entry is then left untouched.
bool ParseSlotReply(std::string_view text, CameraDirectoryEntry& e) {
  if (text.size() <= 3) return false;
  uint16_t head[3];
  if (!ReadHexFields16(text, 3, head, 3)) return false;
  if (head[0] == kDirectoryFormatFree) {
    e.format = head[0];
    e.value2 = head[1];
    e.size = head[2];
    return true;
  }
  if (text.size() <= 18) return false;
  uint16_t rest[6];
  if (!ReadHexFields16(text, 18, rest, 6)) return false;
  // Sector numbers are one byte: a larger one names no sector this program
  // could read, and taking its low byte would fetch another image.
  if (rest[0] > 0xFF) return false;
  e.format = head[0];
  e.value2 = head[1];
  e.size = head[2];
  e.headerSector = rest[0];
  e.pixels = rest[1];
  e.lines = rest[2];
  e.resolutionStep = rest[3];
  e.timeStamp = uint32_t{rest[4]} << 16 | rest[5];
  return true;
}

// Header-sector bytes 192-255, cut at a NUL, blanks removed at both ends.
void TakeStoredName(const uint8_t* sector, char (&name)[65]) {
  const char* begin = reinterpret_cast<const char*>(sector + kNameOffset);
  size_t n = 0;
  while (n < kNameLength && begin[n] != '\0') ++n;
  size_t first = 0;
  while (first < n && begin[first] == ' ') ++first;
  while (n > first && begin[n - 1] == ' ') --n;
  std::memset(name, 0, sizeof name);
  std::memcpy(name, begin + first, n - first);
}

}  // namespace

// ---------------------------------------------------------------------------
// Status words

int QVCamera::ReadStatus() {
  if (!IsConnected()) return kStatusNotConnected;
  CameraReply reply;
  if (!SendCommand("CS\r", "#S", kStatusTicks, &reply)) {
    if (reply.lockTimedOut) return kStatusLockBusy;
    if (reply.notConnected) return kStatusNotConnected;
    return kStatusNoReply;
  }
  if (reply.text.empty()) return kStatusEmptyReply;
  std::lock_guard lk(statusMutex_);
  size_t pos = 2;
  for (uint32_t& word : status_.words) {
    const auto value = ParseHexField(reply.text, pos, 8);
    if (!value) break;  // this word and the ones after keep their values
    word = *value;
  }
  return kStatusOk;
}

uint16_t QVCamera::GetStatusFlags() const {
  std::lock_guard lk(statusMutex_);
  return static_cast<uint16_t>(status_.words[0]);
}

bool QVCamera::IsMotorBusy() const { return (GetStatusFlags() & 0x10) != 0; }

uint32_t QVCamera::GetDiskFreeMB() const {
  std::lock_guard lk(statusMutex_);
  return status_.words[4];
}

uint32_t QVCamera::GetLinesCaptured() const {
  std::lock_guard lk(statusMutex_);
  return status_.words[1];
}

uint16_t QVCamera::GetMotorPosition() const {
  std::lock_guard lk(statusMutex_);
  return static_cast<uint16_t>(status_.words[2]);
}

uint16_t QVCamera::ReadStatusFlags() {
  ReadStatus();
  return GetStatusFlags();
}

double QVCamera::ReadBatteryVoltage() { return ReadStatus() == kStatusOk ? SmoothBatteryVoltage() : 0.0; }

bool QVCamera::ReadMotorBusy() {
  ReadStatus();
  return IsMotorBusy();
}

uint32_t QVCamera::ReadDiskFreeMB() {
  ReadStatus();
  return GetDiskFreeMB();
}

uint32_t QVCamera::ReadLinesCaptured() {
  ReadStatus();
  return GetLinesCaptured();
}

uint16_t QVCamera::ReadMotorPosition() {
  ReadStatus();
  return GetMotorPosition();
}

double QVCamera::SmoothBatteryVoltage() {
  std::lock_guard lk(statusMutex_);
  const double raw = static_cast<double>(status_.words[3]);
  int64_t y = smoothedBattery_;
  if (y == 0) {
    y = static_cast<int64_t>(std::trunc(raw * kBatteryScale));
  } else {
    // The follow step takes the reading's low 16 bits (the first reading is
    // taken whole).
    const int64_t low = static_cast<int64_t>(status_.words[3] & 0xFFFFu);
    y = low + static_cast<int64_t>(std::trunc(static_cast<double>(y) * kBatteryFollow));
  }
  smoothedBattery_ = y;
  return static_cast<double>(y) / 1000.0;
}

uint32_t ReadCameraLinesCaptured() { return gCamera ? gCamera->ReadLinesCaptured() : 0; }

// ---------------------------------------------------------------------------
// Directory

int QVCamera::GetStoredImageCount() {
  if (!IsConnected()) return kStatusNotConnected;
  CameraReply reply;
  if (!SendCommand("CDQ\r", "", kSlotCountTicks, &reply)) return reply.notConnected ? kStatusNotConnected : 0;
  if (reply.text.size() <= 2) return 0;
  // A count without digits is no count (and not 256 slots); 0 stands for 256.
  const auto value = ParseHexAt(reply.text, 2, 4);
  if (!value || *value > kMaxSlots) return 0;
  return *value == 0 ? kMaxSlots : static_cast<int>(*value);
}

int QVCamera::ReadDirectory(std::vector<CameraDirectoryEntry>& entries, int& count) {
  entries.clear();
  count = 0;
  const int slots = GetStoredImageCount();
  if (slots < 0) return kStatusNotConnected;

  std::vector<CameraDirectoryEntry> list(static_cast<size_t>(slots));
  // After a time-out the camera is taken as silent: the remaining slots are
  // not asked for (each would wait out its own time-out).
  bool silent = false;
  for (int k = 0; k < slots; ++k) {
    CameraDirectoryEntry& e = list[static_cast<size_t>(k)];
    e.slot = static_cast<uint16_t>(k + 1);
    e.format = kDirectoryFormatFree;  // until the slot's reply says otherwise
    if (silent || !IsConnected()) continue;

    char command[16];
    std::snprintf(command, sizeof command, "CDR%.2X\r", static_cast<unsigned>(k));
    CameraReply reply;
    const bool ok = SendCommand(command, "", kSlotTicks, &reply);
    platform::GetClock().SleepMs(kSlotPauseMs);
    if (!ok) {
      if (reply.error == CameraErrorKind::Timeout) silent = true;
      continue;
    }
    if (!ParseSlotReply(reply.text, e) || e.format == kDirectoryFormatFree) continue;

    if (ReadSector(e.sector, static_cast<uint8_t>(e.headerSector)) == 0) TakeStoredName(e.sector, e.name);
  }
  entries = std::move(list);
  count = slots;
  return kStatusOk;
}

// ---------------------------------------------------------------------------
// Sectors

uint16_t QVCamera::ReadSector(uint8_t* buffer, uint8_t sector) {
  if (!buffer) return EINVAL;
  uint8_t data[kSectorSize] = {};
  uint16_t result = ENODEV;
  if (transport_ && IsConnected()) result = transport_->TransferSector(sector, data, false);
  if (result != 0) {
    // Nothing of a failed read reaches the caller: no name, no curve.
    std::memset(buffer, 0, kSectorSize);
    return result;
  }
  for (uint8_t& b : data)
    if (b == kStoredCR) b = '\r';
  std::memcpy(buffer, data, kSectorSize);
  return 0;
}

uint16_t WriteCameraSector(const uint8_t* buffer, uint8_t sector) {
  if (!buffer) return EINVAL;
  if (!gCamera || !gCamera->IsConnected() || !gCamera->Transport()) return ENODEV;
  uint8_t copy[kSectorSize];
  for (size_t i = 0; i < kSectorSize; ++i) copy[i] = buffer[i] == '\r' ? kStoredCR : buffer[i];
  return gCamera->Transport()->TransferSector(sector, copy, true);
}

int QVCamera::ExtractSectorNotes(int sector, std::string& notes, int& length, const uint8_t* sectorCopy) {
  notes.clear();
  length = 0;
  uint8_t data[kSectorSize];
  if (!sectorCopy) {
    if (!IsConnected()) return kStatusNotConnected;
    if (sector < 0 || sector > 0xFF) return kStatusNoReply;
    if (ReadSector(data, static_cast<uint8_t>(sector)) != 0) return kStatusNoReply;
    sectorCopy = data;
  }
  const uint8_t* s = sectorCopy;
  const int n = s[kTextLengthOffset];
  // b: the length of the first part (the information text) before its CR.
  int b = 0;
  if (s[kTextOffset] != '\r') {
    b = 256;
    for (size_t i = kTextOffset + 1; i < kSectorSize; ++i) {
      if (s[i] == '\r') {
        b = static_cast<int>(i - kTextOffset);
        break;
      }
    }
  }
  if (n < b) b = n - 1;
  const int count = std::max(n - b - 1, 0);
  // count <= 254 and 258 + b + count = 257 + n <= 512: inside the sector.
  notes.assign(reinterpret_cast<const char*>(s + kTextOffset + 1 + b), static_cast<size_t>(count));
  length = count;
  return count;
}

// ---------------------------------------------------------------------------
// Disk format and firmware text

void QVCamera::InitializeDisk() { SendCommand("CDI\r", "#OK", kDiskFormatTicks); }

std::string QVCamera::GetFirmwareText() {
  CameraReply reply;
  SendCommand("MV\r", "#OK", kFirmwareTextTicks, &reply);
  return reply.text;
}
