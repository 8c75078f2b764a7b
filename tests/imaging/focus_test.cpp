// The live focus engine: its tables and arithmetic, and whole runs against the
// simulated insert through the real transports (carriage moves, readout
// commands, samples on the process clock, failures).

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "camera/QVCamera.h"
#include "imaging/QVCurveEditor.h"
#include "imaging/QVFocus.h"
#include "platform/Clock.h"
#include "platform/MessageService.h"
#include "simulator/MotorCommands.h"
#include "tests/imaging/ModelTestSupport.h"
#include "tests/support/ManualClock.h"
#include "tests/support/SimulatedCamera.h"
#include "tests/support/TempDir.h"
#include "tests/support/Wait.h"

using testsupport::SimulatedCamera;
using testsupport::WaitUntil;

namespace {

// --- tables -------------------------------------------------------------------------------

TEST(FocusTables, ZoomCodesAndStripWidths) {
  struct Case {
    int model, divisor;
    int codes[4];
    int widths[4];
  } cases[] = {
      {kModelMaple, 12, {11, 10, 8, 4}, {1200, 600, 300, 150}},
      {kModelLarch, 12, {11, 10, 8, 4}, {1200, 600, 300, 150}},
      {kModelCedar, 8, {7, 6, 4, 0}, {800, 400, 200, 100}},
      {kModelRowan, 11, {7, 6, 4, 0}, {275, 220, 157, 100}},
  };
  for (const Case& c : cases) {
    for (int z = 0; z < 4; ++z) {
      SCOPED_TRACE(testing::Message() << "model " << c.model << " zoom " << z);
      EXPECT_EQ(QVFocus::ZoomCode(c.model, z), c.codes[z]);
      EXPECT_EQ(QVFocus::StripWidthSensor(c.divisor, c.codes[z]), c.widths[z]);
    }
  }
}

TEST(FocusTables, CarriageTargetIsClampedBeforeItBecomesAPosition) {
  constexpr int kMax = 7536, kMin = 4480, kSpan = 3023;
  struct Case {
    int line, lines;
    uint16_t want;
  } cases[] = {
      {0, 666, kMax},
      {333, 666, static_cast<uint16_t>(kMax - kSpan / 2 - 1)},  // trunc(7536 - 1511.5)
      {666, 666, kMax - kSpan},
      {5000, 666, kMin},     // far below the travel: no wrap to a high position
      {-300, 666, kMax},     // above the top
      {40000, 1, kMin},      // the double would not fit 16 bits
      {100, 0, kMax},        // no prescan lines: no division by zero
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.line << "/" << c.lines);
    EXPECT_EQ(QVFocus::CarriageTarget(c.line, c.lines, kSpan, kMax, kMin), c.want);
  }
}

// The measure's golden values: a step edge settles on sumSq / (sumAbs / 8), a
// constant line then drains the carry by a quarter per sample.
TEST(FocusTables, MeasureOfAStepEdgeThenOfAConstantLine) {
  std::array<uint8_t, 300> edge{}, flat{};
  for (int i = 0; i < 100; ++i) {
    edge[3 * i + 1] = i < 50 ? 0 : 200;  // green: one step of 200
    flat[3 * i + 1] = 90;
  }
  // sumAbs = 8 + 200, sumSq = 40000: 40000 / 26 = 1538 per sample.
  const int16_t wantEdge[] = {384, 673, 889, 1051};
  const int16_t wantFlat[] = {788, 591, 444, 333, 249};
  int16_t measure = 0;
  int32_t carry = 0;
  for (int16_t want : wantEdge) {
    QVFocus::UpdateMeasure(edge.data(), 1, measure, carry);
    EXPECT_EQ(measure, want);
  }
  for (int16_t want : wantFlat) {
    QVFocus::UpdateMeasure(flat.data(), 1, measure, carry);
    EXPECT_EQ(measure, want);
  }
  // Red and blue (all zero) never rise.
  int16_t red = 0;
  int32_t redCarry = 0;
  QVFocus::UpdateMeasure(edge.data(), 0, red, redCarry);
  EXPECT_EQ(red, 0);
}

