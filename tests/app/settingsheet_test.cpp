// The settings sheet in the running program: its pages and the Pano tab's
// bounce, the setting combos' New, Update and Delete with the name prompt,
// the combos following the settings files, Ctrl+'.' from a page, the
// placement of its window, and the Size page's typed values reaching the
// size model.

#include <gtest/gtest.h>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTabBar>
#include <QTest>

#include <deque>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/commands/MenuCommands.h"
#include "app/commands/SettingsFiles.h"
#include "app/dialogs/SettingNamePrompt.h"
#include "app/pages/CTabControls.h"
#include "app/pages/PageWidgets.h"
#include "app/pages/PanoPage.h"
#include "app/pages/QVPropertyPage.h"
#include "app/pages/SizePage.h"
#include "app/panel/CustomControls.h"
#include "app/panel/QVUIHandler.h"
#include "app/seams/AppServices.h"
#include "app/shell/QVCameraApp.h"
#include "app/shell/QVMainFrame.h"
#include "camera/QVCamera.h"
#include "imaging/CurveSetting.h"
#include "imaging/QVCurveEditor.h"
#include "imaging/QVSize.h"
#include "imaging/SettingsFile.h"
#include "imaging/SizeSetting.h"
#include "platform/Keys.h"
#include "platform/MessageService.h"
#include "platform/qt/Profile.h"
#include "tests/app/PreferencesSteps.h"
#include "tests/app/ProgramOnCamera.h"
#include "tests/support/SimulatedCamera.h"
#include "tests/support/TempDir.h"
#include "tests/support/qt/Pump.h"
#include "tests/support/qt/Screens.h"
#include "tests/support/qt/TabClick.h"
#include "tests/support/qt/WindowWait.h"
#include "view/QuorvelView.h"
#include "view/core/QVPanoControl.h"

namespace {

using testsupport::PumpFor;
using testsupport::PumpUntil;

QStringList Entries(const QComboBox* combo) {
  QStringList out;
  for (int i = 0; i < combo->count(); ++i) out << combo->itemText(i);
  return out;
}

// Counts the Ctrl+'.' key presses that reach a widget.
class AbortKeyCounter final : public QObject {
 public:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::KeyPress) {
      auto* key = static_cast<QKeyEvent*>(event);
      if (key->key() == Qt::Key_Period && (key->modifiers() & Qt::ControlModifier)) ++count;
    }
    return false;
  }
  int count = 0;
};

// A page of curve settings, as the Tone page has, on the program's list.
class CurveListPage final : public QVPropertyPage {
 public:
  CurveListPage() : QVPropertyPage(kTonePage, QStringLiteral("Curves")), combo(new QComboBox(this)) {
    WatchSettingCombo(combo);
  }
  void LoadSettingList() override {
    FillSettingCombo(combo, kSettingKindCurve, &gCameraApp->settings.list[imaging::kCurveList]);
  }
  QComboBox* combo;
};

class SheetTest : public testsupport::ProgramOnCameraTest {
 protected:
  void SetUp() override {
    ConnectCamera(FastCedar(), ScanData::kPattern);
    UseTestKeys();
    SettingNamePromptHook() = [this]() -> std::optional<std::string> {
      ++prompts;
      if (names.empty()) return std::nullopt;
      std::optional<std::string> next = names.front();
      names.pop_front();
      return next;
    };
  }
  void TearDown() override {
    EndProgram();
    SettingNamePromptHook() = nullptr;
    GetSettingsFileDialogHooks().choosePath = nullptr;
  }
  void Start() {
    ASSERT_NO_FATAL_FAILURE(Launch("sheet"));
    sheet = app->TabPanel()->Sheet();
    size = sheet->SizePage();
    combo = qobject_cast<QComboBox*>(size->Control(PPSize::kSettings));
  }
  // The user picks an entry of a combo with the keys.
  static void Choose(QComboBox* box, int entry) {
    ASSERT_TRUE(testsupport::ChooseComboEntry(box, entry)) << "entry " << entry;
  }
  int16_t CurrentSize() const { return app->currentSettingIndex[imaging::kSizeList]; }
  uint32_t SizeCount() const { return app->settings.list[imaging::kSizeList].GetCount(); }
  // Types into an edit of the Size page and moves the focus on.
  void TypeInto(int id, const QString& text) {
    auto* edit = qobject_cast<QLineEdit*>(size->Control(id));
    app->TabPanelWindow()->activateWindow();
    ClickSheetTab(QVPropertyPage::kSizePage);
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, text);
    // Losing the focus hands the value on.
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QCoreApplication::sendEvent(edit, &out);
  }
  // Tabs into an edit of the Size page and out again, typing nothing.
  void TabThrough(int id) {
    QWidget* edit = size->Control(id);
    QWidget* window = edit->window();
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window, testsupport::kWindowWaitMs));
    ASSERT_NO_FATAL_FAILURE(ClickSheetTab(QVPropertyPage::kSizePage));
    edit->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(edit->hasFocus());
    QTest::keyClick(edit, Qt::Key_Tab);
    ASSERT_FALSE(edit->hasFocus());
  }

  std::deque<std::string> names;
  int prompts = 0;
  CTabCtrlSheet* sheet = nullptr;
  PPSize* size = nullptr;
  QComboBox* combo = nullptr;
  testsupport::TempDir dir{"pelorin-sheet"};
};

