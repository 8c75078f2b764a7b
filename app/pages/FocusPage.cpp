#include "app/pages/FocusPage.h"

#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QMdiSubWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>

#include <algorithm>
#include <cstdio>

#include "app/commands/MenuCommands.h"
#include "app/pages/LargeFocusDialog.h"
#include "app/pages/PageWidgets.h"
#include "app/panel/CustomControls.h"
#include "app/panel/QVUIHandler.h"
#include "app/seams/AppServices.h"
#include "app/seams/PanoHookup.h"
#include "app/shell/QVCameraApp.h"
#include "camera/QVCamera.h"
#include "platform/Clock.h"
#include "view/QuorvelView.h"
#include "view/core/QVPanoControl.h"

namespace {

// Bar, value and marker colours of red, green and blue.
const QColor kDark[3] = {QColor(96, 0, 0), QColor(0, 96, 0), QColor(0, 0, 96)};
const QColor kBright[3] = {QColor(255, 0, 0), QColor(0, 255, 0), QColor(0, 0, 255)};
// The toggles' icons (off, on).
constexpr int kToggleIcons[3][2] = {{168, 189}, {185, 188}, {186, 187}};
constexpr int kSoundIcon = 257;
constexpr int kSpanCaptionWidth = 40;
// The large meter's size without an image view.
constexpr int kMeterWidth = 480;
constexpr int kMeterHeight = 360;

constexpr PageControls kFocusControls{.labelHeight = 16, .buttonHeight = 24};

QString Number(int value) {
  char text[16];
  std::snprintf(text, sizeof text, "%d", value);
  return QString::fromLatin1(text);
}

}  // namespace

std::optional<QRect> PPFocus::MarkerGeometry(int channel, int value, int peak, const QRect& client) {
  if (value >= kBarRange || value >= peak) return std::nullopt;
  const int l = client.left(), t = client.top(), w = client.width(), h = client.height();
  const int x = l + w * value / kBarRange;
  const int end = l + w * peak / kBarRange + (channel == 1 ? 1 : 2);
  return QRect(x, t + 1, end - x, h - 2);
}

