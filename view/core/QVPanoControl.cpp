/*
 * Turns a stage with commands sent through the camera, and keeps the Scene, Rollout and Object
 * modes with their limits and panel read-outs. Panel values are clamped into focal length and
 * extent, from which the sweep's length in steps follows; AfterSceneChange or Recentre then aligns
 * the stage's position counter through StageExchange. Moves start from a fresh position reading,
 * go out as one exchange and are polled until the motor rests. The stage motor has to be selected
 * before its position is read or a move is sent. A jog sets movedByHand_, which makes the next
 * prescan or scan skip its move to the start.
 */
#include "view/core/QVPanoControl.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "camera/CameraReplyParse.h"
#include "camera/QVCamera.h"
#include "imaging/QVSize.h"
#include "platform/Clock.h"
#include "platform/MessageService.h"
#include "platform/NumberText.h"
#include "platform/Sound.h"
#include "view/core/ViewState.h"

QVPanoControl* gPanoControl = nullptr;

// The seam is a function-local static, built on the first call, so it can be used at any point of
// start-up. Its host may be unset: code that goes through Host() has to test for null.
platform::Seam<PanoHost>& PanoHostSeam() {
  static platform::Seam<PanoHost> seam;
  return seam;
}

platform::PendingSeam<PanoPage>& PanoPageSeamSlot() {
  static platform::PendingSeam<PanoPage> seam;
  return seam;
}

namespace {

using pano::MoveKind;

constexpr CameraTicks kDefaultTicks = -1;
constexpr CameraTicks kGoTicks = 200;
constexpr CameraTicks kStopTicks = 240;
// Pause between a move's go and the first status reading. WaitForStage takes a motor that is not
// busy for one that has arrived, so a reading taken before the motor has started would end the
// wait too early.
constexpr uint32_t kMoveSettleMs = 250;
constexpr uint32_t kMovePollMs = 50;
constexpr uint32_t kRezeroPollMs = 100;
constexpr uint32_t kRezeroPauseMs = 20;
constexpr uint32_t kIdlePollMs = 5;
constexpr uint32_t kCalibrationPollMs = 20;
constexpr int32_t kCalibrationCoarseSteps = 500;
constexpr int32_t kCalibrationFineSteps = 50;
constexpr int kOrbitrexCoarse = 136, kOrbitrexFine = 2;
constexpr int kStageCoarse = 67, kStageFine = 1;
// A wait whose distance is not known (the end of a sweep): the whole counter.
constexpr int64_t kAnyDistance = 65535;

PanoHost* Host() { return PanoHostSeam().Get(); }

// One stage command with a four-digit value, e.g. "MD6800".
bool SendValue(const char* name, int32_t value, CameraTicks ticks = kDefaultTicks) {
  if (!gCamera) return false;
  char command[16];
  std::snprintf(command, sizeof command, "%s%.4X\r", name, static_cast<unsigned>(std::clamp(value, 0, 65535)));
  return gCamera->SendCommand(command, std::string_view(name, 2), ticks);
}

// "CMS".  A stop is never dropped: on whichever thread, it waits out another
// thread's exchange that holds the camera lock and goes once that is over.
// False when it did not reach the camera: the camera gone, or its lock held
// by others for all of a patient exchange's minute.
bool SendStop() {
  if (!gCamera) return false;
  CameraLockPatience patience;
  CameraReply reply;
  gCamera->SendCommand("CMS\r", "", kStopTicks, &reply);
  return reply.sent;
}

std::string Format2(const char* format, double v) {
  char text[48];
  platform::CFormat(text, sizeof text, format, v);
  return text;
}

}  // namespace

// The stage motor may still be the selected one here; choosing the carriage motor again leaves the
// camera ready for ordinary scanning.
QVPanoControl::~QVPanoControl() {
  if (gCamera) gCamera->SelectCarriageMotor();
}

bool QVPanoControl::IsOrbitrex() const { return gCamera && gCamera->GetModelType() == kModelOrbitrex; }

// ---------------------------------------------------------------------------
// Set-up

void QVPanoControl::InitDefaults() {
  mode_.store(pano::kPanoOff);
  latentMode_ = pano::kPanoOff;
  stageType_ = IsOrbitrex() ? pano::kOrbitrexStage : pano::kSmallStage;
  pano::BuiltInProfile(stageType_, profile_);
  SendStageProfile();
  Recentre();
  focalLength_ = 100.0;
  extent_ = 90.0;
  PanoPageReadouts().ShowSceneFocalLength(focalLength_);
  PanoPageReadouts().ShowPreviewExtent(extent_);
  // Both calls recompute the step angle from the count and the total. The first still uses the old
  // total, so the angle is right only after the second.
  ApplyFrameCount(12);
  ApplyTotalDegrees(360);
  returnAfterScan_ = true;
  PanoPageReadouts().SetReturnAfterScanCheck(true);
  SetOvershoots(IsOrbitrex() ? kOrbitrexCoarse : kStageCoarse, IsOrbitrex() ? kOrbitrexFine : kStageFine);
  rolloutHeight_ = 100.0;
  rangeFrom_ = false;
  rolloutDiameter_ = 50.0;
  if (!IsOrbitrex()) {
    PanoPageReadouts().ShowRolloutObjectHeight(rolloutHeight_);
    PanoPageReadouts().ShowRolloutDiameter(rolloutDiameter_);
    rolloutCrop_ = false;
  }
  PanoPageReadouts().ShowPreviewExtent(extent_);
  PanoPageReadouts().SetObjectRangeMode(false);
}