TEST(SheetPlacementTest, ByControlPanelPosition) {
  struct Case {
    int position;
    QRect rect;
  } cases[] = {{0, {720, 200, 280, 231}}, {1, {0, 200, 280, 231}},   {2, {280, 0, 280, 231}},
               {3, {280, 569, 280, 231}}, {7, {720, 200, 280, 231}}, {-1, {720, 200, 280, 231}}};
  for (const Case& c : cases) EXPECT_EQ(CTabControls::Placement(c.position, 1000, 800), c.rect) << c.position;
}

TEST_F(SheetTest, FivePagesAndThePanoTabReturnsOutsideAPanoramaMode) {
  Start();
  ASSERT_EQ(sheet->count(), 5);
  QStringList titles;
  for (int i = 0; i < 5; ++i) titles << sheet->tabText(i);
  EXPECT_EQ(titles, (QStringList{"Size", "Color", "Tone", "Focus", "Pano"}));
  EXPECT_EQ(sheet->PanoPage(), sheet->Page(4));

  // Pages left are recorded; the Focus page leaves the record as it was.
  for (const auto& [page, left] : {std::pair{2, 0}, std::pair{1, 2}, std::pair{3, 1}, std::pair{1, 1}}) {
    ASSERT_NO_FATAL_FAILURE(ClickSheetTab(page));
    EXPECT_EQ(gLastLeftPage, left) << page;
  }

  // Outside a panorama mode the Pano page shows for a moment, then the page
  // the user came from is back.
  ASSERT_NO_FATAL_FAILURE(ClickSheetTab(4));
  ASSERT_TRUE(PumpUntil([&] { return sheet->currentIndex() == 1; }));
  EXPECT_EQ(gUIHandler->GetActivePageIndex(), 1);

  // In the Object mode it stays: panoramas on in the Preferences, the
  // Panorama button, the Pano page's Object tab.
  ASSERT_NO_FATAL_FAILURE(testsupport::SetPanoramasEnabled(true));
  ASSERT_NO_FATAL_FAILURE(testsupport::PressPanorama(*app));
  ASSERT_TRUE(testsupport::ClickOnTab(sheet->PanoPage()->Tabs()->tabBar(), 2));
  ASSERT_TRUE(IsObjectPanoMode());
  ASSERT_NO_FATAL_FAILURE(ClickSheetTab(1));
  ASSERT_NO_FATAL_FAILURE(ClickSheetTab(4));
  PumpFor(100);
  EXPECT_EQ(sheet->currentIndex(), 4);
}

TEST_F(SheetTest, ImageSizeMenuItemOpensTheSizePageWithItsCheckMark) {
  Start();
  ASSERT_NO_FATAL_FAILURE(ClickSheetTab(2));
  gMenuCommands->UpdateCommandStates();
  EXPECT_FALSE(gMenuCommands->Action(MenuCommands::kImageSize)->isChecked());
  EXPECT_TRUE(gMenuCommands->Trigger(MenuCommands::kImageSize));
  EXPECT_EQ(sheet->currentIndex(), 0);
  gMenuCommands->UpdateCommandStates();
  EXPECT_TRUE(gMenuCommands->Action(MenuCommands::kImageSize)->isChecked());
}

