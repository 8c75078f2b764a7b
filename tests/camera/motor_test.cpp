// Carriage moves, the motor selection, the focus line and the abort, against
// the simulated insert through the real transports: the commands in the
// insert's request log, their order and their spacing on its clock.  The
// camera runs on a ManualClock (it waits on the test's thread), so moves and
// polls come at exact times however busy the machine is.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "camera/QVCamera.h"
#include "platform/MessageService.h"
#include "simulator/MotorCommands.h"
#include "simulator/StatusCommands.h"
#include "tests/support/SimulatedCamera.h"

using testsupport::SimulatedCamera;

namespace {

class MotorTest : public ::testing::Test {
 protected:
  void SetUp() override { BeginCameraRun(); }
  void TearDown() override { BeginCameraRun(); }

  platform::RecordingMessageService messages;
  platform::ScopedMessageService scopedMessages{&messages};
};

std::vector<std::string> Sent(sim::SimulatedInsert& insert) { return insert.CommandsReceived(); }

// Clock time of the command `text` and of the reply fetched for it.
struct Exchange {
  uint64_t sentMs = 0;
  std::optional<uint64_t> repliedMs;
  std::string reply;
};
Exchange FindExchange(sim::SimulatedInsert& insert, const std::string& text) {
  Exchange x;
  bool seen = false;
  for (const auto& e : insert.Log()) {
    if (e.kind == sim::RequestKind::Command && e.command == text) {
      seen = true;
      x.sentMs = e.timeMs;
    } else if (seen && e.kind == sim::RequestKind::Reply && !e.command.empty()) {
      x.repliedMs = e.timeMs;
      x.reply = e.command;
      break;
    }
  }
  return x;
}

TEST_F(MotorTest, CarriageMovesWaitForTheirEnd) {
  struct Case {
    const char* name;
    void (*move)(QVCamera&);
    std::vector<std::string> commands;
    uint16_t end;
  } cases[] = {
      {"far end", [](QVCamera& c) { c.MoveCarriageTo(7536); }, {"MD1D70", "CMV"}, 7536},
      {"park", [](QVCamera& c) { c.MoveToParkPosition(); }, {"MD1000", "CMV"}, 4096},
      {"home", [](QVCamera& c) { c.MoveCarriageHome(); }, {"CMH"}, 4096},
  };
  for (auto transport : {sim::Transport::Usb, sim::Transport::Scsi}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(sim::TransportName(transport)) + ": " + c.name);
      SimulatedCamera sim({.transport = transport, .manualClock = true});
      sim.Insert().WithState([](sim::CameraState& s) {
        s.carriagePosition = 5600;
        return true;
      });
      QVCamera camera;
      sim.Insert().ClearLog();
      c.move(camera);
      EXPECT_EQ(Sent(sim.Insert()), c.commands);
      // The move's "#OK" comes when the carriage is there: 1500 steps a second.
      const Exchange x = FindExchange(sim.Insert(), c.commands.back());
      ASSERT_TRUE(x.repliedMs);
      EXPECT_EQ(x.reply, "#OK");
      const uint64_t duration = (std::abs(int{c.end} - 5600) * 1000 + 1499) / 1500;
      EXPECT_GE(*x.repliedMs - x.sentMs, duration);
      EXPECT_LT(*x.repliedMs - x.sentMs, duration + 2000);  // not a time-out's wait
      EXPECT_EQ(camera.ReadMotorPosition(), c.end);
      EXPECT_FALSE(camera.IsMotorBusy());
      EXPECT_TRUE(messages.Texts().empty());
    }
  }
}

TEST_F(MotorTest, StatusWordsDuringAMove) {
  SimulatedCamera sim({.manualClock = true});
  QVCamera camera;
  ASSERT_EQ(camera.ReadMotorPosition(), 4096);
  EXPECT_FALSE(camera.IsMotorBusy());
  // Start the move without waiting for its end (as the stage's moves run),
  // then watch the status words.
  ASSERT_TRUE(camera.SendCommand("MD1D70\r", "MD", 60));
  // Taken before the move starts, so a late return from the send cannot
  // shorten the time the move is seen to take.
  const uint64_t start = sim.Clock().NowMs();
  ASSERT_TRUE(camera.SendCommand("CMV\r", "#OK", 0));
  uint16_t last = 4096;
  int between = 0;
  while (camera.ReadMotorBusy()) {
    const uint16_t p = camera.GetMotorPosition();
    EXPECT_GE(p, last);
    EXPECT_LT(p, 7536);
    if (p > last) ++between;
    last = p;
    ASSERT_LT(sim.Clock().NowMs() - start, 10000u);
  }
  // Positions between the ends are reported.
  EXPECT_GE(between, 2);
  EXPECT_EQ(camera.GetMotorPosition(), 7536);
  EXPECT_EQ(camera.GetStatusFlags() & 0x10, 0);
  EXPECT_GE(sim.Clock().NowMs() - start, 2294u - 100u);  // 3440 steps at 1500 a second
}

