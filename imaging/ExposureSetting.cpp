/*
 * Moves exposure values between a keyword block in a settings file, the record and the live
 * exposure model. Read and Write share the key tables, so both directions agree on the names.
 * CopyFrom takes the model's values into a record, and ApplySetting puts only gains and filters
 * back.
 */
#include "imaging/ExposureSetting.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <ostream>

#include "imaging/ModelSeams.h"
#include "imaging/QVExposure.h"

namespace {

constexpr const char* kGainKeys[3] = {"NeutralRed", "NeutralGreen", "NeutralBlue"};
constexpr const char* kFilterKeys[3] = {"FilterRed", "FilterGreen", "FilterBlue"};

}  // namespace

void ExposureSetting::Read(std::istream& in) {
  ReadBlock(in, "EndExposureSetting", [&](const std::string& key, const std::string& value) {
    // The comma operator makes a known key count as handled even when its number does not parse.
    if (key == "ev") return ReadNumber(value, ev), true;
    for (int c = 0; c < 3; ++c) {
      if (key == kGainKeys[c]) return ReadNumber(value, gain[c]), true;
      if (key == kFilterKeys[c]) return ReadNumber(value, filter[c]), true;
    }
    return false;
  });
}

void ExposureSetting::Write(std::ostream& out) const {
  WriteKeyword(out, "BeginExposureSetting");
  WriteQuotedCString(out, "SettingName", SettingName);
  WriteDouble(out, "ev", ev);
  for (int c = 0; c < 3; ++c) WriteDouble(out, kGainKeys[c], gain[c]);
  for (int c = 0; c < 3; ++c) WriteDouble(out, kFilterKeys[c], filter[c]);
  WriteKeyword(out, "EndExposureSetting");
}

void ExposureSetting::CopyFrom(const QVExposure& exposure) {
  ev = exposure.GetEv();
  for (int c = 0; c < 3; ++c) {
    gain[c] = exposure.GetGainStops(c);
    filter[c] = exposure.GetFilterStops(c);
  }
  lineTimeIndex = exposure.GetLineTimeIndex();
}

// --- the exposure model's side ------------------------------------------------------------

std::unique_ptr<ExposureSetting> QVExposure::CreateSetting() const {
  auto record = std::make_unique<ExposureSetting>();
  record->CopyFrom(*this);
  return record;
}

// A null record changes nothing and refreshes nothing. The record's ev is not applied.
void QVExposure::ApplySetting(const ExposureSetting* record) {
  if (!record) return;
  for (int c = 0; c < 3; ++c) {
    // Gains are held within the limits; a filter outside them (a negative
    // one included) is applied as 0.
    const double g = record->gain[c];
    // NaN needs its own test because min and max would pass it through. With limits of 0 and 2, a
    // gain of 2.5 becomes 2, while a filter of 2.5 becomes 0.
    gain_[c] = std::isnan(g) ? lowerLimit_ : std::max(std::min(g, upperLimit_), lowerLimit_);
    const double f = record->filter[c];
    filter_[c] = f >= lowerLimit_ && f <= upperLimit_ ? f : 0.0;
  }
  imaging::Readouts().ShowFilterValues(filter_[kRed] * kUnitsPerStop, filter_[kGreen] * kUnitsPerStop,
                                       filter_[kBlue] * kUnitsPerStop);
  Refresh();
}