TEST_F(SheetTest, SizeComboFlows) {
  Start();
  // The start-up list: the built-in default, current and protected.
  ASSERT_EQ(SizeCount(), 1u);
  ASSERT_EQ(CurrentSize(), 1);
  EXPECT_EQ(Entries(combo), (QStringList{"New Setting ...", "Update Current Setting ...",
                                         "Can't delete current setting...", "Default Setting"}));
  EXPECT_EQ(combo->currentIndex(), 3);

  struct Step {
    const char* name;
    int choice;                      // entry chosen
    std::vector<std::string> typed;  // the prompt's answers (then Cancel)
    std::vector<bool> confirms;      // answers to "Delete ...?"
    uint32_t count;                  // list size after
    int16_t current;                 // current index after
    const char* shown;               // combo text after
    int promptsAsked;
  } steps[] = {
      {"New, cancelled", 0, {}, {}, 1, 1, "New Setting ...", 1},
      {"New, blank asked again", 0, {"", "   ", "Studio"}, {}, 2, 2, "Studio", 3},
      {"New, a name already there is refused", 0, {"Studio", "Studio 2"}, {}, 3, 3, "Studio 2", 2},
      {"Update of a protected setting makes a new one", -1, {"Wide"}, {}, 4, 4, "Wide", 1},
      {"Update of a changeable one stores into it", 1, {}, {}, 4, 4, "Wide", 0},
      {"Delete, cancelled", 2, {}, {false}, 4, 4, "Delete Current Setting ...", 0},
      {"Delete, confirmed: the first is current again", 2, {}, {true}, 3, 1, "Default Setting", 0},
      {"Delete of the first does nothing", 2, {}, {}, 3, 1, "Can't delete current setting...", 0},
      {"A named setting chosen", 4, {}, {}, 3, 2, "Studio", 0},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    names.assign(s.typed.begin(), s.typed.end());
    for (bool ok : s.confirms) messages.ScriptAnswer(ok);
    prompts = 0;
    if (s.choice < 0) {
      // Update with the protected default current (its entry chosen first).
      Choose(combo, 3);
      ASSERT_EQ(CurrentSize(), 1);
      Choose(combo, 1);
    } else {
      Choose(combo, s.choice);
    }
    EXPECT_EQ(SizeCount(), s.count);
    EXPECT_EQ(CurrentSize(), s.current);
    EXPECT_EQ(combo->currentText().toStdString(), s.shown);
    EXPECT_EQ(prompts, s.promptsAsked);
    EXPECT_EQ(combo->count(), static_cast<int>(SizeCount()) + 3);
  }
  // One message: the name that was there already; the two questions asked.
  EXPECT_EQ(messages.Texts().size(), 1u);
  EXPECT_EQ(messages.Questions(), (std::vector<std::string>{"Delete Wide?", "Delete Wide?"}));
  // A setting found by its name, and one whose name no entry shows yet: the
  // dispatcher's own entry, by hand (no control offers a setting by name).
  QVUIHandler::SelectSettingByType(*app->settings.Record(imaging::kSizeList, 3));
  EXPECT_EQ(combo->currentIndex(), 5);
  SizeSetting stray;
  stray.SetName("Stray");
  QVUIHandler::SelectSettingByType(stray);
  EXPECT_EQ(combo->currentText(), QStringLiteral("Stray"));
  combo->removeItem(combo->count() - 1);
  // Every entry names its setting.
  for (uint32_t i = 1; i <= SizeCount(); ++i)
    EXPECT_EQ(combo->itemText(static_cast<int>(i) + 2).toStdString(), app->settings.Record(imaging::kSizeList, i)->GetName());
}

// The first setting of a list is kept even when it is changeable (a file
// may hold only changeable ones): Delete with it current asks nothing and
// deletes nothing; the second one is deleted after the question.
TEST_F(SheetTest, DeleteKeepsTheFirstSettingEvenWhenItIsChangeable) {
  Start();
  const std::string file = (dir.Path() / "two sizes.kpx").string();
  std::ofstream(file, std::ios::binary) << "Quorvel Pelorin Settings File\r\nBeginSettingFile\r\n"
                                           "BeginSizeSetting\r\nSettingName \"A\"\r\nChangeable true\r\n"
                                           "OutputWidth 4\r\nEndSizeSetting\r\n"
                                           "BeginSizeSetting\r\nSettingName \"B\"\r\nChangeable true\r\n"
                                           "OutputWidth 5\r\nEndSizeSetting\r\nEndSettingFile\r\n";
  GetSettingsFileDialogHooks().choosePath = [&](bool) { return std::optional<std::string>(file); };
  ASSERT_TRUE(gMenuCommands->Trigger(MenuCommands::kLoadSettings));
  GetSettingsFileDialogHooks().choosePath = nullptr;
  ASSERT_EQ(SizeCount(), 2u);
  ASSERT_TRUE(app->settings.Record(imaging::kSizeList, 1)->IsChangeable());

  Choose(combo, 3);  // "A"
  ASSERT_EQ(CurrentSize(), 1);
  EXPECT_EQ(combo->itemText(2), QStringLiteral("Can't delete current setting..."));
  messages.ScriptAnswer(true);
  Choose(combo, 2);
  EXPECT_TRUE(messages.Questions().empty());
  EXPECT_EQ(SizeCount(), 2u);
  EXPECT_EQ(app->settings.Record(imaging::kSizeList, 1)->GetName(), "A");

  Choose(combo, 4);  // "B"
  EXPECT_EQ(combo->itemText(2), QStringLiteral("Delete Current Setting ..."));
  Choose(combo, 2);  // the answer scripted above
  EXPECT_EQ(messages.Questions(), std::vector<std::string>{"Delete B?"});
  EXPECT_EQ(SizeCount(), 1u);
  EXPECT_EQ(Entries(combo),
            (QStringList{"New Setting ...", "Update Current Setting ...", "Can't delete current setting...", "A"}));
}

