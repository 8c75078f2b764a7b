#pragma once
// The named exposure record: ev, the three channel gains and the three
// filters, all in stops, and the line-time index (copied with the record,
// never written to a file nor applied).  The Color page's setting list holds
// these records, settings files store them, and the exposure model keeps its
// prescan and stored exposures in them.

#include <cstdint>
#include <iosfwd>

#include "imaging/QVSetting.h"

class QVExposure;

class ExposureSetting : public QVSetting {
 public:
  ExposureSetting() { kind = kSettingKindExposure; }

  // Keys "ev", "NeutralRed" .. "NeutralBlue" (the gains), "FilterRed" ..
  // "FilterBlue".
  void Read(std::istream& in) override;
  // The block with its name and no "Changeable" line.
  void Write(std::ostream& out) const override;

  // ev, gains, filters and line-time index of the live exposure.
  void CopyFrom(const QVExposure& exposure);
  // The whole record: kind, name, changeable flag, values and index.
  void Assign(const ExposureSetting& source) { *this = source; }

  double ev = 0.0;
  double gain[3] = {0.0, 0.0, 0.0};    // red, green, blue ("NeutralRed" ...)
  double filter[3] = {0.0, 0.0, 0.0};  // red, green, blue ("FilterRed" ...)
  int16_t lineTimeIndex = 0;
};
