#include "platform/LibUsbChannel.h"

#include <libusb-1.0/libusb.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <string>

namespace platform {

namespace {

struct Candidate {
  libusb_device* device = nullptr;
  int interfaceNumber = -1;
  int altSetting = 0;
  uint8_t epOut = 0;
  uint8_t epIn = 0;
  size_t maxPacketIn = 0;
};

// The first still-image interface (any alternate setting) with a bulk OUT and
// a bulk IN endpoint.
bool FindStillImageInterface(const libusb_config_descriptor* config, Candidate& c) {
  for (int i = 0; i < config->bNumInterfaces; ++i) {
    const libusb_interface& iface = config->interface[i];
    for (int a = 0; a < iface.num_altsetting; ++a) {
      const libusb_interface_descriptor& alt = iface.altsetting[a];
      if (alt.bInterfaceClass != LIBUSB_CLASS_IMAGE) continue;
      uint8_t out = 0, in = 0;
      size_t packetIn = 0;
      for (int e = 0; e < alt.bNumEndpoints; ++e) {
        const libusb_endpoint_descriptor& ep = alt.endpoint[e];
        if ((ep.bmAttributes & LIBUSB_TRANSFER_TYPE_MASK) != LIBUSB_TRANSFER_TYPE_BULK) continue;
        if ((ep.bEndpointAddress & LIBUSB_ENDPOINT_DIR_MASK) == LIBUSB_ENDPOINT_IN) {
          if (!in) {
            in = ep.bEndpointAddress;
            packetIn = ep.wMaxPacketSize & 0x7FF;
          }
        } else if (!out) {
          out = ep.bEndpointAddress;
        }
      }
      if (out && in) {
        c.interfaceNumber = alt.bInterfaceNumber;
        c.altSetting = alt.bAlternateSetting;
        c.epOut = out;
        c.epIn = in;
        c.maxPacketIn = packetIn ? packetIn : 512;
        return true;
      }
    }
  }
  return false;
}

bool DeviceHasStillImage(libusb_device* device, Candidate& c) {
  libusb_config_descriptor* config = nullptr;
  if (libusb_get_active_config_descriptor(device, &config) != 0 || !config) {
    if (libusb_get_config_descriptor(device, 0, &config) != 0 || !config) return false;
  }
  const bool ok = FindStillImageInterface(config, c);
  libusb_free_config_descriptor(config);
  if (ok) c.device = device;
  return ok;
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

OpenedDevice<UsbChannel> LibUsbChannel::OpenFirstCamera() {
  OpenedDevice<UsbChannel> result;
  libusb_context* ctx = nullptr;
  if (libusb_init(&ctx) != 0) return result;
  libusb_device** list = nullptr;
  const ssize_t count = libusb_get_device_list(ctx, &list);
  Candidate c;
  for (ssize_t i = 0; i < count; ++i) {
    if (DeviceHasStillImage(list[i], c)) break;
  }
  libusb_device_handle* handle = nullptr;
  if (c.device) {
    result.found = true;
    int rc = libusb_open(c.device, &handle);
    if (rc == 0) {
      libusb_set_auto_detach_kernel_driver(handle, 1);  // not supported everywhere; the claim tells
      rc = libusb_claim_interface(handle, c.interfaceNumber);
      if (rc == 0 && c.altSetting != 0) {
        rc = libusb_set_interface_alt_setting(handle, c.interfaceNumber, c.altSetting);
        if (rc != 0) libusb_release_interface(handle, c.interfaceNumber);
      }
      if (rc != 0) {
        libusb_close(handle);
        handle = nullptr;
      }
    }
    if (rc != 0) result.problem = Problem(rc, c.device);
  }
  if (count >= 0) libusb_free_device_list(list, 1);
  if (!handle) {
    libusb_exit(ctx);
    return result;
  }
  result.channel.reset(new LibUsbChannel(ctx, handle, c.interfaceNumber, c.epOut, c.epIn, c.maxPacketIn));
  return result;
}

LibUsbChannel::LibUsbChannel(libusb_context* ctx, libusb_device_handle* handle, int interfaceNumber, uint8_t epOut,
                             uint8_t epIn, size_t maxPacketIn)
    : ctx_(ctx), handle_(handle), interface_(interfaceNumber), epOut_(epOut), epIn_(epIn), maxPacketIn_(maxPacketIn) {}

LibUsbChannel::~LibUsbChannel() {
  libusb_release_interface(handle_, interface_);  // re-attaches the kernel driver
  libusb_close(handle_);
  libusb_exit(ctx_);
}

ChannelStatus LibUsbChannel::Transfer(uint8_t endpoint, uint8_t* data, size_t len, size_t& done, uint32_t timeoutMs) {
  done = 0;
  const unsigned timeout = timeoutMs ? timeoutMs : kDefaultTimeoutMs;
  // libusb takes an int length; larger buffers go in pieces (whole packets).
  constexpr size_t kMaxPiece = size_t{1} << 30;
  while (done < len) {
    const size_t piece = std::min(len - done, kMaxPiece);
    int moved = 0;
    const int rc = libusb_bulk_transfer(handle_, endpoint, data + done, static_cast<int>(piece), &moved, timeout);
    if (moved > 0) done += static_cast<size_t>(moved);
    if (rc == LIBUSB_ERROR_PIPE) libusb_clear_halt(handle_, endpoint);
    if (rc != 0) return StatusOf(rc);
    if (static_cast<size_t>(moved) < piece) break;  // a short packet ends the transfer
  }
  return ChannelStatus::Ok;
}

ChannelStatus LibUsbChannel::Write(const uint8_t* data, size_t len, size_t& written, uint32_t timeoutMs) {
  // libusb does not write through the pointer of an OUT transfer.
  return Transfer(epOut_, const_cast<uint8_t*>(data), len, written, timeoutMs);
}

ChannelStatus LibUsbChannel::Read(uint8_t* data, size_t len, size_t& got, uint32_t timeoutMs) {
  return Transfer(epIn_, data, len, got, timeoutMs);
}

}  // namespace platform