TEST_F(SheetTest, UpdateStoresTheLiveSizeUnderTheSameName) {
  Start();
  names = {"Half"};
  Choose(combo, 0);
  ASSERT_EQ(CurrentSize(), 2);
  // The live size by hand: SizePageReadoutsAndTypedValuesReachTheModel types widths.
  const double half = gSize->GetOutputWidth() / 2;
  ASSERT_TRUE(gSize->SetOutputWidth(half));
  const double width = gSize->GetOutputWidth();
  Choose(combo, 1);
  auto* record = static_cast<SizeSetting*>(app->settings.Record(imaging::kSizeList, 2));
  EXPECT_EQ(record->GetName(), "Half");
  // Applied again elsewhere, the record gives the width stored.
  Choose(combo, 3);  // "Default Setting"
  ASSERT_EQ(CurrentSize(), 1);
  EXPECT_NE(gSize->GetOutputWidth(), width);
  Choose(combo, 4);
  EXPECT_DOUBLE_EQ(gSize->GetOutputWidth(), width);
  EXPECT_EQ(combo->currentIndex(), 4);
}

TEST_F(SheetTest, CurveListKeepsItsFirstTwoSettings) {
  Start();
  CurveListPage page;
  page.LoadSettingList();
  SettingsArray& curves = app->settings.list[imaging::kCurveList];
  // Five curve settings, the last three changeable; the protected ones by
  // hand (only a settings file brings them).
  while (curves.GetCount() < 2) {
    auto extra = std::make_unique<CurveSetting>();
    gCurveEditor->StoreInSetting(*extra);
    extra->SetName("Base " + std::to_string(curves.GetCount()));
    extra->ClearChangeable();
    AppendSettingToList(std::move(extra));
  }
  for (const char* name : {"C3", "C4", "C5"}) {
    names = {name};
    Choose(page.combo, 0);
  }
  ASSERT_EQ(curves.GetCount(), 5u);
  ASSERT_EQ(page.combo->count(), 8);
  EXPECT_EQ(page.combo->currentText(), QStringLiteral("C5"));
  EXPECT_EQ(page.combo->itemText(2), QStringLiteral("Delete Current Setting ..."));

  // Update with the first current does nothing (no prompt, no new setting).
  // A setting made current by choosing its entry (setting k at entry k + 2).
  Choose(page.combo, 3);
  prompts = 0;
  Choose(page.combo, 1);
  EXPECT_EQ(prompts, 0);
  EXPECT_EQ(curves.GetCount(), 5u);
  EXPECT_EQ(page.combo->itemText(2), QStringLiteral("Can't delete current setting..."));
  // Delete with the second current does nothing and asks nothing; the
  // combo says so for the second curve setting as for the first, and offers
  // Delete from the third on.
  Choose(page.combo, 4);
  EXPECT_EQ(page.combo->itemText(2), QStringLiteral("Can't delete current setting..."));
  Choose(page.combo, 5);
  EXPECT_EQ(page.combo->itemText(2), QStringLiteral("Delete Current Setting ..."));
  Choose(page.combo, 4);
  Choose(page.combo, 2);
  EXPECT_EQ(curves.GetCount(), 5u);
  EXPECT_TRUE(messages.Questions().empty());

  // Deleting the fifth: the second is current and applied, entry 4 selected.
  Choose(page.combo, 7);
  messages.ScriptAnswer(true);
  Choose(page.combo, 2);
  EXPECT_EQ(curves.GetCount(), 4u);
  EXPECT_EQ(app->currentSettingIndex[imaging::kCurveList], 2);
  EXPECT_EQ(page.combo->currentIndex(), 4);
  EXPECT_EQ(page.combo->count(), 7);
  EXPECT_EQ(messages.Questions(), std::vector<std::string>{"Delete C5?"});

  // Removal without any test (the lists being emptied): entry and record go.
  // The dispatcher's own entry: no control empties a list.
  QVUIHandler::RemoveSettingAt(curves, 1, page.combo);
  EXPECT_EQ(curves.GetCount(), 3u);
  EXPECT_EQ(page.combo->count(), 6);
  EXPECT_EQ(page.combo->itemText(3).toStdString(), app->settings.Record(imaging::kCurveList, 1)->GetName());
}

TEST_F(SheetTest, TheSizePageKeepsItsCombosInTheProfileWhenItGoes) {
  Start();
  Choose(qobject_cast<QComboBox*>(size->Control(PPSize::kUnits)), 3);
  Choose(qobject_cast<QComboBox*>(size->Control(PPSize::kPixelsPer)), 4);
  Choose(qobject_cast<QComboBox*>(size->Control(PPSize::kInsertDirection)), 1);
  testsupport::QuitProgram(app);
  EXPECT_EQ(GetProfileInt(QStringLiteral("Units"), -1), 3);
  EXPECT_EQ(GetProfileInt(QStringLiteral("Pixels Per"), -1), 4);
  EXPECT_EQ(GetProfileInt(QStringLiteral("Insert Direction"), -1), 1);
}

