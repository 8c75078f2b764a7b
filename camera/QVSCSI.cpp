/*
 * Turns camera requests into SCSI commands and their outcomes into errno values. A request method
 * takes mutex_, builds a command with MakeCommand and passes it to Run or RunWhole, which execute
 * it on channel_; until a device has passed the identity check there is no channel and Run answers
 * ENODEV. The mutex is not recursive, so a method that locks it must not call another that does.
 * Sending text, polling for the reply and fetching it are three separately locked steps, so the
 * caller has to keep one exchange from mixing with another.
 */
#include "camera/QVSCSI.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace {

using platform::ScsiCommand;
using Direction = platform::ScsiCommand::Direction;

// Exactly eight characters without a terminating NUL, so it may only be compared by length.
constexpr char kVendor[8] = {'Q', 'u', 'o', 'r', 'v', 't', 'e', 'k'};
constexpr size_t kInquiryLength = 36;
constexpr uint32_t kPieceBytes = QVSCSI::kPieceBlocks * kCameraBlockSize;

// The command keeps a pointer to the data, not a copy, so the buffer must live until Execute
// returns. The floor applies here: a 500 ms request goes out with 1000 ms.
ScsiCommand MakeCommand(std::initializer_list<uint8_t> cdb, Direction direction, uint8_t* data, uint32_t length,
                        uint32_t timeoutMs) {
  ScsiCommand c;
  std::copy(cdb.begin(), cdb.end(), c.cdb.begin());
  c.cdbLength = static_cast<uint8_t>(cdb.size());
  c.direction = direction;
  c.data = length ? data : nullptr;
  c.length = length;
  c.timeoutMs = std::max(timeoutMs, QVSCSI::kMinTimeoutMs);
  return c;
}

// Lengths and block counts go high byte first: 300 is 0x012C and is sent as 01 2C.
uint8_t Hi(uint32_t v) { return static_cast<uint8_t>(v >> 8); }
uint8_t Lo(uint32_t v) { return static_cast<uint8_t>(v); }

}  // namespace

QVSCSI::QVSCSI() = default;

// A channel that fails the check is not kept; the object then stays without a device until Open()
// succeeds.
QVSCSI::QVSCSI(std::unique_ptr<platform::ScsiChannel> channel) {
  if (channel && CheckIdentity(*channel)) {
    channel_ = std::move(channel);
    SetConnected(true);
  }
}

QVSCSI::~QVSCSI() = default;

void QVSCSI::Open() {
  std::lock_guard lk(mutex_);
  // "Connected" changes only with the outcome: a camera opened again (the
  // poll asks a controller without an insert at every pass) is never seen
  // as gone in between by the threads that read it without the camera lock.
  channel_.reset();  // the previous device is closed before the next is opened
  openProblem_.clear();
  auto opened = platform::Devices().OpenScsiCamera();
  if (!opened.channel) {
    // Stays empty when no device was found, and also when one opened but failed the identity
    // check.
    if (opened.found) openProblem_ = opened.problem;
    SetConnected(false);
    return;
  }
  if (!CheckIdentity(*opened.channel)) {
    SetConnected(false);
    return;
  }
  channel_ = std::move(opened.channel);
  SetConnected(true);
}

std::string QVSCSI::OpenProblem() const {
  std::lock_guard lk(mutex_);
  return openProblem_;
}

// The revision is copied into five zeroed bytes because sscanf needs a terminator. One parsed
// number is enough: "4.10" and "4" pass, "3.99" fails, and text without a leading number is
// refused.
bool QVSCSI::IdentityMatches(const uint8_t* inquiry, size_t length) {
  if (!inquiry || length < kInquiryLength) return false;
  if (std::memcmp(inquiry + 8, kVendor, sizeof kVendor) != 0) return false;
  char revision[5] = {};
  std::memcpy(revision, inquiry + 32, 4);
  int major = 0, minor = 0;
  if (std::sscanf(revision, "%d.%d", &major, &minor) < 1) return false;
  return major > 3;
}

