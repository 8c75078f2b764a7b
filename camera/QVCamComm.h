#pragma once
// The camera transport interface.  The camera command layer owns exactly one
// transport (SCSI or USB) and calls nothing but this interface.
//
// Requests share one set of opcodes and sub-codes on both transports:
//   0x0D send a command text, 0x0E status or reply, 0x28 read, 0x2A write;
//   sub-code 0x80 image data blocks, 0x83 a disk sector, 0xA0 the tone table.
// A block is 512 bytes.
//
// Error numbers: 0 is success; failures carry an errno value (ETIMEDOUT for a
// transfer time-out, ENODEV for a device that is gone, EIO for other transfer
// errors, EPROTO for a short transfer, EMSGSIZE for a text that cannot be
// framed).  Every request is atomic: a status poll can never interleave with
// another thread's bulk transfer on the wire.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

inline constexpr size_t kCameraBlockSize = 512;
inline constexpr size_t kReplyBufferSize = 1024;
inline constexpr size_t kToneTableSize = 8192;
inline constexpr size_t kMaxCommandLength = 255;  // the USB length field is one byte
inline constexpr size_t kReplyStatusLength = 6;    // bytes of a reply-ready status poll

// A reply fetch delivers the reply text ended by CR; only a reply that fills
// the whole buffer (`capacity` bytes asked for) may come without one: it is
// then taken whole.  A fetch of nothing, or of a text cut short before its CR,
// is a short read.
inline bool IsWholeReply(const uint8_t* data, size_t delivered, size_t capacity = kReplyBufferSize) {
  if (delivered == 0 || !data) return false;
  if (delivered >= capacity) return true;
  return std::memchr(data, '\r', delivered) != nullptr;
}

class QVCamComm {
 public:
  virtual ~QVCamComm() = default;

  // (Re)finds the device and sets connected accordingly.
  virtual void Open() {}
  bool IsConnected() const { return connected_.load(std::memory_order_acquire); }
  virtual void SetConnected(bool connected) { connected_.store(connected, std::memory_order_release); }

  // The device went away (unplugged, ENODEV): not connected any more, and the
  // listener is told once for the connection that ended.  Called by the
  // transport itself and by the command layer when a request reports it.  A
  // camera that only stopped answering is SetConnected(false) instead.
  void MarkDeviceGone() {
    if (connected_.exchange(false, std::memory_order_acq_rel) && deviceGone_) deviceGone_();
  }
  // Set once by the transport's owner before any other thread uses the
  // transport.  The listener runs on the thread that saw the device go, with
  // the transport's request in progress: it must not call the transport.
  void SetDeviceGoneListener(std::function<void()> listener) { deviceGone_ = std::move(listener); }

  // Sends `length` text bytes as they are (already ended by CR).  Does not wait
  // for the camera.  0 = handed over.
  virtual uint16_t SendCommand(const uint8_t* text, uint16_t length) = 0;
  // One status poll: true when the camera has a reply waiting.  A poll that
  // fails or delivers fewer than kReplyStatusLength bytes reads as not ready.
  virtual bool IsReplyReady() = 0;
  // Fetches the waiting reply.  `length` is the buffer's capacity (at most
  // kReplyBufferSize) on entry and the number of bytes the camera really
  // delivered on return; the buffer is cleared first, so bytes past `length`
  // are zero.  A fetch that is not a whole reply (IsWholeReply) fails with
  // EPROTO and leaves `length` 0.
  virtual uint16_t ReadReply(uint8_t* buffer, uint16_t& length) = 0;
  // Reads blocks x 512 bytes of live capture data; timeoutMs bounds the whole
  // read.  A read that delivers fewer bytes fails (EPROTO).
  virtual uint16_t ReadScanData(int16_t blocks, uint8_t* buffer, uint32_t timeoutMs) = 0;
  // Reads blocks x 512 bytes of stored image `file` (its header sector number),
  // chunk `chunkIndex` counted in chunks of that many blocks.  Returns the
  // bytes received from the chunk's start: the read stops at the first part
  // that failed or came short, so the first (return value) bytes are valid.
  // Fewer than blocks x 512 is a failure unless the file ended.
  virtual uint32_t ReadFileBlocks(uint8_t file, uint8_t* buffer, uint16_t blocks, uint16_t chunkIndex) = 0;
  // Uploads one 8192-byte tone table to the slot the routing commands chose.
  virtual uint16_t WriteLookupTable(const uint8_t* table) = 0;
  // Reads or writes one 512-byte sector of the camera disk.
  virtual uint16_t TransferSector(uint8_t sector, uint8_t* buffer, bool write) = 0;

  // Why a device that was found could not be opened (usually access rights);
  // empty when there was no such problem.
  virtual std::string OpenProblem() const { return {}; }

 protected:
  std::atomic<bool> connected_{false};

 private:
  std::function<void()> deviceGone_;
};
