#pragma once
// The seed programs' common part: "<program> <corpus folder>", the folder
// made when missing, each seed one file of bytes.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string_view>

namespace fuzzsupport {

inline bool WriteSeedFile(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out) && !bytes.empty();
}

// Runs `write` on the folder named on the command line; it returns the
// number of seeds it could not write.  The exit code of the seed program.
inline int SeedMain(int argc, char** argv, const std::function<int(const std::filesystem::path&)>& write) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  const int failed = write(folder);
  if (failed) std::fprintf(stderr, "could not write %d seeds into %s\n", failed, argv[1]);
  return failed ? 1 : 0;
}

}  // namespace fuzzsupport
