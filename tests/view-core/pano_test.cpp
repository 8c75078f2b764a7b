// The turntable: move plans, jogs, unwinding and panorama arithmetic as
// tables; the controller against the simulated insert on a clock that moves
// only as the controller waits (calibration, faults, re-zeroing, modes,
// clamps).
#include <gtest/gtest.h>

#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "camera/CameraError.h"
#include "camera/QVCamera.h"
#include "imaging/QVSize.h"
#include "platform/Clock.h"
#include "platform/MessageService.h"
#include "platform/Sound.h"
#include "simulator/MotorCommands.h"
#include "simulator/StageCommands.h"
#include "tests/support/HeldCommand.h"
#include "tests/support/ManualClock.h"
#include "tests/support/TempDir.h"
#include "tests/support/Wait.h"
#include "view/core/PanoGeometry.h"
#include "view/core/QVPanoControl.h"
#include "view/core/ViewState.h"

namespace {

using pano::Jog;
using pano::MoveKind;

pano::StageProfile Small() {
  pano::StageProfile p;
  pano::BuiltInProfile(pano::kSmallStage, p);
  return p;
}

// --- pure arithmetic --------------------------------------------------------------

TEST(PanoMoves, KindAndTargetByDistance) {
  // Overshoots 67 / 1; d = current - target.  The stage is aimed past the
  // target by the overshoot it runs on, against the direction of travel.
  struct Case {
    int32_t current, target;
    MoveKind kind;
    int32_t commanded;
  };
  const Case cases[] = {
      {20000, 20000, MoveKind::kNone, 0},       // d = 0: nothing
      {20001, 20000, MoveKind::kFine, 20000},   // 1 and 2: straight to the target
      {19999, 20000, MoveKind::kFine, 20000},
      {20002, 20000, MoveKind::kFine, 20000},
      {19998, 20000, MoveKind::kFine, 20000},
      {20003, 20000, MoveKind::kFine, 20001},   // 3..133: fine, 1 short
      {19997, 20000, MoveKind::kFine, 19999},
      {20133, 20000, MoveKind::kFine, 20001},
      {19867, 20000, MoveKind::kFine, 19999},
      {20134, 20000, MoveKind::kCoarse, 20067}, // 134 and more: coarse, 67 short
      {19866, 20000, MoveKind::kCoarse, 19933},
      {49152, 4096, MoveKind::kCoarse, 4163},   // 45056 down: not the wrong way round
      {4096, 49152, MoveKind::kCoarse, 49085},  // 45056 up
      {30000, 70000, MoveKind::kCoarse, 49085}, // targets are clamped to the travel
      {30000, -5, MoveKind::kCoarse, 4163},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.current << " -> " << c.target);
    const pano::MovePlan plan = pano::PlanBacklashMove(Small(), c.current, c.target, 67, 1);
    EXPECT_EQ(plan.kind, c.kind);
    if (c.kind != MoveKind::kNone) {
      EXPECT_EQ(plan.commanded, c.commanded);
    }
  }
}

TEST(PanoMoves, JogsTurnTheOtherWayFromRight) {
  struct Case {
    Jog jog;
    int rotation;
    MoveKind kind;
    int32_t target;
  };
  const Case cases[] = {
      {Jog::kUp, 0, MoveKind::kFine, 4096},          {Jog::kDown, 0, MoveKind::kFine, 49152},
      {Jog::kUpFast, 0, MoveKind::kCoarse, 4096},    {Jog::kDownFast, 0, MoveKind::kCoarse, 49152},
      {Jog::kUp, 3, MoveKind::kFine, 49152},         {Jog::kDown, 3, MoveKind::kFine, 4096},
      {Jog::kUpFast, 3, MoveKind::kCoarse, 49152},   {Jog::kDownFast, 3, MoveKind::kCoarse, 4096},
      {Jog::kUp, 1, MoveKind::kFine, 4096},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << static_cast<int>(c.jog) << " rotation " << c.rotation);
    EXPECT_EQ(pano::PlanJog(Small(), c.jog, c.rotation), (pano::JogPlan{c.kind, c.target}));
  }
}

