// The simulated camera's USB side: header checks, the data phases, bulk data
// and the device's presence, driven through the installed device provider.

#include <gtest/gtest.h>

#include <fstream>

#include "simulator/SimulatedInsert.h"
#include "tests/simulator/RawHost.h"
#include "tests/support/SimulatedCamera.h"

namespace {

using platform::ChannelStatus;
using simtest::Header;

std::unique_ptr<platform::UsbChannel> OpenUsb() {
  auto d = platform::Devices().OpenUsbCamera();
  EXPECT_TRUE(d.found);
  return std::move(d.channel);
}

struct MalformedCase {
  const char* name;
  std::vector<uint8_t> bytes;
};

TEST(UsbEndpoint, RejectsAndLogsEveryMalformedHeader) {
  testsupport::SimulatedCamera cam;
  auto ch = OpenUsb();
  ASSERT_TRUE(ch);
  const std::vector<MalformedCase> cases = {
      {"shorter than a header", {0x0E, 0x00, 0x00, 0x06, 0x00}},
      {"text longer than n", {0x0D, 0, 0, 0x02, 0, 0, 0, 0, 'M', 'M', '\r'}},
      {"text shorter than n", {0x0D, 0, 0, 0x04, 0, 0, 0, 0, 'M', 'M', '\r'}},
      {"send text byte 1", {0x0D, 0x01, 0, 0x03, 0, 0, 0, 0, 'M', 'M', '\r'}},
      {"send text byte 6", {0x0D, 0, 0, 0x03, 0, 0, 0x01, 0, 'M', 'M', '\r'}},
      {"status length 8", {0x0E, 0x00, 0x00, 0x08, 0, 0, 0, 0}},
      {"status byte 4", {0x0E, 0x00, 0x00, 0x06, 0x01, 0, 0, 0}},
      {"reply length 0x0401", {0x0E, 0x01, 0x04, 0x01, 0, 0, 0, 0}},
      {"reply byte 7", {0x0E, 0x01, 0x04, 0x00, 0, 0, 0, 0x01}},
      {"status header with a trailing byte", {0x0E, 0x00, 0x00, 0x06, 0, 0, 0, 0, 0}},
      {"block read of 0 blocks", {0x28, 0x80, 0x00, 0x00, 0, 0, 0, 0}},
      {"block read byte 5", {0x28, 0x80, 0x00, 0x01, 0, 0x01, 0, 0}},
      {"stored image of file 0", {0x28, 0x80, 0x00, 0x01, 0x00, 0, 0x00, 0x01}},
      {"sector read of 2 sectors", {0x28, 0x83, 0x00, 0x02, 0x05, 0, 0, 0}},
      {"sector write byte 7", {0x2A, 0x83, 0x00, 0x01, 0x05, 0, 0, 0x01}},
      {"tone table size 0x11", {0x2A, 0xA0, 0x00, 0x11, 0xFF, 0, 0, 0}},
      {"tone table byte 4", {0x2A, 0xA0, 0x00, 0x10, 0xFE, 0, 0, 0}},
      {"read sub-code 0xA0", {0x28, 0xA0, 0x00, 0x10, 0xFF, 0, 0, 0}},
      {"unknown opcode", {0x12, 0x00, 0x00, 0x24, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cam.Insert().ClearLog();
    size_t written = 99;
    EXPECT_EQ(ch->Write(c.bytes.data(), c.bytes.size(), written, 500), ChannelStatus::Io);
    EXPECT_EQ(written, 0u);
    const auto log = cam.Insert().Log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].kind, sim::RequestKind::Invalid);
    EXPECT_EQ(log[0].status, ChannelStatus::Io);
    EXPECT_EQ(log[0].note.rfind("protocol error", 0), 0u) << log[0].note;
    EXPECT_EQ(log[0].header, std::vector<uint8_t>(c.bytes.begin(), c.bytes.begin() + std::min<size_t>(8, c.bytes.size())));
    // Nothing was started: no command reached the camera, and the channel still works.
    EXPECT_TRUE(cam.Insert().CommandsReceived().empty());
    EXPECT_EQ(simtest::UsbExchange(*ch, "MM\r"), "MM00000006\r");
  }
}

TEST(UsbEndpoint, RepliesCarryExactlyTheReplyBytesForBothFetchHeaders) {
  testsupport::SimulatedCamera cam;
  auto ch = OpenUsb();
  ASSERT_TRUE(ch);
  EXPECT_FALSE(simtest::UsbReady(*ch));  // nothing sent yet
  // The program's fetch (0x0400) and the firmware loader's (0x0020).
  for (const Header& fetch : {Header{0x0E, 0x01, 0x04, 0x00, 0, 0, 0, 0}, Header{0x0E, 0x01, 0x00, 0x20, 0, 0, 0, 0}}) {
    ASSERT_EQ(simtest::UsbSend(*ch, "MV\r"), ChannelStatus::Ok);
    ASSERT_TRUE(simtest::UsbReady(*ch));
    EXPECT_EQ(simtest::UsbFetch(*ch, fetch), "MV01F9\r");
    EXPECT_FALSE(simtest::UsbReady(*ch));            // fetched: nothing waits any more
    EXPECT_EQ(simtest::UsbFetch(*ch, fetch), "");   // a fetch without a reply delivers nothing
  }
  // Bytes after the CR (the loader's "CFP07" CR NUL) do not belong to the command.
  EXPECT_EQ(simtest::UsbExchange(*ch, std::string("MN\r\0", 4)), "MN0001\r");
  const auto log = cam.Insert().Log();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(cam.Insert().CommandsReceived(), (std::vector<std::string>{"MV", "MV", "MN"}));
}

TEST(UsbEndpoint, TextsWithoutCommandAreIgnoredWithoutReply) {
  testsupport::SimulatedCamera cam;
  auto ch = OpenUsb();
  ASSERT_TRUE(ch);
  EXPECT_EQ(simtest::UsbSend(*ch, ""), ChannelStatus::Ok);      // n = 0: the header alone
  EXPECT_EQ(simtest::UsbSend(*ch, "MM"), ChannelStatus::Ok);    // no CR: not a command yet
  EXPECT_FALSE(simtest::UsbReady(*ch));
  EXPECT_EQ(cam.Insert().CommandsReceived(), (std::vector<std::string>{"", "MM"}));  // logged, not run
  const auto log = cam.Insert().Log();
  EXPECT_NE(log[0].note.find("empty text"), std::string::npos);
  EXPECT_NE(log[1].note.find("without CR"), std::string::npos);
}

TEST(UsbEndpoint, ScanDataIsTheContinuingPatternInAnyPieceSize) {
  testsupport::SimulatedCamera cam;
  auto ch = OpenUsb();
  ASSERT_TRUE(ch);
  std::vector<uint8_t> buf(300 * 512);
  uint64_t stream = 0;
  // One request of 300 blocks read in one transfer, then one read in pieces of 7 blocks.
  ASSERT_EQ(simtest::WriteHeader(*ch, {0x28, 0x80, 0x01, 0x2C, 0, 0, 0, 0}), ChannelStatus::Ok);
  size_t got = 0;
  ASSERT_EQ(ch->Read(buf.data(), buf.size(), got, 500), ChannelStatus::Ok);
  ASSERT_EQ(got, buf.size());
  for (size_t i = 0; i < got; ++i)
    ASSERT_EQ(buf[i], sim::PatternByte(stream + i)) << "byte " << i;
  stream += got;
  // 64 KB pieces of a long read must not repeat.
  EXPECT_NE(0, std::memcmp(buf.data(), buf.data() + 65536, 65536));

  ASSERT_EQ(simtest::WriteHeader(*ch, {0x28, 0x80, 0x00, 0x15, 0, 0, 0, 0}), ChannelStatus::Ok);  // 21 blocks
  for (int piece = 0; piece < 3; ++piece) {
    ASSERT_EQ(ch->Read(buf.data(), 7 * 512, got, 500), ChannelStatus::Ok);
    ASSERT_EQ(got, 7u * 512);
    for (size_t i = 0; i < got; ++i) ASSERT_EQ(buf[i], sim::PatternByte(stream + i));
    stream += got;
  }
  // The request is complete: a further read has nothing to deliver.
  EXPECT_EQ(ch->Read(buf.data(), 512, got, 0), ChannelStatus::Timeout);
  const auto log = cam.Insert().Log();
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log[0].kind, sim::RequestKind::ScanData);
  EXPECT_EQ(log[0].dataLength, 300u * 512);
  EXPECT_EQ(log[1].dataLength, 21u * 512);
}

