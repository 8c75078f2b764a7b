/*
 * Carries camera requests over a USB channel as an 8-byte header followed by a data phase, and
 * turns channel results into errno values. The request calls take mutex_, build a header and hand
 * it to a HeaderThen helper, which sends it, pauses and moves the data; a text command instead
 * travels in the same write as its header. A text exchange runs in the order AnswersAsCamera
 * shows: send, poll the status until ready, then fetch the reply. That probe runs the ordinary
 * request code on a candidate channel through a temporary QVUSB.
 */
#include "camera/QVUSB.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/Clock.h"

namespace {

// One value for the whole process. Relaxed order is enough, as no other data is published through
// it.
std::atomic<uint32_t> gHeaderPauseMs{2};

using platform::ChannelStatus;

uint16_t ErrnoOf(ChannelStatus status) {
  switch (status) {
    case ChannelStatus::Ok: return 0;
    case ChannelStatus::Timeout: return ETIMEDOUT;
    case ChannelStatus::NoDevice: return ENODEV;
    case ChannelStatus::Access: return EACCES;
    case ChannelStatus::Stall:
    case ChannelStatus::Overflow:
    case ChannelStatus::Io: return EIO;
  }
  return EIO;
}

constexpr uint8_t kOpText = 0x0D;
constexpr uint8_t kOpStatus = 0x0E;
constexpr uint8_t kOpRead = 0x28;
constexpr uint8_t kOpWrite = 0x2A;
constexpr uint8_t kSubImage = 0x80;
constexpr uint8_t kSubSector = 0x83;
constexpr uint8_t kSubTable = 0xA0;

}  // namespace

void QVUSB::SetHeaderPauseMs(uint32_t ms) { gHeaderPauseMs.store(ms, std::memory_order_relaxed); }
uint32_t QVUSB::HeaderPauseMs() { return gHeaderPauseMs.load(std::memory_order_relaxed); }

uint32_t QVUSB::FileReadTimeoutMs(size_t bytes) {
  // For example, 128 blocks are 65536 bytes, which gives 2000 + 64 = 2064 ms.
  const uint64_t ms = kRequestTimeoutMs + bytes / 1024;
  return static_cast<uint32_t>(std::min<uint64_t>(ms, UINT32_MAX));
}

QVUSB::QVUSB() {
  std::lock_guard lk(mutex_);
  FindDeviceLocked();
}

void QVUSB::FindDeviceLocked() {
  // The search calls AnswersAsCamera while mutex_ is held; the probe there is a separate QVUSB
  // with its own mutex, so the two locks do not collide.
  auto opened = platform::Devices().FindUsbCamera(&QVUSB::AnswersAsCamera);
  channel_ = std::move(opened.channel);
  // A reason is kept only when a device was found but gave no channel; otherwise the text of an
  // earlier search is cleared.
  openProblem_ = !channel_ && opened.found ? opened.problem : std::string();
  SetConnected(channel_ != nullptr);
}

void QVUSB::Open() {
  std::lock_guard lk(mutex_);
  // Fail leaves channel_ in place when the device is lost, so a non-null channel alone does not
  // mean there is still a camera behind it.
  if (channel_ && IsConnected()) return;
  channel_.reset();  // the old device is closed before a new one is opened
  FindDeviceLocked();
}

namespace {

// The device search's channel, lent to a QVUSB for the time of its question.
class BorrowedChannel final : public platform::UsbChannel {
 public:
  explicit BorrowedChannel(platform::UsbChannel& channel) : channel_(channel) {}
  ChannelStatus Write(const uint8_t* data, size_t len, size_t& written, uint32_t timeoutMs) override {
    return channel_.Write(data, len, written, timeoutMs);
  }
  ChannelStatus Read(uint8_t* data, size_t len, size_t& got, uint32_t timeoutMs) override {
    return channel_.Read(data, len, got, timeoutMs);
  }
  size_t MaxPacketSize() const override { return channel_.MaxPacketSize(); }

 private:
  platform::UsbChannel& channel_;
};

}  // namespace

