#include "platform/Devices.h"
#include "platform/LibUsbChannel.h"
#include "platform/SgScsiChannel.h"

namespace platform {

namespace {
// Real hardware: the camera's USB interface through libusb, its SCSI generic
// device through SG_IO.
class SystemDevices final : public DeviceProvider {
 public:
  OpenedDevice<UsbChannel> OpenUsbCamera() override { return LibUsbChannel::OpenFirstCamera(); }
  OpenedDevice<UsbChannel> FindUsbCamera(const UsbProbe& accept) override { return LibUsbChannel::FindCamera(accept); }
  OpenedDevice<ScsiChannel> OpenScsiCamera() override { return SgScsiChannel::OpenFirstCamera(); }
};
}  // namespace

std::shared_ptr<DeviceProvider> MakeSystemDeviceProvider() { return std::make_shared<SystemDevices>(); }

}  // namespace platform
