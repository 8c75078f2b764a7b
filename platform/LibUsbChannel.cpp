/*
 * Finds a still-image USB device through libusb, claims its interface and moves bytes over its two
 * bulk endpoints. FindCamera picks an interface for each listed device and hands the candidates,
 * each with a function that opens it, to OpenFirstAccepted. An opened channel owns its device
 * handle and shares the search's libusb context. Read and Write go through Transfer into RunBulk,
 * which splits long transfers and turns libusb results into channel statuses. Searches run one at
 * a time under gSearchMutex, which also guards the set of rejected devices.
 */
#include "platform/LibUsbChannel.h"

#include <libusb-1.0/libusb.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace platform {

namespace {

// The interface a device is driven through, from its active configuration
// (or its first one).
std::optional<UsbInterfaceChoice> StillImageInterfaceOf(libusb_device* device) {
  libusb_config_descriptor* config = nullptr;
  if (libusb_get_active_config_descriptor(device, &config) != 0 || !config) {
    config = nullptr;
    if (libusb_get_config_descriptor(device, 0, &config) != 0 || !config) return std::nullopt;
  }
  auto choice = LibUsbChannel::ChooseInterface(*config);
  // The choice holds plain numbers and no pointers into the descriptor, so it stays valid after
  // this.
  libusb_free_config_descriptor(config);
  return choice;
}

std::string DeviceName(libusb_device* device) {
  libusb_device_descriptor d{};
  libusb_get_device_descriptor(device, &d);
  char text[96];
  std::snprintf(text, sizeof text, "USB bus %03u device %03u, ID %04x:%04x",
                static_cast<unsigned>(libusb_get_bus_number(device)),
                static_cast<unsigned>(libusb_get_device_address(device)), static_cast<unsigned>(d.idVendor),
                static_cast<unsigned>(d.idProduct));
  return text;
}

std::string Problem(int rc, libusb_device* device) {
  const std::string where = " (" + DeviceName(device) + ")";
  switch (rc) {
    case LIBUSB_ERROR_ACCESS:
      return "Permission denied opening the camera" + where +
             ". Install the udev rule 70-quorvel-camera.rules, reload udev and plug the camera in again.";
    case LIBUSB_ERROR_BUSY: return "The camera" + where + " is in use by another program.";
    default: return std::string("The camera") + where + " could not be opened: " + libusb_strerror(rc) + ".";
  }
}

}  // namespace

// Results without a case of their own, such as LIBUSB_ERROR_INTERRUPTED, read as Io.
ChannelStatus LibUsbChannel::StatusOf(int rc) {
  switch (rc) {
    case LIBUSB_SUCCESS: return ChannelStatus::Ok;
    case LIBUSB_ERROR_TIMEOUT: return ChannelStatus::Timeout;
    case LIBUSB_ERROR_NO_DEVICE: return ChannelStatus::NoDevice;
    case LIBUSB_ERROR_PIPE: return ChannelStatus::Stall;
    case LIBUSB_ERROR_OVERFLOW: return ChannelStatus::Overflow;
    case LIBUSB_ERROR_ACCESS: return ChannelStatus::Access;
    default: return ChannelStatus::Io;
  }
}