bool QVUSB::AnswersAsCamera(platform::UsbChannel& channel) {
  // The wrapper lets the probe own something it may destroy while the search keeps its channel.
  // This constructor must be the one used: the default one would start another device search from
  // inside the search.
  QVUSB probe(std::make_unique<BorrowedChannel>(channel));
  static constexpr uint8_t kQuery[] = {'M', 'M', '\r'};
  if (probe.SendCommand(kQuery, sizeof kQuery) != 0) return false;
  platform::Clock& clock = platform::GetClock();
  const uint64_t deadline = clock.NowMs() + kProbeReplyMs;
  for (;;) {
    clock.SleepMs(kProbePollMs);
    bool ready = false;
    {
      // The lock covers the status request alone, since ReadReply below locks the same
      // non-recursive mutex. IsReplyReady would not do here, as it cannot tell a failed transfer
      // from a reply that is still pending.
      std::lock_guard lk(probe.mutex_);
      if (probe.ReplyStatusLocked(ready) != 0) return false;
    }
    if (ready) break;
    // Tested after the status request, so a reply that arrives during the last sleep still counts.
    if (clock.NowMs() >= deadline) return false;
  }
  uint8_t reply[kReplyBufferSize];
  uint16_t length = sizeof reply;
  if (probe.ReadReply(reply, length) != 0) return false;
  // The model, or a camera error ("#E", e.g. busy): either way the camera's
  // own reply, which no other device gives.
  return length >= 2 && ((reply[0] == 'M' && reply[1] == 'M') || (reply[0] == '#' && reply[1] == 'E'));
}

QVUSB::QVUSB(std::unique_ptr<platform::UsbChannel> channel) : channel_(std::move(channel)) {
  SetConnected(channel_ != nullptr);
}

QVUSB::~QVUSB() = default;

void QVUSB::Pause() {
  const uint32_t ms = HeaderPauseMs();
  if (ms) platform::GetClock().SleepMs(ms);
}

uint16_t QVUSB::Fail(ChannelStatus status) {
  if (status == ChannelStatus::NoDevice) MarkDeviceGone();
  return ErrnoOf(status);
}

// Needs a non-null channel_ and a held mutex_. The pointer is good until the next call, which may
// resize the buffer and clears the part it hands out. The size goes up to whole packets: 6 bytes
// with 512-byte packets become (6 + 511) / 512 * 512 = 512. The lower bound of 1 avoids a division
// by zero.
uint8_t* QVUSB::Scratch(size_t len, size_t& rounded) {
  const size_t packet = std::max<size_t>(channel_->MaxPacketSize(), 1);
  rounded = (len + packet - 1) / packet * packet;
  if (scratch_.size() < rounded) scratch_.resize(rounded);
  std::fill_n(scratch_.begin(), rounded, uint8_t{0});
  return scratch_.data();
}

uint16_t QVUSB::WriteAll(const uint8_t* data, size_t len) {
  size_t written = 0;
  const ChannelStatus st = channel_->Write(data, len, written, kRequestTimeoutMs);
  if (st != ChannelStatus::Ok) return Fail(st);
  // A write that succeeds but is short counts as a protocol error.
  return written == len ? 0 : EPROTO;
}

uint16_t QVUSB::WriteHeader(const Header& header) {
  if (!channel_) return ENODEV;
  return WriteAll(header.data(), header.size());
}

uint16_t QVUSB::HeaderThenWrite(const Header& header, const uint8_t* data, size_t len) {
  if (const uint16_t err = WriteHeader(header)) return err;
  Pause();
  return WriteAll(data, len);
}

uint16_t QVUSB::HeaderThenReadPackets(const Header& header, size_t len, uint8_t*& data, size_t& got) {
  // Set before anything can fail, so that the caller never sees a stale count.
  got = 0;
  if (const uint16_t err = WriteHeader(header)) return err;
  Pause();
  size_t rounded = 0;
  data = Scratch(len, rounded);
  // Asks for the rounded size because a bulk read that is no multiple of the packet size can
  // overflow when a full packet arrives. A short read is no error here; callers judge got
  // themselves.
  const ChannelStatus st = channel_->Read(data, rounded, got, kRequestTimeoutMs);
  return st == ChannelStatus::Ok ? 0 : Fail(st);
}

uint16_t QVUSB::HeaderThenRead(const Header& header, uint8_t* data, size_t len, uint32_t timeoutMs, size_t& got) {
  got = 0;
  if (const uint16_t err = WriteHeader(header)) return err;
  Pause();
  const ChannelStatus st = channel_->Read(data, len, got, timeoutMs);
  if (st != ChannelStatus::Ok) return Fail(st);
  return got == len ? 0 : EPROTO;
}

uint16_t QVUSB::SendCommand(const uint8_t* text, uint16_t length) {
  if (length > kMaxCommandLength) return EMSGSIZE;
  if (length && !text) return EINVAL;
  std::lock_guard lk(mutex_);
  if (!channel_) return ENODEV;
  // The buffer is reused, so header bytes of an earlier command must be cleared. "MM" and CR go
  // out as 0D 00 00 03 00 00 00 00 4D 4D 0D, 11 bytes in one write.
  packet_.fill(0);
  packet_[0] = kOpText;
  packet_[3] = static_cast<uint8_t>(length);
  if (length) std::memcpy(packet_.data() + 8, text, length);
  return WriteAll(packet_.data(), size_t{8} + length);
}