PPFocus::PPFocus(QWidget* parent) : QVPropertyPage(kFocusPage, QStringLiteral("Focus"), parent) {
  setWindowTitle(QStringLiteral(" Focus"));
  // Magnification.
  auto* group = new QGroupBox(QStringLiteral("Magnification "), this);
  group->setGeometry(4, 2, 150, 58);
  magnification_ = new QSlider(Qt::Horizontal, group);
  magnification_->setGeometry(8, 16, 134, 20);
  magnification_->setRange(0, 3);
  magnification_->setPageStep(1);
  magnification_->setTickPosition(QSlider::TicksBelow);
  magnification_->setTickInterval(1);
  magnification_->setValue(1);
  const char* marks[] = {"4x", "8x", "16x", "32x"};
  for (int i = 0; i < 4; ++i)
    kFocusControls.Label(group, QString::fromLatin1(marks[i]), 5 + i * 38, 38, 26, Qt::AlignCenter);
  // Every committed value sets the zoom: a click on the groove, the keys and
  // the wheel at once, a drag once, where it is released.
  magnification_->setTracking(false);
  connect(magnification_, &QSlider::valueChanged, this, [this] { OnMagnificationChanged(); });

  // Span.
  auto* span = new QGroupBox(QStringLiteral(" Span "), this);
  span->setGeometry(160, 2, 112, 58);
  spanPixels_ = kFocusControls.Label(span, QStringLiteral("100"), 8, 16, kSpanCaptionWidth, Qt::AlignRight);
  kFocusControls.Label(span, QStringLiteral("pixels"), 52, 16, 50);
  spanLength_ = kFocusControls.Label(span, QStringLiteral("28"), 8, 36, kSpanCaptionWidth, Qt::AlignRight);
  kFocusControls.Label(span, QStringLiteral("mm"), 52, 36, 50);

  // Go, the toggles, Zoom, Sound and Stop.
  go_ = kFocusControls.Button(this, "Go", 4, 64, 42);
  for (int c = 0; c < 3; ++c) {
    auto* toggle = new ToggleButton(this);
    toggle->setGeometry(52 + c * 28, 64, 24, 24);
    toggle->SetIcons(kToggleIcons[c][0], kToggleIcons[c][1]);
    connect(toggle, &QAbstractButton::clicked, this, [this, c] { OnToggle(c); });
    channels_[static_cast<size_t>(c)].toggle = toggle;
  }
  zoom_ = kFocusControls.Button(this, "Zoom", 140, 64, 50);
  sound_ = kFocusControls.Button(this, "", 194, 64, 24);
  SetPanelIcon(sound_, kSoundIcon);
  sound_->hide();
  stop_ = kFocusControls.Button(this, "Stop", 222, 64, 50);
  connect(go_, &QPushButton::clicked, this, [this] { OnGo(); });
  connect(stop_, &QPushButton::clicked, this, [this] { OnStop(); });
  connect(zoom_, &QPushButton::clicked, this, [this] { OnZoom(); });

  // The bars with their numbers, the graph beside them.
  frame_ = new QFrame(this);
  frame_->setFrameShape(QFrame::Box);
  frame_->setFrameShadow(QFrame::Sunken);
  frame_->setGeometry(4, 94, 268, 106);
  const char* templates[] = {"Red", "Green", "Blue"};
  for (int c = 0; c < 3; ++c) {
    Channel& ch = channels_[static_cast<size_t>(c)];
    const int y = 104 + c * 32;
    ch.value = new QVColorStatic(this);
    ch.value->setText(QString::fromLatin1(templates[c]));
    ch.value->setGeometry(10, y, 40, 20);
    ch.value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    ch.value->SetTextColor(kDark[c]);
    ch.bar = new QProgressBar(this);
    ch.bar->setGeometry(54, y, 100, 20);
    ch.bar->setTextVisible(false);
    ch.marker = new QVColorStatic(ch.bar);
  }
  graph_ = new CGraphButton(this);
  graph_->setGeometry(162, 100, 104, 94);

  // Initial state.
  for (int c = 0; c < 3; ++c) {
    Channel& ch = channels_[static_cast<size_t>(c)];
    QPalette pal = ch.bar->palette();
    pal.setColor(QPalette::Highlight, kDark[c]);
    ch.bar->setPalette(pal);
    ch.bar->setRange(0, kBarRange);
    ch.bar->setValue(0);
    ch.marker->SetBackgroundColor(kBright[c]);
    ch.marker->hide();
    ch.value->setText(QStringLiteral("0"));
  }
  go_->setEnabled(false);
  stop_->setEnabled(false);
  zoom_->setEnabled(false);
}

PPFocus::~PPFocus() {
  delete largeMeter_;
  largeMeter_ = nullptr;
  FocusPageSeamSlot().Remove(this);
}

QWidget* PPFocus::Control(int id) const {
  switch (id) {
    case kGo: return go_;
    case kStop: return stop_;
    case kZoom: return zoom_;
    case kSound: return sound_;
    case kMagnification: return magnification_;
    case kSpanPixels: return spanPixels_;
    case kSpanLength: return spanLength_;
    case kGraph: return graph_;
    case kFrame: return frame_;
    case kRedBar: return channels_[0].bar;
    case kGreenBar: return channels_[1].bar;
    case kBlueBar: return channels_[2].bar;
    case kRedValue: return channels_[0].value;
    case kGreenValue: return channels_[1].value;
    case kBlueValue: return channels_[2].value;
    case kRedMarker: return channels_[0].marker;
    case kGreenMarker: return channels_[1].marker;
    case kBlueMarker: return channels_[2].marker;
    case kRedToggle: return channels_[0].toggle;
    case kGreenToggle: return channels_[1].toggle;
    case kBlueToggle: return channels_[2].toggle;
    default: return nullptr;
  }
}

QString PPFocus::ControlText(int id) const { return PageControlText(Control(id)); }

// --- the page base ---------------------------------------------------------------------------

void PPFocus::RefreshPage() {
  SetGreenCheck(true);
  if (gUIHandler) gUIHandler->DisableFocusStart();
}

