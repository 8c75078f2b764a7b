// Camera status words ("CS"), the battery smoothing and the status poll's
// view of failures, against the simulated insert through the real transports.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <string>
#include <thread>

#include "camera/QVCamera.h"
#include "platform/MessageService.h"
#include "simulator/StatusCommands.h"
#include "tests/support/HoldableClock.h"
#include "tests/support/SimulatedCamera.h"
#include "tests/support/Wait.h"

using testsupport::SimulatedCamera;

namespace {

class StatusTest : public ::testing::Test {
 protected:
  void SetUp() override { BeginCameraRun(); }
  void TearDown() override { BeginCameraRun(); }

  static size_t Count(sim::SimulatedInsert& insert, const std::string& command) {
    const auto c = insert.CommandsReceived();
    return static_cast<size_t>(std::count(c.begin(), c.end(), command));
  }

  platform::RecordingMessageService messages;
  platform::ScopedMessageService scopedMessages{&messages};
};

struct Words {
  uint16_t flags;
  uint32_t lines;
  uint16_t position;
  uint32_t freeMB;
};

Words CachedWords(const QVCamera& c) {
  return {c.GetStatusFlags(), c.GetLinesCaptured(), c.GetMotorPosition(), c.GetDiskFreeMB()};
}

bool operator==(const Words& a, const Words& b) {
  return a.flags == b.flags && a.lines == b.lines && a.position == b.position && a.freeMB == b.freeMB;
}

TEST_F(StatusTest, RepliesAndTheWordsTheyLeave) {
  // Before each case the camera answers "#S00 0064 1000 0320 0800" once, so
  // the words start from flags 0, 100 lines, position 0x1000, 2048 MB.
  const Words before{0x00, 100, 0x1000, 2048};
  const std::string shortRead = "Camera Reported Error: " + std::to_string(EPROTO);
  struct Case {
    const char* name;
    const char* fault;  // a line of faults.txt for the second "CS" (nullptr: none)
    const char* reply;  // the reply the camera gives (nullptr: its own)
    int result;
    Words after;
    std::vector<std::string> shown;
  } cases[] = {
      {"the documented example", nullptr, "#S10 1F40 1800 0100 0200", kStatusOk, {0x10, 8000, 0x1800, 512}, {}},
      {"missing words keep their values", nullptr, "#S12 34", kStatusOk, {0x12, 0x34, 0x1000, 2048}, {}},
      {"a word that is not a number ends the words", nullptr, "#S11 zz 0001 0002 0003", kStatusOk,
       {0x11, 100, 0x1000, 2048}, {}},
      {"more digits than a word holds", nullptr, "#S123456789 1 2 3 4", kStatusOk, before, {}},
      {"prefix alone", nullptr, "#S", kStatusOk, before, {}},
      {"empty reply", nullptr, "", kStatusEmptyReply, before, {}},
      {"other prefix", nullptr, "#Q10 1F40", kStatusNoReply, before, {}},
      {"camera error", "error command=CS code=11", nullptr, kStatusNoReply, before,
       {"Camera Reported Error: Busy"}},
      {"silence", "no-reply command=CS", nullptr, kStatusNoReply, before, {"Camera timed out"}},
      // A fetch cut short is no reply: "#S10 " must not set the flags.
      {"reply cut before its CR", "short request=reply command=CS times=1 bytes=5", "#S10 1F40 1800 0100 0200",
       kStatusNoReply, before, {shortRead}},
      {"fetch of nothing", "short request=reply command=CS times=1 bytes=0", "#S10 1F40 1800 0100 0200",
       kStatusNoReply, before, {shortRead}},
      {"status polls cut short", "short request=status bytes=5", nullptr, kStatusNoReply, before,
       {"Camera timed out"}},
  };
  for (auto transport : {sim::Transport::Usb, sim::Transport::Scsi}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(sim::TransportName(transport)) + ": " + c.name);
      BeginCameraRun();
      messages.Clear();
      SimulatedCamera sim({.transport = transport});
      QVCamera camera;
      sim.Insert().AddFault(*sim::ParseFault("garbage command=CS times=1 text=#S00 0064 1000 0320 0800"));
      ASSERT_EQ(camera.ReadStatus(), kStatusOk);
      ASSERT_TRUE(CachedWords(camera) == before);
      if (c.reply) {
        const std::string reply = c.reply;
        sim.Insert().RegisterCommand("CS", [reply](const std::string&, sim::CommandContext&) -> sim::Reply {
          return reply;
        });
      }
      if (c.fault) sim.Insert().AddFault(*sim::ParseFault(c.fault));
      EXPECT_EQ(camera.ReadStatus(), c.result);
      EXPECT_TRUE(CachedWords(camera) == c.after);
      EXPECT_EQ(camera.IsMotorBusy(), (c.after.flags & 0x10) != 0);
      EXPECT_EQ(messages.Texts(), c.shown);
    }
  }
}

