// The SCSI transport against a scripted pass-through channel: the command
// blocks, directions, lengths and time-outs of every request, the splitting of
// long reads into 64 KB pieces, the identity check, and failures.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "camera/QVSCSI.h"

namespace {

using platform::ScsiCommand;
using platform::ScsiOutcome;
using Direction = platform::ScsiCommand::Direction;
using Bytes = std::vector<uint8_t>;

struct Seen {
  Bytes cdb;
  Direction direction;
  uint32_t length;
  uint32_t timeoutMs;
  uint8_t* data;
};

// What the device answers to one command: an outcome, and (for In) the bytes
// it delivers (outcome.transferred is their count unless set).
struct Answer {
  ScsiOutcome outcome{};
  Bytes bytes;
  bool keepTransferred = false;
};

Bytes Inquiry(const std::string& vendor, const std::string& revision) {
  Bytes b(36, ' ');
  b[0] = 0x03;
  std::memcpy(b.data() + 8, vendor.data(), std::min<size_t>(vendor.size(), 8));
  std::memcpy(b.data() + 16, "Camera Insert   ", 16);
  std::memcpy(b.data() + 32, revision.data(), std::min<size_t>(revision.size(), 4));
  return b;
}

class ScriptedScsi final : public platform::ScsiChannel {
 public:
  explicit ScriptedScsi(int* destroyed = nullptr) : destroyed_(destroyed) {}
  ~ScriptedScsi() override {
    if (destroyed_) ++*destroyed_;
  }
  ScsiOutcome Execute(const ScsiCommand& c) override {
    seen.push_back({Bytes(c.cdb.begin(), c.cdb.begin() + c.cdbLength), c.direction, c.length, c.timeoutMs, c.data});
    Answer a;
    if (!answers.empty()) {
      a = answers.front();
      answers.pop_front();
    } else if (c.cdb[0] == 0x12) {
      a.bytes = Inquiry("Quorvtek", "5.05");
    } else {
      a.bytes.assign(c.length, static_cast<uint8_t>(seen.size()));  // the piece's number
    }
    if (c.direction == Direction::In && c.data && !a.bytes.empty()) {
      std::memcpy(c.data, a.bytes.data(), std::min<size_t>(a.bytes.size(), c.length));
    }
    if (!a.keepTransferred) {
      a.outcome.transferred = c.direction == Direction::In ? static_cast<uint32_t>(a.bytes.size()) : c.length;
    }
    return a.outcome;
  }
  std::vector<Seen> seen;
  std::deque<Answer> answers;

 private:
  int* destroyed_;
};

class ScsiTransport : public ::testing::Test {
 protected:
  ScsiTransport() {
    auto channel = std::make_unique<ScriptedScsi>();
    wire_ = channel.get();
    scsi_ = std::make_unique<QVSCSI>(std::move(channel));
    wire_->seen.clear();  // the INQUIRY of the identity check
  }
  ScriptedScsi& Wire() { return *wire_; }
  QVSCSI& Scsi() { return *scsi_; }

  ScriptedScsi* wire_;
  std::unique_ptr<QVSCSI> scsi_;
};

TEST(ScsiIdentity, VendorAndRevisionDecide) {
  struct Case {
    std::string vendor, revision;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"Quorvtek", "3.99", false}, {"Quorvtek", "4.00", true},  {"Quorvtek", "10.1", true},
      {"Quorvtek", "4", true},     {"Quorvtek", "V4.0", false}, {"Quorvtek", "    ", false},
      {"quorvtek", "5.05", false}, {"QuorvteK", "5.05", false}, {"Quorvte ", "5.05", false},
      {"Xuorvtek", "5.05", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.vendor + " " + c.revision);
    auto channel = std::make_unique<ScriptedScsi>();
    channel->answers.push_back({{}, Inquiry(c.vendor, c.revision)});
    ScriptedScsi* wire = channel.get();
    QVSCSI scsi(std::move(channel));
    EXPECT_EQ(scsi.IsConnected(), c.accepted);
    if (c.accepted) {
      ASSERT_EQ(wire->seen.size(), 1u);
      EXPECT_EQ(wire->seen[0].cdb, (Bytes{0x12, 0x00, 0x00, 0x00, 0x24, 0x00}));
      EXPECT_EQ(wire->seen[0].direction, Direction::In);
      EXPECT_EQ(wire->seen[0].length, 36u);
      EXPECT_EQ(wire->seen[0].timeoutMs, 1000u);
    }
  }
}

