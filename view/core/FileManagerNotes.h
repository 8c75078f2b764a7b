#pragma once
// The File Manager's notes without a window: an image's header sector read
// from the camera for the notes window, what is said when an edit of its
// notes cannot go on, and the notes report of "Export Notes" (ImageNotes.h
// makes its text).  The camera is asked on the window's worker, never on the
// GUI thread; texts said are program texts (UTF-8).

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "camera/QVCamera.h"
#include "view/core/FileManagerList.h"
#include "view/core/ImageNotes.h"

using HeaderSector = std::array<uint8_t, kHeaderSectorSize>;

// Camera I/O: an image's header sector; false when it could not be read
// (the buffer then holds no header: never to be written back over the
// image's real one).
bool ReadHeaderSector(const CameraDirectoryEntry& image, HeaderSector& sector);

// Why an image's notes were not edited.
enum class NotesProblem { kUnreadable, kTooLong, kUnwritten };
// "The notes of <name> could not be read from the camera." and the like.
std::string NotesProblemText(NotesProblem problem, const CameraDirectoryEntry& image);

// The images of a notes report: the selected entries (indices in list
// order) last selected first, free slots left out.
std::vector<CameraDirectoryEntry> NotesReportImages(const FileManagerDirectory& directory,
                                                    const std::vector<int>& selected);
// Camera I/O: the notes report of `images` made at camera time `now` (their
// header sectors read in turn, `usb` adds the curve points), written as
// UTF-8 to `path`, which it replaces only when complete.  `done` hears how
// many images are in after each.  False when the file could not be written.
bool WriteNotesReport(const std::vector<CameraDirectoryEntry>& images, const std::string& path, uint32_t now, bool usb,
                      const std::function<void(int done)>& done);
