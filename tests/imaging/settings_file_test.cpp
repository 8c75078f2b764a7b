// Settings files on small stand-in records: the reader's structure rules, the
// built-in defaults, the current-state block, write/read round trips, the
// built-in default text's figures and the replacing file writer.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "imaging/FileReplace.h"
#include "imaging/SettingsFile.h"
#include "tests/support/Files.h"
#include "tests/support/StandInSetting.h"
#include "tests/support/TempDir.h"

namespace imaging {
namespace {

using FakeRecord = testsupport::StandInSetting;

// The preferences: the four current-setting indices and one number.
struct FakePrefs : QVSetting {
  // Positions in the lists are counted from 1, so 0 here means that the preferences name no
  // current record. Read, Write and ApplyPreferences all use the list number as the subscript, so
  // the four elements must stay in the order of the list constants.
  int16_t index[kSettingListCount] = {0, 0, 0, 0};
  double number = 1;
  void Read(std::istream& in) override {
    static constexpr const char* keys[] = {"CurrentSizeSettingIndex", "CurrentExposureSettingIndex",
                                           "CurrentCurveSettingIndex", "CurrentHistoSettingIndex"};
    // The function tells ReadBlock whether it has taken a key. Each comma expression stores the
    // number first and then yields true. SettingName is answered with false here, and the record
    // still gets its name, as the default text test shows by reading back "Prefs".
    ReadBlock(in, "EndCameraSetting", [&](const std::string& key, const std::string& text) {
      for (int i = 0; i < kSettingListCount; ++i) {
        if (key == keys[i]) return ReadNumber(text, index[i]), true;
      }
      return key == "Number" ? (ReadNumber(text, number), true) : false;
    });
  }
  void Write(std::ostream& out) const override {
    // The Begin line comes first and the base class writes the name inside the block, where a
    // SettingName line belongs to the Begin line before it. The key texts must match those in Read
    // letter for letter, or the value would be lost on a round trip.
    WriteKeyword(out, "BeginCameraSetting");
    QVSetting::Write(out);
    WriteShort(out, "CurrentSizeSettingIndex", index[0]);
    WriteShort(out, "CurrentExposureSettingIndex", index[1]);
    WriteShort(out, "CurrentCurveSettingIndex", index[2]);
    WriteShort(out, "CurrentHistoSettingIndex", index[3]);
    WriteDouble(out, "Number", number);
    WriteKeyword(out, "EndCameraSetting");
  }
};

// The live state is one number per list; every call is logged.
struct FakeHost : SettingsFileHost {
  // The four numbers differ, so a value that lands in the wrong list, or a live number that should
  // have stayed alone, shows up in the checks.
  double live[kSettingListCount] = {10, 20, 30, 40};
  bool shift = false;
  bool noCurve = false;
  FakePrefs prefs;
  // The host does not own the lists. While the pointer is null, SelectSetting logs the call and
  // changes nothing, so a test must set it before reading if it wants selections to reach the live
  // numbers.
  SettingLists* lists = nullptr;  // what SelectSetting applies from
  std::vector<std::string> log;

