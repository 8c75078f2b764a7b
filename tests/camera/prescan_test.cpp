// The prescan against the simulated insert streaming its scene: every sample
// of the placed image is predicted from the scene, for every insert
// direction, both transports, the colour-row gaps, crop prescans whose line
// count is not a multiple of 4, fast prescans and channel captures; the
// failures end the prescan with the message and leave no stale reply.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <utility>
#include <string>
#include <thread>
#include <vector>

#include "camera/CameraError.h"
#include "tests/support/CameraSeamFakes.h"
#include "camera/PrescanTarget.h"
#include "camera/QVCamera.h"
#include "camera/QVCameraPrescan.h"
#include "platform/Keys.h"
#include "platform/MessageService.h"
#include "simulator/PrescanStreaming.h"
#include "simulator/Scene.h"
#include "tests/support/SimulatedCamera.h"

namespace {

// Runs QVCamera's prescan against a simulated insert and checks what reaches a PrescanTarget. The
// fixture builds the insert first and the camera after it; a test then passes an ImageTarget to
// PrescanCapture, asks the simulator for the capture plan it ended up with, and compares the
// placed samples with those the plan predicts. ImageTarget lays out its memory by its own copy of
// the direction mapping, so a line put in the wrong place shows as wrong samples. Failure tests
// add faults, held keys or a refusing target and look at bands, commands and messages. The closing
// tests check the line reordering and the capture size without a prescan.
constexpr uint16_t kUntouched = 0xBEEF;

// The view's raw image, as plain memory: placement by the insert direction
// (1 From Left, 2 From Top, 3 From Right, 4 From Bottom) written out from the
// mapping the view must follow.
class ImageTarget final : public PrescanTarget {
 public:
  explicit ImageTarget(int insertDirection) : direction_(insertDirection) {}

  // Camera lines become image columns for directions 1 and 3, so 1000 lines of 750 pixels make an
  // image 1000 wide and 750 high there, and 750 by 1000 for 2 and 4. The lock keeps Checksum,
  // which may run on another thread, away from the vector while it is being resized.
  bool PreparePrescanBuffers(int lines, int pixels) override {
    std::lock_guard lk(mu_);
    ++prepares;
    // A refusal is counted in prepares but leaves the sizes and the image as they were.
    if (refuseBuffers) return false;
    L_ = lines;
    P_ = pixels;
    const bool across = direction_ == 1 || direction_ == 3;
    width_ = across ? L_ : P_;
    height_ = across ? P_ : L_;
    // The filler marks samples that no line has reached, which is how the crop test proves that
    // the neighbouring lines stayed alone.
    image_.assign(static_cast<size_t>(width_) * height_ * 3, kUntouched);
    return true;
  }
  void ShowSuperPrescan(bool on) override { super_ = on; }
  bool IsSuperPrescan() const override { return super_; }
  int PlacePrescanLines(int firstLine, int count, const uint16_t* samples, int pixels) override {
    std::lock_guard lk(mu_);
    // The request is recorded before any clipping, so a test can still see a line asked for
    // outside the image or the crop.
    calls.push_back({firstLine, count});
    int placed = 0;
    for (int k = 0; k < count; ++k) {
      const int t = firstLine + k;
      // Lines outside the image are skipped and left out of the returned count; Index does no
      // range check of its own.
      if (t < 0 || t >= L_) continue;
      for (int i = 0; i < std::min(pixels, P_); ++i)
        for (int c = 0; c < 3; ++c) image_[Index(t, i) + c] = samples[(static_cast<size_t>(k) * pixels + i) * 3 + c];
      ++placed;
    }
    // This is the number of lines stored, which is smaller than count when some fell outside the
    // image.
    return placed;
  }
  void BeginPrescanBands() override { ++begins; }
  void PrescanBandArrived() override {
    // The comparison is for equality, so the abort is raised by one particular band; the default
    // of -1 is never met because the count climbs from 0.
    if (++bands == abortAfterBands) abort_ = true;
  }
  bool IsAbortRequested() const override { return abort_; }
  void SetAbortRequest(bool on) override { abort_ = on; }
  void RestartRenderingLater() override { ++restarts; }

