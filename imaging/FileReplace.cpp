/*
 * Replaces a file's whole content through a single rename. ReplaceFileWith collects the text in
 * memory and hands it to ReplaceFileWithText, which finds where the path's links lead, fills a new
 * file in that folder, syncs and closes it, and renames it last. A failure at any step after the
 * new file is created removes it again.
 */
#include "imaging/FileReplace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <sstream>

namespace imaging {
namespace {

constexpr int kMaxLinks = 40;  // as the kernel follows them

std::string ErrnoText(const char* what, const std::string& path) {
  return std::string(what) + " " + path + ": " + std::strerror(errno);
}

}  // namespace

bool FindReplaceTarget(const std::string& path, ReplaceTarget* target, std::string* error) {
  namespace fs = std::filesystem;
  std::string at = path;
  for (int links = 0;; ++links) {
    struct stat st;
    if (::lstat(at.c_str(), &st) != 0) {
      if (errno != ENOENT) break;  // the rename will say what is wrong
      *target = {at, std::nullopt};
      return true;
    }
    if (!S_ISLNK(st.st_mode)) {
      *target = {at, static_cast<mode_t>(st.st_mode & 07777)};
      return true;
    }
    // Forty links are followed and the next one ends the walk, which is how a loop such as a to b
    // to a is left.
    if (links == kMaxLinks) {
      errno = ELOOP;
      if (error) *error = ErrnoText("Cannot follow", path);
      return false;
    }
    // The extra byte reveals truncation: a 10-byte link gets 11 bytes, so a result of 11 means it
    // grew after lstat. A reported size of 0 gets 256 bytes.
    std::string named(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    const ssize_t length = ::readlink(at.c_str(), named.data(), named.size());
    if (length < 0 || static_cast<size_t>(length) >= named.size()) {
      if (length >= 0) errno = ENAMETOOLONG;
      if (error) *error = ErrnoText("Cannot follow", path);
      return false;
    }
    named.resize(static_cast<size_t>(length));
    const fs::path next(named);
    // A relative link counts from its own folder: d/a pointing to ../b gives d/../b.
    at = next.is_absolute() ? named : (fs::path(at).parent_path() / next).string();
  }
  *target = {at, std::nullopt};
  return true;
}

void KeepFileMode(int fd, const ReplaceTarget& target) {
  // fchmod sets the bits exactly, whereas the mode passed to open is reduced by the umask.
  if (target.mode) (void)::fchmod(fd, *target.mode);
}

bool ReplaceFileWithText(const std::string& path, std::string_view text, std::string* error) {
  const auto fail = [&](std::string why) {
    if (error) *error = std::move(why);
    return false;
  };
  if (path.empty()) return fail("no file name");
  ReplaceTarget replaced;
  if (!FindReplaceTarget(path, &replaced, error)) return false;
  // A hidden temporary file beside the file replaced, so the rename stays on
  // one file system and replaces it in one step.
  const std::filesystem::path target(replaced.path);
  const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
  std::random_device seed;
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, ".%08x.tmp", static_cast<unsigned>(seed()));
    temporary = (folder / ("." + target.filename().string() + suffix)).string();
    // O_EXCL refuses a name already in use; only that error is worth another random name.
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return fail(ErrnoText("Cannot create a file in the folder of", path));
  KeepFileMode(fd, replaced);
  const char* data = text.data();
  size_t left = text.size();
  // write may accept only part of the text, so both counters advance by what it took.
  while (left > 0) {
    const ssize_t written = ::write(fd, data, left);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      // The message is built first because close and unlink may change errno.
      const std::string why = ErrnoText("Cannot write", path);
      ::close(fd);
      ::unlink(temporary.c_str());
      return fail(why);
    }
    data += written;
    left -= static_cast<size_t>(written);
  }
  // EINVAL and EROFS mean the file does not support syncing, which is not counted as a failure.
  if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) {
    const std::string why = ErrnoText("Cannot write", path);
    ::close(fd);
    ::unlink(temporary.c_str());
    return fail(why);
  }
  // close can still report a write error, so it has to succeed before the rename.
  if (::close(fd) != 0) {
    const std::string why = ErrnoText("Cannot write", path);
    ::unlink(temporary.c_str());
    return fail(why);
  }
  if (std::rename(temporary.c_str(), replaced.path.c_str()) != 0) {
    const std::string why = ErrnoText("Cannot replace", path);
    ::unlink(temporary.c_str());
    return fail(why);
  }
  return true;
}

bool ReplaceFileWith(const std::string& path, const std::function<bool(std::ostream&)>& write, std::string* error) {
  std::ostringstream text;
  if (!write || !write(text) || !text) {
    if (error) *error = "Cannot write " + path;
    return false;
  }
  return ReplaceFileWithText(path, text.view(), error);
}

}  // namespace imaging
