#pragma once
// For the record tests: the record blocks of a settings text (each from its
// Begin line through its End line, line ends as they stand), a record read
// from a text and a record's written text.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "imaging/QVSetting.h"

namespace testsupport {

// Every block whose first line is `beginKey` (e.g. "BeginCurveSetting"); the
// End key is the Begin key with "Begin" replaced by "End".
inline std::vector<std::string> SettingBlocks(std::string_view text, std::string_view beginKey) {
  const std::string endKey = "End" + std::string(beginKey.substr(5));
  std::vector<std::string> blocks;
  std::string block;
  bool inside = false;
  size_t at = 0;
  while (at < text.size()) {
    size_t next = text.find('\n', at);
    next = next == std::string_view::npos ? text.size() : next + 1;
    const std::string_view line = text.substr(at, next - at);
    const std::string_view key = line.substr(0, line.find_first_of(" \r\n"));
    if (!inside && key == beginKey) inside = true, block.clear();
    if (inside) block += line;
    if (inside && key == endKey) inside = false, blocks.push_back(block);
    at = next;
  }
  return blocks;
}

// The program's built-in default settings text, from the source tree.
inline std::string DefaultSettingsText() {
  const char* source = std::getenv("PELORIN_TEST_SOURCE_DIR");
#ifdef PELORIN_SOURCE_DIR
  if (!source) source = PELORIN_SOURCE_DIR;  // the test program run by hand, outside ctest
#endif
  if (!source) return {};
  std::ifstream in(std::filesystem::path(source) / "resources/settings/DefaultSettings.txt", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// `record` after reading `text`; a first line "Begin...Setting" (as Write
// writes it and the settings reader consumes it) is skipped.
template <typename Record>
Record ReadSettingText(std::string_view text, Record record = {}) {
  const size_t lineEnd = text.find('\n');
  const std::string_view first = text.substr(0, text.find_first_of(" \r\n"));
  if (lineEnd != std::string_view::npos && first.starts_with("Begin") && first.ends_with("Setting"))
    text.remove_prefix(lineEnd + 1);
  std::istringstream in{std::string(text)};
  record.Read(in);
  return record;
}

inline std::string WrittenSetting(const QVSetting& record) {
  std::ostringstream out;
  record.Write(out);
  return out.str();
}

}  // namespace testsupport