  // Channel c of camera line t, pixel i, wherever the direction put it
  // (once the prescan has ended).
  uint16_t Sample(int t, int i, int c) const { return image_[Index(t, i) + c]; }
  // Any sample of the image (another thread reads while bands arrive).
  uint64_t Checksum() {
    std::lock_guard lk(mu_);
    uint64_t sum = 0;
    // A step of 4099 leaves remainder 1 when divided by 3, so successive reads move through the
    // three channels. An image of 2,250,000 samples takes 549 reads, which keeps the lock short.
    for (size_t k = 0; k < image_.size(); k += 4099) sum += image_[k];
    return sum;
  }
  int Lines() const { return L_; }
  int Pixels() const { return P_; }

  struct Call {
    int first, count;
  };
  std::vector<Call> calls;
  std::atomic<int> bands{0};
  int begins = 0, restarts = 0, prepares = 0;
  int abortAfterBands = -1;
  bool refuseBuffers = false;

 private:
  size_t Index(int t, int i) const {
    int row = 0, col = 0;
    switch (direction_) {
      case 1: row = P_ - 1 - i; col = t; break;          // From Left
      case 3: row = i; col = L_ - 1 - t; break;          // From Right
      case 4: row = L_ - 1 - t; col = P_ - 1 - i; break;  // From Bottom
      default: row = t; col = i; break;                   // From Top
    }
    return (static_cast<size_t>(row) * width_ + col) * 3;
  }

  const int direction_;
  std::mutex mu_;
  std::vector<uint16_t> image_;
  int L_ = 0, P_ = 0, width_ = 0, height_ = 0;
  bool super_ = false;
  std::atomic<bool> abort_{false};
};

// A fault of the third scan-data read.
sim::Fault ScanFault(sim::FaultAction action, uint32_t times, size_t bytes = 0) {
  sim::Fault f;
  f.action = action;
  f.request = sim::RequestKind::ScanData;
  // Two reads succeed before the fault strikes, which is why the failure test expects two bands on
  // the target.
  f.nth = 3;
  f.times = times;
  f.bytes = bytes;
  return f;
}

class PrescanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BeginCameraRun();
  }
  void TearDown() override { BeginCameraRun(); }

  // Can be called again within one test to start over with another transport or model. The
  // streaming is installed before the camera is built, and it has to be installed each time
  // because the insert is a new object.
  void Connect(sim::Transport transport, uint16_t model) {
    camera_.reset();
    // make_unique would build the new insert before the assignment dropped the old one, so the
    // explicit reset keeps two inserts from existing at once. The camera goes before the insert it
    // is connected to.
    sim_.reset();
    sim_ = std::make_unique<testsupport::SimulatedCamera>(testsupport::SimulatedCamera::Options{
        .transport = transport, .clockFactor = 250.0, .modelCode = model});
    sim::InstallPrescanStreaming(sim_->Insert());
    camera_ = std::make_unique<QVCamera>();
    ASSERT_TRUE(camera_->IsConnected());
    ASSERT_EQ(camera_->GetModelType(), model);
  }

  // The direction given here has to match the one given to the ImageTarget, as the camera and the
  // target learn it separately. The fast line time differs from the normal one, so the plan can
  // tell which of them was used.
  static CaptureParameters Params(int insertDirection) {
    CaptureParameters p;
    p.lineTime = 30;
    p.effectiveLineTime = 30;
    p.fastPrescanLineTime = 15;
    p.lineTimeLabel = "1/100";
    p.outputPixelsAcross = 3000;
    p.outputLines = 4000;
    p.resolutionStep = 2;
    p.insertRotation = insertDirection;
    p.fileNameText = "Prescan";
    p.curveSettingName = "Linear";
    p.systemTime = 1000000000;
    return p;
  }

  // Every sample of camera lines firstLine .. firstLine + plan.lines - 1
  // equals the scene's; returns the number of mismatches (first few reported).
  static int CompareWithScene(ImageTarget& target, const sim::CapturePlan& plan, int firstLine) {
    int bad = 0;
    for (int k = 0; k < plan.lines; ++k)
      for (int i = 0; i < plan.pixels; ++i)
        for (int c = 0; c < 3; ++c) {
          // The plan counts its lines from 0 while the target counts from the top of the whole
          // prescan; firstLine is the distance between them, 0 except for crops.
          const uint16_t want = sim::ExpectedSample(plan, c, i, k);
          const uint16_t got = target.Sample(firstLine + k, i, c);
          // The count goes up for mismatches alone, and the short-circuit limits the printed
          // reports to five while the returned total stays complete.
          if (got != want && ++bad <= 5)
            ADD_FAILURE() << "line " << firstLine + k << " pixel " << i << " channel " << c << ": " << got
                          << " instead of " << want;
        }
    return bad;
  }

  std::vector<std::string> Commands() { return sim_->Insert().CommandsReceived(); }

  // Members are destroyed in reverse order: the camera first, then the insert, then the scoped
  // service, and last the recorder whose address that service holds.
  platform::RecordingMessageService messages_;
  platform::ScopedMessageService scopedMessages_{&messages_};
  std::unique_ptr<testsupport::SimulatedCamera> sim_;
  std::unique_ptr<QVCamera> camera_;
};

