#pragma once
// A stand-in setting record for the tests of the settings files: a record of
// any of the four lists holding one number ("Value"), its text block, and the
// names a list holds.  Header only; the test program links imaging.

#include <cstdint>
#include <istream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "imaging/SettingsFile.h"

namespace testsupport {

struct StandInSetting : QVSetting {
  int list = 0;
  double value = 0;
  StandInSetting(int l, double v) : list(l), value(v) { kind = imaging::KindOfSettingList(l); }
  void Read(std::istream& in) override {
    ReadBlock(in, imaging::EndKeyOfSettingList(list), [&](const std::string& key, const std::string& text) {
      return key == "Value" ? (ReadNumber(text, value), true) : false;
    });
  }
  void Write(std::ostream& out) const override {
    WriteKeyword(out, imaging::BeginKeyOfSettingList(list));
    QVSetting::Write(out);
    WriteDouble(out, "Value", value);
    WriteKeyword(out, imaging::EndKeyOfSettingList(list));
  }
};

// The text block of a stand-in record.
inline std::string StandInBlock(int list, const std::string& name, double value) {
  std::ostringstream out;
  StandInSetting record(list, value);
  record.SetName(name);
  record.Write(out);
  return out.str();
}

inline std::vector<std::string> SettingNames(const imaging::SettingLists& lists, int list) {
  std::vector<std::string> names;
  for (uint32_t i = 1; i <= lists.list[list].GetCount(); ++i)
    names.push_back(lists.Record(list, static_cast<int>(i))->GetName());
  return names;
}

}  // namespace testsupport