// Loads the saved values in an order the later steps depend on: extent before the custom profile,
// which is checked against it, and stage before any mode starts. A false result means only that
// the custom profile was refused and a built-in one taken; everything else has still been loaded.
bool QVPanoControl::LoadFromPreferences(const PanoPreferences& in) {
  PanoPreferences prefs = in;
  // A connected camera without a known model cannot run panoramas, whatever was saved. An Orbitrex
  // is the opposite case just below: it is forced into Scene mode with panoramas enabled.
  if (gCamera && gCamera->IsConnected() && gCamera->GetModelType() == kModelNoCamera) {
    prefs.enablePanoMode = false;
    prefs.panoMode = prefs.latentPanoMode = 0;
  }
  if (IsOrbitrex()) {
    prefs.panoMode = pano::kPanoScene;
    prefs.enablePanoMode = true;
  }
  // The same limits as the fields.
  focalLength_ = pano::ClampRange(prefs.focalLength, pano::kFocalLengthMin, pano::kFocalLengthMax);
  extent_ = pano::ClampRange(prefs.scanExtent, pano::kExtentMin, pano::kExtentMax);
  if (!IsOrbitrex()) {
    rolloutHeight_ = pano::ClampRange(prefs.rolloutHeight, pano::kRolloutHeightMin, pano::kRolloutHeightMax);
    rolloutDiameter_ =
        pano::ClampRange(prefs.rolloutDiameter, pano::kRolloutDiameterMin, pano::kRolloutDiameterMax);
    PanoPageReadouts().ShowRolloutObjectHeight(rolloutHeight_);
    PanoPageReadouts().ShowRolloutDiameter(rolloutDiameter_);
  }
  ApplyFrameCount(std::clamp(prefs.numImages, 1, 32767));
  ApplyTotalDegrees(pano::TruncToInt32(pano::ClampRange(prefs.numDegrees, 0.0, 32767.0)));
  returnAfterScan_ = prefs.returnAfterScan;
  PanoPageReadouts().ShowSceneFocalLength(focalLength_);
  PanoPageReadouts().ShowPreviewExtent(extent_);

  // The stage before any mode starts: the modes align its counter.
  bool profileOk = true;
  stageType_ = prefs.stageType;
  if (IsOrbitrex()) {
    stageType_ = pano::kOrbitrexStage;
    SetOvershoots(kOrbitrexCoarse, kOrbitrexFine);
  } else if (stageType_ == pano::kOrbitrexStage || stageType_ < 0 || stageType_ > pano::kCustomStage) {
    stageType_ = pano::kSmallStage;
    SetOvershoots(kStageCoarse, kStageFine);
  }
  if (stageType_ == pano::kCustomStage) {
    pano::StageProfile custom = prefs.motorParams;
    // The saved centre is not used: it is rebuilt as the middle of the travel. A minimum of 1000
    // and a maximum of 60001 give 1000 + 59001 / 2 = 30500, the half step being dropped.
    custom.centre = static_cast<uint16_t>(custom.minimum + (int{custom.maximum} - int{custom.minimum}) / 2);
    profileOk = SetCustomProfile(custom);
  } else {
    pano::BuiltInProfile(stageType_, profile_);
  }

  panoEnabled_ = prefs.enablePanoMode;
  SendStageProfile();
  // Panoramas switched off end a mode that is on by the Stop path (the Size
  // page, the size model, the status text), before its values are replaced.
  if (!panoEnabled_) Stop();
  if (prefs.panoMode != pano::kPanoOff && prefs.panoMode >= 0 && prefs.panoMode <= pano::kPanoObject) {
    latentMode_ = prefs.panoMode;
    if (panoEnabled_) {
      // ResumeMode does nothing while a mode is on, so the mode is cleared first. The start path
      // then runs in full with the new values, even when the same mode was already active.
      mode_.store(pano::kPanoOff);
      ResumeMode();
    }
  }
  Recentre();
  PanoPageReadouts().SetReturnAfterScanCheck(returnAfterScan_);
  AfterSceneChange();
  return profileOk;
}

// Takes the profile only when ProfileProblem finds nothing against it at the present extent, so
// extent_ must be up to date before the call. On refusal the type and the profile are replaced
// together, so the two never disagree.
bool QVPanoControl::SetCustomProfile(const pano::StageProfile& profile) {
  const std::string problem = pano::ProfileProblem(profile, extent_);
  if (!problem.empty()) {
    stageType_ = IsOrbitrex() ? pano::kOrbitrexStage : pano::kSmallStage;
    pano::BuiltInProfile(stageType_, profile_);
    platform::Messages().ShowMessage("The custom stage profile cannot be used: " + problem +
                                     ".  The built-in profile is used instead.");
    return false;
  }
  stageType_ = pano::kCustomStage;
  profile_ = profile;
  return true;
}

void QVPanoControl::SetStageType(int type) {
  if (type == pano::kCustomStage) {
    stageType_ = type;  // the profile stays as it is
    return;
  }
  // An unknown type is refused before stageType_ is touched, so the type in force stays.
  if (!pano::BuiltInProfile(type, profile_)) return;
  stageType_ = type;
}