TEST_F(PrescanTest, EveryInsertDirectionPlacesTheSceneSampleForSample) {
  // Every direction over USB; over SCSI (samples through the uploaded
  // tables, reads in pieces of 128 blocks) one turned direction and From Top.
  const std::pair<sim::Transport, int> cases[] = {{sim::Transport::Usb, 1},  {sim::Transport::Usb, 2},
                                                  {sim::Transport::Usb, 3},  {sim::Transport::Usb, 4},
                                                  {sim::Transport::Scsi, 1}, {sim::Transport::Scsi, 2}};
  for (const auto& [transport, direction] : cases) {
    {
      SCOPED_TRACE(std::string(sim::TransportName(transport)) + " direction " + std::to_string(direction));
      // A fresh insert per case keeps the request log and the plan free of the case before, so the
      // read totals below belong to one prescan.
      Connect(transport, kModelCedar);
      ImageTarget target(direction);
      ASSERT_TRUE(camera_->PrescanCapture(target, Params(direction)));
      EXPECT_TRUE(messages_.Texts().empty());

      const auto plan = sim::CurrentCapturePlan(sim_->Insert());
      ASSERT_TRUE(plan);
      // Model Cedar: 750 pixels, 1000 lines, gap 1, at 1/8 of the sensor.
      EXPECT_EQ(plan->pixels, 750);
      EXPECT_EQ(plan->lines, 1000);
      EXPECT_EQ(plan->gap, 1);
      EXPECT_EQ(target.Lines(), 1000);
      EXPECT_EQ(plan->tables16.size(), transport == sim::Transport::Scsi ? 4u : 0u) << "SCSI goes through the tables";
      EXPECT_EQ(CompareWithScene(target, *plan, 0), 0);
      // Bands hold four lines, so 1000 lines make 250 of them.
      EXPECT_EQ(target.bands, 250);
      EXPECT_EQ(target.begins, 1);
      EXPECT_EQ(target.restarts, 1);
      EXPECT_TRUE(camera_->IsCaptured());
      EXPECT_FALSE(camera_->IsCaptureAborted());

      // The reads: 53 blocks first (6 lines of 4500 bytes), then what each
      // band of 4 lines still lacks; 1002 lines in all.
      std::vector<size_t> reads;
      for (const auto& e : sim_->Insert().Log())
        if (e.kind == sim::RequestKind::ScanData) reads.push_back(e.dataLength);
      ASSERT_FALSE(reads.empty());
      // The number of reads is checked for USB alone, since SCSI splits its reads into pieces; the
      // byte total below holds for both.
      if (transport == sim::Transport::Usb) {
        // The first band needs its 4 lines plus 2 x gap more, 6 lines of 750 x 3 x 2 = 4500 bytes.
        // That is 27000 bytes, and 53 blocks (27136 bytes) is the smallest whole number of blocks
        // to hold them.
        EXPECT_EQ(reads.front(), 53u * 512);
        EXPECT_EQ(reads.size(), 250u);
      }
      size_t total = 0;
      for (size_t r : reads) total += r;
      // The total is rounded up to whole blocks: 1002 x 4500 = 4509000 bytes need 8807 blocks, or
      // 4509184 bytes.
      EXPECT_EQ(total, (1002u * 4500 + 511) / 512 * 512);
    }
  }
}