TEST(PanoMoves, RolloutCounterUnwindsToTheNearerSide) {
  const double spd = pano::StepsPerDegree(Small());
  const int32_t start = 29624;
  // 300 degrees above the start is 60 degrees below it.
  const int32_t unwound = pano::UnwindCounter(start + pano::TruncToInt32(300 * spd), start, spd);
  EXPECT_NEAR((unwound - start) / spd, -60.0, 0.05);
  EXPECT_EQ(pano::PlanBacklashMove(Small(), unwound, start, 67, 1).kind, MoveKind::kCoarse);
  EXPECT_LT(pano::PlanBacklashMove(Small(), unwound, start, 67, 1).commanded - unwound, 61 * spd);  // up
  EXPECT_NEAR((pano::UnwindCounter(start - pano::TruncToInt32(200 * spd), start, spd) - start) / spd, 160.0, 0.05);
  EXPECT_EQ(pano::UnwindCounter(start + 100, start, spd), start + 100);  // near: unchanged
}

TEST(PanoGeometry, ObjectStepsPreviewAngleAndConversions) {
  struct Case {
    double total;
    int frames;
    double step;
  };
  const Case cases[] = {{360, 12, 30.0}, {180, 12, 180.0 / 11}, {180, 1, 0.0}, {360, 1, 360.0}, {90, 4, 30.0}};
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(pano::ObjectStepAngle(c.total, c.frames), c.step) << c.frames;
  EXPECT_NEAR(pano::ObjectStepAngle(180, 12), 16.36, 0.005);
  EXPECT_NEAR(pano::PreviewAngle(100.0), 39.6, 0.01);
  // Small stage: a = 2618, 1e-7 rad per step: 66.67 steps per degree.
  EXPECT_NEAR(pano::StepsPerDegree(Small()), 66.6665, 1e-3);
  EXPECT_EQ(pano::ExtentSteps(Small(), 90.0), 5999);
  EXPECT_EQ(pano::StartPosition(Small(), 90.0), 26624 + 2999);
  // 100 mm at a pitch of 12 um: 145.44 lines per degree.
  EXPECT_NEAR(pano::LinesPerDegree(100.0, 1200), 145.444, 1e-3);
}

TEST(PanoGeometry, ProfilesAreValidatedBeforeUse) {
  for (int type : {pano::kLargeStage, pano::kSmallStage, pano::kOrbitrexStage}) {
    pano::StageProfile p;
    ASSERT_TRUE(pano::BuiltInProfile(type, p));
    EXPECT_EQ(pano::ProfileProblem(p, pano::kExtentMax), "") << type;  // the widest sweep fits
  }
  pano::StageProfile keep = Small();
  EXPECT_FALSE(pano::BuiltInProfile(pano::kCustomStage, keep));
  EXPECT_EQ(keep, Small());
  struct Case {
    pano::StageProfile profile;
    const char* why;
  };
  pano::StageProfile zeroA = Small(), crossed = Small(), offCentre = Small(), narrow = Small();
  zeroA.a = 0;
  crossed.minimum = 50000;
  offCentre.centre = 100;
  narrow.minimum = 26000;
  narrow.maximum = 27000;
  for (const Case& c : {Case{zeroA, "step angle"}, Case{crossed, "minimum"}, Case{offCentre, "centre"},
                        Case{narrow, "does not fit"}})
    EXPECT_NE(pano::ProfileProblem(c.profile, 90.0).find(c.why), std::string::npos) << c.why;
}

// --- the controller on the simulated insert --------------------------------------

struct RecordingPanoHost final : PanoHost {
  std::mutex mu;
  std::vector<std::string> events;
  bool super = false;
  int captureState = kCaptureIdle;
  void Note(const std::string& e) {
    std::lock_guard lk(mu);
    events.push_back(e);
  }
  int Count(const std::string& e) {
    std::lock_guard lk(mu);
    return static_cast<int>(std::count(events.begin(), events.end(), e));
  }
  bool IsSuperPrescan() override { return super; }
  int CaptureState() override { return captureState; }
  void ShowPositionMarker(bool on, bool) override { Note(on ? "marker on" : "marker off"); }
  std::function<void()> onRedraw;
  void RedrawView() override {
    if (onRedraw) onRedraw();
  }
  void PostStatusText(const std::string& text) override { Note("status " + text); }
  void DisableAllControls() override { Note("disable"); }
  void EnableAllControls() override { Note("enable"); }
  void ShowPanoModeStatus() override { Note("mode status"); }
};

struct RecordingPage final : PanoPage {
  std::vector<std::string> events;
  double focal = 0, extent = 0;
  std::string previewAngle;
  void ShowSceneFocalLength(double v) override { focal = v; }
  void ShowPreviewExtent(double v) override { extent = v; }
  void ShowScenePreviewAngle(const std::string& t) override { previewAngle = t; }
  void SelectTab(int tab) override { events.push_back("tab " + std::to_string(tab)); }
  void SelectPage(int page) override { events.push_back("page " + std::to_string(page)); }
};

