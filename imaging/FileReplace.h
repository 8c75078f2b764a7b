#pragma once

#include <sys/types.h>

#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

namespace imaging {

// Rewriting a user's file in one step.  The new text goes into a hidden
// temporary file beside the file it replaces and is renamed over it only when
// everything was written and synced, so a reader never finds a half-written
// file.  A file reached through symbolic links is replaced where the links
// lead (the links stay links), and an existing file keeps its permission
// bits (a file of mode 600 stays 600); a new file gets the usual mode for
// the umask.

// Where a rewrite of a path lands.
struct ReplaceTarget {
  std::string path;            // the path with its symbolic links followed
  std::optional<mode_t> mode;  // the existing file's permission bits; none for a new file
};

// Follows `path` through its symbolic links (relative ones from the folder of
// the link, at most 40).  A link to nothing names the file to be created.
// False, with `error` saying why, when a link cannot be read or the links go
// round.
bool FindReplaceTarget(const std::string& path, ReplaceTarget* target, std::string* error = nullptr);

// Gives a just-created file the kept mode (when there is one).  A file system
// that keeps no modes is not an error.
void KeepFileMode(int fd, const ReplaceTarget& target);

// Replaces the file at `path` (as above) with the text `write` puts out, only
// when `write` returned true and every write, the sync and the close
// succeeded.  On failure the old file is untouched, the temporary file is
// gone and `error` (when given) says why.
bool ReplaceFileWith(const std::string& path, const std::function<bool(std::ostream&)>& write,
                     std::string* error = nullptr);
bool ReplaceFileWithText(const std::string& path, std::string_view text, std::string* error = nullptr);

}  // namespace imaging
