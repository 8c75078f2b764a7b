#pragma once
// The turntable controller (gPanoControl): the stage type and its motor
// profile, overshoot-compensated moves, jogs, calibration, the sweep start
// and the re-zeroing after captures, and the panorama modes Scene, Rollout
// and Object with their parameters and read-outs.
//
// It talks to the camera through gCamera and to the size model through gSize;
// the view, the controls and the status bar are reached through PanoHost, the
// Pano page's read-outs through PanoPage (both installed by the application).
//
// Threading: no lock of its own.  Moves block their thread until the stage
// has stopped; they run on the capture workers or on a worker the caller
// starts (never the GUI thread: app/seams/PanoHookup.h).  The mode starts, the
// set-up and the parameter setters are called on the GUI thread: they change
// the values, the size model and the read-outs there and hand their stage
// commands (the counter alignment, the motor choice, the profile) to
// PanoHost::RunStageExchange, which sends them off the GUI thread in order;
// the capture workers, the focus engine and the dialogs' camera work wait
// for those (AwaitStageExchanges) before their own commands.  Every wait has a deadline
// (the distance at the cruise rate plus a margin, at most 60 s) and a pause
// between polls; a failed status query or a deadline passed stops the motor
// and says so.  The mode is atomic: workers test it while the GUI changes it
// only between captures.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "camera/CameraSeams.h"
#include "platform/Seam.h"
#include "view/core/PanoGeometry.h"

// What the controller asks of the view, the controls and the status bar.
class PanoHost {
 public:
  virtual ~PanoHost() = default;
  virtual bool IsSuperPrescan() = 0;
  virtual int CaptureState() = 0;  // ViewState's CaptureState
  // The stage-position marker; follow: a marker worker follows the stage.
  virtual void ShowPositionMarker(bool on, bool follow) = 0;
  virtual void RedrawView() = 0;
  virtual void PostStatusText(const std::string& text) = 0;
  // All controls off / on (they return once done, from any thread).
  virtual void DisableAllControls() = 0;
  virtual void EnableAllControls() = 0;
  // The status bar's mode text ("Object Pano Mode" or nothing).
  virtual void ShowPanoModeStatus() = 0;
  // Runs work (camera commands only) off the GUI thread after the stage work
  // handed over before it, then done(ok) on the GUI thread; the controls stay
  // as they are.  Without a worker of its own the host runs both at once.
  virtual void RunStageExchange(std::function<bool()> work, std::function<void(bool ok)> done) {
    const bool ok = work();
    if (done) done(ok);
  }
  // Off the GUI thread and the stage worker: returns once the stage work
  // handed over before the call has been sent (bounded).
  virtual void AwaitStageExchanges() {}
};
platform::Seam<PanoHost>& PanoHostSeam();

// The Pano page and its Scene, Rollout and Object tabs (pending: the page is
// not built; without it nothing is shown).  Values as the fields show them.
class PanoPage {
 public:
  virtual ~PanoPage() = default;
  virtual void ShowSceneFocalLength(double) {}
  virtual void ShowPreviewExtent(double) {}
  virtual void ShowScenePreviewAngle(const std::string&) {}  // "%4.2f deg"
  virtual void ShowSceneAspectRatio(const std::string&) {}   // "%4.2f : 1"
  virtual void ShowSceneScanExtent(const std::string&) {}    // "%4.2f"
  virtual void ShowRolloutObjectHeight(double) {}
  virtual void ShowRolloutDiameter(double) {}
  virtual void ShowRolloutCircumference(double) {}
  virtual void ShowRolloutImageHeight(double) {}
  virtual void ShowObjectImageCount(int) {}
  virtual void ResetObjectRange(int /*last*/) {}
  virtual void ShowObjectDegrees(double) {}
  virtual void ShowObjectReadout(double /*stepAngle*/) {}
  virtual void SetObjectRangeMode(bool /*from*/) {}
  virtual void SetReturnAfterScanCheck(bool) {}
  virtual void SelectTab(int /*0 Scene, 1 Rollout, 2 Object*/) {}
  virtual void SelectPage(int /*0 Size, 4 Pano*/) {}
};
platform::PendingSeam<PanoPage>& PanoPageSeamSlot();
inline PanoPage& PanoPageReadouts() { return PanoPageSeamSlot().Get(); }

