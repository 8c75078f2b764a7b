// A scan recorded by the simulated insert, driven by the real camera layer
// over the real transports: the line counter of "CS" advancing on the
// insert's clock, the final reply, and what lands on the disk (directory
// slot, header sector with the four header records and the notes, the image's
// stored bytes).  Disk full, abort and prescan triggers store nothing.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "camera/QVCamera.h"
#include "platform/Clock.h"
#include "platform/MessageService.h"
#include "simulator/ScanRecording.h"
#include "simulator/Scene.h"
#include "simulator/StatusCommands.h"
#include "tests/support/SimulatedCamera.h"

namespace {

namespace fs = std::filesystem;

// Lines long enough that a host starved for a while on a loaded machine
// still sees the counter part-way and aborts before the end.
constexpr uint32_t kLineMs = 100;

CaptureParameters SmallScan() {
  CaptureParameters p;
  p.curve.pointCount = 7;
  p.curve.x = {30, 80, 113, 142, 194, 212, 230};
  p.curve.y = {3, 28, 56, 106, 220, 245, 255};
  p.curve.table13x8.assign(8192, 0);
  p.curve.table14x16.assign(16384, 0);
  p.lineTime = kLineMs * 3;  // in 1/3000 s
  p.effectiveLineTime = p.lineTime;
  p.lineTimeLabel = "1/10";
  p.outputPixelsAcross = 40;
  p.outputLines = 30;
  p.resolutionStep = 2;
  p.resolutionPercent = 50;
  p.prescanLines = 100;
  p.fileNameText = "Harbour";
  p.curveSettingName = "Default";
  p.systemTime = 1000000000;
  return p;
}

class ScanRecordingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BeginCameraRun();
    camera_ = std::make_unique<QVCamera>();
    ASSERT_TRUE(camera_->IsConnected());
  }
  void TearDown() override { BeginCameraRun(); }

  sim::CameraState State() { return sim_.Insert().StateCopy(); }

  std::vector<sim::DirectorySlot> Images() {
    std::vector<sim::DirectorySlot> out;
    for (const auto& slot : State().directory)
      if (slot.format != sim::kFreeSlotFormat) out.push_back(slot);
    return out;
  }

  platform::RecordingMessageService messages_;
  platform::ScopedMessageService scopedMessages_{&messages_};
  // The camera waits on the test's thread: on a ManualClock the capture's
  // lines come as the camera polls, however busy the machine is.
  testsupport::SimulatedCamera sim_{{.manualClock = true}};
  std::unique_ptr<QVCamera> camera_;
};

