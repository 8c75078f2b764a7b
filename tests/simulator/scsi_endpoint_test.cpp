// The simulated camera's SCSI side: INQUIRY, CDB checks, the text exchange
// and the data blocks, through the installed device provider.

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>

#include "simulator/SimulatedInsert.h"
#include "tests/simulator/RawHost.h"
#include "tests/support/SimulatedCamera.h"

namespace {

using D = platform::ScsiCommand::Direction;
using simtest::ScsiRun;

// Sends raw command blocks and whole text exchanges to a simulated camera on its SCSI transport,
// and checks both what the host gets back and what the insert records. A test makes the
// SimulatedCamera first and then opens a channel through platform::Devices(), which finds the
// camera that the fixture installed. Requests go through ScsiRun, or ScsiExchange for a command
// with its reply. Results are read from the outcome (status, sense bytes, byte count) and from the
// insert's log and state, so a test that counts log entries depends on the requests made before.
testsupport::SimulatedCamera::Options Scsi() {
  testsupport::SimulatedCamera::Options o;
  o.transport = sim::Transport::Scsi;
  return o;
}

// A failed search does not stop the test here, so callers assert on the returned channel before
// they dereference it.
std::unique_ptr<platform::ScsiChannel> OpenScsi() {
  auto d = platform::Devices().OpenScsiCamera();
  EXPECT_TRUE(d.found);
  return std::move(d.channel);
}

TEST(ScsiEndpoint, InquiryNamesTheVendorAndTheFirmwareRevision) {
  testsupport::SimulatedCamera cam(Scsi());
  EXPECT_FALSE(platform::Devices().OpenUsbCamera().found);
  auto ch = OpenScsi();
  ASSERT_TRUE(ch);
  struct Case {
    uint16_t firmware;
    const char* revisionOverride;
    const char* revision;
  };
  // The revision is the firmware number in decimal with two places: 0x01F9 is 505 and gives 5.05,
  // 0x01A4 is 420 and gives 4.20. The last case sets scsiRevision, which then wins over the
  // number.
  for (const Case& c : {Case{0x01F9, "", "5.05"}, Case{0x01A4, "", "4.20"}, Case{0x01A4, "3.99", "3.99"}}) {
    SCOPED_TRACE(c.revision);
    cam.Insert().WithState([&](sim::CameraState& s) {
      s.firmwareVersion = c.firmware;
      s.scsiRevision = c.revisionOverride;
      return false;
    });
    uint8_t r[40];
    // The buffer is four bytes longer than the request and filled with 0xEE, so a write past byte
    // 35 would show.
    std::memset(r, 0xEE, sizeof r);
    const auto out = ScsiRun(*ch, {0x12, 0, 0, 0, 0x24, 0}, D::In, r, 36);
    ASSERT_FALSE(out.Failed());
    EXPECT_EQ(out.transferred, 36u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(r + 8), 8), "Quorvtek");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(r + 32), 4), c.revision);
    EXPECT_EQ(r[36], 0xEE);  // nothing past the 36 bytes asked for
  }
  // A shorter allocation length gets the first bytes only.
  uint8_t r[8] = {};
  EXPECT_EQ(ScsiRun(*ch, {0x12, 0, 0, 0, 8, 0}, D::In, r, 8).transferred, 8u);
}

