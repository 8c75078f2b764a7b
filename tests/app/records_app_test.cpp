// Setting records in the running program on the simulated camera.  Export
// Curve and Import Curve: the exported file's bytes, a changed curve brought
// back by the import (handles and the picture the user sees), the imported
// record handed to the curve list as the current curve setting, bad files, a
// file whose name cannot name a setting, a failing export that keeps the old file, and the refusal while a capture
// runs.  A tone-zone record applied to the histogram pane colours the picture.
#include <gtest/gtest.h>
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/commands/CurveFileCommands.h"
#include "app/commands/MenuCommands.h"
#include "app/pages/CTabControls.h"
#include "app/pages/TonePage.h"
#include "app/seams/Seams.h"
#include "app/shell/QVCameraApp.h"
#include "imaging/CurveSetting.h"
#include "imaging/QVCurveEditor.h"
#include "platform/MessageService.h"
#include "simulator/PrescanStreaming.h"
#include "tests/app/ProgramOnCamera.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/Files.h"
#include "tests/support/SimulatedCamera.h"
#include "tests/support/TempDir.h"
#include "tests/support/qt/ComboKeys.h"
#include "tests/support/qt/Pump.h"
#include "view/QVHistogram.h"
#include "view/QuorvelView.h"
#include "view/core/TileRenderer.h"

// Texts in failure messages as text.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace {

namespace fs = std::filesystem;
using M = MenuCommands;
using testsupport::PumpHandedOverCalls;
using testsupport::PumpUntil;

using testsupport::ReadFile;

// `text`, a zero byte and filler up to `size` bytes.
std::string Padded(const std::string& text, size_t size) {
  return text + '\0' + std::string(size - text.size() - 1, 'x');
}

using testsupport::WriteFile;

// The curve list as the settings lists will hold it: records appended, each
// the new last one.
struct RecordingCurveList final : SettingsListsSeam {
  RecordingCurveList() { SettingsListsSeamSlot().Install(this); }
  ~RecordingCurveList() override { SettingsListsSeamSlot().Remove(this); }
  int32_t AppendSetting(std::unique_ptr<QVSetting> record) override {
    records.push_back(std::move(record));
    return static_cast<int32_t>(13 + records.size());  // thirteen records before
  }
  std::vector<std::unique_ptr<QVSetting>> records;
};

class RecordsAppTest : public testsupport::ProgramOnCameraTest {
 protected:
  void SetUp() override {
    ending = Ending::kExitInstance;
    ASSERT_NO_FATAL_FAILURE(StartOnCamera("records", {.clockFactor = 50.0}));
    GetCurveFileServices().askPath = [this](bool save) {
      asked.push_back(save);
      return answer;
    };
  }
  void TearDown() override {
    GetCurveFileServices().askPath = nullptr;
    ProgramOnCameraTest::TearDown();
  }

  std::vector<std::pair<int, int>> Handles() const {
    CurvePoint p[7];
    const int n = gCurveEditor->GetHandles(p);
    std::vector<std::pair<int, int>> h;
    for (int i = 0; i < n; ++i) h.emplace_back(p[i].x, p[i].y);
    return h;
  }
  // A prescan from the menu, its picture rendered.
  void Prescan() {
    ASSERT_TRUE(gMenuCommands->Trigger(M::kPrescan));
    ASSERT_TRUE(PumpUntil([&] { return view->Prescan().Completed() == 1 && !view->Prescan().IsRunning(); }));
    ASSERT_TRUE(PumpUntil([&] { return RendererIdle(); }));
    ASSERT_TRUE(PumpHandedOverCalls());  // and the paint requests the pass handed over
  }
  bool RendererIdle() { return view->State().Renderer().GetPassState() == TileRenderer::kIdle; }
  // Colours at spots across the picture, in different tiles.
  std::vector<QColor> Colours() {
    const QImage shot = view->viewport()->grab().toImage();
    const QRect r = view->viewport()->rect();
    std::vector<QColor> c;
    for (const QPoint& at : {r.center(), r.center() / 3, r.center() * 5 / 3}) c.push_back(shot.pixelColor(at));
    return c;
  }
  static bool Near(const std::vector<QColor>& a, const std::vector<QColor>& b) {
    for (size_t i = 0; i < a.size(); ++i) {
      if (std::abs(a[i].red() - b[i].red()) > 2 || std::abs(a[i].green() - b[i].green()) > 2 ||
          std::abs(a[i].blue() - b[i].blue()) > 2)
        return false;
    }
    return true;
  }

