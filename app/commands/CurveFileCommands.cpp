#include "app/commands/CurveFileCommands.h"

#include <QFileDialog>

#include <filesystem>
#include <fstream>

#include "app/panel/QVUIHandler.h"
#include "app/seams/Seams.h"
#include "app/shell/MessageBoxes.h"
#include "app/shell/QVCameraApp.h"
#include "imaging/CurveSetting.h"
#include "imaging/FileReplace.h"
#include "imaging/QVCurveEditor.h"
#include "imaging/QVSetting.h"
#include "imaging/SettingsFile.h"
#include "view/core/CaptureRefusals.h"
#include "view/core/ViewState.h"

namespace {

namespace fs = std::filesystem;

std::optional<std::string> AskPath(QWidget* parent, bool save) {
  if (const auto& ask = GetCurveFileServices().askPath) return ask(save);
  QFileDialog dialog(parent, QString(), QString(), "Tone Curve Files (*.cur);;All Files (*)");
  dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  dialog.setDefaultSuffix("cur");
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return dialog.selectedFiles().front().toStdString();
}

bool RefuseWhileCapturing() {
  if (ViewCaptureState() <= kCaptureIdle) return false;
  ShowMessageText(kPrescanScanInProgressText);
  return true;
}

}  // namespace

CurveFileServices& GetCurveFileServices() {
  static CurveFileServices services;
  return services;
}

void ExportCurve(QWidget* parent) {
  if (RefuseWhileCapturing() || !gCurveEditor) return;
  const std::string text = gCurveEditor->ExportCurveText();
  const std::optional<std::string> path = AskPath(parent, true);
  if (!path || path->empty()) return;
  std::string error;
  if (!imaging::ReplaceFileWithText(*path, text, &error))
    ShowMessageText(std::string(kCurveExportFailedText) + "\n" + error);
}

void ImportCurve(QWidget* parent) {
  if (RefuseWhileCapturing() || !gCurveEditor) return;
  const std::optional<std::string> path = AskPath(parent, false);
  if (!path || path->empty()) return;
  std::ifstream in(*path, std::ios::binary);
  if (!in) return;  // a file that cannot be opened ends the command
  // The record is named after the file; a name the settings files could not
  // give back whole is refused before anything changes.
  const fs::path file(*path);
  const std::string name = file.stem().string();
  if (!KeepsInQuotedLine(name)) {
    ShowMessageText(
        std::string(name.find('"') != std::string::npos ? kCurveFileNameQuoteText : kCurveFileNameLineBreakText) +
        "\n\n" + file.filename().string());
    return;
  }
  // One byte more than a curve file may hold tells a longer file apart.
  std::string bytes(kMaxCurveFileBytes + 1, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<size_t>(in.gcount()));
  if (!gCurveEditor->ImportCurveText(bytes)) {
    ShowMessageText(kNotCurveFileText);
    return;
  }
  std::unique_ptr<CurveSetting> record = gCurveEditor->CreateSetting();
  record->SetName(name);
  // The editor shows the curve already: the record becomes the current one
  // without being applied again, and the Tone page's combo shows it.
  const int32_t count = SettingsLists().AppendSetting(std::move(record));
  if (count > 0 && gCameraApp) {
    gCameraApp->currentSettingIndex[imaging::kCurveList] = count;
    QVUIHandler::SelectCurveSettingEntry(count);
  }
}
