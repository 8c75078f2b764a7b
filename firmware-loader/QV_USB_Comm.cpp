/*
 * Frames the loader's requests and moves them over the USB channel. A command is a single write of
 * header and text, while the status poll and the reply fetch go through HeaderThenRead, a header
 * write followed by a read. All of them share packet_ and the byte counters without a lock, so
 * requests must be made one at a time.
 */
#include "firmware-loader/QV_USB_Comm.h"

#include <cstring>
#include <exception>
#include <vector>

namespace zenfro {

namespace {
constexpr uint8_t kSendTextHeader[8] = {0x0D, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
constexpr uint8_t kStatusHeader[8] = {0x0E, 0x00, 0x00, 0x06, 0x00, 0x00, 0x00, 0x00};
constexpr uint8_t kReplyHeader[8] = {0x0E, 0x01, 0x00, 0x20, 0x00, 0x00, 0x00, 0x00};
constexpr size_t kStatusBytes = 6;
}  // namespace

QV_USB_Comm::QV_USB_Comm() {
  try {
    Open(platform::Devices().OpenUsbCamera());
  } catch (const std::exception& e) {
    channel_.reset();
    // When OpenUsbCamera throws, found_ stays false, so a failure can be reported without a device
    // having been found.
    failedToInitialize_ = true;
    problem_ = e.what();
  }
}

QV_USB_Comm::QV_USB_Comm(platform::OpenedDevice<platform::UsbChannel> device) { Open(std::move(device)); }

QV_USB_Comm::~QV_USB_Comm() = default;

void QV_USB_Comm::Open(platform::OpenedDevice<platform::UsbChannel> device) {
  found_ = device.found || device.channel != nullptr;
  channel_ = std::move(device.channel);
  problem_ = device.problem;
  failedToInitialize_ = found_ && !channel_;
}

size_t QV_USB_Comm::ReadSize(size_t wanted) const {
  // A read that may end in a full packet must ask for whole packets, or the
  // device's last packet overflows the buffer.
  const size_t packet = channel_->MaxPacketSize();
  if (packet == 0) return wanted;
  // Rounds up to whole packets: with 512-byte packets 6 becomes 512 and 1024 stays 1024.
  return (wanted + packet - 1) / packet * packet;
}

platform::ChannelStatus QV_USB_Comm::WriteHeader(size_t length) {
  bytesToTransfer_ = length;
  bytesWritten_ = 0;
  const auto status = channel_->Write(packet_.data(), length, bytesWritten_, kTransferTimeoutMs);
  if (status != platform::ChannelStatus::Ok) return status;
  // A short write is an error even if the channel reports Ok, since the camera would hold only
  // part of the request.
  return bytesWritten_ == length ? platform::ChannelStatus::Ok : platform::ChannelStatus::Io;
}

platform::ChannelStatus QV_USB_Comm::SendCommand(const char* text, size_t length) {
  if (!channel_) return platform::ChannelStatus::NoDevice;
  // The limit keeps the length within its one header byte, and 8 + 255 = 263 bytes fit into
  // packet_.
  if (length > kMaxTextBytes) return platform::ChannelStatus::Overflow;
  std::memcpy(packet_.data(), kSendTextHeader, 8);
  packet_[3] = static_cast<uint8_t>(length);
  if (length) std::memcpy(packet_.data() + 8, text, length);
  return WriteHeader(length + 8);
}

platform::ChannelStatus QV_USB_Comm::HeaderThenRead(const uint8_t (&header)[8], size_t wanted,
                                                    std::vector<uint8_t>& data) {
  std::memcpy(packet_.data(), header, 8);
  const auto status = WriteHeader(8);
  if (status != platform::ChannelStatus::Ok) return status;
  // The buffer has the rounded size and is zero-filled; only its first bytesRead_ bytes come from
  // the device, so callers must check that count.
  data.assign(ReadSize(wanted), 0);
  bytesToTransfer_ = data.size();
  bytesRead_ = 0;
  return channel_->Read(data.data(), data.size(), bytesRead_, kTransferTimeoutMs);
}

platform::ChannelStatus QV_USB_Comm::IsReplyReady(bool& ready) {
  ready = false;
  if (!channel_) return platform::ChannelStatus::NoDevice;
  std::vector<uint8_t> buffer;
  const auto status = HeaderThenRead(kStatusHeader, kStatusBytes, buffer);
  if (status != platform::ChannelStatus::Ok) return status;
  // Without this check a read of no bytes would leave the zero fill in buffer[0] and pass for "not
  // ready".
  if (bytesRead_ < kStatusBytes) return platform::ChannelStatus::Io;
  ready = (buffer[0] & 0x10) != 0;
  return platform::ChannelStatus::Ok;
}

platform::ChannelStatus QV_USB_Comm::ReadReply(uint8_t* buffer, size_t& got) {
  got = 0;
  std::memset(buffer, 0, kReplyBytes);
  if (!channel_) return platform::ChannelStatus::NoDevice;
  std::vector<uint8_t> local;
  const auto status = HeaderThenRead(kReplyHeader, kReplyBytes, local);
  if (status != platform::ChannelStatus::Ok) return status;
  // Rounding to whole packets can deliver more than kReplyBytes, so the count is capped to the
  // caller's buffer.
  got = bytesRead_ < kReplyBytes ? bytesRead_ : kReplyBytes;
  std::memcpy(buffer, local.data(), got);
  return platform::ChannelStatus::Ok;
}

}  // namespace zenfro