  // The no-curve mode matters for the current state alone: with noCurve set, the curve's live
  // record becomes -1, the same mark CreateNoCurveSetting uses. A record made for any other use
  // keeps the live number.
  std::unique_ptr<QVSetting> CreateFromLive(int list, LiveUse use) override {
    auto record = std::make_unique<FakeRecord>(list, live[list]);
    if (use == LiveUse::kCurrentState && list == kCurveList && noCurve) record->value = -1;
    return record;
  }
  std::unique_ptr<QVSetting> CreateNoCurveSetting() override { return std::make_unique<FakeRecord>(kCurveList, -1); }
  // The downcast relies on the records being FakeRecord objects, as those from both factory
  // methods above are. FormatDouble keeps the log entry short, so 77 gives "state 2 77" and not
  // "state 2 77.000000".
  void ApplyCurrentState(int list, QVSetting& record) override {
    live[list] = static_cast<FakeRecord&>(record).value;
    log.push_back("state " + std::to_string(list) + " " + QVSetting::FormatDouble(live[list]));
  }
  // The call is logged before the record is looked up, so selecting index 0 in an empty list is
  // still visible as "select 1 0". No record is found then and the live number stays as it was.
  void SelectSetting(int list, int32_t index) override {
    log.push_back("select " + std::to_string(list) + " " + std::to_string(index));
    if (QVSetting* record = lists ? lists->Record(list, index) : nullptr)
      live[list] = static_cast<FakeRecord*>(record)->value;
  }
  void SettingAdded(int list, const QVSetting& record) override {
    log.push_back("added " + std::to_string(list) + " " + record.GetName());
  }
  QVSetting* Preferences() override { return &prefs; }
  // An index of 0 or below leaves the caller's value alone, so a list the preferences say nothing
  // about keeps the index that reading its records gave it.
  void ApplyPreferences(int32_t current[kSettingListCount]) override {
    log.push_back("prefs");
    for (int i = 0; i < kSettingListCount; ++i) {
      if (prefs.index[i] > 0) current[i] = prefs.index[i];
    }
  }
  void GatherPreferences() override { log.push_back("gather"); }
  bool IsShiftHeld() override { return shift; }
  std::string VersionText() override { return "Version: 1.2.3 - Jan  1 2000"; }
};

std::vector<std::string> Names(const SettingLists& lists, int list) { return testsupport::SettingNames(lists, list); }

std::string Block(int list, const std::string& name, double value) {
  return testsupport::StandInBlock(list, name, value);
}

// The list pointer is set before the read because the reader calls SelectSetting while it runs.
// The result is the reader's own: true when the file supplied something, false when the built-in
// defaults had to stand in.
bool Read(const std::string& text, SettingLists& lists, FakeHost& host) {
  host.lists = &lists;
  std::istringstream in(text);
  return ReadSettingsInto(&in, lists, host);
}

const std::string kHeader = "Quorvel Pelorin Settings File whatever\r\n";

TEST(SettingsFileRead, NothingReadGivesTheBuiltInDefaults) {
  // A header-only file, a file that could not be opened, and a valid file
  // read with Shift held all end with the same five records.
  const std::string valid = kHeader + "BeginSettingFile\r\n" + Block(kSizeList, "Mine", 1) +
                            "BeginCameraSetting\r\nNumber 9\r\nEndCameraSetting\r\nEndSettingFile\r\n";
  for (int variant = 0; variant < 3; ++variant) {
    SCOPED_TRACE(variant);
    FakeHost host;
    // This differs from the initial 30, so finding 33 in the second curve record below proves that
    // the default is made from the live state at the time of the read.
    host.live[kCurveList] = 33;
    SettingLists lists;
    host.lists = &lists;
    if (variant == 0) {
      EXPECT_FALSE(Read(kHeader + "EndSettingFile\r\n", lists, host));
    } else if (variant == 1) {
      EXPECT_FALSE(ReadSettingsInto(nullptr, lists, host));
    } else {
      // The file is valid, so any use of it would show: the size list would hold "Mine" and the
      // preferences' number would be 9 instead of 1.
      host.shift = true;
      EXPECT_FALSE(Read(valid, lists, host));
    }
    EXPECT_EQ(Names(lists, kSizeList), std::vector<std::string>{"Default Setting"});
    EXPECT_EQ(Names(lists, kExposureList), std::vector<std::string>{"Default Setting"});
    EXPECT_EQ(Names(lists, kCurveList), (std::vector<std::string>{"None 14 bit", "Default Setting"}));
    EXPECT_EQ(Names(lists, kHistogramList), std::vector<std::string>{"Default Setting"});
    // Records are numbered from 1 up to and including the count. The defaults are locked, unlike
    // an ordinary record read from a file.
    for (int list = 0; list < kSettingListCount; ++list) {
      for (uint32_t i = 1; i <= lists.list[list].GetCount(); ++i) EXPECT_FALSE(lists.Record(list, i)->IsChangeable());
    }
    EXPECT_EQ(static_cast<FakeRecord*>(lists.Record(kCurveList, 2))->value, 33);
    EXPECT_EQ(host.prefs.number, 1) << "the preferences stay as they were";
    // The order matters as much as the entries: all five records are added before the first
    // selection, so each selection finds its record. The last record of a list is selected, hence
    // 2 for the curves and 1 elsewhere. There is no "prefs" entry, because no preferences are
    // applied.
    EXPECT_EQ(host.log, (std::vector<std::string>{"added 0 Default Setting", "added 1 Default Setting",
                                                  "added 2 None 14 bit", "added 2 Default Setting",
                                                  "added 3 Default Setting", "select 0 1", "select 1 1",
                                                  "select 2 2", "select 3 1"}));
  }
}

TEST(SettingsFileRead, RecordsAppendAndThePreferencesSetTheCurrentIndices) {
  // A preferences-only file: no defaults, the preferences read and applied.
  {
    FakeHost host;
    SettingLists lists;
    // The preferences block alone makes the read succeed, even without an EndSettingFile line.
    // They are applied before the selections, since they may change the indices that are then
    // selected. With empty lists and no index given, each selection is 0.
    EXPECT_TRUE(Read(kHeader + "BeginCameraSetting\r\nNumber 9\r\nEndCameraSetting\r\n", lists, host));
    EXPECT_EQ(host.prefs.number, 9);
    for (const auto& list : lists.list) EXPECT_EQ(list.GetCount(), 0u);
    EXPECT_EQ(host.log, (std::vector<std::string>{"prefs", "select 0 0", "select 1 0", "select 2 0", "select 3 0"}));
  }
  // Records outside the current state go to their lists, each advancing its
  // index; the preferences' indices above 0 win; lines after EndSettingFile
  // are not read; a record without its End line ends with the file.
  FakeHost host;
  SettingLists lists;
  // The three exposure records bring that index to 3, then the preferences set it to 2, so E2 with
  // its value 2 becomes live. The curve index in the preferences is 0 and has no effect, so C3,
  // which follows the preferences block, ends up current with its value 6.
  const std::string text = kHeader + "BeginSettingFile\r\n" + Block(kExposureList, "E1", 1) +
                           Block(kExposureList, "E2", 2) + Block(kExposureList, "E3", 3) + Block(kCurveList, "C1", 4) +
                           Block(kCurveList, "C2", 5) +
                           "BeginCameraSetting\r\nCurrentExposureSettingIndex 2\r\nCurrentCurveSettingIndex 0\r\n"
                           "EndCameraSetting\r\n" +
                           Block(kCurveList, "C3", 6) + "EndSettingFile\r\n" + Block(kSizeList, "late", 7);
  EXPECT_TRUE(Read(text, lists, host));
  EXPECT_EQ(Names(lists, kExposureList), (std::vector<std::string>{"E1", "E2", "E3"}));
  EXPECT_EQ(Names(lists, kCurveList), (std::vector<std::string>{"C1", "C2", "C3"}));
  EXPECT_TRUE(Names(lists, kSizeList).empty());
  EXPECT_EQ(lists.current[kExposureList], 2);
  EXPECT_EQ(lists.current[kCurveList], 3) << "index 0 in the preferences leaves the count";
  EXPECT_EQ(host.live[kExposureList], 2);
  EXPECT_EQ(host.live[kCurveList], 6);

  FakeHost cut;
  SettingLists cutLists;
  // The text stops right after "Value 5", without a line end or an End line. The last line must
  // still count, so the cut record joins the list with both its name and its value.
  EXPECT_TRUE(Read(kHeader + Block(kSizeList, "whole", 1) + "BeginSizeSetting\r\nSettingName \"cut\"\r\nValue 5",
                   cutLists, cut));
  EXPECT_EQ(Names(cutLists, kSizeList), (std::vector<std::string>{"whole", "cut"}));
  EXPECT_EQ(static_cast<FakeRecord*>(cutLists.Record(kSizeList, 2))->value, 5);
}

// A list longer than 16 bits can count: every record is read and the
// current index is the last one, not a wrapped negative number.
TEST(SettingsFileRead, ListsPastThe16BitRangeKeepTheirIndices) {
  // The largest 16-bit signed number is 32767. An index of 40000 squeezed into that type would
  // come out as -25536, which names no record.
  constexpr int kRecords = 40000;
  std::string text = kHeader + "BeginSettingFile\r\n";
  // Each value equals the record's position, so the live number at the end tells which record was
  // applied.
  for (int i = 1; i <= kRecords; ++i) text += Block(kSizeList, "S" + std::to_string(i), i);
  text += "EndSettingFile\r\n";
  FakeHost host;
  SettingLists lists;
  ASSERT_TRUE(Read(text, lists, host));
  ASSERT_EQ(lists.list[kSizeList].GetCount(), static_cast<uint32_t>(kRecords));
  EXPECT_EQ(lists.current[kSizeList], kRecords);
  EXPECT_EQ(host.live[kSizeList], kRecords) << "the last record is the one applied";
  EXPECT_NE(std::find(host.log.begin(), host.log.end(), "select 0 40000"), host.log.end());
  EXPECT_EQ(lists.Record(kSizeList, kRecords)->GetName(), "S40000");
  // 32768 is the first position a signed 16-bit index cannot hold, so a wrap in the lookup would
  // show here first.
  EXPECT_EQ(lists.Record(kSizeList, 32768)->GetName(), "S32768");
}

TEST(SettingsFileRead, CurrentStateIsAppliedOnTopOfTheSelection) {
  // Only a curve in the block: only the curve changes; of two size records
  // the second is applied; none of them joins a list.
  FakeHost host;
  SettingLists lists;
  const std::string text = kHeader + Block(kSizeList, "S", 1) + Block(kCurveList, "C", 2) + "BeginCurrentState\r\n" +
                           Block(kCurveList, "", 77) + "EndCurrentState\r\nEndSettingFile\r\n";
  // Selecting S and C first makes the live numbers 1 and 2, and the block then raises the curve to
  // 77. Applied the other way round, the selection would overwrite the 77. No exposure record
  // appears anywhere, so that number stays at its initial 20.
  Read(text, lists, host);
  EXPECT_EQ(host.live[kSizeList], 1);
  EXPECT_EQ(host.live[kExposureList], 20);
  EXPECT_EQ(host.live[kCurveList], 77);
  EXPECT_EQ(host.log.back(), "state 2 77");
  EXPECT_EQ(lists.list[kCurveList].GetCount(), 1u);

  FakeHost twice;
  SettingLists twiceLists;
  // The log is checked as well as the live number: it must hold one "state 0 6" and no "state 0
  // 5", so the first record is dropped unapplied and not merely overwritten by the second.
  Read(kHeader + "BeginCurrentState\r\n" + Block(kSizeList, "", 5) + Block(kSizeList, "", 6) +
           "EndCurrentState\r\nEndSettingFile\r\n",
       twiceLists, twice);
  EXPECT_EQ(twice.live[kSizeList], 6);
  EXPECT_EQ(std::count(twice.log.begin(), twice.log.end(), "state 0 6"), 1);
  EXPECT_EQ(std::count(twice.log.begin(), twice.log.end(), "state 0 5"), 0);
  EXPECT_EQ(twiceLists.list[kSizeList].GetCount(), 0u);
}

TEST(SettingsFileWrite, WriteThenReadRestoresListsPreferencesAndLiveState) {
  FakeHost host;
  SettingLists lists;
  host.lists = &lists;
  // The awkward names check that a name cannot break the line structure. A quote inside ends the
  // name when it is read back, so the second becomes "b ". The CR and LF turn into two spaces, so
  // the third cannot forge an EndSettingFile line. The UTF-8 bytes pass through unchanged.
  const char* names[] = {"a", "b \"quoted\"", "c\r\nEndSettingFile", "Caf\xC3\xA9"};
  for (int list = 0; list < kSettingListCount; ++list) {
    for (int i = 0; i <= list; ++i) {
      // Each list gets one record more than the one before it. The values are exact in binary and
      // short enough for the six written digits, for example 3 * 10 + 3 + 0.125 = 33.125, so they
      // can be compared for equality after the round trip.
      auto record = std::make_unique<FakeRecord>(list, list * 10 + i + 0.125);
      record->SetName(names[i]);
      if (i == 1) record->ClearChangeable();
      // The list takes over the record, so the unique_ptr must give it up here, or the record
      // would be deleted twice.
      lists.list[list].Append(record.release());
    }
  }
  host.prefs.index[kCurveList] = 2;
  host.prefs.number = 1e-5;
  // Seven digits are one more than the file keeps, so this number comes back as 1.23457e6 and
  // shows the rounding of the written form.
  host.live[kHistogramList] = 1234567;
  host.noCurve = true;
  std::ostringstream out;
  WriteSettings(out, lists, host);
  // The header takes 60 characters with its line end. The B is the start of the next line, which
  // shows that nothing stands between the header and the first block.
  EXPECT_EQ(out.str().substr(0, 61),
            "Quorvel Pelorin Settings File Version: 1.2.3 - Jan  1 2000\r\nB");
  // Writing asks the host to gather its preferences once. It selects, applies and adds nothing, so
  // saving leaves the live state alone.
  EXPECT_EQ(host.log, std::vector<std::string>{"gather"});

  FakeHost back;
  SettingLists backLists;
  Read(out.str(), backLists, back);
  for (int list = 0; list < kSettingListCount; ++list) {
    ASSERT_EQ(backLists.list[list].GetCount(), static_cast<uint32_t>(list + 1));
    for (int i = 1; i <= list + 1; ++i) {
      const auto* a = static_cast<FakeRecord*>(lists.Record(list, i));
      const auto* b = static_cast<FakeRecord*>(backLists.Record(list, i));
      EXPECT_EQ(b->value, a->value);
      EXPECT_EQ(b->IsChangeable(), a->IsChangeable());
    }
  }
  EXPECT_EQ(Names(backLists, kHistogramList),
            (std::vector<std::string>{"a", "b ", "c  EndSettingFile", "Caf\xC3\xA9"}));
  EXPECT_EQ(back.prefs.number, 1e-5);
  // The curve list has three records, so 2 can have come from the saved preferences but not from
  // the record count.
  EXPECT_EQ(backLists.current[kCurveList], 2);
  // The selected size record holds 0.125. Finding 10 means that the saved live state was applied
  // after the selection.
  EXPECT_EQ(back.live[kSizeList], 10);
  EXPECT_EQ(back.live[kCurveList], -1) << "the live curve's no-curve mode";
  EXPECT_EQ(back.live[kHistogramList], 1.23457e6);
}

// The file's outline as the writer lays it out: the header, the lists in
// the order size, exposure, curve, tone zones (each in its own order), the
// preferences, the live state in the same kind order, the end lines.  Read
// back, an outline in another order gives the same lists, so only the text
// shows it.
TEST(SettingsFileWrite, BlocksAreLaidOutInTheirOrder) {
  FakeHost host;
  SettingLists lists;
  // The records are appended with their kinds mixed, so the order in the file has to come from the
  // writer. S1 before S2 and C1 before C2 check that the order within a kind is kept.
  const std::pair<int, const char*> records[] = {{kCurveList, "C1"},     {kSizeList, "S1"},
                                                 {kHistogramList, "H1"}, {kExposureList, "E1"},
                                                 {kSizeList, "S2"},      {kCurveList, "C2"}};
  for (const auto& [list, name] : records) {
    auto record = std::make_unique<FakeRecord>(list, 1);
    record->SetName(name);
    lists.list[list].Append(record.release());
  }
  std::ostringstream out;
  WriteSettings(out, lists, host);
  // Each Begin line with the name its block gives, and the end lines.
  std::vector<std::string> outline;
  std::istringstream in(out.str());
  std::string key, value;
  bool first = true;
  while (QVSetting::ReadLine(in, key, value)) {
    // The header is an ordinary line to ReadLine: its first word becomes the key and the rest the
    // value. Cutting the value at the first space leaves out the version text.
    if (first) {
      outline.push_back(key + " " + value.substr(0, value.find(' ')));
      first = false;
    } else if (key.rfind("Begin", 0) == 0 || key == "EndCurrentState" || key == "EndSettingFile") {
      outline.push_back(key);
    } else if (key == "SettingName" && !outline.empty()) {
      // A name is attached to the last outline entry, so it has to follow its own Begin line
      // directly among the kept lines. The value keeps its quotes, which is why an empty name
      // shows up as "".
      outline.back() += " " + value;
    }
  }
  EXPECT_EQ(outline, (std::vector<std::string>{
                         "Quorvel Pelorin",
                         "BeginSettingFile",
                         "BeginSizeSetting \"S1\"",
                         "BeginSizeSetting \"S2\"",
                         "BeginExposureSetting \"E1\"",
                         "BeginCurveSetting \"C1\"",
                         "BeginCurveSetting \"C2\"",
                         "BeginHistogramSetting \"H1\"",
                         "BeginCameraSetting \"\"",
                         "BeginCurrentState",
                         "BeginSizeSetting \"\"",
                         "BeginExposureSetting \"\"",
                         "BeginCurveSetting \"\"",
                         "BeginHistogramSetting \"\"",
                         "EndCurrentState",
                         "EndSettingFile",
                     }));
  // EndSettingFile has 14 characters and its line end 2, hence the 16.
  EXPECT_EQ(out.str().substr(out.str().size() - 16), "EndSettingFile\r\n") << "nothing after the end";
}

using testsupport::ReadFile;

TEST(SettingsFileDefaultText, FiguresStructureAndCurrentRecords) {
  const std::string text = ReadFile(std::filesystem::path(PELORIN_SOURCE_DIR) / "resources/settings/DefaultSettings.txt");
  ASSERT_FALSE(text.empty());
  size_t lines = 0, bareLineFeeds = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n') continue;
    ++lines;
    // A line feed at the very start has no character before it, so it is counted as bare without
    // looking at index -1.
    if (i == 0 || text[i - 1] != '\r') ++bareLineFeeds;
  }
  EXPECT_EQ(lines, 505u);
  EXPECT_EQ(bareLineFeeds, 0u);
  // Each line end is two characters, CR and LF. Taking away the number of lines leaves one for
  // each, so the whole file is 10392 + 505 = 10897 bytes.
  EXPECT_EQ(text.size() - lines, 10392u) << "characters, each line end counted once";
  EXPECT_EQ(text.back(), '\n');

