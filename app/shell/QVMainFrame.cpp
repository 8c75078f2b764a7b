#include "app/shell/QVMainFrame.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QStatusBar>
#include <QToolBar>

#include <cstdio>

#include "app/commands/MenuCommands.h"
#include "app/pages/CTabControls.h"
#include "app/panel/CustomControls.h"
#include "app/panel/MainControl.h"
#include "app/seams/PanoHookup.h"
#include "app/shell/QVCameraApp.h"
#include "camera/CameraTime.h"
#include "imaging/ReadoutFormat.h"
#include "platform/Keys.h"
#include "platform/qt/GuiDispatcher.h"
#include "view/CChildFrame.h"
#include "view/QVHistogram.h"
#include "view/QuorvelView.h"
#include "view/core/QVPanoControl.h"

QVMainFrame* gMainFrame = nullptr;

namespace {

// A child window of the frame: no caption, system menu, sizing border or
// boxes, and never closed by the user: the program keeps using its content
// until shutdown, when the frame deletes it.
class FixedChildWindow : public QMdiSubWindow {
 public:
  FixedChildWindow() : QMdiSubWindow(nullptr, Qt::SubWindow | Qt::FramelessWindowHint) {
    setAttribute(Qt::WA_DeleteOnClose, false);
    setSystemMenu(nullptr);
  }