TEST_F(SheetTest, ANewSettingSurvivesSaveAndLoad) {
  Start();
  names = {"Studio"};
  Choose(combo, 0);
  // File > Save Settings, then File > Load Settings, the file chosen in their dialogs.
  const std::string path = (dir.Path() / "sheet.kpx").string();
  GetSettingsFileDialogHooks().choosePath = [&](bool) { return std::optional<std::string>(path); };
  ASSERT_TRUE(gMenuCommands->Trigger(MenuCommands::kSaveSettings));
  ASSERT_TRUE(std::ifstream(path).good());
  // Another program state: the setting deleted, then the file loaded.
  messages.ScriptAnswer(true);
  Choose(combo, 2);
  ASSERT_EQ(SizeCount(), 1u);
  EXPECT_FALSE(Entries(combo).contains(QStringLiteral("Studio")));
  ASSERT_TRUE(gMenuCommands->Trigger(MenuCommands::kLoadSettings));
  GetSettingsFileDialogHooks().choosePath = nullptr;
  EXPECT_EQ(Entries(combo), (QStringList{"New Setting ...", "Update Current Setting ...",
                                         "Delete Current Setting ...", "Default Setting", "Studio"}));
  EXPECT_EQ(combo->currentText(), QStringLiteral("Studio"));
  EXPECT_EQ(CurrentSize(), 2);
}

// The window's Ctrl+'.' (or, where the window does not take the key, the
// page handing it on) asks the view for its abort; the page's control never
// sees the key.
TEST_F(SheetTest, CtrlPeriodOnAPageReachesTheImageView) {
  Start();
  app->Frame()->activateWindow();
  ASSERT_TRUE(PumpUntil([&] { return QApplication::activeWindow() == app->Frame(); }));
  AbortKeyCounter counter;
  gView->installEventFilter(&counter);
  auto* width = size->Control(PPSize::kWidth);
  const QString before = qobject_cast<QLineEdit*>(width)->text();
  ASSERT_FALSE(gView->State().IsAbortRequested());
  QTest::keyClick(width, Qt::Key_Period, Qt::ControlModifier);
  EXPECT_TRUE(gView->State().IsAbortRequested());
  EXPECT_EQ(qobject_cast<QLineEdit*>(width)->text(), before);
  // Other keys stay with the page.
  const int atView = counter.count;
  QTest::keyClick(width, Qt::Key_5);
  EXPECT_EQ(counter.count, atView);
  gView->removeEventFilter(&counter);
}

TEST_F(SheetTest, MenuShortcutsWorkFromAPage) {
  Start();
  app->Frame()->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(app->Frame(), testsupport::kWindowWaitMs));
  ASSERT_NO_FATAL_FAILURE(ClickSheetTab(QVPropertyPage::kSizePage));
  QWidget* width = size->Control(PPSize::kWidth);
  width->setFocus();
  const QString before = qobject_cast<QLineEdit*>(width)->text();
  QTest::keyClick(width, Qt::Key_1, Qt::ControlModifier);  // Display > Red
  EXPECT_EQ(gView->GetDisplayMode(), kDisplayRed);
  EXPECT_EQ(qobject_cast<QLineEdit*>(width)->text(), before);
  QTest::keyClick(width, Qt::Key_QuoteLeft, Qt::ControlModifier);  // Display > Color
  EXPECT_EQ(gView->GetDisplayMode(), kDisplayColor);
}

TEST(SizePageCleaningTest, TypedDimensions) {
  struct Case {
    const char* typed;
    bool pixels;
    double value;
    const char* written;  // nullptr: the text stays
  } cases[] = {
      {"32767.5", false, 32766, "32766.0"}, {"-5", false, 0, "0.0"},      {"", false, 0, "0.0"},
      {"   ", true, 0, "0.0"},              {"1301", true, 1300, nullptr}, {"1", true, 1, nullptr},
      {"101.7", true, 100.7, nullptr},      {"3", true, 2, nullptr},       {"1.5", true, 1.5, nullptr},
      {"3", false, 3, nullptr},             {"abc", false, 0, nullptr},    {"  12.25", false, 12.25, nullptr},
      {"32766", true, 32766, nullptr},      {"32765", true, 32764, nullptr},
  };
  for (const Case& c : cases) {
    const PPSize::Cleaned out = PPSize::CleanDimension(c.typed, c.pixels);
    EXPECT_DOUBLE_EQ(out.value, c.value) << c.typed;
    EXPECT_EQ(out.text.has_value(), c.written != nullptr) << c.typed;
    if (c.written && out.text) {
      EXPECT_EQ(*out.text, c.written) << c.typed;
    }
  }
}

TEST(SizePageCleaningTest, TypedResolution) {
  struct Case {
    const char* typed;
    double value;
    const char* written;
  } cases[] = {{"0", 0.01, "0.01"},   {"2400", 1000, "1000.0"}, {"", 0.01, "0.01"},  {"x", 0.01, "0.01"},
               {"300", 300, nullptr}, {"0.01", 0.01, nullptr},  {"1000", 1000, nullptr}};
  for (const Case& c : cases) {
    const PPSize::Cleaned out = PPSize::CleanResolution(c.typed);
    EXPECT_DOUBLE_EQ(out.value, c.value) << c.typed;
    EXPECT_EQ(out.text.has_value(), c.written != nullptr) << c.typed;
    if (c.written && out.text) {
      EXPECT_EQ(*out.text, c.written) << c.typed;
    }
  }
}