// A plain prescan has a gap of 1 and a super prescan one of N minus the step, so Cedar at step 5
// gives 8 - 5 = 3. Rowan doubles either value: 2 x 1 = 2, and 2 x (11 - 0) = 22.
TEST_F(PrescanTest, ColourRowGapsOfSuperPrescansAndModelRowan) {
  struct Case {
    const char* name;
    uint16_t model;
    bool super;
    int step;
    int gap;
  } cases[] = {
      {"Rowan doubles the gap", kModelRowan, false, 0, 2},
      {"Cedar super prescan at step 0", kModelCedar, true, 0, 8},
      {"Cedar super prescan at step 5", kModelCedar, true, 5, 3},
      // 2 x 11 = 22 lines: more than the view's 2 x (N - F) extra lines hold.
      {"Rowan super prescan", kModelRowan, true, 0, 22},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Connect(sim::Transport::Usb, c.model);
    ImageTarget target(2);
    CaptureParameters p = Params(2);
    p.superPrescan = c.super;
    p.resolutionStep = c.step;
    p.prescanWindowOriginScanX = 480;
    p.prescanWindowOriginScanY = 800;
    ASSERT_TRUE(camera_->PrescanCapture(target, p));
    // The target's flag starts out false, so the super cases also prove that the camera switched
    // it on.
    EXPECT_TRUE(target.IsSuperPrescan() == c.super);
    const auto plan = sim::CurrentCapturePlan(sim_->Insert());
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->gap, c.gap);
    // The extra lines read for the gap must not show up here: the plan's lines and the target's
    // are the picture lines alone.
    EXPECT_EQ(plan->lines, target.Lines());
    EXPECT_EQ(CompareWithScene(target, *plan, 0), 0);
  }
}

TEST_F(PrescanTest, CropPrescansOfOddLineCountsStopAtTheirLastLine) {
  struct Case {
    int direction;
    int firstLine;
    int lines;
  } cases[] = {{2, 203, 37}, {1, 203, 37}, {4, 963, 37}, {3, 0, 1}, {2, 995, 5}};
  // The cases cover a crop in the middle, the first line alone, and two crops ending on the last
  // line: 963 + 37 and 995 + 5 both make 1000.
  for (const Case& c : cases) {
    SCOPED_TRACE("direction " + std::to_string(c.direction) + " lines " + std::to_string(c.firstLine) + "+" +
                 std::to_string(c.lines));
    Connect(sim::Transport::Usb, kModelCedar);
    ImageTarget target(c.direction);
    CaptureParameters p = Params(c.direction);
    p.cropPrescan = true;
    p.cropPrescanFirstLine = c.firstLine;
    p.cropPrescanLines = c.lines;
    p.cropOriginFullY = c.firstLine * 8;
    ASSERT_TRUE(camera_->PrescanCapture(target, p));
    const auto plan = sim::CurrentCapturePlan(sim_->Insert());
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->lines, c.lines);
    EXPECT_EQ(CompareWithScene(target, *plan, c.firstLine), 0);
    // Nothing outside the crop's lines was touched, nor asked for.
    for (int t : {c.firstLine - 1, c.firstLine + c.lines}) {
      // A crop touching the edge of the image has no neighbour on that side, and Sample would
      // index outside the memory.
      if (t < 0 || t >= target.Lines()) continue;
      for (int i : {0, 374, 749}) EXPECT_EQ(target.Sample(t, i, 0), kUntouched) << "line " << t;
    }
    // Looking at the requests catches lines past the crop that the target would have dropped
    // without a trace in the image.
    for (const auto& call : target.calls) {
      EXPECT_GE(call.first, c.firstLine);
      EXPECT_LE(call.first + call.count, c.firstLine + c.lines);
    }
    // The last band may be short, hence the rounding up: 37 lines make 10 bands, 5 make 2 and 1
    // makes 1.
    EXPECT_EQ(target.bands, (c.lines + 3) / 4);
  }
}