std::optional<UsbInterfaceChoice> LibUsbChannel::ChooseInterface(const libusb_config_descriptor& config) {
  for (int i = 0; i < config.bNumInterfaces; ++i) {
    const libusb_interface& iface = config.interface[i];
    for (int a = 0; a < iface.num_altsetting; ++a) {
      const libusb_interface_descriptor& alt = iface.altsetting[a];
      if (alt.bInterfaceClass != LIBUSB_CLASS_IMAGE) continue;
      // Address 0 stands for "none yet": it belongs to the control endpoint, so no bulk endpoint
      // has it. The first bulk endpoint in each direction is kept and later ones are passed over.
      uint8_t out = 0, in = 0;
      size_t packetIn = 0;
      for (int e = 0; e < alt.bNumEndpoints; ++e) {
        const libusb_endpoint_descriptor& ep = alt.endpoint[e];
        if ((ep.bmAttributes & LIBUSB_TRANSFER_TYPE_MASK) != LIBUSB_TRANSFER_TYPE_BULK) continue;
        if ((ep.bEndpointAddress & LIBUSB_ENDPOINT_DIR_MASK) == LIBUSB_ENDPOINT_IN) {
          if (!in) {
            in = ep.bEndpointAddress;
            // The packet size is in the low 11 bits; the mask drops the bits above them, which do
            // not belong to the size.
            packetIn = ep.wMaxPacketSize & 0x7FF;
          }
        } else if (!out) {
          out = ep.bEndpointAddress;
        }
      }
      if (out && in) {
        UsbInterfaceChoice c;
        c.interfaceNumber = alt.bInterfaceNumber;
        c.altSetting = alt.bAlternateSetting;
        c.epOut = out;
        c.epIn = in;
        c.maxPacketIn = packetIn ? packetIn : 512;
        return c;
      }
    }
  }
  return std::nullopt;
}

// With len 10 and maxPiece 4 the pieces are 4, 4 and 2. If the second moves only 3 bytes, the loop
// ends with done at 7 and the status is Ok, so callers must compare done with len. A len of 0
// makes no bulk call and returns Ok.
ChannelStatus LibUsbChannel::RunBulk(const BulkCall& bulk, const std::function<void()>& clearHalt, uint8_t* data,
                                     size_t len, size_t& done, uint32_t timeoutMs, size_t maxPiece) {
  done = 0;
  const unsigned timeout = TimeoutFor(timeoutMs);
  // A limit of 0 would give empty pieces that never advance `done`, and one above INT_MAX would
  // not fit the int length of the call.
  const size_t pieceLimit = std::clamp<size_t>(maxPiece, 1, static_cast<size_t>(INT_MAX));
  while (done < len) {
    const size_t piece = std::min(len - done, pieceLimit);
    int moved = 0;
    const int rc = bulk(data + done, static_cast<int>(piece), &moved, timeout);
    // Counted before the result is looked at, so bytes that arrived ahead of a time-out are still
    // reported. The cap at the piece size keeps `done` from passing len.
    if (moved > 0) done += std::min(static_cast<size_t>(moved), piece);
    // The halt is cleared for the next transfer on this endpoint; this one is not retried and
    // still ends as Stall.
    if (rc == LIBUSB_ERROR_PIPE && clearHalt) clearHalt();
    if (rc != 0) return StatusOf(rc);
    if (static_cast<size_t>(std::max(moved, 0)) < piece) break;  // a short packet ends the transfer
  }
  return ChannelStatus::Ok;
}

namespace {

// A search's libusb context, shared by the channels it opened.
std::shared_ptr<libusb_context> MakeContext() {
  libusb_context* ctx = nullptr;
  if (libusb_init(&ctx) != 0) return nullptr;
  // The context ends when its last holder lets go, which may be a channel that long outlives the
  // search.
  return std::shared_ptr<libusb_context>(ctx, [](libusb_context* c) { libusb_exit(c); });
}

// The bus number and address are part of the key, so two cameras of the same model stay apart: bus
// 3, address 7 gives a key that starts with "3/7/".
std::string DeviceKey(libusb_device* device) {
  libusb_device_descriptor d{};
  libusb_get_device_descriptor(device, &d);
  char text[48];
  std::snprintf(text, sizeof text, "%u/%u/%04x:%04x", static_cast<unsigned>(libusb_get_bus_number(device)),
                static_cast<unsigned>(libusb_get_device_address(device)), static_cast<unsigned>(d.idVendor),
                static_cast<unsigned>(d.idProduct));
  return text;
}

// Devices that opened but did not answer as the camera, while they stay plugged in.
std::mutex gSearchMutex;
std::set<std::string> gRejected;

}  // namespace

