#pragma once
// The loader's USB command channel.  It frames requests like the main
// program's USB transport (an 8-byte header, the text of a command in the same
// write) with these differences: no pause between a header and its data
// phase, and the fetch-reply header asks for 0x0020 bytes while the read
// still takes up to 1024.  Every failed transfer is reported, a read copies
// only the bytes it delivered, and the device is released when the channel is
// destroyed.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Devices.h"

namespace zenfro {

class QV_USB_Comm {
 public:
  static constexpr size_t kReplyBytes = 1024;
  static constexpr size_t kPacketBytes = 512;     // header and data area
  static constexpr size_t kMaxTextBytes = 255;    // one-byte length field
  static constexpr uint32_t kTransferTimeoutMs = 2000;

  // Opens the first camera device of the process device provider.
  QV_USB_Comm();
  // Takes a device that has been opened already.
  explicit QV_USB_Comm(platform::OpenedDevice<platform::UsbChannel> device);
  virtual ~QV_USB_Comm();
  QV_USB_Comm(const QV_USB_Comm&) = delete;
  QV_USB_Comm& operator=(const QV_USB_Comm&) = delete;

  // True when the device is open and requests can be made.
  bool IsOpen() const { return channel_ != nullptr; }
  // True when a camera device was present (whether or not it opened).
  bool InterfaceFound() const { return found_; }
  // True when a device was present but could not be opened, or opening threw.
  bool FailedToInitialize() const { return failedToInitialize_; }
  const std::string& Problem() const { return problem_; }

  // Writes the send-text header and the text (its CR and anything else the
  // caller put in it) in one write.  Texts above kMaxTextBytes are refused
  // with Overflow; without a device the result is NoDevice.
  platform::ChannelStatus SendCommand(const char* text, size_t length);
  // One status poll: ready is bit 0x10 of the first of the six status bytes.
  platform::ChannelStatus IsReplyReady(bool& ready);
  // Fetches the waiting reply into a buffer of kReplyBytes; `got` receives the
  // bytes the device delivered (the rest of the buffer is cleared).
  platform::ChannelStatus ReadReply(uint8_t* buffer, size_t& got);

 private:
  void Open(platform::OpenedDevice<platform::UsbChannel> device);
  platform::ChannelStatus WriteHeader(size_t length);
  // Writes the 8-byte header, then reads up to `wanted` bytes (in whole
  // packets) into `data`.
  platform::ChannelStatus HeaderThenRead(const uint8_t (&header)[8], size_t wanted, std::vector<uint8_t>& data);
  size_t ReadSize(size_t wanted) const;

  std::unique_ptr<platform::UsbChannel> channel_;
  std::array<uint8_t, kPacketBytes> packet_{};
  size_t bytesToTransfer_ = 0;
  size_t bytesWritten_ = 0;
  size_t bytesRead_ = 0;
  bool found_ = false;
  bool failedToInitialize_ = false;
  std::string problem_;
};

}  // namespace zenfro