TEST(ScsiIdentity, AFailedOrShortInquiryFails) {
  Answer check;  // CHECK CONDITION: the call went through, the command did not
  check.outcome.scsiStatus = 2;
  check.bytes = Inquiry("Quorvtek", "5.05");
  Answer shortInquiry;  // the revision never arrived; stale bytes must not count
  shortInquiry.bytes = Inquiry("Quorvtek", "5.05");
  shortInquiry.outcome.transferred = 20;
  shortInquiry.keepTransferred = true;
  Answer callFailed;
  callFailed.outcome.osError = EIO;
  for (const Answer& a : {check, shortInquiry, callFailed}) {
    auto channel = std::make_unique<ScriptedScsi>();
    channel->answers.push_back(a);
    QVSCSI scsi(std::move(channel));
    EXPECT_FALSE(scsi.IsConnected());
  }
}

TEST_F(ScsiTransport, EveryRequestHasItsCommandBlock) {
  static uint8_t buf[65536], table[kToneTableSize];
  struct Case {
    const char* name;
    std::function<uint32_t(QVSCSI&)> request;
    Bytes cdb;
    Direction direction;
    uint32_t length;
    uint32_t timeoutMs;
    uint32_t result;
  };
  const auto text = reinterpret_cast<const uint8_t*>("MV\r");
  const std::vector<Case> cases = {
      {"send text", [&](QVSCSI& s) { return s.SendCommand(text, 3); }, {0x0D, 0, 0, 0x00, 0x03, 0}, Direction::Out,
       3, 1000, 0},
      {"send 300-byte text", [](QVSCSI& s) { return s.SendCommand(buf, 300); }, {0x0D, 0, 0, 0x01, 0x2C, 0},
       Direction::Out, 300, 1000, 0},
      {"empty text", [](QVSCSI& s) { return s.SendCommand(nullptr, 0); }, {0x0D, 0, 0, 0, 0, 0}, Direction::Out, 0,
       1000, 0},
      {"reply status", [](QVSCSI& s) { return s.IsReplyReady() ? 1u : 0u; }, {0x0E, 0x01, 0, 0, 0x06, 0},
       Direction::In, 6, 1000, 0},
      {"fetch reply",
       [](QVSCSI& s) {
         uint16_t len = kReplyBufferSize;
         return s.ReadReply(buf, len);
       },
       {0x0E, 0x00, 0x00, 0x04, 0x00, 0x00}, Direction::In, 1024, 1000, 0},
      {"scan data", [](QVSCSI& s) { return s.ReadScanData(100, buf, 5000); },
       {0x28, 0, 0x80, 0, 0, 0, 0, 0x00, 0x64, 0}, Direction::In, 100 * 512, 5000, 0},
      {"tone table", [](QVSCSI& s) { return s.WriteLookupTable(table); },
       {0x2A, 0, 0xA0, 0, 0xFF, 0, 0, 0, 0x10, 0}, Direction::Out, 8192, 1000, 0},
      {"sector read", [](QVSCSI& s) { return s.TransferSector(0x42, buf, false); },
       {0x28, 0, 0x83, 0, 0x42, 0, 0, 0, 0x01, 0}, Direction::In, 512, 1000, 0},
      {"sector write", [](QVSCSI& s) { return s.TransferSector(0xFE, buf, true); },
       {0x2A, 0, 0x83, 0, 0xFE, 0, 0, 0, 0x01, 0}, Direction::Out, 512, 1000, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Wire().seen.clear();
    EXPECT_EQ(c.request(Scsi()), c.result);
    ASSERT_EQ(Wire().seen.size(), 1u);
    const Seen& s = Wire().seen[0];
    EXPECT_EQ(s.cdb, c.cdb);
    EXPECT_EQ(s.direction, c.direction);
    EXPECT_EQ(s.length, c.length);
    EXPECT_EQ(s.timeoutMs, c.timeoutMs);
  }
}

// Long scan reads go in pieces of 128 blocks with the time-out spread over
// them; the rest takes the whole time-out.  No piece gets less than 1 s: a
// read of many pieces would otherwise give each a few milliseconds.
TEST_F(ScsiTransport, ScanDataIsReadInPiecesWithTheTimeOutSpread) {
  struct Piece {
    uint16_t blocks;
    uint32_t timeoutMs;
  };
  struct Case {
    int16_t blocks;
    uint32_t timeoutMs;
    std::vector<Piece> pieces;
  };
  const std::vector<Case> cases = {
      {100, 5000, {{100, 5000}}},
      {300, 5000, {{128, 2500}, {128, 2500}, {44, 5000}}},
      {256, 9000, {{128, 4500}, {128, 4500}}},
      {300, 500, {{128, 1000}, {128, 1000}, {44, 1000}}},
      {640, 3000, {{128, 1000}, {128, 1000}, {128, 1000}, {128, 1000}, {128, 1000}}},
      {128, 0, {{128, 1000}}},
      {0, 5000, {}},
  };
  static std::vector<uint8_t> buf(640 * 512);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.blocks);
    Wire().seen.clear();
    EXPECT_EQ(Scsi().ReadScanData(c.blocks, buf.data(), c.timeoutMs), 0);
    ASSERT_EQ(Wire().seen.size(), c.pieces.size());
    for (size_t i = 0; i < c.pieces.size(); ++i) {
      const Seen& s = Wire().seen[i];
      EXPECT_EQ(s.cdb, (Bytes{0x28, 0, 0x80, 0, 0, 0, 0, static_cast<uint8_t>(c.pieces[i].blocks >> 8),
                              static_cast<uint8_t>(c.pieces[i].blocks), 0}));
      EXPECT_EQ(s.length, c.pieces[i].blocks * 512u);
      EXPECT_EQ(s.timeoutMs, c.pieces[i].timeoutMs);
      EXPECT_EQ(s.data, buf.data() + i * 65536);
    }
  }
}

