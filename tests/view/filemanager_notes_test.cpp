// The file manager's notes against the simulated insert: the notes button
// edits an image's notes in the notes window and writes them to its header
// sector (read back after a restart of the insert; an unreadable header is
// reported and never written), and "Export Notes" writes the report of the
// selected images, last selected first, replacing the chosen file only when
// it is complete.
#include <gtest/gtest.h>
#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "camera/QVCamera.h"
#include "platform/MessageService.h"
#include "tests/support/SimulatedCamera.h"
#include "tests/support/StoredImages.h"
#include "tests/support/TempDir.h"
#include "view/QVFileManager.h"
#include "view/QVNotesWindow.h"
#include "view/core/ImageNotes.h"

namespace {

namespace fs = std::filesystem;
using Sector = std::array<uint8_t, 512>;

// Drives the file manager window against a simulated camera insert and checks what its notes and
// export buttons leave on the insert's disk, in the report file and in the messages shown. The
// tests share one pattern: store images with Add(), list them with Open(), mark rows with
// Select(), click a button, then call WaitUntilIdle() before checking results. Dialogs never wait
// for a user, because the tests put lambdas into the global FileManagerServices, which the fixture
// resets before and after each test. The window and gCamera are globals too, so they must be gone
// before the next test starts.
std::string ReadText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Adding the comparison counts a match as 1 and anything else as 0. The result covers the log as
// it stands, so a test interested in one action only has to take a count beforehand and compare.
size_t CountRequests(sim::SimulatedInsert& insert, sim::RequestKind kind) {
  size_t n = 0;
  for (const auto& e : insert.Log()) n += e.kind == kind;
  return n;
}

class FileManagerNotesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GetFileManagerServices() = FileManagerServices{};
    BeginCameraRun();
  }
  // The order matters: the window goes first, then the camera object it works with, and both while
  // the simulator member still exists. Qt's processEvents() does not by itself guarantee delivery
  // of deferred deletions, hence the explicit sendPostedEvents(). Clearing gCamera makes the next
  // Open() create a new one, and resetting the services drops lambdas that captured this fixture.
  void TearDown() override {
    if (gFileManager) {
      gFileManager->close();
      QCoreApplication::processEvents();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    delete gCamera;
    gCamera = nullptr;
    GetFileManagerServices() = FileManagerServices{};
  }

  // Returns the image's number, which SectorOnDisk() takes as its sector index. The time stamp
  // moves by the length of the name, so names of equal length share one: "Alpha" and "Gamma" both
  // add 5, "Beta" adds 4.
  uint8_t Add(const std::string& name, const std::string& info, const std::string& notes) {
    testsupport::StoredImageSpec spec;
    spec.name = name;
    spec.infoText = info;
    spec.notes = notes;
    spec.timeStamp += static_cast<uint32_t>(name.size());
    return testsupport::AddSceneImage(sim.Insert(), spec);
  }
  // Reuses an existing gCamera, so a test can reopen the window on the same camera object or
  // install a new one first. Waiting for idle after Refresh() ensures that the rows are there for
  // Select().
  QVFileManager* Open() {
    if (!gCamera) gCamera = new QVCamera();
    auto* fm = new QVFileManager();
    fm->show();
    fm->Refresh();
    fm->WaitUntilIdle();
    return fm;
  }
  // Rows are selected from top to bottom, whatever the order of the names passed in, so the lowest
  // matching row is the last selected. A name that is not listed is skipped silently, and rows
  // sharing a name are all selected.
  static void Select(QVFileManager* fm, const std::vector<std::string>& names) {
    fm->List()->clearSelection();
    for (int r = 0; r < fm->List()->topLevelItemCount(); ++r)
      for (const auto& n : names)
        if (fm->List()->topLevelItem(r)->text(1) == QString::fromLatin1(n.c_str()))
          fm->List()->topLevelItem(r)->setSelected(true);
  }
  // Takes the 512 bytes at n * 512 from the simulator's state, not through gCamera, so the result
  // does not depend on the code under test. Each 0x0C byte is turned into a CR, which lets the
  // tests compare text with '\r' as the line end.
  Sector SectorOnDisk(uint8_t n) {
    const auto disk = sim.Insert().StateCopy().disk;
    Sector s;
    std::copy_n(disk.begin() + n * 512, 512, s.begin());
    for (uint8_t& b : s)
      if (b == 0x0C) b = '\r';
    return s;
  }
  // The notes window answers with `notes` (nullopt: Cancel).
  void AnswerNotesWindow(std::optional<QString> notes) {
    // The notes are captured by value because the lambda runs later, when the button is clicked.
    // What the window displays is recorded before any edit, so a test also sees the old notes.
    GetFileManagerServices().runNotesWindow = [this, notes](QVNotesWindow& w) {
      shown.push_back({w.windowTitle().toStdString(), w.GeneratedLabel()->text().toStdString(),
                       w.NotesEdit()->toPlainText().toStdString()});
      if (!notes) return static_cast<int>(QDialog::Rejected);
      w.NotesEdit()->setPlainText(*notes);
      // Clicking the real button lets the window set its own result, which is then returned in
      // place of a fixed accepted code.
      w.OkButton()->click();
      return w.result();
    };
  }

  // The defaulted comparison lets a test check caption, generated text and notes of all recorded
  // windows in one assertion.
  struct Shown {
    std::string caption, generated, notes;
    bool operator==(const Shown&) const = default;
  };
  testsupport::SimulatedCamera sim;
  testsupport::TempDir folder{"pelorin-notes"};
  platform::RecordingMessageService messages;
  // Declared after the service it points to, so it is destroyed first.
  platform::ScopedMessageService scopedMessages{&messages};
  std::vector<Shown> shown;
};

