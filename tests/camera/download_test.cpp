// The stored-image download against the simulated insert: every stored
// format over both transports comes back sample for sample as the scene
// stored it (colour rows re-aligned, through the curve over USB), the chunk
// count covers the look-ahead, and failures (short chunk, transport error,
// unplugged camera, cancel, damaged entries, unreadable curve) end the
// transfer with the right result.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include <cstring>
#include <vector>

#include "camera/QVCamera.h"
#include "platform/MessageService.h"
#include "simulator/StoredImageSource.h"
#include "tests/support/NoNewThreads.h"
#include "tests/support/SimulatedCamera.h"
#include "tests/support/StoredImages.h"
#include "tests/support/Wait.h"

using testsupport::SimulatedCamera;
using testsupport::StoredImageSpec;

namespace {

// A stand-in for the file manager: a table that is easy to predict (8 bits:
// the high byte xor 0x5A; 16 bits: the complement, or the value for a
// negative curve), and every piece kept.
class RecordingSink : public DownloadSink {
 public:
  int mode = kCurveModeNone;
  int16_t bitDepth = 8;
  bool havePanel = false;
  PanelCurve panel;
  int cancelAfterPiece = -1;  // CancelDownload while this piece is written
  bool userCancelled = false; // the sink's own cancel flag
  QVCamera* camera = nullptr;
  bool IsCancelled() override { return userCancelled; }

  std::vector<uint8_t> bytes;
  std::vector<size_t> pieces;
  int starts = 0;
  uint16_t chunks = 0;
  DownloadCurve lastCurve;

