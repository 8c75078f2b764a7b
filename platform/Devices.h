#pragma once
// Byte channels to the camera device, and the provider that finds them.
//
// USB: the devices with a still-image (class 6) interface, tried in turn until
// one answers as the camera; a channel writes and reads its bulk endpoints.  SCSI: one command descriptor block with
// an optional data phase, as Linux SG_IO runs it.  The program's provider
// talks to real hardware (libusb, /dev/sg*); the simulated camera installs a
// provider of its own that answers the same byte streams.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace platform {

enum class ChannelStatus {
  Ok = 0,
  Timeout,   // the transfer did not complete in time
  NoDevice,  // the device is gone (unplugged)
  Stall,     // the endpoint halted; the channel cleared it
  Overflow,  // the device sent more than was asked for
  Io,        // any other transfer error
  Access,    // the device may not be opened (permissions)
};

const char* ChannelStatusText(ChannelStatus status);

class UsbChannel {
 public:
  virtual ~UsbChannel() = default;
  // Writes len bytes to the bulk OUT endpoint.  `written` receives the bytes
  // the device accepted.
  virtual ChannelStatus Write(const uint8_t* data, size_t len, size_t& written, uint32_t timeoutMs) = 0;
  // Reads up to len bytes from the bulk IN endpoint.  len must be a multiple of
  // MaxPacketSize() for a read that may return a full packet.  `got` receives
  // the bytes delivered.
  virtual ChannelStatus Read(uint8_t* data, size_t len, size_t& got, uint32_t timeoutMs) = 0;
  // Packet size of the bulk IN endpoint.
  virtual size_t MaxPacketSize() const = 0;
};

struct ScsiCommand {
  enum class Direction { None, In, Out };
  std::array<uint8_t, 16> cdb{};
  uint8_t cdbLength = 0;
  Direction direction = Direction::None;
  uint8_t* data = nullptr;  // In: filled by the device; Out: sent to it
  uint32_t length = 0;
  uint32_t timeoutMs = 0;
};

struct ScsiOutcome {
  int osError = 0;           // errno of the call itself, 0 when the call went through
  uint8_t scsiStatus = 0;    // SCSI status byte (0 good, 2 CHECK CONDITION, ...)
  uint8_t hostStatus = 0;    // adapter status (0 ok; a time-out is reported here)
  uint8_t driverStatus = 0;  // driver status (0 ok)
  bool timedOut = false;
  bool deviceGone = false;
  uint32_t transferred = 0;  // bytes moved in the data phase
  std::array<uint8_t, 32> sense{};
  uint8_t senseLength = 0;

  bool Failed() const { return osError != 0 || scsiStatus != 0 || hostStatus != 0 || driverStatus != 0 || timedOut || deviceGone; }
};

class ScsiChannel {
 public:
  virtual ~ScsiChannel() = default;
  virtual ScsiOutcome Execute(const ScsiCommand& command) = 0;
};

template <typename Channel>
struct OpenedDevice {
  std::unique_ptr<Channel> channel;  // set when the device is open
  bool found = false;                // a device was present (even if it did not open)
  std::string problem;               // why a found device could not be opened
};

// Asks an opened USB device whether it is the camera (the camera layer's
// question, e.g. its model query).  True keeps the device.
using UsbProbe = std::function<bool(UsbChannel&)>;

// One present still-image device that a search may open.
struct UsbCandidate {
  std::string key;  // names the device while it stays plugged in (bus, address, IDs)
  std::function<OpenedDevice<UsbChannel>()> open;
};

// The USB device search.  Opens the candidates in turn and returns the first
// that `accept` takes (an empty probe takes the first that opens).  A device
// that opened but was not taken is closed before the next one is opened (for
// libusb: its interface released and its kernel driver given back) and its key
// goes into `rejected`; a candidate whose key is there is not opened again, so
// a phone is not taken from its own driver at every search.  Keys of devices
// no longer among the candidates leave `rejected` (a device plugged in again
// is tried again).  found and problem come only from candidates that could not
// be opened: a device that opened and did not answer is not the camera.
OpenedDevice<UsbChannel> OpenFirstAccepted(const std::vector<UsbCandidate>& candidates, const UsbProbe& accept,
                                           std::set<std::string>& rejected);

class DeviceProvider {
 public:
  virtual ~DeviceProvider() = default;
  // The first present device with a still-image class interface, unasked.
  virtual OpenedDevice<UsbChannel> OpenUsbCamera() = 0;
  // The first present still-image device that `accept` takes (see
  // OpenFirstAccepted).  The default knows one device: OpenUsbCamera's, closed
  // again when it is not taken.
  virtual OpenedDevice<UsbChannel> FindUsbCamera(const UsbProbe& accept);
  // The first SCSI generic device whose INQUIRY vendor is the camera's; the
  // caller runs its own identity check over the channel.
  virtual OpenedDevice<ScsiChannel> OpenScsiCamera() = 0;
};

// Real hardware: libusb-1.0 and Linux SG_IO.
std::shared_ptr<DeviceProvider> MakeSystemDeviceProvider();

// The process provider; the system provider unless another was installed.
DeviceProvider& Devices();
void SetDeviceProvider(std::shared_ptr<DeviceProvider> provider);

}  // namespace platform