void PPFocus::EnableControls(bool enable) {
  for (Channel& ch : channels_) ch.toggle->setEnabled(enable);
  magnification_->setEnabled(enable);
  go_->setEnabled(enable);
  stop_->setEnabled(false);
}

void PPFocus::OnKillActive() {
  // The sheet is already on its way to the page the user chose; the Focus
  // page leaves gLastLeftPage as it was.
  StopRun(false);
}

void PPFocus::showEvent(QShowEvent* event) {
  QVPropertyPage::showEvent(event);
  // The view picks the focus point while the page shows, and gets its
  // previous tool back when the page hides.
  if (gCameraApp && gView) gView->BeginFocusPick();
}

void PPFocus::hideEvent(QHideEvent* event) {
  QVPropertyPage::hideEvent(event);
  if (gCameraApp && gView) gView->EndFocusPick();
}

// --- the engine's read-outs ------------------------------------------------------------------

void PPFocus::SetFocusData(const FocusReading& reading) {
  {
    if (!lock_.tryLock()) return;
    reading_ = reading;
    if (reading.peaksGeneration != peaksGeneration_) {
      peaksGeneration_ = reading.peaksGeneration;
      enginePeaksResetRequest_ = true;
    }
    lock_.unlock();
  }
  UpdateFocusBars();
}

void PPFocus::SetCheck(int channel, bool on) {
  enabled_[static_cast<size_t>(channel)] = on;
  ToggleButton* toggle = channels_[static_cast<size_t>(channel)].toggle;
  toggle->SetOn(on);
  toggle->update();
}

void PPFocus::SetChannelChecks(bool red, bool green, bool blue) {
  SetRedCheck(red);
  SetGreenCheck(green);
  SetBlueCheck(blue);
}

void PPFocus::SetSpanTexts(const std::string& pixels, const std::string& millimetres) {
  spanPixels_->setText(QString::fromStdString(pixels));
  spanLength_->setText(QString::fromStdString(millimetres));
}

void PPFocus::EnableFocusButtons(bool go, bool stop) {
  go_->setEnabled(go);
  stop_->setEnabled(stop);
}

void PPFocus::ReadoutEnded() {
  // A failed sample ended the engine's run: the page leaves its running
  // state by the same path as Stop.
  if (running_) StopRun(true);
}

// --- the bars --------------------------------------------------------------------------------

void PPFocus::UpdateFocusBars() {
  if (!lock_.tryLock()) return;
  const bool data = reading_.valid;
  if (largeMeter_) {
    // The large meter shows the reading; the page's bars stay as they are.
    largeMeter_->repaint();
  } else {
    for (int c = 0; c < 3; ++c) {
      Channel& ch = channels_[static_cast<size_t>(c)];
      int32_t& peak = peaks_[static_cast<size_t>(c)];
      if (enabled_[static_cast<size_t>(c)] && data) {
        const int v = reading_.measures[static_cast<size_t>(c)];
        ch.bar->setValue(std::clamp(v, 0, kBarRange));
        ch.value->setText(Number(v));
        peak = std::max(peak, v);
        if (std::optional<QRect> r = MarkerGeometry(c, v, peak, ch.bar->contentsRect())) {
          ch.marker->setGeometry(*r);
          ch.marker->show();
        } else {
          ch.marker->hide();
        }
      } else {
        ch.bar->setValue(0);
        ch.value->setText(QStringLiteral("0"));
        peak = 0;
      }
    }
    if (data) {
      graph_->SetShow(enabled_[0], enabled_[1], enabled_[2]);
      graph_->SetLine(reading_.strip.data(), FocusReading::kPixels);
      graph_->update();
    }
  }
  if (enginePeaksResetRequest_ || peaksResetRequest_) {
    enginePeaksResetRequest_ = peaksResetRequest_ = false;
    ResetPeaks();
  }
  lock_.unlock();
}

void PPFocus::ResetPeaks() {
  peaks_ = {0, 0, 0};
  for (Channel& ch : channels_) ch.value->setText(QStringLiteral("0"));
}

