// Scans end to end on the simulated insert (fast clock): one scan recorded to
// the camera's disk, a time-lapse series of three with its countdown, aborts
// during a scan and between images, a full camera disk, the camera lost
// mid-scan, and the two refusals of a scan start.  The test thread plays the
// GUI thread: it runs what the workers hand over, and starts the next image
// of a series when asked, as the main frame does.  The waits between images
// run on a clock the test holds still and steps, so each second of a
// countdown and each wait's end comes on the test's command.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ViewCoreTestSupport.h"
#include "camera/QVCamera.h"
#include "imaging/QVCameraSetting.h"
#include "imaging/ModelSeams.h"
#include "platform/Clock.h"
#include "platform/MessageService.h"
#include "platform/GuiThread.h"
#include "simulator/StatusCommands.h"
#include "tests/support/CameraSeamFakes.h"
#include "tests/support/HeldCommand.h"
#include "tests/support/HoldableClock.h"
#include "tests/support/NoNewThreads.h"
#include "tests/support/QueuedGuiThread.h"
#include "tests/support/SimulatedCamera.h"
#include "tests/support/Wait.h"
#include "view/core/ScanMarkers.h"
#include "view/core/ScanSequence.h"

namespace {

using namespace std::chrono_literals;

CaptureParameters SmallScan() {
  CaptureParameters p;
  p.curve.pointCount = 7;
  p.curve.x = {30, 80, 113, 142, 194, 212, 230};
  p.curve.y = {3, 28, 56, 106, 220, 245, 255};
  p.curve.table13x8.assign(8192, 0);
  p.curve.table14x16.assign(16384, 0);
  p.lineTime = 60;  // 20 ms a line
  p.effectiveLineTime = 60;
  p.lineTimeLabel = "1/50";
  p.outputPixelsAcross = 40;
  p.outputLines = 40;
  p.resolutionStep = 0;
  p.resolutionPercent = 10;  // the marker moves about a prescan row a line
  p.prescanLines = 100;
  p.fileNameText = "Tide";
  p.curveSettingName = "Default";
  return p;
}

class ScanSequenceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BeginCameraRun();
    camera_ = std::make_unique<QVCamera>();
    ASSERT_TRUE(camera_->IsConnected());
    view_ = std::make_unique<ViewState>(owner_, ViewState::Hooks{}, 0, 0, TileRenderer::Mode::kManual);
    owner_.Attach(*view_);

