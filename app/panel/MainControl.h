#pragma once
// The main control panel: image and file size, scan area, resolution, line
// time and ISO with their arrows, capture channel, file name, prescan and scan
// buttons with their times, and the camera's name, battery and free disk
// space.  Clicks go to the control dispatcher (gUIHandler); the read-outs are
// written by the dispatcher.
//
// The panel also owns the camera status poll: a worker (MLooper, 4000 ms pause)
// that refreshes the camera's name, icon, battery and free disk space.  The
// poll reaches the widgets only by values queued to the GUI thread.
//
// Widgets: GUI thread only.  StartPoll, SuspendPoll, ResumePoll and StopPoll
// may be called from any thread.

#include <QWidget>

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

#include "camera/MLooper.h"

class CAutoButton;
class FuelGauge;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVColorStatic;
class QVEdit;

class MainControl : public QWidget, public MLooper {
 public:
  static constexpr int kPollIntervalMs = 4000;
  // How long the reopen waits for the camera lock.
  static constexpr int kReopenLockMs = 1000;
  static constexpr int kFileNameLimit = 63;
  static constexpr int kBatteryLower = 1138;
  static constexpr int kBatteryUpper = 1324;
  static constexpr int kPrescanWidth = 53;
  static constexpr int kSuperViewWidth = 63;
  static constexpr int kFirstArrow = 1059;
  static constexpr int kArrowCount = 8;
  // The image size's caption by the Size page's units entry: 0 pixels, 1
  // inches, 2 feet, 3 mm, 4 cm, 5 meters.
  static constexpr const char* kImageSizeCaptions[6] = {"Image Size",  "Inches",      "Feet",
                                                        "Millimeters", "Centimeters", "Meters"};

  explicit MainControl(QWidget* parent = nullptr);
  ~MainControl() override;

  // --- status poll ---
  bool StartPoll() { return Start(kPollIntervalMs); }
  // Waits for a pass in flight (MLooper::Suspend); a command the user gave
  // (CameraLockPatience) that finds the pass in its exchange is shown waiting.
  void SuspendPoll();
  void ResumePoll() { Resume(); }
  void StopPoll() { StopAndJoin(); }
  bool IsPollActive() const { return IsActive(); }
  // One pass of the poll (the worker's step).
  void PollCamera();
  void Step() override { PollCamera(); }
  // Cleared when the camera stopped answering; set again when the poll's
  // reopen finds a camera.
  bool IsStatusPollOn() const { return statusPoll_.load(); }
  // The camera's name and icon, and whether one is connected: Prescan and
  // Scan are greyed while none is, and when it is gone ("No Camera") the
  // battery and disk read-outs go back to their values without a camera.
  // GUI thread.
  void ShowCameraPresence(const QString& name, int icon, bool connected);
  // ShowCameraPresence from gCamera as it is now.  GUI thread.
  void RefreshCameraPresence();

  // --- enabling ---
  void EnableControls(bool on);
  void SetArrowAllowed(int id, bool allowed);
  bool IsArrowAllowed(int id) const;

  // --- read-outs (written by the dispatcher) ---
  void SetImageSizeText(const QString& text);
  void SetImageSizeCaption(const QString& text);
  void SetResolutionUnitLabel(const QString& text, bool visible);
  void SetFileSizeText(const QString& text);
  void SetScanAreaText(const QString& text);
  void SetResolutionText(const QString& text);
  void SetLineTimeText(const QString& text);
  void SetLineTimeLevel(int level);  // 0 normal, 255 warning
  void SetIsoText(const QString& text);
  void SetPrescanTimeText(const QString& text);
  void SetScanTimeText(const QString& text);
  void SetCameraName(const QString& name);
  void SetCameraIcon(int id);
  void SetBatteryVoltage(int hundredths);
  void SetDiskFreeText(const QString& text);
  void SetFastPrescanCheck(bool on);
  void SetCropPrescanCheck(bool on);
  void SetSuperCheck(bool on);
  void SetViewCheck(bool on);
  // "Super View" at 63 pixels while super, else "Prescan" at 53; the
  // button's left, top and height stay.
  void SetPrescanCaption(bool super);
  void SelectChannel(int channel);
  void SetFileSizeLockIcon(bool locked);
  void ShowExposureLockIcon(bool locked);
  void ShowCurveOptionIcon(bool shown);
  QString FileNameText() const;
  void SetFileNameText(const QString& text);
  void EnableScanButton(bool on);
  // The initial fill (start-up).
  void InitialFill();

  // --- reading the controls back (tests, other panels) ---
  QString PrescanTimeText() const;
  QString ScanTimeText() const;
  QWidget* Control(int id) const;
  QString ControlText(int id) const;

  // Where the panel's window goes in a main frame client area of W x H, by
  // the control-panel position (0 right, 1 left, 2 top, 3 bottom).
  static QRect Placement(int position, int clientWidth, int clientHeight);

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void BuildControls();
  // The Info button: the notes window with the view's information text and
  // notes; OK gives the view the notes of the next capture.
  void OpenNotesWindow();
  void OnArrow(int id);
  void OnChannelChanged(int index);

  QLabel* imageSizeCaption_;
  QLabel* resolutionUnit_;
  QLabel* imageSize_;
  QLabel* fileSize_;
  QLabel* fileSizeLock_;
  QLabel* scanArea_;
  QLabel* resolution_;
  QVColorStatic* lineTime_;
  QLabel* iso_;
  std::array<CAutoButton*, kArrowCount> arrows_{};
  std::array<bool, kArrowCount> arrowAllowed_{};
  QComboBox* channel_;
  QVEdit* fileName_;
  QPushButton* info_;
  QCheckBox* fastPrescan_;
  QCheckBox* cropPrescan_;
  QCheckBox* super_;
  QCheckBox* view_;
  QPushButton* prescan_;
  QPushButton* scan_;
  QLabel* prescanTime_;
  QLabel* scanTime_;
  QPushButton* lock_;
  QLabel* curveOption_;
  QLabel* cameraIcon_;
  QLabel* cameraName_;
  QLabel* diskFree_;
  FuelGauge* battery_;

  // Enabling state (GUI thread): the last EnableControls, and whether a
  // camera was connected when last shown.
  bool controlsOn_ = true;
  bool cameraPresent_ = true;

  // The poll's own state (worker thread).
  std::atomic<bool> statusPoll_{true};
  uint32_t lastDiskFree_ = 0;
};
