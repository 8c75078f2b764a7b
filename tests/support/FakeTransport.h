#pragma once
// A scripted camera transport for tests of the command layer: it answers
// command texts from rules the test sets, counts the status polls and
// records what was sent.  Thread-safe.
//
//   auto fake = std::make_unique<testsupport::FakeTransport>();
//   fake->Respond("MM", {"MM00000006\r"});             // every "MM..." command
//   fake->RespondOnce("CS", {.bytes = "#E11\r", .pollsUntilReady = 3});
//   QVCamera camera(std::move(fake), kTransportUsb);

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "camera/QVCamComm.h"

namespace testsupport {

struct FakeReply {
  std::string bytes;         // what ReadReply delivers (include the CR)
  int pollsUntilReady = 0;   // status polls that answer "not ready" first
  uint16_t readResult = 0;   // error number of the fetch
  bool unplugOnPoll = false; // the device vanishes at the first status poll
};

class FakeTransport final : public QVCamComm {
 public:
  explicit FakeTransport(bool connected = true) { SetConnected(connected); }

  // A rule for every command that begins with prefix (longest prefix wins);
  // commands without a rule get no reply.
  void Respond(const std::string& prefix, FakeReply reply);
  // A reply for the next such command only; checked before the rules.
  void RespondOnce(const std::string& prefix, FakeReply reply);
  void SetSendResult(uint16_t result);

  // Command texts received (bytes as sent, CR included).
  std::vector<std::string> Commands();
  // Clock times (process clock, ms) of the status polls and of the sends.
  std::vector<uint64_t> PollTimes();
  std::vector<uint64_t> SendTimes();
  void ClearLog();

  uint16_t SendCommand(const uint8_t* text, uint16_t length) override;
  bool IsReplyReady() override;
  uint16_t ReadReply(uint8_t* buffer, uint16_t& length) override;
  uint16_t ReadScanData(int16_t, uint8_t*, uint32_t) override { return 0; }
  uint32_t ReadFileBlocks(uint8_t, uint8_t*, uint16_t, uint16_t) override { return 0; }
  uint16_t WriteLookupTable(const uint8_t*) override { return 0; }
  uint16_t TransferSector(uint8_t, uint8_t*, bool) override { return 0; }

 private:
  std::optional<FakeReply> FindReplyLocked(const std::string& command);

  std::mutex mutex_;
  std::map<std::string, FakeReply> rules_;
  std::map<std::string, std::deque<FakeReply>> once_;
  std::optional<FakeReply> pending_;
  uint16_t sendResult_ = 0;
  std::vector<std::string> commands_;
  std::vector<uint64_t> pollTimes_;
  std::vector<uint64_t> sendTimes_;
};

}  // namespace testsupport