void QVPanoControl::SendStageProfile() {
  if (!gCamera || !gCamera->IsConnected()) return;
  // The six values are copied here and captured by value: the exchange may run later, when
  // profile_ may already hold another stage.
  const std::array<uint16_t, 6> values{profile_.a, profile_.b, profile_.c, profile_.d, profile_.e, profile_.f};
  StageExchange([values] {
    const char* names[] = {"Ma", "Mb", "Mc", "Md", "Me", "Mf"};
    bool ok = true;
    // The send stands before "&& ok" so that each of the six values still goes out after an
    // earlier one has failed; the result is true only if all were accepted.
    for (size_t i = 0; i < values.size(); ++i) ok = SendValue(names[i], values[i]) && ok;
    return ok;
  });
}

// Hands the work to the host when there is one. Without a host the work and its completion run at
// once on the calling thread. Work must therefore capture the values it needs and not count on
// being finished, or on being unfinished, when this returns.
void QVPanoControl::StageExchange(std::function<bool()> work, std::function<void(bool)> done) {
  if (PanoHost* host = Host()) {
    host->RunStageExchange(std::move(work), std::move(done));
    return;
  }
  const bool ok = work();
  if (done) done(ok);
}

void QVPanoControl::AwaitStageExchanges() {
  if (PanoHost* host = Host()) host->AwaitStageExchanges();
}

void QVPanoControl::SetOvershoots(int coarse, int fine) {
  coarseOvershoot_ = coarse;
  fineOvershoot_ = fine;
}

// ---------------------------------------------------------------------------
// Modes

void QVPanoControl::ShowModeStatus() {
  if (PanoHost* host = Host()) host->ShowPanoModeStatus();
}

void QVPanoControl::StartSceneMode() {
  if (mode_.load() == pano::kPanoScene) return;
  PanoPageReadouts().SelectPage(4);
  // The mode is set before Recentre, which does nothing outside the rotating modes. A fresh start
  // also clears the hand-moved mark, so the next prescan moves to the start again.
  mode_.store(pano::kPanoScene);
  latentMode_ = pano::kPanoScene;
  PanoPageReadouts().ShowSceneFocalLength(focalLength_);
  PanoPageReadouts().ShowPreviewExtent(extent_);
  movedByHand_.store(false);
  Recentre();
  PanoPageReadouts().SelectTab(0);
  if (gSize) gSize->Recalculate();
  ShowModeStatus();
}

void QVPanoControl::StartRolloutMode() {
  // From off, Scene is started first for its page and its aligned counter. The Rollout mode must
  // be set before RolloutRecompute, which re-aligns the sweep only in that mode.
  if (mode_.load() == pano::kPanoOff) StartSceneMode();
  PanoPageReadouts().SelectTab(1);
  mode_.store(pano::kPanoRollout);
  latentMode_ = pano::kPanoRollout;
  RolloutRecompute();
  ShowModeStatus();
}

void QVPanoControl::StartObjectMode() {
  if (mode_.load() == pano::kPanoOff) StartSceneMode();
  mode_.store(pano::kPanoObject);
  latentMode_ = pano::kPanoObject;
  PanoPageReadouts().ShowObjectImageCount(frameCount_);
  PanoPageReadouts().ResetObjectRange(frameCount_);
  ApplyFrameCount(frameCount_);
  PanoPageReadouts().SelectTab(2);
  if (gSize) gSize->Recalculate();
  ShowModeStatus();
}

void QVPanoControl::Stop() {
  if (mode_.load() == pano::kPanoOff) return;
  PanoPageReadouts().SelectPage(0);
  // Remembered before the mode is cleared, so that ResumeMode can bring back the mode that was on.
  latentMode_ = mode_.load();
  mode_.store(pano::kPanoOff);
  StageExchange([] {
    if (gCamera) gCamera->SelectCarriageMotor();
    return true;
  });
  if (gSize) gSize->Recalculate();
  ShowModeStatus();
}

void QVPanoControl::ResumeMode() {
  if (mode_.load() != pano::kPanoOff) return;
  switch (latentMode_) {
    case pano::kPanoScene: StartSceneMode(); break;
    case pano::kPanoRollout: StartRolloutMode(); break;
    case pano::kPanoObject: StartObjectMode(); break;
    default: break;
  }
}

// ---------------------------------------------------------------------------
// Parameters

// A Scene value limited to [lo, hi]; the corrected value is shown, a changed
// one re-aligns the sweep.  True when v was in range.
bool QVPanoControl::SetSceneValue(double& field, double v, double lo, double hi, void (PanoPage::*show)(double)) {
  const double limited = pano::ClampRange(v, lo, hi);
  if (limited != v) (PanoPageReadouts().*show)(limited);
  // Entering the value already in force causes no stage exchange. The field is stored before
  // AfterSceneChange, which derives the new sweep from it.
  const bool changed = limited != field;
  field = limited;
  if (changed) AfterSceneChange();
  return limited == v;
}

bool QVPanoControl::SetFocalLength(double v) {
  return SetSceneValue(focalLength_, v, pano::kFocalLengthMin, pano::kFocalLengthMax, &PanoPage::ShowSceneFocalLength);
}

