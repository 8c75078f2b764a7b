#pragma once
// Tone zones: ranges of the grey levels 0..255, each with a colour and a
// switch that shows the range's pixels in that colour (false colour).  Zone k
// covers the levels above the bound of zone k - 1 (above -1 for the first) up
// to its own bound; the list is in ascending order of bounds and, as the
// histogram pane edits it, ends with a zone whose bound is 255.
//
// HistogramSetting is the named, saved form of a zone set (at most 128 zones);
// ToneZoneList is the live set the histogram pane owns.  Both are used on the
// GUI thread.

#include <array>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <vector>

#include "imaging/QVSetting.h"

struct ToneZone {
  int bound = 0;            // upper bound 0..255
  SettingColor colour = 0;  // red in the low byte
  bool falseColour = false;
};

class HistogramSetting : public QVSetting {
 public:
  static constexpr int kMaxZones = 128;

  HistogramSetting() { kind = kSettingKindHistogram; }

  // The zone blocks after "BeginHistogramSetting"; a field a block leaves out
  // keeps the entry's value, and blocks beyond the 128th are skipped.
  void Read(std::istream& in) override;
  void Write(std::ostream& out) const override;

  int16_t count = 0;
  std::array<ToneZone, kMaxZones> zones{};
};

class ToneZoneList {
 public:
  // The pane's seven zones: 15 blue, 30 cyan, 110 grey (off), 130 green,
  // 200 grey (off), 230 yellow, 255 red.
  ToneZoneList();

  const std::vector<ToneZone>& Zones() const { return zones_; }
  // The first 128 live zones into the record.
  void FillSetting(HistogramSetting& record) const;
  // Replaces the live zones with the record's.
  void ApplySetting(const HistogramSetting& record);

  // The first zone whose bound is at least the level (taken within 0..255);
  // null when every bound lies below it.
  const ToneZone* FindZone(int level) const;
  // The zone of the level cut toward zero: its colour into `colour`, and
  // whether its false colour is on.  False (colour untouched) when no zone
  // holds the level.
  bool LookupZoneColor(double level, SettingColor& colour) const;

  // --- editing (the histogram pane's zone strip; GUI thread) ---
  // Positions are 0-based; an out-of-range position changes nothing.  The
  // list's room is kept for 128 zones, so editing within that never moves it.
  size_t Size() const { return zones_.size(); }
  void Insert(size_t position, const ToneZone& zone);
  void Remove(size_t position);
  void SetBound(size_t position, int bound);
  void SetColour(size_t position, SettingColor colour);
  void SetFalseColour(size_t position, bool on);

 private:
  std::vector<ToneZone> zones_;
};
