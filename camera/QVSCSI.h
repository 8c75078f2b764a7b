#pragma once
// The SCSI transport: every request is one command descriptor block with a
// direct data buffer, in the camera's own field layout.
//
//   INQUIRY         12 00 00 00 24 00                in, 36 bytes
//   send text       0D 00 00 lenH lenL 00            out, the text
//   reply status    0E 01 00 00 06 00                in, 6 bytes; ready = bit 0x10 of byte 0
//   fetch reply     0E 00 00 lenH lenL 00            in, up to len bytes
//   scan data       28 00 80 00 00 00 00 nH nL 00    in, n x 512 bytes (n <= 128)
//   stored image    28 00 80 00 f oH oL 00 80 00     in, 128 x 512 bytes at byte offset oHoL0000
//   tone table      2A 00 A0 00 FF 00 00 00 10 00    out, 8192 bytes
//   sector read     28 00 83 00 s 00 00 00 01 00     in, 512 bytes
//   sector write    2A 00 83 00 s 00 00 00 01 00     out, 512 bytes
//
// Time-outs: the requests' nominal time-outs are in milliseconds (500 for the
// short requests, the caller's for scan data, spread over its 64 KB pieces);
// every request gets at least kMinTimeoutMs, so a long read spread over many
// pieces never gives one piece a few milliseconds, and no request goes out
// with 0 (which SG_IO would take as the driver's default).
//
// A request fails when the pass-through call fails, or when it returns a
// SCSI, adapter or driver status (CHECK CONDITION, time-out); a data phase
// that moved fewer bytes than asked fails with EPROTO (the reply fetch, whose
// length the camera chooses, excepted: it fails with EPROTO when it is not a
// whole reply, see IsWholeReply).  A status poll of fewer than 6 bytes reads
// as not ready.

#include <memory>
#include <mutex>
#include <string>

#include "camera/QVCamComm.h"
#include "platform/Devices.h"

class QVSCSI final : public QVCamComm {
 public:
  // Nothing is opened until Open().
  QVSCSI();
  // Uses a channel that is already open and runs the identity check on it.
  explicit QVSCSI(std::unique_ptr<platform::ScsiChannel> channel);
  ~QVSCSI() override;
  QVSCSI(const QVSCSI&) = delete;
  QVSCSI& operator=(const QVSCSI&) = delete;

  // Closes the current device, finds the camera through platform::Devices()
  // and runs the identity check; connected only when both succeed.
  void Open() override;

  uint16_t SendCommand(const uint8_t* text, uint16_t length) override;
  bool IsReplyReady() override;
  uint16_t ReadReply(uint8_t* buffer, uint16_t& length) override;
  uint16_t ReadScanData(int16_t blocks, uint8_t* buffer, uint32_t timeoutMs) override;
  // blocks must be a multiple of 128; returns the bytes received from the
  // chunk's start, up to the first piece that failed or came short.  A chunk
  // that does not start on a 64 KB boundary below 4 GB reads nothing.
  uint32_t ReadFileBlocks(uint8_t file, uint8_t* buffer, uint16_t blocks, uint16_t chunkIndex) override;
  uint16_t WriteLookupTable(const uint8_t* table) override;
  uint16_t TransferSector(uint8_t sector, uint8_t* buffer, bool write) override;
  std::string OpenProblem() const override;

  // The INQUIRY check: vendor "Quorvtek" in bytes 8..15 and a product
  // revision (bytes 32..35, "%d.%d") of major version 4 or more.
  static bool CheckIdentity(platform::ScsiChannel& channel);
  // Pure part of the check, on the bytes an INQUIRY delivered.
  static bool IdentityMatches(const uint8_t* inquiry, size_t length);

  static constexpr uint32_t kShortTimeoutMs = 500;
  static constexpr uint32_t kMinTimeoutMs = 1000;
  static constexpr uint16_t kPieceBlocks = 128;  // 64 KB, the largest single request

 private:
  // Runs one request; 0 or an errno value.  `transferred` receives the bytes
  // of the data phase.  Caller holds mutex_.
  uint16_t Run(platform::ScsiCommand& command, uint32_t& transferred);
  // Run, then require the whole data phase.
  uint16_t RunWhole(platform::ScsiCommand& command);

  mutable std::mutex mutex_;
  std::unique_ptr<platform::ScsiChannel> channel_;
  std::string openProblem_;
};