bool QVPanoControl::SetSceneExtent(double v) {
  return SetSceneValue(extent_, v, pano::kExtentMin, pano::kExtentMax, &PanoPage::ShowPreviewExtent);
}

bool QVPanoControl::SetRolloutHeight(double v) {
  rolloutHeight_ = pano::ClampRange(v, pano::kRolloutHeightMin, pano::kRolloutHeightMax);
  if (rolloutHeight_ != v) PanoPageReadouts().ShowRolloutObjectHeight(rolloutHeight_);
  RolloutRecompute();
  return rolloutHeight_ == v;
}

bool QVPanoControl::SetRolloutDiameter(double v) {
  rolloutDiameter_ = pano::ClampRange(v, pano::kRolloutDiameterMin, pano::kRolloutDiameterMax);
  if (rolloutDiameter_ != v) PanoPageReadouts().ShowRolloutDiameter(rolloutDiameter_);
  RolloutRecompute();
  return rolloutDiameter_ == v;
}

// Rollout shares extent_ with Scene but has its own upper limit. The result tells whether the
// value was taken unchanged, as with the other setters.
bool QVPanoControl::SetRolloutExtent(double v) {
  extent_ = pano::ClampRange(v, pano::kExtentMin, pano::kRolloutExtentMax);
  PanoPageReadouts().ShowPreviewExtent(extent_);
  RolloutRecompute();
  return extent_ == v;
}

void QVPanoControl::SetRolloutCrop(bool on) {
  rolloutCrop_ = on;
  RolloutRecompute();
}

void QVPanoControl::MakeRolloutSquare() {
  long pixels = 0, lines = 0, originAcross = 0, originAlong = 0;
  if (gSize) gSize->GetCropAtFullResolution(pixels, lines, originAcross, originAlong);
  if (pixels <= 0 || lines <= 0 || !gCamera) {
    platform::Beep(10, 0);  // no crop to square
    return;
  }
  // The focal length and the diameter are scaled by the same ratio. A crop of 3000 pixels by 2000
  // lines gives 1.5, so a focal length of 100 becomes 150 and a diameter of 50 becomes 75.
  // SetFocalLength comes last because it applies the limits and re-aligns the sweep.
  const double r = static_cast<double>(pixels) / static_cast<double>(lines);
  PanoPageReadouts().ShowRolloutImageHeight(gCamera->GetPixelPitch() / 100000.0 * static_cast<double>(pixels));
  PanoPageReadouts().ShowSceneFocalLength(focalLength_ * r);
  rolloutDiameter_ *= r;
  PanoPageReadouts().ShowRolloutDiameter(rolloutDiameter_);
  SetFocalLength(focalLength_ * r);
}

void QVPanoControl::ApplyFrameCount(int n) {
  SetFrameCount(n);
  PanoPageReadouts().ShowObjectImageCount(frameCount_);
}

void QVPanoControl::SetFrameCount(int n) {
  // A count of 0 becomes 1 and 40000 becomes 32767. A new count also discards any chosen image
  // range: 12 images reset it to 1 through 12.
  frameCount_ = std::clamp(n, 1, 32767);
  stepAngle_ = pano::ObjectStepAngle(totalAngle_, frameCount_);
  firstImage_ = 1;
  lastImage_ = frameCount_;
  PanoPageReadouts().ResetObjectRange(frameCount_);
  PanoPageReadouts().ShowObjectReadout(stepAngle_);
}

void QVPanoControl::ApplyTotalDegrees(int degrees) {
  SetTotalDegrees(degrees);
  PanoPageReadouts().ShowObjectDegrees(totalAngle_);
}

// Negative totals become 0. The step angle depends on both the total and the count, so each of the
// two setters recomputes it.
void QVPanoControl::SetTotalDegrees(int degrees) {
  totalAngle_ = std::max(degrees, 0);
  stepAngle_ = pano::ObjectStepAngle(totalAngle_, frameCount_);
  PanoPageReadouts().ShowObjectReadout(stepAngle_);
}

void QVPanoControl::SetObjectRange(bool from, int first, int last) {
  rangeFrom_ = from;
  firstImage_ = first;
  lastImage_ = last;
}

void QVPanoControl::SetReturnAfterScan(bool on) { returnAfterScan_ = on; }

void QVPanoControl::UpdateDisplay() { ShowSceneReadouts(); }

// ---------------------------------------------------------------------------
// Derived quantities

double QVPanoControl::LinesPerDegree() const {
  return pano::LinesPerDegree(focalLength_, gCamera ? gCamera->GetPixelPitch() : 1);
}

double QVPanoControl::StepsPerLine() const {
  return pano::StepsPerLine(profile_, focalLength_, gCamera ? gCamera->GetPixelPitch() : 1);
}

// The crop is given at full resolution, so no resolution divisor enters here. Without a size model
// the origin stays 0, and the sweep begins at the uncropped start.
int32_t QVPanoControl::CropOffsetSteps() const {
  long pixels = 0, lines = 0, originAcross = 0, originAlong = 0;
  if (gSize) gSize->GetCropAtFullResolution(pixels, lines, originAcross, originAlong);
  return pano::TruncToInt32(StepsPerLine() * static_cast<double>(originAlong));
}

