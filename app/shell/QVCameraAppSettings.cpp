// QVCameraApp: the settings files and the preferences file.

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <fstream>

#include "app/commands/SettingsFiles.h"
#include "app/panel/QVUIHandler.h"
#include "app/shell/QVCameraApp.h"
#include "imaging/FileReplace.h"
#include "platform/MessageService.h"

namespace {

constexpr const char* kPreferencesFileName = "Pelorin Prefs";

void ShowError(const std::string& text) { platform::Messages().ShowMessage(text); }

}  // namespace

// A path set with SetPreferencesPath wins over the standard location. Nothing is created here; the
// two writers below make the folder themselves.
std::string QVCameraApp::PreferencesPath() const {
  if (!preferencesPath_.empty()) return preferencesPath_;
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
  return QDir(folder).filePath(QString::fromUtf8(kPreferencesFileName)).toStdString();
}

// Nothing is cleared first, so a second call adds to the lists already there. A file that cannot
// be opened is passed on as a null stream, and no message is shown here.
void QVCameraApp::ReadSettingsFile(const std::string& path) {
  AppSettingsHost host;
  std::ifstream in(path, std::ios::binary);
  imaging::ReadSettingsInto(in.is_open() ? &in : nullptr, settings, host);
}

bool QVCameraApp::LoadSettingsFile(const std::string& path) {
  AppSettingsHost host;
  std::ifstream in(path, std::ios::binary);
  // Tested before Shift, so even a request for the built-in defaults fails, with the lists
  // untouched, when the file cannot be opened.
  if (!in.is_open()) {
    ShowError("Cannot read the settings file " + path);
    return false;
  }
  // Into lists of its own first: the current lists stay unless the file
  // held something to replace them with.  Shift held: the file is not read
  // and the built-in defaults replace the lists.
  imaging::ParsedSettings parsed;
  if (host.IsShiftHeld()) {
    imaging::AddDefaultSettings(host, parsed.lists);
  } else {
    imaging::ParseSettings(in, host, parsed);
    if (!parsed.recordRead) {
      ShowError("No settings were found in " + path);
      return false;
    }
  }
  // The last failure exit is behind us, so the old records can go. Clearing has to come before the
  // merge, or it would drop the records just merged in.
  settings.Clear();
  host.SettingsCleared();
  imaging::MergeParsedSettings(parsed, settings, host);
  imaging::ApplyParsedSettings(parsed, settings, host);
  return true;
}

bool QVCameraApp::WriteSettingsFile(const std::string& path, std::string* error) {
  AppSettingsHost host;
  return imaging::ReplaceFileWith(
      path,
      [&](std::ostream& out) {
        imaging::WriteSettings(out, settings, host);
        // False once a write to the stream has failed, which tells ReplaceFileWith not to count
        // the text as written.
        return static_cast<bool>(out);
      },
      error);
}

bool QVCameraApp::SavePreferences(bool atExit) {
  const std::string path = PreferencesPath();
  // The folder may not exist yet. The result is not checked: if the folder is still missing, the
  // write below fails and reports it.
  QDir().mkpath(QFileInfo(QString::fromStdString(path)).absolutePath());
  std::string error;
  if (WriteSettingsFile(path, &error)) return true;
  ShowError((atExit ? "The preferences could not be saved; the previous file was kept.\n"
                    : "The preferences could not be saved.\n") +
            error);
  return false;
}

// Only the file changes: the lists in memory stay, so a later SavePreferences writes them over
// these defaults. Failure is only returned, with no message.
bool QVCameraApp::WriteDefaultPreferences() {
  const std::string path = PreferencesPath();
  QDir().mkpath(QFileInfo(QString::fromStdString(path)).absolutePath());
  return imaging::ReplaceFileWithText(path, DefaultSettingsText());
}

void QVCameraApp::OnSaveSettings() {
  if (QVUIHandler::Refuse(ConflictingWork::kMenuCommand)) return;
  const std::optional<std::string> path = ChooseSettingsFile(true);
  if (!path || path->empty()) return;
  std::string error;
  // WriteSettingsFile shows nothing itself, so the message is given here.
  if (!WriteSettingsFile(*path, &error)) ShowError("The settings could not be saved.\n" + error);
}

void QVCameraApp::OnLoadSettings() {
  if (QVUIHandler::Refuse(ConflictingWork::kMenuCommand)) return;
  const std::optional<std::string> path = ChooseSettingsFile(false);
  if (!path || path->empty()) return;
  // The result can be dropped because LoadSettingsFile has already shown its own error.
  LoadSettingsFile(*path);
}