  testsupport::TempDir dir{"pelorin-curve-files"};
  std::optional<std::string> answer;
  std::vector<bool> asked;
};

TEST_F(RecordsAppTest, ExportChangeImportRestoresTheCurveAndThePicture) {
  RecordingCurveList list;
  ASSERT_NO_FATAL_FAILURE(Prescan());
  const auto handles = Handles();
  const std::vector<QColor> original = Colours();

  const fs::path file = dir.Path() / "my curve.cur";
  answer = file.string();
  ASSERT_TRUE(gMenuCommands->Trigger(M::kExportCurve));
  EXPECT_EQ(asked, std::vector<bool>{true});
  const std::string bytes = ReadFile(file);
  // The live curve's numbers, each followed by one blank, no line end.
  std::string expected = std::to_string(handles.size()) + ' ';
  for (const auto& [x, y] : handles) expected += std::to_string(x) + ' ' + std::to_string(y) + ' ';
  EXPECT_EQ(bytes, expected);
  CurveFileHandles parsed;
  ASSERT_TRUE(ParseCurveFile(bytes, parsed));
  EXPECT_EQ(parsed.count, static_cast<int>(handles.size()));
  EXPECT_EQ(parsed.pairs[0][0], handles[0].first);

  // A changed curve changes what the user sees.
  gCurveEditor->ShiftRight();
  gCurveEditor->ShiftRight();
  ASSERT_NE(Handles(), handles);
  EXPECT_TRUE(PumpUntil([&] { return RendererIdle() && !Near(Colours(), original); }));

  // The import brings handles and picture back and hands over a record
  // named after the file as the new current curve setting.
  ASSERT_TRUE(gMenuCommands->Trigger(M::kImportCurve));
  EXPECT_EQ(Handles(), handles);
  EXPECT_TRUE(PumpUntil([&] { return RendererIdle() && Near(Colours(), original); }));
  ASSERT_EQ(list.records.size(), 1u);
  auto* record = dynamic_cast<CurveSetting*>(list.records[0].get());
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->GetName(), "my curve");
  EXPECT_EQ(record->count, handles.size());
  EXPECT_EQ(record->x[0], handles[0].first);
  EXPECT_EQ(app->currentSettingIndex[2], 14);
  EXPECT_TRUE(TakeMessages().empty());

  // Cancel does nothing.
  answer.reset();
  ASSERT_TRUE(gMenuCommands->Trigger(M::kImportCurve));
  ASSERT_TRUE(gMenuCommands->Trigger(M::kExportCurve));
  EXPECT_EQ(list.records.size(), 1u);
  EXPECT_TRUE(TakeMessages().empty());
}

// Through the program's own curve list: the imported record is the current
// curve setting and the Tone page's combo shows it, so "Update Current
// Setting ..." writes into it and into no other record.
TEST_F(RecordsAppTest, TheImportedCurveIsShownInTheTonePageCombo) {
  auto* combo = qobject_cast<QComboBox*>(app->TabPanel()->Sheet()->TonePage()->Control(PPTone::kSettings));
  ASSERT_NE(combo, nullptr);
  SettingsArray& curves = app->settings.list[imaging::kCurveList];
  const int32_t before = app->currentSettingIndex[imaging::kCurveList];
  ASSERT_GE(before, 1);
  CurveSetting* previous = nullptr;
  ASSERT_TRUE(curves.GetAt(static_cast<uint32_t>(before), previous));
  const auto previousX = previous->x;

  const fs::path file = dir.Path() / "soft.cur";
  WriteFile(file, "5 23 4 63 18 112 67 192 170 255 255 ");
  answer = file.string();
  ASSERT_TRUE(gMenuCommands->Trigger(M::kImportCurve));
  const int32_t count = static_cast<int32_t>(curves.GetCount());
  EXPECT_EQ(app->currentSettingIndex[imaging::kCurveList], count);
  EXPECT_EQ(combo->currentIndex(), count + 2);
  EXPECT_EQ(combo->currentText(), QStringLiteral("soft"));

  // The user changes the curve and picks "Update Current Setting ...".
  gCurveEditor->ShiftRight();
  ASSERT_TRUE(testsupport::ChooseComboEntry(combo, 1));
  CurveSetting* imported = nullptr;
  ASSERT_TRUE(curves.GetAt(static_cast<uint32_t>(count), imported));
  EXPECT_EQ(imported->GetName(), "soft");
  EXPECT_EQ(imported->x[0], Handles()[0].first);
  EXPECT_EQ(previous->x, previousX) << "the record current before is left as it was";
  EXPECT_EQ(combo->currentText(), QStringLiteral("soft"));
  EXPECT_TRUE(TakeMessages().empty());
}

