#pragma once
// File names: the automatic scan names shown in the control panel's file-name
// field ("Scan_07"), and the files a retrieval makes from the names the camera
// reports for its stored images.
//
// Names from the camera are untrusted text: a name is legal only when it is
// not empty, not "." or "..", and holds no control character and none of
// / ; * | : < > ? " and backslash.  An illegal name is replaced by
// "NeedLegalFileName".  A file is only ever created inside the chosen folder,
// and exclusively: an existing file is never overwritten, the next free
// "_1", "_2", ... name is taken instead.

#include <cstdint>
#include <string>
#include <string_view>

class TIFFFileIO;

namespace imaging {

// The automatic naming state (kept by the application).
struct AutoNameState {
  int16_t fileNumber = 1;
  int16_t numberStep = 1;     // 0 is used as 1
  std::string base = "File";  // at most kMaxAutoNameBase characters
  int16_t numberLength = 2;   // digits of the number
};
inline constexpr size_t kMaxAutoNameBase = 255;
inline constexpr size_t kMaxAutoFileName = 62;

// Steps the number and returns the next name: the base cut to its first
// 62 - number length characters, "_", zeros up to the number length, the
// number.  Base "Scan", length 2, number 6, step 1: "Scan_07".
std::string AdvanceAutoFileName(AutoNameState& state);

inline constexpr const char* kReplacementFileName = "NeedLegalFileName";

bool IsLegalCameraName(std::string_view name);
// The name to use for a camera name: the name itself (its camera text as
// program text, FromCameraText) when legal, otherwise "NeedLegalFileName".
std::string CleanCameraName(std::string_view name, bool* wasIllegal = nullptr);

struct ReservedFile {
  enum class Result { Ok, FolderMissing, Failed };
  Result result = Result::Failed;
  std::string path;     // Ok: the file created (empty, owned by the caller now)
  int error = 0;        // Failed: the errno of the last attempt
};
// Creates an empty file folder/stem + extension, or stem_1, stem_2, ... when
// that exists, exclusively (O_CREAT|O_EXCL, never opening an existing file);
// the numbers start at `firstSuffix`.  `stem` must be a cleaned name; a stem
// that is not legal is refused.  The caller writes the file (or renames its
// finished temporary over it) or removes it.  The files are made through `io`
// (nullptr: the system's calls).
ReservedFile ReserveFileInFolder(const std::string& folder, const std::string& stem, const std::string& extension,
                                 int firstSuffix = 0, TIFFFileIO* io = nullptr);

// Moves the finished file `from` to folder/stem + extension, or to the first
// of stem_1, stem_2, ... that is free, without ever replacing a file, also
// one that appears while this runs.  Where the file system has it this is
// renameat2(RENAME_NOREPLACE); where it refuses that, the name is reserved by
// ReserveFileInFolder and `from` renamed over the reservation.  Ok: `from` is
// gone and path names the file.  Failed: `from` stays, error is the errno.
ReservedFile PlaceFileInFolder(TIFFFileIO& io, const std::string& from, const std::string& folder,
                               const std::string& stem, const std::string& extension);

}  // namespace imaging