struct CountingBeeps final : platform::SoundService {
  int beeps = 0;
  CountingBeeps() { platform::SetSoundService(this); }
  ~CountingBeeps() override { platform::SetSoundService(nullptr); }
  void Beep(int, int) override { ++beeps; }
  void PlayFile(const std::string&) override {}
};

// The simulated insert on a clock that moves only as the controller waits
// (installed as the process clock too): every move, deadline and pause comes
// out exact, however busy the machine is.
struct InsertOnManualClock {
  explicit InsertOnManualClock(uint32_t replyLatencyMs = 0) {
    sim::InsertConfig config;
    config.stateDir = dir.Path();
    config.clock = &clock;
    config.replyLatencyMs = replyLatencyMs;
    insert = std::make_shared<sim::SimulatedInsert>(config);
    sim::InstallSimulatedCamera(insert);
  }
  ~InsertOnManualClock() { sim::InstallSimulatedCamera(nullptr); }
  InsertOnManualClock(const InsertOnManualClock&) = delete;
  InsertOnManualClock& operator=(const InsertOnManualClock&) = delete;
  sim::SimulatedInsert& Insert() { return *insert; }
  testsupport::ManualClock& Clock() { return clock; }

  testsupport::ManualClock clock;
  platform::ScopedClock scopedClock{&clock};
  testsupport::TempDir dir{"pelorin-pano"};
  std::shared_ptr<sim::SimulatedInsert> insert;
};

class PanoControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BeginCameraRun();
    camera_ = std::make_unique<QVCamera>();
    ASSERT_TRUE(camera_->IsConnected());
    gCamera = camera_.get();
    PanoHostSeam().Install(&host_);
    PanoPageSeamSlot().Install(&page_);
    pano_.InitDefaults();
  }
  void TearDown() override {
    PanoPageSeamSlot().Remove(&page_);
    PanoHostSeam().Remove(&host_);
    gCamera = nullptr;
    BeginCameraRun();
  }
  void SetStageValue(const char* key, long v) {
    sim_.Insert().WithState([&](sim::CameraState& s) {
      sim::SetStageValue(s, key, v);
      return true;
    });
  }
  // The stage's counter as the camera reports it (the stage selected).
  int32_t Counter() {
    camera_->SelectStageMotor();
    return camera_->ReadMotorPosition();
  }
  long Physical() { return sim::StagePhysicalSteps(sim_.Insert().StateCopy(), sim_.Clock().NowMs()); }
  std::vector<std::string> Commands() { return sim_.Insert().CommandsReceived(); }
  static int CountOf(const std::vector<std::string>& v, const std::string& s) {
    return static_cast<int>(std::count(v.begin(), v.end(), s));
  }

  InsertOnManualClock sim_;
  platform::RecordingMessageService messages_;
  platform::ScopedMessageService scopedMessages_{&messages_};
  CountingBeeps beeps_;
  RecordingPanoHost host_;
  RecordingPage page_;
  std::unique_ptr<QVCamera> camera_;
  QVPanoControl pano_;
};

TEST_F(PanoControlTest, CalibrationMeasuresTheStagesOvershoots) {
  SetStageValue("stage-coarse-overshoot", 80);
  SetStageValue("stage-fine-overshoot", 3);
  pano_.StartSceneMode();
  ASSERT_EQ(Counter(), pano_.StartPosition());
  ASSERT_TRUE(pano_.Calibrate());
  EXPECT_EQ(pano_.CoarseOvershoot(), 80);
  EXPECT_EQ(pano_.FineOvershoot(), 3);
  EXPECT_EQ(host_.Count("status Calibration: 80, 3"), 1);
  EXPECT_EQ(Counter(), pano_.StartPosition());  // back at the sweep start, on the new values
  EXPECT_TRUE(messages_.Texts().empty());
}

