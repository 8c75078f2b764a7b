// The File Manager's notes without a window, on the simulated insert: the
// header sector read, what is said when an edit cannot go on, and the notes
// report of the selected images (their order, an unreadable header, ISO
// 8859-1 names and notes as UTF-8, a file that cannot be written).

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "camera/CameraError.h"
#include "camera/QVCamera.h"
#include "platform/MessageService.h"
#include "tests/support/Files.h"
#include "tests/support/SimulatedCamera.h"
#include "tests/support/StoredImages.h"
#include "tests/support/TempDir.h"
#include "view/core/FileManagerNotes.h"

namespace fs = std::filesystem;
using testsupport::StoredImageSpec;

namespace {

class FileManagerNotesCoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BeginCameraRun();
    gCamera = new QVCamera();
  }
  void TearDown() override {
    delete gCamera;
    gCamera = nullptr;
    BeginCameraRun();
  }

  uint8_t Add(const std::string& name, const std::string& notes) {
    StoredImageSpec spec;
    spec.name = name;
    spec.infoText = name + ", Mon Jan  1, 2024";
    spec.notes = notes;
    return testsupport::AddSceneImage(sim.Insert(), spec);
  }
  FileManagerDirectory Listed() {
    FileManagerDirectory d;
    d.Apply(ReadCameraListing());
    return d;
  }

  testsupport::SimulatedCamera sim;
  testsupport::TempDir folder{"pelorin-notes-core"};
  platform::RecordingMessageService messages;
  platform::ScopedMessageService scopedMessages{&messages};
};

TEST_F(FileManagerNotesCoreTest, TheReportTakesTheSelectedLastFirstAndMarksAnUnreadableHeader) {
  Add("Alpha", "first");
  Add("Gro\xDF", "caf\xE9");
  Add("Gamma", "not selected");
  const FileManagerDirectory d = Listed();
  ASSERT_EQ(d.Count(), 4);  // three images and the free rest
  // Selected in list order: Alpha, the free rest, Groß.
  const std::vector<CameraDirectoryEntry> images = NotesReportImages(d, {0, 3, 1});
  ASSERT_EQ(images.size(), 2u);
  EXPECT_STREQ(images[0].name, "Gro\xDF");
  EXPECT_STREQ(images[1].name, "Alpha");

  // Groß's header cannot be read; Alpha's can.
  sim.Insert().AddFault(*sim::ParseFault("no-reply request=sector-read nth=1 times=1"));
  const fs::path path = folder.Path() / "notes.txt";
  std::vector<int> done;
  ASSERT_TRUE(WriteNotesReport(images, path.string(), 3900000000u, true, [&](int n) { done.push_back(n); }));
  EXPECT_EQ(done, (std::vector<int>{1, 2}));
  const std::string text = testsupport::ReadFile(path);
  EXPECT_EQ(text.rfind("Pelorin Image Notes Created at ", 0), 0u) << text;
  const size_t gross = text.find("Filename: Gro\xC3\x9F\r\n(header could not be read)");
  const size_t alpha = text.find("Filename: Alpha");
  EXPECT_NE(gross, std::string::npos) << text;
  EXPECT_NE(alpha, std::string::npos) << text;
  EXPECT_LT(gross, alpha);
  EXPECT_NE(text.find("User Notes\r\n\tfirst"), std::string::npos) << text;
  EXPECT_EQ(text.find("caf"), std::string::npos);  // its notes were not read

  // Read again: the notes as UTF-8.
  ASSERT_TRUE(WriteNotesReport({images[0]}, path.string(), 3900000000u, false, nullptr));
  EXPECT_NE(testsupport::ReadFile(path).find("User Notes\r\n\tcaf\xC3\xA9"), std::string::npos);
}

// A report that cannot be written is false and leaves nothing; one that
// replaces a file replaces it whole.
TEST_F(FileManagerNotesCoreTest, AReportThatCannotBeWrittenLeavesNothing) {
  Add("Alpha", "first");
  const std::vector<CameraDirectoryEntry> images = NotesReportImages(Listed(), {0});
  const fs::path missing = folder.Path() / "gone" / "notes.txt";
  EXPECT_FALSE(WriteNotesReport(images, missing.string(), 3900000000u, true, nullptr));
  EXPECT_FALSE(fs::exists(missing.parent_path()));
  EXPECT_EQ(fs::directory_iterator(folder.Path()), fs::directory_iterator());
}

// The header sector for the notes window, read or not; what is said when an
// edit cannot go on names the image in UTF-8.
TEST_F(FileManagerNotesCoreTest, TheHeaderSectorAndWhatIsSaidWhenAnEditCannotGoOn) {
  const uint8_t n = Add("\xC9t\xE9", "old");
  const CameraDirectoryEntry image = Listed().Entries().front();
  ASSERT_EQ(image.headerSector, n);
  HeaderSector sector;
  ASSERT_TRUE(ReadHeaderSector(image, sector));
  EXPECT_EQ(ReadSectorNotes(sector.data()).notes, "old");
  sim.Insert().AddFault(*sim::ParseFault("no-reply request=sector-read"));
  EXPECT_FALSE(ReadHeaderSector(image, sector));

  EXPECT_EQ(NotesProblemText(NotesProblem::kUnreadable, image),
            "The notes of \xC3\x89t\xC3\xA9 could not be read from the camera.");
  EXPECT_EQ(NotesProblemText(NotesProblem::kTooLong, image),
            "The notes do not fit in the header of \xC3\x89t\xC3\xA9.");
  EXPECT_EQ(NotesProblemText(NotesProblem::kUnwritten, image),
            "The notes of \xC3\x89t\xC3\xA9 could not be written to the camera.");
}

}  // namespace
