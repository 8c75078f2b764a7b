/*
 * Builds the camera control panel and keeps it in step with the camera. Clicks and arrow repeats
 * go out as command numbers to gUIHandler or act directly on the view, exposure, camera and size
 * objects; values come back through small setters that write to the widgets. A worker thread runs
 * PollCamera, which talks to the camera and posts its findings to the GUI thread, where
 * ShowCameraPresence and the setters apply them. Enabling combines remembered state: whether the
 * panel is on, whether a camera is present, and each arrow's own flag.
 */
#include "app/panel/MainControl.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

#include "app/panel/CustomControls.h"
#include "app/panel/QVUIHandler.h"
#include "app/shell/ModalRun.h"
#include "app/shell/QVCameraApp.h"
#include "camera/QVCamera.h"
#include "imaging/QVExposure.h"
#include "imaging/QVSize.h"
#include "platform/qt/GuiDispatcher.h"
#include "view/QVNotesWindow.h"
#include "view/QuorvelView.h"

namespace {

// This model name doubles as the sign of an absent camera. PollCamera, CameraIconOf and
// ShowCameraPresence compare against it, so it must match, letter for letter, what GetModelName
// gives in that state.
constexpr const char* kNoCamera = "No Camera";
constexpr int kIconNoCamera = 183;
constexpr int kIconCamera = 182;
constexpr int kIconPanoramicCamera = 246;

// Arrow icons by position (1059 ... 1066).
constexpr int kArrowIcons[MainControl::kArrowCount] = {144, 145, 144, 145, 253, 254, 253, 254};

// The parent owns the label, so a caller may drop the returned pointer, as the fixed captions do.
QLabel* MakeLabel(QWidget* parent, const char* text, int x, int y, int w, int h = 16,
                  Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter) {
  auto* label = new QLabel(QString::fromLatin1(text), parent);
  label->setGeometry(x, y, w, h);
  label->setAlignment(align);
  return label;
}

QCheckBox* MakeCheck(QWidget* parent, const char* text, int x, int y, int w) {
  auto* box = new QCheckBox(QString::fromLatin1(text), parent);
  box->setGeometry(x, y, w, 18);
  return box;
}

}  // namespace

MainControl::MainControl(QWidget* parent) : QWidget(parent), MLooper(this, "status poll") {
  // Must come first: the icon calls below go through the widget pointers set there.
  BuildControls();
  // Initial update: the Info and arrow icons, the Lock icon, every arrow
  // allowed, no disk space shown yet.
  SetPanelIcon(info_, 208);
  for (int i = 0; i < kArrowCount; ++i) {
    SetPanelIcon(arrows_[i], kArrowIcons[i]);
    arrowAllowed_[i] = true;
  }
  SetPanelIcon(lock_, 278);
  // Zero agrees with the "0 MB free" the label starts with, so a first reading of 0 needs no post
  // and another value differs and is shown.
  lastDiskFree_ = 0;
}

MainControl::~MainControl() {
  // The worker calls PollCamera: it ends before the controls go.
  StopAndJoin();
}