// --- the strip's place ------------------------------------------------------------------------

class FocusPlacement : public ::testing::Test {
 protected:
  void SetUp() override { gCamera = &camera; }
  void TearDown() override { gCamera = nullptr; }
  modeltest::TestCamera camera{kModelCedar};  // N = 8, 32x reads 100 adjacent pixels
};

TEST_F(FocusPlacement, FocusPointAndZoomKeepTheStripOnTheSensor) {
  QVFocus focus;
  const int sensor = camera.GetSensorPixels();
  focus.SetZoom(1);  // 400 sensor pixels
  int x = 0, line = 0;
  focus.GetStripPosition(x, line);
  EXPECT_EQ(x, -1);  // nothing picked yet
  EXPECT_EQ(line, -1);

  focus.SetFocusPoint(0, 10);
  EXPECT_EQ(focus.GetStripStart(), 0);
  focus.SetFocusPoint(300, 10);
  EXPECT_EQ(focus.GetStripStart(), 300 * 8 - 200);
  focus.GetStripPosition(x, line);
  EXPECT_EQ(x, 275);
  EXPECT_EQ(line, 10);
  EXPECT_EQ(focus.GetStripWidth(), 50);
  focus.SetFocusPoint(sensor / 8 - 1, 10);
  EXPECT_EQ(focus.GetStripStart(), sensor - 400);
  // Wider at the end of the line: the strip still ends at the last pixel.
  focus.SetZoom(0);
  EXPECT_EQ(focus.GetStripStart(), sensor - 800);
  // Narrower: it keeps its centre.
  focus.SetZoom(3);
  EXPECT_EQ(focus.GetStripStart(), sensor - 400 - 50);
}

// --- runs on the simulated insert ----------------------------------------------------------------

class RecordingFocusHost final : public FocusHost {
 public:
  void ReadingChanged() override { Add("reading"); }
  void ShowChannelChecks(bool r, bool g, bool b) override {
    Add(std::string("checks ") + (r ? "R" : "-") + (g ? "G" : "-") + (b ? "B" : "-"));
  }
  void ShowSpan(int pixels, double) override { Add("span " + std::to_string(pixels)); }
  void ShowFocusStart(bool go) override { Add(go ? "go on" : "go off"); }
  void EnableScanButtons(bool on) override { Add(on ? "scan on" : "scan off"); }
  void OperationDone() override { Add("done"); }
  void StripMoved() override {}
  bool TurnStageToLine(int line) override {
    Add("stage to " + std::to_string(line));
    return true;
  }
  bool IsRotatingPanoMode() override { return rotating; }
  void RunEnded(const std::string& message) override { Add("ended " + message); }

  std::atomic<bool> rotating{false};

  std::vector<std::string> Events() {
    std::lock_guard lk(mu_);
    return events_;
  }
  int Count(const std::string& e) {
    const auto v = Events();
    return static_cast<int>(std::count(v.begin(), v.end(), e));
  }
  void Clear() {
    std::lock_guard lk(mu_);
    events_.clear();
  }

 private:
  void Add(std::string e) {
    std::lock_guard lk(mu_);
    events_.push_back(std::move(e));
  }
  std::mutex mu_;
  std::vector<std::string> events_;
};

