#pragma once
// QVFocus: the live focus engine (one object, gFocus).  The camera reads,
// over and over, a strip of 100 pixels of one sensor line; each reading
// becomes a sharpness figure per colour channel that the Focus page shows.
//
// The user picks the line and the place along it on the prescan
// (SetFocusPoint) and a magnification (SetZoom: index 0..3 for 4x, 8x, 16x,
// 32x), which sets how many sensor pixels the camera bins into each strip
// pixel.  Start drives the carriage to the picked line, always approaching it
// from above, and programs the camera's readout; from then on the engine
// samples the strip every 150 ms on the process clock until Stop.
//
// Threads: the public operations are called from the GUI thread (the Focus
// page, the view's focus-pick tool, the capture sequences, shutdown) and
// return at once, except StopAndWait and Shutdown.  Every camera exchange
// (the carriage moves, the readout commands, the samples) runs on the
// engine's own worker thread.  Results go up through FocusHost, called on
// the worker; its implementation hands them on to the GUI thread.
//
// Failures: a failed sample or a carriage that does not answer ends the run
// completely: the engine is no longer active, the carriage is parked, Go
// comes back and Stop goes off (FocusHost::RunEnded), so no prescan or scan
// can start with the engine still running.  A move waits for the camera's
// answer at most the distance at the carriage's cruise rate plus a margin,
// never less than the camera's 10 s for a move and never more than 60 s;
// when it fails the carriage is stopped ("CMS") and the user is told that it
// did not respond.
//
// Smoothing: each channel's measure carries a remainder from sample to
// sample; only a magnification change starts them afresh.  A channel that
// is off keeps its measure and carry.
//
// A sample makes no allocation: the strip is read into fixed buffers, the
// published reading is a fixed-size copy.

#include <array>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "imaging/QVToneCurve.h"
#include "platform/GuiOwnedWorker.h"
#include "platform/Seam.h"

// One reading of the engine, as the Focus page shows it.
struct FocusReading {
  static constexpr int kPixels = 100;
  // False: no data (the page's bars go to 0).
  bool valid = false;
  // The strip: 100 pixels as R, G, B bytes.
  std::array<uint8_t, 3 * kPixels> strip{};
  // The smoothed measures, red, green, blue.
  std::array<int16_t, 3> measures{};
  std::array<bool, 3> enabled{};
  // Counts the samples taken since start-up.
  uint64_t sequence = 0;
  // Counts the focus points picked during runs, as of this reading: when it
  // differs from the one the page showed last, the page clears its peak
  // markers (a coalesced update still sees the change).
  uint32_t peaksGeneration = 0;
};

// What the engine tells the program above it.  Called on the engine's worker
// (or, for the read-outs of the zoom, the focus point and the channel
// toggles, on the calling thread); implementations copy what they need and
// hand it to the GUI thread without waiting for the camera.
class FocusHost {
 public:
  virtual ~FocusHost() = default;
  // A new reading, or the display cleared (GetReading gives it).
  virtual void ReadingChanged() = 0;
  // The channel toggles' states.
  virtual void ShowChannelChecks(bool red, bool green, bool blue) = 0;
  // The strip's span: sensor pixels and millimetres.
  virtual void ShowSpan(int pixels, double millimetres) = 0;
  // Go enabled and Stop disabled (true), or Go disabled and Stop enabled.
  virtual void ShowFocusStart(bool goEnabled) = 0;
  // Prescan, Scan and the capture menus off (false) or on, with the status
  // poll suspended or resumed.
  virtual void EnableScanButtons(bool enabled) = 0;
  // The operation-finished notice to the main frame, after a carriage move.
  virtual void OperationDone() = 0;
  // The strip's marker on the prescan moved.
  virtual void StripMoved() = 0;
  // In a rotating panorama mode: true, and the stage was turned to the line.
  virtual bool TurnStageToLine(int line) = 0;
  // A panorama mode that turns the stage (Scene or Rollout) is on.
  virtual bool IsRotatingPanoMode() = 0;
  // The run ended by itself (a failed sample or move); the engine is stopped
  // and the carriage parked.  `message` is empty or the text shown to the user.
  virtual void RunEnded(const std::string& message) = 0;
};
platform::Seam<FocusHost>& FocusHostSeam();

class QVFocus {
 public:
  static constexpr int kStripPixels = FocusReading::kPixels;
  static constexpr int kSamplePeriodMs = 150;
  // Sent after "CMV" fails.
  static constexpr const char* kCarriageNotRespondingText = "The carriage did not respond.";

  QVFocus();
  // Shuts the engine down (Shutdown).
  ~QVFocus();
  QVFocus(const QVFocus&) = delete;
  QVFocus& operator=(const QVFocus&) = delete;

  // Clears the flags, turns green on, zoom 1, and puts Go off and Stop on.
  // Nothing is sent to the camera.
  void Initialize();

