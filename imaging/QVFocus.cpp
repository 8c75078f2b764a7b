/*
 * Runs focus mode: brings the carriage to the picked line, then repeatedly reads a short strip of
 * pixels, rates the sharpness of the enabled channels and hands the result to the host. Calls such
 * as Start, Stop and SetZoom only change settings and request flags under mu_ and wake one worker
 * thread, which does the moving, programming and sampling. The worker serves a stop first, then
 * quitting, a start, a new readout and last a due sample. It copies what it needs, sets busy_ and
 * releases mu_ before talking to the camera. Host calls arrive from both the caller's thread and
 * the worker.
 */
#include "imaging/QVFocus.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "camera/CameraError.h"
#include "camera/CameraSeams.h"
#include "camera/QVCamera.h"
#include "imaging/QVCurveEditor.h"
#include "platform/Clock.h"
#include "platform/GuiOwnedWorker.h"
#include "platform/MessageService.h"

QVFocus* gFocus = nullptr;

platform::Seam<FocusHost>& FocusHostSeam() {
  static platform::Seam<FocusHost> seam;
  return seam;
}

namespace {

// Reply deadlines in camera ticks, 60 to the second, so each of these allows one second.
constexpr CameraTicks kReadoutTicks = 60;
constexpr CameraTicks kDestinationTicks = 60;
constexpr CameraTicks kStopTicks = 60;
// The carriage's answer to "CMV" comes when the move is over: its deadline is
// the distance at this rate plus the margin, never less than the camera's
// 600 ticks (10 s) for a move and at most 60 s.
constexpr int kCarriageCruiseStepsPerSecond = 1000;
constexpr int kMoveMarginMs = 2000;
constexpr int kMinMoveMs = 10000;
constexpr int kMaxMoveMs = 60000;
// The carriage goes this far past a target below it, then comes back down.
constexpr int kApproachOvershoot = 200;
constexpr uint16_t kOrbitrexFocusCarriage = 4221;
constexpr int kUsbReadoutDelay = 108;
constexpr int kScsiReadoutDelay = 60;

// Sensor pixels covered by one output pixel at a resolution step. With divisor 8, step 4 gives 8 /
// 4 = 2 and step 7 gives 8 / 1 = 8. A step at or past the divisor gives 1 instead of dividing by
// zero or turning negative.
double ResolutionScale(int divisor, int step) {
  const int d = divisor - step;
  return d > 0 ? static_cast<double>(divisor) / d : 1.0;
}

int StripWidthNow(int16_t zoom) {
  if (!gCamera) return QVFocus::kStripPixels;
  return QVFocus::StripWidthSensor(gCamera->GetResolutionDivisor(), QVFocus::ZoomCode(gCamera->GetModelType(), zoom));
}

// Keeps the whole strip on the sensor: with 1000 sensor pixels, a 100-pixel strip starting at 950
// is moved back to 900. The test against 0 must come last, so that a strip wider than the sensor,
// or a missing camera (sensor size 0), ends at 0 and not at a negative start.
int16_t ClampStripStart(int start, int width) {
  const int sensor = gCamera ? gCamera->GetSensorPixels() : 0;
  if (start + width > sensor) start = sensor - width;
  if (start < 0) start = 0;
  return static_cast<int16_t>(start);
}

}  // namespace

// --- tables and arithmetic -------------------------------------------------------------------

int QVFocus::ZoomCode(int modelCode, int zoom) {
  // A higher zoom index gives a lower code and so a narrower strip on the sensor. In the second
  // table with divisor 8, codes 7, 6, 4 and 0 give scales 8, 4, 2 and 1. Indexes outside 0..3 are
  // clamped to the nearest entry.
  static constexpr int kMapleLarch[4] = {11, 10, 8, 4};
  static constexpr int kOthers[4] = {7, 6, 4, 0};
  const int z = std::clamp(zoom, 0, 3);
  return (modelCode == kModelMaple || modelCode == kModelLarch) ? kMapleLarch[z] : kOthers[z];
}

