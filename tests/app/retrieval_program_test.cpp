// Retrievals through the real program on the simulated camera, where they go
// wrong: an image whose data cannot be read among several selected (the
// others are still retrieved), a file replaced on a medium whose folder sync
// fails (the new image stays), and the File Manager closed while a transfer
// thread holds the window's lock (the transfer is cancelled all the same, and
// the program answers at once).  Image names carry a letter outside ASCII.
#include <gtest/gtest.h>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/commands/MenuCommands.h"
#include "imaging/TIFFFile.h"
#include "platform/MessageService.h"
#include "tests/app/PreferencesSteps.h"
#include "tests/app/ProgramOnCamera.h"
#include "tests/support/ExternalTools.h"
#include "tests/support/HeldCommand.h"
#include "tests/support/StoredImages.h"
#include "tests/support/TempDir.h"
#include "tests/support/qt/Pump.h"
#include "tests/support/qt/StalledLockHolder.h"
#include "view/QVFileManager.h"

namespace {

namespace fs = std::filesystem;
using M = MenuCommands;
using testsupport::PumpUntil;

std::vector<std::string> FolderNames(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class RetrievalProgramTest : public testsupport::ProgramOnCameraTest {
 protected:
  void TearDown() override {
    GetFileManagerServices() = FileManagerServices{};  // they reach into the test's body
    GetRetrievalServices() = RetrievalServices{};
    ProgramOnCameraTest::TearDown();
  }
  // The program on the camera with these preferences; retrievals name their
  // files in the test's folder themselves ("Auto save") when `autoSave`.
  void Start(bool autoSave, const std::vector<testsupport::StoredImageSpec>& images) {
    ConnectCamera();
    for (const auto& spec : images) ASSERT_NE(testsupport::AddSceneImage(camera->Insert(), spec), 0) << spec.name;
    ASSERT_NO_FATAL_FAILURE(testsupport::WritePreferencesFile(std::string("AutoSaveScans ") +
                                                              (autoSave ? "true" : "false") + "\r\nSaveScansFolder \"" +
                                                              folder.Path().string() + "\"\r\n"));
    ASSERT_NO_FATAL_FAILURE(Launch("retrieval"));
    // No control sets it: the camera layer's pause between chunk requests.
    gCamera->SetDownloadPauseMs(0);
  }
  QVFileManager* OpenFileManager() {
    if (!gMenuCommands->Trigger(M::kFileManager)) return nullptr;
    if (!PumpUntil([] { return gFileManager != nullptr && !gMenuCommands->IsFileManagerPending(); })) return nullptr;
    gFileManager->WaitUntilIdle();
    return gFileManager;
  }
  // The rows of these images clicked, the later ones with Ctrl held.
  static void SelectRows(QVFileManager* fm, const std::vector<std::string>& names) {
    QTreeWidget* list = fm->List();
    Qt::KeyboardModifiers mods = {};
    for (const std::string& name : names) {
      QTreeWidgetItem* row = list->findItems(QString::fromLatin1(name.c_str()), Qt::MatchExactly, 1).value(0);
      ASSERT_NE(row, nullptr) << name;
      list->scrollToItem(row);
      QTest::mouseClick(list->viewport(), Qt::LeftButton, mods, list->visualItemRect(row).center());
      ASSERT_TRUE(row->isSelected()) << name;
      mods = Qt::ControlModifier;
    }
    ASSERT_EQ(list->selectedItems().size(), static_cast<int>(names.size()));
  }
  // The selected images' names in the list's order (the order of a retrieval).
  static std::vector<std::string> SelectedInListOrder(QVFileManager* fm) {
    std::vector<std::string> names;
    for (int r = 0; r < fm->List()->topLevelItemCount(); ++r)
      if (fm->List()->topLevelItem(r)->isSelected())
        names.push_back(fm->List()->topLevelItem(r)->text(1).toStdString());
    return names;
  }
  void ExpectImageFile(const fs::path& file, const testsupport::StoredImageSpec& spec) {
    const testsupport::ToolRun info = testsupport::RunTool("tiffinfo " + testsupport::Quote(file), scratch.Path());
    EXPECT_EQ(info.status, 0) << info.err;
    EXPECT_NE(
        info.out.find("Image Width: " + std::to_string(spec.pixels) + " Image Length: " + std::to_string(spec.lines)),
        std::string::npos)
        << info.out;
  }
  // Bytes of stored images the insert has sent.
  size_t ImageBytesSent() {
    size_t bytes = 0;
    for (const auto& e : camera->Insert().Log()) bytes += e.kind == sim::RequestKind::FileBlocks ? e.dataLength : 0;
    return bytes;
  }

  testsupport::TempDir folder{"pelorin-retrieval"};
  testsupport::TempDir scratch{"pelorin-retrieval-tools"};
};

testsupport::StoredImageSpec Image(const char* name) {
  testsupport::StoredImageSpec spec;
  spec.name = name;
  return spec;
}

// Two images selected, the first one's data unreadable: one box names it, and
// the second is asked for and retrieved all the same.
TEST_F(RetrievalProgramTest, AnUnreadableImageAmongTwoLeavesTheOtherRetrieved) {
  const auto first = Image("Erste"), second = Image("Zw\xF6lf");  // Latin-1 on the camera
  ASSERT_NO_FATAL_FAILURE(Start(true, {first, second}));
  QVFileManager* fm = OpenFileManager();
  ASSERT_NE(fm, nullptr);
  ASSERT_NO_FATAL_FAILURE(SelectRows(fm, {first.name, second.name}));
  // The retrieval takes them in the list's order; the first one's first
  // chunk is never answered.
  const std::vector<std::string> order = SelectedInListOrder(fm);
  ASSERT_EQ(order.size(), 2u);
  camera->Insert().AddFault(*sim::ParseFault("no-reply request=file nth=1 times=1"));
  QTest::mouseClick(fm->RetrieveButton(), Qt::LeftButton);
  fm->WaitUntilIdle();

  const auto texts = TakeMessages();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_NE(texts[0].find("\"" + order[0] + "\" could not be read"), std::string::npos) << texts[0];
  const fs::path retrieved = folder.Path() / (order[1] + ".tif");
  ASSERT_EQ(FolderNames(folder.Path()), std::vector<std::string>{retrieved.filename().string()});
  ExpectImageFile(retrieved, second);
  EXPECT_EQ(fm->RetrievedFiles(), std::vector<std::string>{retrieved.string()});
}

// The retrieval replaces the file the user chose in the Save dialog; the
// folder's sync then fails: the new image stays under the name (its data was
// synced before the rename), and the box says the folder was not synced.
TEST_F(RetrievalProgramTest, AReplacedFileStaysWhenItsFolderCannotBeSynced) {
  const auto image = Image("Gr\xFCn");
  ASSERT_NO_FATAL_FAILURE(Start(false, {image}));
  const fs::path target = folder.Path() / "Gr\xC3\xBCn.tif";
  std::ofstream(target) << "the older image";
  // The Save dialog, its overwrite question answered Replace.
  GetFileManagerServices().askSavePath = [&](const SaveRequest&) -> std::optional<std::string> {
    return target.string();
  };
  // A medium that fails the folder's sync (EIO); no control reaches one.
  struct FailingFolderSync final : TIFFFileIO {
    int SyncFolder(const std::string&) override { return errno = EIO, -1; }
  } io;
  GetRetrievalServices().fileIO = &io;
  QVFileManager* fm = OpenFileManager();
  ASSERT_NE(fm, nullptr);
  ASSERT_NO_FATAL_FAILURE(SelectRows(fm, {image.name}));
  QTest::mouseClick(fm->RetrieveButton(), Qt::LeftButton);
  fm->WaitUntilIdle();

  EXPECT_EQ(TakeMessages(), std::vector<std::string>{"The file was written, but its folder could not be synced"});
  ASSERT_EQ(FolderNames(folder.Path()), std::vector<std::string>{target.filename().string()});
  ExpectImageFile(target, image);
}

// The File Manager closed (Escape) while the transfer's chunk is out at the
// camera and a transfer thread holds the window's lock past every wait for
// it: the close cancels the transfer all the same, leaves no partial file and
// waits for no more than the chunk under way; the program answers again.
TEST_F(RetrievalProgramTest, ClosingTheWindowCancelsTheTransferWhileItsLockIsHeld) {
  auto image = Image("Gro\xDF");
  image.pixels = 2000;
  image.lines = 3000;  // 36 MB stored: 12 chunks
  ASSERT_NO_FATAL_FAILURE(Start(true, {image}));
  QVFileManager* fm = OpenFileManager();
  ASSERT_NE(fm, nullptr);
  ASSERT_NO_FATAL_FAILURE(SelectRows(fm, {image.name}));
  testsupport::HeldCommand chunk(camera->Insert(), "download read");
  QTest::mouseClick(fm->RetrieveButton(), Qt::LeftButton);
  ASSERT_TRUE(PumpUntil([&] { return chunk.Held(); }));
  ASSERT_TRUE(PumpUntil([&] { return fm->CancelButton()->isVisible(); }));
  testsupport::StalledLockHolder stalled(*fm, [&] { chunk.Release(); });
  ASSERT_TRUE(stalled.WaitUntilHolding());
  stalled.LetGoAfterNextHandOver();
  QTest::keyClick(fm, Qt::Key_Escape);

  EXPECT_EQ(gFileManager, nullptr);
  EXPECT_LE(ImageBytesSent(), size_t{2} * kDownloadChunkBytes) << "no more than the chunk under way and its look-ahead";
  EXPECT_TRUE(FolderNames(folder.Path()).empty()) << "nothing partial is left";
  EXPECT_TRUE(PumpUntil([&] { return PrescanButtonEnabled(); })) << "the controls come back";
  EXPECT_FALSE(app->controlsDisabled);
  EXPECT_TRUE(TakeMessages().empty());
}

}  // namespace