TEST_F(SheetTest, SizePageReadoutsAndTypedValuesReachTheModel) {
  Start();
  // The read-outs fill the page at start-up.
  EXPECT_EQ(size->ControlText(PPSize::kWidth).trimmed().toStdString(),
            std::to_string(static_cast<long>(gSize->GetOutputWidth() + 0.5)));
  EXPECT_EQ(size->ControlText(PPSize::kResolution), QStringLiteral("  "));  // pixel units
  EXPECT_EQ(size->ControlText(PPSize::kUnits), QStringLiteral("pixels"));
  EXPECT_FALSE(size->ControlText(PPSize::kPixelDimension).isEmpty());
  EXPECT_FALSE(size->ControlText(PPSize::kFileSize).isEmpty());

  // An odd pixel width is handed on even; the model shows what it keeps.
  const double maxWidth = static_cast<double>(gSize->GetMaxOutputWidth());
  const long typed = static_cast<long>(maxWidth / 2) | 1;
  TypeInto(PPSize::kWidth, QString::number(typed));
  EXPECT_DOUBLE_EQ(gSize->GetOutputWidth(), static_cast<double>(typed - 1));
  EXPECT_EQ(size->ControlText(PPSize::kWidth).trimmed().toStdString(), std::to_string(typed - 1));
  EXPECT_FALSE(size->IsEdited());

  // Tabbing through without a change hands nothing on.  In inches the edits
  // show the size to 0.01: a resolution of 300.5 makes 900 pixels 2.995
  // inches, shown "3.00" as before, so neither text changes; "3.00" handed
  // on again would make the width 3 inches (901 pixels).
  auto* width = size->Control(PPSize::kWidth);
  auto* units = qobject_cast<QComboBox*>(size->Control(PPSize::kUnits));
  Choose(units, 1);
  TypeInto(PPSize::kResolution, QStringLiteral("300"));
  TypeInto(PPSize::kWidth, QStringLiteral("3"));
  TypeInto(PPSize::kHeight, QStringLiteral("3"));
  ASSERT_DOUBLE_EQ(gSize->GetOutputWidth(), 3.0);
  TypeInto(PPSize::kResolution, QStringLiteral("300.5"));
  ASSERT_EQ(size->ControlText(PPSize::kWidth), QStringLiteral("3.00"));
  ASSERT_EQ(size->ControlText(PPSize::kHeight), QStringLiteral("3.00"));
  const double shown = gSize->GetOutputWidth();
  ASSERT_NEAR(shown, 900 / 300.5, 1e-9);
  ASSERT_FALSE(size->IsEdited());
  ASSERT_NO_FATAL_FAILURE(TabThrough(PPSize::kWidth));
  EXPECT_DOUBLE_EQ(gSize->GetOutputWidth(), shown);
  TypeInto(PPSize::kResolution, QStringLiteral("300"));
  Choose(units, 0);

  // "feet" passes entry 2, which is unit code 7.
  Choose(units, 2);
  EXPECT_EQ(gSize->GetUnits(), QVSize::kFeet);
  EXPECT_TRUE(size->ControlText(PPSize::kWidth).contains(QLatin1Char('.')));
  // In inches a decimal comma typed is a decimal point, under any locale.
  Choose(units, 1);
  ASSERT_EQ(gSize->GetUnits(), QVSize::kInches);
  ASSERT_GT(gSize->GetMaxOutputWidth(), 12.5 * gSize->PixelsPerUnit());
  TypeInto(PPSize::kWidth, QStringLiteral("12,5"));
  EXPECT_DOUBLE_EQ(gSize->GetOutputWidth(), 12.5);
  EXPECT_EQ(size->ControlText(PPSize::kWidth), QStringLiteral("12.50"));
  Choose(units, 0);

  // Resolution typed as 0 becomes "0.01" in the edit before it is handed on.
  TypeInto(PPSize::kResolution, QStringLiteral("0"));
  EXPECT_GT(gSize->GetResolution(), 0.0);

  // The locks: the model's read-out sets the icons and the edits.
  auto* lock = qobject_cast<QPushButton*>(size->Control(PPSize::kLockFileSize));
  QTest::mouseClick(lock, Qt::LeftButton);
  EXPECT_TRUE(gSize->IsFileSizeLocked());
  EXPECT_EQ(PanelIconId(lock), 139);
  EXPECT_FALSE(width->isEnabled());
  size->EnableControls(true);
  EXPECT_FALSE(width->isEnabled());
  gUIHandler->DisableAllControls();
  EXPECT_FALSE(size->Control(PPSize::kUnits)->isEnabled());
  gUIHandler->EnableAllControls();
  EXPECT_TRUE(size->Control(PPSize::kUnits)->isEnabled());
  EXPECT_FALSE(width->isEnabled());
  QTest::mouseClick(lock, Qt::LeftButton);
  EXPECT_FALSE(gSize->IsFileSizeLocked());
  EXPECT_TRUE(width->isEnabled());
  EXPECT_EQ(PanelIconId(lock), 138);
  auto* ratio = qobject_cast<QPushButton*>(size->Control(PPSize::kLockCropRatio));
  QTest::mouseClick(ratio, Qt::LeftButton);
  EXPECT_TRUE(gSize->IsCropRatioLocked());
  EXPECT_EQ(PanelIconId(ratio), 139);
}