TEST_F(StatusTest, NotConnected) {
  SimulatedCamera sim;
  QVCamera camera;
  sim.Insert().ClearLog();
  camera.Transport()->SetConnected(false);
  EXPECT_EQ(camera.ReadStatus(), kStatusNotConnected);
  EXPECT_EQ(camera.ReadBatteryVoltage(), 0.0);
  EXPECT_TRUE(sim.Insert().CommandsReceived().empty());
  EXPECT_TRUE(messages.Texts().empty());
}

TEST_F(StatusTest, BatterySmoothing) {
  SimulatedCamera sim({.clockFactor = 100.0});
  QVCamera camera;
  auto setRaw = [&](uint32_t raw) {
    sim.Insert().WithState([raw](sim::CameraState& s) {
      s.status[3] = raw;
      return false;
    });
  };
  // The first reading is scaled, later ones follow at 0.93396 per poll and
  // settle (800 -> 12114 mV, then 800 + 11313).
  setRaw(800);
  EXPECT_DOUBLE_EQ(camera.ReadBatteryVoltage(), 12.114);
  EXPECT_DOUBLE_EQ(camera.ReadBatteryVoltage(), 12.113);
  EXPECT_DOUBLE_EQ(camera.ReadBatteryVoltage(), 12.113);

  // A failed query gives 0.0 and leaves the smoothed value alone.
  sim.Insert().AddFault(*sim::ParseFault("error command=CS times=1 code=22"));
  EXPECT_EQ(camera.ReadBatteryVoltage(), 0.0);
  EXPECT_DOUBLE_EQ(camera.ReadBatteryVoltage(), 12.113);

  // A falling reading pulls the value down step by step.
  setRaw(700);
  const double first = camera.ReadBatteryVoltage();
  EXPECT_LT(first, 12.113);
  EXPECT_GT(first, 10.6);
  double v = first;
  for (int i = 0; i < 100; ++i) v = camera.ReadBatteryVoltage();
  EXPECT_NEAR(v, 700 * 15.142 / 1000.0, 0.02);
}

TEST_F(StatusTest, HighBatteryReadingsDoNotWrapAndFollowTheLow16Bits) {
  // The kept value does not wrap in 16 bits (readings above 4327 would show a
  // negative voltage there).  The first reading is scaled whole; every later
  // poll follows the reading's low 16 bits, so a word with bits above them
  // settles where its low half leads.
  const struct {
    uint32_t raw;
    double settlesNear;  // volts
  } cases[] = {
      {4400u, 4400 * 15.143 / 1000.0},
      {0xFFFFu, 0xFFFF * 15.143 / 1000.0},
      {0x12345u, 0x2345 * 15.143 / 1000.0},
      {0x10320u, 0x0320 * 15.143 / 1000.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raw);
    SimulatedCamera sim({.clockFactor = 100.0});
    sim.Insert().WithState([raw = c.raw](sim::CameraState& s) {
      s.status[3] = raw;
      return false;
    });
    QVCamera camera;
    const double first = camera.ReadBatteryVoltage();
    EXPECT_NEAR(first, c.raw * 15.143 / 1000.0, 0.002);
    double v = first;
    for (int i = 0; i < 200; ++i) {
      v = camera.ReadBatteryVoltage();
      ASSERT_GT(v, 0.0);
    }
    EXPECT_NEAR(v, c.settlesNear, c.settlesNear * 1e-3);
  }
}