int QVFocus::StripWidthSensor(int divisor, int zoomCode) {
  return static_cast<int>(kStripPixels * ResolutionScale(divisor, zoomCode));
}

uint16_t QVFocus::CarriageTarget(int line, int lines, int span, int maxPos, int minPos) {
  if (lines <= 0) return static_cast<uint16_t>(maxPos);
  double target = std::trunc(maxPos - static_cast<double>(line) / lines * span);
  target = std::clamp(target, static_cast<double>(minPos), static_cast<double>(maxPos));
  return static_cast<uint16_t>(target);
}

// Sum of squared neighbour differences over an eighth of their absolute sum, so one steep edge
// outscores several soft ones: a single step of 80 gives 6400 / 11 = 581, two steps of 40 give
// 3200 / 11 = 290. Starting sumAbs at 8 keeps the divisor at 1 or more on a flat strip.
void QVFocus::UpdateMeasure(const uint8_t* strip, int channel, int16_t& measure, int32_t& carry) {
  int32_t sumAbs = 8;
  int32_t sumSq = 0;
  int prev = strip[channel];
  for (int i = 0; i < kStripPixels; ++i) {
    const int value = strip[3 * i + channel];
    const int d = std::abs(value - prev);
    sumAbs += d;
    sumSq += d * d;
    prev = value;
  }
  // Smoothing over successive samples: a quarter of the total is shown and the rest is carried.
  // From carry 0, a steady 581 shows 145 and carries 436, then shows 254 and carries 763, climbing
  // towards 581. The unsmoothed value stays below 2040 for 8-bit pixels, so the measure fits in 16
  // bits.
  const int32_t m = sumSq / (sumAbs >> 3) + carry;
  measure = static_cast<int16_t>(m >> 2);
  carry = m - measure;
}

// --- the object -----------------------------------------------------------------------------

QVFocus::QVFocus() { BuildCurve(settings_); }

QVFocus::~QVFocus() { Shutdown(); }

// Takes mu_ itself, so call it with the lock released. It gives null once shutdown has begun; code
// that has just finished a long camera operation asks again instead of keeping an earlier pointer.
FocusHost* QVFocus::Host() const {
  {
    std::lock_guard lk(mu_);
    if (shutdown_) return nullptr;
  }
  return FocusHostSeam().Get();
}

QVFocus::Settings QVFocus::CurrentSettings() const {
  std::lock_guard lk(mu_);
  return settings_;
}

// Leaves green as the only enabled channel and no point picked, so the start control stays off
// until SetFocusPoint turns it on.
void QVFocus::Initialize() {
  {
    std::lock_guard lk(mu_);
    settings_.enabled = {false, false, false};
    pointSet_ = false;
  }
  SetGreenEnabled(true);
  SetZoom(1);
  if (FocusHost* host = Host()) host->ShowFocusStart(false);
}

bool QVFocus::StartWorkerLocked() {
  if (worker_.HasThread() || shutdown_) return true;
  // Started once and joined at shutdown: there is no last worker to join.
  return worker_.Start([this] { Worker(); }) != platform::WorkerStart::kFailed;
}

int16_t QVFocus::GetZoom() const { return CurrentSettings().zoom; }
int16_t QVFocus::GetStripStart() const { return CurrentSettings().stripStart; }

bool QVFocus::IsPointSet() const {
  std::lock_guard lk(mu_);
  return pointSet_;
}

bool QVFocus::IsActive() const {
  std::lock_guard lk(mu_);
  return active_;
}

bool QVFocus::IsSampling() const {
  std::lock_guard lk(mu_);
  return active_ && sampling_ && !startRequest_;
}

// Works on a copy of the settings and must be called with mu_ released, because Host() locks it.
void QVFocus::ReadoutsChanged(const Settings& s) {
  const int width = StripWidthNow(s.zoom);
  if (FocusHost* host = Host()) {
    host->StripMoved();
    const double pitch = gCamera ? gCamera->GetPixelPitch() : 0;
    host->ShowSpan(width, pitch * width / 100000.0);
  }
}