int32_t QVPanoControl::CropLinesSteps() const {
  long pixels = 0, lines = 0, originAcross = 0, originAlong = 0;
  if (gSize) gSize->GetCropAtFullResolution(pixels, lines, originAcross, originAlong);
  return pano::TruncToInt32(StepsPerLine() * static_cast<double>(lines));
}

// The steps a scan will cover: the crop's lines while Crop Prescan is on, otherwise the whole
// extent.
int32_t QVPanoControl::ScanWidthSteps() const {
  return gSize && gSize->IsCropPrescan() ? CropLinesSteps() : pano::ExtentSteps(profile_, extent_);
}

long QVPanoControl::GetExtentLines() const { return pano::TruncToInt32(LinesPerDegree() * extent_); }

// The counter falls as the sweep advances, so the distance covered is start minus position. With a
// start of 40000, a position of 39000, 2.5 steps per line and a divisor of 2, that is 400
// full-resolution lines, or 200 rows. The test on spl also rejects a NaN, and the divisor is kept
// at 1 or more for the division.
int QVPanoControl::PositionRows() {
  const double spl = StepsPerLine();
  if (!gCamera || !(spl > 0)) return 0;
  const int divisor = std::max<int>(gCamera->GetResolutionDivisor(), 1);
  return pano::TruncToInt32((StartPosition() - int32_t{gCamera->GetMotorPosition()}) / spl) / divisor;
}

// The rows are filled in even when the status reading fails; only a true result says that the
// position behind them was read just now.
bool QVPanoControl::CurrentAnglePosition(int& out) {
  const bool ok = gCamera && gCamera->ReadStatus() == kStatusOk;
  out = PositionRows();
  return ok;
}

int QVPanoControl::ExtentRows() {
  const int divisor = gCamera ? std::max<int>(gCamera->GetResolutionDivisor(), 1) : 1;
  return static_cast<int>(GetExtentLines() / divisor);
}

// ---------------------------------------------------------------------------
// Read-outs

void QVPanoControl::ShowSceneReadouts() {
  PanoPage& page = PanoPageReadouts();
  page.ShowScenePreviewAngle(Format2("%4.2f deg", pano::PreviewAngle(focalLength_)));
  // At least 1, because the aspect ratio divides by it. For example, 50 lines per degree over 90
  // degrees on 6000 pixels shows as "0.75 : 1".
  const int pixels = gCamera ? std::max<int>(gCamera->GetSensorPixels(), 1) : 1;
  page.ShowSceneAspectRatio(Format2("%4.2f : 1", LinesPerDegree() / pixels * extent_));
  page.ShowSceneScanExtent(Format2("%4.2f", CropLinesSteps() / StepsPerDegree()));
}

// The sweep's start at the counter's start position (a new sweep).
void QVPanoControl::Recentre() {
  if (!IsRotatingPanoMode()) return;
  const uint16_t sweep = static_cast<uint16_t>(pano::ExtentSteps(profile_, extent_));
  const int32_t counter = std::min<int32_t>(StartPosition(), profile_.maximum);
  StageExchange(
      [this, sweep, counter] {
        // The sweep's length is written on the exchange, next to the counter it belongs to:
        // AfterSceneChange's exchange reads it later to find where the old sweep began.
        sweepSteps_.store(sweep);
        return SendPositionCounter(counter);
      },
      [this](bool) { ShowSceneReadouts(); });
}

void QVPanoControl::AfterSceneChange() {
  ShowSceneReadouts();
  if (!IsRotatingPanoMode()) return;
  if (gSize) gSize->Recalculate();
  // The values on the GUI thread, the stage's answer on the exchange.
  const int64_t centre = profile_.centre;
  const int64_t newHalf = pano::ExtentSteps(profile_, extent_) / 2;
  const int64_t maximum = profile_.maximum;
  const uint16_t newSweep = static_cast<uint16_t>(std::clamp(ScanWidthSteps(), 0, 65535));
  StageExchange(
      [this, centre, newHalf, maximum, newSweep] {
        const uint16_t sweep = sweepSteps_.load();
        // No sweep has been set yet, so there is no old start to measure from and the counter is
        // not touched.
        if (sweep == 0) return false;
        const int64_t oldStart = centre + sweep / 2;
        if (gCamera) gCamera->SelectStageMotor();
        int32_t current = 0;
        if (!ReadStagePosition(current)) return false;  // the counter is left as it is
        const int64_t counter = centre + newHalf - (current - oldStart);
        SendPositionCounter(static_cast<int32_t>(std::clamp<int64_t>(counter, 0, maximum)));
        // Stored only after the position could be read. When the reading fails, the old length
        // stays with the old counter, and the next change still starts from a matching pair.
        sweepSteps_.store(newSweep);
        return true;
      },
      [this](bool moved) {
        if (moved) ShowSceneReadouts();
      });
}

void QVPanoControl::RolloutRecompute() {
  long h = gSize ? gSize->GetFullFieldHeight() : 0;
  if (rolloutCrop_ && gSize) {
    long lines = 0, originAcross = 0, originAlong = 0;
    // The crop's pixels across replace the full field's height in h; the other three results are
    // not needed.
    gSize->GetCropAtFullResolution(h, lines, originAcross, originAlong);
  }
  const double pitch = gCamera ? gCamera->GetPixelPitch() : 0;
  const double imageHeight = pitch / 100000.0 * static_cast<double>(h);
  PanoPageReadouts().ShowRolloutImageHeight(imageHeight);
  PanoPageReadouts().ShowRolloutCircumference(extent_ / 360.0 * rolloutDiameter_ * 3.141592654);
  // The object's height fills the image height (no field: nothing to fill).
  if (imageHeight > 0) focalLength_ = rolloutDiameter_ * imageHeight / (2.0 * rolloutHeight_);
  if (IsRolloutMode()) AfterSceneChange();
}

