// The prescan sequence without windows, on the simulated insert (fast clock):
// the order of what the worker asks of the program (time read-outs, controls
// off, the capture, the sound, controls on, the operation-finished notice),
// the claim that refuses a second start, the silent refusal of a camera whose
// status is not good, "No Camera Connected", and a shutdown in the middle.
// The test thread plays the GUI thread; the view state runs its calls at once.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ViewCoreTestSupport.h"
#include "camera/CameraError.h"
#include "camera/CameraSeams.h"
#include "camera/QVCamera.h"
#include "imaging/QVCameraSetting.h"
#include "imaging/ModelSeams.h"
#include "imaging/SamplePoints.h"
#include "platform/Keys.h"
#include "platform/MessageService.h"
#include "simulator/PrescanStreaming.h"
#include "tests/support/SimulatedCamera.h"
#include "tests/support/Wait.h"
#include "view/core/PrescanSequence.h"
#include "view/core/ViewState.h"

namespace {

using namespace std::chrono_literals;

using testsupport::WaitUntil;


// The sample points and the preview file, recorded as events.  The list
// holds one point inside every image, so each drop of the points outside
// validates it and reads its square once.
struct RecordingPoints final : imaging::SampleImage {
  explicit RecordingPoints(std::function<void(std::string)> record) : record_(std::move(record)) {
    list.AddPoint(0, 0);
    gSamplePoints = &list;
    imaging::SampleImageSeam().Install(this);
  }
  ~RecordingPoints() override {
    imaging::SampleImageSeam().Remove(this);
    gSamplePoints = nullptr;
  }
  int SumSquare(int, int, int, bool, uint64_t*) override {
    record_("drop points");
    return 0;
  }
  SamplePointList list;
  std::function<void(std::string)> record_;
};
struct RecordingPreview final : PrescanSavingSeam {
  explicit RecordingPreview(std::function<void(std::string)> record) : record_(std::move(record)) {
    PrescanSavingSeamSlot().Install(this);
  }
  ~RecordingPreview() override { PrescanSavingSeamSlot().Remove(this); }
  void ShowPreviewFile() override { record_("preview"); }
  std::function<void(std::string)> record_;
};

class PrescanSequenceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BeginCameraRun();
    sim::InstallPrescanStreaming(sim.Insert());
    camera = std::make_unique<QVCamera>();
    ASSERT_TRUE(camera->IsConnected());
    ViewState::Hooks vh;
    vh.captureGeometry = [this](int& l, int& p, int& b) { camera->GetCaptureGeometry(l, p, b); };
    vh.extraLines = [] { return 16; };
    owner.maps = [this] { return curve->Maps(); };
    view = std::make_unique<ViewState>(owner, vh, 0, 0, TileRenderer::Mode::kManual);
    owner.Attach(*view);
    view->SetRotation(0);

    gCamera = camera.get();
    host.captureParameters = [] {
      CaptureParameters p;
      p.lineTime = p.effectiveLineTime = p.fastPrescanLineTime = 30;
      p.outputPixelsAcross = 3000;
      p.outputLines = 4000;
      p.insertRotation = 2;  // From Top, rotation 0
      return p;
    };
    imaging::Preferences().PlaySoundAfterPrescans = true;
    imaging::Preferences().SoundName = "done.wav";
    host.resetTimeReadouts = [this] { Record("reset times"); };
    host.disableAllControls = [this] { Record("disable state " + std::to_string(view->GetCaptureState())); };
    host.enableAllControls = [this] { Record("enable state " + std::to_string(view->GetCaptureState())); };
    host.sendOperationDone = [this] { Record("operation done"); };
    sequence = std::make_unique<PrescanSequence>(*view);
  }
  void TearDown() override {
    sequence.reset();
    gCamera = nullptr;
    imaging::ResetPreferences();
    platform::SetKeyState(nullptr);
  }

  void Record(std::string event) {
    std::lock_guard lk(mu);
    events.push_back(std::move(event));
  }
  std::vector<std::string> Events() {
    std::lock_guard lk(mu);
    return events;
  }
  // The worker's calls in their order, without the GUI thread's "drop
  // points": the worker runs at once, so the two interleave as they please.
  std::vector<std::string> WorkerEvents() {
    std::vector<std::string> out;
    for (std::string& e : Events())
      if (e != "drop points") out.push_back(std::move(e));
    return out;
  }
  int Drops() {
    const auto e = Events();
    return static_cast<int>(std::count(e.begin(), e.end(), "drop points"));
  }

  platform::RecordingMessageService messages;
  platform::ScopedMessageService scopedMessages{&messages};
  testsupport::SimulatedCamera sim{{.clockFactor = 200.0, .modelCode = kModelCedar}};
  std::unique_ptr<ColorCorrectingToneCurve> curve = viewtest::DisplayCurve(false);
  viewtest::FakeViewHost host;
  viewtest::FakeViewStateOwner owner;
  viewtest::ScopedRecordingSounds sounds{[this](const std::string& name) { Record("sound " + name); }};
  RecordingPoints points{[this](std::string e) { Record(std::move(e)); }};
  RecordingPreview preview{[this](std::string e) { Record(std::move(e)); }};
  std::unique_ptr<QVCamera> camera;
  std::unique_ptr<ViewState> view;
  std::unique_ptr<PrescanSequence> sequence;
  std::mutex mu;
  std::vector<std::string> events;
};

