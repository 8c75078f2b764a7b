// The File Manager's list without a window: the texts of each column (camera
// names and notes in ISO 8859-1, numbers under a decimal-comma locale), the
// order of the rows for each sort column and direction, the newest image and
// the retrieval after a scan's choice, the deletion's questions and its
// failures on the simulated insert, and a request's settings.

#include <gtest/gtest.h>

#include <locale.h>
#include <cstring>
#include <string>
#include <vector>

#include "camera/CameraError.h"
#include "camera/CameraTime.h"
#include "camera/QVCamera.h"
#include "platform/MessageService.h"
#include "tests/support/DecimalCommaLocale.h"
#include "tests/support/SimulatedCamera.h"
#include "tests/support/StoredImages.h"
#include "view/core/FileManagerList.h"

using testsupport::StoredImageSpec;

namespace {

constexpr uint16_t kFree = 255;

// A directory entry as the camera lists it; `notes` go into its header copy.
CameraDirectoryEntry Entry(const std::string& name, uint16_t size, uint32_t timeStamp, const std::string& notes = "",
                           uint16_t format = 0x6C, uint16_t headerSector = 0) {
  CameraDirectoryEntry e;
  std::memcpy(e.name, name.data(), std::min(name.size(), sizeof e.name));
  e.size = size;
  e.timeStamp = timeStamp;
  e.format = format;
  e.headerSector = headerSector;
  e.pixels = format == kFree ? 0 : 200;
  if (format != kFree) {
    StoredImageSpec spec;
    spec.notes = notes;
    const auto sector = testsupport::MakeHeaderSector(spec);
    std::memcpy(e.sector, sector.data(), sizeof e.sector);
  }
  return e;
}

FileManagerDirectory Directory(std::vector<CameraDirectoryEntry> entries) {
  FileManagerDirectory d;
  const int count = static_cast<int>(entries.size());
  d.Apply({std::move(entries), count});
  return d;
}

std::vector<int> AllRows(const FileManagerDirectory& d) {
  std::vector<int> rows;
  for (int i = 0; i < d.Count(); ++i) rows.push_back(i);
  return rows;
}

class FileManagerListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BeginCameraRun();
    gCamera = new QVCamera();  // the notes are taken from the header copies
  }
  void TearDown() override {
    delete gCamera;
    gCamera = nullptr;
    BeginCameraRun();
  }

  testsupport::SimulatedCamera sim;
  platform::RecordingMessageService messages;
  platform::ScopedMessageService scopedMessages{&messages};
};

// Each column's text, the same under a locale that writes a decimal comma.
TEST_F(FileManagerListTest, RowsShowEachColumnAsTheListDoes) {
  const uint32_t t = 3900000000u;
  const FileManagerDirectory d = Directory({
      Entry("Gro\xDF", 3, t, "caf\xE9 \xB5m"),  // Latin-1 name and notes
      Entry("", 5, 0, "", kFree),
      Entry("plain", 65535, 0),
      Entry(std::string(65, '\xE9'), 1, t),  // a name filling the entry
      Entry("", 12, 0, "", kFree),
  });
  struct Case {
    const char* locale;
    bool usb;
    std::vector<std::string> sizes;
    const char *freeText, *largestText;
  };
  const Case cases[] = {
      {"C",
       true,
       {" 12.0 MB", " 20.0 MB", "262140.0 MB", "  4.0 MB", " 48.0 MB"},
       "Total Avaliable MB:  68.0",
       "Largest Avaliable MB:  48.0"},
      {"C",
       false,
       {"  1.5 MB", "  2.5 MB", "32767.5 MB", "  0.5 MB", "  6.0 MB"},
       "Total Avaliable MB:   8.5",
       "Largest Avaliable MB:   6.0"},
      {"de_DE",
       false,
       {"  1.5 MB", "  2.5 MB", "32767.5 MB", "  0.5 MB", "  6.0 MB"},
       "Total Avaliable MB:   8.5",
       "Largest Avaliable MB:   6.0"},
  };
  std::string longName;
  for (int i = 0; i < 65; ++i) longName += "\xC3\xA9";
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.locale) + (c.usb ? " usb" : " scsi"));
    locale_t previous = nullptr;
    if (std::string(c.locale) != "C") {
      const locale_t german = testsupport::DecimalCommaLocale();
      if (!german) GTEST_SKIP() << testsupport::kNoDecimalCommaLocale;
      previous = uselocale(german);
    }
    const FileManagerRows rows = d.Rows(c.usb);
    if (previous) uselocale(previous);
    ASSERT_EQ(rows.rows.size(), 5u);
    std::vector<std::string> names, sizes, times, dates, notes;
    for (const auto& r : rows.rows) {
      names.push_back(r.name), sizes.push_back(r.size), times.push_back(r.time), dates.push_back(r.date);
      notes.push_back(r.notes);
    }
    EXPECT_EQ(names,
              (std::vector<std::string>{"Gro\xC3\x9F", "*** Available ***", "plain", longName, "*** Available ***"}));
    EXPECT_EQ(sizes, c.sizes);
    EXPECT_EQ(times, (std::vector<std::string>{FormatCameraTime(t), " ", " ", FormatCameraTime(t), " "}));
    EXPECT_EQ(dates, (std::vector<std::string>{FormatCameraDate(t), " ", " ", FormatCameraDate(t), " "}));
    EXPECT_EQ(notes, (std::vector<std::string>{"caf\xC3\xA9 \xC2\xB5m", "", "", "", ""}));
    EXPECT_EQ(rows.freeText, c.freeText);
    EXPECT_EQ(rows.largestText, c.largestText);
  }
}

