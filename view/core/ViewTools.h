#pragma once
// The mouse tools' choice of tool and cursor, without a window.  On every
// cursor update (mouse move, button press and release, key press and
// release) the view gathers what lies under the pointer and which keys are
// held into a CursorQuery; UpdateToolAndCursor then applies the Super and
// View switches, the guide under the pointer and the modifier keys (Ctrl:
// the grid tool while the grid is shown, else zoom; Space: the hand; Alt:
// no tool of its own) to the view state's tool and answers the cursor to
// show.  GUI thread.

#include <functional>

class ViewState;

enum class ViewCursor : int {
  kArrow,
  kWait,
  kFrameworkDefault,  // outside the client area: whatever the window system shows
  kUnchanged,         // nothing is set: the cursor stays as it is
  kMeter,
  kHand,              // also the meter over a sample point's marker
  kFocusPick,
  kZoomLimit,         // the zoom tool when no further zoom in is possible
  kZoomIn,
  kZoomOut,
  kCropMove,
  kCropVertical,      // top or bottom edge
  kCropHorizontal,    // left or right edge
  kCropFalling,       // top-left or bottom-right corner
  kCropRising,        // top-right or bottom-left corner
  kGrid,
  kGuideVertical,     // a guide that runs vertically on screen
  kGuideHorizontal,
  kLine,
};

struct CursorQuery {
  bool ctrl = false, alt = false, space = false;
  bool inClient = true;          // the pointer lies in the view's client area
  bool inPicture = true;         // and in the placed picture
  int guideUnderCursor = -1;     // index of a guide whose grown line holds the pointer
  bool buttonRelease = false;    // the update of a button release
  bool overSampleMarker = false;
  std::function<int()> cropHit;  // the painter's crop hit test at the pointer (a CropHandle code)
  bool fileSizeLock = false, cropRatioLock = false;
};

// Forces the prescan-window tool while Super is on and View is off (every
// cursor update, button press, button release and mouse move).
void ForceSuperTool(ViewState& state);

// Applies the rules above to the state's tool and answers the cursor.
ViewCursor UpdateToolAndCursor(ViewState& state, const CursorQuery& query);

// The cursor of the current tool alone (no tool changes).
ViewCursor CursorOfTool(const ViewState& state, const CursorQuery& query);

// Whether a guide runs vertically on screen: a vertical guide at rotation 0
// or 180, a horizontal one at 90 or 270.
bool GuideRunsVerticallyOnScreen(int orientation, int rotation);
