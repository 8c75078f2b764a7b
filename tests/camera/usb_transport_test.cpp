// The USB transport against a scripted bulk channel: the header of every
// request, the data phase that follows it, the pause between them, and how
// failures of the channel come back to the command layer.

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "camera/QVUSB.h"
#include "platform/Clock.h"

namespace {

using platform::ChannelStatus;
using Bytes = std::vector<uint8_t>;

// One thing that happened on the wire (or on the clock).
struct Op {
  enum Kind { Write, Read, Pause } kind;
  Bytes bytes;          // Write: the bytes handed over
  size_t length = 0;    // Read: the bytes asked for; Pause: ms
  uint32_t timeoutMs = 0;
};

struct Answer {
  Answer(ChannelStatus s = ChannelStatus::Ok, Bytes b = {}, size_t a = SIZE_MAX)
      : status(s), bytes(std::move(b)), accepted(a) {}
  ChannelStatus status;
  Bytes bytes;      // Read: delivered
  size_t accepted;  // Write: bytes accepted (SIZE_MAX = all)
};

// A bulk channel that logs every transfer and answers reads and writes from
// scripts (a read with no script left delivers the whole length of 0xA5;
// a write with no script is accepted whole).
class ScriptedUsb final : public platform::UsbChannel {
 public:
  ChannelStatus Write(const uint8_t* data, size_t len, size_t& written, uint32_t timeoutMs) override {
    std::unique_lock lk(mu);
    ops.push_back({Op::Write, Bytes(data, data + len), len, timeoutMs});
    if (onWrite) {
      const Bytes copy(data, data + len);
      lk.unlock();
      onWrite(copy);
      lk.lock();
    }
    Answer a = Next(writes);
    written = a.status == ChannelStatus::Ok ? std::min(a.accepted, len) : 0;
    return a.status;
  }
  ChannelStatus Read(uint8_t* data, size_t len, size_t& got, uint32_t timeoutMs) override {
    std::unique_lock lk(mu);
    ops.push_back({Op::Read, {}, len, timeoutMs});
    if (reads.empty()) {
      std::memset(data, 0xA5, len);
      got = len;
      return ChannelStatus::Ok;
    }
    Answer a = Next(reads);
    got = std::min(a.bytes.size(), len);
    if (got) std::memcpy(data, a.bytes.data(), got);
    return a.status;
  }
  size_t MaxPacketSize() const override { return packet; }

  void RecordPause(uint32_t ms) {
    std::lock_guard lk(mu);
    ops.push_back({Op::Pause, {}, ms, 0});
  }

  std::mutex mu;
  std::vector<Op> ops;
  std::deque<Answer> reads, writes;
  size_t packet = 512;
  std::function<void(const Bytes&)> onWrite;  // runs outside the channel's lock

 private:
  static Answer Next(std::deque<Answer>& q) {
    if (q.empty()) return {};
    Answer a = q.front();
    q.pop_front();
    return a;
  }
};

// Records the transport's pauses into the channel's log, so the test sees
// where they fall between the transfers.
class PauseRecorder final : public platform::Clock {
 public:
  explicit PauseRecorder(ScriptedUsb*& target) : target_(target) {}
  uint64_t NowMs() override { return 0; }
  void SleepMs(uint32_t ms) override {
    if (target_) target_->RecordPause(ms);
  }
  bool WaitUntil(std::condition_variable&, std::unique_lock<std::mutex>&, uint64_t,
                 const std::function<bool()>& pred) override {
    return pred();
  }