    gCamera = camera_.get();
    host_.captureParameters = [this] { return params_; };
    imaging::Preferences().PlaySoundAfterScans = true;
    imaging::Preferences().SoundName = "/sounds/done.wav";
    host_.disableAllControls = [this] { gui_.Send([this] { Event("disable"); }); };
    host_.enableAllControls = [this] { gui_.Send([this] { Event("enable"); }); };
    host_.showScanTime = [this](int s) { gui_.Post([this, s] { scanTimes_.push_back(s); }); };
    host_.postStatusText = [this](const std::string& t) { gui_.Post([this, t] { statuses_.push_back(t); }); };
    host_.postNextScan = [this] {
      gui_.Post([this] {
        Event("next");
        sequence_->StartScan();  // what the main frame does
      });
    };
    host_.sendOperationDone = [this] { gui_.Send([this] { Event("done"); }); };
    host_.afterCaptureStep = [this](bool stored) {
      Event(stored ? "after-capture stored" : "after-capture failed");
      // An image of a series is in: the wait before the next one runs on the
      // held clock.
      if (stored && holdBetweenImages_ && view_->ImagesRemaining() > 0) heldClock_.Hold();
    };
    sequence_ = std::make_unique<ScanSequence>(*view_, scanOwner_);
  }

  void TearDown() override {
    sequence_->Shutdown();
    platform::SetClock(&sim_.Clock());
    sequence_.reset();
    gCamera = nullptr;
    imaging::ResetPreferences();
    BeginCameraRun();
  }

  void Event(const std::string& e) {
    std::lock_guard lk(eventsMutex_);
    events_.push_back(e);
  }
  std::vector<std::string> Events() {
    std::lock_guard lk(eventsMutex_);
    return events_;
  }
  void ClearEvents() {
    std::lock_guard lk(eventsMutex_);
    events_.clear();
  }
  int Count(const std::string& e) {
    const auto ev = Events();
    return static_cast<int>(std::count(ev.begin(), ev.end(), e));
  }

  bool Idle() {
    return view_->GetCaptureState() == kCaptureIdle && !sequence_->IsWorkerRecorded() && !sequence_->IsLoopRunning();
  }
  // Runs the "GUI" until the sequence has come to rest for good (no scan, no
  // worker, nothing queued, no further image asked for).
  bool RunToEnd(testsupport::WaitLimit limit = testsupport::kPatience) {
    bool ok = gui_.PumpUntil([this] { return Idle() && Count("enable") > enablesBefore_; }, limit);
    gui_.Drain();
    return ok && Idle();
  }
  std::vector<sim::DirectorySlot> StoredImages() {
    std::vector<sim::DirectorySlot> out;
    for (const auto& slot : sim_.Insert().StateCopy().directory)
      if (slot.format != sim::kFreeSlotFormat) out.push_back(slot);
    return out;
  }
  bool Contains(const std::vector<std::string>& v, const std::string& s) {
    return std::find(v.begin(), v.end(), s) != v.end();
  }

  // The program's waits run on heldClock_, held once an image of a series is
  // stored (the camera keeps its own fast clock).
  void HoldBetweenImages() {
    platform::SetClock(&heldClock_);
    holdBetweenImages_ = true;
  }
  // Once an image of a series is stored: steps the held clock over the pause
  // after the scan and returns the time the wait before the next image began,
  // with that wait (`interval` seconds) and the countdown's first second
  // under way.
  uint64_t ReachWaitBetweenImages(int interval) {
    testsupport::HoldableClock& clock = heldClock_;
    EXPECT_TRUE(gui_.PumpUntil([&] { return clock.Held(); }));
    const uint64_t stored = clock.NowMs();
    EXPECT_TRUE(testsupport::WaitUntil([&] { return clock.Pending(stored + 500) == 1; }));  // after the scan
    clock.AdvanceTo(stored + 500);
    const uint64_t start = stored + 500;
    EXPECT_TRUE(testsupport::WaitUntil([&] {
      return clock.Pending(start + 1000) == 1 && clock.Pending(start + interval * 1000u) == 1;
    }));
    return start;
  }

  viewtest::FakeViewHost host_;
  viewtest::FakeViewStateOwner owner_;
  viewtest::FakeScanOwner scanOwner_;
  viewtest::ScopedRecordingSounds sounds_{[this](const std::string& file) { Event("sound " + file); }};
  testsupport::SimulatedCamera sim_;
  platform::RecordingMessageService messages_;
  platform::ScopedMessageService scopedMessages_{&messages_};
  testsupport::QueuedGuiThread gui_;  // the test thread as the GUI thread
  platform::ScopedGuiThread scopedGui_{&gui_};
  std::unique_ptr<QVCamera> camera_;
  std::unique_ptr<ViewState> view_;
  std::unique_ptr<ScanSequence> sequence_;
  CaptureParameters params_ = SmallScan();
  std::mutex eventsMutex_;
  std::vector<std::string> events_;
  std::vector<std::string> statuses_;  // GUI thread
  std::vector<int> scanTimes_;         // GUI thread
  int enablesBefore_ = 0;
  testsupport::HoldableClock heldClock_{20.0};  // as fast as the camera's
  std::atomic<bool> holdBetweenImages_{false};
};