// Works on the channel passed in, before it becomes channel_, so it needs no lock. A reply shorter
// than 36 bytes is refused by the length test in IdentityMatches.
bool QVSCSI::CheckIdentity(platform::ScsiChannel& channel) {
  uint8_t inquiry[40] = {};
  ScsiCommand c = MakeCommand({0x12, 0x00, 0x00, 0x00, kInquiryLength, 0x00}, Direction::In, inquiry,
                              kInquiryLength, kShortTimeoutMs);
  const platform::ScsiOutcome out = channel.Execute(c);
  if (out.Failed()) return false;
  const size_t got = std::min<size_t>(out.transferred, kInquiryLength);
  std::fill(inquiry + got, inquiry + sizeof inquiry, uint8_t{0});  // only what the device delivered
  return IdentityMatches(inquiry, got);
}

uint16_t QVSCSI::Run(ScsiCommand& command, uint32_t& transferred) {
  transferred = 0;
  if (!channel_) return ENODEV;
  const platform::ScsiOutcome out = channel_->Execute(command);
  // Capped at the requested length, so callers can use the count as an index into their buffer.
  transferred = std::min(out.transferred, command.length);
  // Tested first, because only this outcome also changes the connection state; the more specific
  // causes come before the general EIO.
  if (out.deviceGone) {
    MarkDeviceGone();
    return ENODEV;
  }
  if (out.timedOut) return ETIMEDOUT;
  if (out.osError) return static_cast<uint16_t>(out.osError);
  if (out.Failed()) return EIO;
  return 0;
}

uint16_t QVSCSI::RunWhole(ScsiCommand& command) {
  uint32_t transferred = 0;
  if (const uint16_t err = Run(command, transferred)) return err;
  return transferred == command.length ? 0 : EPROTO;
}

uint16_t QVSCSI::SendCommand(const uint8_t* text, uint16_t length) {
  if (length && !text) return EINVAL;
  std::lock_guard lk(mutex_);
  ScsiCommand c = MakeCommand({0x0D, 0x00, 0x00, Hi(length), Lo(length), 0x00}, Direction::Out,
                              const_cast<uint8_t*>(text), length, kShortTimeoutMs);
  return RunWhole(c);
}

// A failed poll also reads as not ready, so the caller cannot tell an error from a camera still
// working.
bool QVSCSI::IsReplyReady() {
  uint8_t status[kReplyStatusLength] = {};
  std::lock_guard lk(mutex_);
  ScsiCommand c = MakeCommand({0x0E, 0x01, 0x00, 0x00, kReplyStatusLength, 0x00}, Direction::In, status,
                              kReplyStatusLength, kShortTimeoutMs);
  uint32_t got = 0;
  return Run(c, got) == 0 && got >= kReplyStatusLength && (status[0] & 0x10) != 0;
}

// On entry length is the buffer's capacity, on return the bytes received; it is 0 after every
// error.
uint16_t QVSCSI::ReadReply(uint8_t* buffer, uint16_t& length) {
  const auto capacity = static_cast<uint16_t>(std::min<size_t>(length, kReplyBufferSize));
  length = 0;
  if (!buffer) return EINVAL;
  std::fill_n(buffer, capacity, uint8_t{0});
  std::lock_guard lk(mutex_);
  ScsiCommand c = MakeCommand({0x0E, 0x00, 0x00, Hi(capacity), Lo(capacity), 0x00}, Direction::In, buffer, capacity,
                              kShortTimeoutMs);
  uint32_t got = 0;
  uint16_t err = Run(c, got);
  if (!err && !IsWholeReply(buffer, got, capacity)) err = EPROTO;
  if (err) {
    // Clears what a failed or incomplete fetch may have left, so no partial reply can be parsed.
    std::fill_n(buffer, capacity, uint8_t{0});
    return err;
  }
  std::fill(buffer + got, buffer + capacity, uint8_t{0});
  length = static_cast<uint16_t>(got);
  return 0;
}