  FakeHost host;
  SettingLists lists;
  EXPECT_TRUE(Read(text, lists, host));
  EXPECT_EQ(Names(lists, kSizeList), std::vector<std::string>{"Default Setting"});
  EXPECT_EQ(Names(lists, kExposureList),
            (std::vector<std::string>{"Default Setting", "Daylight New CCD", "Tungsten New CCD", "Daylight Old CCD",
                                      "Tungsten Old CCD"}));
  EXPECT_EQ(Names(lists, kCurveList),
            (std::vector<std::string>{"None 14 bit", "Default Setting", "flat 8 stops", "low contrast 8 stops",
                                      "chrome 7 stops", "chrome 6 stops", "straight 6 stops", "bent 6 stops",
                                      "bent 5 stops", "copy 4 stops", "ten stop S curve", "Repro 2.2 v2",
                                      "Repro 1.8 v2"}));
  EXPECT_EQ(Names(lists, kHistogramList),
            (std::vector<std::string>{"Default Setting", "10 Highlight Zones", "10 Step Full Range"}));
  EXPECT_EQ(host.prefs.GetName(), "Prefs");
  EXPECT_EQ(lists.current[kSizeList], 1);
  // The exposure, curve and tone zone lists have 5, 13 and 3 records, so indices 2, 8 and 1 show
  // that the preferences in the text override the record counts.
  EXPECT_EQ(lists.current[kExposureList], 2);
  EXPECT_EQ(lists.current[kCurveList], 8);
  EXPECT_EQ(lists.current[kHistogramList], 1);
  EXPECT_EQ(lists.Record(kCurveList, lists.current[kCurveList])->GetName(), "bent 6 stops");
  int states = 0;
  for (const auto& line : host.log) states += line.rfind("state ", 0) == 0;
  EXPECT_EQ(states, 4) << "one current-state record of each kind";
}

TEST(SettingsFileReplace, TheOldFileStaysUnlessEverythingWasWritten) {
  testsupport::TempDir dir;
  const std::filesystem::path file = dir.Path() / "Pelorin Prefs";
  // The folder is listed afresh at each call. A directory iterator gives no fixed order, so the
  // result is compared only while a single name is expected.
  const auto entries = [&] {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.Path())) names.push_back(e.path().filename());
    return names;
  };
  std::string error;
  // The first call creates the file and the second replaces it, so both the case with no old file
  // and the case with one are covered.
  ASSERT_TRUE(ReplaceFileWithText(file.string(), "old\r\n", &error)) << error;
  ASSERT_TRUE(ReplaceFileWithText(file.string(), "new\r\n", &error)) << error;
  EXPECT_EQ(ReadFile(file), "new\r\n");

  // The writer failed: nothing replaced, no temporary file left.
  EXPECT_FALSE(ReplaceFileWith(file.string(), [](std::ostream& out) { return out << "half", false; }, &error));
  EXPECT_EQ(ReadFile(file), "new\r\n");
  EXPECT_EQ(entries(), std::vector<std::string>{"Pelorin Prefs"});

  // A folder that does not exist, or a folder standing where the file goes.
  EXPECT_FALSE(ReplaceFileWithText((dir.Path() / "missing" / "x").string(), "x", &error));
  EXPECT_FALSE(error.empty());
  std::filesystem::create_directory(dir.Path() / "folder");
  EXPECT_FALSE(ReplaceFileWithText((dir.Path() / "folder").string(), "x", &error));
  EXPECT_TRUE(std::filesystem::is_directory(dir.Path() / "folder"));

  // A write that fails part way (the file-size limit, which holds for every
  // user): the old file stays whole.
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit previous{};
  getrlimit(RLIMIT_FSIZE, &previous);
  rlimit small = previous;
  // Only the soft limit is lowered, so the process may raise it again afterwards. The 10000
  // characters written below go past 4096, so part of the text can be written before the failure.
  small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool replaced = ReplaceFileWithText(file.string(), std::string(10000, 'x'), &error);
  // The limit is restored before any check runs, so that a failing check can still write its
  // output to a file.
  setrlimit(RLIMIT_FSIZE, &previous);
  EXPECT_FALSE(replaced);
  EXPECT_NE(error.find("Cannot write"), std::string::npos) << error;
  EXPECT_EQ(ReadFile(file), "new\r\n");
  // The folder made above has to go first, so that the listing holds the settings file alone and
  // any leftover temporary file would stand out.
  std::filesystem::remove_all(dir.Path() / "folder");
  EXPECT_EQ(entries(), std::vector<std::string>{"Pelorin Prefs"});
}

