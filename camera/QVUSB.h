#pragma once
// The USB transport: every request starts with an 8-byte header on the bulk
// OUT endpoint; a data phase (text, status, reply, blocks, table, sector)
// follows on the bulk endpoints.
//
//   send text      0D 00 00 n  00 00 00 00   + the n text bytes in the same write
//   reply status   0E 00 00 06 00 00 00 00   read 6 bytes, ready = bit 0x10 of byte 0
//   fetch reply    0E 01 04 00 00 00 00 00   read up to 1024 bytes (the text to its CR)
//   scan data      28 80 bH bL 00 00 00 00   read b x 512 bytes
//   stored image   28 80 bH bL f  00 cH cL   read b x 512 bytes of chunk c of file f
//   tone table     2A A0 00 10 FF 00 00 00   write 8192 bytes
//   sector read    28 83 00 01 s  00 00 00   read 512 bytes
//   sector write   2A 83 00 01 s  00 00 00   write 512 bytes
//
// Between a header and its data phase the camera needs a pause (2 ms by
// default, on the process clock).  Each request, header and data phase
// together, runs under the transport's own mutex.

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "camera/QVCamComm.h"
#include "platform/Devices.h"

class QVUSB final : public QVCamComm {
 public:
  // Finds the camera through platform::Devices(): the first still-image
  // device that answers the model query (AnswersAsCamera).  Connected when it
  // opened; when a device was found but could not be opened, OpenProblem()
  // tells why.
  QVUSB();
  // Uses a channel that is already open (connected when it is not null).
  explicit QVUSB(std::unique_ptr<platform::UsbChannel> channel);
  ~QVUSB() override;
  QVUSB(const QVUSB&) = delete;
  QVUSB& operator=(const QVUSB&) = delete;

  // Keeps a connected device; otherwise drops the channel of a device that is
  // gone and searches again, so a camera plugged in (again) is found.
  void Open() override;

  uint16_t SendCommand(const uint8_t* text, uint16_t length) override;
  bool IsReplyReady() override;
  uint16_t ReadReply(uint8_t* buffer, uint16_t& length) override;
  // The caller's time-out bounds the whole read (at least kMinScanTimeoutMs).
  uint16_t ReadScanData(int16_t blocks, uint8_t* buffer, uint32_t timeoutMs) override;
  // Returns the bytes received; fewer than blocks x 512 when the read failed.
  uint32_t ReadFileBlocks(uint8_t file, uint8_t* buffer, uint16_t blocks, uint16_t chunkIndex) override;
  uint16_t WriteLookupTable(const uint8_t* table) override;
  uint16_t TransferSector(uint8_t sector, uint8_t* buffer, bool write) override;
  std::string OpenProblem() const override { return openProblem_; }

  // The pause between a request header and its data phase, for every QVUSB
  // of the process.  2 ms unless set; 0 (no pause) only for a simulated camera.
  static void SetHeaderPauseMs(uint32_t ms);
  static uint32_t HeaderPauseMs();

  // Time-outs of the transfers (none is ever 0, which would mean "for ever").
  static constexpr uint32_t kRequestTimeoutMs = 2000;  // headers, texts, status, replies, sectors, tables
  static constexpr uint32_t kMinScanTimeoutMs = 1000;  // floor of a scan data read
  // Stored-image reads: kRequestTimeoutMs plus 1 ms per KB (at least ~1 MB/s).
  static uint32_t FileReadTimeoutMs(size_t bytes);

  // The device search's question to an opened still-image device: "MM" sent,
  // the reply awaited for at most kProbeReplyMs (process clock); true when it
  // begins with "MM" or is a camera error ("#E").  A transfer that fails ends
  // the question at once.
  static bool AnswersAsCamera(platform::UsbChannel& channel);
  static constexpr uint32_t kProbeReplyMs = 1000;
  static constexpr uint32_t kProbePollMs = 50;

 private:
  using Header = std::array<uint8_t, 8>;
  // Writes the header; 0 or an errno value.  Caller holds mutex_.
  uint16_t WriteHeader(const Header& header);
  // Header, pause, then a read of exactly `len` bytes into `data`.
  uint16_t HeaderThenRead(const Header& header, uint8_t* data, size_t len, uint32_t timeoutMs, size_t& got);
  // Header, pause, then one read of up to `len` bytes (in whole packets) into
  // the scratch buffer, which `data` then points to.
  uint16_t HeaderThenReadPackets(const Header& header, size_t len, uint8_t*& data, size_t& got);
  // Header, pause, then a write of exactly `len` bytes.
  uint16_t HeaderThenWrite(const Header& header, const uint8_t* data, size_t len);
  // One write of exactly `len` bytes; 0 or an errno value.
  uint16_t WriteAll(const uint8_t* data, size_t len);
  uint16_t Fail(platform::ChannelStatus status);
  // One reply-ready status request; 0 or an errno value.  Caller holds mutex_.
  uint16_t ReplyStatusLocked(bool& ready);
  // Searches for the device (constructor and Open).  Caller holds mutex_.
  void FindDeviceLocked();
  // A buffer of at least `len` bytes rounded up to the IN packet size.
  uint8_t* Scratch(size_t len, size_t& rounded);
  void Pause();

  std::mutex mutex_;
  std::unique_ptr<platform::UsbChannel> channel_;
  std::string openProblem_;
  std::array<uint8_t, 8 + kMaxCommandLength> packet_{};
  std::vector<uint8_t> scratch_;
};