TEST_F(MotorTest, MoveThatCannotBeDone) {
  // No "CMV" after a destination the camera did not take: the carriage would
  // go to the last one.
  {
    SimulatedCamera sim({.manualClock = true});
    QVCamera camera;
    sim.Insert().AddFault(*sim::ParseFault("error command=MD code=01"));
    sim.Insert().ClearLog();
    camera.MoveCarriageTo(7000);
    EXPECT_EQ(Sent(sim.Insert()), std::vector<std::string>{"MD1B58"});
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{"Camera Reported Error: Conversion Error"});
    EXPECT_EQ(camera.ReadMotorPosition(), 4096);
  }
  // A destination beyond the carriage's travel is refused by the camera.
  BeginCameraRun();
  messages.Clear();
  {
    SimulatedCamera sim({.manualClock = true});
    QVCamera camera;
    camera.MoveCarriageTo(0x2000);
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{"Camera Reported Error: Value Error"});
    EXPECT_EQ(camera.ReadMotorPosition(), 4096);
  }
}

TEST_F(MotorTest, MotorSelection) {
  struct Case {
    const char* name;
    uint16_t model;
    const char* fault;  // nullptr = none
    void (*steps)(QVCamera&);
    std::vector<std::string> commands;  // after construction
    int selection;
  } cases[] = {
      {"carriage twice sends once (the constructor's)", 6, nullptr,
       [](QVCamera& c) {
         c.SelectCarriageMotor();
         c.SelectCarriageMotor();
       },
       {}, kMotorSelectCarriage},
      {"stage in between sends again", 6, nullptr,
       [](QVCamera& c) {
         c.SelectCarriageMotor();
         c.SelectStageMotor();
         c.SelectStageMotor();
         c.SelectCarriageMotor();
       },
       {"CMX01", "CMX00"}, kMotorSelectCarriage},
      {"forced selection always sends", 6, nullptr, [](QVCamera& c) { c.SendCarriageMotorSelect(true); }, {"CMX00"},
       kMotorSelectCarriage},
      {"no model: only the stage selection is sent", 0, nullptr,
       [](QVCamera& c) {
         c.SelectCarriageMotor();
         c.SelectStageMotor();
         c.SelectCarriageMotor();
       },
       {"CMX01"}, kMotorSelectStage},
      {"a failed selection is sent again", 6, "error command=CMX01 times=1 code=11",
       [](QVCamera& c) {
         c.SelectStageMotor();
         c.SelectStageMotor();
       },
       {"CMX01", "CMX01"}, kMotorSelectStage},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BeginCameraRun();
    SimulatedCamera sim({.modelCode = c.model, .manualClock = true});
    QVCamera camera;
    if (c.fault) sim.Insert().AddFault(*sim::ParseFault(c.fault));
    sim.Insert().ClearLog();
    c.steps(camera);
    EXPECT_EQ(Sent(sim.Insert()), c.commands);
    EXPECT_EQ(camera.MotorSelection(), c.selection);
  }
}

TEST_F(MotorTest, SelectedMotorIsTheOneThatMoves) {
  SimulatedCamera sim({.transport = sim::Transport::Scsi, .manualClock = true});
  QVCamera camera;
  camera.SelectStageMotor();
  EXPECT_EQ(camera.ReadMotorPosition(), 0);
  // 8000 steps of the stage at 4000 a second.
  ASSERT_TRUE(camera.SendCommand("MD1F40\r", "MD", 60));
  ASSERT_TRUE(camera.SendCommand("CMV\r", "#OK", 600));
  const Exchange x = FindExchange(sim.Insert(), "CMV");
  ASSERT_TRUE(x.repliedMs);
  EXPECT_GE(*x.repliedMs - x.sentMs, 2000u);
  EXPECT_EQ(camera.ReadMotorPosition(), 8000);
  camera.SelectCarriageMotor();
  EXPECT_EQ(camera.ReadMotorPosition(), 4096);
  const auto state = sim.Insert().StateCopy();
  EXPECT_EQ(state.stagePosition, 8000);
  EXPECT_EQ(state.carriagePosition, 4096);
}