TEST_F(FileManagerNotesTest, EditedNotesAreWrittenToTheHeaderAndReadBackAfterARestart) {
  const uint8_t n = Add("Scan_01", "Scan_01, Mon Jan  1, 2024", "old notes");
  const Sector before = SectorOnDisk(n);
  QVFileManager* fm = Open();
  Select(fm, {"Scan_01"});
  AnswerNotesWindow(QStringLiteral("new\nnotes"));
  fm->NotesButton()->click();
  fm->WaitUntilIdle();
  ASSERT_EQ(shown,
            (std::vector<Shown>{{" File Information & Notes for Scan_01", "Scan_01, Mon Jan  1, 2024", "old notes"}}));
  EXPECT_TRUE(messages.Texts().empty());

  const Sector after = SectorOnDisk(n);
  // The header records and the generated text stay; the notes follow its CR.
  EXPECT_TRUE(std::equal(before.begin(), before.begin() + 256, after.begin()));
  EXPECT_EQ(ReadSectorNotes(after.data()).generated, "Scan_01, Mon Jan  1, 2024");
  // The line end typed as LF is stored as CR, and the list's notes column shows the stored form.
  EXPECT_EQ(ReadSectorNotes(after.data()).notes, "new\rnotes");
  EXPECT_EQ(fm->List()->findItems("Scan_01", Qt::MatchExactly, 1).value(0)->text(5).toStdString(), "new\rnotes");

  // The camera keeps them: a new window after a power cycle shows them.
  fm->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // With the insert restarted and the camera object replaced, the notes shown next cannot come
  // from the old window or the old camera object.
  sim.Restart();
  delete gCamera;
  gCamera = new QVCamera();
  fm = Open();
  Select(fm, {"Scan_01"});
  AnswerNotesWindow(std::nullopt);
  fm->NotesButton()->click();
  fm->WaitUntilIdle();
  ASSERT_EQ(shown.size(), 2u);
  // Back in the window, the stored CR appears as LF again.
  EXPECT_EQ(shown[1].notes, "new\nnotes");
  // Cancel writes nothing.
  EXPECT_EQ(CountRequests(sim.Insert(), sim::RequestKind::SectorWrite), 0u);
}

// The notes button's icon is the same each time the file manager opens: a
// new one at every opening went into the pixmap cache when painted.
TEST_F(FileManagerNotesTest, TheNotesButtonShowsTheSameIconAtEveryOpening) {
  Add("A", "", "");
  qint64 first = 0;
  for (int opening = 0; opening < 3; ++opening) {
    QVFileManager* fm = Open();
    const QIcon icon = fm->NotesButton()->icon();
    ASSERT_FALSE(icon.isNull());
    // Copies of a QIcon share a cache key while a newly built icon gets another, so equal keys
    // show that the icon was reused.
    if (opening == 0) first = icon.cacheKey();
    EXPECT_EQ(icon.cacheKey(), first) << "opening " << opening;
    fm->close();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // A window surviving its close would make the next pass prove nothing about a new opening.
    ASSERT_EQ(gFileManager, nullptr);
  }
}

TEST_F(FileManagerNotesTest, NotesOnAnEmptyNotesAreaGetTheirCR) {
  const uint8_t n = Add("Scan_02", "", "");
  // The area says L = 0 and holds no CR at 257.
  sim.Insert().WithState([n](sim::CameraState& s) {
    s.disk[n * 512 + 256] = 0;
    // Any byte but CR will do here: with a CR already in place, the check after the edit could
    // pass without the write having supplied one.
    s.disk[n * 512 + 257] = 'x';
    return true;
  });
  QVFileManager* fm = Open();
  Select(fm, {"Scan_02"});
  AnswerNotesWindow(QStringLiteral("abc"));
  fm->NotesButton()->click();
  fm->WaitUntilIdle();
  const Sector after = SectorOnDisk(n);
  // The length byte counts the CR as well: 1 for the CR plus 3 for "abc" gives 4.
  EXPECT_EQ(after[256], 4);
  EXPECT_EQ(after[257], '\r');
  EXPECT_EQ(ReadSectorNotes(after.data()).notes, "abc");
}