TEST(UsbEndpoint, SectorsToneTablesAndStoredImages) {
  testsupport::SimulatedCamera cam;
  auto ch = OpenUsb();
  ASSERT_TRUE(ch);
  size_t n = 0;

  std::vector<uint8_t> sector(512);
  for (size_t i = 0; i < sector.size(); ++i) sector[i] = static_cast<uint8_t>(i * 7);
  ASSERT_EQ(simtest::WriteHeader(*ch, {0x2A, 0x83, 0x00, 0x01, 0xFF, 0, 0, 0}), ChannelStatus::Ok);
  ASSERT_EQ(ch->Write(sector.data(), sector.size(), n, 500), ChannelStatus::Ok);
  std::vector<uint8_t> back(512);
  ASSERT_EQ(simtest::WriteHeader(*ch, {0x28, 0x83, 0x00, 0x01, 0xFF, 0, 0, 0}), ChannelStatus::Ok);
  ASSERT_EQ(ch->Read(back.data(), back.size(), n, 500), ChannelStatus::Ok);
  EXPECT_EQ(back, sector);
  const auto state = cam.Insert().StateCopy();
  EXPECT_TRUE(std::equal(sector.begin(), sector.end(), state.disk.begin() + 255 * 512));
  EXPECT_TRUE(std::all_of(state.disk.begin(), state.disk.begin() + 255 * 512, [](uint8_t b) { return b == 0; }));

  // A tone table arrives in two writes; it is stored with the routing of its time.
  cam.Insert().WithState([](sim::CameraState& s) {
    s.toneRouting = "red";
    return false;
  });
  std::vector<uint8_t> table(8192);
  for (size_t i = 0; i < table.size(); ++i) table[i] = static_cast<uint8_t>(i >> 5);
  ASSERT_EQ(simtest::WriteHeader(*ch, {0x2A, 0xA0, 0x00, 0x10, 0xFF, 0, 0, 0}), ChannelStatus::Ok);
  ASSERT_EQ(ch->Write(table.data(), 4096, n, 500), ChannelStatus::Ok);
  EXPECT_TRUE(cam.Insert().StateCopy().toneTables.empty());
  ASSERT_EQ(ch->Write(table.data() + 4096, 4096, n, 500), ChannelStatus::Ok);
  auto tables = cam.Insert().StateCopy().toneTables;
  ASSERT_EQ(tables.size(), 1u);
  EXPECT_EQ(tables[0].routing, "red");
  EXPECT_EQ(tables[0].table, table);
  // More data than announced is refused.
  ASSERT_EQ(simtest::WriteHeader(*ch, {0x2A, 0xA0, 0x00, 0x10, 0xFF, 0, 0, 0}), ChannelStatus::Ok);
  std::vector<uint8_t> tooMuch(8200);
  EXPECT_EQ(ch->Write(tooMuch.data(), tooMuch.size(), n, 500), ChannelStatus::Io);
  EXPECT_EQ(cam.Insert().StateCopy().toneTables.size(), 1u);

  // Stored image 5: chunk c of b blocks starts at byte c x b x 512; the last
  // piece is padded with zeros, a piece past the end delivers nothing.
  std::vector<uint8_t> image(3 * 1024 + 100);
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 13 + 1);
  std::filesystem::create_directories(cam.Insert().StoredImagePath(5).parent_path());
  std::ofstream(cam.Insert().StoredImagePath(5), std::ios::binary)
      .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
  std::vector<uint8_t> chunk(1024);
  ASSERT_EQ(simtest::WriteHeader(*ch, {0x28, 0x80, 0x00, 0x02, 0x05, 0, 0x00, 0x02}), ChannelStatus::Ok);
  ASSERT_EQ(ch->Read(chunk.data(), chunk.size(), n, 500), ChannelStatus::Ok);
  ASSERT_EQ(n, 1024u);
  EXPECT_TRUE(std::equal(chunk.begin(), chunk.end(), image.begin() + 2048));
  ASSERT_EQ(simtest::WriteHeader(*ch, {0x28, 0x80, 0x00, 0x02, 0x05, 0, 0x00, 0x03}), ChannelStatus::Ok);
  ASSERT_EQ(ch->Read(chunk.data(), chunk.size(), n, 500), ChannelStatus::Ok);
  ASSERT_EQ(n, 1024u);
  EXPECT_TRUE(std::equal(chunk.begin(), chunk.begin() + 100, image.begin() + 3072));
  EXPECT_TRUE(std::all_of(chunk.begin() + 100, chunk.end(), [](uint8_t b) { return b == 0; }));
  ASSERT_EQ(simtest::WriteHeader(*ch, {0x28, 0x80, 0x00, 0x02, 0x05, 0, 0x00, 0x04}), ChannelStatus::Ok);
  ASSERT_EQ(ch->Read(chunk.data(), chunk.size(), n, 500), ChannelStatus::Ok);
  EXPECT_EQ(n, 0u);
}