// The panorama values of the preferences record.
struct PanoPreferences {
  bool enablePanoMode = false;
  int panoMode = 0;
  int latentPanoMode = 0;
  double focalLength = 100.0;
  double scanExtent = 90.0;
  double rolloutHeight = 100.0;
  double rolloutDiameter = 50.0;
  int numImages = 12;
  double numDegrees = 360.0;
  bool returnAfterScan = true;
  int stageType = pano::kSmallStage;
  pano::StageProfile motorParams{};  // a custom stage's profile
};

class QVPanoControl final : public TurntableSeam {
 public:
  static constexpr const char* kNoResponseText =
      "The turntable did not respond: the move was stopped.  Check the stage and its cable.";
  static constexpr const char* kStopFailedText =
      "The turntable could not be stopped: the stop did not reach the camera.  The stage may still be turning; check "
      "the camera and its cable.";
  static constexpr const char* kCalibrationFailedText =
      "Calibration failed: the stage did not respond or its overshoot was out of range.  The previous values are "
      "kept.";
  static constexpr uint32_t kWaitMarginMs = 3000;
  static constexpr uint32_t kMaxWaitMs = 60000;

  QVPanoControl() = default;
  ~QVPanoControl() override;  // selects the carriage again
  QVPanoControl(const QVPanoControl&) = delete;
  QVPanoControl& operator=(const QVPanoControl&) = delete;

  // --- set-up ---
  void InitDefaults();
  // False (and a warning; the built-in profile stays) for an invalid custom profile.
  bool LoadFromPreferences(const PanoPreferences& prefs);
  bool IsPanoEnabled() const { return panoEnabled_; }
  // A profile entered for the custom stage; false (built-in kept, warning) when invalid.
  bool SetCustomProfile(const pano::StageProfile& profile);
  void SetStageType(int type);
  void SendStageProfile();

  // --- modes ---
  void StartSceneMode();
  void StartRolloutMode();
  void StartObjectMode();
  void Stop() override;
  void ResumeMode();
  void AwaitStageExchanges() override;
  int PanoMode() override { return mode_.load(); }
  int LatentMode() const { return latentMode_; }
  bool IsSceneOrRollout() { return IsRotatingPanoMode(); }
  bool IsObjectMode() { return IsObjectPanoMode(); }
  bool IsRolloutMode() { return mode_.load() == pano::kPanoRollout; }

  // --- parameters (true when the value was in range) ---
  bool SetFocalLength(double v);
  bool SetSceneExtent(double v);
  bool SetRolloutHeight(double v);
  bool SetRolloutDiameter(double v);
  bool SetRolloutExtent(double v);
  void SetRolloutCrop(bool on);
  void MakeRolloutSquare();
  void ApplyFrameCount(int n);
  void SetFrameCount(int n);
  void ApplyTotalDegrees(int degrees);
  void SetTotalDegrees(int degrees);
  void SetObjectRange(bool from, int first, int last);
  void SetReturnAfterScan(bool on);
  void UpdateDisplay();

  double FocalLength() const { return focalLength_; }
  double Extent() const { return extent_; }
  double StepAngle() const { return stepAngle_; }
  int GetFrameCount() const { return frameCount_; }
  double TotalAngle() const { return totalAngle_; }
  bool RangeFrom() const { return rangeFrom_; }
  int FirstImage() const { return firstImage_; }
  int LastImage() const { return lastImage_; }
  double RolloutHeight() const { return rolloutHeight_; }
  double RolloutDiameter() const { return rolloutDiameter_; }
  bool ReturnAfterScan() const { return returnAfterScan_; }
  bool MovedByHand() const { return movedByHand_.load(); }
  int GetStageType() const { return stageType_; }
  uint16_t GetStepAngle() const { return profile_.a; }
  const pano::StageProfile& Profile() const { return profile_; }
  int CoarseOvershoot() const { return coarseOvershoot_; }
  int FineOvershoot() const { return fineOvershoot_; }
  void SetOvershoots(int coarse, int fine);
  uint16_t SweepSteps() const { return sweepSteps_.load(); }