// A rewrite reached through symbolic links replaces the file they lead to and
// leaves the links; the file replaced keeps its mode.
TEST(SettingsFileReplace, ALinkIsWrittenThroughAndTheFileKeepsItsMode) {
  namespace fs = std::filesystem;
  // stat follows links, so this gives the mode of the file itself. The mask keeps the permission,
  // set-ID and sticky bits and drops the file type. The struct keyword is needed because a
  // function has the same name.
  const auto mode = [](const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
  };
  struct Case {
    const char* what;
    // An @ at the start of a target stands for the temporary folder, whose path is known only at
    // run time. Other targets are stored as written, and the system resolves them from the folder
    // that holds the link: ../kept/prefs in store leads to kept/prefs.
    std::vector<std::pair<const char*, const char*>> links;  // link name, what it names
    const char* file;                                        // the file written (relative to the folder)
    fs::perms perms;                                         // its mode before; none when it does not exist
  } cases[] = {
      {"a plain file of mode 600", {}, "prefs", fs::perms::owner_read | fs::perms::owner_write},
      {"a plain file of mode 640", {}, "prefs", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read},
      {"an absolute link", {{"prefs", "@/store/prefs"}}, "store/prefs", fs::perms::owner_read | fs::perms::owner_write},
      {"a relative link", {{"prefs", "store/prefs"}}, "store/prefs", fs::perms::owner_read | fs::perms::owner_write},
      {"a chain of links, the second relative to the first's folder",
       {{"prefs", "store/link"}, {"store/link", "../kept/prefs"}},
       "kept/prefs",
       fs::perms::owner_all},
      {"a link to nothing yet", {{"prefs", "store/new"}}, "store/new", fs::perms::none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::TempDir dir;
    fs::create_directories(dir.Path() / "store");
    fs::create_directories(dir.Path() / "kept");
    for (const auto& [link, names] : c.links) {
      // Skipping two characters removes both the @ and the slash. With the slash left in, the rest
      // would be an absolute path, and joining it would discard the temporary folder.
      const std::string to = names[0] == '@' ? (dir.Path() / (names + 2)).string() : names;
      fs::create_symlink(to, dir.Path() / link);
    }
    const fs::path file = dir.Path() / c.file;
    if (c.perms != fs::perms::none) {
      // The unnamed stream closes at the end of this statement, so the old text is in the file
      // before its mode is changed.
      std::ofstream(file) << "old";
      fs::permissions(file, c.perms);
    }
    std::string error;
    // Every case writes through the name "prefs", which is either the file itself or the first
    // link of the chain.
    ASSERT_TRUE(ReplaceFileWithText((dir.Path() / "prefs").string(), "new\r\n", &error)) << error;
    EXPECT_EQ(ReadFile(file), "new\r\n");
    for (const auto& [link, names] : c.links) EXPECT_TRUE(fs::is_symlink(dir.Path() / link)) << link;
    if (c.perms != fs::perms::none) {
      EXPECT_EQ(mode(file), static_cast<unsigned>(c.perms));
    }
    for (const char* folder : {"", "store", "kept"}) {
      for (const auto& e : fs::directory_iterator(dir.Path() / folder)) {
        // An entry whose name starts with a dot counts as a leftover temporary file. The iterator
        // skips the . and .. entries, so they cannot trip this check.
        EXPECT_NE(e.path().filename().string().front(), '.') << "left behind: " << e.path();
      }
    }
  }

  // Links that go round: nothing is written and the links stay.
  testsupport::TempDir dir;
  // A link may be made before its target exists, which is what lets the two point at each other.
  fs::create_symlink("b", dir.Path() / "a");
  fs::create_symlink("a", dir.Path() / "b");
  std::string error;
  EXPECT_FALSE(ReplaceFileWithText((dir.Path() / "a").string(), "x", &error));
  EXPECT_NE(error.find("Cannot follow"), std::string::npos) << error;
  EXPECT_TRUE(fs::is_symlink(dir.Path() / "a"));
  EXPECT_TRUE(fs::is_symlink(dir.Path() / "b"));

  // A writer that fails: the linked file keeps its text and the link stays.
  std::ofstream(dir.Path() / "kept") << "old";
  fs::create_symlink("kept", dir.Path() / "link");
  // No error string is passed here, so the argument is optional.
  EXPECT_FALSE(ReplaceFileWith((dir.Path() / "link").string(), [](std::ostream& out) { return out << "half", false; }));
  EXPECT_EQ(ReadFile(dir.Path() / "kept"), "old");
  EXPECT_TRUE(fs::is_symlink(dir.Path() / "link"));
}

}  // namespace
}  // namespace imaging