TEST_F(RecordsAppTest, BadFilesChangeNothing) {
  RecordingCurveList list;
  gCurveEditor->ShiftRight();
  const auto handles = Handles();
  const int16_t current = app->currentSettingIndex[2];
  const auto table = gCurveEditor->Curve().GetTable();
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"empty.cur", ""},
      {"text.cur", "hello world"},
      {"six.cur", "6 1 1 2 2 3 3 4 4 5 5 6 6 "},
      {"short.cur", "7 30 3 80 28 113 56 "},
      {"picture.cur", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(4000, '\0')},
      // A whole curve, then a zero byte and more, 256 bytes in all: longer
      // than a curve file may be.
      {"long.cur", Padded("5 23 4 63 18 112 67 192 170 255 255 ", 256)},
  };
  for (const Case& c : cases) {
    WriteFile(dir.Path() / c.name, c.bytes);
    answer = (dir.Path() / c.name).string();
    ASSERT_TRUE(gMenuCommands->Trigger(M::kImportCurve));
    EXPECT_EQ(TakeMessages(), std::vector<std::string>{"Not a valid curve file"}) << c.name;
    EXPECT_EQ(Handles(), handles) << c.name;
    EXPECT_EQ(gCurveEditor->Curve().GetTable(), table) << c.name;
  }
  // A file that cannot be opened ends the command without a word.
  answer = (dir.Path() / "missing.cur").string();
  ASSERT_TRUE(gMenuCommands->Trigger(M::kImportCurve));
  EXPECT_TRUE(TakeMessages().empty());
  EXPECT_TRUE(list.records.empty());
  EXPECT_EQ(app->currentSettingIndex[2], current);

  // The same curve in 255 bytes is read.
  WriteFile(dir.Path() / "longest.cur", Padded("5 23 4 63 18 112 67 192 170 255 255 ", 255));
  answer = (dir.Path() / "longest.cur").string();
  ASSERT_TRUE(gMenuCommands->Trigger(M::kImportCurve));
  EXPECT_TRUE(TakeMessages().empty());
  EXPECT_EQ(Handles(), (std::vector<std::pair<int, int>>{{23, 4}, {63, 18}, {112, 67}, {192, 170}, {255, 255}}));
  EXPECT_EQ(list.records.size(), 1u);
}

// The record is named after the file, and the settings files keep names as
// quoted lines: a file whose name holds a double quote or a line break is
// refused with a message naming it and changes nothing; a quote in the
// folder alone does not reach the name.
TEST_F(RecordsAppTest, AFileWhoseNameCannotNameASettingIsRefused) {
  auto* combo = qobject_cast<QComboBox*>(app->TabPanel()->Sheet()->TonePage()->Control(PPTone::kSettings));
  ASSERT_NE(combo, nullptr);
  SettingsArray& curves = app->settings.list[imaging::kCurveList];
  const uint32_t count = curves.GetCount();
  const int32_t current = app->currentSettingIndex[imaging::kCurveList];
  const int entries = combo->count();
  const QString shown = combo->currentText();
  gCurveEditor->ShiftRight();
  const auto handles = Handles();
  const std::string curve = "5 23 4 63 18 112 67 192 170 255 255 ";
  struct Case {
    const char* file;
    const char* text;
  };
  const Case cases[] = {
      {"soft \"S\".cur", kCurveFileNameQuoteText},
      {"\".cur", kCurveFileNameQuoteText},
      {"two\nlines.cur", kCurveFileNameLineBreakText},
      {"ends in CR\r.cur", kCurveFileNameLineBreakText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    WriteFile(dir.Path() / c.file, curve);
    answer = (dir.Path() / c.file).string();
    ASSERT_TRUE(gMenuCommands->Trigger(M::kImportCurve));
    EXPECT_EQ(TakeMessages(), std::vector<std::string>{std::string(c.text) + "\n\n" + c.file});
    EXPECT_EQ(Handles(), handles);
    EXPECT_EQ(curves.GetCount(), count);
    EXPECT_EQ(app->currentSettingIndex[imaging::kCurveList], current);
    EXPECT_EQ(combo->count(), entries);
    EXPECT_EQ(combo->currentText(), shown);
  }

  const fs::path folder = dir.Path() / "\"quoted\" folder";
  fs::create_directory(folder);
  WriteFile(folder / "plain.cur", curve);
  answer = (folder / "plain.cur").string();
  ASSERT_TRUE(gMenuCommands->Trigger(M::kImportCurve));
  EXPECT_TRUE(TakeMessages().empty());
  ASSERT_EQ(curves.GetCount(), count + 1);
  CurveSetting* imported = nullptr;
  ASSERT_TRUE(curves.GetAt(count + 1, imported));
  EXPECT_EQ(imported->GetName(), "plain");
  EXPECT_EQ(combo->currentText(), QStringLiteral("plain"));
  EXPECT_EQ(Handles(), (std::vector<std::pair<int, int>>{{23, 4}, {63, 18}, {112, 67}, {192, 170}, {255, 255}}));
}

TEST_F(RecordsAppTest, FailedExportShowsAMessageAndKeepsTheOldFile) {
  const fs::path folder = dir.Path() / "locked";
  fs::create_directory(folder);
  const fs::path file = folder / "old.cur";
  const std::string old = "5 23 4 63 18 112 67 192 170 255 255 ";
  WriteFile(file, old);
  answer = file.string();
  gCurveEditor->ShiftRight();
  // The folder is read-only, and (for a user whom that does not stop) the
  // file-size limit cuts every write short.
  chmod(folder.c_str(), 0555);
  const bool triggered = testsupport::WithFileSizeLimit(8, [] { return gMenuCommands->Trigger(M::kExportCurve); });
  chmod(folder.c_str(), 0755);
  ASSERT_TRUE(triggered);
  const auto shown = TakeMessages();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].rfind("The curve file could not be written.", 0), 0u) << shown[0];
  EXPECT_EQ(ReadFile(file), old);
  std::vector<std::string> entries;
  for (const auto& e : fs::directory_iterator(folder)) entries.push_back(e.path().filename().string());
  EXPECT_EQ(entries, std::vector<std::string>{"old.cur"}) << "no temporary file is left";

  // The same export into a writable folder replaces the file.
  ASSERT_TRUE(gMenuCommands->Trigger(M::kExportCurve));
  EXPECT_EQ(ReadFile(file), gCurveEditor->ExportCurveText());
  EXPECT_TRUE(TakeMessages().empty());
}

