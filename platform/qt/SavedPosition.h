#pragma once
// Window positions that survive from one run to the next, kept in the
// profile (platform/qt/Profile.h) under "WindowPos <number>" as ten numbers
// "flags,show,minX,minY,maxX,maxY,left,top,right,bottom"; only the last four,
// the window's rectangle, are read back.  A window class adds MSavedPosition
// as a second base, sets the window it serves once that exists, restores in
// its set-up and saves when it goes.  GUI thread only.
//
// The rectangle kept is the outer window's top-left corner with the client
// area's size: Qt places a top-level window by its frame and sizes it by its
// client area, so a restored window lands exactly where it was, at the size
// it had, without growing by its frame on every run.

#include <QList>
#include <QPoint>
#include <QRect>
#include <QString>

#include <optional>

class QWidget;

// The profile key of a window number ("WindowPos 1").
QString WindowPosKey(int number);
// The profile text of a rectangle, the other six numbers 0.
QString FormatWindowPos(const QRect& rect);
// The rectangle of a profile text; nullopt unless it holds exactly ten
// numbers separated by commas (the first two unsigned) and a rectangle of
// positive width and height.
std::optional<QRect> ParseWindowPos(const QString& text);

// Where a saved top-left corner goes on the given screens (their
// rectangles, the primary first): kept when a screen holds it, else to the
// primary screen's top-left corner.  Without screens it is kept.
QPoint PlaceSavedCorner(QPoint saved, const QList<QRect>& screens);

class MSavedPosition {
 public:
  explicit MSavedPosition(int windowNumber) : windowNumber_(windowNumber) {}
  virtual ~MSavedPosition() = default;
  MSavedPosition(const MSavedPosition&) = delete;
  MSavedPosition& operator=(const MSavedPosition&) = delete;

  // Position and size from the profile; without a valid entry the window is
  // centred on its screen.
  virtual void RestoreWindowPlacement();
  // The same for the position only: the window keeps its size.
  virtual void RestoreWindowPosition();
  // Writes the window's rectangle to the profile.
  virtual void SaveWindowPlacement();

  void SetSavedWindow(QWidget* window) { window_ = window; }
  QWidget* SavedWindow() const { return window_; }
  int WindowNumber() const { return windowNumber_; }

  // False where top-level windows cannot be placed by the program (Wayland):
  // the window manager's placement is kept there and only sizes are restored.
  static bool CanPlaceWindows();

 private:
  void Restore(bool withSize);

  QWidget* window_ = nullptr;
  int windowNumber_;
};