void PPFocus::HideMarkers() {
  for (Channel& ch : channels_) ch.marker->hide();
}

// --- the handlers ----------------------------------------------------------------------------

void PPFocus::OnGo() {
  // Only once a prescan or scan has been set up and the view is idle.
  if (!gCamera || !gCamera->IsCaptured() || !gView || gView->GetCaptureState() != kCaptureIdle || !gFocus) return;
  zoom_->setEnabled(true);
  running_ = true;
  go_->setEnabled(false);
  stop_->setEnabled(true);
  gFocus->Start();
}

void PPFocus::OnStop() { StopRun(true); }

void PPFocus::StopRun(bool selectPage) {
  CloseLargeMeter();
  if (!running_) return;
  zoom_->setEnabled(false);
  if (gFocus) gFocus->Stop();
  ResetPeaks();
  go_->setEnabled(true);
  stop_->setEnabled(false);
  running_ = false;
  HideMarkers();
  // The pop-ups were held grey while the page ran; the engine may already
  // have given the capture menus back (a failed sample, a carriage that did
  // not answer), so the rule runs again now that the page has stopped.
  if (gMenuCommands) gMenuCommands->RefreshCaptureMenus();
  // In a rotating panorama mode the stage goes back to the scan start, on
  // the stage worker with the controls off around it, once the engine has
  // parked the carriage (the two moves would share the motor selection).
  if (IsRotatingPanoMode() && gPanoControl) {
    RunStageWork(
        [] {
          if (gFocus) gFocus->StopAndWait();
          platform::GetClock().SleepMs(100);
          return gPanoControl && gPanoControl->MoveToStart();
        },
        [](bool) {});
  }
  if (selectPage) ReturnToLastPage();
}

void PPFocus::ReturnToLastPage() {
  if (gLastLeftPage != kFocusPage && gUIHandler) gUIHandler->SelectPage(gLastLeftPage);
}

void PPFocus::CloseLargeMeter() {
  if (!largeMeter_) return;
  LargeFocusDialog* meter = largeMeter_;
  largeMeter_ = nullptr;
  meter->hide();
  meter->deleteLater();
}

void PPFocus::OnZoom() {
  if (largeMeter_) {
    CloseLargeMeter();
    return;
  }
  largeMeter_ = new LargeFocusDialog(&reading_, [this] { CloseLargeMeter(); }, window());
  largeMeter_->SetChannels(enabled_[0], enabled_[1], enabled_[2]);
  // Over the image view's window.
  largeMeter_->resize(kMeterWidth, kMeterHeight);
  if (gView) {
    QWidget* over = gView;
    for (QWidget* w = gView; w; w = w->parentWidget()) {
      if (qobject_cast<QMdiSubWindow*>(w)) {
        over = w;
        break;
      }
    }
    largeMeter_->setGeometry(QRect(over->mapToGlobal(QPoint(0, 0)), over->size()));
  }
  largeMeter_->show();
}

void PPFocus::OnToggle(int channel) {
  if (!lock_.tryLock()) return;
  const size_t c = static_cast<size_t>(channel);
  bool otherOn = false;
  for (size_t k = 0; k < 3; ++k) otherOn = otherOn || (k != c && enabled_[k]);
  if (otherOn || !enabled_[c]) {
    const bool on = !enabled_[c];
    // The engine writes the checks back through the dispatcher; the page's
    // flag follows at once in any case.
    SetCheck(channel, on);
    if (gFocus) {
      if (channel == 0) gFocus->SetRedEnabled(on);
      if (channel == 1) gFocus->SetGreenEnabled(on);
      if (channel == 2) gFocus->SetBlueEnabled(on);
    }
    channels_[c].marker->hide();
  }
  // The toggle shows the page's flag, also when the click was refused.
  SetCheck(channel, enabled_[c]);
  if (largeMeter_) largeMeter_->SetChannel(channel, enabled_[c]);
  lock_.unlock();
}

void PPFocus::OnMagnificationChanged() {
  peaks_ = {0, 0, 0};
  if (gFocus) gFocus->SetZoom(static_cast<int16_t>(magnification_->value()));
  peaksResetRequest_ = true;
}