void QVFocus::SetZoom(int16_t zoom) {
  Settings s;
  {
    std::lock_guard lk(mu_);
    const int oldWidth = StripWidthNow(settings_.zoom);
    // The zoom changes about the strip's centre: start 1000 and width 400 have centre 1200, so a
    // new width of 200 starts at 1100. Near a sensor edge the clamp wins and the centre shifts.
    const int centre = settings_.stripStart + oldWidth / 2;
    settings_.zoom = static_cast<int16_t>(std::clamp<int>(zoom, 0, 3));
    const int width = StripWidthNow(settings_.zoom);
    settings_.stripStart = ClampStripStart(centre - width / 2, width);
    s = settings_;
    if (active_) {
      programRequest_ = true;
      // Only a new magnification starts the smoothing afresh.
      carriesResetRequest_ = true;
      cv_.notify_all();
    }
  }
  ReadoutsChanged(s);
}

// x is a prescan pixel and becomes the centre of the strip in sensor pixels. With divisor 8 and
// prescan step 7 the scale is 8, so x = 100 becomes 800 and a strip 400 wide starts at 600. During
// a run the carriage has to go to the new line, hence the restart; the raised peaksGeneration_
// goes out with the following readings.
void QVFocus::SetFocusPoint(int x, int line) {
  bool restart = false;
  {
    std::lock_guard lk(mu_);
    settings_.focusLine = static_cast<int16_t>(line);
    const int n = gCamera ? gCamera->GetResolutionDivisor() : 8;
    const int step = gCamera ? gCamera->GetPrescanResolutionStep() : n - 1;
    const int width = StripWidthNow(settings_.zoom);
    const int start = static_cast<int>(std::trunc(x * ResolutionScale(n, step) + 0.5)) - width / 2;
    settings_.stripStart = ClampStripStart(start, width);
    pointSet_ = true;
    restart = active_;
    if (restart) ++peaksGeneration_;
  }
  if (FocusHost* host = Host()) {
    host->StripMoved();
    if (!restart) host->ShowFocusStart(true);
  }
  if (restart) Start();
}

// Converts back to prescan pixels, but for the strip's left edge, not the x that was picked: a
// start of 600 at scale 8 gives 75. Both values are -1 until a point has been set.
void QVFocus::GetStripPosition(int& x, int& line) const {
  std::lock_guard lk(mu_);
  if (!pointSet_) {
    x = line = -1;
    return;
  }
  const int n = gCamera ? gCamera->GetResolutionDivisor() : 8;
  const int step = gCamera ? gCamera->GetPrescanResolutionStep() : n - 1;
  x = static_cast<int>(std::trunc(settings_.stripStart / ResolutionScale(n, step) + 0.5));
  line = settings_.focusLine;
}

int QVFocus::GetStripWidth() const {
  const Settings s = CurrentSettings();
  const int n = gCamera ? gCamera->GetResolutionDivisor() : 8;
  const int step = gCamera ? gCamera->GetPrescanResolutionStep() : n - 1;
  return static_cast<int>(std::trunc(StripWidthNow(s.zoom) / ResolutionScale(n, step) + 0.5));
}

// channel must be 0, 1 or 2; it is used directly as an index.
void QVFocus::SetChannelEnabled(int channel, bool on) {
  Settings s;
  {
    std::lock_guard lk(mu_);
    settings_.enabled[static_cast<size_t>(channel)] = on;
    s = settings_;
    // During a run the readout is programmed again.  Outside one nothing is
    // sent: Start programs it, and a capture may own the transport meanwhile.
    if (active_) {
      programRequest_ = true;
      cv_.notify_all();
    }
  }
  if (FocusHost* host = Host()) host->ShowChannelChecks(s.enabled[0], s.enabled[1], s.enabled[2]);
}

