#pragma once
// The camera's USB byte channel on libusb-1.0: the first device that has an
// interface of the still-image class (6), its bulk OUT and bulk IN endpoints.
// The interface is claimed with the kernel driver detached for the time of the
// claim; destruction releases it and closes the device.

#include <cstdint>
#include <memory>

#include "platform/Devices.h"

struct libusb_context;
struct libusb_device_handle;

namespace platform {

class LibUsbChannel final : public UsbChannel {
 public:
  // Finds and opens the first still-image device.  `found` is set when such a
  // device is present, `problem` when it is present but cannot be opened.
  static OpenedDevice<UsbChannel> OpenFirstCamera();

  ~LibUsbChannel() override;
  LibUsbChannel(const LibUsbChannel&) = delete;
  LibUsbChannel& operator=(const LibUsbChannel&) = delete;

  // A time-out of 0 is taken as kDefaultTimeoutMs: libusb would wait for ever.
  ChannelStatus Write(const uint8_t* data, size_t len, size_t& written, uint32_t timeoutMs) override;
  ChannelStatus Read(uint8_t* data, size_t len, size_t& got, uint32_t timeoutMs) override;
  size_t MaxPacketSize() const override { return maxPacketIn_; }

  static constexpr uint32_t kDefaultTimeoutMs = 5000;

  // How a libusb result reads as a channel status (a halted endpoint is Stall).
  static ChannelStatus StatusOf(int libusbResult);

 private:
  LibUsbChannel(libusb_context* ctx, libusb_device_handle* handle, int interfaceNumber, uint8_t epOut, uint8_t epIn,
                size_t maxPacketIn);
  ChannelStatus Transfer(uint8_t endpoint, uint8_t* data, size_t len, size_t& done, uint32_t timeoutMs);

  libusb_context* ctx_;
  libusb_device_handle* handle_;
  int interface_;
  uint8_t epOut_;
  uint8_t epIn_;
  size_t maxPacketIn_;
};

}  // namespace platform