TEST_F(PrescanTest, FastPrescanRunsAtItsOwnLineTimeAndChannelsStayColour) {
  Connect(sim::Transport::Scsi, kModelCedar);
  std::vector<int> seconds;
  testsupport::FakeCameraHost host;
  // The callback writes to seconds through a reference, so the vector is declared before the host
  // that holds the callback.
  host.showPrescanTime = [&](int s) { seconds.push_back(s); };
  camera_->SetFastPrescan(true);
  camera_->SetCaptureChannel(kChannelRed);
  ImageTarget target(2);
  CaptureParameters p = Params(2);
  // The normal and effective line times are both 300, so a plan showing 100 can have taken it from
  // the fast prescan field alone.
  p.effectiveLineTime = 300;
  p.lineTime = 300;
  p.fastPrescanLineTime = 100;
  ASSERT_TRUE(camera_->PrescanCapture(target, p));
  const auto plan = sim::CurrentCapturePlan(sim_->Insert());
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->lineTime, 100);
  EXPECT_EQ(plan->modeCode, 0x6C) << "a prescan is colour whatever the capture channel";
  EXPECT_EQ(CompareWithScene(target, *plan, 0), 0);
  // After the first read of 53 blocks, 996 whole lines remain: at line time
  // 100 (1/30 s) that is 33 seconds; the last band leaves none.
  ASSERT_EQ(seconds.size(), 250u);
  EXPECT_EQ(seconds.front(), 33);
  EXPECT_EQ(seconds.back(), 0);
  // Read backwards the values must not fall, which means the displayed time never goes up during
  // the prescan.
  EXPECT_TRUE(std::is_sorted(seconds.rbegin(), seconds.rend()));
}

TEST_F(PrescanTest, AbortSendsClaSkipsTheSaveAndTakesTheFinalReply) {
  for (bool fromKeys : {false, true}) {
    SCOPED_TRACE(fromKeys ? "Ctrl+." : "abort request");
    Connect(sim::Transport::Usb, kModelCedar);
    int afterSteps = 0;
    testsupport::FakePrescanSaving saving;
    saving.autoSave = true;
    testsupport::FakeCameraHost host;
    host.afterPrescanStep = [&] { ++afterSteps; };
    platform::FakeKeyState keys;
    // The camera code holds a bare pointer to this local object, so it is taken back below before
    // the object goes out of scope.
    platform::SetKeyState(&keys);
    ImageTarget target(2);
    if (fromKeys) {
      keys.Press(platform::kKeyControl);
      keys.Press(platform::kKeyPeriod);
    } else {
      target.abortAfterBands = 1;
    }
    // An aborted prescan still returns true; that it was cut short is told by IsCaptureAborted
    // alone.
    EXPECT_TRUE(camera_->PrescanCapture(target, Params(2)));
    platform::SetKeyState(nullptr);
    EXPECT_TRUE(camera_->IsCaptureAborted());
    EXPECT_TRUE(target.IsAbortRequested());
    // Keys held from the start stop the prescan before a band is shown, while the target raises
    // its request from inside the first band's notification.
    EXPECT_EQ(target.bands, fromKeys ? 0 : 1);
    const auto commands = Commands();
    ASSERT_FALSE(commands.empty());
    EXPECT_EQ(commands.back(), "CLA");
    // Automatic saving is switched on in this test, so the zero comes from the abort and not from
    // the setting.
    EXPECT_EQ(saving.saves, 0);
    EXPECT_EQ(afterSteps, 1);
    // The final reply was taken: the next exchange gets its own.
    CameraReply reply;
    // Had the aborted capture's closing \"#OK\" been left unread, this command would receive it in
    // place of its own answer.
    EXPECT_TRUE(camera_->SendCommand("MV\r", "", 60, &reply));
    EXPECT_NE(reply.text, "#OK");
  }
}