TEST_F(ScanSequenceTest, OneScanIsRecordedAndEndsWithSoundAndRetrievalStep) {
  params_.effectiveLineTime = 3000;  // the remaining time counts a second a line
  // 200 ms a line on the camera: the 250 ms progress steps see the scan
  // part-way even when a loaded machine runs them late.
  params_.lineTime = 600;
  std::vector<int> markers;  // the rows the owner is asked to draw the marker at
  std::mutex markersMutex;
  scanOwner_.drawMarker = [&](int row) {
    std::lock_guard lk(markersMutex);
    markers.push_back(row);
  };
  sequence_->StartScan();
  sequence_->StartScan();  // a worker is recorded: ignored without a message
  ASSERT_TRUE(RunToEnd());

  const auto images = StoredImages();
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images[0].lines, 40);
  EXPECT_EQ(images[0].pixels, 40);
  const auto ev = Events();
  const std::vector<std::string> expected = {"disable", "sound /sounds/done.wav", "after-capture stored", "enable"};
  EXPECT_EQ(ev, expected);
  EXPECT_TRUE(messages_.Texts().empty());
  // Progress: remaining times counted down, then the estimate again.
  ASSERT_GE(scanTimes_.size(), 2u);
  EXPECT_EQ(scanTimes_.back(), -1);
  EXPECT_GT(scanTimes_.front(), 0);
  EXPECT_LE(scanTimes_.front(), 40);
  EXPECT_TRUE(std::is_sorted(scanTimes_.rbegin() + 1, scanTimes_.rend()));
  EXPECT_EQ(sequence_->MarkerRow(), -1);
  // The marker moved down the picture and went at the end.
  {
    std::lock_guard lk(markersMutex);
    ASSERT_GE(markers.size(), 3u);
    EXPECT_EQ(markers.back(), -1);
    EXPECT_GE(markers.front(), 0);
    EXPECT_TRUE(std::is_sorted(markers.begin(), markers.end() - 1));
  }
  scanOwner_.drawMarker = nullptr;
  EXPECT_FALSE(camera_->IsScanBusy());
  EXPECT_EQ(view_->ImagesRemaining(), 0);
}

TEST_F(ScanSequenceTest, TimeLapseSeriesOfThreeCountsDownAndEnds) {
  HoldBetweenImages();
  testsupport::HoldableClock& clock = heldClock_;
  view_->SetTimeLapseMode(true);
  view_->timeLapseInterval = 3;
  sequence_->SetTimeLapseCount(2);
  sequence_->StartScan();
  for (int image : {2, 3}) {
    SCOPED_TRACE(image);
    const uint64_t start = ReachWaitBetweenImages(3);
    // A second at a time: the countdown posts its text and waits for the next
    // second; the last second also ends the wait before the image.  The
    // countdown's last wait ends before the clock runs again.
    for (int second = 1; second <= 3; ++second) {
      clock.AdvanceTo(start + second * 1000u);
      const int waits = second == 2 ? 2 : 1;  // with the wait before the image
      ASSERT_TRUE(testsupport::WaitUntil([&] { return clock.Pending(start + (second + 1) * 1000u) == waits; }));
    }
    clock.AdvanceTo(start + 4000);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return clock.Pending(start + 4000) == 0; }));
    clock.Release();
  }
  ASSERT_TRUE(RunToEnd());

  EXPECT_EQ(StoredImages().size(), 3u);
  EXPECT_EQ(Count("next"), 2);
  EXPECT_EQ(Count("after-capture stored"), 3);
  EXPECT_EQ(Count("enable"), 1);  // the controls stay off for the whole series
  EXPECT_EQ(Events().back(), "enable");
  for (const char* text : {"Scanning image 1 of 3", "Scanning image 2 of 3", "Scanning image 3 of 3"}) {
    EXPECT_TRUE(Contains(statuses_, text)) << text;
  }
  // Each countdown starts at the interval and counts down a second at a time
  // to nought, between the image before and the next.
  const auto at = [&](const std::string& t) { return std::find(statuses_.begin(), statuses_.end(), t) - statuses_.begin(); };
  for (int image : {2, 3}) {
    SCOPED_TRACE(image);
    const std::string prefix = "Time Lapse " + std::to_string(image) + " of 3, in ";
    std::vector<int> seconds;
    for (const std::string& t : statuses_)
      if (t.rfind(prefix, 0) == 0) seconds.push_back(std::stoi(t.substr(prefix.size())));
    EXPECT_EQ(seconds, (std::vector<int>{3, 2, 1, 0}));
    EXPECT_LT(at(prefix + "0 seconds"), at("Scanning image " + std::to_string(image) + " of 3"));
    EXPECT_GT(at(prefix + "3 seconds"), at("Scanning image " + std::to_string(image - 1) + " of 3"));
  }
  EXPECT_FALSE(Contains(statuses_, "Time Lapse 4 of 3, in 3 seconds"));
  EXPECT_EQ(statuses_.back(), "");
  EXPECT_EQ(view_->ImagesRemaining(), 0);
}