TEST_F(ScsiTransport, StoredImageChunksAreAddressedByByteOffset) {
  static std::vector<uint8_t> buf(6144 * 512);
  struct Case {
    uint16_t chunk;
    uint8_t firstH, firstL, lastH, lastL;  // CDB bytes 5 and 6 of the first and the last piece
  };
  const std::vector<Case> cases = {
      {0, 0x00, 0x00, 0x00, 0x2F},
      {1, 0x00, 0x30, 0x00, 0x5F},
      {0x60, 0x12, 0x00, 0x12, 0x2F},  // 288 MB
      {1364, 0xFF, 0xC0, 0xFF, 0xEF},  // the last chunk below 4 GB
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chunk);
    Wire().seen.clear();
    std::fill(buf.begin(), buf.end(), 0);
    EXPECT_EQ(Scsi().ReadFileBlocks(0x21, buf.data(), 6144, c.chunk), 6144u * 512);
    ASSERT_EQ(Wire().seen.size(), 48u);
    const Bytes& first = Wire().seen.front().cdb;
    const Bytes& last = Wire().seen.back().cdb;
    EXPECT_EQ(first, (Bytes{0x28, 0, 0x80, 0, 0x21, c.firstH, c.firstL, 0, 0x80, 0}));
    EXPECT_EQ(last, (Bytes{0x28, 0, 0x80, 0, 0x21, c.lastH, c.lastL, 0, 0x80, 0}));
    for (const Seen& s : Wire().seen) {
      EXPECT_EQ(s.length, 65536u);
      EXPECT_EQ(s.timeoutMs, 1000u);
    }
    // Piece i landed at i x 64 KB (each piece is filled with its own number).
    for (size_t i = 0; i < 48; ++i) ASSERT_EQ(buf[i * 65536 + 65535], static_cast<uint8_t>(i + 1)) << i;
  }

  // Offsets the CDB cannot carry are not read at all, rather than read from
  // a wrapped-around or rounded-down place: past 4 GB, or off a 64 KB boundary.
  Wire().seen.clear();
  EXPECT_EQ(Scsi().ReadFileBlocks(0x21, buf.data(), 6144, 1366), 0u);
  EXPECT_EQ(Scsi().ReadFileBlocks(0x21, buf.data(), 200, 1), 0u);
  EXPECT_TRUE(Wire().seen.empty());
  // Whole pieces only: 200 blocks from the file's start read one 128-block piece.
  EXPECT_EQ(Scsi().ReadFileBlocks(0x21, buf.data(), 200, 0), 65536u);
  EXPECT_EQ(Wire().seen.size(), 1u);
}

