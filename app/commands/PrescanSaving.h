#pragma once
// Prescan saving and preview loading in the program: the Save Prescan
// command, the automatic save at the end of a prescan, and Alt on Prescan,
// which shows the preview file "PreviewPic.TIF" of the working folder (or
// one chosen in a dialog) in place of a prescan.  The pixels and the file
// come from view/core/PrescanFile.h; this gathers what they need of the
// settings, the panels and the camera.
//
// The automatic save runs on the prescan worker and reads no window: the
// file-name text, the tone zones, the colour profile and the preferences are
// taken when the prescan starts (PrescanSavingSeam::PrescanStarting).
// Messages go through the message service (queued to the GUI thread).

#include <functional>
#include <optional>
#include <string>

#include "view/core/PrescanFile.h"

class PrescanSavingSeam;
class QWidget;

inline constexpr const char* kPreviewFileName = "PreviewPic.TIF";

// The file dialogs (default: QFileDialog); tests answer in their place.  An
// empty answer cancels.
struct PrescanFileServices {
  // Save Prescan: the initial name is the base name.
  std::function<std::optional<std::string>(const std::string& initialName)> askSavePath;
  // The preview file when "PreviewPic.TIF" cannot be read.
  std::function<std::optional<std::string>()> askPreviewPath;
};
PrescanFileServices& GetPrescanFileServices();

// What a save needs of the settings, panels and camera as they stand (GUI
// thread).
PrescanSaveSettings GatherPrescanSaveSettings();

// The Save Prescan command (GUI thread): refused while a capture runs; a
// save-file dialog, then the prescan written to the chosen ".tif"/".tiff".
void SavePrescanFromMenu(QWidget* parent);

// The seam's implementation (installed by InstallSeams).
PrescanSavingSeam& AppPrescanSaving();