// No thread for the countdown between two images (the system's threads or
// memory run out): the wait is as long without its texts, and the series
// goes on to its next image.
TEST_F(ScanSequenceTest, ACountdownWithoutAThreadStillWaitsAndTheSeriesGoesOn) {
  HoldBetweenImages();
  testsupport::HoldableClock& clock = heldClock_;
  view_->SetTimeLapseMode(true);
  view_->timeLapseInterval = 3;
  sequence_->SetTimeLapseCount(1);
  sequence_->StartScan();
  ASSERT_TRUE(gui_.PumpUntil([&] { return clock.Held(); }));
  const uint64_t stored = clock.NowMs();
  ASSERT_TRUE(testsupport::WaitUntil([&] { return clock.Pending(stored + 500) == 1; }));  // after the scan
  const uint64_t start = stored + 500;
  {
    testsupport::NoNewThreads none;
    ASSERT_TRUE(testsupport::NoNewThreads::ThreadStartFails());
    clock.AdvanceTo(start);
    ASSERT_TRUE(gui_.PumpUntil([&] { return clock.Pending(start + 3000) == 1; }));  // the wait before the image
  }
  EXPECT_EQ(clock.Waiting(), 1);  // and no countdown beside it
  clock.AdvanceTo(start + 3000);
  clock.Release();
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(StoredImages().size(), 2u);
  EXPECT_EQ(Count("after-capture stored"), 2);
  for (const std::string& t : statuses_) EXPECT_EQ(t.rfind("Time Lapse 2 of 2", 0), std::string::npos) << t;
  EXPECT_TRUE(Contains(statuses_, "Scanning image 2 of 2"));
  EXPECT_TRUE(messages_.Texts().empty());
}

