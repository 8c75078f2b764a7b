// Writes the seed corpus of the settings-file target into a folder: the
// settings file the program writes with its built-in records and the
// preferences, the same with named records of every kind added, and the
// curve files of a 5- and a 7-handle curve.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "fuzz/FuzzSettings.h"
#include "imaging/QVToneCurve.h"

namespace {

bool WriteSeed(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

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
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  const CurvePoint five[] = {{0, 0}, {64, 50}, {128, 128}, {192, 210}, {255, 255}};
  const CurvePoint seven[] = {{0, 3}, {30, 20}, {80, 70}, {128, 128}, {170, 190}, {230, 250}, {255, 255}};
  int failed = 0;
  failed += !WriteSeed(folder / "defaults.set", SettingsText(false));
  failed += !WriteSeed(folder / "named.set", SettingsText(true));
  failed += !WriteSeed(folder / "five.cur", FormatCurveFile(five, 5));
  failed += !WriteSeed(folder / "seven.cur", FormatCurveFile(seven, 7));
  if (failed) std::fprintf(stderr, "could not write %d seeds into %s\n", failed, argv[1]);
  return failed ? 1 : 0;
}