  // --- derived ---
  double StepsPerDegree() const { return pano::StepsPerDegree(profile_); }
  double LinesPerDegree() const;
  double StepsPerLine() const;
  int32_t StartPosition() const { return pano::StartPosition(profile_, extent_); }
  int32_t CropOffsetSteps() const;
  int32_t CropLinesSteps() const;
  int32_t ScanWidthSteps() const;
  long GetExtentLines() const;
  bool CurrentAnglePosition(int& out);

  // --- moves (block their thread; false when the stage failed) ---
  // The stop is sent once the camera lock is free (another thread's exchange
  // may hold it); a stop that cannot reach the camera says so.  A move's
  // commands (and a counter's) go as one whole once the lock is free, no
  // other exchange between them; a jog whose commands could not go at all
  // says so (kNoResponseText).
  void StopMotor();
  bool JogUp() { return JogMove(pano::Jog::kUp); }
  bool JogDown() { return JogMove(pano::Jog::kDown); }
  bool JogUpFast() { return JogMove(pano::Jog::kUpFast); }
  bool JogDownFast() { return JogMove(pano::Jog::kDownFast); }
  bool MoveToStart() { return MoveToStartImpl(false); }
  bool MoveToStartCropped() { return MoveToStartImpl(true); }
  bool ReturnToCentre();
  void SetCentreHere();
  bool SetPositionCounter(int32_t value);
  bool RotateOneStep();
  bool TurnStageToLine(int line);
  bool Calibrate();
  bool BacklashMove(int32_t target);
  bool BacklashMoveFrom(int32_t target, int32_t current);

  // --- the capture sequences (TurntableSeam) ---
  long ExtentLines() override { return GetExtentLines(); }
  double FocalLengthMm() override { return focalLength_; }
  double ExtentDegrees() override { return extent_; }
  uint16_t StageStepAngle() override { return profile_.a; }
  int PositionRows() override;
  int ExtentRows() override;
  void MoveToStartBeforePrescan() override;
  void MoveToStartBeforeScan() override;  // unless jogged: the cropped start
  void ReturnToStart() override;          // the abort of a scan: once idle, re-zero
  void WaitAndRezero() override;
  void RezeroAtCurrent() override;

 private:
  bool SetSceneValue(double& field, double v, double lo, double hi, void (PanoPage::*show)(double));
  bool JogMove(pano::Jog jog);
  bool MoveToStartImpl(bool cropped);
  bool SendMove(pano::MoveKind kind, int32_t commanded);
  // The counter set to value (the stage motor selected): the commands only.
  bool SendPositionCounter(int32_t value);
  // Camera commands asked for on the GUI thread: through the host (at once
  // without one), then done on the GUI thread.
  void StageExchange(std::function<bool()> work, std::function<void(bool)> done = nullptr);
  // Waits for the motor to stop; false (motor stopped, message shown) when a
  // status query fails or the deadline passes.
  bool WaitForStage(int64_t distance, uint32_t firstPauseMs, uint32_t pollMs, bool redraw, bool report = true);
  void ReportNoResponse();
  bool ReadStagePosition(int32_t& position);
  bool ReadSweepReference(int32_t& value);
  void Recentre();
  void AfterSceneChange();
  void ShowSceneReadouts();
  void RolloutRecompute();
  void ShowMarker(bool on, bool follow);
  void ShowModeStatus();
  enum class SuperShift { kTruncateProduct, kTruncateDifference };
  int32_t SweepBase(bool super, bool cropped, SuperShift shift) const;
  bool IsOrbitrex() const;

  int stageType_ = pano::kSmallStage;
  pano::StageProfile profile_{};
  int latentMode_ = 0;
  std::atomic<int> mode_{0};
  double focalLength_ = 100.0;
  double extent_ = 90.0;
  double stepAngle_ = 30.0;
  int frameCount_ = 12;
  double totalAngle_ = 360.0;
  std::atomic<bool> movedByHand_{false};
  // Written and read by the stage exchanges (serial), read by SweepSteps().
  std::atomic<uint16_t> sweepSteps_{0};
  bool returnAfterScan_ = true;
  int coarseOvershoot_ = 67;
  int fineOvershoot_ = 1;
  bool rangeFrom_ = false;
  int firstImage_ = 1;
  int lastImage_ = 12;
  double rolloutHeight_ = 100.0;
  double rolloutDiameter_ = 50.0;
  bool rolloutCrop_ = false;
  bool panoEnabled_ = false;
};

extern QVPanoControl* gPanoControl;