  // --- settings (GUI thread) ---
  void SetZoom(int16_t zoom);
  int16_t GetZoom() const;
  // The point picked on the prescan, in prescan pixels; restarts a run.
  void SetFocusPoint(int x, int line);
  void SetRedEnabled(bool on) { SetChannelEnabled(0, on); }
  void SetGreenEnabled(bool on) { SetChannelEnabled(1, on); }
  void SetBlueEnabled(bool on) { SetChannelEnabled(2, on); }
  // The strip's start and line in prescan pixels ((-1, -1) before a point is
  // picked) and its width in prescan pixels, for the painter.
  void GetStripPosition(int& x, int& line) const;
  int GetStripWidth() const;
  // First sensor pixel of the strip.
  int16_t GetStripStart() const;
  bool IsPointSet() const;

  // --- the run ---
  // Starts a run (restarts one): the carriage move, the readout and the
  // samples follow on the worker.
  void Start();
  // Ends a run: the worker parks the carriage.  Returns at once.
  void Stop();
  // Ends a run and waits until the carriage is parked and no exchange of the
  // engine is in flight (capture workers before they touch the camera).
  void StopAndWait();
  // From now on nothing reaches the host; a run is stopped (the carriage
  // parked) and the worker joined (GUI thread: running the calls it hands over).
  void Shutdown();
  // A run is in progress (from Start until Stop or a failure).
  bool IsActive() const;
  // Carriage moves and samples are done for the current run request.
  bool IsSampling() const;

  // One sample: reads the strip and updates the measures.  0, or -1 when the
  // read failed (the display is cleared).  The worker calls it every 150 ms;
  // tests and benchmarks call it on an engine without a run.
  int16_t Sample();
  // The last reading (a copy).
  void GetReading(FocusReading& out) const;

  // The strip's width in sensor pixels at a zoom index, and the zoom code
  // sent with "EZ", for the current camera.
  static int ZoomCode(int modelCode, int zoom);
  static int StripWidthSensor(int divisor, int zoomCode);
  // The carriage target of a focus line: computed in floating point and
  // clamped to [minPos, maxPos] before it becomes a motor position; lines <= 0
  // gives maxPos.
  static uint16_t CarriageTarget(int line, int lines, int span, int maxPos, int minPos);
  // One channel of the measure: the new figure and the carry from the old one.
  static void UpdateMeasure(const uint8_t* strip, int channel, int16_t& measure, int32_t& carry);

 private:
  struct Settings {
    int16_t stripStart = 0;
    int16_t focusLine = 0;
    int16_t zoom = 1;
    std::array<bool, 3> enabled{};
    // The curve editor's handles when the run started (count 0: the default
    // curve): the USB strip's 16-bit words go through this curve's 8-bit map.
    std::array<CurvePoint, kMaxCurvePoints> curvePoints{};
    int curvePointCount = 0;
  };
  void SetChannelEnabled(int channel, bool on);
  void Worker();
  // False when no thread could be had for the worker.
  bool StartWorkerLocked();
  // Worker steps.
  bool RunStart(const Settings& s, std::string& message);
  void RunStop(bool failed, const std::string& message);
  void ProgramReadout(const Settings& s);
  bool MoveCarriageForFocus(int line, std::string& message);
  bool MoveCarriage(uint16_t from, uint16_t to, std::string& message);
  bool ReadCarriagePosition(uint16_t& position);
  void BuildCurve(const Settings& s);
  FocusHost* Host() const;
  Settings CurrentSettings() const;
  void ReadoutsChanged(const Settings& s);

  mutable std::mutex mu_;
  std::condition_variable cv_;
  platform::GuiOwnedWorker worker_{"live-focus"};
  Settings settings_;
  bool pointSet_ = false;
  uint32_t peaksGeneration_ = 0;
  // Requests to the worker.
  bool startRequest_ = false;
  bool stopRequest_ = false;
  bool programRequest_ = false;
  bool carriesResetRequest_ = false;  // with programRequest_: a zoom change
  bool quit_ = false;
  bool busy_ = false;      // the worker is carrying out a request
  bool active_ = false;    // a run is requested or in progress
  bool sampling_ = false;  // the run's carriage move is done; samples are due
  bool shutdown_ = false;  // nothing more reaches the host
  uint64_t nextSampleMs_ = 0;

  // Sampling state (worker, or the caller of Sample on an idle engine).
  std::array<uint8_t, 1024> line_{};
  std::array<uint8_t, 600> raw_{};
  std::array<int16_t, 3> measures_{};
  std::array<int32_t, 3> carries_{};
  ColorCorrectingToneCurve curve_;
  std::shared_ptr<const ColorMaps> maps_;
  FocusReading reading_;  // guarded by mu_
};

extern QVFocus* gFocus;
