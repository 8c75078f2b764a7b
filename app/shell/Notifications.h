#pragma once
// The main frame's private notifications.  Workers and dialogs hand them to
// the main frame on the GUI thread, either posted (queued; the sender goes on)
// or sent (the sender waits until the frame has handled it).  Texts travel as
// copies, so a sender may reuse its buffer at once.
//
//   PostFrameNotify(ID_NOTIFY_STATUS_TEXT, 0, "Scanning");          // any thread
//   SendFrameNotify(ID_NOTIFY_OPERATION_DONE);                       // waits
//
// A worker which may send is started and joined through
// platform::GuiOwnedWorker (platform/GuiOwnedWorker.h), never with a plain
// join on the GUI thread.

#include <cstdint>
#include <string>

inline constexpr int ID_NOTIFY_STATUS_TEXT = 0x9002;       // text into status pane 1
inline constexpr int ID_NOTIFY_OPERATION_DONE = 0x9003;    // sent; passed on to the image view
inline constexpr int ID_NOTIFY_PRESCAN_TIME = 0x9004;      // value: seconds
inline constexpr int ID_NOTIFY_SCAN_TIME = 0x9005;         // value: seconds
inline constexpr int ID_NOTIFY_IMAGE_INFO_TEXT = 0x9006;   // for the image view / file manager
inline constexpr int ID_NOTIFY_NOTES_TEXT = 0x9007;        // for the notes window's owner
inline constexpr int ID_NOTIFY_NEXT_SCAN = 0x9008;         // next image of a series
inline constexpr int ID_NOTIFY_OPEN_DIAGNOSTICS = 0x9009;  // opens the Diagnostics dialog
inline constexpr int ID_DIAGNOSTICS = 32798;               // frame command without a menu item

struct FrameNotice {
  int id = 0;
  int64_t value = 0;
  std::string text;
};

// Queues the notice for the main frame and returns at once.  Dropped when
// there is no main frame by the time it would run, or at program end.
void PostFrameNotify(int id, int64_t value = 0, std::string text = {});
// Hands the notice to the main frame and waits until it has been handled
// (directly when called on the GUI thread).  False when it was not delivered:
// no main frame, or the program is ending.
bool SendFrameNotify(int id, int64_t value = 0, std::string text = {});

// The status text (ID_NOTIFY_STATUS_TEXT, posted).
inline void PostStatusText(std::string text) { PostFrameNotify(ID_NOTIFY_STATUS_TEXT, 0, std::move(text)); }
