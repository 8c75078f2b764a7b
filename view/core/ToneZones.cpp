/*
 * Reads and writes the saved zone record as nested keyword blocks and keeps the live zone list
 * that is edited and searched. FillSetting and ApplySetting copy between the two, by value and at
 * most 128 zones at a time. Look-ups walk the list from the front and stop at the first bound that
 * reaches the level, so they rely on ascending bounds; the editing methods leave that order to
 * their caller.
 */
#include "view/core/ToneZones.h"

#include <algorithm>
#include <cmath>

void HistogramSetting::Read(std::istream& in) {
  int i = 0;
  bool inZone = false;
  ReadBlock(in, "EndHistogramSetting", [&](const std::string& key, const std::string& value) {
    if (key == "BeginSlider") return inZone = true, true;
    if (!inZone) return false;  // the shared keys
    // With 128 zones stored, i stays at 128 and would index past the array, so further blocks are
    // swallowed here. EndSlider must still clear inZone, or the shared keys after the block would
    // be swallowed too.
    if (i >= kMaxZones) return key == "EndSlider" ? (inZone = false, true) : true;
    ToneZone& zone = zones[static_cast<size_t>(i)];
    if (key == "SliderValue") {
      int16_t bound = 0;
      // A value that does not parse leaves the entry's bound as it was.
      if (ReadNumber(value, bound)) zone.bound = bound;
    } else if (key == "RGBColor") {
      ParseRGB(value, zone.colour);
    } else if (key == "RGBAColor16") {
      ParseRGB16(value, zone.colour);
    } else if (key == "SliderFalseColor") {
      zone.falseColour = ReadBool(value);
    } else if (key == "EndSlider") {
      inZone = false;
      // A zone counts only once its EndSlider arrives: the third one makes count 3, while a block
      // cut short is left out of it.
      count = static_cast<int16_t>(++i);
    }
    return true;
  });
}

void HistogramSetting::Write(std::ostream& out) const {
  WriteKeyword(out, "BeginHistogramSetting");
  QVSetting::Write(out);
  // count is a public field, so it is forced into 0..128 before it limits the array index.
  const int n = std::clamp<int>(count, 0, kMaxZones);
  for (int k = 0; k < n; ++k) {
    const ToneZone& zone = zones[static_cast<size_t>(k)];
    WriteKeyword(out, "BeginSlider");
    WriteShort(out, "SliderValue", static_cast<int16_t>(zone.bound));
    WriteRGB(out, "RGBColor", zone.colour);
    WriteBool(out, "SliderFalseColor", zone.falseColour);
    WriteKeyword(out, "EndSlider");
  }
  WriteKeyword(out, "EndHistogramSetting");
}

ToneZoneList::ToneZoneList()
    : zones_{{15, MakeSettingColor(0, 0, 255), true},       {30, MakeSettingColor(0, 255, 255), true},
             {110, MakeSettingColor(128, 128, 128), false}, {130, MakeSettingColor(0, 255, 0), true},
             {200, MakeSettingColor(128, 128, 128), false}, {230, MakeSettingColor(255, 255, 0), true},
             {255, MakeSettingColor(255, 0, 0), true}} {
  zones_.reserve(HistogramSetting::kMaxZones);
}

void ToneZoneList::FillSetting(HistogramSetting& record) const {
  const size_t n = std::min<size_t>(zones_.size(), HistogramSetting::kMaxZones);
  // Entries from n on keep their old contents; count tells which ones are valid.
  record.count = static_cast<int16_t>(n);
  std::copy_n(zones_.begin(), n, record.zones.begin());
}

void ToneZoneList::ApplySetting(const HistogramSetting& record) {
  const int n = std::clamp<int>(record.count, 0, HistogramSetting::kMaxZones);
  zones_.assign(record.zones.begin(), record.zones.begin() + n);
}

const ToneZone* ToneZoneList::FindZone(int level) const {
  level = std::clamp(level, 0, 255);
  for (const ToneZone& zone : zones_) {
    // With the constructor's bounds, level 15 stops at the first zone, while 16 passes it and gets
    // the zone with bound 30.
    if (zone.bound >= level) return &zone;
  }
  return nullptr;
}

bool ToneZoneList::LookupZoneColor(double level, SettingColor& colour) const {
  // Cut toward zero; levels beyond an int's range count as the ends.
  const double cut = std::isfinite(level) ? std::clamp(std::trunc(level), -1.0, 256.0) : (level > 0 ? 256.0 : 0.0);
  // The clamp has to precede this cast, since converting a double outside int's range is
  // undefined. NaN has become 0 by now, and 300.7 has become 256, which FindZone takes as 255.
  const ToneZone* zone = FindZone(static_cast<int>(cut));
  if (!zone) return false;
  colour = zone->colour;
  // False here means a zone was found with its switch off; colour has been written all the same.
  return zone->falseColour;
}

void ToneZoneList::Insert(size_t position, const ToneZone& zone) {
  // A position equal to the size is allowed and appends, unlike in the other editing methods.
  if (position > zones_.size()) return;
  zones_.insert(zones_.begin() + static_cast<std::ptrdiff_t>(position), zone);
}

void ToneZoneList::Remove(size_t position) {
  if (position < zones_.size()) zones_.erase(zones_.begin() + static_cast<std::ptrdiff_t>(position));
}

void ToneZoneList::SetBound(size_t position, int bound) {
  if (position < zones_.size()) zones_[position].bound = bound;
}

void ToneZoneList::SetColour(size_t position, SettingColor colour) {
  if (position < zones_.size()) zones_[position].colour = colour;
}

void ToneZoneList::SetFalseColour(size_t position, bool on) {
  if (position < zones_.size()) zones_[position].falseColour = on;
}
