#include "app/QVMainFrame.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QStatusBar>

#include <cstdio>

#include "app/MainControl.h"
#include "app/MenuCommands.h"
#include "app/QVCameraApp.h"
#include "imaging/ReadoutFormat.h"
#include "platform/qt/GuiDispatcher.h"
#include "view/QuorvelView.h"

QVMainFrame* gMainFrame = nullptr;

namespace {
constexpr int kMinimumWidth = 480;
constexpr int kMinimumHeight = 620;
constexpr int kPane0Width = 100;

// Runs on the GUI thread: the frame existing then is the one that handles it.
bool Deliver(const FrameNotice& notice) {
  if (!gMainFrame) return false;
  gMainFrame->OnNotify(notice);
  return true;
}

QString MinutesSeconds(int64_t seconds) { return QString::fromStdString(imaging::FormatMinutesSeconds(seconds)); }
}  // namespace

void PostFrameNotify(int id, int64_t value, std::string text) {
  platform::PostToGui([notice = FrameNotice{id, value, std::move(text)}] { Deliver(notice); });
}

bool SendFrameNotify(int id, int64_t value, std::string text) {
  bool delivered = false;
  FrameNotice notice{id, value, std::move(text)};
  if (!platform::SendToGui([&] { delivered = Deliver(notice); })) return false;
  return delivered;
}

QVMainFrame::QVMainFrame(QWidget* parent)
    : QMainWindow(parent), mdi_(new QMdiArea(this)), pane0_(new QLabel(this)), pane1_(new QLabel(this)) {
  setWindowTitle(QString::fromLatin1(kTitle));
  setCentralWidget(mdi_);
  pane0_->setFixedWidth(kPane0Width);
  statusBar()->addWidget(pane0_);
  statusBar()->addWidget(pane1_, 1);
  new MenuCommands(this);  // the menu bar and its commands
  // Without toolbars yet the minimum height is the full one less the 48
  // pixels of the tools toolbar.
  setMinimumSize(kMinimumWidth, kMinimumHeight - 48);
}

QVMainFrame::~QVMainFrame() {
  if (gMainFrame == this) gMainFrame = nullptr;
}

QMdiSubWindow* QVMainFrame::OpenChildWindow(QWidget* content, const QString& title) {
  QMdiSubWindow* child = mdi_->addSubWindow(content);
  child->setWindowTitle(title);
  child->show();
  return child;
}

void QVMainFrame::SetStatusText(const QString& text) { pane1_->setText(text); }
QString QVMainFrame::StatusText() const { return pane1_->text(); }
int QVMainFrame::StatusPane0Width() const { return pane0_->width(); }

bool QVMainFrame::OnNotify(const FrameNotice& notice) {
  MainControl* panel = gCameraApp ? gCameraApp->MainControlPanel() : nullptr;
  switch (notice.id) {
    case ID_NOTIFY_STATUS_TEXT:
      SetStatusText(QString::fromStdString(notice.text));
      return true;
    case ID_NOTIFY_OPERATION_DONE:
      if (gView) gView->OnOperationDone();
      return true;
    case ID_NOTIFY_PRESCAN_TIME:
      if (panel) panel->SetPrescanTimeText(MinutesSeconds(notice.value));
      return true;
    case ID_NOTIFY_SCAN_TIME:
      if (panel) panel->SetScanTimeText(MinutesSeconds(notice.value));
      return true;
    case ID_NOTIFY_NEXT_SCAN:
      OnNextScan();
      return true;
    case ID_NOTIFY_OPEN_DIAGNOSTICS:
      OnDiagnostics();
      return false;  // goes on to the ordinary command routing
    case ID_DIAGNOSTICS:
      OnDiagnostics();
      return true;
    default:
      return false;
  }
}

void QVMainFrame::OnNextScan() {
  if (!gView) return;
  // TODO(turntable): in Object mode the stage turns one frame step first
  // (QVPanoControl::IsObjectMode, QVPanoControl::RotateOneStep) once the
  // turntable controller exists.
  const int total = gView->ImagesTotal();
  const int remaining = gView->ImagesRemaining();
  char text[64];
  std::snprintf(text, sizeof text, "Scanning image %d of %d", total - remaining + 1, total + 1);
  PostStatusText(text);
  gView->StartScan();
}

void QVMainFrame::OnDiagnostics() { emit DiagnosticsRequested(); }

void QVMainFrame::BringToFront() {
  if (isMinimized()) showNormal();
  show();
  raise();
  activateWindow();
  if (QWidget* modal = QApplication::activeModalWidget()) {
    modal->raise();
    modal->activateWindow();
  }
}

void QVMainFrame::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  // TODO(panels): the control panel and the tab panel re-place themselves here by
  // the control-panel position once they exist.
  const int clientWidth = width();
  if (clientWidth > kStatusReserve) pane0_->setFixedWidth(clientWidth - kStatusReserve);
}

void QVMainFrame::closeEvent(QCloseEvent* event) {
  if (gCameraApp && !gCameraApp->SaveAllModified()) {
    event->ignore();
    return;
  }
  event->accept();
}