TEST_F(ScanSequenceTest, AbortsEndTheSeriesAndBringTheControlsBack) {
  HoldBetweenImages();
  struct Case {
    const char* name;
    bool duringScan;  // else during the time-lapse wait after the first image
  };
  for (const Case c : {Case{"during the scan", true}, Case{"between images", false}}) {
    SCOPED_TRACE(c.name);
    params_.outputLines = c.duringScan ? 1000 : 40;  // 20 s on the camera's clock: the abort comes first
    ClearEvents();
    statuses_.clear();
    enablesBefore_ = 0;
    sim_.Insert().ClearLog();
    const size_t before = StoredImages().size();
    view_->SetTimeLapseMode(true);
    view_->timeLapseInterval = 600;  // ten minutes: the abort must not wait them out
    sequence_->SetTimeLapseCount(2);
    sequence_->StartScan();
    uint64_t waitStart = 0;
    if (c.duringScan) {
      ASSERT_TRUE(gui_.PumpUntil([&] { return sequence_->MarkerRow() > 5; }));
    } else {
      waitStart = ReachWaitBetweenImages(600);
      ASSERT_TRUE(gui_.PumpUntil([&] { return Contains(statuses_, "Time Lapse 2 of 3, in 600 seconds"); }));
    }
    sequence_->AbortScan();
    // A series that went on to its wait would hold the clock there for good
    // and never come to rest.
    ASSERT_TRUE(RunToEnd());
    if (!c.duringScan) {
      // The wait and its countdown ended while the clock stood still.
      EXPECT_EQ(heldClock_.NowMs(), waitStart);
      ASSERT_TRUE(testsupport::WaitUntil([&] { return heldClock_.Pending(waitStart + 1000) == 0; }));
      heldClock_.Release();
    }

    const auto commands = sim_.Insert().CommandsReceived();
    EXPECT_EQ(Contains(commands, "CLA"), c.duringScan);
    EXPECT_EQ(StoredImages().size(), before + (c.duringScan ? 0 : 1));
    EXPECT_EQ(Count("next"), 0);
    EXPECT_EQ(view_->ImagesRemaining(), 0);
    EXPECT_EQ(view_->ImagesTotal(), 0);
    EXPECT_EQ(Events().back(), "enable");
    EXPECT_FALSE(camera_->IsScanBusy());
    EXPECT_TRUE(messages_.Texts().empty());
    gui_.PumpUntil([] { return false; }, 50ms);  // a late countdown text would show here
    EXPECT_EQ(statuses_.back(), "");
  }
  // The camera answers the next scan normally (the abort's final reply was
  // collected, not taken for the next one's).
  ClearEvents();
  enablesBefore_ = 0;
  view_->SetTimeLapseMode(false);
  params_.outputLines = 40;
  const size_t before = StoredImages().size();
  sequence_->StartScan();
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(StoredImages().size(), before + 1);
  EXPECT_EQ(Count("after-capture stored"), 1);
}

TEST_F(ScanSequenceTest, FailuresEndTheSeriesWithoutSuccess) {
  struct Case {
    const char* name;
    std::function<void()> arrange;   // before the start
    std::function<void()> midScan;   // once lines come in (may be empty)
    std::string message;             // shown to the user
    bool afterCaptureStep;           // the step ran (as failed)
  };
  const Case cases[] = {
      {"disk full",
       [this] {
         sim_.Insert().WithState([](sim::CameraState& s) {
           s.values["disk-capacity-mb"] = "1";
           sim::FormatDisk(s);
           return true;
         });
         params_.outputPixelsAcross = 400;
         params_.outputLines = 300;  // 720000 bytes of the free 1 MB ...
         sim_.Insert().WithState([](sim::CameraState& s) {
           sim::StoredImage filler;
           filler.pixels = 100;
           filler.lines = 100;  // ... after 0.5 MB are taken
           return sim::AddStoredImage(s, filler).has_value();
         });
         params_.lineTime = params_.effectiveLineTime = 3;
       },
       nullptr, "Camera Reported Error: The camera disk is full", true},
      {"start refused by the camera",
       [this] {
         params_ = SmallScan();
         sim_.Insert().AddFault(*sim::ParseFault("error command=CLB code=11 times=1"));
       },
       nullptr, "Camera Reported Error: Busy", false},
      {"camera lost mid-scan", [this] { params_ = SmallScan(), params_.outputLines = 1000; }, [this] { sim_.Insert().Unplug(); },
       ScanSequence::kCameraLost, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.arrange) c.arrange();
    const size_t before = StoredImages().size();
    sequence_->SetTimeLapseCount(2);
    sequence_->StartScan();
    if (c.midScan) {
      ASSERT_TRUE(gui_.PumpUntil([&] { return sequence_->MarkerRow() > 5; }));
      c.midScan();
    }
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(StoredImages().size(), before);
    EXPECT_TRUE(Contains(messages_.Texts(), c.message)) << (messages_.Texts().empty() ? "" : messages_.Texts()[0]);
    EXPECT_EQ(Count("after-capture failed"), c.afterCaptureStep ? 1 : 0);
    EXPECT_EQ(Count("after-capture stored"), 0);
    for (const auto& e : Events()) EXPECT_EQ(e.rfind("sound", 0), std::string::npos);
    EXPECT_EQ(Count("next"), 0);
    EXPECT_EQ(view_->ImagesRemaining(), 0);
    EXPECT_EQ(Events().back(), "enable");
    EXPECT_FALSE(camera_->IsScanBusy());
    ClearEvents();
    messages_.Clear();
    BeginCameraRun();
  }
}