class FocusRun : public ::testing::TestWithParam<sim::Transport> {
 protected:
  void SetUp() override {
    BeginCameraRun();
    FocusHostSeam().Install(&host);
    // A slower clock than usual: the carriage's move deadline is checked on it.
    sim = std::make_unique<SimulatedCamera>(SimulatedCamera::Options{.transport = GetParam(), .clockFactor = 10.0});
    sim->Insert().WithState([](sim::CameraState& s) {
      s.values["focus-position"] = "6700";
      return false;
    });
    camera = std::make_unique<QVCamera>();
    gCamera = camera.get();
  }
  void TearDown() override {
    focus.reset();
    gCamera = nullptr;
    camera.reset();
    sim.reset();
    FocusHostSeam().Remove(&host);
    BeginCameraRun();
  }
  sim::SimulatedInsert& Insert() { return sim->Insert(); }
  uint16_t Carriage() {
    const sim::CameraState s = Insert().StateCopy();
    return sim::MotorPositionAt(s, sim::kMotorCarriage, sim->Clock().NowMs());
  }
  int CountSent(const std::string& prefix) {
    int n = 0;
    for (const std::string& c : Insert().CommandsReceived()) n += c.rfind(prefix, 0) == 0;
    return n;
  }
  int PrescanLines() {
    int lines = 0, pixels = 0, bits = 0;
    camera->GetCaptureGeometry(lines, pixels, bits);
    return lines;
  }
  int Span() { return camera->GetMaxScanLines() * camera->GetPixelPitch() / camera->GetMotorStepSize(); }
  // The prescan line whose carriage target is `position`, and back.
  int LineFor(int position) { return (camera->GetMaxCarriagePosition() - position) * PrescanLines() / Span(); }
  uint16_t TargetOf(int line) {
    return QVFocus::CarriageTarget(line, PrescanLines(), Span(), camera->GetMaxCarriagePosition(),
                                   camera->GetMinCarriagePosition());
  }
  // A focus point on the scene's bar chart at the line of `position`.
  void PickOnChart(int position) {
    focus->SetFocusPoint(camera->GetSensorPixels() * 7 / 10 / camera->GetResolutionDivisor(), LineFor(position));
  }
  // The next `command` fails as `action` says.
  void FailOnce(sim::FaultAction action, const char* command) {
    sim::Fault fault;
    fault.action = action;
    fault.command = command;
    fault.times = 1;
    Insert().AddFault(fault);
  }
  // A second on the camera's clock passes without a strip being asked for.
  void ExpectNoFurtherStrips() {
    const int strips = CountSent("CLF");
    sim->Clock().SleepMs(1000);
    EXPECT_EQ(CountSent("CLF"), strips);
  }
  FocusReading WaitForSamples(uint64_t after, int count) {
    FocusReading r;
    EXPECT_TRUE(WaitUntil([&] {
      focus->GetReading(r);
      return r.sequence >= after + static_cast<uint64_t>(count);
    }));
    return r;
  }
  void MakeEngine() {
    focus = std::make_unique<QVFocus>();
    focus->Initialize();
  }

  platform::RecordingMessageService messages;
  platform::ScopedMessageService scopedMessages{&messages};
  RecordingFocusHost host;
  std::unique_ptr<SimulatedCamera> sim;
  std::unique_ptr<QVCamera> camera;
  std::unique_ptr<QVFocus> focus;
};

INSTANTIATE_TEST_SUITE_P(Transports, FocusRun, ::testing::Values(sim::Transport::Usb, sim::Transport::Scsi),
                         [](const auto& info) { return std::string(sim::TransportName(info.param)); });