void MainControl::BuildControls() {
  // The small font is set before the labels are made, because the caption column is measured with
  // the font they inherit from the panel.
  QFont small = font();
  small.setPixelSize(11);
  setFont(small);
  // Everything under the size summary's two rows stands `below` lower.
  constexpr int below = 16;
  // This gives 272 x 184. The last row ends at 149 + 16 + 16 = 181, the rightmost controls at 272.
  setMinimumSize(272, 168 + below);

  // The size summary: the caption (the units' name outside pixels) and the
  // sizes with the resolution on the first row, the resolution's unit
  // ("pixels per inch", shown outside pixels) under the sizes, so that each
  // shows its whole text in any units.  The caption column is as wide as its
  // longest text; the values start after it, the file size's too.
  QLabel* fileSizeCaption = MakeLabel(this, "File Size", 4, 19 + below, 62);
  int sizeCaptionWidth = fileSizeCaption->fontMetrics().horizontalAdvance(fileSizeCaption->text());
  for (const char* caption : kImageSizeCaptions) {
    sizeCaptionWidth =
        std::max(sizeCaptionWidth, fileSizeCaption->fontMetrics().horizontalAdvance(QString::fromLatin1(caption)));
  }
  // The column is at least 62 pixels wide. A longest caption of 70 gives 72, so the values start
  // at 4 + 72 + 2 = 78 and have 194 pixels left; one of 55 stays at 62, with the values from 68.
  sizeCaptionWidth = std::max(62, sizeCaptionWidth + 2);
  const int valueX = 4 + sizeCaptionWidth + 2;
  fileSizeCaption->resize(sizeCaptionWidth, fileSizeCaption->height());
  imageSizeCaption_ = MakeLabel(this, "Image Size", 4, 2, sizeCaptionWidth);
  imageSize_ = MakeLabel(this, "Static", valueX, 2, 272 - valueX);
  resolutionUnit_ = MakeLabel(this, "", valueX, 2 + below, 272 - valueX);
  fileSize_ = MakeLabel(this, "Static", valueX, 19 + below, 70);
  fileSizeLock_ = new QLabel(this);
  fileSizeLock_->setGeometry(valueX + 72, 19 + below, 16, 16);
  SetPanelIcon(fileSizeLock_, 138);

  channel_ = new QComboBox(this);
  channel_->addItems({"RGB", "Red", "Green", "Blue"});
  channel_->setGeometry(196, 18 + below, 72, 19);
  // The activated signal comes only from a choice by the user, so SelectChannel can move the list
  // without running OnChannelChanged.
  connect(channel_, &QComboBox::activated, this, &MainControl::OnChannelChanged);

  // The four arrow read-outs: two columns of two rows.
  struct Row {
    const char* caption;
    int x, y;
  };
  const Row rows[4] = {{"Scan Area", 4, 40 + below},
                       {"Resolution", 4, 59 + below},
                       {"Line Time", 137, 40 + below},
                       {"ISO", 137, 59 + below}};
  // Caption and value widths of the two columns.
  const int captionWidth[4] = {56, 56, 52, 52};
  const int valueWidth[4] = {36, 36, 48, 48};
  QLabel* values[4];
  // The row number fixes the slots of its two arrows as r * 2 + k. The second arrow of Line Time
  // (r = 2, k = 1) has index 5, hence icon 254 and command kFirstArrow + 5. Reordering the rows
  // would therefore give the arrows other commands.
  for (int r = 0; r < 4; ++r) {
    MakeLabel(this, rows[r].caption, rows[r].x, rows[r].y, captionWidth[r]);
    const int vx = rows[r].x + captionWidth[r];
    if (r == 2) {
      lineTime_ = new QVColorStatic(this);
      lineTime_->setText(QStringLiteral("Static"));
      lineTime_->setGeometry(vx, rows[r].y, valueWidth[r], 16);
      lineTime_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
      values[r] = lineTime_;
    } else {
      values[r] = MakeLabel(this, "Static", vx, rows[r].y, valueWidth[r], 16, Qt::AlignRight | Qt::AlignVCenter);
    }
    for (int k = 0; k < 2; ++k) {
      const int index = r * 2 + k;
      auto* arrow = new CAutoButton(this);
      // The Line Time arrows land at 137 + 52 + 48 + 2 = 239 and, 17 further, at 256; the second
      // ends on the right edge at 272.
      arrow->setGeometry(vx + valueWidth[r] + 2 + k * 17, rows[r].y, 16, 17);
      // Keeps the keyboard focus where it is, for example in the file name, while an arrow is
      // clicked.
      arrow->setFocusPolicy(Qt::NoFocus);
      arrow->SetCompanion(values[r]);
      const int id = kFirstArrow + index;
      // Both signals lead to OnArrow: repeated for the steps while the button is held, clicked for
      // the one at its release. The id is captured by value, as the loop's variables are gone when
      // a signal arrives.
      connect(arrow, &QPushButton::clicked, this, [this, id] { OnArrow(id); });
      connect(arrow, &CAutoButton::repeated, this, [this, id] { OnArrow(id); });
      arrows_[index] = arrow;
    }
  }
  scanArea_ = values[0];
  resolution_ = values[1];
  iso_ = values[3];

  // File name, information, exposure lock, 16-bit curve option.
  fileName_ = new QVEdit(this);
  fileName_->setGeometry(4, 80 + below, 170, 20);
  fileName_->SetInputType(QVEdit::kText);
  fileName_->SetLimits(kFileNameLimit, 0);
  info_ = new QPushButton(this);
  info_->setGeometry(178, 80 + below, 22, 20);
  connect(info_, &QPushButton::clicked, this, [this] { OpenNotesWindow(); });
  lock_ = new QPushButton(QStringLiteral("Lock"), this);
  lock_->setGeometry(203, 80 + below, 50, 20);
  connect(lock_, &QPushButton::clicked, this, [] {
    if (gExposure) gExposure->SetAutoMode(!gExposure->IsExposureLocked());
  });
  curveOption_ = new QLabel(this);
  curveOption_->setGeometry(256, 82 + below, 16, 16);
  SetPanelIcon(curveOption_, 280);
  curveOption_->hide();

  // Prescan options.
  fastPrescan_ = MakeCheck(this, "Fast Prescan", 4, 102 + below, 92);
  cropPrescan_ = MakeCheck(this, "Crop Prescan", 98, 102 + below, 96);
  super_ = MakeCheck(this, "Super", 200, 102 + below, 60);
  view_ = MakeCheck(this, "View", 222, 124 + below, 50);
  // Unlike toggled, clicked is not sent by setChecked, so the Set...Check methods can show a state
  // without sending the command back.
  connect(fastPrescan_, &QCheckBox::clicked, this, [](bool on) {
    if (gUIHandler) gUIHandler->OnMainControlCommand(on, QVUIHandler::kFastPrescan);
  });
  connect(cropPrescan_, &QCheckBox::clicked, this, [](bool on) {
    if (gUIHandler) gUIHandler->OnMainControlCommand(on, QVUIHandler::kCropPrescan);
  });
  connect(super_, &QCheckBox::clicked, this, [](bool on) {
    if (gView) gView->SetSuperPrescan(on);
  });
  connect(view_, &QCheckBox::clicked, this, [](bool on) {
    if (gView) gView->ShowSuperPrescan(on);
  });

  // Prescan and scan with their times.
  prescan_ = new QPushButton(QStringLiteral("Prescan"), this);
  prescan_->setGeometry(4, 122 + below, kPrescanWidth, 22);
  prescanTime_ = MakeLabel(this, "Static", 70, 125 + below, 38);
  scan_ = new QPushButton(QStringLiteral("Scan"), this);
  scan_->setGeometry(110, 122 + below, 53, 22);
  scanTime_ = MakeLabel(this, "Static", 166, 125 + below, 38);
  connect(prescan_, &QPushButton::clicked, this, [] {
    if (gUIHandler) gUIHandler->OnMainControlCommand(false, QVUIHandler::kPrescanButton);
  });
  connect(scan_, &QPushButton::clicked, this, [] {
    if (gUIHandler) gUIHandler->OnMainControlCommand(false, QVUIHandler::kScanButton);
  });

  // Camera: icon, name, free disk space, battery.
  cameraIcon_ = new QLabel(this);
  cameraIcon_->setGeometry(4, 149 + below, 16, 16);
  SetPanelIcon(cameraIcon_, 190);
  cameraName_ = MakeLabel(this, "Looking for camera...", 22, 149 + below, 100);
  diskFree_ = MakeLabel(this, "0 MB free", 124, 149 + below, 80);
  battery_ = new FuelGauge(this);
  battery_->setGeometry(206, 149 + below, 66, 16);
}

