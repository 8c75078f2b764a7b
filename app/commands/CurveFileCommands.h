#pragma once
// The File menu's "&Export Curve..." and "&Import Curve...": the live curve's
// handles to and from a ".cur" curve file.  Refused while a prescan or scan
// runs.  Export replaces the chosen file only when the whole file was
// written; a failure shows a message and leaves the old file.  Import takes a
// valid file's handles into the curve editor and appends a record of them,
// named after the file, to the curve list as the current curve setting; a
// file that is not a curve file shows "Not a valid curve file" and changes
// nothing.  The settings files keep the name as a quoted line, so a file
// whose name holds a double quote or a line break is refused with a message
// (the text and the file's name) and changes nothing.  GUI thread.

#include <functional>
#include <optional>
#include <string>

class QWidget;

inline constexpr const char* kNotCurveFileText = "Not a valid curve file";
inline constexpr const char* kCurveExportFailedText = "The curve file could not be written.";
inline constexpr const char* kCurveFileNameQuoteText =
    "The imported curve is named after its file, and a setting name cannot hold a double quote (\"). Please "
    "rename the file or choose another:";
inline constexpr const char* kCurveFileNameLineBreakText =
    "The imported curve is named after its file, and a setting name cannot hold a line break. Please rename "
    "the file or choose another:";

// The file dialog (default: a QFileDialog); tests answer in its place.  An
// empty answer cancels.
struct CurveFileServices {
  std::function<std::optional<std::string>(bool save)> askPath;
};
CurveFileServices& GetCurveFileServices();

void ExportCurve(QWidget* parent);
void ImportCurve(QWidget* parent);