TEST_P(FocusRun, ReadoutIsProgrammedAndTheTargetApproachedFromAbove) {
  MakeEngine();
  // Outside a run nothing reaches the camera (a capture may own it).
  focus->SetRedEnabled(true);
  focus->SetZoom(2);
  focus->SetZoom(1);
  focus->StopAndWait();
  EXPECT_EQ(CountSent("E"), 0);

  // The carriage stands at 4096, below the target: up past it, then down.
  const int target = 6500;
  focus->SetFocusPoint(200, LineFor(target));
  const uint16_t want = TargetOf(LineFor(target));
  Insert().ClearLog();
  focus->Start();
  EXPECT_TRUE(focus->IsActive());
  WaitForSamples(0, 1);
  std::vector<std::string> moves;
  for (const std::string& c : Insert().CommandsReceived()) {
    if (c.rfind("MD", 0) == 0 || c.rfind("EZ", 0) == 0 || c.rfind("EK", 0) == 0) moves.push_back(c);
  }
  char up[8], down[8], start[8];
  std::snprintf(up, sizeof up, "MD%04X", want + 200);
  std::snprintf(down, sizeof down, "MD%04X", want);
  std::snprintf(start, sizeof start, "EK%04X", static_cast<unsigned>(focus->GetStripStart()));
  EXPECT_EQ(moves, (std::vector<std::string>{up, down, "EZ000A", start}));
  EXPECT_EQ(CountSent(GetParam() == sim::Transport::Usb ? "EY006C" : "EY003C"), 1);
  EXPECT_EQ(Carriage(), want);

  // From above it is one move.
  Insert().ClearLog();
  focus->SetFocusPoint(200, LineFor(target) + 20);
  ASSERT_TRUE(WaitUntil([&] { return focus->IsSampling() && CountSent("CLF") > 0; }));
  EXPECT_EQ(CountSent("MD"), 1);

  focus->StopAndWait();
  EXPECT_FALSE(focus->IsActive());
  EXPECT_EQ(Carriage(), kCarriageParkPosition);
  const auto events = host.Events();
  EXPECT_EQ(events.back(), "go on");
  EXPECT_EQ(host.Count("ended "), 0);
}

// Samples come every 150 ms on the process clock, one strip exchange each;
// after Stop none follows.
TEST_P(FocusRun, SamplesEveryPeriodUntilStopped) {
  MakeEngine();
  PickOnChart(6700);
  focus->Start();
  WaitForSamples(0, 6);
  focus->StopAndWait();
  std::vector<uint64_t> times;
  for (const sim::LogEntry& e : Insert().Log()) {
    if (e.kind == sim::RequestKind::Command && e.command == "CLF") times.push_back(e.timeMs);
  }
  ASSERT_GE(times.size(), 6u);
  // On the 150 ms grid: the i-th strip never comes before i periods after the
  // first (less half a period for the first's own delay on a busy machine).
  for (size_t i = 1; i < times.size(); ++i) EXPECT_GE(times[i] - times[0] + 75, 150 * i) << i;
  ExpectNoFurtherStrips();
}

// On a clock that moves only as the engine waits, the strips are asked for
// exactly one period apart: neither sooner nor later than 150 ms.
TEST(FocusOnManualClock, StripsComeExactlyOnePeriodApart) {
  for (const sim::Transport transport : {sim::Transport::Usb, sim::Transport::Scsi}) {
    SCOPED_TRACE(sim::TransportName(transport));
    testsupport::ManualClock clock;
    platform::ScopedClock scopedClock(&clock);
    BeginCameraRun();
    testsupport::TempDir dir("pelorin-focus-manual");
    sim::InsertConfig config;
    config.stateDir = dir.Path();
    config.clock = &clock;
    auto insert = std::make_shared<sim::SimulatedInsert>(config);
    insert->WithState([&](sim::CameraState& s) {
      s.transport = transport;
      return true;
    });
    sim::InstallSimulatedCamera(insert);
    platform::RecordingMessageService messages;
    platform::ScopedMessageService scopedMessages(&messages);
    RecordingFocusHost host;
    FocusHostSeam().Install(&host);
    const auto strips = [&] {
      std::vector<uint64_t> times;
      for (const sim::LogEntry& e : insert->Log())
        if (e.kind == sim::RequestKind::Command && e.command == "CLF") times.push_back(e.timeMs);
      return times;
    };
    {
      QVCamera camera;
      ASSERT_TRUE(camera.IsConnected());
      gCamera = &camera;
      {
        QVFocus focus;
        focus.Initialize();
        focus.SetFocusPoint(100, 50);
        focus.Start();
        EXPECT_TRUE(WaitUntil([&] { return strips().size() >= 8; }));
        focus.Shutdown();
      }
      gCamera = nullptr;
    }
    const std::vector<uint64_t> times = strips();
    ASSERT_GE(times.size(), 8u);
    for (size_t i = 1; i < times.size(); ++i) EXPECT_EQ(times[i] - times[i - 1], 150u) << i;
    EXPECT_TRUE(messages.Texts().empty());
    FocusHostSeam().Remove(&host);
    sim::InstallSimulatedCamera(nullptr);
    BeginCameraRun();
  }
}