// --- placement ---------------------------------------------------------------------------------

QRect MainControl::Placement(int position, int w, int h) {
  switch (position) {
    case 1: return {0, 0, 280, 200};
    case 2: return {0, 0, 280, 231};
    case 3: return {0, h - 231, 280, 231};
    default: return {w - 280, 0, 280, 200};
  }
}

// --- enabling ----------------------------------------------------------------------------------

void MainControl::EnableControls(bool on) {
  // Remembered so that ShowCameraPresence can apply the state again when a camera comes or goes.
  controlsOn_ = on;
  // Without a camera there is nothing to capture with.
  const bool capture = on && cameraPresent_;
  prescan_->setEnabled(capture);
  // With more than the camera's line limit the Scan button keeps its state.
  if (!gSize || gSize->OutputLines() <= QVUIHandler::kMaxScanLines) scan_->setEnabled(capture);
  // Turning the panel on again does not revive an arrow that SetArrowAllowed has barred.
  for (int i = 0; i < kArrowCount; ++i) arrows_[i]->setEnabled(on && arrowAllowed_[i]);
  // These are usable without a camera and follow the panel's state alone.
  for (QWidget* w : std::initializer_list<QWidget*>{fileName_, info_, fastPrescan_, cropPrescan_, channel_, lock_,
                                                    super_, view_}) {
    w->setEnabled(on);
  }
}