// Returns before the carriage moves; the outcome reaches the host from the worker. Calling it
// during a run queues a fresh start with the current settings and curve handles.
void QVFocus::Start() {
  // The editor's handles are read here, on the thread that edits them.
  std::array<CurvePoint, kMaxCurvePoints> points{};
  const int count = gCurveEditor ? gCurveEditor->GetHandles(points.data()) : 0;
  {
    std::lock_guard lk(mu_);
    if (shutdown_) return;
    settings_.curvePoints = points;
    settings_.curvePointCount = count;
    active_ = true;
    sampling_ = false;
    startRequest_ = true;
    // Drops a stop the worker has not taken yet; served first, it would park the carriage before
    // sending it to the new line.
    stopRequest_ = false;
    if (StartWorkerLocked()) {
      cv_.notify_all();
      return;
    }
    // No thread for the engine: the run ends before it began.
    active_ = false;
    startRequest_ = false;
  }
  if (FocusHost* host = Host()) {
    host->OperationDone();
    host->EnableScanButtons(true);
    host->ShowFocusStart(true);
    host->RunEnded(kOutOfMemoryText);
  }
  platform::Messages().ShowMessage(kOutOfMemoryText);
}

// Only asks for the stop: the worker parks the carriage later. A start not yet taken is dropped,
// while one in progress runs to its end and then finds active_ cleared.
void QVFocus::Stop() {
  std::lock_guard lk(mu_);
  if (!active_) return;
  active_ = false;
  sampling_ = false;
  startRequest_ = false;
  stopRequest_ = true;
  cv_.notify_all();
}

// Waits until no request is queued and busy_ is clear. It must not be called from the worker's own
// camera work, where busy_ could not fall while it waits.
void QVFocus::StopAndWait() {
  Stop();
  std::unique_lock lk(mu_);
  // The worker's own requests run on the process clock's waits; this wait
  // is ended by the worker's notify.
  while (stopRequest_ || startRequest_ || programRequest_ || busy_) {
    if (!worker_.HasThread()) break;
    platform::GetClock().WaitFor(cv_, lk, 1000, [&] { return !(stopRequest_ || startRequest_ || programRequest_ || busy_); });
  }
}

// A run still active is turned into a stop request, which the worker serves before it looks at
// quit_, so the carriage is sent to its park position before the thread ends. The join comes after
// mu_ is released, since the worker needs that lock to leave its loop.
void QVFocus::Shutdown() {
  {
    std::lock_guard lk(mu_);
    shutdown_ = true;
    if (active_) {
      active_ = false;
      sampling_ = false;
      startRequest_ = false;
      stopRequest_ = true;
    }
    programRequest_ = false;
    quit_ = true;
    cv_.notify_all();
  }
  worker_.Join();
}

void QVFocus::GetReading(FocusReading& out) const {
  std::lock_guard lk(mu_);
  out = reading_;
}

// --- the worker ------------------------------------------------------------------------------