// `rc` carries the first failure to the end, and each failed step undoes the ones before it.
// `found` is set before anything is tried, so a device that is present but cannot be opened still
// counts as found and comes back with a problem text.
OpenedDevice<UsbChannel> LibUsbChannel::OpenStillImageDevice(const std::shared_ptr<libusb_context>& ctx,
                                                             libusb_device* device, const UsbInterfaceChoice& choice) {
  OpenedDevice<UsbChannel> result;
  result.found = true;
  libusb_device_handle* handle = nullptr;
  int rc = libusb_open(device, &handle);
  if (rc == 0) {
    libusb_set_auto_detach_kernel_driver(handle, 1);  // not supported everywhere; the claim tells
    rc = libusb_claim_interface(handle, choice.interfaceNumber);
    if (rc == 0 && choice.altSetting != 0) {
      rc = libusb_set_interface_alt_setting(handle, choice.interfaceNumber, choice.altSetting);
      if (rc != 0) libusb_release_interface(handle, choice.interfaceNumber);
    }
    if (rc != 0) libusb_close(handle);
  }
  if (rc != 0) {
    result.problem = Problem(rc, device);
    return result;
  }
  // From here the channel owns the handle and the claim, and its destructor gives both back.
  result.channel.reset(new LibUsbChannel(ctx, handle, choice));
  return result;
}

OpenedDevice<UsbChannel> LibUsbChannel::FindCamera(const UsbProbe& accept) {
  // Held for the whole search, so `accept` must not start another search on this thread: the mutex
  // cannot be locked twice.
  std::lock_guard lk(gSearchMutex);
  std::shared_ptr<libusb_context> ctx = MakeContext();
  if (!ctx) return {};
  libusb_device** list = nullptr;
  const ssize_t count = libusb_get_device_list(ctx.get(), &list);
  std::vector<UsbCandidate> candidates;
  // When the listing failed, count is negative, the loop does not run and the search goes on with
  // no candidates.
  for (ssize_t i = 0; i < count; ++i) {
    libusb_device* device = list[i];
    const auto choice = StillImageInterfaceOf(device);
    if (!choice) continue;
    // The list holds its devices until it is freed below, after the search.
    candidates.push_back(
        {DeviceKey(device), [ctx, device, choice = *choice] { return OpenStillImageDevice(ctx, device, choice); }});
  }
  OpenedDevice<UsbChannel> result = OpenFirstAccepted(candidates, accept, gRejected);
  // The 1 also drops the list's reference to each device. An open handle keeps its own reference,
  // so the channel returned stays usable.
  if (count >= 0) libusb_free_device_list(list, 1);
  return result;
}

LibUsbChannel::LibUsbChannel(std::shared_ptr<libusb_context> ctx, libusb_device_handle* handle,
                             const UsbInterfaceChoice& choice)
    : ctx_(std::move(ctx)), handle_(handle), choice_(choice) {}

// The handle is closed here in the body, before the member ctx_ is destroyed; libusb needs the
// context alive until its handles are closed.
LibUsbChannel::~LibUsbChannel() {
  libusb_release_interface(handle_, choice_.interfaceNumber);  // re-attaches the kernel driver
  libusb_close(handle_);
}

// The halt is cleared on the same endpoint the transfer used, so a stall on reading leaves the
// writing side alone.
ChannelStatus LibUsbChannel::Transfer(uint8_t endpoint, uint8_t* data, size_t len, size_t& done, uint32_t timeoutMs) {
  return RunBulk(
      [this, endpoint](uint8_t* at, int length, int* moved, unsigned timeout) {
        return libusb_bulk_transfer(handle_, endpoint, at, length, moved, timeout);
      },
      [this, endpoint] { libusb_clear_halt(handle_, endpoint); }, data, len, done, timeoutMs);
}

ChannelStatus LibUsbChannel::Write(const uint8_t* data, size_t len, size_t& written, uint32_t timeoutMs) {
  // libusb does not write through the pointer of an OUT transfer.
  return Transfer(choice_.epOut, const_cast<uint8_t*>(data), len, written, timeoutMs);
}

ChannelStatus LibUsbChannel::Read(uint8_t* data, size_t len, size_t& got, uint32_t timeoutMs) {
  return Transfer(choice_.epIn, data, len, got, timeoutMs);
}

}  // namespace platform