// Ids outside the arrow range are ignored. The flag is kept apart from the widget's own state,
// because OnArrow tests it before sending and EnableControls reads it again.
void MainControl::SetArrowAllowed(int id, bool allowed) {
  const int index = id - kFirstArrow;
  if (index < 0 || index >= kArrowCount) return;
  arrowAllowed_[index] = allowed;
  arrows_[index]->setEnabled(allowed);
}

bool MainControl::IsArrowAllowed(int id) const {
  const int index = id - kFirstArrow;
  return index >= 0 && index < kArrowCount && arrowAllowed_[index];
}

// Runs for each repeat as well as for the click, so an arrow barred while it is held does nothing
// in its remaining steps.
void MainControl::OnArrow(int id) {
  // An arrow whose flag is clear only looks pressed.
  if (!IsArrowAllowed(id) || !gUIHandler) return;
  // The arrow's id is itself the command. The first argument carries a check box's state and is
  // false for buttons.
  gUIHandler->OnMainControlCommand(false, id);
}

// The index follows the order of the list: 0 RGB, 1 red, 2 green, 3 blue. The sizes are updated
// last, when the program's setting and the camera have both been given the new channel.
void MainControl::OnChannelChanged(int index) {
  if (gCameraApp) gCameraApp->captureChannel = static_cast<int16_t>(index);
  if (gCamera) gCamera->SetCaptureChannel(index);
  if (gSize) gSize->Update();
}

