/*
 * Builds the numbered names offered for scans, turns names reported by the camera into usable
 * ones, and claims a place for a file in a folder without replacing another. Both claiming
 * functions check the folder and the name parts first, then try suffixes in order, through a
 * shared path builder, until one is free or the range ends. Whether a name is free is decided by
 * the create or rename itself and not by a look beforehand, which another process could outdate.
 * Nothing is kept between calls except the numbering state, which the caller owns.
 */
#include "imaging/AutoFileName.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "camera/CameraText.h"
#include "imaging/TIFFFile.h"

namespace imaging {

namespace {
constexpr int kMaxSuffix = 9999;
constexpr std::string_view kIllegalCharacters = "/;*|:<>?\"\\";
}  // namespace

std::string AdvanceAutoFileName(AutoNameState& state) {
  if (state.numberStep == 0) state.numberStep = 1;
  // The sum is made in int and cut back to 16 bits, so number 32767 with step 1 goes on at -32768.
  state.fileNumber = static_cast<int16_t>(state.fileNumber + state.numberStep);

  const int length = state.numberLength;
  const int keep = static_cast<int>(kMaxAutoFileName) - (length > 0 ? length : 0);
  std::string name = CutOnCharacter(state.base, kMaxAutoNameBase);
  if (keep < 0) {
    name.clear();
  } else if (name.size() > static_cast<size_t>(keep)) {
    name.resize(static_cast<size_t>(keep));
  }
  char number[16];
  std::snprintf(number, sizeof number, "%d", state.fileNumber);
  const int digits = static_cast<int>(std::string_view(number).size());
  name += '_';
  // Padding only widens: length 3 turns 7 into 007, while 1234 stays whole.
  if (length > digits) name.append(static_cast<size_t>(length - digits), '0');
  name += number;
  return name;
}

bool IsLegalCameraName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (const char ch : name) {
    // Without the unsigned cast, bytes from 0x80 up would be negative where char is signed and be
    // refused as control characters.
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
  return FromCameraText(name);
}

namespace {

// The path of candidate n (0: no number), or "" when it would leave the folder.
std::string Candidate(const std::filesystem::path& dir, const std::string& stem, const std::string& extension, int n) {
  const std::string leaf = n == 0 ? stem + extension : stem + "_" + std::to_string(n) + extension;
  const std::filesystem::path path = dir / leaf;
  // Compares the path, taken apart again, with what went in, so the folder must carry no trailing
  // slash: a/ joined with x gives a/x, whose parent is a.
  if (path.parent_path() != dir || path.filename() != leaf) return {};
  return path.string();
}

bool CheckNames(const std::string& folder, const std::string& stem, const std::string& extension, ReservedFile& out) {
  std::error_code ec;
  if (folder.empty() || !std::filesystem::is_directory(folder, ec)) {
    out.result = ReservedFile::Result::FolderMissing;
    return false;
  }
  // Only a cleaned name, and an extension without separators, can make a
  // path that stays in the folder.
  if (!IsLegalCameraName(stem) || extension.find('/') != std::string::npos || extension.find('\0') != std::string::npos) {
    out.error = EINVAL;
    return false;
  }
  return true;
}

// renameat2 answers these when the kernel, a seccomp filter or the file
// system does not offer RENAME_NOREPLACE.
bool NoReplaceUnavailable(int error) {
  return error == EINVAL || error == ENOSYS || error == EPERM || error == EOPNOTSUPP || error == ENOTSUP;
}

}  // namespace

ReservedFile ReserveFileInFolder(const std::string& folder, const std::string& stem, const std::string& extension,
                                 int firstSuffix, TIFFFileIO* io) {
  ReservedFile out;
  if (!CheckNames(folder, stem, extension, out)) return out;
  const std::filesystem::path dir(folder);
  // A start above kMaxSuffix tries nothing and returns Failed with error 0; when the names run out
  // the result is Failed with EEXIST.
  for (int n = std::max(firstSuffix, 0); n <= kMaxSuffix; ++n) {
    const std::string path = Candidate(dir, stem, extension, n);
    if (path.empty()) {
      out.error = EINVAL;
      return out;
    }
    int fd;
    if (io) {
      // Create has to be exclusive and leave its reason in errno, since the loop goes to the next
      // number only on EEXIST.
      fd = io->Create(path);
    } else {
      do {
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
      } while (fd < 0 && errno == EINTR);
    }
    if (fd >= 0) {
      if (io) {
        io->Close(fd);
      } else {
        ::close(fd);
      }
      out.result = ReservedFile::Result::Ok;
      out.path = path;
      return out;
    }
    out.error = errno;
    if (out.error != EEXIST) return out;
  }
  return out;
}

ReservedFile PlaceFileInFolder(TIFFFileIO& io, const std::string& from, const std::string& folder,
                               const std::string& stem, const std::string& extension) {
  ReservedFile out;
  if (!CheckNames(folder, stem, extension, out)) return out;
  const std::filesystem::path dir(folder);
  for (int n = 0; n <= kMaxSuffix; ++n) {
    const std::string path = Candidate(dir, stem, extension, n);
    if (path.empty()) {
      out.error = EINVAL;
      return out;
    }
    if (io.RenameNoReplace(from, path) == 0) {
      out.result = ReservedFile::Result::Ok;
      out.path = path;
      return out;
    }
    out.error = errno;
    if (out.error == EEXIST) continue;
    if (!NoReplaceUnavailable(out.error)) return out;
    // No RENAME_NOREPLACE here: the name is taken exclusively first, and
    // only that reservation is replaced.
    ReservedFile reserved = ReserveFileInFolder(folder, stem, extension, n, &io);
    // The reservation starts at n because the lower names were found taken, and it may end on a
    // higher number, hence reserved.path instead of path below.
    if (reserved.result != ReservedFile::Result::Ok) return reserved;
    if (io.Rename(from, reserved.path) != 0) {
      // errno is saved before Remove, which may change it; removing the reservation keeps a failed
      // move from leaving an empty file behind.
      out.error = errno;
      io.Remove(reserved.path);
      return out;
    }
    out.result = ReservedFile::Result::Ok;
    out.path = reserved.path;
    return out;
  }
  return out;
}

}  // namespace imaging