TEST(ScsiEndpoint, MalformedBlocksEndWithIllegalRequest) {
  testsupport::SimulatedCamera cam(Scsi());
  auto ch = OpenScsi();
  ASSERT_TRUE(ch);
  uint8_t buf[65536] = {};
  struct Case {
    const char* name;
    std::vector<uint8_t> cdb;
    D direction;
    uint32_t length;
    uint8_t asc;
  };
  // Byte 8 counts 512-byte blocks: 2 against a 512-byte buffer asks for 1024 bytes and is refused.
  // The stored-image row is refused for its count alone, since 0x40 blocks match its 32768-byte
  // buffer exactly.
  const Case cases[] = {
      {"unknown opcode", {0x1B, 0, 0, 0, 0, 0}, D::None, 0, 0x20},
      {"send text, length differs", {0x0D, 0, 0, 0, 3, 0}, D::Out, 4, 0x24},
      {"send text, wrong direction", {0x0D, 0, 0, 0, 3, 0}, D::In, 3, 0x24},
      {"send text, byte 1", {0x0D, 1, 0, 0, 3, 0}, D::Out, 3, 0x24},
      {"status, USB byte order", {0x0E, 0, 0, 0x06, 0, 0}, D::In, 6, 0x24},  // asks for 0x0600 bytes of reply
      {"status, 10-byte CDB", {0x0E, 1, 0, 0, 6, 0, 0, 0, 0, 0}, D::In, 6, 0x24},
      {"reply of 0 bytes", {0x0E, 0, 0, 0, 0, 0}, D::In, 0, 0x24},
      {"scan data byte 1", {0x28, 1, 0x80, 0, 0, 0, 0, 0, 1, 0}, D::In, 512, 0x24},
      {"scan data of 0 blocks", {0x28, 0, 0x80, 0, 0, 0, 0, 0, 0, 0}, D::In, 0, 0x24},
      {"scan data, buffer too small", {0x28, 0, 0x80, 0, 0, 0, 0, 0, 2, 0}, D::In, 512, 0x24},
      {"stored image of 64 blocks", {0x28, 0, 0x80, 0, 5, 0, 0, 0, 0x40, 0}, D::In, 32768, 0x24},
      {"sector, 2 sectors", {0x28, 0, 0x83, 0, 5, 0, 0, 0, 2, 0}, D::In, 512, 0x24},
      {"tone table read", {0x28, 0, 0xA0, 0, 0xFF, 0, 0, 0, 0x10, 0}, D::In, 8192, 0x24},
      {"tone table byte 4", {0x2A, 0, 0xA0, 0, 0xFE, 0, 0, 0, 0x10, 0}, D::Out, 8192, 0x24},
      {"6-byte read", {0x28, 0, 0x83, 0, 5, 0}, D::In, 512, 0x24},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Emptied for each case, so that the single entry expected below belongs to this request.
    cam.Insert().ClearLog();
    const auto out = ScsiRun(*ch, c.cdb, c.direction, c.length ? buf : nullptr, c.length);
    EXPECT_TRUE(out.Failed());
    // Status 0x02 is CHECK CONDITION. Sense byte 2 holds the key, 5 for ILLEGAL REQUEST, and byte
    // 12 the additional code: 0x20 for an unknown opcode, 0x24 for a bad field in the block.
    EXPECT_EQ(out.scsiStatus, 0x02);
    EXPECT_EQ(out.sense[2], 0x05);
    EXPECT_EQ(out.sense[12], c.asc);
    EXPECT_EQ(out.transferred, 0u);
    const auto log = cam.Insert().Log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].kind, sim::RequestKind::Invalid);
    EXPECT_EQ(log[0].header, c.cdb);
    // rfind from position 0 is a prefix test: it returns 0 if the note starts with this text.
    EXPECT_EQ(log[0].note.rfind("protocol error", 0), 0u);
  }
  EXPECT_TRUE(cam.Insert().CommandsReceived().empty());
  // The refusals must leave the channel usable for a normal exchange.
  EXPECT_EQ(simtest::ScsiExchange(*ch, "MM\r"), "MM00000006\r");
}

