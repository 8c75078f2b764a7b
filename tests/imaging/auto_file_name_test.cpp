// Automatic scan names, the cleaning of names the camera reports, and the
// exclusive creation of retrieved files inside their folder.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "imaging/AutoFileName.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using imaging::AutoNameState;

// Checks three steps of naming a file: counting up to the next automatic name, replacing a camera
// name that is not a plain file name, and claiming a free name on disk. The first two work on
// strings and the caller's state alone; the third runs in a temporary folder and is judged by what
// is left there. Reservation does its own checking of stem and extension, so it refuses a bad name
// even if the cleaning was skipped.
TEST(AutoFileName, NextNames) {
  struct Case {
    const char* name;
    AutoNameState state;
    std::string expected;
    int16_t numberAfter;
  };
  const Case cases[] = {
      {"padded to the length", {6, 1, "Scan", 2}, "Scan_07", 7},
      {"no zeros once the digits suffice", {99, 1, "Scan", 2}, "Scan_100", 100},
      {"step 0 is used as 1", {4, 0, "Scan", 3}, "Scan_005", 5},
      {"larger step", {10, 5, "Roll", 1}, "Roll_15", 15},
      {"long base cut to 62 - length", {0, 1, std::string(70, 'b'), 5}, std::string(57, 'b') + "_00001", 1},
      {"empty base", {0, 1, "", 2}, "_01", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The call writes the new number and step back into its argument, so each case works on a
    // copy.
    AutoNameState s = c.state;
    EXPECT_EQ(imaging::AdvanceAutoFileName(s), c.expected);
    EXPECT_EQ(s.fileNumber, c.numberAfter);
    // A step of 0 is corrected in the state itself, not just for this one name: 4 with step 0
    // gives 5 and leaves a usable step.
    EXPECT_NE(s.numberStep, 0);
  }
}

TEST(AutoFileName, HostileCameraNames) {
  struct Case {
    // A std::string rather than a char pointer, so that the row with an embedded zero byte keeps
    // all 8 bytes instead of ending after "nul".
    std::string raw;
    std::string clean;
  };
  const Case cases[] = {
      {"Harbour 3", "Harbour 3"},
      {"", "NeedLegalFileName"},
      {".", "NeedLegalFileName"},
      {"..", "NeedLegalFileName"},
      {"../../etc/passwd", "NeedLegalFileName"},
      {"a/b", "NeedLegalFileName"},
      {"back\\slash", "NeedLegalFileName"},
      {"tab\there", "NeedLegalFileName"},
      {"new\nline", "NeedLegalFileName"},
      {std::string("nul\0byte", 8), "NeedLegalFileName"},
      {"del\x7F", "NeedLegalFileName"},
      {"esc\x1B[31m", "NeedLegalFileName"},
      {"what?", "NeedLegalFileName"},
      {"c:drive", "NeedLegalFileName"},
      {"quote\"d", "NeedLegalFileName"},
      {"semi;colon", "NeedLegalFileName"},
      {"star*", "NeedLegalFileName"},
      {"pipe|", "NeedLegalFileName"},
      {"<angle>", "NeedLegalFileName"},
      {"...", "..."},  // only "." and ".." are special
      {"-rf", "-rf"},  // the file is never handed to a shell
      {"Caf\xE9", "Caf\xC3\xA9"},  // the camera's single-byte text as UTF-8
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.raw);
    bool illegal = false;
    EXPECT_EQ(imaging::CleanCameraName(c.raw, &illegal), c.clean);
    // One bad character replaces the whole name and sets the flag; converting a legal name to
    // UTF-8 does not count as illegal.
    EXPECT_EQ(illegal, c.clean == "NeedLegalFileName");
  }
}

TEST(AutoFileName, ReservationIsExclusiveAndStaysInTheFolder) {
  testsupport::TempDir dir("pelorin-names");
  const std::string folder = dir.Path().string();
  auto touch = [&](const std::string& leaf, const std::string& content) {
    std::ofstream(dir.Path() / leaf) << content;
  };
  touch("Harbour.tif", "old");
  touch("Harbour_1.tif", "older");
  // A link in the way is never followed: its target stays untouched.
  const fs::path outside = dir.Path() / "outside";
  fs::create_directory(outside);
  std::ofstream(outside / "target") << "keep";
  fs::create_symlink(outside / "target", dir.Path() / "Link.tif");

  auto r = imaging::ReserveFileInFolder(folder, "Harbour", ".tif");
  ASSERT_EQ(r.result, imaging::ReservedFile::Result::Ok);
  EXPECT_EQ(r.path, (dir.Path() / "Harbour_2.tif").string());
  // The reservation creates the file, empty, so the name is already taken when the caller comes to
  // write.
  EXPECT_EQ(fs::file_size(r.path), 0u);
  std::string text;
  std::ifstream(dir.Path() / "Harbour.tif") >> text;
  EXPECT_EQ(text, "old");

  r = imaging::ReserveFileInFolder(folder, "Link", ".tif");
  ASSERT_EQ(r.result, imaging::ReservedFile::Result::Ok);
  EXPECT_EQ(r.path, (dir.Path() / "Link_1.tif").string());
  // If this read failed, text would still hold "old" and the check below would fail too.
  std::ifstream(outside / "target") >> text;
  EXPECT_EQ(text, "keep");

  // Uncleaned names and missing folders are refused before anything is made.
  for (const char* stem : {"..", "", "a/b", "../outside/target"}) {
    SCOPED_TRACE(stem);
    r = imaging::ReserveFileInFolder(folder, stem, ".tif");
    EXPECT_EQ(r.result, imaging::ReservedFile::Result::Failed);
  }
  // The stem is legal here; the extension alone, with its slashes, must cause the refusal.
  EXPECT_EQ(imaging::ReserveFileInFolder(folder, "x", "/../y").result, imaging::ReservedFile::Result::Failed);
  EXPECT_EQ(imaging::ReserveFileInFolder((dir.Path() / "missing").string(), "Harbour", ".tif").result,
            imaging::ReservedFile::Result::FolderMissing);
  size_t files = 0;
  // The folder "outside" is neither a file nor a link and is not entered, so its target is not
  // counted. Link.tif counts once, though both tests hold for it.
  for (const auto& e : fs::directory_iterator(dir.Path())) files += e.is_regular_file() || e.is_symlink();
  EXPECT_EQ(files, 5u);  // the three made before and the two reserved

  // Root is not bound by the permission bits, so the refusal could not be provoked.
  if (::geteuid() != 0) {  // an unwritable folder: the error, not a loop
    fs::permissions(dir.Path(), fs::perms::owner_read | fs::perms::owner_exec);
    r = imaging::ReserveFileInFolder(folder, "New", ".tif");
    // Access is restored before the checks, so the folder is writable again whatever they find.
    fs::permissions(dir.Path(), fs::perms::owner_all);
    EXPECT_EQ(r.result, imaging::ReservedFile::Result::Failed);
    EXPECT_EQ(r.error, EACCES);
  }
}

}  // namespace