uint16_t QVUSB::ReplyStatusLocked(bool& ready) {
  ready = false;
  if (!channel_) return ENODEV;
  uint8_t* status = nullptr;
  size_t got = 0;
  const Header header{kOpStatus, 0x00, 0x00, kReplyStatusLength, 0, 0, 0, 0};
  if (const uint16_t err = HeaderThenReadPackets(header, kReplyStatusLength, status, got)) return err;
  // The flag is believed only when the full status arrived.
  ready = got >= kReplyStatusLength && (status[0] & 0x10) != 0;
  return 0;
}

bool QVUSB::IsReplyReady() {
  std::lock_guard lk(mutex_);
  bool ready = false;
  ReplyStatusLocked(ready);
  return ready;
}

uint16_t QVUSB::ReadReply(uint8_t* buffer, uint16_t& length) {
  // length is the capacity on entry and the byte count on return, so it is saved before being
  // zeroed; every error return leaves it 0. A reply longer than the capacity is cut without an
  // error.
  const size_t capacity = std::min<size_t>(length, kReplyBufferSize);
  length = 0;
  if (!buffer) return EINVAL;
  std::fill_n(buffer, capacity, uint8_t{0});
  std::lock_guard lk(mutex_);
  if (!channel_) return ENODEV;
  uint8_t* reply = nullptr;
  size_t got = 0;
  const Header header{kOpStatus, 0x01, 0x04, 0x00, 0, 0, 0, 0};
  if (const uint16_t err = HeaderThenReadPackets(header, kReplyBufferSize, reply, got)) return err;
  if (!IsWholeReply(reply, got)) return EPROTO;
  const size_t n = std::min(got, capacity);
  std::memcpy(buffer, reply, n);
  length = static_cast<uint16_t>(n);
  return 0;
}

uint16_t QVUSB::ReadScanData(int16_t blocks, uint8_t* buffer, uint32_t timeoutMs) {
  if (blocks < 0 || (blocks > 0 && !buffer)) return EINVAL;
  if (blocks == 0) return 0;
  const auto n = static_cast<uint16_t>(blocks);
  std::lock_guard lk(mutex_);
  size_t got = 0;
  // The block count goes high byte first: 300 blocks give 01 2C and a read of 153600 bytes. A
  // shorter time-out is raised to the floor, so 200 ms becomes 1000 ms.
  return HeaderThenRead({kOpRead, kSubImage, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n), 0, 0, 0, 0},
                        buffer, size_t{n} * kCameraBlockSize, std::max(timeoutMs, kMinScanTimeoutMs), got);
}

uint32_t QVUSB::ReadFileBlocks(uint8_t file, uint8_t* buffer, uint16_t blocks, uint16_t chunkIndex) {
  if (blocks == 0 || !buffer) return 0;
  const size_t bytes = size_t{blocks} * kCameraBlockSize;
  std::lock_guard lk(mutex_);
  size_t got = 0;
  // The error value is dropped on purpose of the interface: the caller learns of a failure from
  // the returned byte count, which stays 0 when the header could not be sent.
  HeaderThenRead({kOpRead, kSubImage, static_cast<uint8_t>(blocks >> 8), static_cast<uint8_t>(blocks), file, 0,
                  static_cast<uint8_t>(chunkIndex >> 8), static_cast<uint8_t>(chunkIndex)},
                 buffer, bytes, FileReadTimeoutMs(bytes), got);
  return static_cast<uint32_t>(got);
}

uint16_t QVUSB::WriteLookupTable(const uint8_t* table) {
  if (!table) return EINVAL;
  std::lock_guard lk(mutex_);
  return HeaderThenWrite({kOpWrite, kSubTable, 0x00, 0x10, 0xFF, 0, 0, 0}, table, kToneTableSize);
}

uint16_t QVUSB::TransferSector(uint8_t sector, uint8_t* buffer, bool write) {
  if (!buffer) return EINVAL;
  std::lock_guard lk(mutex_);
  // Both directions share this header apart from its first byte; buffer is the target of a read
  // and the source of a write.
  const Header header{write ? kOpWrite : kOpRead, kSubSector, 0x00, 0x01, sector, 0, 0, 0};
  if (!write) {
    size_t got = 0;
    return HeaderThenRead(header, buffer, kCameraBlockSize, kRequestTimeoutMs, got);
  }
  return HeaderThenWrite(header, buffer, kCameraBlockSize);
}