TEST_F(PanoControlTest, ImplausibleOrFailedCalibrationKeepsTheOldValues) {
  struct Case {
    const char* what;
    long coarse, fine;
    bool stuck;
  };
  for (const Case& c : {Case{"coarse too large", 300, 1, false}, Case{"fine too large", 67, 30, false},
                        Case{"stage stuck", 67, 1, true}}) {
    SCOPED_TRACE(c.what);
    pano_.SetOvershoots(67, 1);
    SetStageValue("stage-coarse-overshoot", c.coarse);
    SetStageValue("stage-fine-overshoot", c.fine);
    SetStageValue("stage-stuck", c.stuck ? 1 : 0);
    messages_.Clear();
    pano_.StartSceneMode();
    EXPECT_FALSE(pano_.Calibrate());
    EXPECT_EQ(pano_.CoarseOvershoot(), 67);
    EXPECT_EQ(pano_.FineOvershoot(), 1);
    const auto texts = messages_.Texts();
    EXPECT_TRUE(std::find(texts.begin(), texts.end(), QVPanoControl::kCalibrationFailedText) != texts.end());
    pano_.Stop();
    SetStageValue("stage-stuck", 0);
  }
}

// A reading asked for before the move's deadline but answered after it (the
// thread was not run meanwhile) is not the last: the next reading, which
// finds the stage at rest, ends the move well.
TEST_F(PanoControlTest, AReadingAnsweredAfterTheDeadlineIsNotTheLast) {
  const uint64_t deadlineMs = 3933u * 1000 / 2048 + QVPanoControl::kWaitMarginMs;
  pano_.StartSceneMode();
  SetStageValue("stage-stuck", 1);
  messages_.Clear();
  testsupport::ManualClock& clock = sim_.Clock();
  uint64_t moveSeen = 0, stalledAt = 0;
  bool freed = false;
  sim_.Insert().AddClockHook([&](sim::CameraState& s, uint64_t now) {
    if (!moveSeen && s.motorSelection == 1 && sim::MotorMovingAt(s, now)) moveSeen = now;
    if (!moveSeen || freed) return false;
    // (The move is first seen by the status query after its 250 ms settle.)
    if (!stalledAt && now + 150 + 250 >= moveSeen + deadlineMs) {
      // This reading takes a second: its answer comes after the deadline.
      stalledAt = now;
      clock.Advance(1000);
      return false;
    }
    if (stalledAt && now >= stalledAt + 1075) {  // the reading after it
      sim::SetStageValue(s, "stage-stuck", 0);
      freed = true;
      return true;
    }
    return false;
  });
  EXPECT_TRUE(pano_.BacklashMove(pano_.StartPosition() - 4000));
  EXPECT_NE(stalledAt, 0u);
  EXPECT_TRUE(freed);
  EXPECT_TRUE(messages_.Texts().empty());
  EXPECT_EQ(CountOf(Commands(), "CMS"), 0);
}

// The camera lock held by another thread through a reading of the move (the
// panel's poll in its pass): that reading is not had, since nothing was asked,
// and the next one, once the lock is free, finds the move going on to its end.
TEST_F(PanoControlTest, AReadingThatCannotHaveTheCameraLockIsNoAnswer) {
  pano_.StartSceneMode();
  messages_.Clear();
  // The other thread stands inside its status exchange, the camera lock held,
  // from the first pause of the move to the second.
  testsupport::HeldCommand hold(sim_.Insert(), "lock holder");
  // (The held exchange keeps the insert's lock too: nothing here reads the
  // insert until it is let go.)
  std::thread holder;
  int redraws = 0;
  uint64_t heldAt = 0, releasedAt = 0;
  host_.onRedraw = [&] {
    if (++redraws == 1) {
      holder = std::thread([&] {
        pthread_setname_np(pthread_self(), "lock holder");
        camera_->ReadStatus();
      });
      ASSERT_TRUE(testsupport::WaitUntil([&] { return hold.Held(); }));
      heldAt = sim_.Clock().NowMs();
    } else if (redraws == 2) {
      releasedAt = sim_.Clock().NowMs();
      hold.Release();
      holder.join();
    }
  };
  const bool moved = pano_.BacklashMove(pano_.StartPosition() - 4000);
  host_.onRedraw = nullptr;
  if (holder.joinable()) {
    hold.Release();
    holder.join();
  }
  EXPECT_TRUE(moved);
  ASSERT_GE(redraws, 2);
  // Between the two pauses the only status query the insert had is the
  // holder's: the reading without the lock sent nothing.
  int queries = 0;
  for (const sim::LogEntry& e : sim_.Insert().Log())
    queries += e.kind == sim::RequestKind::Command && e.command == "CS" && e.timeMs >= heldAt && e.timeMs < releasedAt;
  EXPECT_EQ(queries, 1);
  EXPECT_GE(releasedAt, heldAt + 1000);  // the whole wait for the lock
  EXPECT_TRUE(messages_.Texts().empty()) << messages_.Texts()[0];
  EXPECT_EQ(CountOf(Commands(), "CMS"), 0);
}