 protected:
  void closeEvent(QCloseEvent* event) override { event->ignore(); }
};

constexpr int kMinimumWidth = 480;
constexpr int kMinimumHeight = 620;
constexpr int kToolsToolbarHeight = 48;
constexpr int kStatusBarHeight = 20;
constexpr int kPane0Width = 100;
constexpr QSize kLogoButtonSize(236, 29);
constexpr int kToolIconSize = 24;  // 29 x 29 buttons
constexpr QRect kFitButtonRect(3, 0, 18, 18);
constexpr int kFitIcon = 255;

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
    : QMainWindow(parent),
      MSavedPosition(1),
      mdi_(new QMdiArea(this)),
      pane0_(new QLabel(this)),
      pane1_(new QLabel(this)) {
  setWindowTitle(QString::fromLatin1(kTitle));
  SetSavedWindow(this);
  setCentralWidget(mdi_);
  pane0_->setFixedWidth(kPane0Width);
  statusBar()->addWidget(pane0_);
  statusBar()->addWidget(pane1_, 1);
  new MenuCommands(this);  // the menu bar and its commands
  BuildBars();
  // The panels follow every size change of the client area (the frame's, and
  // bars shown or hidden).
  mdi_->installEventFilter(this);
  statusBar()->installEventFilter(this);
  UpdateMinimumSize();
}

void QVMainFrame::BuildBars() {
  auto makeBar = [this](const char* name, const QSize& iconSize, const std::vector<int>& ids) {
    auto* bar = new QToolBar(QString::fromLatin1(name), this);
    bar->setObjectName(QString::fromLatin1(name));
    bar->setIconSize(iconSize);
    bar->setAllowedAreas(Qt::AllToolBarAreas);
    for (int id : ids) {
      if (id == 0) {
        bar->addSeparator();
        continue;
      }
      QAction* action = gMenuCommands->Action(id);
      action->setIcon(ToolbarIcon(id));
      action->setIconVisibleInMenu(false);
      bar->addAction(action);
    }
    addToolBar(Qt::TopToolBarArea, bar);  // each to the right of the one before
    bar->installEventFilter(this);
    return bar;
  };
  logoBar_ = makeBar("logo toolbar", kLogoButtonSize, MenuCommands::LogoToolbarCommands());
  toolsBar_ = makeBar("tools toolbar", QSize(kToolIconSize, kToolIconSize), MenuCommands::ToolsToolbarCommands());

  // The fit button lies inside the status bar, over the start of pane 0.
  fitButton_ = new CFitButton(statusBar());
  fitButton_->setObjectName(QStringLiteral("fit button"));
  fitButton_->setGeometry(kFitButtonRect);
  SetPanelIcon(fitButton_, kFitIcon);
  fitButton_->setFlat(true);
  fitButton_->setFocusPolicy(Qt::NoFocus);
  fitButton_->setToolTip(QStringLiteral("Zoom to Fit"));
  connect(fitButton_, &CFitButton::zoomToFit, this, [] {
    if (gView) gView->ZoomToFit();
  });
  connect(fitButton_, &CFitButton::zoomTo100, this, [] {
    if (gView) gView->ZoomTo100();
  });
  pane0_->setIndent(kFitButtonRect.right() + 3);
  fitButton_->raise();
}

QSize QVMainFrame::MinimumFrameSize(bool toolsToolbarShown, bool statusBarShown) {
  return {kMinimumWidth, kMinimumHeight - (toolsToolbarShown ? 0 : kToolsToolbarHeight) -
                             (statusBarShown ? 0 : kStatusBarHeight)};
}

void QVMainFrame::UpdateMinimumSize() {
  setMinimumSize(MinimumFrameSize(toolsBar_ && !toolsBar_->isHidden(), !statusBar()->isHidden()));
}

void QVMainFrame::Relayout() {
  if (!gCameraApp) return;
  // The client area as it is now (the MDI area's viewport follows it later).
  const QSize client = mdi_->contentsRect().size();
  const int position = gCameraApp->controlPanelPosition;
  const auto place = [](QMdiSubWindow* window, const QRect& r) {
    if (window && window->geometry() != r) window->setGeometry(r);
  };
  // The image window fills what the panels leave (its view lays the
  // picture out again as it is resized).
  place(gCameraApp->ImageWindow(), CChildFrame::Placement(position, client.width(), client.height()));
  place(gCameraApp->MainControlWindow(), MainControl::Placement(position, client.width(), client.height()));
  place(gCameraApp->TabPanelWindow(), CTabControls::Placement(position, client.width(), client.height()));
  place(gCameraApp->HistogramWindow(), QVHistogram::FramePlacement(position, client.width(), client.height()));
}

bool QVMainFrame::eventFilter(QObject* watched, QEvent* event) {
  if (watched == mdi_ && event->type() == QEvent::Resize) Relayout();
  const QEvent::Type type = event->type();
  const bool shownOrHidden = type == QEvent::ShowToParent || type == QEvent::HideToParent;
  if (shownOrHidden && (watched == statusBar() || watched == toolsBar_)) UpdateMinimumSize();
  return QMainWindow::eventFilter(watched, event);
}

QVMainFrame::~QVMainFrame() {
  SaveWindowPlacement();
  if (gMainFrame == this) gMainFrame = nullptr;
}

QMdiSubWindow* QVMainFrame::OpenChildWindow(QWidget* content, const QString& title) {
  auto* child = new FixedChildWindow;
  child->setWidget(content);
  mdi_->addSubWindow(child);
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
  if (gPanoControl && gPanoControl->IsObjectMode()) {
    // The stage turns one frame step first, on the stage worker; the series
    // ends when the step fails (the message has been shown) or cannot be
    // asked for.
    const bool asked = RunStageWork([] { return gPanoControl && gPanoControl->RotateOneStep(); },
                                    [](bool ok) {
                                      if (ok && gMainFrame) {
                                        gMainFrame->StartNextScan();
                                      } else if (gView) {
                                        gView->Scan().EndSeriesEarly();
                                      }
                                    });
    if (!asked) gView->Scan().EndSeriesEarly();
    return;
  }
  StartNextScan();
}

void QVMainFrame::StartNextScan() {
  if (!gView) return;
  // Ctrl+'.' after the wait between the images (while the stage turned, or
  // with this notice on its way) stops the next image all the same.
  if (gView->IsAbortRequested()) {
    gView->Scan().EndSeriesEarly();
    return;
  }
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
  // The panels follow when the client area has its new size (eventFilter).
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
