/*
 * Searches the present USB devices for the camera by opening and probing one at a time, and holds
 * the provider through which the program reaches its devices. That provider is created on first
 * use and guarded by a mutex.
 */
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

OpenedDevice<UsbChannel> OpenFirstAccepted(const std::vector<UsbCandidate>& candidates, const UsbProbe& accept,
                                           std::set<std::string>& rejected) {
  std::set<std::string> present;
  for (const UsbCandidate& c : candidates) present.insert(c.key);
  std::erase_if(rejected, [&](const std::string& key) { return !present.count(key); });

  OpenedDevice<UsbChannel> result;
  for (const UsbCandidate& c : candidates) {
    if (rejected.count(c.key) || !c.open) continue;
    OpenedDevice<UsbChannel> opened = c.open();
    if (!opened.channel) {
      // The first device that failed to open supplies the reported problem; later failures do not
      // replace it. If A fails to open and B is rejected, the result has no channel, found is true
      // and the problem is A's.
      if (opened.found && !result.found) {
        result.found = true;
        result.problem = opened.problem;
      }
      continue;
    }
    if (!accept || accept(*opened.channel)) {
      opened.found = true;
      opened.problem.clear();
      return opened;
    }
    opened.channel.reset();  // closed before the next device is opened
    rejected.insert(c.key);
  }
  return result;
}

OpenedDevice<UsbChannel> DeviceProvider::FindUsbCamera(const UsbProbe& accept) {
  OpenedDevice<UsbChannel> opened = OpenUsbCamera();
  // A failed open passes through unchanged, so its found and problem still reach the caller; a
  // rejected device looks like none present.
  if (opened.channel && accept && !accept(*opened.channel)) {
    opened.channel.reset();
    opened.found = false;
    opened.problem.clear();
  }
  return opened;
}

namespace {
std::mutex gProviderMutex;
std::shared_ptr<DeviceProvider> gProvider;
}  // namespace

DeviceProvider& Devices() {
  // Held across creation, so two first callers cannot make two providers.
  std::lock_guard lk(gProviderMutex);
  if (!gProvider) gProvider = MakeSystemDeviceProvider();
  return *gProvider;
}

// References handed out by Devices do not keep the old provider alive, so replace it only when
// none is in use. Null makes the next Devices call create the system provider.
void SetDeviceProvider(std::shared_ptr<DeviceProvider> provider) {
  std::lock_guard lk(gProviderMutex);
  gProvider = std::move(provider);
}

}  // namespace platform
