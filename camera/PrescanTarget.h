#pragma once
// Where a prescan's lines go: the image view's raw image.  The image view
// implements this (QuorvelView); the camera layer's prescan only sees this
// interface, so it needs nothing from the view's library and tests can give
// it a recording stand-in.
//
// The raw image holds three host-order 16-bit samples per pixel (red, green,
// blue), row after row, in display orientation: the view turns camera line t,
// pixel i to where its rotation puts it:
//   rotation 270 (From Left):   row P - 1 - i, column t
//   rotation   0 (From Top):    row t,         column i
//   rotation  90 (From Right):  row i,         column L - 1 - t
//   rotation 180 (From Bottom): row L - 1 - t, column P - 1 - i
// (P pixels per line, L lines), which is the placement of every insert
// direction as long as the view's rotation follows the insert direction (the
// control dispatcher keeps it so; the controls are disabled during a prescan).
//
// Threads: every call may come from the prescan worker.  The view's buffers
// change only on the GUI thread, under the image lock that the calls below
// take themselves; the prescan holds no pointer into the view's memory.

#include <cstdint>

class PrescanTarget {
 public:
  virtual ~PrescanTarget() = default;

  // Makes sure the raw images exist for a prescan of `lines` lines of
  // `pixels` pixels (QVCamera::GetCaptureGeometry), allocating them when
  // needed (on the GUI thread; the call waits for it).  False when they
  // cannot be had: the out-of-memory message has then been shown, no buffer
  // of another size is kept, and the prescan must not start.
  virtual bool PreparePrescanBuffers(int lines, int pixels) = 0;

  // Selects the full-height ("Super") or the normal raw image as the one the
  // next lines go to and the view shows (the view's "View" switch).
  virtual void ShowSuperPrescan(bool on) = 0;
  virtual bool IsSuperPrescan() const = 0;

  // Copies `count` camera lines, firstLine .. firstLine + count - 1, into the
  // current raw image under the image lock.  `samples` holds count lines of
  // `pixels` pixels, three host-order samples each (the transfer format
  // already re-ordered and byte-swapped), line after line.  Lines outside
  // 0 .. L - 1 and pixels past the image's width are dropped: nothing wraps
  // into another row or runs past the buffer.  Returns the lines placed (0
  // without a raw image).
  virtual int PlacePrescanLines(int firstLine, int count, const uint16_t* samples, int pixels) = 0;

  // Once before the first block, and after each band of 4 lines has been
  // placed: the view converts the band to display pixels and shows it.
  virtual void BeginPrescanBands() = 0;
  virtual void PrescanBandArrived() = 0;

  // The view's abort request (Ctrl+'.' or closing the window).
  virtual bool IsAbortRequested() const = 0;
  virtual void SetAbortRequest(bool on) = 0;

  // Rebuilds the display image once the prescan has ended (posted to the GUI
  // thread; returns at once).
  virtual void RestartRenderingLater() = 0;
};
