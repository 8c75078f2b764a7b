#pragma once
// The tone-zone strip's editing: what a press, a move and a release at a
// level do to the live zones, and the drag with its limits.  The list keeps
// its invariant: ascending bounds, the last zone (bound 255) never removed or
// dragged, a dragged bound at least 2 levels from its neighbours, a new zone
// only inside a range, at most 128 zones.  GUI thread.

#include <optional>
#include <vector>

#include "view/core/ToneZones.h"

// What a press in the strip did.
enum class ZonePress {
  kNothing,       // no zone there, or the last zone's bound
  kRemoved,       // Alt on a bound: the zone went
  kDragStarted,   // on a bound
  kSplit,         // Alt inside a range: a grey zone ends at the level
  kSplitRefused,  // Alt inside a range with 128 zones already
  kChooseColour,  // Ctrl inside a range: the caller asks for a colour (SetChosenColour)
  kToggled,       // inside a range: its false colour switched
};

// What a press at a level would do, for the cursor.
enum class ZoneCursor { kArrow, kDrag, kRemove, kColour, kSplit };

// A bound's label while a bound is dragged.
struct ZoneLabel {
  int x = 0;      // pane column of the text's left
  int bound = 0;
};

class ZoneStripEditor {
 public:
  static constexpr int kGrey = 0x808080;
  static constexpr int kMinGap = 2;     // a dragged bound keeps this far from its neighbours
  static constexpr int kLabelGap = 15;  // the neighbours' labels need this much room

  explicit ZoneStripEditor(ToneZoneList& zones) : zones_(zones) {}

  // A press at `level` (0..255), pane column `x`, with the modifiers held.
  ZonePress Press(int level, int x, bool alt, bool ctrl);
  // The colour chosen after kChooseColour, for the zone that was pressed.
  void SetChosenColour(SettingColor colour);
  // While dragging: the bound follows the pointer's column, stored only when
  // it lies within the limits.  True while a drag goes on.
  bool Move(int x);
  // Ends a drag; true when the bound differs from where it started (the view
  // then renders again).
  bool Release();
  // The zones were replaced: a drag in progress ends without a change.
  void CancelDrag();

  ZoneCursor CursorAt(int level, bool alt, bool ctrl) const;

  bool IsDragging() const { return dragging_; }
  int DraggedPosition() const { return dragged_; }  // 0-based, -1 for none
  int LowerLimit() const { return lower_; }
  int UpperLimit() const { return upper_; }
  // The labels of every bound but the last while a bound is dragged (the
  // neighbours' only when there is room for them); `rampLeft` is the ramp
  // strip's left column.
  std::vector<ZoneLabel> Labels(int rampLeft) const;

 private:
  // The zone a level falls on (the first whose bound is at least level - 3)
  // and whether the level is on its bound (bound < level + 6).
  std::optional<size_t> ZoneAt(int level, bool& onBound) const;
  void ComputeLimits();

  ToneZoneList& zones_;
  bool dragging_ = false;
  int dragged_ = -1;  // the zone dragged, or the one last pressed
  int dragStartX_ = 0;
  int dragStartValue_ = 0;
  int lower_ = 0;
  int upper_ = 255;
};