TEST_F(StatusTest, WordsFollowCapturesAndTheDisk) {
  // On a ManualClock the capture advances only as the camera is polled, so
  // the count is seen rising however busy the machine is.
  SimulatedCamera sim({.transport = sim::Transport::Scsi, .manualClock = true});
  QVCamera camera;
  gCamera = &camera;
  EXPECT_EQ(ReadCameraLinesCaptured(), 0u);
  EXPECT_EQ(camera.ReadDiskFreeMB(), 2048u);

  // A capture of 400 lines, 5 ms each on the insert's clock.
  const uint64_t start = sim.Clock().NowMs();
  sim.Insert().WithState([&](sim::CameraState& s) {
    sim::StartCaptureRun(s, start, 400, 5.0);
    return false;
  });
  uint32_t last = 0;
  int rising = 0;
  while (true) {
    const uint64_t before = sim.Clock().NowMs();
    const uint32_t lines = ReadCameraLinesCaptured();
    const uint64_t after = sim.Clock().NowMs();
    // The count is that of the moment the camera answered.
    EXPECT_LE(int64_t{lines}, std::min<int64_t>(400, static_cast<int64_t>(after - start) / 5));
    EXPECT_GE(int64_t{lines}, std::min<int64_t>(400, static_cast<int64_t>(before - start) / 5) - 1);
    EXPECT_GE(lines, last);
    if (lines > last) ++rising;
    last = lines;
    if (lines == 400 || after - start > 10000) break;
  }
  EXPECT_EQ(last, 400u);
  EXPECT_GE(rising, 3);
  EXPECT_EQ(camera.GetLinesCaptured(), 400u);

  // A stored image of 6000 x 2000 x 6 bytes (72 MB) takes its room.
  sim::StoredImage image;
  image.pixels = 6000;
  image.lines = 2000;
  ASSERT_TRUE(sim::AddStoredImage(sim.Insert(), image));
  EXPECT_EQ(camera.ReadDiskFreeMB(), 2048u - 69u);  // 72,000,000 bytes = 138 units of 0.5 MB
  gCamera = nullptr;
}

TEST_F(StatusTest, LockHeldByAnotherThreadIsNotSilence) {
  // The status poll marks the camera disconnected on kStatusNoReply; a long
  // exchange of another thread must give kStatusLockBusy instead.  The mover
  // stands inside its exchange, the lock held, until the status poll's wait
  // for the lock has run out.
  testsupport::HoldableClock clock;
  SimulatedCamera sim({.clock = &clock});
  QVCamera camera;
  ASSERT_EQ(camera.ReadStatus(), kStatusOk);
  sim.Insert().AddFault(*sim::ParseFault("slow command=CMV times=1 ms=8000"));
  std::atomic<bool> done{false};
  clock.HoldOthersWhen([&] { return Count(sim.Insert(), "CMV") == 1; });
  std::thread mover([&] {
    camera.MoveCarriageTo(5000);
    done = true;
  });
  ASSERT_TRUE(testsupport::WaitUntil([&] { return Count(sim.Insert(), "CMV") == 1 && clock.Standing() == 1; }));
  const size_t statusQueries = Count(sim.Insert(), "CS");
  EXPECT_EQ(camera.ReadStatus(), kStatusLockBusy);
  EXPECT_FALSE(done.load());
  EXPECT_EQ(Count(sim.Insert(), "CS"), statusQueries);  // nothing was sent
  clock.ReleaseOthers();
  mover.join();
  EXPECT_EQ(camera.ReadStatus(), kStatusOk);
  EXPECT_EQ(camera.GetMotorPosition(), 5000);
  EXPECT_TRUE(camera.IsConnected());
  EXPECT_TRUE(messages.Texts().empty());
}

}  // namespace
