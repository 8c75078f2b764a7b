// Writes the seed corpus of the settings-file target into a folder: the
// settings file the program writes with its built-in records and the
// preferences, the same with named records of every kind added, and the
// curve files of a 5- and a 7-handle curve.

#include <filesystem>
#include <sstream>
#include <string>

#include "fuzz/FuzzSeeds.h"
#include "fuzz/FuzzSettings.h"
#include "imaging/QVToneCurve.h"

namespace {

std::string SettingsText(bool named) {
  fuzzsupport::RecordHost host;
  imaging::SettingLists lists;
  imaging::AddDefaultSettings(host, lists);
  if (named) {
    for (int list = 0; list < imaging::kSettingListCount; ++list) {
      auto record = host.CreateFromLive(list, imaging::SettingsFileHost::LiveUse::kRecord);
      record->SetName("Mine " + std::to_string(list));
      lists.list[list].Append(record.release());
    }
  }
  std::ostringstream out;
  imaging::WriteSettings(out, lists, host);
  return out.str();
}

}  // namespace

int main(int argc, char** argv) {
  return fuzzsupport::SeedMain(argc, argv, [](const std::filesystem::path& folder) {
    const CurvePoint five[] = {{0, 0}, {64, 50}, {128, 128}, {192, 210}, {255, 255}};
    const CurvePoint seven[] = {{0, 3}, {30, 20}, {80, 70}, {128, 128}, {170, 190}, {230, 250}, {255, 255}};
    using fuzzsupport::WriteSeedFile;
    return !WriteSeedFile(folder / "defaults.set", SettingsText(false)) +
           !WriteSeedFile(folder / "named.set", SettingsText(true)) +
           !WriteSeedFile(folder / "five.cur", FormatCurveFile(five, 5)) +
           !WriteSeedFile(folder / "seven.cur", FormatCurveFile(seven, 7));
  });
}