TEST_F(FileManagerNotesTest, AnUnreadableHeaderIsReportedAndNeverWritten) {
  Add("Scan_03", "Scan_03, Tue", "notes");
  QVFileManager* fm = Open();
  Select(fm, {"Scan_03"});
  // Added after Open(), so that the listing is complete and the fault meets the read made for the
  // notes.
  sim.Insert().AddFault(*sim::ParseFault("no-reply request=sector-read"));
  AnswerNotesWindow(QStringLiteral("never"));
  fm->NotesButton()->click();
  fm->WaitUntilIdle();
  // The read comes before the window: when it fails, no window is opened and the prepared answer
  // is never used.
  EXPECT_TRUE(shown.empty());
  EXPECT_EQ(messages.Texts(), std::vector<std::string>{"The notes of Scan_03 could not be read from the camera."});
  EXPECT_EQ(CountRequests(sim.Insert(), sim::RequestKind::SectorWrite), 0u);
}

TEST_F(FileManagerNotesTest, ExportWritesTheSelectedImagesLastSelectedFirst) {
  const uint8_t a = Add("Alpha", "Alpha, Mon Jan  1, 2024, 12:00:00 PM", "first");
  const uint8_t b = Add("Beta", "Beta, Tue Jan  2, 2024", "second");
  Add("Gamma", "Gamma", "not selected");
  QVFileManager* fm = Open();
  Select(fm, {"Alpha", "Beta"});
  const fs::path report = folder.Path() / "notes.txt";
  // The temporary stream closes at the end of this statement, so the older report is complete on
  // disk before the export replaces it.
  std::ofstream(report) << "an older report";
  int asked = 0;
  GetFileManagerServices().askNotesReportPath = [&]() -> std::optional<std::string> {
    ++asked;
    return report.string();
  };
  fm->ExportButton()->click();
  fm->WaitUntilIdle();
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(messages.Texts().empty());
  EXPECT_FALSE(fm->Progress()->isVisible());

  const std::string text = ReadText(report);
  const size_t eol = text.find("\r\n");
  ASSERT_NE(eol, std::string::npos);
  // Only the start of the first line is compared, since the creation time after it varies. The
  // rest, from its CRLF on, is compared exactly.
  EXPECT_EQ(text.rfind("Pelorin Image Notes Created at ", 0), 0u) << text;
  // Rows in list order: Alpha, Beta (Beta is the last selected).
  const Sector sa = SectorOnDisk(a), sb = SectorOnDisk(b);
  EXPECT_EQ(text.substr(eol), NotesReportBlock(sb.data(), "", true) + NotesReportBlock(sa.data(), "", true));
  EXPECT_NE(text.find("Filename: Beta"), std::string::npos);
  EXPECT_LT(text.find("Filename: Beta"), text.find("Filename: Alpha"));
}

TEST_F(FileManagerNotesTest, ExportFailuresLeaveNothingPartial) {
  Add("Alpha", "Alpha, Mon", "first");
  Add("Beta", "Beta, Tue", "second");
  QVFileManager* fm = Open();
  Select(fm, {"Alpha", "Beta"});
  // Taken after listing and selecting, so that reads made for those do not count against the
  // cancelled export.
  const size_t readsBefore = CountRequests(sim.Insert(), sim::RequestKind::SectorRead);

  // Cancelled: nothing read, nothing written.
  GetFileManagerServices().askNotesReportPath = [] { return std::optional<std::string>(); };
  fm->ExportButton()->click();
  fm->WaitUntilIdle();
  EXPECT_EQ(CountRequests(sim.Insert(), sim::RequestKind::SectorRead), readsBefore);

  // A folder that is not there: reported with the path, no file.
  const fs::path missing = folder.Path() / "gone" / "notes.txt";
  GetFileManagerServices().askNotesReportPath = [&] { return std::optional<std::string>(missing.string()); };
  fm->ExportButton()->click();
  fm->WaitUntilIdle();
  EXPECT_EQ(messages.Texts(), std::vector<std::string>{"Could not write " + missing.string()});
  EXPECT_FALSE(fs::exists(missing.parent_path()));
  // An iterator equal to the end iterator means the folder is empty, so no temporary file was left
  // either.
  EXPECT_EQ(fs::directory_iterator(folder.Path()), fs::directory_iterator());
  messages.Clear();

  // An image whose header cannot be read is named and marked.
  const fs::path report = folder.Path() / "notes.txt";
  GetFileManagerServices().askNotesReportPath = [&] { return std::optional<std::string>(report.string()); };
  // Only the first sector read fails. Beta, as the last selected, is read first, so its block
  // carries the mark while Alpha's is written normally.
  sim.Insert().AddFault(*sim::ParseFault("no-reply request=sector-read nth=1 times=1"));
  fm->ExportButton()->click();
  fm->WaitUntilIdle();
  // An unreadable header does not stop the export or raise a message; the report itself records
  // it.
  EXPECT_TRUE(messages.Texts().empty());
  const std::string text = ReadText(report);
  EXPECT_NE(text.find("Filename: Beta\r\n(header could not be read)"), std::string::npos) << text;
  EXPECT_NE(text.find("Filename: Alpha\r\nCamera Notes"), std::string::npos) << text;
}

}  // namespace