// For 300 blocks and 3000 ms, two pieces of 128 blocks get 1500 ms each and the remaining 44
// blocks get the full 3000. The lock is held throughout, so no other request comes between pieces.
// After an error, earlier pieces remain in the buffer.
uint16_t QVSCSI::ReadScanData(int16_t blocks, uint8_t* buffer, uint32_t timeoutMs) {
  if (blocks < 0 || (blocks > 0 && !buffer)) return EINVAL;
  const uint32_t pieces = static_cast<uint32_t>(blocks) / kPieceBlocks;
  const uint32_t rest = static_cast<uint32_t>(blocks) - pieces * kPieceBlocks;
  std::lock_guard lk(mutex_);
  auto read = [this](uint32_t n, uint8_t* at, uint32_t ms) {
    ScsiCommand c = MakeCommand({0x28, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00, Hi(n), Lo(n), 0x00}, Direction::In, at,
                                n * static_cast<uint32_t>(kCameraBlockSize), ms);
    return RunWhole(c);
  };
  uint8_t* at = buffer;
  if (pieces) {
    const uint32_t pieceTimeout = timeoutMs / pieces;
    for (uint32_t i = 0; i < pieces; ++i, at += kPieceBytes) {
      if (const uint16_t err = read(kPieceBlocks, at, pieceTimeout)) return err;
    }
  }
  return rest ? read(rest, at, timeoutMs) : 0;
}

// With 256 blocks and chunk index 3 the offset is 3 * 256 * 512 = 0x60000, so the two pieces carry
// offset bytes 00 06 and 00 07. The product is formed in 64 bits because it can pass 4 GB.
uint32_t QVSCSI::ReadFileBlocks(uint8_t file, uint8_t* buffer, uint16_t blocks, uint16_t chunkIndex) {
  if (!buffer) return 0;
  const uint32_t pieces = blocks / kPieceBlocks;
  // The CDB carries bits 31..16 of the byte offset: only chunks that start on
  // a 64 KB boundary below 4 GB can be addressed (any other offset would be
  // read from the wrong place).
  uint64_t offset = uint64_t{chunkIndex} * blocks * kCameraBlockSize;
  if (offset % kPieceBytes != 0) return 0;
  std::lock_guard lk(mutex_);
  uint32_t received = 0;
  for (uint32_t i = 0; i < pieces; ++i, offset += kPieceBytes) {
    if (offset + kPieceBytes > (uint64_t{1} << 32)) break;
    ScsiCommand c = MakeCommand({0x28, 0x00, 0x80, 0x00, file, static_cast<uint8_t>(offset >> 24),
                                 static_cast<uint8_t>(offset >> 16), Hi(kPieceBlocks), Lo(kPieceBlocks), 0x00},
                                Direction::In, buffer + size_t{i} * kPieceBytes, kPieceBytes, kShortTimeoutMs);
    uint32_t got = 0;
    if (Run(c, got) != 0) break;  // a failed piece adds nothing
    received += got;
    if (got != kPieceBytes) break;  // the end of the file, or bytes missing: the count stays a prefix
  }
  return received;
}

// The table must hold kToneTableSize bytes; the block count 0x10 in the command stands for 16 *
// 512 = 8192.
uint16_t QVSCSI::WriteLookupTable(const uint8_t* table) {
  if (!table) return EINVAL;
  std::lock_guard lk(mutex_);
  ScsiCommand c = MakeCommand({0x2A, 0x00, 0xA0, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x10, 0x00}, Direction::Out,
                              const_cast<uint8_t*>(table), kToneTableSize, kShortTimeoutMs);
  return RunWhole(c);
}

// Reading and writing differ only in opcode and data direction. The buffer must hold a full block,
// and a failed read may leave part of it changed.
uint16_t QVSCSI::TransferSector(uint8_t sector, uint8_t* buffer, bool write) {
  if (!buffer) return EINVAL;
  std::lock_guard lk(mutex_);
  ScsiCommand c = MakeCommand({static_cast<uint8_t>(write ? 0x2A : 0x28), 0x00, 0x83, 0x00, sector, 0x00, 0x00, 0x00,
                               0x01, 0x00},
                              write ? Direction::Out : Direction::In, buffer, kCameraBlockSize, kShortTimeoutMs);
  return RunWhole(c);
}
