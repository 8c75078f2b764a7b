/*
 * Finds, checks and names colour-profile files, and runs the dialog that picks one. A check goes
 * from cheap to costly: file size and kind, then the ICC header in memory, then a trial transform
 * to the current display profile. Its result selects the message text, and for a preferences
 * record it also decides whether the chosen profile is cleared. The chooser starts in the first
 * profile folder that exists, and a replaceable callback can answer instead of the dialog.
 */
#include "app/pages/ColorProfiles.h"

#include <QDir>
#include <QFileDialog>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "app/shell/MessageBoxes.h"
#include "app/shell/QVCameraApp.h"
#include "app/shell/QVMainFrame.h"
#include "imaging/QVCameraSetting.h"
#include "view/DisplayColorTransform.h"
#include "view/QVImagePalette.h"
#include "view/QuorvelView.h"

namespace {

// A profile larger than this is no display profile.
constexpr std::uintmax_t kMaxProfileBytes = 64u << 20;
constexpr size_t kHeaderBytes = 128;

// Reads four bytes from `at` without a bounds check, so the caller must ensure at + 3 is inside.
// Bytes 00 00 02 0C give 524.
uint32_t BigEndian32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 | uint32_t{b[at + 2]} << 8 | uint32_t{b[at + 3]};
}

}  // namespace

std::vector<std::string> ProfileFolderCandidates(const std::string& home) {
  std::vector<std::string> out;
  if (!home.empty()) out.push_back(home + "/.local/share/color/icc");
  out.push_back("/usr/share/color/icc");
  out.push_back("/usr/local/share/color/icc");
  return out;
}

std::string FirstExistingFolder(const std::vector<std::string>& candidates) {
  for (const std::string& c : candidates) {
    std::error_code ec;
    // The error_code overload makes a folder that cannot be queried count as absent instead of
    // throwing.
    if (std::filesystem::is_directory(c, ec)) return c;
  }
  return {};
}

std::string ProfileFolder() {
  const std::string home = QDir::homePath().toStdString();
  std::string folder = FirstExistingFolder(ProfileFolderCandidates(home));
  return folder.empty() ? home : folder;
}

bool IsRgbIccProfile(const std::vector<uint8_t>& bytes) {
  // The header and the tag count.
  if (bytes.size() < kHeaderBytes + 4) return false;
  const uint32_t declared = BigEndian32(bytes, 0);
  // Bytes after the declared size are tolerated: in a 600-byte file a declared 524 passes, a
  // declared 700 fails.
  if (declared < kHeaderBytes + 4 || declared > bytes.size()) return false;
  if (std::memcmp(bytes.data() + 36, "acsp", 4) != 0) return false;
  return std::memcmp(bytes.data() + 16, "RGB ", 4) == 0;
}

ProfileFileProblem CheckProfileFile(const std::string& path) {
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  // Tested before the buffer is allocated, so a huge file is never loaded. A missing file sets ec
  // in file_size.
  if (ec || size > kMaxProfileBytes || !std::filesystem::is_regular_file(path, ec))
    return ProfileFileProblem::kNotRgbIcc;
  std::ifstream in(path, std::ios::binary);
  if (!in) return ProfileFileProblem::kNotRgbIcc;
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size())))
    return ProfileFileProblem::kNotRgbIcc;
  if (!IsRgbIccProfile(bytes)) return ProfileFileProblem::kNotRgbIcc;
  // The transform the view would build: to the display's profile.
  static const std::vector<uint8_t> kSrgb;
  // The verdict depends on the display profile in use now; without a view an empty one is passed.
  const std::vector<uint8_t>& display = gView ? gView->Painter().DisplayProfile() : kSrgb;
  return DisplayColorTransform::CanTransform(bytes, display) ? ProfileFileProblem::kNone
                                                             : ProfileFileProblem::kNoTransform;
}

const char* UnusableProfileFileText(ProfileFileProblem problem) {
  return problem == ProfileFileProblem::kNoTransform ? kRgbProfileUnusableFileText : kUnusableProfileFileText;
}

std::string ChosenProfileUnusableMessage(const std::string& path, ProfileFileProblem problem) {
  const char* text =
      problem == ProfileFileProblem::kNoTransform ? kChosenRgbProfileUnusableText : kChosenProfileUnusableText;
  return std::string(text) + "\n\n" + path;
}

// With embedding off or no name, returns false without touching the file or the record.
bool DropUnusableChosenProfile(QVCameraSetting& prefs) {
  if (!prefs.EmbedICCProfile || prefs.ICCProfileName.empty()) return false;
  const ProfileFileProblem problem = CheckProfileFile(prefs.ICCProfileName);
  if (problem == ProfileFileProblem::kNone) return false;
  // Shown before the fields are cleared, because the message quotes ICCProfileName.
  ShowMessageText(ChosenProfileUnusableMessage(prefs.ICCProfileName, problem));
  prefs.EmbedICCProfile = false;
  prefs.ICCProfileName.clear();
  prefs.CurrentICCProfileIndex = 0;
  return true;
}

std::string ProfileTitle(const std::string& path) { return std::filesystem::path(path).filename().string(); }

// One shared instance, so a `choose` set through this reference serves later ChooseProfileFile
// calls.
ColorProfileServices& GetColorProfileServices() {
  static ColorProfileServices services;
  return services;
}

std::optional<std::string> ChooseProfileFile() {
  const std::string folder = ProfileFolder();
  // An installed callback's answer is final: its nullopt counts as Cancel and no dialog follows.
  if (const auto& choose = GetColorProfileServices().choose) return choose(folder);
  QWidget* parent = gCameraApp ? gCameraApp->Frame() : nullptr;
  QFileDialog dialog(parent, QString(), QString::fromStdString(folder), QString::fromLatin1(kProfileFileFilter));
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return dialog.selectedFiles().front().toStdString();
}