void MainControl::keyPressEvent(QKeyEvent* event) {
  // Ctrl+'.' aborts a running capture.
  if (event->key() == Qt::Key_Period && (event->modifiers() & Qt::ControlModifier)) {
    if (gView) {
      QCoreApplication::sendEvent(gView, event);
    }
    // Accepted even without a view, so the key does not climb on to the parent widget.
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

// --- read-outs ---------------------------------------------------------------------------------

void MainControl::SetImageSizeText(const QString& text) { imageSize_->setText(text); }
void MainControl::SetImageSizeCaption(const QString& text) { imageSizeCaption_->setText(text); }
void MainControl::SetResolutionUnitLabel(const QString& text, bool visible) {
  resolutionUnit_->setText(text);
  resolutionUnit_->setVisible(visible);
}
void MainControl::SetFileSizeText(const QString& text) { fileSize_->setText(text); }
void MainControl::SetScanAreaText(const QString& text) { scanArea_->setText(text); }
void MainControl::SetResolutionText(const QString& text) { resolution_->setText(text); }
void MainControl::SetLineTimeText(const QString& text) { lineTime_->setText(text); }
void MainControl::SetLineTimeLevel(int level) {
  lineTime_->setProperty("colorLevel", level);
  // The text colour goes first: it shows only at the next repaint, which the background call then
  // brings about, so both change together. Level 0 takes the panel's palette colours, any other
  // level red on white.
  lineTime_->SetTextColor(level ? QColor(255, 0, 0) : palette().color(QPalette::WindowText));
  lineTime_->SetBackgroundColor(level ? QColor(255, 255, 255) : palette().color(QPalette::Window));
}
void MainControl::SetIsoText(const QString& text) { iso_->setText(text); }
void MainControl::SetPrescanTimeText(const QString& text) { prescanTime_->setText(text); }
void MainControl::SetScanTimeText(const QString& text) { scanTime_->setText(text); }
QString MainControl::PrescanTimeText() const { return prescanTime_->text(); }
QString MainControl::ScanTimeText() const { return scanTime_->text(); }
void MainControl::SetCameraName(const QString& name) { cameraName_->setText(name); }
void MainControl::SetCameraIcon(int id) { SetPanelIcon(cameraIcon_, id); }
void MainControl::SetBatteryVoltage(int hundredths) { battery_->SetVoltage(hundredths); }
void MainControl::SetDiskFreeText(const QString& text) { diskFree_->setText(text); }
void MainControl::SetFastPrescanCheck(bool on) { fastPrescan_->setChecked(on); }
void MainControl::SetCropPrescanCheck(bool on) { cropPrescan_->setChecked(on); }
void MainControl::SetSuperCheck(bool on) { super_->setChecked(on); }
void MainControl::SetViewCheck(bool on) { view_->setChecked(on); }

void MainControl::SetPrescanCaption(bool super) {
  const QRect r = prescan_->geometry();
  prescan_->setText(super ? QStringLiteral("Super View") : QStringLiteral("Prescan"));
  prescan_->setGeometry(r.left(), r.top(), super ? kSuperViewWidth : kPrescanWidth, r.height());
}

void MainControl::SelectChannel(int channel) {
  // A number outside the list is dropped; passed on, -1 would clear the selection.
  if (channel >= 0 && channel < channel_->count()) channel_->setCurrentIndex(channel);
}

void MainControl::SetFileSizeLockIcon(bool locked) { SetPanelIcon(fileSizeLock_, locked ? 139 : 138); }
void MainControl::ShowExposureLockIcon(bool locked) { SetPanelIcon(lock_, locked ? 139 : 138); }
void MainControl::ShowCurveOptionIcon(bool shown) { curveOption_->setVisible(shown); }
QString MainControl::FileNameText() const { return fileName_->text(); }
void MainControl::SetFileNameText(const QString& text) { fileName_->setText(text); }
// While no camera is present the button ends up disabled, whatever is asked.
void MainControl::EnableScanButton(bool on) { scan_->setEnabled(on && cameraPresent_); }

// The poll calls this again and again with the same state, so the labels are simply rewritten
// while the buttons are touched only on a change.
void MainControl::ShowCameraPresence(const QString& name, int icon, bool connected) {
  SetCameraIcon(icon);
  SetCameraName(name);
  // Both conditions are needed: a camera that is disconnected but still has its name keeps its
  // last battery and disk values on show.
  if (!connected && name == QLatin1String(kNoCamera)) {
    // The read-outs of a program without a camera (one gone or fallen
    // silent alike).
    battery_->SetVoltage(kBatteryLower);
    SetDiskFreeText(QStringLiteral("0 MB free"));
  }
  // Without this return each poll pass would run EnableControls and could undo a Scan button
  // switched off by EnableScanButton.
  if (connected == cameraPresent_) return;
  cameraPresent_ = connected;
  // With the panel off only the flag is kept; the next EnableControls(true) takes it into account.
  if (controlsOn_) EnableControls(true);
}

// Fills the panel from the objects that exist by now and skips the others. RefreshCameraPresence
// then shows the camera's state without waiting for a poll pass.
void MainControl::InitialFill() {
  if (gSize) SetFileSizeLockIcon(gSize->IsFileSizeLocked());
  if (gExposure) ShowExposureLockIcon(gExposure->IsExposureLocked());
  if (gUIHandler) gUIHandler->SelectChannelCombo(gCameraApp ? gCameraApp->captureChannel : 0);
  battery_->SetGaugeRange(kBatteryLower, kBatteryUpper);
  battery_->SetVoltage(kBatteryLower);
  RefreshCameraPresence();
}

QWidget* MainControl::Control(int id) const {
  switch (id) {
    case QVUIHandler::kImageSize: return imageSize_;
    case QVUIHandler::kFileSize: return fileSize_;
    case QVUIHandler::kChannelCombo: return channel_;
    case QVUIHandler::kFileName: return fileName_;
    case QVUIHandler::kFastPrescan: return fastPrescan_;
    case QVUIHandler::kPrescanButton: return prescan_;
    case QVUIHandler::kScanButton: return scan_;
    case QVUIHandler::kInfoButton: return info_;
    case QVUIHandler::kCropPrescan: return cropPrescan_;
    case QVUIHandler::kSuper: return super_;
    case QVUIHandler::kView: return view_;
    case QVUIHandler::kFileSizeLockIcon: return fileSizeLock_;
    case QVUIHandler::kScanAreaPercent: return scanArea_;
    case QVUIHandler::kResolutionPercent: return resolution_;
    case QVUIHandler::kLineTime: return lineTime_;
    case QVUIHandler::kIso: return iso_;
    case QVUIHandler::kPrescanTime: return prescanTime_;
    case QVUIHandler::kScanTime: return scanTime_;
    case QVUIHandler::kBattery: return battery_;
    case QVUIHandler::kDiskFree: return diskFree_;
    case QVUIHandler::kCameraName: return cameraName_;
    case QVUIHandler::kCameraIcon: return cameraIcon_;
    case QVUIHandler::kImageSizeCaption: return imageSizeCaption_;
    case QVUIHandler::kResolutionUnitLabel: return resolutionUnit_;
    case QVUIHandler::kExposureLock: return lock_;
    case QVUIHandler::kCurveOptionIcon: return curveOption_;
    default: break;
  }
  // The arrows are found by range, so their ids must stay consecutive and in the order of arrows_.
  if (id >= kFirstArrow && id < kFirstArrow + kArrowCount) return arrows_[id - kFirstArrow];
  return nullptr;
}

// An id without a control gives a null pointer, which every cast here passes on as null, so the
// result is an empty string.
QString MainControl::ControlText(int id) const {
  QWidget* w = Control(id);
  if (auto* label = qobject_cast<QLabel*>(w)) return label->text();
  if (auto* button = qobject_cast<QAbstractButton*>(w)) return button->text();
  if (auto* edit = qobject_cast<QLineEdit*>(w)) return edit->text();
  if (auto* combo = qobject_cast<QComboBox*>(w)) return combo->currentText();
  // FuelGauge has no Q_OBJECT macro, which qobject_cast requires, so dynamic_cast makes the test.
  if (auto* gauge = dynamic_cast<FuelGauge*>(w)) return gauge->VoltageText();
  return {};
}

// --- camera status poll (worker thread) --------------------------------------------------------

namespace {

int CameraIconOf(const std::string& name, CameraModelType model) {
  return name == kNoCamera ? kIconNoCamera : model == kModelOrbitrex ? kIconPanoramicCamera : kIconCamera;
}

}  // namespace

void MainControl::SuspendPoll() {
  std::optional<CameraCommandWaiting> shown;
  // The optional lets the object be built only under this condition and still live until the
  // function returns, so it spans the Suspend() call. The pointer test must stay ahead of the call
  // through gCamera.
  if (CameraLockPatience::Active() && IsInStep() && gCamera && gCamera->IsLockTakenElsewhere()) shown.emplace();
  Suspend();
}

void MainControl::RefreshCameraPresence() {
  QVCamera* camera = gCamera;
  if (!camera) return;
  const std::string name = camera->GetModelName();
  ShowCameraPresence(QString::fromStdString(name), CameraIconOf(name, camera->GetModelType()), camera->IsConnected());
}

// One pass on the worker thread in two stages: the camera's presence is posted first, then its
// status is read if statusPoll_ is set. Widgets belong to the GUI thread, so whatever is to be
// shown goes through PostToGui.
void MainControl::PollCamera() {
  // The transport is not for two threads at once: nothing while a capture
  // owns it.
  const int capture = ViewCaptureState();
  if (capture == kCapturePrescanning || capture == kCaptureScanning) return;
  QVCamera* camera = gCamera;
  if (!camera) return;

  std::string name = camera->GetModelName();
  if (name == kNoCamera) {
    // A lock not had in time skips the reopen until the next pass.
    const bool wasConnected = camera->IsConnected();
    // Comparing the connection before and after the call limits the block to a change from
    // disconnected to connected.
    if (camera->ReopenTransport(kReopenLockMs) && !wasConnected && camera->IsConnected()) {
      // A camera found (again): its battery and disk are shown anew.
      statusPoll_.store(true);
      lastDiskFree_ = 0;
    }
    // Read again, so that a camera just found is shown by name in this same pass.
    name = camera->GetModelName();
  }
  const int icon = CameraIconOf(name, camera->GetModelType());
  // The panel's read-outs are dropped once it is gone.
  platform::PostToGui(this, [this, icon, text = QString::fromStdString(name), connected = camera->IsConnected()] {
    ShowCameraPresence(text, icon, connected);
  });

  // The presence is already posted, so the name and icon stay current even while status reading is
  // off.
  if (!statusPoll_.load()) return;
  const int result = camera->ReadStatus();
  // A failed query leaves the battery and disk read-outs at their last values.
  if (result == kStatusOk) {
    // Cut towards zero to whole hundredths: 11.996 V gives 1199, not 1200, so the gauge does not
    // show a voltage that is not reached.
    const int volts = static_cast<int>(std::trunc(camera->SmoothBatteryVoltage() * 100.0));
    platform::PostToGui(this, [this, volts] { SetBatteryVoltage(volts); });
    const uint32_t freeMB = camera->GetDiskFreeMB();
    if (freeMB != lastDiskFree_) {
      lastDiskFree_ = freeMB;
      char text[32];
      // The longest text, "4294967295 MB free", takes 18 characters and the closing null, which
      // fits the 32 bytes.
      std::snprintf(text, sizeof text, "%u MB free", freeMB);
      // The lambda may run after the local buffer is gone, so it carries its own QString made
      // here.
      platform::PostToGui(this, [this, text = QString::fromLatin1(text)] { SetDiskFreeText(text); });
    }
  }
  // Only a camera that did not answer is gone.  A camera lock another thread
  // held too long (a carriage move holds it for seconds) says nothing about
  // the camera.
  if (result == kStatusNoReply) {
    // Stops the queries to a silent camera in later passes; the reopen branch above sets the flag
    // again once a camera is found.
    statusPoll_.store(false);
    MarkCameraDisconnected();
  }
}

void MainControl::OpenNotesWindow() {
  QuorvelView* view = gView;
  if (!view) return;
  // The image view owns the notes of the next capture.
  struct ViewNotes final : NotesOwner {
    QuorvelView* view;
    explicit ViewNotes(QuorvelView* v) : view(v) {}
    void ReceiveNotesText(const std::string& notes) override { view->SetNotes(notes); }
  } owner(view);
  // Declared after owner and so destroyed before it, which keeps the window's pointer to owner
  // valid for the window's whole life.
  QVNotesWindow window(this);
  window.SetOwner(&owner);
  window.SetGeneratedText(view->State().InformationText());
  window.SetNotes(view->State().Notes());
  window.InitDialog();
  RunModal(window);
}