 private:
  ScriptedUsb*& target_;
};

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class UsbTransport : public ::testing::Test {
 protected:
  UsbTransport() : recorder_(wire_), scoped_(&recorder_) {
    auto channel = std::make_unique<ScriptedUsb>();
    wire_ = channel.get();
    usb_ = std::make_unique<QVUSB>(std::move(channel));
  }
  ~UsbTransport() override { wire_ = nullptr; }

  ScriptedUsb& Wire() { return *wire_; }
  QVUSB& Usb() { return *usb_; }

  ScriptedUsb* wire_ = nullptr;
  PauseRecorder recorder_;
  platform::ScopedClock scoped_;
  std::unique_ptr<QVUSB> usb_;
};

// Every request: its header, the pause, and its data phase, with finite
// time-outs throughout.
TEST_F(UsbTransport, EveryRequestPutsItsHeaderAndDataPhaseOnTheWire) {
  static std::vector<uint8_t> big(size_t{6144} * 512);
  static uint8_t sector[512], table[kToneTableSize];
  for (size_t i = 0; i < sizeof table; ++i) table[i] = static_cast<uint8_t>(i * 7);
  for (size_t i = 0; i < sizeof sector; ++i) sector[i] = static_cast<uint8_t>(i);
  struct Case {
    const char* name;
    std::function<void(QVUSB&)> request;
    std::vector<Op> expected;  // timeouts are checked separately
  };
  const Bytes table8192(table, table + sizeof table), sector512(sector, sector + sizeof sector);
  const std::vector<Case> cases = {
      {"send text", [](QVUSB& u) { EXPECT_EQ(u.SendCommand(reinterpret_cast<const uint8_t*>("MM\r"), 3), 0); },
       {{Op::Write, Concat({0x0D, 0, 0, 3, 0, 0, 0, 0}, Text("MM\r"))}}},
      {"reply status", [](QVUSB& u) { u.IsReplyReady(); },
       {{Op::Write, {0x0E, 0, 0, 6, 0, 0, 0, 0}}, {Op::Pause, {}, 2}, {Op::Read, {}, 512}}},
      {"fetch reply",
       [](QVUSB& u) {
         uint8_t buf[kReplyBufferSize];
         uint16_t len = sizeof buf;
         EXPECT_EQ(u.ReadReply(buf, len), 0);
       },
       {{Op::Write, {0x0E, 0x01, 0x04, 0x00, 0, 0, 0, 0}}, {Op::Pause, {}, 2}, {Op::Read, {}, 1024}}},
      {"scan data", [](QVUSB& u) { EXPECT_EQ(u.ReadScanData(300, big.data(), 4000), 0); },
       {{Op::Write, {0x28, 0x80, 0x01, 0x2C, 0, 0, 0, 0}}, {Op::Pause, {}, 2}, {Op::Read, {}, 300 * 512}}},
      {"stored image", [](QVUSB& u) { EXPECT_EQ(u.ReadFileBlocks(0x17, big.data(), 6144, 0x0102), 6144u * 512); },
       {{Op::Write, {0x28, 0x80, 0x18, 0x00, 0x17, 0x00, 0x01, 0x02}}, {Op::Pause, {}, 2}, {Op::Read, {}, 6144 * 512}}},
      {"tone table", [](QVUSB& u) { EXPECT_EQ(u.WriteLookupTable(table), 0); },
       {{Op::Write, {0x2A, 0xA0, 0x00, 0x10, 0xFF, 0, 0, 0}}, {Op::Pause, {}, 2}, {Op::Write, table8192}}},
      {"sector read", [](QVUSB& u) { EXPECT_EQ(u.TransferSector(0x42, sector, false), 0); },
       {{Op::Write, {0x28, 0x83, 0x00, 0x01, 0x42, 0, 0, 0}}, {Op::Pause, {}, 2}, {Op::Read, {}, 512}}},
      {"sector write", [](QVUSB& u) { EXPECT_EQ(u.TransferSector(0xFE, sector, true), 0); },
       {{Op::Write, {0x2A, 0x83, 0x00, 0x01, 0xFE, 0, 0, 0}}, {Op::Pause, {}, 2}, {Op::Write, sector512}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Wire().ops.clear();
    std::memcpy(sector, sector512.data(), sizeof sector);  // a sector read overwrites it
    c.request(Usb());
    const auto& ops = Wire().ops;
    ASSERT_EQ(ops.size(), c.expected.size());
    for (size_t i = 0; i < ops.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(ops[i].kind, c.expected[i].kind);
      if (ops[i].kind == Op::Write) {
        EXPECT_EQ(ops[i].bytes, c.expected[i].bytes);
      } else {
        EXPECT_EQ(ops[i].length, c.expected[i].length);
      }
      if (ops[i].kind != Op::Pause) {
        EXPECT_GT(ops[i].timeoutMs, 0u);
      }
    }
  }
}

TEST_F(UsbTransport, TextFramingByExplicitLength) {
  // Header records carry CR inside the text: the length, not a terminator, decides.
  const Bytes record = Text("H01 a\rb\0c\r");
  EXPECT_EQ(Usb().SendCommand(record.data(), static_cast<uint16_t>(record.size())), 0);
  EXPECT_EQ(Wire().ops.back().bytes, Concat({0x0D, 0, 0, static_cast<uint8_t>(record.size()), 0, 0, 0, 0}, record));

  EXPECT_EQ(Usb().SendCommand(nullptr, 0), 0);  // length 0: the header alone
  EXPECT_EQ(Wire().ops.back().bytes, (Bytes{0x0D, 0, 0, 0, 0, 0, 0, 0}));

  const Bytes longest(255, 'x');
  EXPECT_EQ(Usb().SendCommand(longest.data(), 255), 0);
  EXPECT_EQ(Wire().ops.back().bytes.size(), 263u);
  EXPECT_EQ(Wire().ops.back().bytes[3], 0xFF);

  // 256 bytes would need a second length byte: refused, nothing written.
  const size_t before = Wire().ops.size();
  const Bytes tooLong(256, 'x');
  EXPECT_EQ(Usb().SendCommand(tooLong.data(), 256), EMSGSIZE);
  EXPECT_EQ(Wire().ops.size(), before);
}

TEST_F(UsbTransport, ReplyCarriesOnlyTheBytesDelivered) {
  uint8_t buf[kReplyBufferSize];
  uint16_t len = sizeof buf;
  Wire().reads.push_back({ChannelStatus::Ok, Text("#S1 2 3 4 5 6 7\r")});
  ASSERT_EQ(Usb().ReadReply(buf, len), 0);
  EXPECT_EQ(len, 16);

  // A shorter reply must not carry the tail of the one before; binary bytes
  // (NUL, CR) stay in place and are counted.
  const Bytes focus = {'F', 'D', 0x00, 0x0D, 0x7F, 0x0D};
  Wire().reads.push_back({ChannelStatus::Ok, focus});
  len = sizeof buf;
  ASSERT_EQ(Usb().ReadReply(buf, len), 0);
  ASSERT_EQ(len, focus.size());
  EXPECT_EQ(Bytes(buf, buf + len), focus);
  EXPECT_TRUE(std::all_of(buf + len, buf + sizeof buf, [](uint8_t b) { return b == 0; }));

  // A caller's smaller buffer is never overrun.
  uint8_t small[4 + 4] = {};
  len = 4;
  Wire().reads.push_back({ChannelStatus::Ok, Text("#OK123\r")});
  ASSERT_EQ(Usb().ReadReply(small, len), 0);
  EXPECT_EQ(len, 4);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(small), 4), "#OK1");
  EXPECT_EQ(small[4], 0);

  // A failed fetch returns its error with nothing in the buffer.
  Wire().reads.push_back({ChannelStatus::Timeout, Text("#O")});
  len = sizeof buf;
  EXPECT_EQ(Usb().ReadReply(buf, len), ETIMEDOUT);
  EXPECT_EQ(len, 0);
  EXPECT_EQ(buf[0], 0);
}

// A fetch must deliver the reply up to its CR; nothing, or a text cut before
// its CR, is a short read and never an (empty or partial) reply.
TEST_F(UsbTransport, EmptyOrCutRepliesAreShortReads) {
  struct Case {
    const char* name;
    Bytes delivered;
    uint16_t expected;
  };
  const std::vector<Case> cases = {
      {"nothing delivered", {}, EPROTO},
      {"cut before the CR", Text("#OK"), EPROTO},
      {"status words cut", Text("#S00 "), EPROTO},
      {"1023 bytes without CR", Bytes(1023, 'A'), EPROTO},
      {"a lone CR", Text("\r"), 0},
      {"CR after binary bytes", {'#', 'F', 0x00, 0x0D}, 0},
      {"1024 bytes without CR are taken whole", Bytes(1024, 'A'), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint8_t buf[kReplyBufferSize];
    std::memset(buf, 'x', sizeof buf);
    uint16_t len = sizeof buf;
    Wire().reads.push_back({ChannelStatus::Ok, c.delivered});
    EXPECT_EQ(Usb().ReadReply(buf, len), c.expected);
    if (c.expected == 0) {
      EXPECT_EQ(len, c.delivered.size());
      EXPECT_EQ(Bytes(buf, buf + len), c.delivered);
    } else {
      EXPECT_EQ(len, 0);
      EXPECT_EQ(buf[0], 0) << "nothing of a cut reply may stay in the buffer";
    }
  }
  EXPECT_TRUE(Usb().IsConnected());
}

TEST_F(UsbTransport, ReplyReadyIsBit0x10OfTheFirstStatusByte) {
  struct Case {
    Answer answer;
    bool ready;
  };
  const std::vector<Case> cases = {
      {{ChannelStatus::Ok, {0x10, 0, 0, 0, 0, 0}}, true},
      {{ChannelStatus::Ok, {0xFF, 0, 0, 0, 0, 0}}, true},
      {{ChannelStatus::Ok, {0x0E, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}}, false},
      {{ChannelStatus::Ok, {}}, false},                  // nothing delivered
      {{ChannelStatus::Ok, {0x10}}, false},              // fewer than the 6 status bytes
      {{ChannelStatus::Ok, {0x10, 0, 0, 0, 0}}, false},
      {{ChannelStatus::Timeout, {0x10}}, false},         // a failed read is not ready
      {{ChannelStatus::Stall, {0x10, 0, 0, 0, 0, 0}}, false},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    Wire().reads.push_back(cases[i].answer);
    EXPECT_EQ(Usb().IsReplyReady(), cases[i].ready);
  }
  EXPECT_TRUE(Usb().IsConnected());

  // The status read goes into a whole packet, whatever the packet size.
  Wire().packet = 64;
  Wire().ops.clear();
  Usb().IsReplyReady();
  EXPECT_EQ(Wire().ops.back().length, 64u);
}

TEST_F(UsbTransport, FailuresComeBackAsErrorNumbers) {
  static uint8_t data[8192];
  const auto text = reinterpret_cast<const uint8_t*>("CS\r");
  struct Case {
    const char* name;
    std::deque<Answer> writes, reads;
    std::function<uint32_t(QVUSB&)> request;
    uint32_t expected;
    size_t opsOnWire;  // transfers made (pauses not counted)
  };
  const std::vector<Case> cases = {
      {"text write times out", {{ChannelStatus::Timeout}}, {}, [&](QVUSB& u) { return u.SendCommand(text, 3); },
       ETIMEDOUT, 1},
      {"text write accepted in part", {{ChannelStatus::Ok, {}, 5}}, {}, [&](QVUSB& u) { return u.SendCommand(text, 3); },
       EPROTO, 1},
      {"reply header fails: no read", {{ChannelStatus::Io}}, {},
       [](QVUSB& u) {
         uint16_t len = 1024;
         return u.ReadReply(data, len);
       },
       EIO, 1},
      {"table header fails: no table", {{ChannelStatus::Timeout}}, {}, [](QVUSB& u) { return u.WriteLookupTable(data); },
       ETIMEDOUT, 1},
      {"table data fails", {{}, {ChannelStatus::Stall}}, {}, [](QVUSB& u) { return u.WriteLookupTable(data); }, EIO, 2},
      {"sector write fails", {{}, {ChannelStatus::Io}}, {}, [](QVUSB& u) { return u.TransferSector(3, data, true); },
       EIO, 2},
      {"short sector read", {}, {{ChannelStatus::Ok, Bytes(511, 1)}},
       [](QVUSB& u) { return u.TransferSector(3, data, false); }, EPROTO, 2},
      {"short scan read", {}, {{ChannelStatus::Ok, Bytes(8 * 512 - 1, 1)}},
       [](QVUSB& u) { return u.ReadScanData(8, data, 100); }, EPROTO, 2},
      {"scan read times out", {}, {{ChannelStatus::Timeout, Bytes(512, 1)}},
       [](QVUSB& u) { return u.ReadScanData(8, data, 100); }, ETIMEDOUT, 2},
      {"stored image: bytes received", {}, {{ChannelStatus::Timeout, Bytes(3 * 512 + 100, 1)}},
       [](QVUSB& u) { return u.ReadFileBlocks(9, data, 16, 0); }, 3 * 512 + 100, 2},
      {"scan data of 0 blocks: no request", {}, {}, [](QVUSB& u) { return u.ReadScanData(0, data, 100); }, 0, 0},
      {"negative block count", {}, {}, [](QVUSB& u) { return u.ReadScanData(-1, data, 100); }, EINVAL, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Wire().ops.clear();
    Wire().writes = c.writes;
    Wire().reads = c.reads;
    EXPECT_EQ(c.request(Usb()), c.expected);
    EXPECT_EQ(std::count_if(Wire().ops.begin(), Wire().ops.end(), [](const Op& o) { return o.kind != Op::Pause; }),
              static_cast<long>(c.opsOnWire));
    EXPECT_TRUE(Usb().IsConnected());
  }
}

TEST_F(UsbTransport, ScanReadTimeOutIsTheCallersWithAFloor) {
  static uint8_t data[4 * 512];
  Usb().ReadScanData(4, data, 7000);
  EXPECT_EQ(Wire().ops.back().timeoutMs, 7000u);
  Usb().ReadScanData(4, data, 0);
  EXPECT_EQ(Wire().ops.back().timeoutMs, QVUSB::kMinScanTimeoutMs);
}

TEST_F(UsbTransport, AVanishedDeviceMarksTheTransportDisconnected) {
  uint8_t buf[512];
  Wire().reads.push_back({ChannelStatus::NoDevice});
  EXPECT_EQ(Usb().TransferSector(1, buf, false), ENODEV);
  EXPECT_FALSE(Usb().IsConnected());

  auto* wire = new ScriptedUsb;
  QVUSB polled{std::unique_ptr<platform::UsbChannel>(wire)};
  wire->writes.push_back({ChannelStatus::NoDevice});
  EXPECT_FALSE(polled.IsReplyReady());
  EXPECT_FALSE(polled.IsConnected());
}

TEST(UsbTransportPause, CanBeSwitchedOffForASimulatedCamera) {
  ASSERT_EQ(QVUSB::HeaderPauseMs(), 2u);
  ScriptedUsb* wire = nullptr;
  PauseRecorder recorder(wire);
  platform::ScopedClock scoped(&recorder);
  auto channel = std::make_unique<ScriptedUsb>();
  wire = channel.get();
  QVUSB usb(std::move(channel));
  QVUSB::SetHeaderPauseMs(0);
  usb.IsReplyReady();
  QVUSB::SetHeaderPauseMs(2);
  EXPECT_EQ(wire->ops.size(), 2u);  // header and read, no pause
  wire = nullptr;
}

// A status poll from another thread must never land between a bulk request's
// header and its data phase.  The channel holds each bulk header for 2 ms
// while the other thread polls as fast as it can.
TEST(UsbTransportConcurrency, RequestsNeverInterleaveOnTheWire) {
  QVUSB::SetHeaderPauseMs(0);
  auto channel = std::make_unique<ScriptedUsb>();
  ScriptedUsb* wire = channel.get();
  wire->onWrite = [](const Bytes& bytes) {
    if (bytes[0] == 0x28) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  };
  QVUSB usb(std::move(channel));
  std::vector<uint8_t> data(64 * 512);
  std::atomic<bool> done{false};
  std::thread poller([&] {
    while (!done.load()) usb.IsReplyReady();
  });
  for (int i = 0; i < 20; ++i) EXPECT_EQ(usb.ReadScanData(64, data.data(), 1000), 0);
  done = true;
  poller.join();
  QVUSB::SetHeaderPauseMs(2);

  std::lock_guard lk(wire->mu);
  ASSERT_EQ(wire->ops.size() % 2, 0u);
  for (size_t i = 0; i < wire->ops.size(); i += 2) {
    const Op& header = wire->ops[i];
    const Op& phase = wire->ops[i + 1];
    ASSERT_EQ(header.kind, Op::Write) << "at " << i;
    ASSERT_EQ(phase.kind, Op::Read) << "at " << i;
    ASSERT_EQ(phase.length, header.bytes[0] == 0x0E ? 512u : 64u * 512) << "at " << i;
  }
}

// Opening through the process's device provider.
class OneUsbDevice final : public platform::DeviceProvider {
 public:
  platform::OpenedDevice<platform::UsbChannel> usb;
  platform::OpenedDevice<platform::UsbChannel> OpenUsbCamera() override { return std::move(usb); }
  platform::OpenedDevice<platform::ScsiChannel> OpenScsiCamera() override { return {}; }
};

TEST(UsbTransportOpen, ConnectedOnlyWhenTheDeviceOpened) {
  struct Case {
    bool found, opens;
    std::string problem;
    bool connected;
  };
  const std::vector<Case> cases = {
      {false, false, "", false},
      {true, true, "", true},
      {true, false, "Permission denied opening the camera (USB bus 001 device 004)", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.problem);
    auto provider = std::make_shared<OneUsbDevice>();
    provider->usb.found = c.found;
    provider->usb.problem = c.problem;
    if (c.opens) {
      // It answers the device search's model query.
      auto channel = std::make_unique<ScriptedUsb>();
      channel->reads = {Answer(ChannelStatus::Ok, Bytes{0x10, 0, 0, 0, 0, 0}),
                        Answer(ChannelStatus::Ok, Text("MM00000006\r"))};
      provider->usb.channel = std::move(channel);
    }
    platform::SetDeviceProvider(provider);
    QVUSB usb;
    EXPECT_EQ(usb.IsConnected(), c.connected);
    EXPECT_EQ(usb.OpenProblem(), c.problem);
    if (!c.connected) {
      uint8_t buf[512];
      EXPECT_EQ(usb.TransferSector(0, buf, false), ENODEV);
      EXPECT_FALSE(usb.IsReplyReady());
    }
  }
  platform::SetDeviceProvider(nullptr);
}

}  // namespace