TEST(ScsiEndpoint, TextsAndDataBlocks) {
  testsupport::SimulatedCamera cam(Scsi());
  auto ch = OpenScsi();
  ASSERT_TRUE(ch);
  EXPECT_EQ(simtest::ScsiExchange(*ch, "MV\r"), "MV01F9\r");
  EXPECT_EQ(cam.Insert().Log().front().transport, sim::Transport::Scsi);

  // A reply longer than the allocation length is cut to it.
  std::string text = "MN\r";
  // Byte 4 is the text length with its carriage return, here 3. The text is sent by hand so that
  // the fetch below can choose its own length.
  ASSERT_FALSE(ScsiRun(*ch, {0x0D, 0, 0, 0, 3, 0}, D::Out, reinterpret_cast<uint8_t*>(text.data()), 3).Failed());
  uint8_t reply[4] = {};
  // The whole reply is "MN0001" and a carriage return, 7 bytes; asking for 4 yields "MN00" and
  // counts as success.
  const auto cut = ScsiRun(*ch, {0x0E, 0, 0, 0, 4, 0}, D::In, reply, 4);
  ASSERT_FALSE(cut.Failed());
  EXPECT_EQ(std::string(reinterpret_cast<char*>(reply), cut.transferred), "MN00");

  // Scan data continues the pattern across pieces.
  std::vector<uint8_t> buf(128 * 512);
  // Counts across both reads: the second starts at 128 * 512 = 65536, so its first byte is
  // compared with PatternByte(65536).
  uint64_t stream = 0;
  for (uint8_t blocks : {128, 44}) {
    const auto out = ScsiRun(*ch, {0x28, 0, 0x80, 0, 0, 0, 0, 0, blocks, 0}, D::In, buf.data(), blocks * 512u);
    ASSERT_FALSE(out.Failed());
    ASSERT_EQ(out.transferred, blocks * 512u);
    for (size_t i = 0; i < out.transferred; ++i) ASSERT_EQ(buf[i], sim::PatternByte(stream + i));
    stream += out.transferred;
  }

  // A stored-image piece at byte offset 0x00010000 (oH oL = 00 01).
  std::vector<uint8_t> image(3 * 65536);
  // Adding the block number keeps the content from repeating every 256 bytes: byte 0 is 0 but byte
  // 65536 is 128, so a piece read from the start of the file would not match.
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i / 512 + i);
  std::filesystem::create_directories(cam.Insert().StoredImagePath(9).parent_path());
  std::ofstream(cam.Insert().StoredImagePath(9), std::ios::binary)
      .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
  // Byte 4 is 9 for the stored image of that number, where the scan reads above have 0. Offset and
  // length are both 65536, so this is the middle third of the file.
  auto piece = ScsiRun(*ch, {0x28, 0, 0x80, 0, 9, 0x00, 0x01, 0, 0x80, 0}, D::In, buf.data(), 65536);
  ASSERT_FALSE(piece.Failed());
  EXPECT_EQ(piece.transferred, 65536u);
  EXPECT_TRUE(std::equal(buf.begin(), buf.end(), image.begin() + 65536));

  // Sector write, read back, and a tone table.
  std::vector<uint8_t> sector(512, 0x5A);
  ASSERT_FALSE(ScsiRun(*ch, {0x2A, 0, 0x83, 0, 3, 0, 0, 0, 1, 0}, D::Out, sector.data(), 512).Failed());
  std::vector<uint8_t> back(512);
  ASSERT_FALSE(ScsiRun(*ch, {0x28, 0, 0x83, 0, 3, 0, 0, 0, 1, 0}, D::In, back.data(), 512).Failed());
  EXPECT_EQ(back, sector);
  std::vector<uint8_t> table(8192, 0x33);
  ASSERT_FALSE(ScsiRun(*ch, {0x2A, 0, 0xA0, 0, 0xFF, 0, 0, 0, 0x10, 0}, D::Out, table.data(), 8192).Failed());
  // The table is checked in the state because a tone table read is refused, as the malformed cases
  // show.
  ASSERT_EQ(cam.Insert().StateCopy().toneTables.size(), 1u);
  EXPECT_EQ(cam.Insert().StateCopy().toneTables[0].table, table);
}

TEST(ScsiEndpoint, FaultsShowAsTheAdapterReportsThem) {
  testsupport::SimulatedCamera cam(Scsi());
  auto ch = OpenScsi();
  ASSERT_TRUE(ch);
  std::vector<uint8_t> buf(128 * 512);
  const std::vector<uint8_t> scan = {0x28, 0, 0x80, 0, 0, 0, 0, 0, 0x80, 0};

  cam.Insert().AddFault(*sim::ParseFault("short request=scan bytes=4096 times=1"));
  auto out = ScsiRun(*ch, scan, D::In, buf.data(), 65536);
  // A short transfer is no failure here; the host can tell it by the byte count alone.
  EXPECT_FALSE(out.Failed());
  EXPECT_EQ(out.transferred, 4096u);

  cam.Insert().AddFault(*sim::ParseFault("no-reply request=scan times=1"));
  out = ScsiRun(*ch, scan, D::In, buf.data(), 65536, 20);
  EXPECT_TRUE(out.timedOut);
  EXPECT_NE(out.hostStatus, 0);
  EXPECT_EQ(out.transferred, 0u);

  // The unplug comes last because the camera stays gone afterwards, for INQUIRY and for a new
  // search alike.
  cam.Insert().AddFault(*sim::ParseFault("unplug request=scan"));
  out = ScsiRun(*ch, scan, D::In, buf.data(), 65536);
  EXPECT_TRUE(out.deviceGone);
  EXPECT_EQ(out.osError, ENODEV);
  uint8_t r[36];
  EXPECT_TRUE(ScsiRun(*ch, {0x12, 0, 0, 0, 0x24, 0}, D::In, r, 36).deviceGone);
  EXPECT_FALSE(platform::Devices().OpenScsiCamera().found);
  const auto log = cam.Insert().Log();
  // Three scan reads and the INQUIRY; the device search adds no entry.
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[1].status, platform::ChannelStatus::Timeout);
  EXPECT_EQ(log[2].status, platform::ChannelStatus::NoDevice);
}

}  // namespace
