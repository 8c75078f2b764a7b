#pragma once
// Independent checkers the tests run on the files the program writes
// (tiffinfo, tiffdump, tiffcp, exiftool, LibRaw's tools): running one and
// collecting its output, and whether it is installed.

#include <filesystem>
#include <string>

namespace testsupport {

// The path in single quotes, for a shell command.
std::string Quote(const std::filesystem::path& p);

struct ToolRun {
  int status = -1;  // exit status; -1 when the tool did not run or end normally
  std::string out, err;
};

// Runs `command` through the shell; its standard error goes to a file in
// `scratch`, which is removed again.
ToolRun RunTool(const std::string& command, const std::filesystem::path& scratch);

bool HaveTool(const char* name);

}  // namespace testsupport

#define REQUIRE_TOOL(name, package)                                                                        \
  ASSERT_TRUE(::testsupport::HaveTool(name)) << "The independent checker '" << name << "' is missing: install " \
                                             << package << " (./test.sh installs it)"