// ---------------------------------------------------------------------------
// Moves

void QVPanoControl::ShowMarker(bool on, bool follow) {
  if (PanoHost* host = Host()) host->ShowPositionMarker(on, follow);
}

// Asks for the status first, so the position is a new one. On failure the output is left
// untouched, and callers must not go on with it.
bool QVPanoControl::ReadStagePosition(int32_t& position) {
  if (!gCamera || gCamera->ReadStatus() != kStatusOk) return false;
  position = gCamera->GetMotorPosition();
  return true;
}

bool QVPanoControl::SendMove(MoveKind kind, int32_t commanded) {
  if (!gCamera) return false;
  bool ok = false;
  // One whole: no other thread's exchange comes between the speed and the go.
  const bool sent = gCamera->ExchangeAsOne([&] {
    ok = gCamera->SendCommand(kind == MoveKind::kCoarse ? "MS0001\r" : "MS0008\r", "MS", kDefaultTicks);
    if (!IsObjectPanoMode()) ShowMarker(true, true);
    gCamera->SelectStageMotor();
    ok = SendValue("MA", profile_.acceleration) && ok;
    ok = SendValue("MR", profile_.cruiseRate) && ok;
    ok = SendValue("MD", commanded) && ok;
    ok = gCamera->SendCommand("CMG\r", "#OK", kGoTicks) && ok;
  });
  // Two things must hold: the exchange got the camera at all, and each command in it was answered
  // as expected.
  return sent && ok;
}

void QVPanoControl::ReportNoResponse() {
  // The stop goes first, so the stage is told to halt before anything is shown to the user.
  SendStop();
  ShowMarker(false, true);
  platform::Messages().ShowMessage(kNoResponseText);
}

bool QVPanoControl::WaitForStage(int64_t distance, uint32_t firstPauseMs, uint32_t pollMs, bool redraw,
                                 bool report) {
  platform::Clock& clock = platform::GetClock();
  // The allowed time follows from the distance at cruise rate: 5000 steps at 1000 a second give
  // 5000 ms plus the margin, capped at kMaxWaitMs. A rate of 0 counts as 1 to avoid a division by
  // zero. Callers that do not know the distance pass the whole counter.
  const uint64_t rate = std::max<uint16_t>(profile_.cruiseRate, 1);
  const uint64_t travelMs = static_cast<uint64_t>(std::llabs(distance)) * 1000 / rate;
  const uint64_t deadline = clock.NowMs() + std::min<uint64_t>(travelMs + kWaitMarginMs, kMaxWaitMs);
  if (firstPauseMs) clock.SleepMs(firstPauseMs);
  for (;;) {
    // The deadline is judged by when the reading began: the move has failed
    // only when a reading asked for after it still finds the motor busy.
    const uint64_t asked = clock.NowMs();
    const int status = gCamera ? gCamera->ReadStatus() : kStatusNotConnected;
    // The camera lock held by another thread all the while (the panel's poll
    // in its pass): nothing was asked, so this is no reading, and the next
    // one comes after the pause.  Any other failure ends the wait: the last
    // busy word is no answer.
    if (status != kStatusOk && status != kStatusLockBusy) break;
    if (status == kStatusOk && !gCamera->IsMotorBusy()) return true;
    if (asked >= deadline) break;
    clock.SleepMs(pollMs);
    if (redraw)
      if (PanoHost* host = Host()) host->RedrawView();
  }
  if (report) ReportNoResponse();
  return false;
}

bool QVPanoControl::BacklashMove(int32_t target) {
  if (gCamera) gCamera->SelectStageMotor();
  int32_t current = 0;
  if (!ReadStagePosition(current)) {
    ReportNoResponse();
    return false;
  }
  return BacklashMoveFrom(target, current);
}

// The caller must have selected the stage motor and read its position just before. When the plan
// finds nothing to do, it succeeds without sending a command.
bool QVPanoControl::BacklashMoveFrom(int32_t target, int32_t current) {
  if (PanoHost* host = Host()) host->PostStatusText("Rotating stage...");
  const pano::MovePlan plan = pano::PlanBacklashMove(profile_, current, target, coarseOvershoot_, fineOvershoot_);
  if (plan.kind == MoveKind::kNone) return true;
  if (!SendMove(plan.kind, plan.commanded)) {
    ReportNoResponse();
    return false;
  }
  // Measured to the commanded position rather than the target, since the plan may command a
  // different one to allow for the overshoot.
  const bool ok = WaitForStage(int64_t{current} - plan.commanded, kMoveSettleMs, kMovePollMs, true);
  if (ok) ShowMarker(false, true);
  return ok;
}