// A stop whose camera lock another thread's exchange keeps for good (held at
// the insert) is asked again for a minute of the clock and then said to have
// failed: it is never dropped without a word.
TEST_F(PanoControlTest, AStopThatNeverHasTheCameraLockSaysSoAfterAMinute) {
  pano_.StartSceneMode();
  messages_.Clear();
  testsupport::HeldCommand hold(sim_.Insert(), "lock holder");
  std::thread holder([&] {
    pthread_setname_np(pthread_self(), "lock holder");
    camera_->ReadStatus();
  });
  ASSERT_TRUE(testsupport::WaitUntil([&] { return hold.Held(); }));
  const uint64_t before = sim_.Clock().NowMs();
  pano_.StopMotor();
  const uint64_t after = sim_.Clock().NowMs();
  hold.Release();
  holder.join();
  EXPECT_GE(after - before, 60000u);
  EXPECT_EQ(messages_.Texts(), std::vector<std::string>{QVPanoControl::kStopFailedText});
  EXPECT_EQ(CountOf(Commands(), "CMS"), 0);
}

TEST_F(PanoControlTest, AStageThatStopsAnsweringEndsTheMoveWithAMessage) {
  // 4000 steps down: a coarse move of 3933 steps at 2048 a second, and the
  // margin; the move settles 250 ms before the first status query, whose
  // time-out is 200 ticks (counted whole: one may be short).
  const uint64_t deadlineMs = 3933u * 1000 / 2048 + QVPanoControl::kWaitMarginMs;
  const uint64_t statusTimeoutMs = 250 + 199u * 1000 / 60;
  struct Case {
    const char* what;
    bool stuck;
    bool statusTimeout;
    uint64_t stopAfterMs, stopBeforeMs;  // from the move's answer to the stop sent
  };
  // (Each status query takes a 50 ms poll, the wait between them 50 more.)
  for (const Case& c : {Case{"motor stuck busy: at the move's deadline", true, false, deadlineMs, deadlineMs + 200},
                        Case{"status query times out mid-move: before it", false, true, statusTimeoutMs, deadlineMs}}) {
    SCOPED_TRACE(c.what);
    pano_.StartSceneMode();
    SetStageValue("stage-stuck", c.stuck ? 1 : 0);
    if (c.statusTimeout) sim_.Insert().AddFault(*sim::ParseFault("no-reply command=CS nth=2"));
    messages_.Clear();
    sim_.Insert().ClearLog();
    EXPECT_FALSE(pano_.BacklashMove(pano_.StartPosition() - 4000));
    uint64_t answered = 0, stopped = 0;
    bool sent = false;
    for (const sim::LogEntry& e : sim_.Insert().Log()) {
      if (e.kind == sim::RequestKind::Command && e.command == "CMG") sent = true;
      if (sent && !answered && e.kind == sim::RequestKind::Reply) answered = e.timeMs;
      if (e.kind == sim::RequestKind::Command && e.command == "CMS") stopped = e.timeMs;
    }
    ASSERT_GT(answered, 0u);
    ASSERT_GT(stopped, answered);
    EXPECT_GE(stopped - answered, c.stopAfterMs);
    EXPECT_LT(stopped - answered, c.stopBeforeMs);
    const auto texts = messages_.Texts();
    EXPECT_TRUE(std::find(texts.begin(), texts.end(), QVPanoControl::kNoResponseText) != texts.end());
    EXPECT_EQ(CountOf(Commands(), "CMS"), 1);  // the motor was told to stop
    EXPECT_EQ(host_.events.back(), "marker off");
    sim_.Insert().ClearFaults();
    SetStageValue("stage-stuck", 0);
    BeginCameraRun();
    pano_.Stop();
  }
  // The controls come back after a failed move to the start.
  SetStageValue("stage-stuck", 1);
  pano_.StartSceneMode();
  camera_->SelectStageMotor();
  pano_.SetPositionCounter(pano_.StartPosition() + 3000);
  const int enables = host_.Count("enable");
  EXPECT_FALSE(pano_.MoveToStart());
  EXPECT_EQ(host_.Count("enable"), enables + 1);
}

