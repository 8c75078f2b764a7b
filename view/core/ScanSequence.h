#pragma once
// The view's side of a scan, and of a time-lapse or panorama series of them.
// The camera records the image onto its own disk; the view starts the scan,
// watches the camera's line counter every 250 ms on its worker loop, shows
// the progress as a marker across the prescan picture and as the remaining
// time, and handles the end: the camera's final reply, the sound, the
// application's after-capture step (automatic retrieval among it), and in a
// series the wait (with the time-lapse countdown) before it asks the main
// frame for the next image.
//
//   ScanSequence scan(viewState, owner);
//   scan.SetTimeLapseCount(2);   // a series of 3
//   scan.StartScan();            // GUI thread; again for each next image
//   scan.AbortScan();            // Ctrl+'.'
//   scan.Shutdown();             // GUI thread, before the view goes
//
// Threads.  StartScan, AbortScan and Shutdown run on the GUI thread, which
// never talks to the camera.  StartScan claims the camera's transport there
// (ViewState's capture claim) before the worker starts, and the scan gives it
// back when its capture state returns to idle: the scan worker (short-lived) sets the camera
// up, the loop thread polls it, aborts it and collects its final reply, the
// countdown worker only posts texts.  None of them touches a widget: texts,
// times and redraw requests go out as values, through the ViewHost seam and
// the owner.
//
// Failures end the series and bring the controls back: no camera, a start
// that fails, a final reply that is not "#OK" (then no success sound and no
// automatic retrieval), a camera lost mid-scan (with a message), an abort.
// The waits between images wake at once on an abort and on shutdown.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "camera/CaptureParameters.h"
#include "camera/MLooper.h"
#include "platform/GuiOwnedWorker.h"
#include "view/core/CaptureRefusals.h"
#include "view/core/ViewGeometry.h"
#include "view/core/ViewState.h"

class QVCamera;

// What a scan reads from the preferences, taken when it starts.
struct ScanPreferences {
  bool playSoundAfterScans = false;  // "PlaySoundAfterScans"
  std::string soundName;             // "SoundName"
};

// What a scan asks of its owner (the view).
class ScanSequenceOwner {
 public:
  virtual ~ScanSequenceOwner() = default;
  // Redraw the picture (display pixels; an empty rectangle: all of it); any
  // thread.
  virtual void Redraw(const ViewRect& rect) = 0;
  // Draw the scan-position marker at a camera row (-1: none), over the one
  // drawn before, which goes; any thread (drawn on the GUI thread).
  virtual void DrawScanMarker(int row) = 0;
};

class ScanSequence {
 public:
  static constexpr int kProgressIntervalMs = 250;
  static constexpr int kFinalReplyTicks = 1800;
  static constexpr int kAbortReplyTicks = 600;
  static constexpr int kNoCameraWaitMs = 1000;
  static constexpr int kSeriesPauseMs = 1000;
  static constexpr int kCountdownTickMs = 1000;
  static constexpr const char* kCameraLost =
      "The camera was lost during the scan.  The scan has ended; check the camera and its cable.";

  // The camera is gCamera, sounds and messages are the platform's services,
  // the preferences are taken when the scan starts, workers are joined
  // through platform::Gui(); the application is reached through the
  // ViewHost seam, the turntable through its pending seam.
  ScanSequence(ViewState& view, ScanSequenceOwner& owner);
  ~ScanSequence();
  ScanSequence(const ScanSequence&) = delete;
  ScanSequence& operator=(const ScanSequence&) = delete;