TEST_F(ScsiTransport, AFailedPieceEndsTheRead) {
  static std::vector<uint8_t> buf(6144 * 512);
  Answer fail;
  fail.outcome.hostStatus = 0x07;  // an adapter error with a call that returned 0

  // Scan data: the error of the first piece, nothing further asked.
  Wire().seen.clear();
  Wire().answers = {fail};
  EXPECT_EQ(Scsi().ReadScanData(300, buf.data(), 3000), EIO);
  EXPECT_EQ(Wire().seen.size(), 1u);

  // Stored image: the bytes of the pieces before the failed one.
  Wire().seen.clear();
  Wire().answers = {{}, {}, fail};
  Wire().answers[0].bytes.assign(65536, 1);
  Wire().answers[1].bytes.assign(65536, 2);
  EXPECT_EQ(Scsi().ReadFileBlocks(1, buf.data(), 6144, 0), 2u * 65536);
  EXPECT_EQ(Wire().seen.size(), 3u);

  // A short piece counts what it moved and ends the read.
  Wire().seen.clear();
  Wire().answers = {{}, {}};
  Wire().answers[0].bytes.assign(65536, 1);
  Wire().answers[1].bytes.assign(1000, 2);
  EXPECT_EQ(Scsi().ReadFileBlocks(1, buf.data(), 6144, 0), 65536u + 1000);
  EXPECT_EQ(Wire().seen.size(), 2u);
  EXPECT_TRUE(Scsi().IsConnected());
}

TEST_F(ScsiTransport, OutcomesBecomeErrorNumbers) {
  static uint8_t buf[512];
  auto with = [](auto set) {
    Answer a;
    set(a.outcome);
    return a;
  };
  struct Case {
    const char* name;
    Answer answer;
    uint16_t expected;
  };
  const std::vector<Case> cases = {
      {"good", {}, 0},
      {"call failed", with([](ScsiOutcome& o) { o.osError = EIO; }), EIO},
      {"call refused", with([](ScsiOutcome& o) { o.osError = EINVAL; }), EINVAL},
      {"timed out", with([](ScsiOutcome& o) { o.timedOut = true; o.hostStatus = 3; }), ETIMEDOUT},
      {"check condition", with([](ScsiOutcome& o) { o.scsiStatus = 2; o.driverStatus = 8; }), EIO},
      {"busy", with([](ScsiOutcome& o) { o.scsiStatus = 8; }), EIO},
      {"short sector", {{}, Bytes(500, 0)}, EPROTO},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Wire().answers = {c.answer};
    if (c.answer.bytes.empty()) Wire().answers[0].bytes.assign(512, 0);
    EXPECT_EQ(Scsi().TransferSector(5, buf, false), c.expected);
    EXPECT_TRUE(Scsi().IsConnected());
  }
  // A failed status poll reads as not ready.
  Answer ready = with([](ScsiOutcome& o) { o.scsiStatus = 2; });
  ready.bytes = {0x10, 0, 0, 0, 0, 0};
  Wire().answers = {ready};
  EXPECT_FALSE(Scsi().IsReplyReady());
  Wire().answers = {{{}, Bytes{0x10, 0, 0, 0, 0, 0}}};
  EXPECT_TRUE(Scsi().IsReplyReady());

  // A device that is gone: ENODEV and disconnected.
  Wire().answers = {with([](ScsiOutcome& o) { o.deviceGone = true; o.osError = ENODEV; })};
  EXPECT_EQ(Scsi().SendCommand(reinterpret_cast<const uint8_t*>("CS\r"), 3), ENODEV);
  EXPECT_FALSE(Scsi().IsConnected());
}

TEST_F(ScsiTransport, ReplyCarriesOnlyTheBytesDelivered) {
  uint8_t buf[kReplyBufferSize];
  std::memset(buf, 'x', sizeof buf);
  Answer reply;
  reply.bytes = {'F', 'D', 0x00, 0x0D, 0x55, 0x0D};
  Wire().answers = {reply};
  uint16_t len = sizeof buf;
  ASSERT_EQ(Scsi().ReadReply(buf, len), 0);
  ASSERT_EQ(len, 6);
  EXPECT_EQ(Bytes(buf, buf + 6), reply.bytes);
  EXPECT_TRUE(std::all_of(buf + 6, buf + sizeof buf, [](uint8_t b) { return b == 0; }));

  // A failed fetch leaves nothing that could pass for a reply.
  Answer failed = reply;
  failed.outcome.timedOut = true;
  Wire().answers = {failed};
  len = sizeof buf;
  EXPECT_EQ(Scsi().ReadReply(buf, len), ETIMEDOUT);
  EXPECT_EQ(len, 0);
  EXPECT_EQ(buf[0], 0);
}