// The count text, and no more rows than the camera said it lists.
TEST_F(FileManagerListTest, TheCountLimitsTheRows) {
  FileManagerDirectory d;
  d.Apply({{Entry("a", 1, 5), Entry("b", 1, 9)}, 7});
  EXPECT_EQ(d.Count(), 2);
  EXPECT_EQ(d.CountText(), "02   Items");
  d.Apply({{Entry("a", 1, 5), Entry("b", 1, 9)}, 1});
  EXPECT_EQ(d.Rows(true).rows.size(), 1u);
  EXPECT_EQ(d.Newest(), 0);  // the unlisted entry is not an image of the list
  EXPECT_EQ(d.Entry(1)->timeStamp, 9u);
  EXPECT_EQ(d.Entry(2), nullptr);
  d.Clear();
  EXPECT_EQ(d.CountText(), "00   Items");
  EXPECT_TRUE(d.Rows(true).rows.empty());
}

TEST_F(FileManagerListTest, RowsAreOrderedByColumnAndDirection) {
  // Names: case and the accented capitals fold, the micro sign folds to mu
  // (after every other letter); sizes and time stamps unsigned; notes byte by
  // byte as unsigned characters.
  const FileManagerDirectory d = Directory({
      Entry("beta", 300, 0xF0000000u, "zeta"),  // 0
      Entry("Alpha", 40000, 5, "\xE9t\xE9"),    // 1
      Entry("\xC9"
            "clair",
            300, 7, "Zeta"),              // 2  Éclair
      Entry("\xB5m", 2, 7, "zeta"),       // 3  µm
      Entry("", 12, 0, "", kFree),        // 4
      Entry("\xE9t\xE9", 1, 6, "alpha"),  // 5  été
      Entry("ALPHA", 9, 1, "alpha"),      // 6
      Entry("\xFF", 9, 1, "alph"),        // 7  ÿ
  });
  struct Case {
    int column;
    bool ascending;
    std::vector<int> order;
  };
  const Case cases[] = {
      {0, true, {0, 1, 2, 3, 4, 5, 6, 7}},  {0, false, {7, 6, 5, 4, 3, 2, 1, 0}},
      {1, true, {4, 1, 6, 0, 2, 5, 7, 3}},  // Alpha and ALPHA keep their order
      {1, false, {3, 7, 5, 2, 0, 1, 6, 4}}, {2, true, {5, 3, 6, 7, 4, 0, 2, 1}},
      {2, false, {1, 0, 2, 4, 6, 7, 3, 5}}, {3, true, {4, 6, 7, 1, 5, 2, 3, 0}},
      {3, false, {0, 2, 3, 5, 1, 6, 7, 4}}, {5, true, {4, 2, 7, 5, 6, 0, 3, 1}},  // a free slot has no notes
      {5, false, {1, 0, 3, 5, 6, 7, 2, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("column " + std::to_string(c.column) + (c.ascending ? " ascending" : " descending"));
    std::vector<int> rows = AllRows(d);
    d.Sort(rows, c.column, c.ascending);
    EXPECT_EQ(rows, c.order);
  }
  // A sort reorders the rows it is given, from the order they are in.
  std::vector<int> some{6, 1, 3};
  d.Sort(some, 1, true);
  EXPECT_EQ(some, (std::vector<int>{6, 1, 3}));
}

// The newest image: free slots aside, the first of equal time stamps; the
// retrieval after a scan takes it, or nothing.
TEST_F(FileManagerListTest, TheNewestImageIsTheFirstOfTheLatestTimeStamp) {
  const FileManagerDirectory d =
      Directory({Entry("old", 1, 100), Entry("new", 1, 300), Entry("", 1, 900, "", kFree), Entry("also new", 1, 300)});
  EXPECT_EQ(d.Newest(), 1);
  const auto chosen = d.AutomaticSelection();
  ASSERT_EQ(chosen.size(), 1u);
  EXPECT_STREQ(chosen[0].name, "new");
  const FileManagerDirectory none = Directory({Entry("", 1, 900, "", kFree)});
  EXPECT_EQ(none.Newest(), -1);
  EXPECT_TRUE(none.AutomaticSelection().empty());
  EXPECT_TRUE(FileManagerDirectory().AutomaticSelection().empty());
}

// What is asked before a deletion and which header sectors go, last selected
// first.
TEST_F(FileManagerListTest, ADeletionAsksOnceAndTakesTheLastSelectedFirst) {
  const std::string longName(65, '\xE9');
  const FileManagerDirectory d =
      Directory({Entry("one", 1, 1, "", 0x6C, 0x11), Entry("", 1, 0, "", kFree, 0x22),
                 Entry("Gro\xDF", 1, 2, "", 0x6C, 0xA3), Entry(longName, 1, 3, "", 0x6C, 0x40)});
  std::string longQuestion = "Delete ";
  for (int i = 0; i < 65; ++i) longQuestion += "\xC3\xA9";
  longQuestion += "?";
  struct Case {
    const char* what;
    std::vector<int> selected;
    std::vector<bool> answers;
    std::vector<std::string> questions;
    std::vector<uint16_t> sectors;
  };
  const Case cases[] = {
      {"nothing selected", {}, {}, {}, {}},
      {"a free slot alone", {1}, {}, {}, {}},
      {"one image, OK", {2}, {true}, {"Delete Gro\xC3\x9F?"}, {0xA3}},
      {"one image, Cancel", {2}, {false}, {"Delete Gro\xC3\x9F?"}, {}},
      {"a name filling the entry", {3}, {true}, {longQuestion}, {0x40}},
      {"several, OK", {0, 1, 2}, {true}, {"Delete 3 files?"}, {0xA3, 0x11}},
      {"several, Cancel", {2, 0}, {false}, {"Delete 2 files?"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    messages.Clear();
    for (const bool a : c.answers) messages.ScriptAnswer(a);
    EXPECT_EQ(ConfirmDeletion(d, c.selected), c.sectors);
    EXPECT_EQ(messages.Questions(), c.questions);
  }
}

// The deletion on the camera: its commands, and a failure anywhere (a
// refused command, also when a later one succeeds; a camera gone; none at
// all) means the list is not read again.
TEST_F(FileManagerListTest, ADeletionTheCameraRefusesIsNotFollowedByARefresh) {
  StoredImageSpec a, b;
  a.name = "one";
  b.name = "two";
  const uint8_t sa = testsupport::AddSceneImage(sim.Insert(), a);
  const uint8_t sb = testsupport::AddSceneImage(sim.Insert(), b);
  auto deletes = [&] {
    std::vector<std::string> out;
    for (const auto& c : sim.Insert().CommandsReceived())
      if (c.rfind("CDD", 0) == 0) out.push_back(c);
    return out;
  };
  char first[8], second[8];
  std::snprintf(first, sizeof first, "CDD%.2X", sb);
  std::snprintf(second, sizeof second, "CDD%.2X", sa);

  // The first of two refused: the second is still sent.
  sim.Insert().AddFault(*sim::ParseFault("error command=CDD code=33 times=1"));
  EXPECT_FALSE(DeleteOnCamera({sb, sa}));
  EXPECT_EQ(deletes(), (std::vector<std::string>{first, second}));
  EXPECT_FALSE(messages.Texts().empty());   // the camera layer's box
  EXPECT_EQ(ReadCameraListing().count, 3);  // "two", the slot of "one" and the free rest

  // The camera gone.
  sim.Insert().ClearFaults();
  sim.Insert().ClearLog();
  sim.Insert().AddFault(*sim::ParseFault("unplug"));
  EXPECT_FALSE(DeleteOnCamera({sa}));
  EXPECT_TRUE(ReadCameraListing().entries.empty());
  sim.Insert().ClearFaults();
  sim.Insert().Replug();

  // No camera.
  QVCamera* camera = gCamera;
  gCamera = nullptr;
  EXPECT_FALSE(DeleteOnCamera({sa}));
  EXPECT_TRUE(ReadCameraListing().entries.empty());
  gCamera = camera;
}

TEST_F(FileManagerListTest, ADeletionTheCameraAcceptsLeavesTheOthers) {
  StoredImageSpec a, b;
  a.name = "one";
  b.name = "two";
  const uint8_t sa = testsupport::AddSceneImage(sim.Insert(), a);
  testsupport::AddSceneImage(sim.Insert(), b);
  ASSERT_TRUE(DeleteOnCamera({sa}));
  FileManagerDirectory d;
  d.Apply(ReadCameraListing());
  std::vector<std::string> names;
  for (const auto& r : d.Rows(true).rows) names.push_back(r.name);
  EXPECT_EQ(names, (std::vector<std::string>{"*** Available ***", "two", "*** Available ***"}));
  EXPECT_TRUE(messages.Texts().empty());
}

// A request's settings: the boxes and the preferences; the tone panel's
// curve only for a manual request, and not asked for the retrieval after a
// scan.
TEST_F(FileManagerListTest, ARequestTakesTheBoxesThePreferencesAndThePanelCurve) {
  FileManagerPreferences prefs;
  prefs.saveScansFolder = "/tmp/Bilder \xC3\xA4";
  prefs.openWithApplication = "/usr/bin/viewer";
  prefs.programFolder = "/opt/pelorin";
  prefs.fileDescriptionType = 2;
  prefs.resolution = 254.5;
  prefs.resolutionUnit = 3;
  prefs.baselineISO = 200;
  prefs.versionText = "Version: 7.4.0";
  int asked = 0;
  auto panel = [&](PanelCurve& out) {
    ++asked;
    out.sixteenBitOutput = true;
    return true;
  };
  const RetrievalSettings manual = RequestSettings(prefs, {true, false, true}, false, panel);
  EXPECT_TRUE(manual.autoSave);
  EXPECT_FALSE(manual.openAfter);
  EXPECT_TRUE(manual.tags.autoRotate);
  EXPECT_EQ(manual.saveFolder, prefs.saveScansFolder);
  EXPECT_EQ(manual.openWithApplication, prefs.openWithApplication);
  EXPECT_EQ(manual.programFolder, prefs.programFolder);
  EXPECT_EQ(manual.tags.descriptionType, 2);
  EXPECT_EQ(manual.tags.resolution, 254.5);
  EXPECT_EQ(manual.tags.resolutionUnit, 3);
  EXPECT_EQ(manual.tags.baselineISO, 200);
  EXPECT_EQ(manual.tags.versionText, prefs.versionText);
  ASSERT_TRUE(manual.panelCurve);
  EXPECT_TRUE(manual.panelCurve->sixteenBitOutput);
  EXPECT_EQ(asked, 1);

  const RetrievalSettings automatic = RequestSettings(prefs, {false, true, false}, true, panel);
  EXPECT_FALSE(automatic.panelCurve);
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(automatic.openAfter);
  EXPECT_FALSE(RequestSettings(prefs, {}, false, [](PanelCurve&) { return false; }).panelCurve);
  EXPECT_FALSE(RequestSettings(prefs, {}, false, nullptr).panelCurve);
}

}  // namespace
