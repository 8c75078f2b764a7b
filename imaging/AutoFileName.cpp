#include "imaging/AutoFileName.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

namespace imaging {

namespace {
constexpr int kMaxSuffix = 9999;
constexpr std::string_view kIllegalCharacters = "/;*|:<>?\"\\";
}  // namespace

std::string AdvanceAutoFileName(AutoNameState& state) {
  if (state.numberStep == 0) state.numberStep = 1;
  state.fileNumber = static_cast<int16_t>(state.fileNumber + state.numberStep);

  const int length = state.numberLength;
  const int keep = static_cast<int>(kMaxAutoFileName) - (length > 0 ? length : 0);
  std::string name = state.base.substr(0, kMaxAutoNameBase);
  if (keep < 0) {
    name.clear();
  } else if (name.size() > static_cast<size_t>(keep)) {
    name.resize(static_cast<size_t>(keep));
  }
  char number[16];
  std::snprintf(number, sizeof number, "%d", state.fileNumber);
  const int digits = static_cast<int>(std::string_view(number).size());
  name += '_';
  if (length > digits) name.append(static_cast<size_t>(length - digits), '0');
  name += number;
  return name;
}

bool IsLegalCameraName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (const char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F) return false;
    if (kIllegalCharacters.find(ch) != std::string_view::npos) return false;
  }
  return true;
}

std::string CleanCameraName(std::string_view name, bool* wasIllegal) {
  const bool legal = IsLegalCameraName(name);
  if (wasIllegal) *wasIllegal = !legal;
  if (!legal) return kReplacementFileName;
  // The camera keeps single-byte (ISO 8859-1) text.
  std::string out;
  out.reserve(name.size());
  for (const char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      out += ch;
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

ReservedFile ReserveFileInFolder(const std::string& folder, const std::string& stem, const std::string& extension) {
  namespace fs = std::filesystem;
  ReservedFile out;
  std::error_code ec;
  if (folder.empty() || !fs::is_directory(folder, ec)) {
    out.result = ReservedFile::Result::FolderMissing;
    return out;
  }
  // Only a cleaned name, and an extension without separators, can make a
  // path that stays in the folder.
  if (!IsLegalCameraName(stem) || extension.find('/') != std::string::npos || extension.find('\0') != std::string::npos) {
    out.error = EINVAL;
    return out;
  }
  const fs::path dir(folder);
  for (int n = 0; n <= kMaxSuffix; ++n) {
    const std::string leaf = n == 0 ? stem + extension : stem + "_" + std::to_string(n) + extension;
    const fs::path path = dir / leaf;
    if (path.parent_path() != dir || path.filename() != leaf) {
      out.error = EINVAL;
      return out;
    }
    int fd;
    do {
      fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) {
      ::close(fd);
      out.result = ReservedFile::Result::Ok;
      out.path = path.string();
      return out;
    }
    out.error = errno;
    if (errno != EEXIST) return out;
  }
  return out;
}

}  // namespace imaging