TEST_F(PanoControlTest, RezeroFollowsTheSweepReferenceUnlessItFails) {
  pano_.StartSceneMode();
  pano_.SetReturnAfterScan(false);
  const int32_t start = pano_.StartPosition();
  // The sweep began 1200 steps above where the stage stands now.
  pano_.SetPositionCounter(20000);
  sim_.Insert().WithState([](sim::CameraState& s) {
    s.motorReference = 21200;
    return true;
  });
  pano_.RezeroAtCurrent();
  EXPECT_EQ(Counter(), start - 1200);  // where the sweep began is the start

  // A failed "MT": the counter stays, the camera's error is what shows.
  pano_.SetPositionCounter(20000);
  sim_.Insert().AddFault(*sim::ParseFault("error command=MT code=02"));
  sim_.Insert().ClearLog();
  messages_.Clear();
  pano_.RezeroAtCurrent();
  EXPECT_EQ(Counter(), 20000);
  EXPECT_EQ(CountOf(Commands(), "CMP"), 0);
  ASSERT_EQ(messages_.Texts().size(), 1u);
  EXPECT_EQ(messages_.Texts()[0].rfind("Camera Reported Error", 0), 0u) << messages_.Texts()[0];
  sim_.Insert().ClearFaults();
  pano_.WaitAndRezero();
  EXPECT_EQ(Counter(), start - 1200 - pano_.CropOffsetSteps());  // the after-scan variant
}

TEST_F(PanoControlTest, RolloutStartUnwindsInsteadOfTurningMostOfACircle) {
  pano_.StartRolloutMode();
  const int32_t start = pano_.StartPosition();
  const double spd = pano_.StepsPerDegree();
  pano_.SetPositionCounter(start + pano::TruncToInt32(300 * spd));
  const long physicalBefore = Physical();
  ASSERT_TRUE(pano_.MoveToStart());
  EXPECT_EQ(Counter(), start);
  EXPECT_NEAR((Physical() - physicalBefore) / spd, 60.0, 0.5);  // up 60 degrees, not down 300
}

TEST_F(PanoControlTest, ModesPassThroughSceneAndLeaveOnTheCarriage) {
  EXPECT_EQ(pano_.PanoMode(), 0);
  pano_.StartObjectMode();
  EXPECT_EQ(pano_.PanoMode(), 3);
  EXPECT_EQ(page_.events, (std::vector<std::string>{"page 4", "tab 0", "tab 2"}));
  EXPECT_EQ(Counter(), pano_.StartPosition());  // the Scene start aligned the counter
  pano_.StartRolloutMode();  // from another mode straight over
  EXPECT_EQ(pano_.PanoMode(), 2);
  page_.events.clear();
  pano_.Stop();
  EXPECT_EQ(pano_.PanoMode(), 0);
  EXPECT_EQ(pano_.LatentMode(), 2);
  EXPECT_EQ(page_.events, (std::vector<std::string>{"page 0"}));
  EXPECT_EQ(camera_->MotorSelection(), kMotorSelectCarriage);
  pano_.ResumeMode();
  EXPECT_EQ(pano_.PanoMode(), 2);
  EXPECT_GE(host_.Count("mode status"), 5);
}

TEST_F(PanoControlTest, ValuesAreClampedFromFieldsAndPreferences) {
  EXPECT_FALSE(pano_.SetFocalLength(1000));
  EXPECT_EQ(pano_.FocalLength(), 600);
  EXPECT_EQ(page_.focal, 600);
  EXPECT_FALSE(pano_.SetFocalLength(1.5));
  EXPECT_EQ(page_.focal, 2);
  EXPECT_TRUE(pano_.SetFocalLength(100));
  EXPECT_EQ(page_.previewAngle, "39.60 deg");
  EXPECT_FALSE(pano_.SetSceneExtent(500));
  EXPECT_EQ(pano_.Extent(), 450);

  PanoPreferences prefs;
  prefs.focalLength = 5000;
  prefs.scanExtent = 1;
  prefs.rolloutHeight = 0.5;
  prefs.rolloutDiameter = 1e9;
  prefs.numImages = -4;
  prefs.numDegrees = 1e12;
  EXPECT_TRUE(pano_.LoadFromPreferences(prefs));
  EXPECT_EQ(pano_.FocalLength(), 600);
  EXPECT_EQ(pano_.Extent(), 10);
  EXPECT_EQ(pano_.RolloutHeight(), 10);
  EXPECT_EQ(pano_.RolloutDiameter(), 1000);
  EXPECT_EQ(pano_.GetFrameCount(), 1);
  EXPECT_EQ(pano_.TotalAngle(), 32767);

  // A custom profile that cannot work keeps the built-in one, with a warning.
  prefs = PanoPreferences{};
  prefs.stageType = pano::kCustomStage;
  prefs.motorParams = Small();
  prefs.motorParams.a = 0;
  EXPECT_FALSE(pano_.LoadFromPreferences(prefs));
  EXPECT_EQ(pano_.GetStageType(), pano::kSmallStage);
  EXPECT_EQ(pano_.Profile(), Small());
  ASSERT_EQ(messages_.Texts().size(), 1u);
  EXPECT_NE(messages_.Texts()[0].find("custom stage profile"), std::string::npos);
  prefs.motorParams = Small();
  prefs.motorParams.maximum = 40000;
  EXPECT_TRUE(pano_.LoadFromPreferences(prefs));
  EXPECT_EQ(pano_.GetStageType(), pano::kCustomStage);
  EXPECT_EQ(pano_.Profile().centre, 4096 + (40000 - 4096) / 2);
}