  // --- GUI thread ---
  void StartScan();
  // Ctrl+'.': aborts a running scan (the loop thread tells the camera);
  // otherwise sets the abort request, which stops a prescan, the wait between
  // images and the next image of a series.
  void AbortScan();
  // The counters of a series: images after the first.
  void SetTimeLapseCount(int n) { view_.SetTimeLapseCount(n); }
  // A series whose next image (or first) does not come: its stage step
  // failed or could not be asked for, or the abort request was set
  // meanwhile.  The series ends (counters none) and the controls come back.
  void EndSeriesEarly();
  // Ends every worker (shutdown); the camera's own recording is left alone.
  void Shutdown();
  // The stage-position marker, switched by the turntable controller around
  // its moves: on draws it where the stage stands; with startThread a marker
  // worker follows the stage while the camera reports the motor moving and
  // then turns the marker off.
  void ShowPositionMarker(bool on, bool startThread);

  // --- any thread ---
  bool IsWorkerRecorded() const { return workerRecorded_.load(); }
  bool IsLoopRunning() const { return loop_.HasThread(); }
  // The row of the scan marker in prescan rows (-1: none shown).
  int MarkerRow() const { return markerRow_.load(); }
  // The time-lapse countdown: seconds elapsed of the current wait.
  int CountdownElapsed() const { return countdownElapsed_.load(); }
  // The stage marker: shown, and the stage position and extent it shows (prescan rows).
  bool IsPositionMarkerShown() const { return stageMarkerOn_.load(); }
  // A marker worker runs (it follows the stage).
  bool IsMarkerFollowing() const { return markerWorker_.IsRunning(); }
  int StagePositionRows() const { return stagePosition_.load(); }
  int StageExtentRows() const { return stageExtent_.load(); }

 private:
  class Loop : public MLooper {
   public:
    explicit Loop(ScanSequence* owner) : MLooper(owner, "scan-progress"), owner_(owner) {}
    ~Loop() override { StopAndJoin(); }
    void Step() override { owner_->ProgressStep(); }

   private:
    ScanSequence* owner_;
  };

  struct Run {
    CaptureParameters params;
    ScanPreferences prefs;
    bool objectMode = false;
    bool rotatingMode = false;
  };

  QVCamera* Camera() const;
  void Worker(std::shared_ptr<const Run> run);
  void ProgressStep();
  void EndOfScan(QVCamera* camera, bool cameraLost);
  void AbortOnLoop(QVCamera* camera);
  void SeriesWait();
  void StartCountdown(int interval);
  void Countdown(int interval);
  // Sleeps up to ms; false when woken by an abort or shutdown.
  bool WaitUnlessAborted(uint32_t ms);
  void EndSeries();
  // Capture state idle; the transport is given back.
  void EndCapture();
  void RunAfterScan();
  static ScanPreferences Preferences();
  static void ShowMessage(const std::string& text);
  void PostStatus(std::string text);
  void Invalidate(const ViewRect& r);
  // The scan is over: no marker, the picture redrawn.
  void EndMarker();
  void UpdateStageMarker();
  void MarkerWorker();

  ViewState& view_;
  ScanSequenceOwner& owner_;
  Loop loop_{this};

  platform::GuiOwnedWorker worker_{"scan", platform::ThreadPriority::Highest};
  std::atomic<bool> workerRecorded_{false};
  std::shared_ptr<const Run> run_;  // the scan in progress (loop thread reads it)
  std::mutex runMutex_;
  std::atomic<bool> abortScan_{false};
  std::atomic<bool> shutdown_{false};
  std::atomic<int> markerRow_{-1};
  std::atomic<int> countdownElapsed_{0};
  std::atomic<int64_t> countdownStart_{0};

  std::mutex waitMutex_;
  std::condition_variable waitCv_;
  platform::GuiOwnedWorker countdown_{"time-lapse"};

  std::atomic<bool> stageMarkerOn_{false};
  std::atomic<int> stagePosition_{0};
  std::atomic<int> stageExtent_{0};
  platform::GuiOwnedWorker markerWorker_{"stage-marker"};
  bool markerFollowing_ = false;  // a marker worker follows the stage (under waitMutex_)
  bool markerAgain_ = false;      // the marker was turned on again while it did (under waitMutex_)
};
