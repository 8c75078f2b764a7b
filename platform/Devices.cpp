#include "platform/Devices.h"

#include <mutex>

namespace platform {

const char* ChannelStatusText(ChannelStatus status) {
  switch (status) {
    case ChannelStatus::Ok: return "ok";
    case ChannelStatus::Timeout: return "timed out";
    case ChannelStatus::NoDevice: return "device gone";
    case ChannelStatus::Stall: return "endpoint halted";
    case ChannelStatus::Overflow: return "overflow";
    case ChannelStatus::Io: return "transfer error";
    case ChannelStatus::Access: return "access denied";
  }
  return "unknown";
}

namespace {
std::mutex gProviderMutex;
std::shared_ptr<DeviceProvider> gProvider;
}  // namespace

DeviceProvider& Devices() {
  std::lock_guard lk(gProviderMutex);
  if (!gProvider) gProvider = MakeSystemDeviceProvider();
  return *gProvider;
}

void SetDeviceProvider(std::shared_ptr<DeviceProvider> provider) {
  std::lock_guard lk(gProviderMutex);
  gProvider = std::move(provider);
}

}  // namespace platform