bool QVPanoControl::JogMove(pano::Jog jog) {
  if (!gCamera) return false;
  const pano::JogPlan plan = pano::PlanJog(profile_, jog, gSize ? gSize->GetInsertRotation() : 0);
  bool ok = false;
  // Whole or not at all: the stage motor's choice and the move go together,
  // after another thread's exchange; none of them when the camera stays taken.
  if (!gCamera->ExchangeAsOne([&] {
        gCamera->SelectStageMotor();
        ok = SendMove(plan.kind, plan.target);
      })) {
    platform::Messages().ShowMessage(kNoResponseText);
    return false;
  }
  // Set even when the move failed, as the stage may have turned by then. The next prescan or scan
  // then starts from where the user left the stage. The jog does not wait for the motor to stop.
  movedByHand_.store(true);
  return ok;
}

void QVPanoControl::StopMotor() {
  if (!SendStop()) platform::Messages().ShowMessage(kStopFailedText);
  ShowMarker(false, true);
  if (gSize) gSize->SetCropPrescan(false);
  if (PanoHost* host = Host()) host->RedrawView();
}

int32_t QVPanoControl::SweepBase(bool super, bool cropped, SuperShift shift) const {
  const int32_t start = StartPosition();
  if (super) {
    const long origin = gSize ? gSize->PrescanWindowOriginScanY() : 0;
    const double lines = StepsPerLine() * static_cast<double>(origin);
    // The move to the start takes whole steps off the start; the re-zeroing
    // truncates the difference.
    if (shift == SuperShift::kTruncateProduct) return start - pano::TruncToInt32(lines);
    return pano::TruncToInt32(start - lines);
  }
  if (cropped) return start - CropOffsetSteps();
  return start;
}

bool QVPanoControl::MoveToStartImpl(bool cropped) {
  PanoHost* host = Host();
  const bool super = !cropped && host && host->IsSuperPrescan();
  // A super prescan's window takes precedence over the crop in SweepBase; a cropped move rules the
  // super prescan out beforehand.
  const int32_t start = SweepBase(super, cropped || (gSize && gSize->IsCropPrescan()), SuperShift::kTruncateProduct);
  if (!gCamera) return false;
  gCamera->SelectStageMotor();
  int32_t current = 0;
  if (!ReadStagePosition(current)) {
    ReportNoResponse();
    return false;
  }
  if (IsRolloutMode()) {
    // In Rollout the counter itself is rewritten before the move, and the move is then planned
    // from the rewritten value. If the camera does not take it, the stage stays where it is,
    // because counter and plan would disagree.
    current = pano::UnwindCounter(current, start, StepsPerDegree());
    if (!SetPositionCounter(current)) return false;
  }
  // The controls go off only after the last early return, so a failed reading cannot leave them
  // disabled.
  if (host) host->DisableAllControls();
  const bool ok = BacklashMoveFrom(start, current);
  movedByHand_.store(false);
  if (host) {
    const int state = host->CaptureState();
    // This move may be part of a prescan or scan that is still running; the controls then stay off
    // until that operation brings them back.
    if (state != kCapturePrescanning && state != kCaptureScanning) host->EnableAllControls();
  }
  return ok;
}

bool QVPanoControl::SendPositionCounter(int32_t value) {
  if (!gCamera) return false;
  bool ok = false;
  // The value and its setting as one ("MD" is a move's target too).
  const bool sent = gCamera->ExchangeAsOne([&] {
    gCamera->SelectStageMotor();
    // CMP is sent only once MD has been accepted. Otherwise it would set the counter to whatever
    // value an earlier move had left in MD.
    ok = SendValue("MD", value) && gCamera->SendCommand("CMP\r", "#OK", kDefaultTicks);
  });
  return sent && ok;
}

bool QVPanoControl::SetPositionCounter(int32_t value) {
  if (!gCamera) return false;
  const bool ok = SendPositionCounter(value);
  ShowSceneReadouts();
  return ok;
}

// Turns nothing: the present position is simply declared to be the centre. ReturnToCentre is the
// one that moves the stage.
void QVPanoControl::SetCentreHere() { SetPositionCounter(profile_.centre); }

bool QVPanoControl::ReturnToCentre() { return BacklashMove(profile_.centre); }

bool QVPanoControl::ReadSweepReference(int32_t& value) {
  if (!gCamera) return false;
  CameraReply reply;
  if (!gCamera->SendCommand("MT\r", "MT", kDefaultTicks, &reply) || reply.text.size() < 3) return false;
  const auto parsed = ParseHexAt(reply.text, 2, 8);
  if (!parsed) return false;
  // Only the low 16 bits are kept, to match the counter's range: a reply of "MT00016800" gives
  // 0x6800, which is 26624.
  value = static_cast<int32_t>(*parsed & 0xFFFF);
  return true;
}

void QVPanoControl::RezeroAtCurrent() {
  if (IsObjectPanoMode()) return;
  int32_t reference = 0;
  // Without the reference the counter is left as it is (the exchange has
  // shown the camera's error).
  if (!ReadSweepReference(reference)) return;
  gCamera->SelectStageMotor();
  int32_t current = 0;
  if (!ReadStagePosition(current)) return;
  // The distance travelled since the reference is kept while the reference itself becomes the
  // base. With a base of 40000, a reference of 31000 and a position of 30800, the distance is 200
  // and the counter is set to 39800. A later move to the base then returns to the reference point.
  const int64_t d = int64_t{reference} - current;
  PanoHost* host = Host();
  const int32_t base =
      SweepBase(host && host->IsSuperPrescan(), gSize && gSize->IsCropPrescan(), SuperShift::kTruncateDifference);
  SetPositionCounter(static_cast<int32_t>(std::clamp<int64_t>(base - d, 0, 65535)));
  movedByHand_.store(false);
  if (returnAfterScan_) MoveToStart();
}

