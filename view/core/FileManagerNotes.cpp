/*
 * Reads header sectors from the camera, words the problems met while editing notes, and writes the
 * notes report. For a report, the selected indices are first copied out as entries, so the slow
 * camera reads that follow no longer depend on the directory object. The text is gathered in
 * memory and reaches the disk in one replacement at the end.
 */
#include "view/core/FileManagerNotes.h"

#include "camera/CameraText.h"
#include "imaging/FileReplace.h"

bool ReadHeaderSector(const CameraDirectoryEntry& image, HeaderSector& sector) {
  // Filled before the read, so a failure without a camera does not leave the caller's old contents
  // looking like a header.
  sector.fill('0');
  return gCamera && gCamera->ReadSector(sector.data(), static_cast<uint8_t>(image.headerSector)) == 0;
}

std::string NotesProblemText(NotesProblem problem, const CameraDirectoryEntry& image) {
  const std::string name = FromCameraText(CameraEntryName(image));
  switch (problem) {
    case NotesProblem::kUnreadable: return "The notes of " + name + " could not be read from the camera.";
    case NotesProblem::kTooLong: return "The notes do not fit in the header of " + name + ".";
    case NotesProblem::kUnwritten: return "The notes of " + name + " could not be written to the camera.";
  }
  // Reached only by a value outside the enumeration.
  return {};
}

std::vector<CameraDirectoryEntry> NotesReportImages(const FileManagerDirectory& directory,
                                                    const std::vector<int>& selected) {
  std::vector<CameraDirectoryEntry> images;
  for (auto it = selected.rbegin(); it != selected.rend(); ++it) {
    const CameraDirectoryEntry* e = directory.Entry(*it);
    if (e && e->format != 255) images.push_back(*e);
  }
  return images;
}

bool WriteNotesReport(const std::vector<CameraDirectoryEntry>& images, const std::string& path, uint32_t now, bool usb,
                      const std::function<void(int done)>& done) {
  std::string report = NotesReportHeader(now);
  int count = 0;
  for (const CameraDirectoryEntry& e : images) {
    HeaderSector sector;
    const bool read = ReadHeaderSector(e, sector);
    // An unreadable header is passed as null instead of ending the report; the image still gets
    // its block call and counts as progress.
    report += NotesReportBlock(read ? sector.data() : nullptr, CameraEntryName(e), usb);
    if (done) done(++count);
  }
  // The report is read on this computer: its camera texts as UTF-8.
  return imaging::ReplaceFileWithText(path, FromCameraText(report));
}
