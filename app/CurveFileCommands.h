#pragma once
// The File menu's "&Export Curve..." and "&Import Curve...": the live curve's
// handles to and from a ".cur" curve file.  Refused while a prescan or scan
// runs.  Export replaces the chosen file only when the whole file was
// written; a failure shows a message and leaves the old file.  Import takes a
// valid file's handles into the curve editor and appends a record of them,
// named after the file, to the curve list as the current curve setting; a
// file that is not a curve file shows "Not a valid curve file" and changes
// nothing.  GUI thread.

#include <functional>
#include <optional>
#include <string>

class QWidget;

inline constexpr const char* kNotCurveFileText = "Not a valid curve file";
inline constexpr const char* kCurveExportFailedText = "The curve file could not be written.";

// The file dialog (default: a QFileDialog); tests answer in its place.  An
// empty answer cancels.
struct CurveFileServices {
  std::function<std::optional<std::string>(bool save)> askPath;
};
CurveFileServices& GetCurveFileServices();

void ExportCurve(QWidget* parent);
void ImportCurve(QWidget* parent);
