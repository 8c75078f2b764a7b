/*
 * Runs shell commands with their two output streams kept apart: standard output arrives through a
 * pipe, while standard error lands in a scratch file that is read back afterwards.
 */
#include "tests/support/ExternalTools.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace testsupport {

std::string Quote(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

ToolRun RunTool(const std::string& command, const std::filesystem::path& scratch) {
  ToolRun r;
  const std::filesystem::path errFile = scratch / "tool-stderr.txt";
  FILE* pipe = ::popen((command + " 2>" + Quote(errFile)).c_str(), "r");
  if (!pipe) return r;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) r.out.append(buf, n);
  // pclose waits for the shell to end, so the error file is complete when read below. A command
  // the shell cannot find gives 127, not -1.
  const int st = ::pclose(pipe);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  std::ifstream in(errFile, std::ios::binary);
  r.err.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  in.close();
  std::error_code ec;
  std::filesystem::remove(errFile, ec);
  return r;
}

bool HaveTool(const char* name) {
  return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

}  // namespace testsupport
