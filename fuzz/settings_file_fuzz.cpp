// Fuzz target of the settings files (every record kind's block and the
// preferences block, read with ReadBlock) and of the ".cur" curve files: the
// input is read as both.  A settings text that was read is written again and
// read back, as a save after a load would.

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>

#include "fuzz/FuzzSettings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  CurveFileHandles handles;
  (void)ParseCurveFile(text, handles);

  fuzzsupport::RecordHost host;
  imaging::SettingLists lists;
  std::istringstream in(text);
  if (!imaging::ReadSettingsInto(&in, lists, host)) return 0;
  std::ostringstream out;
  imaging::WriteSettings(out, lists, host);
  fuzzsupport::RecordHost again;
  imaging::SettingLists reread;
  std::istringstream back(out.str());
  imaging::ReadSettingsInto(&back, reread, again);
  return 0;
}