void QVFocus::Worker() {
  // mu_ is held throughout the loop except around the camera work. Each request flag is cleared
  // before the lock is released, so a request that arrives during the work is still set on the
  // next turn.
  std::unique_lock lk(mu_);
  for (;;) {
    const auto due = [&] {
      return quit_ || startRequest_ || stopRequest_ || programRequest_ ||
             (active_ && sampling_ && platform::GetClock().NowMs() >= nextSampleMs_);
    };
    if (!due()) {
      // With no sampling to time, the 60 s is just an upper bound on the idle sleep; a notify ends
      // it sooner, and a timeout leads back here.
      const uint64_t deadline =
          active_ && sampling_ ? nextSampleMs_ : platform::GetClock().NowMs() + 60'000;
      platform::GetClock().WaitUntil(cv_, lk, deadline, due);
      continue;
    }
    if (stopRequest_) {
      stopRequest_ = false;
      programRequest_ = false;
      carriesResetRequest_ = false;
      busy_ = true;
      lk.unlock();
      RunStop(false, {});
      lk.lock();
      busy_ = false;
      cv_.notify_all();
      continue;
    }
    if (quit_) break;
    // A start programs the readout and clears the carries itself, so it absorbs both of those
    // requests.
    if (startRequest_) {
      startRequest_ = false;
      programRequest_ = false;
      carriesResetRequest_ = false;
      busy_ = true;
      const Settings s = settings_;
      lk.unlock();
      std::string message;
      const bool ok = RunStart(s, message);
      lk.lock();
      busy_ = false;
      // The result counts only if the run is still wanted. After a Stop, its own request does the
      // parking; after another Start, the next turn begins again with the newer settings.
      if (!ok && active_ && !startRequest_) {
        active_ = false;
        sampling_ = false;
        lk.unlock();
        RunStop(true, message);
        lk.lock();
      } else if (ok && active_ && !startRequest_ && !stopRequest_) {
        sampling_ = true;
        nextSampleMs_ = platform::GetClock().NowMs() + kSamplePeriodMs;
      }
      cv_.notify_all();
      continue;
    }
    if (programRequest_) {
      programRequest_ = false;
      busy_ = true;
      const Settings s = settings_;
      const bool resetCarries = active_ && carriesResetRequest_;
      carriesResetRequest_ = false;
      lk.unlock();
      // carries_ is used only on the worker thread, which is why SetZoom leaves a request instead
      // of clearing it, and why no lock is needed here.
      if (resetCarries) carries_ = {};
      ProgramReadout(s);
      lk.lock();
      busy_ = false;
      cv_.notify_all();
      continue;
    }
    // A sample is due.
    busy_ = true;
    lk.unlock();
    const int16_t result = Sample();
    lk.lock();
    busy_ = false;
    const uint64_t now = platform::GetClock().NowMs();
    // Keeps a steady beat without catching up on missed samples. With a period of, say, 100 ms and
    // a sample due at 1000, finishing at 1040 sets the next to 1100, but finishing at 1350 sets it
    // to 1351.
    nextSampleMs_ = std::max(nextSampleMs_ + kSamplePeriodMs, now + 1);
    if (result != 0 && active_ && sampling_ && !startRequest_ && !stopRequest_) {
      active_ = false;
      sampling_ = false;
      lk.unlock();
      RunStop(true, {});
      lk.lock();
    }
    cv_.notify_all();
  }
  busy_ = false;
  cv_.notify_all();
}

// Runs on the worker with mu_ released. On false it leaves the cleanup to Worker, which calls
// RunStop with the message if the run is still wanted.
bool QVFocus::RunStart(const Settings& s, std::string& message) {
  // Go (or a point picked during a run): the user's command waits out
  // another thread's exchange; so do the stop's park and a new readout.
  CameraLockPatience patience;
  FocusHost* host = Host();
  if (host) {
    host->EnableScanButtons(true);
    host->ShowFocusStart(false);
  }
  if (!gCamera) {
    message = kCarriageNotRespondingText;
    return false;
  }
  // The turntable's commands asked for before the run (motor, counter) go first.
  Turntable().AwaitStageExchanges();
  if (!MoveCarriageForFocus(s.focusLine, message)) return false;
  ProgramReadout(s);
  gCamera->UploadEightBitToneTables();
  BuildCurve(s);
  carries_ = {};
  {
    std::lock_guard lk(mu_);
    reading_.valid = true;
  }
  if ((host = Host())) {
    host->ReadingChanged();
    host->EnableScanButtons(false);
  }
  return true;
}

// Parks the carriage as far as the camera allows and restores the controls in any case. Without a
// position reading the move is skipped, as its deadline depends on the distance. In rotating mode
// the stage motor is selected again, because parking needed the carriage motor.
void QVFocus::RunStop(bool failed, const std::string& message) {
  CameraLockPatience patience;
  if (gCamera) {
    gCamera->SelectCarriageMotor();
    uint16_t from = 0;
    std::string ignored;
    if (ReadCarriagePosition(from)) MoveCarriage(from, static_cast<uint16_t>(gCamera->GetParkPosition()), ignored);
    if (FocusHost* host = Host(); host && host->IsRotatingPanoMode()) gCamera->SelectStageMotor();
  }
  FocusHost* host = Host();
  if (host) host->OperationDone();
  {
    std::lock_guard lk(mu_);
    reading_.valid = false;
  }
  if ((host = Host())) {
    host->ReadingChanged();
    host->EnableScanButtons(true);
    host->ShowFocusStart(true);
    if (failed) host->RunEnded(message);
  }
}