  int GetCurveMode() const override { return mode; }
  int16_t GetBitDepth() const override { return bitDepth; }
  bool GetPanelCurve(PanelCurve& out) const override {
    out = panel;
    return havePanel;
  }
  bool BuildCurveTable(const DownloadCurve& curve, std::vector<uint16_t>& table) const override {
    const_cast<RecordingSink*>(this)->lastCurve = curve;
    table.resize(65536);
    for (uint32_t v = 0; v < 65536; ++v) table[v] = Map(v, curve.outputBits, curve.negative);
    return true;
  }
  static uint16_t Map(uint32_t v, int bits, bool negative) {
    if (bits == 8) return static_cast<uint16_t>((v >> 8) ^ 0x5A);
    return static_cast<uint16_t>(negative ? v : 65535 - v);
  }
  void TransferStart(uint16_t count) override {
    ++starts;
    chunks = count;
  }
  bool WriteChunk(size_t n, const uint8_t* data) override {
    bytes.insert(bytes.end(), data, data + n);
    pieces.push_back(n);
    if (static_cast<int>(pieces.size()) - 1 == cancelAfterPiece) camera->CancelDownload();
    return true;
  }
};

CameraDirectoryEntry EntryFor(uint8_t sector, const StoredImageSpec& spec) {
  CameraDirectoryEntry e;
  e.slot = 1;
  e.format = spec.format;
  e.headerSector = sector;
  e.pixels = spec.pixels;
  e.lines = spec.lines;
  e.resolutionStep = static_cast<uint16_t>(spec.step);
  e.timeStamp = spec.timeStamp;
  std::snprintf(e.name, sizeof e.name, "%s", spec.name.c_str());
  const auto s = testsupport::MakeHeaderSector(spec);
  std::memcpy(e.sector, s.data(), 512);
  return e;
}

// Compares what the sink received with the scene; returns the first
// difference, or an empty text.
std::string CompareWithScene(const std::vector<uint8_t>& got, uint8_t file, const StoredImageSpec& spec,
                             int fileBits, int mapBits, bool negative) {
  const int bpp = (spec.format >> 4) & 0x0F;
  const int channels = (bpp == 6 || bpp == 3) ? 3 : 1;
  const bool stored16 = bpp == 6 || bpp == 2;
  const size_t sampleBytes = static_cast<size_t>(fileBits / 8);
  const size_t expected = size_t{spec.pixels} * spec.lines * static_cast<size_t>(channels) * sampleBytes;
  if (got.size() != expected) return "size " + std::to_string(got.size()) + " != " + std::to_string(expected);
  size_t at = 0;
  for (uint32_t y = 0; y < spec.lines; ++y)
    for (uint32_t x = 0; x < spec.pixels; ++x)
      for (int c = 0; c < channels; ++c, at += sampleBytes) {
        const uint16_t scene = sim::SceneSample(file, y, x, c);
        uint32_t want = stored16 ? scene : scene >> 8;
        if (mapBits) want = RecordingSink::Map(scene, mapBits, negative);
        const uint32_t have = sampleBytes == 2 ? uint32_t(got[at] | got[at + 1] << 8) : got[at];
        if (have != want)
          return "line " + std::to_string(y) + " pixel " + std::to_string(x) + " channel " + std::to_string(c) +
                 ": " + std::to_string(have) + " != " + std::to_string(want);
      }
  return {};
}

class DownloadTest : public ::testing::Test {
 protected:
  void SetUp() override { BeginCameraRun(); }
  void TearDown() override { BeginCameraRun(); }
  platform::RecordingMessageService messages;
  platform::ScopedMessageService scopedMessages{&messages};
};

TEST_F(DownloadTest, EveryFormatComesBackAsStored) {
  struct Case {
    const char* what;
    sim::Transport transport;
    uint16_t model;
    StoredImageSpec spec;
    int mode;
    int16_t bitDepth;
    bool automatic;
    int fileBits, mapBits;
    bool negative;
  };
  StoredImageSpec colour;  // 200 x 100 16-bit RGB
  StoredImageSpec big = colour;
  big.pixels = 1000;
  big.lines = 700;  // 4.2 MB: two pieces, the look-ahead crosses the chunk border
  StoredImageSpec exact = colour;
  exact.pixels = 1024;
  exact.lines = 512;  // exactly 3 MB
  StoredImageSpec rgb8 = colour;
  rgb8.format = 0x3C;
  StoredImageSpec grey16 = colour;
  grey16.format = 0x22;
  StoredImageSpec grey8 = colour;
  grey8.format = 0x12;
  StoredImageSpec fine = big;
  fine.step = -6;  // Model Larch's finest step: d = 18
  StoredImageSpec flags16 = colour;
  flags16.curveFlags = 1;
  StoredImageSpec raw = colour;
  raw.curveFlags = 3;
  StoredImageSpec negative = colour;
  negative.curveFlags = 5;
  const auto usb = sim::Transport::Usb, scsi = sim::Transport::Scsi;
  const Case cases[] = {
      {"USB none", usb, 6, colour, kCurveModeNone, 8, false, 16, 0, false},
      {"USB two pieces", usb, 6, big, kCurveModeNone, 8, false, 16, 0, false},
      {"USB exactly 3 MB", usb, 6, exact, kCurveModeDNG, 8, false, 16, 0, false},
      {"USB saved curve 8 bits", usb, 6, big, kCurveModeSavedWithScan, 8, false, 8, 8, false},
      {"USB saved curve 16 bits", usb, 6, colour, kCurveModeSavedWithScan, 16, false, 16, 16, false},
      {"USB saved curve raw flag", usb, 6, raw, kCurveModeSavedWithScan, 8, false, 16, 0, false},
      {"USB saved curve negative", usb, 6, negative, kCurveModeSavedWithScan, 16, false, 16, 16, true},
      {"USB automatic 8", usb, 6, colour, kCurveModeNone, 16, true, 8, 8, false},
      {"USB automatic 16", usb, 6, flags16, kCurveModeNone, 8, true, 16, 16, false},
      {"USB automatic raw", usb, 6, raw, kCurveModeNone, 8, true, 16, 0, false},
      {"USB 8-bit RGB unmapped", usb, 6, rgb8, kCurveModeSavedWithScan, 8, false, 8, 0, false},
      {"USB grey 16 mapped", usb, 6, grey16, kCurveModeSavedWithScan, 8, false, 8, 8, false},
      {"USB grey 8", usb, 6, grey8, kCurveModeNone, 8, false, 8, 0, false},
      {"USB Rowan doubles the gap", usb, 1, big, kCurveModeNone, 8, false, 16, 0, false},
      {"USB Larch finest step", usb, 7, fine, kCurveModeNone, 8, false, 16, 0, false},
      {"SCSI ignores the curve", scsi, 6, big, kCurveModeSavedWithScan, 8, false, 16, 0, false},
      {"SCSI 8-bit RGB", scsi, 6, rgb8, kCurveModeNone, 8, false, 8, 0, false},
      {"SCSI grey 16", scsi, 6, grey16, kCurveModeNone, 8, true, 16, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SimulatedCamera sim({.transport = c.transport, .modelCode = c.model});
    const uint8_t sector = testsupport::AddSceneImage(sim.Insert(), c.spec);
    ASSERT_NE(sector, 0);
    QVCamera camera;
    camera.SetDownloadPauseMs(0);
    RecordingSink sink;
    sink.mode = c.mode;
    sink.bitDepth = c.bitDepth;
    sink.camera = &camera;
    const DownloadPlan plan = camera.PlanDownload(EntryFor(sector, c.spec), c.automatic, sink);
    ASSERT_TRUE(plan.ok) << plan.problem;
    EXPECT_EQ(plan.fileBitsPerSample, c.fileBits);
    EXPECT_EQ(plan.outputBits, c.mapBits);
    EXPECT_EQ(plan.warning, "");
    EXPECT_EQ(camera.DownloadStoredImage(plan, sink), DownloadResult::Complete);
    EXPECT_EQ(sink.starts, 1);
    EXPECT_EQ(sink.bytes.size(), plan.outputBytes);
    // Enough chunks for the image and its look-ahead, never fewer.
    EXPECT_GE(uint64_t{sink.chunks} * kDownloadChunkBytes, plan.neededBytes);
    EXPECT_EQ(CompareWithScene(sink.bytes, sector, c.spec, c.fileBits, c.mapBits, c.negative), "");
    if (c.mapBits && c.mode == kCurveModeSavedWithScan) {
      EXPECT_EQ(sink.lastCurve.pointCount, 7);
      EXPECT_EQ(sink.lastCurve.x[1], 0x20);
      EXPECT_EQ(sink.lastCurve.y[2], 0x50);
    }
  }
  EXPECT_TRUE(messages.Texts().empty());
}

TEST_F(DownloadTest, ChunkCountAndPiecesOfTheLargestImage) {
  // Model Maple at step 0: d = 12, S = 511680000 bytes: 162 whole pieces and
  // one of 2072064 bytes; 164 chunks are read.  Only the plan is made here
  // (the transfer is the benchmark's).
  SimulatedCamera sim({.modelCode = 6});
  QVCamera camera;
  RecordingSink sink;
  StoredImageSpec spec;
  spec.pixels = 8000;
  spec.lines = 10660;
  const DownloadPlan plan = camera.PlanDownload(EntryFor(9, spec), false, sink);
  ASSERT_TRUE(plan.ok);
  EXPECT_EQ(plan.rowGap, 12);
  EXPECT_EQ(plan.storedBytes, 511680000u);
  EXPECT_EQ(plan.storedBytes % kDownloadChunkBytes, 2072064u);
  EXPECT_EQ(plan.chunks, 164);
}

TEST_F(DownloadTest, DamagedEntriesAreRefusedBeforeAnyTransfer) {
  SimulatedCamera sim({.modelCode = 6});
  QVCamera camera;
  RecordingSink sink;
  StoredImageSpec spec;
  struct Case {
    const char* what;
    std::function<void(CameraDirectoryEntry&)> damage;
  } cases[] = {
      {"format 0", [](CameraDirectoryEntry& e) { e.format = 0; }},
      {"free slot", [](CameraDirectoryEntry& e) { e.format = 255; }},
      {"four bytes per pixel", [](CameraDirectoryEntry& e) { e.format = 0x4C; }},
      {"no width", [](CameraDirectoryEntry& e) { e.pixels = 0; }},
      {"no lines", [](CameraDirectoryEntry& e) { e.lines = 0; }},
      {"step too coarse", [](CameraDirectoryEntry& e) { e.resolutionStep = 12; }},
      {"step too fine", [](CameraDirectoryEntry& e) { e.resolutionStep = static_cast<uint16_t>(-1); }},
      {"no header sector", [](CameraDirectoryEntry& e) { e.headerSector = 0; }},
      {"look-ahead past the buffer", [](CameraDirectoryEntry& e) { e.pixels = 60000; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CameraDirectoryEntry e = EntryFor(5, spec);
    c.damage(e);
    const DownloadPlan plan = camera.PlanDownload(e, false, sink);
    EXPECT_FALSE(plan.ok);
    EXPECT_NE(plan.problem.find("\"Scan_01\" cannot be retrieved"), std::string::npos) << plan.problem;
    EXPECT_EQ(camera.DownloadStoredImage(plan, sink), DownloadResult::InvalidPlan);
  }
  EXPECT_EQ(sink.starts, 0);
}

TEST_F(DownloadTest, UnreadableStoredCurveFallsBackToNoMapping) {
  for (const char* garbage : {"0009 0000 0000  ", "0007 0050 0040  ", "zzzz"}) {
    SCOPED_TRACE(garbage);
    SimulatedCamera sim({.modelCode = 6});
    StoredImageSpec spec;
    const uint8_t sector = testsupport::AddSceneImage(sim.Insert(), spec);
    sim.Insert().WithState([&](sim::CameraState& s) {
      std::memcpy(s.disk.data() + sector * 512 + 112, garbage, std::strlen(garbage));
      return true;
    });
    QVCamera camera;
    camera.SetDownloadPauseMs(0);
    RecordingSink sink;
    sink.mode = kCurveModeSavedWithScan;
    const DownloadPlan plan = camera.PlanDownload(EntryFor(sector, spec), false, sink);
    ASSERT_TRUE(plan.ok);
    EXPECT_EQ(plan.outputBits, 0);
    EXPECT_EQ(plan.fileBitsPerSample, 16);
    EXPECT_NE(plan.warning.find("could not be read"), std::string::npos);
    EXPECT_EQ(camera.DownloadStoredImage(plan, sink), DownloadResult::Complete);
    EXPECT_EQ(CompareWithScene(sink.bytes, sector, spec, 16, 0, false), "");
  }
}

TEST_F(DownloadTest, FailuresEndTheTransfer) {
  StoredImageSpec spec;
  spec.pixels = 1500;
  spec.lines = 1100;  // 9.9 MB: three whole pieces and a part, 4 chunks read
  struct Case {
    const char* what;
    std::string fault;  // faults.txt line
    int cancelAfterPiece;  // -2: the user cancelled before the transfer
    DownloadResult result;
    size_t pieces;
  } cases[] = {
      {"short chunk 3", "short request=file nth=3 times=1 bytes=1000", -1, DownloadResult::ReadFailed, 1},
      {"transport error at chunk 2", "no-reply request=file nth=2 times=1", -1, DownloadResult::ReadFailed, 0},
      {"unplugged at chunk 3", "unplug request=file nth=3", -1, DownloadResult::Disconnected, 1},
      {"slow chunks still arrive", "slow request=file ms=200", -1, DownloadResult::Complete, 4},
      {"cancel while piece 3 is written", "", 2, DownloadResult::Cancelled, 3},
      {"cancel during the last piece", "", 3, DownloadResult::Complete, 4},
      // Cancelled by the user before the transfer: piece 0 is still handed
      // over, nothing is read beyond its look-ahead.
      {"the sink's own cancel", "", -2, DownloadResult::Cancelled, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SimulatedCamera sim({.modelCode = 6});
    const uint8_t sector = testsupport::AddSceneImage(sim.Insert(), spec);
    QVCamera camera;
    camera.SetDownloadPauseMs(0);
    if (!c.fault.empty()) sim.Insert().AddFault(*sim::ParseFault(c.fault));
    RecordingSink sink;
    sink.camera = &camera;
    sink.cancelAfterPiece = c.cancelAfterPiece;
    sink.userCancelled = c.cancelAfterPiece == -2;
    const DownloadPlan plan = camera.PlanDownload(EntryFor(sector, spec), false, sink);
    ASSERT_TRUE(plan.ok);
    ASSERT_EQ(plan.chunks, 4);
    EXPECT_EQ(camera.DownloadStoredImage(plan, sink), c.result);
    EXPECT_EQ(sink.pieces.size(), c.pieces);
    if (sink.userCancelled) {
      size_t requests = 0;
      for (const auto& e : sim.Insert().Log()) requests += e.kind == sim::RequestKind::FileBlocks;
      EXPECT_EQ(requests, 2u);
    }
  }
}

// No thread for the transfer's stages (the system's threads or memory run
// out): the download ends as one without its buffers, with the message and
// nothing handed over; the next one, with threads again, is whole.
TEST_F(DownloadTest, NoThreadForTheTransferEndsItWithTheMessage) {
  StoredImageSpec spec;
  spec.pixels = 1500;
  spec.lines = 1100;
  SimulatedCamera sim({.modelCode = 6});
  const uint8_t sector = testsupport::AddSceneImage(sim.Insert(), spec);
  QVCamera camera;
  camera.SetDownloadPauseMs(0);
  RecordingSink sink;
  sink.camera = &camera;
  const DownloadPlan plan = camera.PlanDownload(EntryFor(sector, spec), false, sink);
  ASSERT_TRUE(plan.ok);
  {
    testsupport::NoNewThreads none;
    ASSERT_TRUE(testsupport::NoNewThreads::ThreadStartFails());
    EXPECT_EQ(camera.DownloadStoredImage(plan, sink), DownloadResult::NoMemory);
  }
  EXPECT_TRUE(sink.pieces.empty());
  EXPECT_EQ(messages.Texts(), std::vector<std::string>{kOutOfMemoryText});
  BeginCameraRun();
  RecordingSink again;
  again.camera = &camera;
  EXPECT_EQ(camera.DownloadStoredImage(plan, again), DownloadResult::Complete);
  EXPECT_EQ(again.pieces.size(), 4u);
}

// The link does not wait for the disk: while the first piece is being
// written, the next chunks are asked for; and only a fixed number of them,
// however large the image.
TEST_F(DownloadTest, ReadingGoesOnWhileAPieceIsWrittenWithinFixedMemory) {
  StoredImageSpec spec;
  spec.pixels = 2000;
  spec.lines = 3000;  // 36 MB: 12 pieces, 12 chunks
  SimulatedCamera sim({.modelCode = 6});
  const uint8_t sector = testsupport::AddSceneImage(sim.Insert(), spec);
  QVCamera camera;
  camera.SetDownloadPauseMs(0);
  auto chunkRequests = [&] {
    size_t n = 0;
    for (const auto& e : sim.Insert().Log()) n += e.kind == sim::RequestKind::FileBlocks;
    return n;
  };
  class SlowDisk : public RecordingSink {
   public:
    std::function<void()> onFirstPiece;
    bool WriteChunk(size_t n, const uint8_t* data) override {
      if (pieces.empty()) onFirstPiece();
      return RecordingSink::WriteChunk(n, data);
    }
  } sink;
  size_t requestsWhileWriting = 0, requestsLater = 0;
  sink.onFirstPiece = [&] {
    // Real time here: the reading runs on its own.  Generous deadlines.
    testsupport::WaitUntil([&] { return chunkRequests() >= 3; });
    requestsWhileWriting = chunkRequests();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    requestsLater = chunkRequests();
  };
  sim.Insert().ClearLog();
  const DownloadPlan plan = camera.PlanDownload(EntryFor(sector, spec), false, sink);
  ASSERT_TRUE(plan.ok);
  ASSERT_EQ(plan.chunks, 12);
  EXPECT_EQ(camera.DownloadStoredImage(plan, sink), DownloadResult::Complete);
  EXPECT_GE(requestsWhileWriting, 3u);
  // Four raw chunks and four converted pieces at most are held: piece 0 in
  // the writer, pieces 1-3 waiting, chunks 4-7 read.
  EXPECT_LE(requestsLater, 8u);
  EXPECT_EQ(chunkRequests(), 12u);
  EXPECT_EQ(sink.pieces.size(), 12u);
  EXPECT_EQ(CompareWithScene(sink.bytes, sector, spec, 16, 0, false), "");
}

// The insert's paced link (on its clock) and images served from files
// written beforehand, as the retrieval benchmark uses them.
TEST_F(DownloadTest, PacedLinkServesPregeneratedImagesExactly) {
  StoredImageSpec spec;
  spec.pixels = 1500;
  spec.lines = 1100;  // 4 chunks
  SimulatedCamera sim({.modelCode = 6});
  const uint8_t sector = testsupport::AddSceneImage(sim.Insert(), spec);
  ASSERT_TRUE(sim::WriteStoredImagesFromScene(sim.Insert()));
  const double rate = 10.0 * kDownloadChunkBytes;  // ten chunks a second
  sim.Insert().SetFileReadRate(rate);
  QVCamera camera;
  camera.SetDownloadPauseMs(0);
  RecordingSink sink;
  const DownloadPlan plan = camera.PlanDownload(EntryFor(sector, spec), false, sink);
  ASSERT_EQ(plan.chunks, 4);
  const uint64_t start = sim.Insert().Clock().NowMs();
  EXPECT_EQ(camera.DownloadStoredImage(plan, sink), DownloadResult::Complete);
  EXPECT_GE(sim.Insert().Clock().NowMs() - start, 400u);
  EXPECT_EQ(CompareWithScene(sink.bytes, sector, spec, 16, 0, false), "");
}

}  // namespace
