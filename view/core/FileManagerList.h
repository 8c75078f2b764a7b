#pragma once
// What the File Manager window shows and asks for, without a window: the
// camera's directory as last read, the list's rows made from it (the texts
// of each column, the free space), the newest image, the order of the rows
// for a sort column and direction, the deletion of selected images (the
// questions, the camera's commands) and the settings of a retrieval request
// (Retrieval.h) from the window's boxes and the preferences' values.
//
// QVFileManager holds one FileManagerDirectory and drives these on the GUI
// thread; the camera is asked (ReadCameraListing, DeleteOnCamera) on the
// window's worker or the scan worker, never on the GUI thread.  Texts are
// program texts (UTF-8): the camera's names and notes cross once here
// (camera/CameraText.h); numbers are formatted the same under any locale.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "camera/QVCamera.h"
#include "view/core/Retrieval.h"

// Values the window takes from the preferences record when it is created.
struct FileManagerPreferences {
  bool autoSaveScans = false;      // "Auto save"
  bool autoOpenRetrieves = false;  // "Open after transfer"
  bool embedOrientation = false;   // "Auto Rotate"
  std::string openWithApplication;
  std::string saveScansFolder;
  int sortOrder = 0;  // column
  bool sortAscending = true;
  int fileDescriptionType = 0;  // 0 none, 1 capture notes, 2 file name
  int baselineISO = 100;
  double resolution = 300.0;  // the size model's TIFF resolution
  int resolutionUnit = 2;
  std::string versionText = "Version: ";  // the about box's version line
  std::string programFolder;              // where "DNGColor" is looked for
};

// An entry's name as the camera has it (camera text).
std::string CameraEntryName(const CameraDirectoryEntry& entry);

// The camera's directory as read: `count` entries are listed.
struct CameraListing {
  std::vector<CameraDirectoryEntry> entries;
  int count = 0;
};
// Reads gCamera's directory (camera I/O); no entries when there is no camera
// or the directory cannot be read.
CameraListing ReadCameraListing();

// One row of the list: Name, Size, Time, Date and Notes.
struct FileManagerRow {
  std::string name;        // "*** Available ***" for a free slot
  std::string size;        // "%5.1f MB"
  std::string time, date;  // " " without a time stamp
  std::string notes;
};

// The rows and the free-space texts of a directory.
struct FileManagerRows {
  std::vector<FileManagerRow> rows;  // in directory order; row i shows entry i
  std::string freeText;              // "Total Avaliable MB: %5.1f"
  std::string largestText;           // "Largest Avaliable MB: %5.1f"
};

// The list's columns: 0 (empty), 1 Name, 2 Size, 3 Time, 4 Date, 5 Notes.
class FileManagerDirectory {
 public:
  // The directory just read; no more entries are listed than it holds.
  void Apply(CameraListing listing);
  void Clear() { Apply({}); }

  const std::vector<CameraDirectoryEntry>& Entries() const { return entries_; }
  int Count() const { return count_; }
  // The entry of a row's index; nullptr when there is none.
  const CameraDirectoryEntry* Entry(int index) const;
  // "%.2d   Items".
  std::string CountText() const;
  // The listed entries' rows; sizes are in units of 4 MB over USB, else 0.5 MB.
  FileManagerRows Rows(bool usb) const;
  // The newest image (the largest time stamp; of equal ones the first in
  // directory order); -1 when no image is listed.
  int Newest() const;
  // What the retrieval after a scan retrieves: the newest image, or nothing.
  std::vector<CameraDirectoryEntry> AutomaticSelection() const;
  // The entry indices `rows` sorted by a column (0 directory order, 1 names
  // without regard to case, 2 sizes, 3 time stamps, 5 notes byte by byte),
  // reversed when descending; rows of one key keep their order.
  void Sort(std::vector<int>& rows, int column, bool ascending) const;
  // A header sector written to the camera: the entries of its image take it
  // as their header copy; their indices.
  std::vector<int> StoreHeaderSector(const CameraDirectoryEntry& image, const uint8_t* sector);

 private:
  std::vector<CameraDirectoryEntry> entries_;
  int count_ = 0;
};

// The header sectors a deletion of the selected entries (`selected`, in
// list order) removes, last selected first, once the user has agreed ("Delete
// %d files?" for several, "Delete <name>?" for one; free slots are left
// out); empty when nothing is to go.  Asks platform::Messages().
std::vector<uint16_t> ConfirmDeletion(const FileManagerDirectory& directory, const std::vector<int>& selected);
// Sends the camera the deletion of each sector ("CDD%.2X\r", "#OK"); false
// when one was refused or the camera's error state is set: the list is then
// not read again.  Camera I/O.
bool DeleteOnCamera(const std::vector<uint16_t>& sectors);

// The window's boxes as a request starts.
struct FileManagerBoxes {
  bool autoSave = false;
  bool openAfter = false;
  bool autoRotate = false;
};
// A request's settings: the boxes, the preferences' values and, unless it
// is the retrieval after a scan (`automatic`), the tone panel's curve when
// `panelCurve` gives one.
RetrievalSettings RequestSettings(const FileManagerPreferences& prefs, const FileManagerBoxes& boxes, bool automatic,
                                  const std::function<bool(PanelCurve&)>& panelCurve);