TEST_F(RecordsAppTest, RefusedWhileACaptureRuns) {
  RecordingCurveList list;
  const fs::path file = dir.Path() / "c.cur";
  WriteFile(file, "5 23 4 63 18 112 67 192 170 255 255 ");
  answer = file.string();
  const auto handles = Handles();
  for (int state : {kCapturePrescanning, kCaptureScanning}) {
    view->State().SetCaptureState(state);
    ImportCurve(nullptr);
    ExportCurve(nullptr);
    EXPECT_EQ(TakeMessages(), (std::vector<std::string>{"Prescan/Scan in Progress", "Prescan/Scan in Progress"}));
  }
  view->State().SetCaptureState(kCaptureIdle);
  EXPECT_TRUE(asked.empty());
  EXPECT_EQ(Handles(), handles);
  EXPECT_EQ(ReadFile(file), "5 23 4 63 18 112 67 192 170 255 255 ");
  EXPECT_TRUE(list.records.empty());
}

TEST_F(RecordsAppTest, ToneZoneRecordColoursThePicture) {
  ASSERT_NE(gHistogram, nullptr);
  ASSERT_NO_FATAL_FAILURE(Prescan());
  const std::vector<QColor> original = Colours();
  ASSERT_FALSE(view->GetToneZones());
  ASSERT_TRUE(gMenuCommands->Trigger(MenuCommands::kToneZones));  // Display > Tone Zones
  ASSERT_TRUE(view->GetToneZones());

  // One zone over every level, in false colour: the whole picture is green.
  HistogramSetting green;
  green.count = 1;
  green.zones[0] = {255, MakeSettingColor(0, 255, 0), true};
  gHistogram->ApplySetting(&green);
  EXPECT_TRUE(PumpUntil([&] {
    const auto now = Colours();
    return RendererIdle() &&
           std::all_of(now.begin(), now.end(), [](const QColor& c) { return c == QColor(0, 255, 0); });
  }));
  // The same zone with its false colour off leaves the picture as it was.
  green.zones[0].falseColour = false;
  gHistogram->ApplySetting(&green);
  EXPECT_TRUE(PumpUntil([&] { return RendererIdle() && Near(Colours(), original); }));
  ASSERT_EQ(gHistogram->Zones().Zones().size(), 1u);
  const std::unique_ptr<HistogramSetting> live = gHistogram->CreateSettingFromSliders();
  EXPECT_EQ(live->count, 1);
  EXPECT_FALSE(live->zones[0].falseColour);
  EXPECT_TRUE(TakeMessages().empty());
}

}  // namespace