// Each value is sent as four upper-case hex digits: a strip start of 600 goes out as "EK0258".
void QVFocus::ProgramReadout(const Settings& s) {
  if (!gCamera) return;
  CameraLockPatience patience;
  char command[16];
  std::snprintf(command, sizeof command, "EZ%.4X\r", static_cast<unsigned>(ZoomCode(gCamera->GetModelType(), s.zoom)));
  gCamera->SendCommand(command, "EZ", kReadoutTicks);
  std::snprintf(command, sizeof command, "EK%.4X\r", static_cast<unsigned>(static_cast<uint16_t>(s.stripStart)));
  gCamera->SendCommand(command, "EK", kReadoutTicks);
  std::snprintf(command, sizeof command, "EN%.4X\r", static_cast<unsigned>(kStripPixels));
  gCamera->SendCommand(command, "EN", kReadoutTicks);
  const int delay = gCamera->TransportKind() == kTransportUsb ? kUsbReadoutDelay : kScsiReadoutDelay;
  std::snprintf(command, sizeof command, "EY%.4X\r", static_cast<unsigned>(delay));
  gCamera->SendCommand(command, "EY", kReadoutTicks);
}

bool QVFocus::ReadCarriagePosition(uint16_t& position) {
  // A status query that fails is a failure of the move, never the last
  // position the camera gave.
  if (gCamera->ReadStatus() != kStatusOk) return false;
  position = gCamera->GetMotorPosition();
  return true;
}

// A move of 3000 steps works out at 3000 + 2000 = 5000 ms and is raised to 10000 ms, or 600 ticks;
// one of 15000 steps gets 17000 ms, or 1020 ticks. The conversion to ticks rounds up. gCamera must
// be set.
bool QVFocus::MoveCarriage(uint16_t from, uint16_t to, std::string& message) {
  char command[16];
  std::snprintf(command, sizeof command, "MD%.4X\r", static_cast<unsigned>(to));
  const int distance = std::abs(int{to} - int{from});
  const int ms = std::clamp(distance * 1000 / kCarriageCruiseStepsPerSecond + kMoveMarginMs, kMinMoveMs, kMaxMoveMs);
  const auto ticks = static_cast<CameraTicks>((ms * 60 + 999) / 1000);
  bool moved = false;
  // The target and the go as one: no other exchange between them.
  if (gCamera->ExchangeAsOne([&] {
        // The go is sent only if the camera accepted the target, so the carriage never sets off
        // for an earlier one.
        moved = gCamera->SendCommand(command, "MD", kDestinationTicks) && gCamera->SendCommand("CMV\r", "#OK", ticks);
      }) &&
      moved) {
    return true;
  }
  // The carriage stops where it is; the user is told.
  gCamera->SendCommand("CMS\r", "#OK", kStopTicks);
  message = kCarriageNotRespondingText;
  ShowCameraMessage(message);
  return false;
}