TEST_F(PrescanTest, AutomaticSaveFollowsACompletePrescan) {
  Connect(sim::Transport::Usb, kModelCedar);
  testsupport::FakePrescanSaving saving;
  saving.autoSave = true;
  ImageTarget target(2);
  ASSERT_TRUE(camera_->PrescanCapture(target, Params(2)));
  EXPECT_EQ(saving.saves, 1);
}

TEST_F(PrescanTest, AFailedReadEndsWithTheMessageAndTheAbort) {
  struct Case {
    const char* name;
    sim::Fault fault;
    bool abortSent;
  } cases[] = {
      {"short read", ScanFault(sim::FaultAction::Short, 1, 1000), true},
      {"transfer time-out", ScanFault(sim::FaultAction::NoReply, 1), true},
      {"unplugged", ScanFault(sim::FaultAction::Unplug, 0), false},
  };
  for (const Case& c : cases) {
    for (sim::Transport transport : {sim::Transport::Usb, sim::Transport::Scsi}) {
      SCOPED_TRACE(std::string(c.name) + " over " + sim::TransportName(transport));
      BeginCameraRun();
      // The recorder outlives the loop, so without clearing it the check for a single message
      // would fail from the second round on.
      messages_.Clear();
      Connect(transport, kModelCedar);
      // The fault has to be added after Connect, which replaces the insert and whatever faults the
      // old one held.
      sim_->Insert().AddFault(c.fault);
      ImageTarget target(2);
      EXPECT_FALSE(camera_->PrescanCapture(target, Params(2)));
      // The bands before the failure were shown; the failed one was not.
      EXPECT_EQ(target.bands, 2);
      const auto texts = messages_.Texts();
      ASSERT_FALSE(texts.empty());
      // Searching backwards from position 0 can match at the very start alone, so this tests for a
      // prefix.
      EXPECT_EQ(texts.front().rfind("Camera Reported Error: ", 0), 0u) << texts.front();
      EXPECT_EQ(texts.size(), 1u) << "one message for one failure";
      const auto commands = Commands();
      // Both sides are compared as truth values: the unplugged case demands that CLA was not the
      // last command, and an empty list counts as not sent.
      EXPECT_EQ(!commands.empty() && commands.back() == "CLA", c.abortSent);
      EXPECT_FALSE(camera_->IsCaptured());
      if (c.abortSent) {
        // Nothing stale waits: the next command reads its own reply.
        CameraReply reply;
        EXPECT_TRUE(camera_->SendCommand("MV\r", "", 60, &reply));
        EXPECT_NE(reply.text, "#OK");
      }
    }
  }
}

TEST_F(PrescanTest, RefusedBuffersAndAFailedSetUpSendNoTrigger) {
  Connect(sim::Transport::Usb, kModelCedar);
  ImageTarget refusing(2);
  refusing.refuseBuffers = true;
  EXPECT_FALSE(camera_->PrescanCapture(refusing, Params(2)));
  for (const std::string& c : Commands()) EXPECT_NE(c, "CLT");

  sim::Fault refuseBegin;
  refuseBegin.action = sim::FaultAction::Error;
  // Refusing CLB, the command that opens the start sequence, shows that the trigger at its end is
  // then withheld.
  refuseBegin.command = "CLB";
  sim_->Insert().AddFault(refuseBegin);
  ImageTarget target(2);
  EXPECT_FALSE(camera_->PrescanCapture(target, Params(2)));
  EXPECT_EQ(target.restarts, 1) << "the view's rendering restarts after a failed set-up";
  EXPECT_EQ(target.bands, 0);
  for (const std::string& c : Commands()) EXPECT_NE(c, "CLT");
}

TEST_F(PrescanTest, AnotherThreadReadsTheImageWhileBandsArrive) {
  Connect(sim::Transport::Usb, kModelCedar);
  ImageTarget target(1);
  std::atomic<bool> done{false};
  bool ok = false;
  std::thread worker([&] {
    // The plain bool needs no lock, because it is written before done is set and read after the
    // join.
    ok = camera_->PrescanCapture(target, Params(1));
    done = true;
  });
  uint64_t reads = 0;
  while (!done) {
    // The sum itself is ignored; the call is there to compete for the image's lock while lines are
    // being placed.
    target.Checksum();
    ++reads;
    std::this_thread::yield();
  }
  // Sample takes no lock, so the comparison has to wait until the prescan thread has finished.
  worker.join();
  EXPECT_TRUE(ok);
  EXPECT_GT(reads, 0u);
  const auto plan = sim::CurrentCapturePlan(sim_->Insert());
  ASSERT_TRUE(plan);
  EXPECT_EQ(CompareWithScene(target, *plan, 0), 0);
}