// A header record the camera did not acknowledge ends the scan before it
// starts: no start command, one message, the series ends and the controls
// come back.
TEST_F(ScanSequenceTest, UnacknowledgedHeaderRecordEndsTheScan) {
  struct Case {
    const char* fault;
    std::string message;
  };
  const Case cases[] = {
      {"no-reply command=H00 times=1", "Camera timed out"},
      {"short request=reply command=H03 times=1 bytes=0", "Camera Reported Error: " + std::to_string(EPROTO)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    BeginCameraRun();
    messages_.Clear();
    ClearEvents();
    sim_.Insert().ClearLog();
    sim_.Insert().AddFault(*sim::ParseFault(c.fault));
    sequence_->SetTimeLapseCount(2);
    sequence_->StartScan();
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(messages_.Texts(), std::vector<std::string>{c.message});
    const auto commands = sim_.Insert().CommandsReceived();
    for (const char* start : {"CLB", "CLP", "CLT"})
      EXPECT_EQ(std::count(commands.begin(), commands.end(), start), 0) << start;
    EXPECT_EQ(Count("after-capture stored"), 0);
    EXPECT_EQ(Count("next"), 0);
    EXPECT_EQ(view_->ImagesRemaining(), 0);
    EXPECT_EQ(Events().back(), "enable");
    EXPECT_FALSE(camera_->IsScanBusy());
  }
}

TEST_F(ScanSequenceTest, StartRefusalsAndNoCamera) {
  // A scan still running (no worker recorded): "Scan in Progress".
  view_->SetCaptureState(kCaptureScanning);
  sequence_->StartScan();
  EXPECT_EQ(messages_.Texts(), std::vector<std::string>{kScanInProgressText});
  // Nor while a prescan has the camera.
  view_->SetCaptureState(kCapturePrescanning);
  sequence_->StartScan();
  EXPECT_EQ(messages_.Texts().back(), kPrescanScanInProgressText);
  EXPECT_FALSE(sequence_->IsWorkerRecorded());
  view_->SetCaptureState(kCaptureIdle);
  // A prescan that holds the transport before its worker has set its state:
  // refused too.  A claim of another scan start (its status question): this
  // start is ignored without a message.
  for (const CaptureClaim holder : {CaptureClaim::kPrescan, CaptureClaim::kScan}) {
    const size_t shown = messages_.Texts().size();
    ASSERT_TRUE(view_->ClaimCapture(holder));
    sequence_->StartScan();
    EXPECT_FALSE(sequence_->IsWorkerRecorded());
    EXPECT_EQ(messages_.Texts().size(), shown + (holder == CaptureClaim::kPrescan ? 1 : 0));
    view_->ReleaseCapture(holder);
  }

  // No camera: the operation-finished notice, the series ends, the controls
  // come back, nothing is sent.
  sim_.Insert().Unplug();
  camera_->Transport()->SetConnected(false);
  sim_.Insert().ClearLog();
  sequence_->SetTimeLapseCount(3);
  sequence_->StartScan();
  ASSERT_TRUE(RunToEnd());
  EXPECT_TRUE(sim_.Insert().CommandsReceived().empty());
  EXPECT_EQ(Count("done"), 1);
  EXPECT_EQ(Events().back(), "enable");
  EXPECT_EQ(view_->ImagesRemaining(), 0);
  EXPECT_EQ(view_->CaptureClaimHolder(), CaptureClaim::kNone) << "the transport is given back";
}

// A scan of a series for which no thread can be had (the system's threads or
// memory run out), for its worker or, once the camera scans, for following
// the scan: the user is told, the camera stops scanning, the series ends and
// the controls and the transport come back; the next scan goes as ever.
TEST_F(ScanSequenceTest, AScanWithoutAThreadIsToldAndEndsTheSeries) {
  for (const bool worker : {true, false}) {
    SCOPED_TRACE(worker ? "no thread for the worker" : "no thread to follow the scan");
    ClearEvents();
    messages_.Clear();
    enablesBefore_ = 0;
    sim_.Insert().ClearLog();
    const size_t before = StoredImages().size();
    sequence_->SetTimeLapseCount(2);
    if (worker) {
      testsupport::NoNewThreads none;
      ASSERT_TRUE(testsupport::NoNewThreads::ThreadStartFails());
      sequence_->StartScan();
      ASSERT_TRUE(RunToEnd());
    } else {
      testsupport::HeldCommand hold(sim_.Insert(), "scan");  // the worker's first request
      sequence_->StartScan();
      ASSERT_TRUE(gui_.PumpUntil([&] { return hold.Held(); }));
      testsupport::NoNewThreads none;
      hold.Release();
      ASSERT_TRUE(RunToEnd());
    }
    EXPECT_EQ(messages_.Texts(), std::vector<std::string>{kOutOfMemoryText});
    EXPECT_EQ(Contains(sim_.Insert().CommandsReceived(), "CLA"), !worker);
    EXPECT_EQ(StoredImages().size(), before);
    EXPECT_EQ(view_->ImagesRemaining(), 0);
    EXPECT_EQ(view_->ImagesTotal(), 0);
    EXPECT_EQ(Events().back(), "enable");
    EXPECT_EQ(view_->CaptureClaimHolder(), CaptureClaim::kNone);
    EXPECT_FALSE(camera_->IsScanBusy());
  }
  ClearEvents();
  enablesBefore_ = 0;
  sequence_->StartScan();
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(Count("after-capture stored"), 1);
}

TEST_F(ScanSequenceTest, ShutdownWakesTheWaitBetweenImages) {
  HoldBetweenImages();
  view_->SetTimeLapseMode(true);
  view_->timeLapseInterval = 600;
  sequence_->SetTimeLapseCount(1);
  sequence_->StartScan();
  const uint64_t start = ReachWaitBetweenImages(600);
  ASSERT_TRUE(gui_.PumpUntil([&] { return Contains(statuses_, "Time Lapse 2 of 2, in 600 seconds"); }));
  sequence_->Shutdown();
  EXPECT_EQ(heldClock_.NowMs(), start);  // woken with the clock held, not by the ten minutes
  EXPECT_FALSE(sequence_->IsLoopRunning());
  EXPECT_EQ(Count("next"), 0);
}

TEST_F(ScanSequenceTest, StageMarkerFollowsTheTurningStage) {
  std::mutex seenMutex;
  std::vector<int> seen;
  // 64000 steps take 16 s on the stage (0.8 s real): long enough that the
  // worker's 10 ms polls see it turn however late a loaded machine runs them.
  testsupport::FakeTurntable turntable;
  turntable.positionRows = [this] { return camera_->GetMotorPosition() / 640; };
  turntable.extentRows = 100;
  scanOwner_.redraw = [&](const ViewRect&) {
    if (!sequence_->IsPositionMarkerShown()) return;
    std::lock_guard lk(seenMutex);
    seen.push_back(sequence_->StagePositionRows());
  };
  camera_->SelectStageMotor();
  ASSERT_TRUE(camera_->SendCommand("MDFA00\r", "MD", 60));
  sequence_->ShowPositionMarker(true, true);
  EXPECT_TRUE(sequence_->IsPositionMarkerShown());
  ASSERT_TRUE(camera_->SendCommand("CMV\r", "", 0));
  ASSERT_TRUE(gui_.PumpUntil([&] { return !sequence_->IsPositionMarkerShown(); }));
  std::lock_guard lk(seenMutex);
  ASSERT_GE(seen.size(), 3u);  // drawn where it stood, then twice a second as it turned
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_GT(seen.back(), seen.front());
  EXPECT_LE(seen.back(), 100);
}

// Turned on, off and on again by calls queued together (the Pano page's moves
// one after another): the first on's start joins the worker of before, and
// that join runs the queued calls, so the second on starts a worker inside the
// first's start. One worker follows the stage, and the last on holds.
TEST_F(ScanSequenceTest, MarkerTurnedOnOffAndOnInOneQueueHasOneWorker) {
  camera_->SelectStageMotor();
  sequence_->ShowPositionMarker(true, true);
  sequence_->ShowPositionMarker(false, true);
  ASSERT_TRUE(gui_.PumpUntil([&] { return !sequence_->IsMarkerFollowing(); }));  // ended, not yet joined

  gui_.Post([&] { sequence_->ShowPositionMarker(true, true); });
  gui_.Post([&] { sequence_->ShowPositionMarker(false, true); });
  gui_.Post([&] { sequence_->ShowPositionMarker(true, true); });
  gui_.Drain();
  EXPECT_TRUE(sequence_->IsPositionMarkerShown());
  EXPECT_TRUE(sequence_->IsMarkerFollowing());

  // The worker follows the next move and turns the marker off at its end.
  ASSERT_TRUE(camera_->SendCommand("MDFA00\r", "MD", 60));
  ASSERT_TRUE(camera_->SendCommand("CMV\r", "", 0));
  ASSERT_TRUE(gui_.PumpUntil([&] { return !sequence_->IsPositionMarkerShown() && !sequence_->IsMarkerFollowing(); }));
}

TEST(ScanMarkers, LinesByRotation) {
  struct Case {
    int rotation;
    ViewRect red, blue, bounds;
  };
  // Camera image 100 x 60 at 200 %, row 10.
  const Case cases[] = {
      {0, {0, 20, 200, 21}, {0, 22, 200, 23}, {0, 20, 200, 23}},
      {90, {98, 0, 99, 200}, {96, 0, 97, 200}, {96, 0, 99, 200}},     // left of the turned row (x = 100)
      {180, {0, 98, 200, 99}, {0, 96, 200, 97}, {0, 96, 200, 99}},
      {270, {20, 0, 21, 200}, {22, 0, 23, 200}, {20, 0, 23, 200}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rotation);
    const Marker m = ScanPositionMarker(10, c.rotation, 200.0, 100, 60);
    EXPECT_EQ(m.lines[0].rect, c.red);
    EXPECT_EQ(m.lines[2].rect, c.blue);
    EXPECT_EQ(m.bounds, c.bounds);
    EXPECT_EQ(m.lines[0].color, (MarkerColor{255, 0, 0}));
    EXPECT_EQ(m.lines[1].color, (MarkerColor{0, 255, 0}));
    EXPECT_EQ(m.lines[2].color, (MarkerColor{0, 0, 255}));
  }
}

TEST(ScanMarkers, StagePositionClampedWithWarningColours) {
  struct Case {
    int position;
    int drawnRow;
    bool warning;
  };
  const Case cases[] = {{50, 49, false}, {-7, -1, true}, {300, 196, true}, {200, 199, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.position);
    const StageMarker s = StagePositionMarker(c.position, 200, 0, 100.0, 100, 250);
    EXPECT_EQ(s.drawnRow, c.drawnRow);
    EXPECT_EQ(s.warning, c.warning);
    EXPECT_EQ(s.marker.lines[1].color, c.warning ? kStageWarningInner : kStageInner);
    EXPECT_EQ(s.marker.lines[0].color, c.warning ? kStageWarningOuter : kStageOuter);
    EXPECT_EQ(s.marker.lines[0].rect.top, c.drawnRow);
  }
}

}  // namespace