TEST_F(PrescanSequenceTest, FullPrescanInOrderAndASecondStartIsRefused) {
  // A scan holds the transport for its start (its worker has not set its
  // state yet): the prescan is refused and nothing else happens.
  ASSERT_TRUE(view->ClaimCapture(CaptureClaim::kScan));
  sequence->StartPrescan();
  EXPECT_EQ(messages.Texts(), std::vector<std::string>{kScanInProgressText});
  EXPECT_FALSE(sequence->IsRunning());
  EXPECT_EQ(Drops(), 0);
  view->ReleaseCapture(CaptureClaim::kScan);
  messages.Clear();

  // The sample points are dropped by the start itself (not by the refused
  // one); the worker's calls follow in order.
  sequence->StartPrescan();
  EXPECT_EQ(Drops(), 1);
  EXPECT_TRUE(sequence->IsRunning());
  EXPECT_EQ(view->GetCaptureState(), kCapturePrescanning);
  EXPECT_EQ(view->CaptureClaimHolder(), CaptureClaim::kPrescan);
  sequence->StartPrescan();  // a second click while it runs
  EXPECT_EQ(messages.Texts(), std::vector<std::string>{kPrescanScanInProgressText});
  EXPECT_EQ(Drops(), 1);
  ASSERT_TRUE(WaitUntil([&] { return sequence->Completed() == 1; }));
  EXPECT_FALSE(sequence->IsRunning());
  EXPECT_EQ(view->GetCaptureState(), kCaptureIdle);
  EXPECT_EQ(view->CaptureClaimHolder(), CaptureClaim::kNone);
  EXPECT_EQ(view->BandLine(), 1004) << "250 bands of 4 lines";
  EXPECT_EQ(camera->IsCaptured(), true);

  const std::vector<std::string> expected = {"reset times", "disable state 2", "sound done.wav", "enable state 1",
                                             "operation done"};
  EXPECT_EQ(WorkerEvents(), expected);
  EXPECT_EQ(Drops(), 1);
  size_t triggers = 0;
  for (const std::string& c : sim.Insert().CommandsReceived()) triggers += c.rfind("CLT", 0) == 0;
  EXPECT_EQ(triggers, 1u);
}

TEST_F(PrescanSequenceTest, CameraStatusNotGoodStartsNothingAndSaysNothing) {
  sim::Fault f;
  f.action = sim::FaultAction::Error;
  f.command = "CS";
  f.code = 0x11;
  sim.Insert().AddFault(f);
  messages.Clear();
  sequence->StartPrescan();
  ASSERT_TRUE(WaitUntil([&] { return sequence->Completed() == 1; }));
  EXPECT_EQ(view->GetCaptureState(), kCaptureIdle);
  EXPECT_EQ(Events(), std::vector<std::string>{"drop points"});
  for (const std::string& c : sim.Insert().CommandsReceived()) EXPECT_NE(c.rfind("CLT", 0), 0u) << c;
}