TEST(ReorderTransferLines, FormatsAndGaps) {
  // Two pixels, gap d = 1 (R = 3 x 1 x 2 = 6 samples): red from s + 12,
  // green from s + 7, blue from s + 2 of the big-endian stream.
  std::vector<uint8_t> stream;
  for (int k = 0; k < 18; ++k) {
    // Sample k is the byte pair k, A0 + k, so a value names its own position and also shows
    // whether its bytes were swapped.
    stream.push_back(static_cast<uint8_t>(k));
    stream.push_back(static_cast<uint8_t>(0xA0 + k));
  }
  std::vector<uint8_t> b = stream;
  ReorderTransferLines(b.data(), 2, kTransferRgb16, 6);
  uint16_t out[6];
  std::memcpy(out, b.data(), sizeof out);
  // Builds the number that big-endian sample k stands for; sample 12 is 0CAC. The result must come
  // out in the machine's own byte order, since it is read back with memcpy.
  auto be = [](int k) { return static_cast<uint16_t>(k << 8 | (0xA0 + k)); };
  EXPECT_EQ(out[0], be(12));
  EXPECT_EQ(out[1], be(7));
  EXPECT_EQ(out[2], be(2));
  EXPECT_EQ(out[3], be(15));
  EXPECT_EQ(out[4], be(10));
  EXPECT_EQ(out[5], be(5));

  std::vector<uint8_t> bytes(18);
  for (int k = 0; k < 18; ++k) bytes[k] = static_cast<uint8_t>(k);
  // Same positions as above with one byte per sample; only the first six are compared, as they
  // hold the two output pixels.
  ReorderTransferLines(bytes.data(), 2, kTransferRgb8, 6);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 6), (std::vector<uint8_t>{12, 7, 2, 15, 10, 5}));

  b = stream;
  // The count is in samples for this format, not in pixels: three samples are swapped in place and
  // the fourth, starting at byte 6, keeps its order.
  ReorderTransferLines(b.data(), 3, kTransferSwap16, 0);
  std::memcpy(out, b.data(), 6);
  EXPECT_EQ(out[0], be(0));
  EXPECT_EQ(out[2], be(2));
  EXPECT_EQ(b[6], stream[6]) << "only count samples";

  b = stream;
  ReorderTransferLines(b.data(), 2, 5, 6);
  EXPECT_EQ(b, stream) << "other formats leave the buffer";

  EXPECT_EQ(ColorRowGap(false, 8, 2, false), 1);
  EXPECT_EQ(ColorRowGap(false, 11, 0, true), 2);
  // A negative step widens the gap: 8 - (-4) = 12.
  EXPECT_EQ(ColorRowGap(true, 8, -4, false), 12);
  EXPECT_EQ(ColorRowGap(true, 11, 0, true), 22);
}

TEST(CaptureGeometry, OneNthOfTheSensorOrOfThePanorama) {
  testsupport::SimulatedCamera sim({.modelCode = kModelCedar});
  QVCamera camera;
  int lines = 0, pixels = 0, bits = 0;
  camera.GetCaptureGeometry(lines, pixels, bits);
  EXPECT_EQ(lines, 1000);
  EXPECT_EQ(pixels, 750);
  EXPECT_EQ(bits, 16);
  testsupport::FakeTurntable turntable;
  turntable.mode = 1;
  // The panorama's length replaces the sensor's and the division is cut, not rounded: 20007 / 8 =
  // 2500.875 gives 2500 lines. The pixels across stay as they were.
  turntable.extentLines = 20007;
  camera.GetCaptureGeometry(lines, pixels, bits);
  EXPECT_EQ(lines, 2500);
  EXPECT_EQ(pixels, 750);
}

}  // namespace
