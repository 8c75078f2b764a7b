/*
 * Turns presses and moves in the strip into edits of a zone list that the editor holds by
 * reference. Press finds the zone through ZoneAt and leaves its index in dragged_, which Move,
 * Release, Labels and SetChosenColour then work from. A drag runs from a press on a bound through
 * Move to Release or CancelDrag; the index outlives Release, while CancelDrag clears it.
 */
#include "view/core/ZoneStrip.h"

#include <algorithm>

std::optional<size_t> ZoneStripEditor::ZoneAt(int level, bool& onBound) const {
  onBound = false;
  const std::vector<ToneZone>& zones = zones_.Zones();
  // The hit range is lopsided: level 100 looks for the first bound of at least 97 and counts as on
  // it up to 105.
  const int wanted = std::clamp(level - 3, 0, 255);
  for (size_t k = 0; k < zones.size(); ++k) {
    if (zones[k].bound >= wanted) {
      onBound = zones[k].bound < level + 6;
      return k;
    }
  }
  return std::nullopt;
}

ZonePress ZoneStripEditor::Press(int level, int x, bool alt, bool ctrl) {
  level = std::clamp(level, 0, 255);
  bool onBound = false;
  const std::optional<size_t> found = ZoneAt(level, onBound);
  if (!found) return ZonePress::kNothing;
  const size_t k = *found;
  dragged_ = static_cast<int>(k);
  const bool last = k + 1 == zones_.Size();
  if (onBound) {
    if (last) return ZonePress::kNothing;
    if (alt) {
      zones_.Remove(k);
      dragged_ = -1;
      return ZonePress::kRemoved;
    }
    dragging_ = true;
    dragStartX_ = x;
    dragStartValue_ = zones_.Zones()[k].bound;
    ComputeLimits();
    return ZonePress::kDragStarted;
  }
  if (alt) {
    if (zones_.Size() >= static_cast<size_t>(HistogramSetting::kMaxZones)) return ZonePress::kSplitRefused;
    // Off a bound, the neighbours leave room for the new one: at level 100 a bound below is at
    // most 96 and the zone's own at least 106, so the order holds.
    zones_.Insert(k, ToneZone{level, static_cast<SettingColor>(kGrey), true});
    return ZonePress::kSplit;
  }
  if (ctrl) return ZonePress::kChooseColour;
  zones_.SetFalseColour(k, !zones_.Zones()[k].falseColour);
  return ZonePress::kToggled;
}

void ZoneStripEditor::SetChosenColour(SettingColor colour) {
  if (dragged_ >= 0) zones_.SetColour(static_cast<size_t>(dragged_), colour);
}

void ZoneStripEditor::ComputeLimits() {
  const std::vector<ToneZone>& zones = zones_.Zones();
  const size_t k = static_cast<size_t>(dragged_);
  lower_ = k == 0 ? 0 : zones[k - 1].bound + kMinGap;
  upper_ = k + 2 >= zones.size() ? 255 : zones[k + 1].bound - kMinGap;
}

bool ZoneStripEditor::Move(int x) {
  if (!dragging_) return false;
  if (dragged_ < 0 || static_cast<size_t>(dragged_) + 1 >= zones_.Size()) {
    // The zone is gone (or became the last): nothing to move.
    return true;
  }
  ComputeLimits();
  // Measured from the press, so grabbing a bound a few levels off doesn't make it jump. A value
  // past a limit is dropped, not clamped: with limits 42 and 88, a jump to 95 leaves the last
  // stored bound.
  const int bound = dragStartValue_ + (x - dragStartX_);
  if (bound >= lower_ && bound <= upper_) zones_.SetBound(static_cast<size_t>(dragged_), bound);
  return true;
}

bool ZoneStripEditor::Release() {
  if (!dragging_) return false;
  dragging_ = false;
  if (dragged_ < 0 || static_cast<size_t>(dragged_) >= zones_.Size()) return false;
  return zones_.Zones()[static_cast<size_t>(dragged_)].bound != dragStartValue_;
}

void ZoneStripEditor::CancelDrag() {
  dragging_ = false;
  dragged_ = -1;
}

ZoneCursor ZoneStripEditor::CursorAt(int level, bool alt, bool ctrl) const {
  bool onBound = false;
  const std::optional<size_t> found = ZoneAt(std::clamp(level, 0, 255), onBound);
  if (!found) return ZoneCursor::kArrow;
  if (onBound) {
    if (*found + 1 == zones_.Size()) return ZoneCursor::kArrow;
    return alt ? ZoneCursor::kRemove : ZoneCursor::kDrag;
  }
  if (ctrl) return ZoneCursor::kColour;
  if (alt) return ZoneCursor::kSplit;
  return ZoneCursor::kDrag;
}

std::vector<ZoneLabel> ZoneStripEditor::Labels(int rampLeft) const {
  std::vector<ZoneLabel> labels;
  if (!dragging_ || dragged_ < 0) return labels;
  const std::vector<ToneZone>& zones = zones_.Zones();
  if (static_cast<size_t>(dragged_) >= zones.size()) return labels;
  const int draggedBound = zones[static_cast<size_t>(dragged_)].bound;
  for (size_t j = 0; j + 1 < zones.size(); ++j) {
    const int jj = static_cast<int>(j);
    // upper_ lies 2 under the next bound, so with the dragged bound at 60 a neighbour at 76 loses
    // its label and one at 77 keeps it.
    if (jj == dragged_ + 1 && upper_ < draggedBound + kLabelGap) continue;
    if (jj == dragged_ - 1 && draggedBound - kLabelGap < lower_) continue;
    const int v = zones[j].bound;
    // Relative to rampLeft, bound 3 would start at -5 and is held at 1.
    labels.push_back({std::clamp(rampLeft + v - 8, rampLeft + 1, rampLeft + 240), v});
  }
  return labels;
}
