#pragma once
// A file system for the TIFF writer that fails on purpose: a file that
// cannot be created (with the errno chosen, a number of times), a disk that
// fills up after so many bytes (a removed file gives its bytes back), a
// call once so many bytes are written (e.g. the user's cancel), and a folder
// sync that fails (a number of times).  One file is written at a time.
//
// Threading: its counters belong to the writer's thread; set it up before
// the writing starts.

#include <cerrno>
#include <climits>
#include <cstdint>
#include <functional>
#include <string>

#include "imaging/TIFFFile.h"

namespace testsupport {

class FaultyFileIO : public TIFFFileIO {
 public:
  int createErrno = 0;
  int createFailures = INT_MAX;  // how many creates fail with createErrno
  // Room on the disk; a removed file gives its bytes back.
  uint64_t failAfter = UINT64_MAX;
  uint64_t written = 0;
  std::function<void()> afterBytes;  // called once written passes callAt
  uint64_t callAt = UINT64_MAX;
  int syncFolderErrno = 0;
  int syncFolderFailures = INT_MAX;  // how many folder syncs fail with syncFolderErrno

  int Create(const std::string& path) override {
    if (createErrno && createFailures > 0) {
      --createFailures;
      return errno = createErrno, -1;
    }
    return TIFFFileIO::Create(path);
  }
  ssize_t Write(int fd, const void* data, size_t size) override {
    if (written + size > failAfter) return errno = ENOSPC, -1;
    written += size;
    if (afterBytes && written >= callAt) {
      afterBytes();
      afterBytes = nullptr;
    }
    return TIFFFileIO::Write(fd, data, size);
  }
  int Remove(const std::string& path) override {
    written = 0;  // one file is written at a time
    return TIFFFileIO::Remove(path);
  }
  int SyncFolder(const std::string& folder) override {
    if (syncFolderErrno && syncFolderFailures > 0) {
      --syncFolderFailures;
      return errno = syncFolderErrno, -1;
    }
    return TIFFFileIO::SyncFolder(folder);
  }
};

}  // namespace testsupport