TEST(UsbEndpoint, UnpluggedDeviceFailsEveryTransferAndOldHandlesStayDead) {
  testsupport::SimulatedCamera cam;
  auto ch = OpenUsb();
  ASSERT_TRUE(ch);
  // Unplugged between the header and its data phase.
  ASSERT_EQ(simtest::WriteHeader(*ch, {0x28, 0x80, 0x00, 0x01, 0, 0, 0, 0}), ChannelStatus::Ok);
  cam.Insert().Unplug();
  uint8_t buf[512];
  size_t got = 7;
  EXPECT_EQ(ch->Read(buf, sizeof buf, got, 500), ChannelStatus::NoDevice);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(simtest::UsbSend(*ch, "MM\r"), ChannelStatus::NoDevice);
  EXPECT_EQ(simtest::WriteHeader(*ch, {0x0E, 0, 0, 0x06, 0, 0, 0, 0}), ChannelStatus::NoDevice);
  EXPECT_FALSE(platform::Devices().OpenUsbCamera().found);
  EXPECT_TRUE(cam.Insert().CommandsReceived().empty());

  cam.Insert().Replug();
  EXPECT_EQ(simtest::UsbSend(*ch, "MM\r"), ChannelStatus::NoDevice);  // the old handle
  auto fresh = OpenUsb();
  ASSERT_TRUE(fresh);
  EXPECT_EQ(simtest::UsbExchange(*fresh, "MM\r"), "MM00000006\r");
  // A SCSI camera is not offered over USB.
  EXPECT_FALSE(platform::Devices().OpenScsiCamera().found);
}

}  // namespace