bool QVFocus::MoveCarriageForFocus(int line, std::string& message) {
  const int maxPos = gCamera->GetMaxCarriagePosition();
  const int minPos = gCamera->GetMinCarriagePosition();
  const int step = gCamera->GetMotorStepSize();
  // Carriage steps covered by the full scan length. A step size of 0 gives span 0, which puts
  // every line at maxPos.
  const int span = step > 0 ? static_cast<uint16_t>(gCamera->GetMaxScanLines() * gCamera->GetPixelPitch() / step) : 0;
  int lines = 0, pixels = 0, bits = 0;
  gCamera->GetCaptureGeometry(lines, pixels, bits);
  const uint16_t target = CarriageTarget(line, lines, span, maxPos, minPos);

  FocusHost* host = Host();
  gCamera->SelectCarriageMotor();
  uint16_t here = 0;
  if (!ReadCarriagePosition(here)) {
    message = kCarriageNotRespondingText;
    ShowCameraMessage(message);
    return false;
  }
  bool ok = true;
  if (host && host->IsRotatingPanoMode()) {
    // In rotating mode the carriage stays at one position and the stage turns to the line instead.
    // The span runs down from maxPos, so its middle is maxPos - span / 2.
    const uint16_t middle = gCamera->GetModelType() == kModelOrbitrex ? kOrbitrexFocusCarriage
                                                                       : static_cast<uint16_t>(maxPos - span / 2);
    ok = MoveCarriage(here, middle, message);
    if (ok && (host = Host())) host->TurnStageToLine(line);
  } else {
    // The last leg never runs upward. From 3000 to a target of 4000 the carriage first goes to
    // 4200, then back to 4000; from 4500 it goes straight down. Close to maxPos the overshoot is
    // cut short.
    if (here < target) {
      const auto above = static_cast<uint16_t>(std::min(target + kApproachOvershoot, maxPos));
      ok = MoveCarriage(here, above, message);
      here = above;
    }
    if (ok) ok = MoveCarriage(here, target, message);
  }
  if ((host = Host())) host->OperationDone();
  return ok;
}

// The constructor calls this before any worker exists, so maps_ is set by the first sample; later
// calls come from RunStart. Handles edited during a run therefore take effect at the next Start.
void QVFocus::BuildCurve(const Settings& s) {
  // Refused counts or points keep the curve as it was.
  if (s.curvePointCount > 0) curve_.SetPoints(s.curvePoints.data(), s.curvePointCount);
  curve_.SetInputBits(16);
  curve_.BuildLut();
  maps_ = curve_.Maps();
}

// Returns 0, or -1 after marking the reading invalid, which makes Worker end the run. Over USB the
// strip arrives as 600 bytes of 16-bit values; otherwise it is 300 bytes, used without the curve.
int16_t QVFocus::Sample() {
  const bool usb = gCamera && gCamera->TransportKind() == kTransportUsb;
  const int count = usb ? 600 : 300;
  if (!gCamera || !gCamera->ReadFocusLine(raw_.data(), count)) {
    {
      std::lock_guard lk(mu_);
      reading_.valid = false;
    }
    if (FocusHost* host = Host()) host->ReadingChanged();
    return -1;
  }
  if (usb) {
    // 300 big-endian words, each through the curve's 8-bit map.
    const ColorMaps& maps = *maps_;
    for (int i = 0; i < 300; ++i) {
      const auto word = static_cast<uint16_t>((raw_[2 * i] << 8) | raw_[2 * i + 1]);
      line_[static_cast<size_t>(i)] = maps.MapLut8(word);
    }
  } else {
    std::memcpy(line_.data(), raw_.data(), 300);
  }
  const Settings s = CurrentSettings();
  for (int c = 0; c < 3; ++c) {
    // A disabled channel keeps its last measure and carry, so it resumes from them when enabled
    // again, unless a start or zoom change has cleared the carry.
    if (s.enabled[static_cast<size_t>(c)]) UpdateMeasure(line_.data(), c, measures_[c], carries_[c]);
  }
  {
    // Strip, measures and flags change under one lock, so GetReading cannot return a mix of two
    // samples. The host is told after the release, because Host() locks mu_.
    std::lock_guard lk(mu_);
    reading_.valid = true;
    std::memcpy(reading_.strip.data(), line_.data(), reading_.strip.size());
    reading_.measures = measures_;
    reading_.enabled = s.enabled;
    reading_.peaksGeneration = peaksGeneration_;
    ++reading_.sequence;
  }
  if (FocusHost* host = Host()) host->ReadingChanged();
  return 0;
}
