#pragma once
// The main window: a multiple-document frame holding the image window and the
// three panel windows, with a two-pane status bar.  It is the one receiving
// point of the private notifications (app/Notifications.h).  GUI thread only.

#include <QMainWindow>

#include <string>

#include "app/Notifications.h"

class QLabel;
class QMdiArea;
class QMdiSubWindow;

class QVMainFrame : public QMainWindow {
  Q_OBJECT

 public:
  // The window title.
  static constexpr const char* kTitle = " Pelorin v7.4";
  // Width the status bar keeps for its stretching pane 1.
  static constexpr int kStatusReserve = 300;

  explicit QVMainFrame(QWidget* parent = nullptr);
  ~QVMainFrame() override;

  // Opens `content` in a new child window of the MDI area.
  QMdiSubWindow* OpenChildWindow(QWidget* content, const QString& title);
  QMdiArea* MdiArea() const { return mdi_; }

  // Text of status pane 1.
  void SetStatusText(const QString& text);
  QString StatusText() const;
  int StatusPane0Width() const;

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

 private:
  void OnNextScan();

  QMdiArea* mdi_;
  QLabel* pane0_;
  QLabel* pane1_;
};

// The one main frame; set during start-up.
extern QVMainFrame* gMainFrame;