TEST_F(PanoControlTest, ObjectStepsTurnDownAndStopAtTheTravel) {
  pano_.StartObjectMode();
  pano_.ApplyFrameCount(4);  // 90 degrees
  const int32_t start = Counter();
  ASSERT_TRUE(pano_.RotateOneStep());
  EXPECT_EQ(camera_->MotorSelection(), kMotorSelectCarriage);  // the carriage again after the step
  EXPECT_EQ(Counter(), start - pano::TruncToInt32(pano_.StepsPerDegree() * 90));
  pano_.SetPositionCounter(4200);
  ASSERT_TRUE(pano_.RotateOneStep());
  EXPECT_EQ(Counter(), 4096);  // the end of the travel, never wrapped round
  EXPECT_TRUE(pano_.TurnStageToLine(1000000));
  EXPECT_EQ(Counter(), 4096);
}

TEST_F(PanoControlTest, SquareRolloutScalesByTheCropAndBeepsWithoutOne) {
  const double focal = pano_.FocalLength(), diameter = pano_.RolloutDiameter();
  pano_.MakeRolloutSquare();  // no size model: no crop
  EXPECT_EQ(beeps_.beeps, 1);
  EXPECT_EQ(pano_.FocalLength(), focal);
  EXPECT_EQ(pano_.RolloutDiameter(), diameter);

  QVSize size;
  gSize = &size;
  size.InitDefaults();
  size.SetCropPercent(20, 40, 10, 10);
  long pixels = 0, lines = 0, x = 0, y = 0;
  size.GetCropAtFullResolution(pixels, lines, x, y);
  ASSERT_GT(pixels, 0);
  ASSERT_GT(lines, 0);
  ASSERT_NE(pixels, lines);
  const double r = static_cast<double>(pixels) / static_cast<double>(lines);
  pano_.MakeRolloutSquare();
  gSize = nullptr;
  EXPECT_EQ(beeps_.beeps, 1);
  EXPECT_NEAR(pano_.FocalLength(), std::clamp(focal * r, 2.0, 600.0), 1e-9);
  EXPECT_NEAR(pano_.RolloutDiameter(), diameter * r, 1e-9);
}

TEST_F(PanoControlTest, JogsAreMovesByHandThatTheStartMovesClear) {
  pano_.StartSceneMode();
  sim_.Insert().ClearLog();
  ASSERT_TRUE(pano_.JogDownFast());
  EXPECT_TRUE(pano_.MovedByHand());
  const auto sent = Commands();
  EXPECT_EQ(std::vector<std::string>(sent.end() - 5, sent.end()),
            (std::vector<std::string>{"MS0001", "MA2000", "MR0800", "MDC000", "CMG"}));
  pano_.StopMotor();
  EXPECT_EQ(Commands().back(), "CMS");
  sim_.Insert().ClearLog();
  pano_.MoveToStartBeforeScan();  // skipped: the stage was placed by hand
  EXPECT_EQ(CountOf(Commands(), "CMG"), 0);
  ASSERT_TRUE(pano_.MoveToStart());
  EXPECT_FALSE(pano_.MovedByHand());
  EXPECT_EQ(Counter(), pano_.StartPosition());
}

// The size model for one test, gone with it.
struct ScopedSize {
  ScopedSize() {
    gSize = &size;
    size.InitDefaults();
  }
  ~ScopedSize() { gSize = nullptr; }
  QVSize size;
};

