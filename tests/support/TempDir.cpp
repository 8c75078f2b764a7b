/*
 * Makes a uniquely named temporary folder and removes it with its contents on destruction.
 */
#include "tests/support/TempDir.h"

#include <cstdlib>
#include <system_error>
#include <vector>

namespace testsupport {

TempDir::TempDir(const std::string& tag) {
  std::string pattern = (std::filesystem::temp_directory_path() / (tag + "-XXXXXX")).string();
  // mkdtemp writes the chosen name over the X's, so it needs a writable, zero-terminated copy.
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (char* made = mkdtemp(buf.data())) path_ = made;
}

TempDir::~TempDir() {
  std::error_code ec;
  // path_ is empty when mkdtemp failed.
  if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

}  // namespace testsupport
