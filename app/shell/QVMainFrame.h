#pragma once
// The main window: a multiple-document frame holding the image window and the
// three panel windows, with a two-pane status bar.  It is the one receiving
// point of the private notifications (app/shell/Notifications.h).  GUI thread only.

#include <QMainWindow>

#include <string>

#include "app/shell/Notifications.h"
#include "platform/qt/SavedPosition.h"

class QLabel;
class QMdiArea;
class QMdiSubWindow;
class CFitButton;
class QPushButton;
class QToolBar;

// Its position and size are window number 1 of the profile: restored at
// start-up (QVCameraApp::InitInstance), saved when the frame goes.
class QVMainFrame : public QMainWindow, public MSavedPosition {
  Q_OBJECT

 public:
  // The window title.
  static constexpr const char* kTitle = " Pelorin v7.4";
  // Width the status bar keeps for its stretching pane 1.
  static constexpr int kStatusReserve = 300;

  explicit QVMainFrame(QWidget* parent = nullptr);
  ~QVMainFrame() override;

  // Opens `content` in a new child window of the MDI area: a window without
  // caption, system menu, sizing border or boxes that cannot be closed; it
  // lives until the frame goes.
  QMdiSubWindow* OpenChildWindow(QWidget* content, const QString& title);
  QMdiArea* MdiArea() const { return mdi_; }

  // Text of status pane 1.
  void SetStatusText(const QString& text);
  QString StatusText() const;
  int StatusPane0Width() const;

  // The bars: the logo toolbar, the tools toolbar to its right (both docked
  // at the top), and the fit button in the status bar (zoom to fit).
  QToolBar* LogoToolbar() const { return logoBar_; }
  QToolBar* ToolsToolbar() const { return toolsBar_; }
  CFitButton* FitButton() const { return fitButton_; }

  // The panels take their places in the client area for the application's
  // control-panel position (also after every size change of the frame).
  void Relayout();
  // The smallest frame: 480 wide; 620 high, 48 less without the tools
  // toolbar and 20 less without the status bar.
  static QSize MinimumFrameSize(bool toolsToolbarShown, bool statusBarShown);

  // Handles one private notification; false for those the frame does not
  // handle (they belong to the image view, the file manager or the notes
  // window).
  bool OnNotify(const FrameNotice& notice);

  // Opens the Diagnostics dialog (ID_DIAGNOSTICS).
  void OnDiagnostics();

  // Shows the frame normal (restored when minimised) and in front, together
  // with its modal dialog when one is open.
  void BringToFront();

 signals:
  // The Diagnostics dialog was asked for (the dialog is opened by whoever
  // connects here).
  void DiagnosticsRequested();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void OnNextScan();
  void StartNextScan();  // the status text and the next scan of a series
  void BuildBars();
  void UpdateMinimumSize();

  QMdiArea* mdi_;
  QLabel* pane0_;
  QLabel* pane1_;
  QToolBar* logoBar_ = nullptr;
  QToolBar* toolsBar_ = nullptr;
  CFitButton* fitButton_ = nullptr;
};

// The one main frame; set during start-up.
extern QVMainFrame* gMainFrame;