// After a Scene change the counter is redefined from where the stage
// stands: counter = new start - (stage - old start).
TEST_F(PanoControlTest, ASceneChangeRedefinesTheCounterFromWhereTheStageStands) {
  pano_.StartSceneMode();
  const int32_t oldStart = pano_.StartPosition();
  ASSERT_EQ(Counter(), oldStart);
  const int32_t stage = oldStart - 500;
  pano_.SetPositionCounter(stage);
  ASSERT_TRUE(pano_.SetSceneExtent(45));
  const int32_t newStart = pano_.StartPosition();
  ASSERT_NE(newStart, oldStart);
  EXPECT_EQ(Counter(), newStart - (stage - oldStart));
  EXPECT_EQ(pano_.SweepSteps(), pano::ExtentSteps(pano_.Profile(), 45.0));
}

// With the view's Super flag the start moves by the prescan window's origin:
// the way to the start takes whole steps of that product off the start, the
// re-zeroing after a prescan truncates the difference (a step apart when the
// product is not whole).
TEST_F(PanoControlTest, SuperWindowShiftsTheStartAndTheRezeroEachByItsOwnTruncation) {
  ScopedSize scoped;
  pano_.StartSceneMode();
  pano_.SetReturnAfterScan(false);
  host_.super = true;
  double product = 0;
  for (int y = 1; y < 100; ++y) {
    scoped.size.SetPrescanWindowOrigin(0, y);
    product = pano_.StepsPerLine() * static_cast<double>(scoped.size.PrescanWindowOriginScanY());
    if (product != std::floor(product)) break;
  }
  ASSERT_GT(product, 1.0);
  ASSERT_NE(product, std::floor(product));
  const int32_t start = pano_.StartPosition();
  ASSERT_TRUE(pano_.MoveToStart());
  EXPECT_EQ(Counter(), start - static_cast<int32_t>(std::trunc(product)));

  // The sweep began where the stage stands: the counter becomes the base.
  const int32_t here = Counter();
  sim_.Insert().WithState([&](sim::CameraState& s) {
    s.motorReference = static_cast<uint16_t>(here);
    return true;
  });
  pano_.RezeroAtCurrent();
  EXPECT_EQ(Counter(), static_cast<int32_t>(std::trunc(start - product)));
  host_.super = false;
}

// Letting go of a jog stops the motor and switches the crop prescan off.
TEST_F(PanoControlTest, StoppingTheMotorSwitchesTheCropPrescanOff) {
  ScopedSize scoped;
  pano_.StartSceneMode();
  scoped.size.SetCropPrescan(true);
  ASSERT_TRUE(scoped.size.IsCropPrescan());
  ASSERT_TRUE(pano_.JogUp());
  pano_.StopMotor();
  EXPECT_EQ(Commands().back(), "CMS");
  EXPECT_FALSE(scoped.size.IsCropPrescan());
}

// On a clock that moves only as the controller waits: after a move is sent
// the stage is first asked for its state 250 ms after the move's answer,
// neither sooner nor later.
TEST(PanoOnManualClock, AMoveSettlesFor250MsBeforeItsFirstStatusQuery) {
  BeginCameraRun();
  InsertOnManualClock sim(10);
  sim::SimulatedInsert* insert = &sim.Insert();
  platform::RecordingMessageService messages;
  platform::ScopedMessageService scopedMessages(&messages);
  RecordingPanoHost host;
  PanoHostSeam().Install(&host);
  {
    QVCamera camera;
    ASSERT_TRUE(camera.IsConnected());
    gCamera = &camera;
    {
      QVPanoControl pano;
      pano.InitDefaults();
      pano.StartSceneMode();
      insert->ClearLog();
      EXPECT_TRUE(pano.BacklashMove(pano.StartPosition() - 1000));
      // The move's answer ("CMG" fetched), then the status queries.
      uint64_t answered = 0;
      std::vector<uint64_t> queries;
      bool sent = false;
      for (const sim::LogEntry& e : insert->Log()) {
        if (e.kind == sim::RequestKind::Command && e.command == "CMG") sent = true;
        if (sent && !answered && e.kind == sim::RequestKind::Reply) answered = e.timeMs;
        if (answered && e.kind == sim::RequestKind::Command && e.command == "CS") queries.push_back(e.timeMs);
      }
      ASSERT_GT(answered, 0u);
      ASSERT_GE(queries.size(), 2u) << "the stage turns for a while";
      // (The insert's transfers take a millisecond or two of its clock.)
      EXPECT_GE(queries[0] - answered, 250u);
      EXPECT_LT(queries[0] - answered, 260u);
      EXPECT_TRUE(messages.Texts().empty());
    }
    gCamera = nullptr;
  }
  PanoHostSeam().Remove(&host);
  BeginCameraRun();
}

}  // namespace
