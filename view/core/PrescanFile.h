#pragma once
// Prescan files: a prescan written as a TIFF file (the 8-bit display image,
// the 16-bit raw image, or the raw image through a 16-bit curve; whole or
// the crop; colour or one channel; in display orientation), and a preview
// file read back into the view's raw image in place of a prescan.
//
// Saving reads no window: what it needs of the settings and the panels is a
// PrescanSaveSettings value, gathered on the GUI thread before the prescan
// (or at the Save Prescan command); the pixels come from the view's buffers
// under their lock, band by band.  It may run on any thread.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imaging/QVToneCurve.h"
#include "imaging/TIFFFile.h"
#include "view/core/ImageBuffers.h"
#include "view/core/ViewGeometry.h"

class ViewState;

// The tone zones as the painter shows them, level by level (an immutable
// snapshot of the histogram pane's zones).
struct PrescanZoneTable {
  std::array<uint32_t, 256> colour{};  // red in the low byte, then green, blue
  std::array<bool, 256> falseColour{};
};

enum class PrescanSamples {
  kDisplay8,  // the display image (the curve applied), tone zones as shown
  kRaw16,     // the raw samples unchanged (no curve)
  kCurve16,   // the raw samples through the curve at 16 bits, with its gains
};

struct PrescanSaveSettings {
  std::string baseName;   // the file-name text, legal, with "_pre"
  int channel = 0;        // capture channel: 0 colour, 1 red, 2 green, 3 blue
  PrescanSamples samples = PrescanSamples::kDisplay8;
  std::shared_ptr<const PrescanZoneTable> zones;  // set while tone zones are shown
  bool cropPrescan = false;
  ViewRect crop;          // the crop at the prescan step, camera space
  int descriptionType = 0;  // 0 none, 2 the file name, else information text and notes
  double resolution = 300.0;
  int resolutionUnit = 2;
  std::vector<uint8_t> profile;  // empty: none embedded
  int lineTime = 0;       // 1/3000 s
  double ev = 0.0;
  int baselineIso = 100;
  std::string software;   // "Pelorin Version 7.4.0"
  std::string model;      // the camera's model name
  // kCurve16: the curve editor's handles and negative switch, and its gains.
  std::vector<CurvePoint> curvePoints;
  bool negative = false;
  std::array<double, 3> gains{1.0, 1.0, 1.0};
  // Automatic saving and opening.
  bool autoSave = false;  // "AutoSavePrescans" on and a folder set
  std::string folder;     // "SavePrescansFolder"
  bool autoOpen = false;  // "AutoOpenPrescans" on and an application set
  std::string openWith;   // "OpenWithApplicationName"
};

inline constexpr const char* kPrescanSuffix = "_pre";
inline constexpr size_t kMaxFileNameText = 63;

// The base name of a prescan file: the file-name text (program text) cut to
// 63 bytes of whole characters,
// "NeedLegalFileName" when it is not a legal file name (so no path leaves
// the folder), then "_pre".
std::string PrescanBaseName(const std::string& fileNameText);
// The automatic save's path: the folder, the base name and ".tif".
std::string PrescanAutoPath(const PrescanSaveSettings& settings);

// The file's region in display space: the crop at the prescan step when Crop
// Prescan is on (clipped to the image), else the whole image, turned by the
// rotation.
ViewRect PrescanSaveRegion(const ImageGeometry& geometry, bool cropPrescan, const ViewRect& crop);

// The image record of a prescan file and the texts it points to.
struct PrescanRecord {
  TIFFImageInfo info;
  std::string description, date, software, make, model;
};
// `infoText` and `notes`: the camera layer's information text and capture
// notes (camera text; the description holds them as program text); `date`: the local time as "%Y:%m:%d %H:%M:%S".
void BuildPrescanRecord(const PrescanSaveSettings& settings, const ViewRect& region, const std::string& infoText,
                        const std::string& notes, const std::string& date, PrescanRecord& out);
// The local time now in the record's form.
std::string PrescanDateNow();

enum class PrescanSaveResult {
  kSaved,
  kNoImage,      // no image (or an empty region) to save: nothing written
  kOpenFailed,   // the file could not be created: "Could Not Open File: %s"
  kWriteFailed,  // writing or finishing failed (or the image changed under it): nothing left, but
                 // for FolderNotSynced (the file that replaced an older one stays)
};
// Writes the prescan to `path` (replacing a file of that name only when the
// whole new file is written).  `error` gets the writer's error on failure.
PrescanSaveResult WritePrescanFile(const std::string& path, const PrescanSaveSettings& settings,
                                   const ImageBuffers& buffers, const std::string& infoText, const std::string& notes,
                                   const std::string& date, TIFFFileError* error = nullptr);

// Messages of the two operations.
std::string PrescanSaveFailureText(PrescanSaveResult result, TIFFFileError error, const std::string& path);
std::string PreviewNotCompatibleText(const std::string& path);
std::string PreviewNotReadText(const std::string& path);

enum class PreviewLoadResult {
  kUnreadable,     // not a file the reader takes: the caller may offer a dialog
  kNotCompatible,  // another size, not 3 samples, or no camera geometry
  kNoRawImage,     // the view has no raw image of the camera's size
  kReadFailed,     // the file failed part way (it shrank, or the disk failed): the
                   // raw image holds the bands read before
  kLoaded,
};
// Reads a preview file into the normal raw image as the view would hold it
// at rotation 0, turned to the view's rotation.  The camera's prescan geometry: lines, pixels
// per line, bits.  8-bit files are scaled to 16 bits (x 257).  The caller
// converts the display image afterwards.  Any thread: the file is read in
// bands, each placed under the buffers' lock (no copy of the whole image).
PreviewLoadResult LoadPreviewFile(const std::string& path, int lines, int pixels, int bits, ViewState& view);