void QVPanoControl::WaitAndRezero() {
  platform::Clock& clock = platform::GetClock();
  // The motor must be at rest before the reference and the position are read, or the difference
  // between them would already be out of date. On a timeout the counter is left alone.
  if (!WaitForStage(kAnyDistance, 0, kRezeroPollMs, false)) return;
  clock.SleepMs(kRezeroPauseMs);
  int32_t reference = 0;
  if (!ReadSweepReference(reference)) return;
  clock.SleepMs(kRezeroPauseMs);
  gCamera->SelectStageMotor();
  clock.SleepMs(kRezeroPauseMs);
  int32_t current = 0;
  if (!ReadStagePosition(current)) return;
  clock.SleepMs(kRezeroPauseMs);
  const int64_t d = int64_t{reference} - current;
  // The same shift as in RezeroAtCurrent, but the base is always the crop's start, to match the
  // cropped move that follows.
  SetPositionCounter(static_cast<int32_t>(std::clamp<int64_t>(StartPosition() - d - CropOffsetSteps(), 0, 65535)));
  movedByHand_.store(false);
  if (returnAfterScan_) MoveToStartCropped();
}

void QVPanoControl::MoveToStartBeforePrescan() {
  if (!movedByHand_.load()) MoveToStart();
}

void QVPanoControl::MoveToStartBeforeScan() {
  if (!movedByHand_.load()) MoveToStartCropped();
}

void QVPanoControl::ReturnToStart() {
  if (!IsRotatingPanoMode()) return;
  if (!WaitForStage(kAnyDistance, 0, kIdlePollMs, false)) return;
  WaitAndRezero();
  if (gCamera) gCamera->SelectStageMotor();
}

// The inverse of PositionRows: row 200 with 2.5 steps per line and a divisor of 2 lies 1000 steps
// below the start, so a start of 40000 gives 39000. The target is limited to the stage's travel
// before the move.
bool QVPanoControl::TurnStageToLine(int line) {
  const int divisor = gCamera ? std::max<int>(gCamera->GetResolutionDivisor(), 1) : 1;
  const int64_t target =
      int64_t{StartPosition()} - pano::TruncToInt32(static_cast<double>(line) * StepsPerLine() * divisor);
  return BacklashMove(pano::ClampToTravel(profile_, target));
}

bool QVPanoControl::RotateOneStep() {
  if (!gCamera) return false;
  gCamera->SelectStageMotor();
  // Truncated to whole steps: 30 degrees at 100 steps per degree are 3000. The carriage motor is
  // selected again at the end whether or not the turn succeeded.
  const int32_t steps = pano::TruncToInt32(StepsPerDegree() * stepAngle_);
  int32_t current = 0;
  bool ok = ReadStagePosition(current);
  if (ok) {
    ok = BacklashMoveFrom(pano::ClampToTravel(profile_, int64_t{current} - steps), current);
  } else {
    ReportNoResponse();
  }
  gCamera->SelectCarriageMotor();
  return ok;
}

// Measures how far the stage runs on past its target at each speed. From 20000 the coarse target
// is 20500; stopping at 20636 gives 136. The fine move then aims at 20686, and stopping at 20688
// gives 2. SendMove is used directly, because a planned move would already take the old overshoots
// into account.
bool QVPanoControl::Calibrate() {
  if (!gCamera) return false;
  gCamera->SelectStageMotor();
  int32_t p0 = 0;
  // Room above for both test moves and their run-on.
  const bool room = ReadStagePosition(p0) && p0 + kCalibrationCoarseSteps + kCalibrationFineSteps +
                                                 2 * coarseOvershoot_ <= profile_.maximum;
  const int32_t t1 = p0 + kCalibrationCoarseSteps;
  bool moved = room && SendMove(MoveKind::kCoarse, t1) &&
               WaitForStage(kCalibrationCoarseSteps, 0, kCalibrationPollMs, false);
  const int32_t p1 = gCamera->GetMotorPosition();
  const int coarse = p1 - t1;
  const int32_t t2 = p1 + kCalibrationFineSteps;
  moved = moved && SendMove(MoveKind::kFine, t2) &&
          WaitForStage(kCalibrationFineSteps, 0, kCalibrationPollMs, false);
  const int32_t p2 = gCamera->GetMotorPosition();
  const int fine = p2 - t2;
  // A negative or very large run-on is not accepted as a measurement, and the previous overshoots
  // then stay in force.
  const bool plausible = moved && coarse >= 0 && coarse < 250 && fine >= 0 && fine < 25;
  // Stored before the return to the start, so that this move is already planned with the new
  // values.
  if (plausible) SetOvershoots(coarse, fine);
  // A stage that failed is not sent anywhere again (it was stopped).
  if (moved) moved = MoveToStart();
  if (!plausible || !moved) {
    platform::Messages().ShowMessage(kCalibrationFailedText);
    return false;
  }
  char text[64];
  std::snprintf(text, sizeof text, "Calibration: %d, %d", coarse, fine);
  if (PanoHost* host = Host()) host->PostStatusText(text);
  return true;
}
