// The real transports end to end against the simulated camera insert, over
// USB and over SCSI: command exchange, scan data, stored images in chunks,
// disk sectors, tone tables, and a camera that goes away.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "camera/QVSCSI.h"
#include "camera/QVUSB.h"
#include "tests/support/SimulatedCamera.h"

namespace {

using sim::Transport;

class TransportOnSimulator : public ::testing::TestWithParam<Transport> {
 protected:
  TransportOnSimulator() : cam_(Options()) {
    if (GetParam() == Transport::Usb) {
      transport_ = std::make_unique<QVUSB>();
      cam_.Insert().ClearLog();  // the device search asked for the model
    } else {
      auto scsi = std::make_unique<QVSCSI>();
      scsi->Open();
      transport_ = std::move(scsi);
    }
  }

  static testsupport::SimulatedCamera::Options Options() {
    testsupport::SimulatedCamera::Options o;
    o.transport = GetParam();
    return o;
  }

  // One command exchange as the command layer makes it: send, poll, fetch.
  std::string Exchange(const std::string& text) {
    EXPECT_EQ(T().SendCommand(reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint16_t>(text.size())), 0);
    for (int polls = 0; !T().IsReplyReady(); ++polls) {
      if (polls > 200) return "(no reply)";
      cam_.Clock().SleepMs(10);
    }
    uint8_t buf[kReplyBufferSize];
    uint16_t len = sizeof buf;
    EXPECT_EQ(T().ReadReply(buf, len), 0);
    return std::string(reinterpret_cast<char*>(buf), len);
  }

  QVCamComm& T() { return *transport_; }

  testsupport::SimulatedCamera cam_;
  std::unique_ptr<QVCamComm> transport_;
};

TEST_P(TransportOnSimulator, ExchangesCommandsAndReplies) {
  ASSERT_TRUE(T().IsConnected());
  EXPECT_EQ(Exchange("MM\r"), "MM00000006\r");
  EXPECT_EQ(Exchange("MV\r"), "MV01F9\r");  // shorter than the reply before it
  EXPECT_EQ(cam_.Insert().CommandsReceived(), (std::vector<std::string>{"MM", "MV"}));
}

TEST_P(TransportOnSimulator, ReadsScanDataInOrder) {
  cam_.Insert().ResetScanStream();
  std::vector<uint8_t> buf(300 * 512);
  uint64_t offset = 0;
  for (int16_t blocks : {300, 7, 129}) {
    SCOPED_TRACE(blocks);
    std::fill(buf.begin(), buf.end(), 0);
    ASSERT_EQ(T().ReadScanData(blocks, buf.data(), 5000), 0);
    for (size_t i = 0; i < size_t(blocks) * 512; ++i) {
      ASSERT_EQ(buf[i], sim::PatternByte(offset + i)) << "byte " << i;
    }
    offset += size_t(blocks) * 512;
  }
}

TEST_P(TransportOnSimulator, ReadsStoredImagesChunkByChunk) {
  constexpr uint16_t kBlocks = 6144;
  constexpr size_t kChunk = size_t{kBlocks} * 512;
  const uint8_t file = 0x21;
  std::vector<uint8_t> image(2 * kChunk + 70000);
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 2654435761u >> 13);
  const auto path = cam_.Insert().StoredImagePath(file);
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(image.data()), image.size());

  std::vector<uint8_t> buf(kChunk);
  for (uint16_t chunk = 0; chunk < 3; ++chunk) {
    SCOPED_TRACE(chunk);
    std::fill(buf.begin(), buf.end(), 0xEE);
    const size_t from = chunk * kChunk;
    const size_t n = std::min(kChunk, image.size() - from);
    // The bytes received from the chunk's start: the whole chunk while the
    // file lasts; at its end at least what is left of the file.
    const uint32_t received = T().ReadFileBlocks(file, buf.data(), kBlocks, chunk);
    if (n == kChunk) {
      ASSERT_EQ(received, kChunk);
    }
    ASSERT_GE(received, n);
    ASSERT_EQ(0, std::memcmp(buf.data(), image.data() + from, n));
    ASSERT_TRUE(std::all_of(buf.begin() + n, buf.begin() + received, [](uint8_t b) { return b == 0; }));  // padding
  }
}

TEST_P(TransportOnSimulator, WritesAndReadsDiskSectorsAndUploadsTables) {
  uint8_t sector[512], back[512] = {};
  for (size_t i = 0; i < sizeof sector; ++i) sector[i] = static_cast<uint8_t>(255 - i);
  ASSERT_EQ(T().TransferSector(0xC8, sector, true), 0);
  ASSERT_EQ(T().TransferSector(0xC8, back, false), 0);
  EXPECT_EQ(0, std::memcmp(sector, back, sizeof sector));
  EXPECT_EQ(0, std::memcmp(cam_.Insert().StateCopy().disk.data() + 0xC8 * 512, sector, sizeof sector));

  std::vector<uint8_t> table(kToneTableSize);
  for (size_t i = 0; i < table.size(); ++i) table[i] = static_cast<uint8_t>(i / 32);
  ASSERT_EQ(T().WriteLookupTable(table.data()), 0);
  const auto uploads = cam_.Insert().StateCopy().toneTables;
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(uploads[0].table, table);
}

TEST_P(TransportOnSimulator, ShortReadsAndAVanishedCameraAreFailures) {
  sim::Fault shortRead;
  shortRead.action = sim::FaultAction::Short;
  shortRead.request = sim::RequestKind::ScanData;
  shortRead.bytes = 1000;
  shortRead.times = 1;
  cam_.Insert().AddFault(shortRead);
  std::vector<uint8_t> buf(16 * 512);
  EXPECT_EQ(T().ReadScanData(16, buf.data(), 2000), EPROTO);
  EXPECT_EQ(T().ReadScanData(16, buf.data(), 2000), 0);  // the stream goes on

  cam_.Insert().Unplug();
  EXPECT_EQ(T().TransferSector(1, buf.data(), false), ENODEV);
  EXPECT_FALSE(T().IsConnected());
  EXPECT_FALSE(T().IsReplyReady());
}

INSTANTIATE_TEST_SUITE_P(BothTransports, TransportOnSimulator, ::testing::Values(Transport::Usb, Transport::Scsi),
                         [](const auto& info) { return std::string(sim::TransportName(info.param)); });

// A SCSI camera switched on after the program started is found by a later Open.
TEST(ScsiOnSimulator, OpenFindsACameraThatCameLater) {
  testsupport::SimulatedCamera::Options o;
  o.transport = Transport::Scsi;
  testsupport::SimulatedCamera cam(o);
  cam.Insert().Unplug();
  QVSCSI scsi;
  scsi.Open();
  EXPECT_FALSE(scsi.IsConnected());
  cam.Insert().Replug();
  scsi.Open();
  EXPECT_TRUE(scsi.IsConnected());

  // An insert whose firmware is too old is not taken.
  cam.Insert().WithState([](sim::CameraState& s) {
    s.scsiRevision = "3.99";
    return true;
  });
  scsi.Open();
  EXPECT_FALSE(scsi.IsConnected());
}

}  // namespace