TEST_F(MotorTest, AbortCapture) {
  for (auto transport : {sim::Transport::Usb, sim::Transport::Scsi}) {
    SCOPED_TRACE(sim::TransportName(transport));
    SimulatedCamera sim({.transport = transport, .manualClock = true});
    QVCamera camera;

    // No capture running: "CLA" is still sent and the capture marked aborted.
    camera.SetScanBusy(true);
    sim.Insert().ClearLog();
    camera.AbortCapture();
    EXPECT_EQ(Sent(sim.Insert()), std::vector<std::string>{"CLA"});
    EXPECT_TRUE(camera.IsCaptureAborted());
    EXPECT_FALSE(camera.IsScanBusy());

    // A running capture stops where it is; its final reply can be collected
    // right after the abort's own.
    const uint64_t start = sim.Clock().NowMs();
    sim.Insert().WithState([&](sim::CameraState& s) {
      sim::StartCaptureRun(s, start, 100000, 1.0);
      return false;
    });
    sim.Clock().SleepMs(100);
    EXPECT_GE(camera.ReadLinesCaptured(), 100u);
    camera.AbortCapture();
    const uint32_t stopped = camera.ReadLinesCaptured();
    EXPECT_LT(stopped, 100000u);
    const uint64_t before = sim.Clock().NowMs();
    CameraReply finalReply;
    EXPECT_TRUE(camera.WaitForReply(600, "", &finalReply));
    EXPECT_EQ(finalReply.text, "#OK");
    // Far short of the 10 s time-out and of the capture's 100 s.
    EXPECT_LT(sim.Clock().NowMs() - before, 5000u);
    EXPECT_EQ(camera.ReadLinesCaptured(), stopped);

    // An abort the camera does not answer still marks the capture aborted.
    BeginCameraRun();
    messages.Clear();
    sim.Insert().AddFault(*sim::ParseFault("no-reply command=CLA"));
    camera.SetScanBusy(true);
    camera.AbortCapture();
    EXPECT_TRUE(camera.IsCaptureAborted());
    EXPECT_FALSE(camera.IsScanBusy());
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{"Camera timed out"});
  }
}

TEST_F(MotorTest, FocusLine) {
  for (auto transport : {sim::Transport::Usb, sim::Transport::Scsi}) {
    SCOPED_TRACE(sim::TransportName(transport));
    const int bytes = transport == sim::Transport::Usb ? 600 : 300;
    SimulatedCamera sim({.transport = transport, .manualClock = true});
    QVCamera camera;
    // The strip shows the scene's bar chart; its edges are steepest with the
    // carriage at the focus position.
    auto edgeEnergyAt = [&](uint16_t position) {
      camera.MoveCarriageTo(position);
      std::vector<uint8_t> strip(bytes, 0xAA);
      EXPECT_TRUE(camera.ReadFocusLine(strip.data(), bytes));
      const int stride = bytes / 100;  // one pixel; its first byte is red's (high) byte
      long energy = 0;
      for (int i = stride; i < bytes; i += stride) energy += (strip[i] - strip[i - stride]) * (strip[i] - strip[i - stride]);
      return energy;
    };
    sim.Insert().WithState([&](sim::CameraState& s) {
      s.values["focus-position"] = "6700";
      s.values["focus-start"] = std::to_string(camera.GetSensorPixels() * 6 / 10);
      s.values["focus-zoom"] = "6";
      return false;
    });
    const long far = edgeEnergyAt(6200);
    const long near = edgeEnergyAt(6550);
    const long sharp = edgeEnergyAt(6700);
    EXPECT_LT(far, near);
    EXPECT_LT(near, sharp);
  }

  // The strip is binary: NUL and CR inside it are data.  A reply shorter
  // than the strip asked for is no line: its own CR and the empty buffer
  // behind it must not come back as samples, and the buffer stays as it was.
  SimulatedCamera sim({.manualClock = true});
  QVCamera camera;
  const std::string data("\x01\x00\r\x7F\xFF\r", 6);
  sim.Insert().RegisterCommand("CLF", [data](const std::string&, sim::CommandContext&) -> sim::Reply {
    return "#F" + data;
  });
  std::vector<uint8_t> strip(12, 0xAA);
  ASSERT_TRUE(camera.ReadFocusLine(strip.data(), 6));
  const std::vector<uint8_t> want{0x01, 0x00, '\r', 0x7F, 0xFF, '\r', 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
  EXPECT_EQ(strip, want);
  const std::vector<uint8_t> untouched(600, 0x55);
  for (int count : {8, 12, 600}) {
    SCOPED_TRACE(count);
    std::vector<uint8_t> line = untouched;
    EXPECT_FALSE(camera.ReadFocusLine(line.data(), count));
    EXPECT_EQ(line, untouched);
  }

  // No line: an empty reply, another prefix, an error.
  for (const char* reply : {"", "#X123", "#E22"}) {
    SCOPED_TRACE(reply);
    const std::string r = reply;
    sim.Insert().RegisterCommand("CLF", [r](const std::string&, sim::CommandContext&) -> sim::Reply { return r; });
    EXPECT_FALSE(camera.ReadFocusLine(strip.data(), 12));
  }
}

}  // namespace