// A toggle during a run programs the readout again; with every channel off
// the samples still read the strip and tell the page, and no measure moves.
TEST_P(FocusRun, AllChannelsOffStillReadsTheStrip) {
  MakeEngine();
  PickOnChart(6700);
  focus->Start();
  FocusReading r = WaitForSamples(0, 2);
  ASSERT_EQ(CountSent("EZ"), 1);
  focus->SetGreenEnabled(false);
  ASSERT_TRUE(WaitUntil([&] { return CountSent("EY") == 2; }));
  FocusReading before = WaitForSamples(r.sequence, 1);
  const int strips = CountSent("CLF");
  host.Clear();
  FocusReading after = WaitForSamples(before.sequence, 3);
  EXPECT_EQ(after.measures, before.measures);
  EXPECT_GT(before.measures[1], 0);
  EXPECT_GE(CountSent("CLF"), strips + 2);  // one may have been in flight when counted
  EXPECT_GE(host.Count("reading"), 3);
  focus->StopAndWait();
}

// The strip is binary: NUL and CR in it are pixels, not the reply's end.
TEST_P(FocusRun, StripWithNulAndCrIsCopiedWhole) {
  MakeEngine();
  focus->StopAndWait();
  Insert().WithState([](sim::CameraState& s) {
    s.values["focus-strip-control-bytes"] = "1";
    return false;
  });
  ASSERT_EQ(focus->Sample(), 0);
  FocusReading r;
  focus->GetReading(r);
  ASSERT_TRUE(r.valid);
  if (GetParam() == sim::Transport::Scsi) {
    EXPECT_EQ(r.strip[0], 0x00);
    EXPECT_EQ(r.strip[1], 0x0D);
    EXPECT_EQ(r.strip[2], 0x00);
  }
  // The rest of the strip is the scene's, not the zeros behind a cut text.
  EXPECT_NE(std::count(r.strip.begin() + 3, r.strip.end(), 0), 297);
}

// Over USB the strip is big-endian words mapped through a curve built from
// the curve editor's handles when the run started; the same levels sent as
// those bytes over SCSI give the same line.
TEST(FocusTransports, UsbWordsMatchTheirBytesOverScsi) {
  QVCurveEditor editor;
  const int32_t handles[5][2] = {{0, 0}, {60, 30}, {128, 160}, {200, 230}, {255, 255}};
  ASSERT_TRUE(editor.SetHandles(handles, 5));
  ColorCorrectingToneCurve curve, plain;
  CurvePoint points[kMaxCurvePoints];
  const int count = editor.GetHandles(points);
  ASSERT_TRUE(curve.SetPoints(points, count));
  for (ColorCorrectingToneCurve* c : {&curve, &plain}) {
    c->SetInputBits(16);
    c->BuildLut();
  }
  std::string usb, scsi;
  std::array<uint8_t, 300> withDefault{};
  for (int i = 0; i < 300; ++i) {
    const auto level = static_cast<uint16_t>((i % 7) * 9000 + 1234 + (i / 3) * 37);  // high != low byte
    usb.push_back(static_cast<char>(level >> 8));
    usb.push_back(static_cast<char>(level & 0xFF));
    scsi.push_back(static_cast<char>(curve.MapLut8(level)));
    withDefault[i] = plain.MapLut8(level);
  }
  std::vector<FocusReading> readings;
  for (auto [transport, strip] : {std::pair{sim::Transport::Usb, usb}, std::pair{sim::Transport::Scsi, scsi}}) {
    SimulatedCamera sim({.transport = transport});
    sim.Insert().RegisterCommand("CLF", [strip = strip](const std::string&, sim::CommandContext&) -> sim::Reply {
      return "#F" + strip;
    });
    QVCamera camera;
    gCamera = &camera;
    gCurveEditor = &editor;
    {
      QVFocus focus;
      focus.SetRedEnabled(true);
      focus.SetGreenEnabled(true);
      focus.SetBlueEnabled(true);
      focus.SetFocusPoint(100, 100);
      focus.Start();
      FocusReading r;
      EXPECT_TRUE(WaitUntil([&] {
        focus.GetReading(r);
        return r.sequence >= 2;
      }));
      readings.push_back(r);
      focus.StopAndWait();
    }
    gCurveEditor = nullptr;
    gCamera = nullptr;
  }
  EXPECT_EQ(readings[0].strip, readings[1].strip);
  EXPECT_NE(readings[0].strip, withDefault);  // the editor's curve, not the default one
  EXPECT_GT(readings[0].measures[1], 0);
  EXPECT_GT(readings[1].measures[1], 0);
}

