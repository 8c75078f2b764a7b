#pragma once
// A camera transport for the fuzz targets: every reply fetch takes the next
// piece of the input up to and with its CR, every sector read the next 512
// bytes (zero after the input's end).  Replies are always ready, and the
// clock only moves when something waits on it, so a run never sleeps.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <memory>
#include <string>
#include <vector>

#include "camera/QVCamComm.h"
#include "camera/QVCamera.h"
#include "platform/Clock.h"
#include "tests/support/ManualClock.h"

namespace fuzzsupport {

class InputTransport final : public QVCamComm {
 public:
  InputTransport(const uint8_t* data, size_t size) : data_(data), size_(size) { SetConnected(true); }

  uint16_t SendCommand(const uint8_t*, uint16_t) override { return 0; }
  bool IsReplyReady() override { return true; }
  uint16_t ReadReply(uint8_t* buffer, uint16_t& length) override {
    const size_t capacity = std::min<size_t>(length, kReplyBufferSize);
    std::memset(buffer, 0, capacity);
    size_t n = 0;
    while (pos_ < size_ && n < capacity) {
      const uint8_t b = data_[pos_++];
      buffer[n++] = b;
      if (b == '\r') break;
    }
    if (!IsWholeReply(buffer, n, capacity)) {
      length = 0;
      return 71;  // EPROTO
    }
    length = static_cast<uint16_t>(n);
    return 0;
  }
  uint16_t ReadScanData(int16_t, uint8_t*, uint32_t) override { return 5; }
  uint32_t ReadFileBlocks(uint8_t, uint8_t*, uint16_t, uint16_t) override { return 0; }
  uint16_t WriteLookupTable(const uint8_t*) override { return 0; }
  uint16_t TransferSector(uint8_t, uint8_t* buffer, bool write) override {
    if (write) return 0;
    std::memset(buffer, 0, kCameraBlockSize);
    const size_t n = std::min(kCameraBlockSize, size_ - pos_);
    if (n) std::memcpy(buffer, data_ + pos_, n);
    pos_ += n;
    return 0;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

// The exchanges the camera reply target makes, in order: construction (the
// identity), firmware and camera number, status, battery, then the directory
// with each image's header sector and notes.  The seed program runs the same
// on the simulated insert, so its recorded answers line up with these calls.
inline void DriveCamera(std::unique_ptr<QVCamComm> transport) {
  QVCamera camera(std::move(transport), kTransportUsb);
  (void)camera.GetModelName();
  (void)camera.GetFirmwareVersion();
  (void)camera.GetCameraNumber();
  (void)camera.GetFirmwareText();
  if (camera.ReadStatus() == 0) {
    (void)camera.GetStatusFlags();
    (void)camera.GetDiskFreeMB();
    (void)camera.GetLinesCaptured();
    (void)camera.GetMotorPosition();
  }
  (void)camera.ReadBatteryVoltage();
  std::vector<CameraDirectoryEntry> entries;
  int count = 0;
  if (camera.ReadDirectory(entries, count) != 0) return;
  for (const CameraDirectoryEntry& e : entries) {
    std::string notes;
    int length = 0;
    camera.ExtractSectorNotes(e.headerSector, notes, length, e.sector);
  }
  std::string notes;
  int length = 0;
  camera.ExtractSectorNotes(1, notes, length, nullptr);
}

}  // namespace fuzzsupport
