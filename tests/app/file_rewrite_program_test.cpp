// The user's files the program rewrites in one step (a settings file, the
// preferences file, an exported curve, the notes report, a saved prescan),
// each reached as the user does, onto a file that is a symbolic link to a
// file of mode 600: the link stays a link, the file it names holds the new
// text and keeps its mode, and no temporary file is left in either folder.
#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "app/commands/CurveFileCommands.h"
#include "app/commands/MenuCommands.h"
#include "app/commands/PrescanSaving.h"
#include "app/commands/SettingsFiles.h"
#include "app/shell/QVCameraApp.h"
#include "platform/qt/Profile.h"
#include "tests/app/ProgramOnCamera.h"
#include "tests/support/StoredImages.h"
#include "tests/support/TempDir.h"
#include "tests/support/qt/Pump.h"
#include "view/QVFileManager.h"

namespace {

namespace fs = std::filesystem;
using testsupport::PumpUntil;

std::string FileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The hidden entries of a folder (where temporary files would be).
std::vector<std::string> Hidden(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder))
    if (e.path().filename().string().front() == '.') names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class FileRewriteProgramTest : public testsupport::ProgramOnCameraTest {
 protected:
  void TearDown() override {
    GetSettingsFileDialogHooks() = SettingsFileDialogHooks{};
    GetCurveFileServices() = CurveFileServices{};
    GetPrescanFileServices() = PrescanFileServices{};
    GetFileManagerServices() = FileManagerServices{};
    ProgramOnCameraTest::TearDown();
  }
  // A file of mode 600 in the targets' folder and a link to it at `link`.
  void LinkToPrivateFile(const fs::path& link, const std::string& name) {
    const fs::path target = targets.Path() / name;
    std::ofstream(target, std::ios::binary) << "old";
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
    fs::create_directories(link.parent_path());
    fs::create_symlink(target, link);
  }

  testsupport::TempDir links{"pelorin-rewrite-links"};
  testsupport::TempDir targets{"pelorin-rewrite-targets"};
};

TEST_F(FileRewriteProgramTest, EveryRewriteWritesThroughALinkAndKeepsTheFilesMode) {
  // The preferences file, as a user who keeps it elsewhere left it.
  QCoreApplication::setOrganizationName(kProfileOrganisation);
  QCoreApplication::setApplicationName(kProfileApplication);
  const fs::path prefs =
      fs::path(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation).toStdString()) / "Pelorin Prefs";
  LinkToPrivateFile(prefs, "prefs");
  ConnectCamera(FastCedar(), ScanData::kPattern);
  testsupport::StoredImageSpec spec;
  spec.name = "Linked_01";
  ASSERT_NE(testsupport::AddSceneImage(camera->Insert(), spec), 0);
  ASSERT_NO_FATAL_FAILURE(Launch("rewrite"));
  ASSERT_NO_FATAL_FAILURE(PrescanFromPanel());

  const auto chosen = [](const fs::path& p) { return std::optional<std::string>(p.string()); };
  struct Rewrite {
    const char* what;
    fs::path link;
    std::function<void(const fs::path&)> run;
    const char* begins;
  } rewrites[] = {
      {"Save Preferences", prefs,
       [&](const fs::path&) { ASSERT_TRUE(gMenuCommands->Trigger(MenuCommands::kSavePreferences)); },
       "Quorvel Pelorin Settings File"},
      {"Save Settings", links.Path() / "studio.kpx",
       [&](const fs::path& link) {
         GetSettingsFileDialogHooks().choosePath = [&, link](bool) { return chosen(link); };
         ASSERT_TRUE(gMenuCommands->Trigger(MenuCommands::kSaveSettings));
       },
       "Quorvel Pelorin Settings File"},
      {"Export Curve", links.Path() / "curve.cur",
       [&](const fs::path& link) {
         GetCurveFileServices().askPath = [&, link](bool) { return chosen(link); };
         ASSERT_TRUE(gMenuCommands->Trigger(MenuCommands::kExportCurve));
       },
       ""},
      {"Save Prescan", links.Path() / "prescan.tif",
       [&](const fs::path& link) {
         GetPrescanFileServices().askSavePath = [&, link](const std::string&) { return chosen(link); };
         ASSERT_TRUE(gMenuCommands->Trigger(MenuCommands::kSavePrescan));
       },
       "II*"},
      {"Export Notes", links.Path() / "notes.txt",
       [&](const fs::path& link) {
         ASSERT_TRUE(gMenuCommands->Trigger(MenuCommands::kFileManager));
         ASSERT_TRUE(PumpUntil([] { return gFileManager != nullptr && !gMenuCommands->IsFileManagerPending(); }));
         gFileManager->WaitUntilIdle();
         GetFileManagerServices().askNotesReportPath = [&, link] { return chosen(link); };
         gFileManager->ExportButton()->click();
         gFileManager->WaitUntilIdle();
         gFileManager->close();
         ASSERT_TRUE(PumpUntil([] { return gFileManager == nullptr; }));
       },
       "Pelorin Image Notes"},
  };
  for (Rewrite& r : rewrites) {
    SCOPED_TRACE(r.what);
    if (r.link != prefs) LinkToPrivateFile(r.link, r.link.filename().string());
    const fs::path target = fs::read_symlink(r.link);
    ASSERT_NO_FATAL_FAILURE(r.run(r.link));
    std::error_code ec;
    EXPECT_EQ(fs::read_symlink(r.link, ec), target) << "the link was replaced by a file";
    const std::string text = FileText(target);
    EXPECT_NE(text, "old") << "the file the link names was not written";
    EXPECT_EQ(text.rfind(r.begins, 0), 0u) << text.substr(0, 40);
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(Hidden(r.link.parent_path()), std::vector<std::string>{});
    EXPECT_EQ(Hidden(targets.Path()), std::vector<std::string>{});
  }
  EXPECT_EQ(TakeMessages(), std::vector<std::string>{});
}

}  // namespace