// A fetch must deliver the reply up to its CR; nothing, or a text cut before
// its CR, is a short read.  Only a reply that fills the buffer asked for may
// come without CR.
TEST_F(ScsiTransport, EmptyOrCutRepliesAreShortReads) {
  auto text = [](const std::string& s) { return Bytes(s.begin(), s.end()); };
  struct Case {
    const char* name;
    Bytes delivered;
    uint16_t capacity;
    uint16_t expected;
  };
  const std::vector<Case> cases = {
      {"nothing delivered", {}, 1024, EPROTO},
      {"cut before the CR", text("#OK"), 1024, EPROTO},
      {"status words cut", text("#S00 "), 1024, EPROTO},
      {"1023 bytes without CR", Bytes(1023, 'A'), 1024, EPROTO},
      {"a lone CR", text("\r"), 1024, 0},
      {"1024 bytes without CR are taken whole", Bytes(1024, 'A'), 1024, 0},
      {"a smaller buffer filled whole", text("#OK1"), 4, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint8_t buf[kReplyBufferSize];
    std::memset(buf, 'x', sizeof buf);
    Answer a;
    a.bytes = c.delivered;
    Wire().answers = {a};
    uint16_t len = c.capacity;
    EXPECT_EQ(Scsi().ReadReply(buf, len), c.expected);
    if (c.expected == 0) {
      EXPECT_EQ(len, c.delivered.size());
    } else {
      EXPECT_EQ(len, 0);
      EXPECT_EQ(buf[0], 0) << "nothing of a cut reply may stay in the buffer";
    }
  }

  // A status poll that delivers fewer than its 6 bytes reads as not ready.
  for (size_t n = 1; n < 6; ++n) {
    SCOPED_TRACE(n);
    Answer status;
    status.bytes = Bytes(n, 0);
    status.bytes[0] = 0x10;
    Wire().answers = {status};
    EXPECT_FALSE(Scsi().IsReplyReady());
  }
  EXPECT_TRUE(Scsi().IsConnected());
}

// Open through the process's device provider.
class ScsiDevices final : public platform::DeviceProvider {
 public:
  std::function<platform::OpenedDevice<platform::ScsiChannel>()> open;
  int calls = 0;
  platform::OpenedDevice<platform::UsbChannel> OpenUsbCamera() override { return {}; }
  platform::OpenedDevice<platform::ScsiChannel> OpenScsiCamera() override {
    ++calls;
    return open();
  }
};

TEST(ScsiTransportOpen, FindsChecksAndReopens) {
  auto provider = std::make_shared<ScsiDevices>();
  platform::SetDeviceProvider(provider);
  int destroyed = 0;
  std::string revision = "5.05";
  bool present = true;
  std::string problem;
  provider->open = [&] {
    platform::OpenedDevice<platform::ScsiChannel> d;
    // The device held before must already be closed (an exclusive open would fail).
    EXPECT_EQ(destroyed, provider->calls - 1);
    d.found = present;
    d.problem = problem;
    if (present && problem.empty()) {
      auto c = std::make_unique<ScriptedScsi>(&destroyed);
      c->answers.push_back({{}, Inquiry("Quorvtek", revision)});
      d.channel = std::move(c);
    } else {
      ++destroyed;  // nothing to close: keep the count in step
    }
    return d;
  };

  QVSCSI scsi;
  EXPECT_FALSE(scsi.IsConnected());
  scsi.Open();
  EXPECT_TRUE(scsi.IsConnected());
  EXPECT_EQ(scsi.OpenProblem(), "");

  revision = "3.10";  // an older insert answers now
  scsi.Open();
  EXPECT_FALSE(scsi.IsConnected());

  problem = "Permission denied opening the camera (/dev/sg3).";
  scsi.Open();
  EXPECT_FALSE(scsi.IsConnected());
  EXPECT_EQ(scsi.OpenProblem(), problem);

  problem.clear();
  present = false;
  scsi.Open();
  EXPECT_FALSE(scsi.IsConnected());
  EXPECT_EQ(scsi.OpenProblem(), "");

  present = true;
  revision = "4.00";
  scsi.Open();
  EXPECT_TRUE(scsi.IsConnected());
  EXPECT_EQ(provider->calls, 5);
  platform::SetDeviceProvider(nullptr);
}

}  // namespace