// The camera's status was good, and then the camera went: the worker, right
// after its status question (its times reset), finds it no longer connected.
// The camera is unplugged from the insert there, and another thread's
// exchange (the panel's poll) finds it gone.
TEST_F(PrescanSequenceTest, NoCameraConnectedWhenTheWorkerStarts) {
  host.resetTimeReadouts = [this] {
    Record("reset times");
    sim.Insert().Unplug();
    std::thread poll([this] { camera->ReadStatus(); });
    poll.join();
    ASSERT_FALSE(camera->IsConnected());
    messages.Clear();  // the transport's own report of the loss
  };
  sequence->StartPrescan();
  EXPECT_EQ(Drops(), 1);
  ASSERT_TRUE(WaitUntil([&] { return sequence->Completed() == 1; }));
  EXPECT_EQ(messages.Texts(), std::vector<std::string>{PrescanSequence::kNoCameraConnected});
  EXPECT_EQ(view->GetCaptureState(), kCaptureIdle);
  const std::vector<std::string> expected = {"reset times", "disable state 2", "operation done", "enable state 1"};
  EXPECT_EQ(WorkerEvents(), expected);
  EXPECT_EQ(Drops(), 1);
}

// A header record the camera did not acknowledge ends the prescan before it
// starts: nothing more is sent, the user gets one message, the controls come
// back and the operation ends as usual.
TEST_F(PrescanSequenceTest, UnacknowledgedHeaderRecordEndsThePrescan) {
  struct Case {
    const char* fault;
    std::string message;
  };
  const Case cases[] = {
      {"no-reply command=H01 times=1", "Camera timed out"},
      {"short request=reply command=H02 times=1 bytes=0", "Camera Reported Error: " + std::to_string(EPROTO)},
  };
  int completed = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    BeginCameraRun();
    messages.Clear();
    {
      std::lock_guard lk(mu);
      events.clear();
    }
    sim.Insert().ClearLog();
    sim.Insert().AddFault(*sim::ParseFault(c.fault));
    sequence->StartPrescan();
    ASSERT_TRUE(WaitUntil([&] { return sequence->Completed() == completed + 1; }));
    ++completed;
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{c.message});
    EXPECT_EQ(view->GetCaptureState(), kCaptureIdle);
    EXPECT_FALSE(sequence->IsRunning());
    const auto worker = WorkerEvents();
    const auto at = [&](const std::string& e) { return std::find(worker.begin(), worker.end(), e) - worker.begin(); };
    ASSERT_LT(at("disable state 2"), static_cast<long>(worker.size()));
    EXPECT_LT(at("disable state 2"), at("enable state 1"));
    EXPECT_LT(at("enable state 1"), static_cast<long>(worker.size()));
    EXPECT_LT(at("operation done"), static_cast<long>(worker.size()));
    for (const std::string& command : sim.Insert().CommandsReceived()) {
      EXPECT_NE(command.rfind("CLB", 0), 0u) << command;
      EXPECT_NE(command.rfind("CLT", 0), 0u) << command;
    }
  }
}

TEST_F(PrescanSequenceTest, AltShowsThePreviewFileInsteadAndShutdownStopsARunningPrescan) {
  platform::FakeKeyState keys;
  platform::SetKeyState(&keys);
  keys.Press(platform::kKeyAlt);
  sequence->StartPrescan();
  keys.ReleaseAll();
  EXPECT_FALSE(sequence->IsRunning());
  EXPECT_EQ(Events(), (std::vector<std::string>{"preview", "drop points"}));

  // Every scan-data read after the first few takes 100 ms more on the clock:
  // the prescan still runs when a loaded machine gets round to the shutdown.
  sim::Fault slow;
  slow.action = sim::FaultAction::Slow;
  slow.request = sim::RequestKind::ScanData;
  slow.nth = 8;
  slow.delayMs = 100;
  sim.Insert().AddFault(slow);
  sequence->StartPrescan();
  ASSERT_TRUE(WaitUntil([&] { return view->BandLine() > 40; }));
  sequence->Shutdown();
  EXPECT_FALSE(sequence->IsRunning());
  EXPECT_TRUE(camera->IsCaptureAborted());
  EXPECT_EQ(view->GetCaptureState(), kCaptureIdle);
  sequence->StartPrescan();  // after shutdown: nothing
  EXPECT_FALSE(sequence->IsRunning());
}

}  // namespace
