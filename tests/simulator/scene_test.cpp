// The simulated insert's scene and the captures it becomes: how the scene
// reacts to line time, crop and focus, the transfer format with its
// colour-row gap, the SCSI tables, the stored layout by chunks, and the
// prescan stream's timing and abort.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "simulator/PrescanStreaming.h"
#include "simulator/Scene.h"
#include "simulator/StatusCommands.h"
#include "tests/support/TempDir.h"

namespace {

sim::CapturePlan SmallPlan(int mode = 0x6C) {
  sim::CapturePlan p;
  p.sensor = sim::SensorGeometryOf(5);  // Cedar: 6000 x 8000, N 8
  p.pixels = 40;
  p.lines = 9;
  p.step = 7;
  p.scale = 8.0;
  p.gap = 1;
  p.lineTime = 100;
  p.modeCode = mode;
  return p;
}

TEST(Scene, ReactsToLineTimeCropAndFocus) {
  sim::CapturePlan p = SmallPlan();
  // Exposure: twice the line time, twice the value, up to the 14-bit limit.
  const uint16_t v = sim::ImageSensorValue(p, 1, 3, 4);
  p.lineTime = 200;
  EXPECT_NEAR(sim::ImageSensorValue(p, 1, 3, 4), 2 * v, 1);
  p.lineTime = 10000;
  EXPECT_EQ(sim::ImageSensorValue(p, 1, 3, 4), sim::kSensorMaxValue);

  // Crop: an image that starts 80 full-resolution lines later shows line
  // k + 10 of the uncropped one at its line k.
  p = SmallPlan();
  sim::CapturePlan cropped = p;
  cropped.originV = 80;
  for (int k = 0; k < 5; ++k)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(sim::ImageSensorValue(cropped, c, 7, k), sim::ImageSensorValue(p, c, 7, k + 10));

  // Focus: across a bar edge of the chart the step is sharp in focus and
  // spreads out as the carriage leaves the focus position.
  auto edgeWidth = [](int carriage) {
    int levels = 0;
    double previous = -1;
    for (double x = 0.55; x < 0.57; x += 0.0001) {
      const double r = sim::SceneReflectance(0, x, 0.2, sim::FocusBlur(carriage, 6000));
      if (r > 0.06 && r < 0.89 && r != previous) ++levels;
      previous = r;
    }
    return levels;
  };
  EXPECT_EQ(edgeWidth(6000), 0);
  EXPECT_GT(edgeWidth(5000), 0);
  EXPECT_GT(edgeWidth(4500), edgeWidth(5000));
  // The picture: colour patches and the gradient differ by channel.
  EXPECT_GT(sim::SceneReflectance(0, 0.1, 0.1, 0), sim::SceneReflectance(1, 0.1, 0.1, 0));  // red patch
  EXPECT_GT(sim::SceneReflectance(2, 0.1, 0.3, 0), sim::SceneReflectance(0, 0.1, 0.3, 0));  // cyan patch
}

// The grey steps are flat and neutral to their edges, whatever the focus.
TEST(Scene, GreyStepsAreFlatNeutralPatches) {
  for (int k = 0; k < 3; ++k) {
    const double left = sim::kGreyStepLeft + k * sim::kGreyStepWidth;
    for (double fx : {0.0, 0.5, 0.999})
      for (double fy : {0.0, 0.5, 0.999})
        for (int c = 0; c < 3; ++c) {
          const double x = left + fx * sim::kGreyStepWidth;
          const double y = sim::kGreyStepTop + fy * (sim::kGreyStepBottom - sim::kGreyStepTop);
          EXPECT_DOUBLE_EQ(sim::SceneReflectance(c, x, y, 0.01), sim::kGreyStepReflectance[k])
              << "step " << k << " at " << x << "," << y << " channel " << c;
        }
  }
  // Outside the row the gradient goes on.
  EXPECT_NE(sim::SceneReflectance(0, 0.2, sim::kGreyStepBottom + 0.001, 0),
            sim::SceneReflectance(1, 0.2, sim::kGreyStepBottom + 0.001, 0));
}

TEST(Scene, StreamCarriesTheColourRowGapInBigEndianWords) {
  for (int gap : {1, 3}) {
    sim::CapturePlan p = SmallPlan();
    p.gap = gap;
    ASSERT_EQ(p.StreamBytes(), uint64_t{9 + 2u * gap} * 40 * 6);
    std::vector<uint8_t> s(p.StreamBytes() + 100, 0xAA);
    sim::FillStream(p, 0, s.data(), s.size());
    auto word = [&](size_t at) { return static_cast<uint16_t>(s[at] << 8 | s[at + 1]); };
    for (int j = 0; j < p.StreamLines(); ++j)
      for (int i = 0; i < p.pixels; i += 13) {
        const size_t at = (static_cast<size_t>(j) * p.pixels + i) * 6;
        EXPECT_EQ(word(at), sim::ExpectedSample(p, 0, i, j - 2 * gap));
        EXPECT_EQ(word(at + 2), sim::ExpectedSample(p, 1, i, j - gap));
        EXPECT_EQ(word(at + 4), sim::ExpectedSample(p, 2, i, j));
      }
    for (size_t k = p.StreamBytes(); k < s.size(); ++k) ASSERT_EQ(s[k], 0) << "padding after the stream";
    // A read at any offset gives the same bytes.
    std::vector<uint8_t> part(333);
    sim::FillStream(p, 1001, part.data(), part.size());
    EXPECT_EQ(0, std::memcmp(part.data(), s.data() + 1001, part.size()));
  }
}

TEST(Scene, OutputGoesThroughTheScsiTablesAndStoresByChunks) {
  sim::CapturePlan p = SmallPlan();
  EXPECT_EQ(sim::OutputValue(p, 1000), 4000) << "USB: linear x 4";
  p.transport = sim::Transport::Scsi;
  EXPECT_EQ(sim::OutputValue(p, 1000), 4000) << "SCSI without tables: linear";
  // A 16-bit set: low bytes i & 0xFF (+1 in the upper half), high bytes 0x11 / 0x22.
  p.tables16.resize(4);
  for (size_t i = 0; i < sim::kToneTableBytes; ++i) {
    p.tables16[0][i] = static_cast<uint8_t>(i);
    p.tables16[1][i] = static_cast<uint8_t>(i + 1);
    p.tables16[2][i] = 0x11;
    p.tables16[3][i] = 0x22;
  }
  EXPECT_EQ(sim::OutputValue(p, 0x0105), 0x1105);
  EXPECT_EQ(sim::OutputValue(p, 8192 + 0x0105), 0x2206);
  // 8-bit colour through table 0 (indexed by value / 2), one byte a sample.
  sim::CapturePlan e = SmallPlan(0x3C);
  e.transport = sim::Transport::Scsi;
  e.table8.resize(sim::kToneTableBytes);
  for (size_t i = 0; i < e.table8.size(); ++i) e.table8[i] = static_cast<uint8_t>(255 - i % 256);
  EXPECT_EQ(e.BytesPerPixel(), 3);
  EXPECT_EQ(sim::OutputValue(e, 20), 255 - 10);

  // Stored layouts by chunk: the pieces join into the stream.
  for (int mode : {0x6C, 0x3C, 0x22, 0x13}) {
    sim::CapturePlan s = SmallPlan(mode);
    std::vector<uint8_t> whole(s.StreamBytes());
    sim::FillStream(s, 0, whole.data(), whole.size());
    std::vector<uint8_t> joined;
    size_t pieces = 0;
    EXPECT_TRUE(sim::ProduceStoredImage(s, 500, [&](const uint8_t* d, size_t n) {
      EXPECT_LE(n, 500u);
      joined.insert(joined.end(), d, d + n);
      ++pieces;
      return true;
    }));
    EXPECT_EQ(joined, whole) << std::hex << mode;
    EXPECT_EQ(pieces, (whole.size() + 499) / 500);
    EXPECT_FALSE(sim::ProduceStoredImage(s, 500, [](const uint8_t*, size_t) { return false; }));
  }
  // One channel: no gap, that channel only.
  sim::CapturePlan g = SmallPlan(0x22);
  EXPECT_EQ(g.StreamLines(), 9);
  std::vector<uint8_t> line(g.LineBytes());
  sim::FillStream(g, g.LineBytes() * 4, line.data(), line.size());
  EXPECT_EQ(static_cast<uint16_t>(line[10] << 8 | line[11]), sim::ExpectedSample(g, 1, 5, 4));
}

TEST(Scene, PlanReadsTheHeaderRecords) {
  sim::CameraState s;
  s.modelCode = 1;  // Rowan: N 11, gap doubled
  // Pixels 0x039F, lines 0x04D4, offsets 0x0064 / 0x00C8, step 0x000A, mode 0x006C, line time 0x0021.
  s.headerRecords[0] =
      "H000000 D000 0000  0000 0000 0001  039F 04D4 0000  0064 00C8 03E8  000A 000A 006C  0021 0002 0000  "
      "0104 0104 0104  0007 1E03 501C  00";
  const auto p = sim::PlanCapture(s, sim::Transport::Usb, 6000);
  ASSERT_TRUE(p);
  EXPECT_TRUE(p->prescan);
  EXPECT_EQ(p->pixels, 0x39F);
  EXPECT_EQ(p->lines, 0x4D4);
  EXPECT_EQ(p->gap, 2);
  EXPECT_EQ(p->lineTime, 0x21);
  EXPECT_DOUBLE_EQ(p->originU, 100 * 1000.0 / 700);
  EXPECT_DOUBLE_EQ(p->scale, 11.0);
  s.headerRecords[0].replace(67, 4, "000B");  // step 11 = N: nothing to capture
  std::string why;
  EXPECT_FALSE(sim::PlanCapture(s, sim::Transport::Usb, 6000, &why));
  EXPECT_FALSE(why.empty());
}

// The grey card shows the cast through the balance of H00; a balance that
// undoes the cast makes it neutral, and nothing else sees the balance.
TEST(Scene, GreyCardFollowsTheHeaderBalance) {
  sim::CameraState s;
  s.modelCode = 5;
  // Balance codes 0x0403 0x0404 0x0405: (code - 260) / 25.5 units.
  s.headerRecords[0] =
      "H000000 D000 0000  0000 0000 0005  02EE 03E8 0000  0000 0000 03E8  0007 0007 006C  0064 0002 0000  "
      "0403 0404 0405  0007 1E03 501C  00";
  auto p = sim::PlanCapture(s, sim::Transport::Usb, 6000);
  ASSERT_TRUE(p);
  EXPECT_DOUBLE_EQ(p->balanceUnits[0], (0x403 - 260) / 25.5);
  EXPECT_DOUBLE_EQ(p->balanceUnits[2], (0x405 - 260) / 25.5);
  // A card pixel (x 0.2, y 0.7 of the field) and one of the gradient.
  const int cardPixel = 150, cardLine = 700, otherPixel = 600, otherLine = 100;
  ASSERT_TRUE(sim::InGreyCard((cardPixel + 0.5) * 8 / 6000, (cardLine + 0.5) * 8 / 8000));
  p->balanceUnits = {sim::kBalanceReferenceUnits, sim::kBalanceReferenceUnits, sim::kBalanceReferenceUnits};
  const uint16_t other = sim::ImageSensorValue(*p, 0, otherPixel, otherLine);
  uint16_t cast[3];
  for (int c = 0; c < 3; ++c) cast[c] = sim::ImageSensorValue(*p, c, cardPixel, cardLine);
  EXPECT_EQ(cast[1], 4000);  // 0.40 at line time 100
  EXPECT_EQ(cast[0], 3200);
  EXPECT_EQ(cast[2], 2600);
  // Balanced: 100 log10(1 / cast) more units in each channel.
  for (int c = 0; c < 3; ++c)
    p->balanceUnits[c] = sim::kBalanceReferenceUnits - 100 * std::log10(sim::kGreyCardCast[c]);
  for (int c = 0; c < 3; ++c) EXPECT_EQ(sim::ImageSensorValue(*p, c, cardPixel, cardLine), 4000) << c;
  EXPECT_EQ(sim::ImageSensorValue(*p, 0, otherPixel, otherLine), other);
}

// A record as the host sends it: 131 characters and the checksum.
std::string WithChecksum(std::string body) {
  body.resize(131, ' ');
  unsigned sum = 0;
  for (unsigned char c : body) sum += c;
  char hex[3];
  std::snprintf(hex, sizeof hex, "%02X", sum & 0xFF);
  return body + hex;
}

// Either content comes at the line time: the pattern too, or the host would
// read a whole prescan before the camera has captured it and then wait out
// its final reply.
TEST(PrescanStream, LinesComeAtTheLineTimeAndStopAtAnAbort) {
  for (const sim::PrescanContent content : {sim::PrescanContent::kScene, sim::PrescanContent::kPattern}) {
    SCOPED_TRACE(content == sim::PrescanContent::kScene ? "scene" : "pattern");
    testsupport::TempDir dir;
    // 25 x: the 20 s of lines take most of a second, so a host thread held up
    // on a loaded machine does not find lines there that should not be yet.
    platform::ScaledClock clock(25.0);
    sim::InsertConfig config;
    config.stateDir = dir.Path();
    config.clock = &clock;
    config.replyLatencyMs = 0;
    auto insert = std::make_shared<sim::SimulatedInsert>(config);
    insert->WithState([](sim::CameraState& s) {
      s.modelCode = 5;
      return false;
    });
    sim::InstallPrescanStreaming(*insert, content);
    // A Cedar prescan of 20 lines of 750 pixels at line time 3000 (1 s a line).
    const std::string h0 = WithChecksum(
        "H000000 D000 0000  0000 0000 0005  02EE 0014 0000  0000 0000 03E8  0007 0007 006C  0BB8 0002 0000  "
        "0104 0104 0104  0007 1E03 501C  ");
    const std::string h1 = WithChecksum(
        "H010000 0000 0000  0000 0000 0000  0000 0000 0000  0000 0000 0000  ");
    // Taken before "CLT": the capture's lines are timed from its start, which
    // can only be later.
    const uint64_t start = clock.NowMs();
    for (const std::string& c : {h0, h1, std::string("CLB"), std::string("CLT")})
      insert->ReceiveCommand(sim::Transport::Usb, c);
    const auto plan = sim::CurrentCapturePlan(*insert);
    ASSERT_TRUE(plan);
    ASSERT_EQ(plan->StreamLines(), 22);
    std::vector<uint8_t> got(20 * 4500);
    // 20 lines take 20 s: a time-out of 100 ms fails (and takes nothing);
    // 4 lines come after 4 s.
    EXPECT_EQ(insert->ReadScanData(sim::Transport::Usb, got.data(), got.size(), 100).status,
              platform::ChannelStatus::Timeout);
    got.resize(4 * 4500);
    const auto r = insert->ReadScanData(sim::Transport::Usb, got.data(), got.size(), 8000);
    ASSERT_EQ(r.status, platform::ChannelStatus::Ok);
    EXPECT_GE(clock.NowMs() - start, 4000u);
    std::vector<uint8_t> want(got.size());
    if (content == sim::PrescanContent::kScene) {
      sim::FillStream(*plan, 0, want.data(), want.size());
    } else {
      for (size_t i = 0; i < want.size(); ++i) want[i] = sim::PatternByte(i);
    }
    EXPECT_EQ(got, want);
    // An abort: the lines not yet captured never come (the rest of the stream
    // is asked for).
    insert->ReceiveCommand(sim::Transport::Usb, "CLA");
    got.resize(18 * 4500);
    EXPECT_EQ(insert->ReadScanData(sim::Transport::Usb, got.data(), got.size(), 3000).status,
              platform::ChannelStatus::Timeout);
  }
}

}  // namespace
