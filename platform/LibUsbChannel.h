#pragma once
// The camera's USB byte channel on libusb-1.0: a device that has an interface
// of the still-image class (6), its bulk OUT and bulk IN endpoints.  The
// interface is claimed with the kernel driver detached for the time of the
// claim; destruction releases it (the kernel driver comes back) and closes the
// device.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "platform/Devices.h"

struct libusb_config_descriptor;
struct libusb_context;
struct libusb_device;
struct libusb_device_handle;

namespace platform {

// The interface and endpoints a still-image device is driven through.
struct UsbInterfaceChoice {
  int interfaceNumber = -1;
  int altSetting = 0;
  uint8_t epOut = 0;
  uint8_t epIn = 0;
  size_t maxPacketIn = 0;
};

class LibUsbChannel final : public UsbChannel {
 public:
  // Opens each present still-image device in turn until `accept` takes one
  // (OpenFirstAccepted); an empty probe takes the first that opens.  Devices
  // that did not answer are remembered while they stay plugged in.
  static OpenedDevice<UsbChannel> FindCamera(const UsbProbe& accept);
  // The first still-image device that opens, unasked.
  static OpenedDevice<UsbChannel> OpenFirstCamera() { return FindCamera(nullptr); }

  ~LibUsbChannel() override;
  LibUsbChannel(const LibUsbChannel&) = delete;
  LibUsbChannel& operator=(const LibUsbChannel&) = delete;

  // A time-out of 0 is taken as kDefaultTimeoutMs: libusb would wait for ever.
  ChannelStatus Write(const uint8_t* data, size_t len, size_t& written, uint32_t timeoutMs) override;
  ChannelStatus Read(uint8_t* data, size_t len, size_t& got, uint32_t timeoutMs) override;
  size_t MaxPacketSize() const override { return choice_.maxPacketIn; }

  static constexpr uint32_t kDefaultTimeoutMs = 5000;
  // libusb takes an int length: larger transfers go in pieces of this size.
  static constexpr size_t kMaxPiece = size_t{1} << 30;

  // --- the parts that need no device ---
  // How a libusb result reads as a channel status (a halted endpoint is Stall).
  static ChannelStatus StatusOf(int libusbResult);
  // The first still-image interface (any alternate setting) that has a bulk
  // OUT and a bulk IN endpoint; the IN endpoint's packet size (512 when the
  // descriptor gives none).
  static std::optional<UsbInterfaceChoice> ChooseInterface(const libusb_config_descriptor& config);
  // The time-out handed to libusb for a caller's time-out.
  static unsigned TimeoutFor(uint32_t timeoutMs) { return timeoutMs ? timeoutMs : kDefaultTimeoutMs; }
  // One bulk transfer of len bytes through `bulk` (libusb_bulk_transfer on
  // one endpoint: data, length, out moved, time-out; a libusb result) in
  // pieces of at most maxPiece.  `done` counts the bytes moved, also by a
  // piece that failed; a short piece ends the transfer.  A halted endpoint is
  // cleared through clearHalt and reported as Stall.
  using BulkCall = std::function<int(uint8_t* data, int length, int* moved, unsigned timeoutMs)>;
  static ChannelStatus RunBulk(const BulkCall& bulk, const std::function<void()>& clearHalt, uint8_t* data, size_t len,
                               size_t& done, uint32_t timeoutMs, size_t maxPiece = kMaxPiece);

 private:
  // Opens one device and claims its interface (the kernel driver detached).
  static OpenedDevice<UsbChannel> OpenStillImageDevice(const std::shared_ptr<libusb_context>& ctx,
                                                       libusb_device* device, const UsbInterfaceChoice& choice);
  LibUsbChannel(std::shared_ptr<libusb_context> ctx, libusb_device_handle* handle, const UsbInterfaceChoice& choice);
  ChannelStatus Transfer(uint8_t endpoint, uint8_t* data, size_t len, size_t& done, uint32_t timeoutMs);

  std::shared_ptr<libusb_context> ctx_;
  libusb_device_handle* handle_;
  UsbInterfaceChoice choice_;
};

}  // namespace platform