// The resolution is handed on only when the user changed its text: tabbing
// through the blank of pixel units, or through the edit after a change of
// the units, keeps it; the edit shows it again when the units leave pixels.
TEST_F(SheetTest, TabbingThroughTheResolutionKeepsItUnlessItWasTyped) {
  Start();
  auto* units = qobject_cast<QComboBox*>(size->Control(PPSize::kUnits));
  ASSERT_EQ(size->ControlText(PPSize::kResolution), QStringLiteral("  "));  // pixel units
  const double resolution = gSize->GetResolution();
  ASSERT_DOUBLE_EQ(resolution, 300.0);
  ASSERT_NO_FATAL_FAILURE(TabThrough(PPSize::kResolution));
  EXPECT_DOUBLE_EQ(gSize->GetResolution(), resolution);

  Choose(units, 1);  // pixels -> inches
  EXPECT_EQ(size->ControlText(PPSize::kResolution), QStringLiteral(" 300.00"));
  const double width = gSize->GetOutputWidth();
  ASSERT_NO_FATAL_FAILURE(TabThrough(PPSize::kResolution));
  EXPECT_DOUBLE_EQ(gSize->GetResolution(), resolution);
  EXPECT_DOUBLE_EQ(gSize->GetOutputWidth(), width);

  // Typed, it is cleaned and handed on; tabbing through again keeps it.
  TypeInto(PPSize::kResolution, QStringLiteral("0"));
  EXPECT_EQ(size->ControlText(PPSize::kResolution), QStringLiteral("   0.01"));
  EXPECT_DOUBLE_EQ(gSize->GetResolution(), 0.01);
  TypeInto(PPSize::kResolution, QStringLiteral("250"));
  EXPECT_DOUBLE_EQ(gSize->GetResolution(), 250.0);
  ASSERT_NO_FATAL_FAILURE(TabThrough(PPSize::kResolution));
  EXPECT_DOUBLE_EQ(gSize->GetResolution(), 250.0);

  Choose(units, 0);  // back to pixels: blank again
  EXPECT_EQ(size->ControlText(PPSize::kResolution), QStringLiteral("  "));
}

// The width edit as the user works it: a paste after the read-out's " 600"
// is checked, and opening the context menu is no loss of the focus (nothing
// is handed on, the text stays as typed); leaving the edit afterwards is.
TEST_F(SheetTest, TheWidthEditChecksAPasteAndKeepsTheFocusForItsContextMenu) {
  Start();
  auto* width = qobject_cast<QLineEdit*>(size->Control(PPSize::kWidth));
  TypeInto(PPSize::kWidth, QStringLiteral("600"));
  ASSERT_EQ(size->ControlText(PPSize::kWidth), QStringLiteral(" 600"));  // "%4.0f"
  QWidget* window = width->window();
  window->show();
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window, testsupport::kWindowWaitMs));
  ASSERT_NO_FATAL_FAILURE(ClickSheetTab(QVPropertyPage::kSizePage));
  width->setFocus(Qt::MouseFocusReason);
  ASSERT_TRUE(width->hasFocus());
  width->selectAll();
  QApplication::clipboard()->setText(QStringLiteral("600a/b"));
  QTest::keyClick(width, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(width->text(), QStringLiteral(" 600"));

  width->selectAll();
  QTest::keyClicks(width, QStringLiteral("800"));
  ASSERT_EQ(width->text(), QStringLiteral("800"));
  QContextMenuEvent menuAsked(QContextMenuEvent::Mouse, QPoint(5, 5), width->mapToGlobal(QPoint(5, 5)));
  QCoreApplication::sendEvent(width, &menuAsked);
  QWidget* menu = QApplication::activePopupWidget();
  ASSERT_NE(menu, nullptr);
  ASSERT_TRUE(PumpUntil([&] { return menu->isVisible(); }));
  EXPECT_DOUBLE_EQ(gSize->GetOutputWidth(), 600.0);
  EXPECT_EQ(width->text(), QStringLiteral("800"));
  EXPECT_FALSE(width->hasSelectedText());
  QTest::keyClick(menu, Qt::Key_Escape);
  ASSERT_TRUE(PumpUntil([&] { return !menu->isVisible() && width->hasFocus(); }));
  EXPECT_DOUBLE_EQ(gSize->GetOutputWidth(), 600.0);
  QTest::keyClick(width, Qt::Key_Tab);
  EXPECT_DOUBLE_EQ(gSize->GetOutputWidth(), 800.0);
}

