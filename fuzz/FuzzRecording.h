#pragma once
// A transport for the seed programs: forwards to the simulated insert's
// endpoint calls and records what the camera delivered, each reply as
// fetched and each sector read, in the order the fuzz transports hand them
// out (FuzzCamera.h).  Stored-image blocks go to a record of their own.

#include <algorithm>
#include <cstring>
#include <string>

#include "camera/QVCamComm.h"
#include "simulator/SimulatedInsert.h"

namespace fuzzsupport {

class RecordingTransport final : public QVCamComm {
 public:
  RecordingTransport(sim::SimulatedInsert& insert, std::string& record, std::string* blocks = nullptr)
      : insert_(insert), record_(record), blocks_(blocks) {
    SetConnected(true);
  }
  uint16_t SendCommand(const uint8_t* text, uint16_t length) override {
    insert_.ReceiveText(sim::Transport::Usb, std::string(reinterpret_cast<const char*>(text), length));
    return 0;
  }
  bool IsReplyReady() override { return insert_.ReplyReady(); }
  uint16_t ReadReply(uint8_t* buffer, uint16_t& length) override {
    const std::string reply = insert_.TakeReply();
    std::memset(buffer, 0, length);
    const size_t n = std::min<size_t>(reply.size(), length);
    std::memcpy(buffer, reply.data(), n);
    record_.append(reply, 0, n);
    length = static_cast<uint16_t>(n);
    return 0;
  }
  uint16_t ReadScanData(int16_t, uint8_t*, uint32_t) override { return 5; }
  uint32_t ReadFileBlocks(uint8_t file, uint8_t* buffer, uint16_t blocks, uint16_t chunkIndex) override {
    if (!blocks_) return 0;
    const size_t bytes = size_t{blocks} * kCameraBlockSize;
    const sim::FileBlockRequest request{file, uint64_t{chunkIndex} * bytes, bytes, chunkIndex, blocks};
    const sim::BulkResult r = insert_.ReadFileBlocks(sim::Transport::Usb, request, buffer, 0);
    blocks_->append(reinterpret_cast<const char*>(buffer), r.bytes);
    return static_cast<uint32_t>(r.bytes);
  }
  uint16_t WriteLookupTable(const uint8_t*) override { return 0; }
  uint16_t TransferSector(uint8_t sector, uint8_t* buffer, bool write) override {
    insert_.TransferSector(sector, buffer, write);
    if (!write) record_.append(reinterpret_cast<const char*>(buffer), kCameraBlockSize);
    return 0;
  }

 private:
  sim::SimulatedInsert& insert_;
  std::string& record_;
  std::string* blocks_;
};

}  // namespace fuzzsupport