// A failed sample ends the run completely: not active, carriage parked, Go
// back, the scan buttons back; no further strip is asked for.
TEST_P(FocusRun, FailedSampleStopsTheRunAndParks) {
  MakeEngine();
  PickOnChart(6700);
  focus->Start();
  WaitForSamples(0, 2);
  sim::Fault cut;
  cut.action = sim::FaultAction::Short;
  cut.request = sim::RequestKind::Reply;
  cut.command = "CLF";
  cut.bytes = 120;  // "#F" and part of the strip
  Insert().AddFault(cut);
  host.Clear();
  ASSERT_TRUE(WaitUntil([&] { return host.Count("ended ") == 1; }));
  EXPECT_FALSE(focus->IsActive());
  EXPECT_EQ(Carriage(), kCarriageParkPosition);
  const auto events = host.Events();
  const std::vector<std::string> tail(events.end() - 4, events.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"reading", "scan on", "go on", "ended "}));
  FocusReading r;
  focus->GetReading(r);
  EXPECT_FALSE(r.valid);
  ExpectNoFurtherStrips();
}

// A carriage that never answers its move: the wait ends at its deadline (the
// camera's 10 s for a move, which the distance at the guessed cruise rate and
// the margin would not reach here), the move is stopped, the user is told and
// the run ends.
TEST_P(FocusRun, CarriageThatDoesNotAnswerStopsTheRun) {
  MakeEngine();
  PickOnChart(6700);
  FailOnce(sim::FaultAction::NoReply, "CMV");
  Insert().ClearLog();
  focus->Start();
  ASSERT_TRUE(WaitUntil([&] { return host.Count("ended The carriage did not respond.") == 1; }));
  EXPECT_FALSE(focus->IsActive());
  uint64_t moveAt = 0, stopAt = 0;
  for (const sim::LogEntry& e : Insert().Log()) {
    if (e.kind != sim::RequestKind::Command) continue;
    if (e.command == "CMV" && !moveAt) moveAt = e.timeMs;
    if (e.command == "CMS") stopAt = e.timeMs;
  }
  ASSERT_GT(stopAt, moveAt);
  // The move up to the target + 200: at 1000 steps a second and 2 s it would
  // be given under 5 s; a real carriage may take the camera's 10 s.
  const int distance = std::min(TargetOf(LineFor(6700)) + 200, 7536) - kCarriageParkPosition;
  ASSERT_LT(distance + 2000, 10000);
  // The camera layer counts its reply window in whole 1/60 s ticks, so the
  // wait may end up to one tick short of the milliseconds.
  EXPECT_GE(stopAt - moveAt + 17, 10000u);
  EXPECT_LT(stopAt - moveAt, 60000u);
  const auto texts = messages.Texts();
  EXPECT_NE(std::find(texts.begin(), texts.end(), QVFocus::kCarriageNotRespondingText), texts.end());
  EXPECT_EQ(CountSent("CLF"), 0);
}

