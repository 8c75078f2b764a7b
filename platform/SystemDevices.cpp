#include "platform/Devices.h"

namespace platform {

namespace {
// Placeholder until the libusb and SG_IO channels are in.
class NoDevices final : public DeviceProvider {
 public:
  OpenedDevice<UsbChannel> OpenUsbCamera() override { return {}; }
  OpenedDevice<ScsiChannel> OpenScsiCamera() override { return {}; }
};
}  // namespace

std::shared_ptr<DeviceProvider> MakeSystemDeviceProvider() { return std::make_shared<NoDevices>(); }

}  // namespace platform
