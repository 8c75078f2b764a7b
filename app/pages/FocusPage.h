#pragma once
// The Focus page of the settings sheet (page 3): the user's side of live
// focus.  Go starts a run of the engine (gFocus) once a prescan or scan has
// been set up and the view is idle; Stop ends it.  Each reading the engine
// publishes reaches the page through the dispatcher's focus read-outs
// (FocusPageSeam, installed in app/seams/Seams.cpp) and moves three bars (red,
// green, blue, 0..1000) with their numbers and peak markers, and the line
// graph of the strip.  The three toggles switch the engine's channels (the
// last one on stays on), the slider sets the magnification (4x .. 32x) and
// clears the peaks, Zoom opens the large meter over the image view.
//
// The engine samples on its own worker every 150 ms; the page only shows
// what it is given.  A run that ends by itself (a failed sample) takes the
// same path as Stop.  Leaving the page stops a run.
//
// GUI thread only.

#include <QMutex>
#include <QRect>

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "app/pages/QVPropertyPage.h"
#include "app/seams/Seams.h"
#include "imaging/QVFocus.h"

class CGraphButton;
class LargeFocusDialog;
class QFrame;
class QLabel;
class QProgressBar;
class QPushButton;
class QSlider;
class QVColorStatic;
class ToggleButton;

class PPFocus : public QVPropertyPage, public FocusPageSeam {
 public:
  // Control identifiers.
  enum Id : int {
    kGo = 1062,
    kStop = 1063,
    kSound = 1065,
    kRedBar = 1090,
    kGreenBar = 1091,
    kBlueBar = 1092,
    kMagnification = 1093,
    kSpanPixels = 1094,
    kSpanLength = 1095,
    kRedToggle = 1098,
    kGreenToggle = 1099,
    kBlueToggle = 1100,
    kFrame = 1106,
    kGreenValue = 1153,
    kRedValue = 1154,
    kBlueValue = 1155,
    kGraph = 1159,
    kGreenMarker = 1189,
    kBlueMarker = 1190,
    kRedMarker = 1191,
    kZoom = 1264,
  };
  static constexpr int kBarRange = 1000;

  // Where a channel's peak marker goes inside its bar's client rectangle
  // for a value and the peak shown so far (channel 0 red, 1 green, 2 blue);
  // nothing when the marker is hidden (the value reached the peak or fills
  // the bar).
  static std::optional<QRect> MarkerGeometry(int channel, int value, int peak, const QRect& client);

  explicit PPFocus(QWidget* parent = nullptr);
  ~PPFocus() override;

  // --- the page base ---
  // Start-up: green on, then Go off and Stop on (as the engine starts).
  void RefreshPage() override;
  // The toggles, the slider and Go as asked; Stop off.
  void EnableControls(bool enable) override;
  // Leaving the page ends a run (the sheet goes where the user chose).
  void OnKillActive() override;

  // --- the engine's read-outs (through the dispatcher) ---
  bool IsReadoutRunning() override { return running_; }
  void SetFocusData(const FocusReading& reading) override;
  void SetChannelChecks(bool red, bool green, bool blue) override;
  void SetSpanTexts(const std::string& pixels, const std::string& millimetres) override;
  void EnableFocusButtons(bool go, bool stop) override;
  void ReadoutEnded() override;

  void SetRedCheck(bool on) { SetCheck(0, on); }
  void SetGreenCheck(bool on) { SetCheck(1, on); }
  void SetBlueCheck(bool on) { SetCheck(2, on); }
  // Redraws the bars, numbers, markers and graph from the last reading (or
  // the large meter in their place).
  void UpdateFocusBars();
  // The three peaks to 0 and the numbers to "0".
  void ResetPeaks();

  // --- the handlers ---
  void OnGo();
  void OnStop();
  void OnZoom();
  void OnToggle(int channel);
  // The slider's committed value (not each step of a drag).
  void OnMagnificationChanged();

  bool IsRunning() const { return running_; }
  bool ChannelEnabled(int channel) const { return enabled_[static_cast<size_t>(channel)]; }
  int Peak(int channel) const { return peaks_[static_cast<size_t>(channel)]; }
  LargeFocusDialog* LargeMeter() const { return largeMeter_; }
  QWidget* Control(int id) const;
  QString ControlText(int id) const;

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  struct Channel {
    QProgressBar* bar = nullptr;
    QVColorStatic* value = nullptr;
    QVColorStatic* marker = nullptr;
    ToggleButton* toggle = nullptr;
  };
  void SetCheck(int channel, bool on);
  // The Stop path: `selectPage` false when the sheet is already moving on.
  void StopRun(bool selectPage);
  void CloseLargeMeter();
  void HideMarkers();
  void ReturnToLastPage();

  std::array<Channel, 3> channels_{};
  QPushButton* go_;
  QPushButton* stop_;
  QPushButton* zoom_;
  QPushButton* sound_;
  QSlider* magnification_;
  QLabel* spanPixels_;
  QLabel* spanLength_;
  CGraphButton* graph_;
  QFrame* frame_;

  bool running_ = false;
  // The last reading the engine gave (valid: data present).
  FocusReading reading_;
  std::array<bool, 3> enabled_{};
  std::array<int32_t, 3> peaks_{};
  // The engine's peak count last seen: a change asks for a reset.
  uint32_t peaksGeneration_ = 0;
  bool peaksResetRequest_ = false;
  bool enginePeaksResetRequest_ = false;
  LargeFocusDialog* largeMeter_ = nullptr;
  // Guards the reading, the flags and the peaks between an update and a
  // toggle; a handler that cannot take it skips its work.
  QMutex lock_;
};