// A status query that fails before a move is the move's failure: nothing is
// driven and the run ends with the message; the controls come back.
TEST_P(FocusRun, FailedStatusBeforeTheMoveEndsTheRun) {
  MakeEngine();
  PickOnChart(6700);
  FailOnce(sim::FaultAction::Error, "CS");
  Insert().ClearLog();
  host.Clear();
  focus->Start();
  ASSERT_TRUE(WaitUntil([&] { return host.Count("ended The carriage did not respond.") == 1; }));
  EXPECT_FALSE(focus->IsActive());
  EXPECT_EQ(CountSent("MD"), 1);  // only the park after the failure
  EXPECT_EQ(CountSent("CLF"), 0);
  const auto events = host.Events();
  const std::vector<std::string> tail(events.end() - 3, events.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"scan on", "go on", "ended The carriage did not respond."}));
}

// In a panorama mode that turns the stage the carriage goes to the middle of
// its travel and the stage, not the carriage, goes to the line.
TEST_P(FocusRun, RotatingPanoramaCentresTheCarriageAndTurnsTheStage) {
  MakeEngine();
  host.rotating = true;
  PickOnChart(6700);
  Insert().ClearLog();
  host.Clear();
  focus->Start();
  WaitForSamples(0, 1);
  char middle[8];
  std::snprintf(middle, sizeof middle, "MD%04X", camera->GetMaxCarriagePosition() - Span() / 2);
  const auto sent = Insert().CommandsReceived();
  EXPECT_EQ(std::count_if(sent.begin(), sent.end(), [](const std::string& c) { return c.rfind("MD", 0) == 0; }), 1);
  EXPECT_NE(std::find(sent.begin(), sent.end(), middle), sent.end());
  EXPECT_EQ(host.Count("stage to " + std::to_string(LineFor(6700))), 1);
  focus->StopAndWait();
  EXPECT_EQ(Insert().CommandsReceived().back(), "CMX01");  // the stage selected again after the park
}

// End to end: stepping the focus line through the scene's depth, the highest
// settled measure comes at the scene's sharpest carriage position.
TEST_P(FocusRun, FindsTheScenesSharpestCarriagePosition) {
  MakeEngine();
  focus->SetZoom(3);  // 32x: the edges' width shows in strip pixels
  PickOnChart(6200);
  focus->Start();
  int best = 0, bestMeasure = -1;
  for (int position = 6300; position <= 7100; position += 100) {
    PickOnChart(position);  // restarts the run at the new line
    ASSERT_TRUE(WaitUntil([&] { return focus->IsSampling(); }));
    FocusReading r;
    focus->GetReading(r);
    r = WaitForSamples(r.sequence, 16);
    SCOPED_TRACE(testing::Message() << position << ": " << r.measures[1]);
    if (r.measures[1] > bestMeasure) {
      bestMeasure = r.measures[1];
      best = position;
    }
  }
  focus->StopAndWait();
  EXPECT_EQ(best, 6700);
  // Each new point during the run told the page to clear its peaks.
  FocusReading last;
  focus->GetReading(last);
  EXPECT_EQ(last.peaksGeneration, 9u);
}

// Shutdown during a run parks the carriage and tells nobody anything: none
// of a run's end notices (the buttons back, done, ended).  A sample the worker
// was already taking when the shutdown came may still report its reading.
TEST_P(FocusRun, ShutdownParksAndIsSilent) {
  MakeEngine();
  PickOnChart(6700);
  focus->Start();
  WaitForSamples(0, 1);
  host.Clear();
  focus->Shutdown();
  EXPECT_FALSE(focus->IsActive());
  EXPECT_EQ(Carriage(), kCarriageParkPosition);
  for (const std::string& e : host.Events()) EXPECT_EQ(e, "reading");
  focus->Start();  // refused once shut down
  EXPECT_FALSE(focus->IsActive());
}

}  // namespace