// In inches the width reads "12.50"; pasting over it a text the rules
// refuse that is no longer (too many decimals, two points) changes nothing:
// leaving the edit hands nothing on, and the panel's size stays.
TEST_F(SheetTest, APasteOverTheWidthIsCheckedWhateverItsLength) {
  Start();
  auto* width = qobject_cast<QLineEdit*>(size->Control(PPSize::kWidth));
  QWidget* window = width->window();
  window->show();
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window, testsupport::kWindowWaitMs));
  ASSERT_NO_FATAL_FAILURE(ChooseSizeUnits(QVSize::kInches));
  QTest::mouseClick(width, Qt::LeftButton);
  ASSERT_TRUE(width->hasFocus());
  width->selectAll();
  QTest::keyClicks(width, QStringLiteral("12.5"));
  QTest::keyClick(width, Qt::Key_Tab);
  ASSERT_EQ(width->text(), QStringLiteral("12.50"));
  ASSERT_DOUBLE_EQ(gSize->GetOutputWidth(), 12.5);
  const QString shown = PageControlText(panel->Control(QVUIHandler::kImageSize));
  ASSERT_TRUE(shown.startsWith(QStringLiteral("12.50 x"))) << shown.toStdString();

  for (const char* pasted : {"1.234", "9.9.9", "1..2"}) {
    SCOPED_TRACE(pasted);
    QTest::mouseClick(width, Qt::LeftButton);
    ASSERT_TRUE(width->hasFocus());
    QTest::keyClick(width, Qt::Key_A, Qt::ControlModifier);
    QApplication::clipboard()->setText(QString::fromLatin1(pasted));
    ASSERT_EQ(QApplication::clipboard()->text(), QString::fromLatin1(pasted));
    QTest::keyClick(width, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(width->text(), QStringLiteral("12.50"));
    QTest::keyClick(width, Qt::Key_Tab);
    EXPECT_DOUBLE_EQ(gSize->GetOutputWidth(), 12.5);
    EXPECT_EQ(PageControlText(panel->Control(QVUIHandler::kImageSize)), shown);
  }
}

TEST_F(SheetTest, ATypedSizeHoldsThroughAPrescanAndTheCropFollowsIt) {
  Start();
  const double fullCrop = gSize->GetCropWidth();
  const long half = (static_cast<long>(gSize->GetMaxOutputWidth()) / 2) & ~1L;
  TypeInto(PPSize::kWidth, QString::number(half));
  ASSERT_DOUBLE_EQ(gSize->GetOutputWidth(), static_cast<double>(half));
  const double crop = gSize->GetCropWidth();
  EXPECT_LT(crop, fullCrop);
  ASSERT_NO_FATAL_FAILURE(ClickPanelButton(QVUIHandler::kPrescanButton));
  ASSERT_TRUE(PumpUntil(
      [&] { return gView->Prescan().Completed() == 1 && size->Control(PPSize::kUnits)->isEnabled(); }));
  EXPECT_DOUBLE_EQ(gSize->GetOutputWidth(), static_cast<double>(half));
  EXPECT_DOUBLE_EQ(gSize->GetCropWidth(), crop);
  EXPECT_EQ(size->ControlText(PPSize::kWidth).trimmed().toStdString(), std::to_string(half));
}

// Every caption and read-out of the Size page shows its whole text, and no
// two of its controls cover each other.
TEST_F(SheetTest, TheSizePageShowsItsTextsWhole) {
  Start();
  app->TabPanelWindow()->show();
  ASSERT_NO_FATAL_FAILURE(ClickSheetTab(QVPropertyPage::kSizePage));
  std::vector<QWidget*> shown;
  for (QWidget* w : size->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (w->isHidden() || (qobject_cast<QFrame*>(w) && !qobject_cast<QLabel*>(w))) continue;  // separators
    shown.push_back(w);
    auto* label = qobject_cast<QLabel*>(w);
    if (!label || label->text().isEmpty()) continue;
    EXPECT_GE(label->contentsRect().width(), label->fontMetrics().horizontalAdvance(label->text()))
        << label->text().toStdString();
  }
  for (size_t i = 0; i < shown.size(); ++i)
    for (size_t j = i + 1; j < shown.size(); ++j)
      EXPECT_FALSE(shown[i]->geometry().intersects(shown[j]->geometry()))
          << PageControlText(shown[i]).toStdString() << " | " << PageControlText(shown[j]).toStdString();
}

TEST_F(SheetTest, Screens) {
  Start();
  app->TabPanelWindow()->show();
  ASSERT_NO_FATAL_FAILURE(ClickSheetTab(QVPropertyPage::kSizePage));
  PumpFor(50);
  testsupport::SaveScreen(app->TabPanelWindow(), QStringLiteral("settings-sheet-size.png"));
  testsupport::SaveScreen(app->Frame(), QStringLiteral("settings-sheet-frame.png"));
}

}  // namespace