TEST_F(ScanRecordingTest, ScanIsCountedOnTheClockAndStoredWithItsHeader) {
  camera_->SetCaptureNotes("low tide");
  const CaptureParameters p = SmallScan();
  const uint64_t start = platform::GetClock().NowMs();
  ASSERT_TRUE(camera_->StartScanCapture(p));

  // The counter climbs line by line and stops at the image's lines.
  uint32_t last = 0;
  bool sawPartial = false;
  while (last < 30) {
    const uint32_t g = camera_->ReadLinesCaptured();
    ASSERT_GE(g, last);
    ASSERT_LE(g, 30u);
    if (g > 0 && g < 30) sawPartial = true;
    last = g;
    ASSERT_LT(platform::GetClock().NowMs() - start, 600000u) << "the capture never ended";
  }
  EXPECT_TRUE(sawPartial);
  EXPECT_GE(platform::GetClock().NowMs() - start, 30u * kLineMs);

  CameraReply reply;
  EXPECT_TRUE(camera_->WaitForReply(1800, "#OK", &reply));
  EXPECT_EQ(reply.text, "#OK");

  const auto images = Images();
  ASSERT_EQ(images.size(), 1u);
  const sim::DirectorySlot& slot = images[0];
  EXPECT_EQ(slot.format, 0x6C);  // colour, 16-bit linear (over USB the curve is applied on retrieval)
  EXPECT_EQ(slot.pixels, 40);
  EXPECT_EQ(slot.lines, 30);
  EXPECT_EQ(slot.resolutionStep, 2);
  EXPECT_EQ(slot.timestamp, 1000000000u + 2082844800u);

  // The header sector is the four records without tags and checksums, CR
  // kept as 0x0C on the disk.
  const sim::CameraState s = State();
  const auto expected = sim::BuildHeaderSector(s.headerRecords);
  const uint8_t* stored = s.disk.data() + size_t{slot.headerSector} * sim::kBlockSize;
  for (size_t i = 0; i < sim::kBlockSize; ++i) {
    const uint8_t want = expected[i] == '\r' ? 0x0C : expected[i];
    ASSERT_EQ(stored[i], want) << "sector byte " << i;
  }

  // What the host lists: the name from the header and the notes.
  std::vector<CameraDirectoryEntry> entries;
  int count = 0;
  ASSERT_EQ(camera_->ReadDirectory(entries, count), kStatusOk);
  const CameraDirectoryEntry* entry = nullptr;
  for (const auto& e : entries)
    if (e.format != kDirectoryFormatFree) entry = &e;
  ASSERT_NE(entry, nullptr);
  EXPECT_STREQ(entry->name, "Harbour");
  std::string notes;
  int length = 0;
  EXPECT_EQ(camera_->ExtractSectorNotes(entry->headerSector, notes, length, entry->sector), 8);
  EXPECT_EQ(notes, "low tide");

  // The stored bytes: the whole image, complete (no temporary left).
  const fs::path file = sim_.Insert().StoredImagePath(static_cast<uint8_t>(slot.headerSector));
  ASSERT_TRUE(fs::exists(file));
  EXPECT_FALSE(fs::exists(file.string() + ".tmp"));

  // ... in the stored layout: stream line j holds the blue samples of image
  // line j, the green of line j - d and the red of line j - 2d, 16-bit
  // big-endian; every sample what the scene gives.
  const auto plan = sim::PlanCapture(s, sim::Transport::Usb, s.carriagePosition);
  ASSERT_TRUE(plan);
  ASSERT_EQ(fs::file_size(file), plan->StreamBytes());
  std::ifstream in(file, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const int d = plan->gap;
  ASSERT_GT(d, 0);
  for (int k = 0; k < 30; ++k) {
    for (int i = 0; i < 40; ++i) {
      for (int c = 0; c < 3; ++c) {
        const size_t line = static_cast<size_t>(k + (2 - c) * d);
        const size_t at = (line * 40 + static_cast<size_t>(i)) * 6 + static_cast<size_t>(c) * 2;
        const uint16_t v = static_cast<uint16_t>(bytes[at] << 8 | bytes[at + 1]);
        ASSERT_EQ(v, sim::ExpectedSample(*plan, c, i, k)) << "line " << k << " pixel " << i << " channel " << c;
      }
    }
  }
}

TEST_F(ScanRecordingTest, NothingIsStoredWithoutACompleteScan) {
  struct Case {
    const char* name;
    void (*before)(sim::SimulatedInsert&);
    bool abort;          // the host aborts half-way
    bool prescan;        // the trigger of a prescan
    const char* final;   // the final reply, or nullptr for none awaited
  };
  const Case cases[] = {
      {"prescan", nullptr, false, true, "#OK"},  // a prescan, too, ends with its final reply
      {"disk full",
       [](sim::SimulatedInsert& insert) {
         insert.WithState([](sim::CameraState& s) {
           s.values["disk-capacity-mb"] = "1";
           sim::FormatDisk(s);
           sim::StoredImage filler;
           filler.pixels = 400;
           filler.lines = 400;  // 0.94 MB of the 1 MB
           return sim::AddStoredImage(s, filler).has_value();
         });
       },
       false, false, sim::kDiskFullReply},
      {"abort", nullptr, true, false, "#OK"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim_.Insert().WithState([](sim::CameraState& s) {
      sim::FormatDisk(s);
      return true;
    });
    if (c.before) c.before(sim_.Insert());
    const size_t before = Images().size();
    const uint32_t freeBefore = State().status[4];

    CaptureParameters p = SmallScan();
    if (c.prescan) {
      camera_->SetCaptureParameters(p);
      camera_->SetCaptureIsScan(false);
      ASSERT_TRUE(camera_->PrepareCapture());
      platform::GetClock().SleepMs(30 * kLineMs + 200);
    } else {
      ASSERT_TRUE(camera_->StartScanCapture(p));
      if (c.abort) {
        while (camera_->ReadLinesCaptured() < 10) {
        }
        camera_->AbortCapture();
      } else {
        while (camera_->ReadLinesCaptured() < 30) {
        }
      }
    }
    if (c.final) {
      CameraReply reply;
      camera_->WaitForReply(1800, "", &reply);
      if (std::string(c.final) == "#OK") {
        EXPECT_EQ(reply.text, "#OK");
      } else {
        EXPECT_EQ(reply.lastCameraError, 0x33);
      }
      platform::GetClock().SleepMs(30 * kLineMs);  // well past the capture's end
    }
    EXPECT_EQ(Images().size(), before);
    EXPECT_EQ(State().status[4], freeBefore);
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(sim_.StateDir() / "images", ec))
      EXPECT_NE(e.path().extension(), ".tmp") << e.path();
    BeginCameraRun();
    messages_.Clear();
  }
}

}  // namespace
