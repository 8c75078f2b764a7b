// The Color and Tone pages in the running program on the simulated camera:
// typed filter and neutral values through the exposure model and back (also
// past the edit's context menu, into the prescan's header), the Color page's
// buttons, the meter list, Auto Balance on the scene's grey card after a
// prescan, the colour profile choice on the preferences (a file that is no
// profile, one whose tags are broken, a path the preferences could not keep,
// the program's own chooser, Load Settings), a profile the preferences name
// that cannot be used, dropped at start-up with the program's real message
// boxes, the Tone page's buttons over the curve editor, a handle dragged on
// the plot changing the displayed picture, and the Edit menu's items opening
// the pages.

#include <gtest/gtest.h>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <lcms2.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/commands/MenuCommands.h"
#include "app/commands/SettingsFiles.h"
#include "app/dialogs/SettingNamePrompt.h"
#include "app/pages/CTabControls.h"
#include "app/pages/ColorPage.h"
#include "app/pages/ColorProfiles.h"
#include "app/pages/PageIcons.h"
#include "app/pages/TonePage.h"
#include "app/panel/CustomControls.h"
#include "app/panel/QVUIHandler.h"
#include "app/shell/QVCameraApp.h"
#include "camera/QVCamera.h"
#include "imaging/QVCameraSetting.h"
#include "imaging/QVCurveEditor.h"
#include "imaging/QVExposure.h"
#include "imaging/ReadoutFormat.h"
#include "imaging/SamplePoints.h"
#include "platform/Keys.h"
#include "platform/MessageService.h"
#include "platform/qt/Profile.h"
#include "platform/qt/QtMessageService.h"
#include "simulator/PrescanStreaming.h"
#include "simulator/Scene.h"
#include "tests/app/PreferencesSteps.h"
#include "tests/app/ProgramOnCamera.h"
#include "tests/app/StartProgram.h"
#include "tests/support/ExternalTools.h"
#include "tests/support/SimulatedCamera.h"
#include "tests/support/TempDir.h"
#include "tests/support/qt/ComboKeys.h"
#include "tests/support/qt/FieldKeys.h"
#include "tests/support/qt/Pump.h"
#include "tests/support/qt/Screens.h"
#include "tests/support/qt/WindowWait.h"
#include "view/QVImagePalette.h"
#include "view/QuorvelView.h"
#include "view/TonePalette.h"

// Texts in failure messages as text.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace {

using testsupport::PumpFor;
using testsupport::PumpUntil;

// The bytes of an sRGB ICC profile.
std::vector<uint8_t> ProfileBytes(cmsHPROFILE p) {
  cmsUInt32Number n = 0;
  cmsSaveProfileToMem(p, nullptr, &n);
  std::vector<uint8_t> bytes(n);
  cmsSaveProfileToMem(p, bytes.data(), &n);
  cmsCloseProfile(p);
  return bytes;
}
std::vector<uint8_t> SrgbProfileBytes() { return ProfileBytes(cmsCreate_sRGBProfile()); }

// An sRGB profile whose header and tag directory are whole but whose tag
// data is zeroed: the header check passes, lcms2 cannot build a transform.
std::vector<uint8_t> BrokenTagsProfileBytes() {
  std::vector<uint8_t> bytes = SrgbProfileBytes();
  const size_t tags = size_t{bytes[128]} << 24 | size_t{bytes[129]} << 16 | size_t{bytes[130]} << 8 | bytes[131];
  std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(132 + 12 * tags), bytes.end(), uint8_t{0});
  return bytes;
}

void WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

int Spread(int a, int b, int c) { return std::max({a, b, c}) - std::min({a, b, c}); }

class PagesTest : public testsupport::ProgramOnCameraTest {
 protected:
  void SetUp() override {
    ConnectCamera();
    UseTestKeys();
    GetColorProfileServices().choose = [this](const std::string& folder) -> std::optional<std::string> {
      chooserFolders.push_back(folder);
      if (chosen.empty()) return std::nullopt;
      std::string next = chosen.front();
      chosen.erase(chosen.begin());
      return next;
    };
    ASSERT_NO_FATAL_FAILURE(Launch("pages"));
    sheet = app->TabPanel()->Sheet();
    color = sheet->ColorPage();
    tone = sheet->TonePage();
  }
  void TearDown() override {
    EndProgram();
    GetColorProfileServices().choose = nullptr;
  }

  QVEdit* Edit(int id) const { return qobject_cast<QVEdit*>(color->Control(id)); }
  QPushButton* ColorButton(int id) const { return qobject_cast<QPushButton*>(color->Control(id)); }
  QPushButton* ToneButton(int id) const { return qobject_cast<QPushButton*>(tone->Control(id)); }
  QComboBox* Profiles() const { return qobject_cast<QComboBox*>(color->Control(PPColor::kProfileCombo)); }
  QCheckBox* EmbedBox() const { return qobject_cast<QCheckBox*>(color->Control(PPColor::kEmbed)); }
  int MeterRows() const { return color->MeterModel().rowCount(); }

  // Types into an edit of the Color page as the user does: the focus comes
  // in, the text is replaced, the focus leaves.
  void TypeInto(int id, const QString& text) {
    QVEdit* edit = Edit(id);
    ASSERT_NO_FATAL_FAILURE(ClickSheetTab(QVPropertyPage::kColorPage));
    QFocusEvent in(QEvent::FocusIn, Qt::TabFocusReason);
    QCoreApplication::sendEvent(edit, &in);
    edit->selectAll();
    if (text.isEmpty()) {
      QTest::keyClick(edit, Qt::Key_Delete);
    } else {
      QTest::keyClicks(edit, text);
    }
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QCoreApplication::sendEvent(edit, &out);
  }
  // The user picks an entry of the profile combo.
  void ChooseProfile(int entry) { ASSERT_TRUE(testsupport::ChooseComboEntry(Profiles(), entry)); }
  QStringList ProfileEntries() const {
    QStringList out;
    for (int i = 0; i < Profiles()->count(); ++i) out << Profiles()->itemText(i);
    return out;
  }
  // A whole prescan, its end on the GUI thread and its rendering.
  void PrescanAndRender() {
    const int done = view->Prescan().Completed();
    ASSERT_NO_FATAL_FAILURE(ClickPanelButton(QVUIHandler::kPrescanButton));
    ASSERT_TRUE(PumpUntil([&] { return view->Prescan().Completed() >= done + 1 && !app->controlsDisabled; }));
    ASSERT_TRUE(PumpUntil([&] {
      return gSamplePoints->IsPlacingEnabled() && view->State().Renderer().GetPassState() == TileRenderer::kIdle;
    }));
  }
  // The grey card's middle in camera-orientation prescan pixels.
  std::pair<int, int> GreyCard() const {
    const ImageGeometry g = app->View()->State().Geometry();
    return {static_cast<int>(g.cameraWidth * (sim::kGreyCardLeft + sim::kGreyCardRight) / 2),
            static_cast<int>(g.cameraHeight * (sim::kGreyCardTop + sim::kGreyCardBottom) / 2)};
  }
  uint64_t DisplaySum() const {
    uint64_t sum = 0;
    app->View()->State().Buffers().WithDisplayImage([&](const uint8_t* d, int w, int h) {
      if (!d) return;
      for (size_t i = 0; i < static_cast<size_t>(w) * static_cast<size_t>(h) * 3; ++i) sum += d[i];
    });
    return sum;
  }

  std::vector<std::string> chosen;
  std::vector<std::string> chooserFolders;
  CTabCtrlSheet* sheet = nullptr;
  PPColor* color = nullptr;
  PPTone* tone = nullptr;
  testsupport::TempDir dir{"pelorin-pages"};
};

// --- typed values ------------------------------------------------------------------------------

TEST(ColorPageTextTest, EmptyAndOutOfRangeTextsAreReplaced) {
  struct Case {
    const char* text;
    bool filter;
    double value;
    const char* written;  // null: the text stays
  };
  const Case cases[] = {
      {"60", true, 50, "50.0"},       {"-70", true, -50, "-50.0"},   {"50", true, 50, nullptr},
      {"-50", true, -50, nullptr},    {"  3", true, 3, nullptr},     {"12.25", true, 12.25, nullptr},
      {"", true, 0, "0.0"},           {"   ", false, 0, "0.0"},      {"200", false, 130, "130.0"},
      {"130", false, 130, nullptr},   {"0", false, 0, nullptr},      {"129.99", false, 129.99, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.text + "\"");
    const PPColor::Reading r = c.filter ? PPColor::ReadText(c.text, PPColor::kFilterMax, PPColor::kFilterMin)
                                        : PPColor::ReadText(c.text, PPColor::kNeutralMax, PPColor::kNeutralMin);
    EXPECT_DOUBLE_EQ(r.value, c.value);
    EXPECT_EQ(r.text.has_value(), c.written != nullptr);
    if (c.written && r.text) {
      EXPECT_EQ(*r.text, c.written);
    }
  }
}

TEST_F(PagesTest, TypedFilterAndNeutralValuesGoThroughTheExposureModel) {
  for (int c = 0; c < 3; ++c) ASSERT_TRUE(gExposure->SetGain(c, 65.0));
  EXPECT_EQ(color->ControlText(PPColor::kNeutralGreen), QStringLiteral("65.0"));

  TypeInto(PPColor::kFilterRed, QStringLiteral("60"));
  EXPECT_EQ(color->ControlText(PPColor::kFilterRed), QStringLiteral("50.0"));
  EXPECT_DOUBLE_EQ(gExposure->GetRedFilterUnits(), 50.0);
  TypeInto(PPColor::kFilterRed, QStringLiteral("-70"));
  EXPECT_EQ(color->ControlText(PPColor::kFilterRed), QStringLiteral("-50.0"));
  EXPECT_DOUBLE_EQ(gExposure->GetRedFilterUnits(), -50.0);

  // A decimal comma typed is a decimal point, under any locale.
  TypeInto(PPColor::kFilterRed, QStringLiteral("12,5"));
  EXPECT_EQ(color->ControlText(PPColor::kFilterRed), QStringLiteral("12.5"));
  EXPECT_DOUBLE_EQ(gExposure->GetRedFilterUnits(), 12.5);

  TypeInto(PPColor::kNeutralGreen, QStringLiteral("200"));
  EXPECT_EQ(color->ControlText(PPColor::kNeutralGreen), QStringLiteral("130.0"));
  EXPECT_DOUBLE_EQ(gExposure->GetGreenGainUnits(), 130.0);
  TypeInto(PPColor::kNeutralGreen, QString());
  EXPECT_EQ(color->ControlText(PPColor::kNeutralGreen), QStringLiteral("0.0"));
  EXPECT_DOUBLE_EQ(gExposure->GetGreenGainUnits(), 0.0);
  // The neutral edits take no sign.
  TypeInto(PPColor::kNeutralGreen, QStringLiteral("-5"));
  EXPECT_EQ(color->ControlText(PPColor::kNeutralGreen), QStringLiteral("5.0"));
  EXPECT_DOUBLE_EQ(gExposure->GetGreenGainUnits(), 5.0);

  // The model's combined limit has the last word: red gain 100 with a red
  // filter of 50 is held at 80, and the edit shows what the model keeps.
  TypeInto(PPColor::kFilterRed, QStringLiteral("50"));
  TypeInto(PPColor::kNeutralRed, QStringLiteral("100"));
  EXPECT_DOUBLE_EQ(gExposure->GetRedGainUnits(), 80.0);
  EXPECT_EQ(color->ControlText(PPColor::kNeutralRed), QStringLiteral("80.0"));

  // Tabbing through without a change hands nothing on, but writes the text
  // as the page shows numbers: the model's value changed behind the page's
  // back stays.
  TypeInto(PPColor::kFilterBlue, QStringLiteral("3"));
  ASSERT_DOUBLE_EQ(gExposure->GetBlueFilterUnits(), 3.0);
  Edit(PPColor::kFilterBlue)->setText(QStringLiteral("3"));
  {
    const QSignalBlocker quiet(Edit(PPColor::kFilterBlue));
    gExposure->SetBlueFilter(7.0);
  }
  QFocusEvent in(QEvent::FocusIn, Qt::TabFocusReason), out(QEvent::FocusOut, Qt::TabFocusReason);
  QCoreApplication::sendEvent(Edit(PPColor::kFilterBlue), &in);
  Edit(PPColor::kFilterBlue)->setText(QStringLiteral("3"));
  QCoreApplication::sendEvent(Edit(PPColor::kFilterBlue), &out);
  EXPECT_EQ(color->ControlText(PPColor::kFilterBlue), QStringLiteral("3.0"));
  EXPECT_DOUBLE_EQ(gExposure->GetBlueFilterUnits(), 7.0);

  // Clear: every filter back to 0.
  QTest::mouseClick(ColorButton(PPColor::kClear), Qt::LeftButton);
  EXPECT_DOUBLE_EQ(gExposure->GetRedFilterUnits(), 0.0);
  for (int id : {PPColor::kFilterRed, PPColor::kFilterGreen, PPColor::kFilterBlue})
    EXPECT_EQ(color->ControlText(id), QStringLiteral("0.0")) << id;
}

// The colour balance code of `channel` in the last header record H00 the
// insert received, its fields split at blanks as the insert reads them.
int ReceivedBalanceCode(const sim::CameraState& s, int channel) {
  std::istringstream fields(s.headerRecords[0]);
  std::vector<std::string> f{std::istream_iterator<std::string>(fields), std::istream_iterator<std::string>()};
  const size_t at = 18 + static_cast<size_t>(channel);
  return at < f.size() ? std::stoi(f[at], nullptr, 16) : -1;
}
int BalanceCode(double units) { return static_cast<int>(units * 25.5 + 260); }

// A number typed into a Color page edit, the edit's context menu opened with
// the right button and left with Escape, then Tab: the number typed is the
// one handed on, as without the menu, and the next prescan's header carries
// it (a filter, signed, and a neutral value).
TEST_F(PagesTest, AValueTypedBeforeTheContextMenuIsHandedOnWhenTheEditIsLeft) {
  QWidget* window = app->TabPanelWindow();
  window->show();
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window, testsupport::kWindowWaitMs));
  ASSERT_NO_FATAL_FAILURE(ClickSheetTab(QVPropertyPage::kColorPage));
  struct Case {
    int id;
    const char* first;  // typed and handed on before
    const char* typed;  // typed, then the menu, then Tab
    const char* shown;
  } cases[] = {{PPColor::kFilterBlue, "5", "-9", "-9.0"}, {PPColor::kNeutralRed, "40", "60", "60.0"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    QVEdit* edit = Edit(c.id);
    QTest::mouseClick(edit, Qt::LeftButton);
    ASSERT_TRUE(edit->hasFocus());
    testsupport::TypeIntoField(edit, QString::fromLatin1(c.first));
    QTest::keyClick(edit, Qt::Key_Tab);
    ASSERT_FALSE(edit->hasFocus());

    QTest::mouseClick(edit, Qt::LeftButton);
    testsupport::TypeIntoField(edit, QString::fromLatin1(c.typed));
    QWidget* top = edit->window();
    QTest::mouseClick(top->windowHandle(), Qt::RightButton, {}, edit->mapTo(top, QPoint(5, 5)));
    QWidget* menu = QApplication::activePopupWidget();
    ASSERT_NE(menu, nullptr) << "no context menu";
    ASSERT_TRUE(PumpUntil([&] { return menu->isVisible(); }));
    QTest::keyClick(menu, Qt::Key_Escape);
    ASSERT_TRUE(PumpUntil([&] { return QApplication::activePopupWidget() == nullptr && edit->hasFocus(); }));
    QTest::keyClick(edit, Qt::Key_Tab);
    EXPECT_FALSE(edit->hasFocus());
    EXPECT_EQ(edit->text(), QString::fromLatin1(c.shown));
  }
  EXPECT_DOUBLE_EQ(gExposure->GetBlueFilterUnits(), -9.0);
  EXPECT_DOUBLE_EQ(gExposure->GetRedGainUnits(), 60.0);

  ASSERT_NO_FATAL_FAILURE(PrescanAndRender());
  const sim::CameraState s = camera->Insert().StateCopy();
  EXPECT_EQ(ReceivedBalanceCode(s, 0), BalanceCode(60.0 + gExposure->GetRedFilterUnits()));
  EXPECT_EQ(ReceivedBalanceCode(s, 2), BalanceCode(gExposure->GetBlueGainUnits() - 9.0));
}

// --- the meter list and Auto Balance -------------------------------------------------------------

TEST_F(PagesTest, AutoBalanceOnTheGreyCardFromTheColorPage) {
  ASSERT_NO_FATAL_FAILURE(PrescanAndRender());
  EXPECT_FALSE(ColorButton(PPColor::kAutoBalance)->isEnabled()) << "no sample point yet";

  // Five points make five rows, each with its slot's icon and colour.
  const ImageGeometry g = app->View()->State().Geometry();
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(gSamplePoints->AddPoint(g.cameraWidth / 10 * (i + 2), g.cameraHeight / 2));
  gExposure->ComputeNeutralBalance();
  ASSERT_EQ(MeterRows(), 5);
  MeterListModel& rows = color->MeterModel();
  for (int i = 0; i < 5; ++i) {
    const uint32_t c = gSamplePoints->AverageColor8(i);
    for (int col = 1; col <= 3; ++col)
      EXPECT_EQ(rows.data(rows.index(i, col), Qt::DisplayRole).toString(),
                QString::number((c >> (8 * (col - 1))) & 0xFF)) << i << " " << col;
    EXPECT_FALSE(rows.data(rows.index(i, 0), Qt::DecorationRole).value<QIcon>().isNull());
    EXPECT_FALSE(rows.data(rows.index(i, 0), Qt::DisplayRole).isValid());
  }
  // The list shows whole rows, and scrolls by rows.
  {
    app->TabPanelWindow()->show();
    ASSERT_NO_FATAL_FAILURE(ClickSheetTab(QVPropertyPage::kColorPage));
    auto* list = qobject_cast<QTreeView*>(color->Control(PPColor::kMeterList));
    ASSERT_NE(list, nullptr);
    const int row = list->visualRect(list->model()->index(0, 1)).height();
    ASSERT_GT(row, 0);
    EXPECT_GE(row, 16) << "the slot icon fits";
    EXPECT_EQ(list->viewport()->height() % row, 0) << list->viewport()->height() << " for rows of " << row;
    EXPECT_GE(list->viewport()->height(), row);
  }
  EXPECT_TRUE(ColorButton(PPColor::kClearMeter)->isEnabled());
  QTest::mouseClick(ColorButton(PPColor::kClearMeter), Qt::LeftButton);
  EXPECT_EQ(gSamplePoints->Count(), 0);
  EXPECT_EQ(MeterRows(), 0);

  // One point on the grey card: its cast is measured and shown.
  const auto [x, y] = GreyCard();
  ASSERT_TRUE(gSamplePoints->AddPoint(x, y));
  gExposure->ComputeNeutralBalance();
  ASSERT_EQ(MeterRows(), 1);
  const double blueAdjust = gExposure->GetNeutralCorrection(2) * QVExposure::kUnitsPerStop;
  EXPECT_GT(blueAdjust, 1.0);
  EXPECT_EQ(color->ControlText(PPColor::kAdjustBlue).toStdString(), imaging::FormatDensityUnits(blueAdjust));
  ASSERT_TRUE(ColorButton(PPColor::kAutoBalance)->isEnabled());
  const double blueBefore = gExposure->GetBlueGainUnits();

  // Auto Balance from the page: the neutral values move by the adjustment,
  // the card shows grey, the adjustment is spent.
  QTest::mouseClick(ColorButton(PPColor::kAutoBalance), Qt::LeftButton);
  EXPECT_TRUE(gExposure->IsNeutralApplied());
  EXPECT_NEAR(gExposure->GetBlueGainUnits(), blueBefore + blueAdjust, 1e-9);
  EXPECT_EQ(color->ControlText(PPColor::kNeutralBlue).toStdString(), PPColor::Format(gExposure->GetBlueGainUnits()));
  EXPECT_EQ(color->ControlText(PPColor::kAdjustBlue), QStringLiteral("0.0"));
  EXPECT_FALSE(ColorButton(PPColor::kAutoBalance)->isEnabled());
  EXPECT_TRUE(ColorButton(PPColor::kRevert)->isEnabled());
  ASSERT_TRUE(PumpUntil([&] { return app->View()->State().Renderer().GetPassState() == TileRenderer::kIdle; }));
  const uint32_t shown = gSamplePoints->AverageColor8(0);
  EXPECT_LE(Spread(shown & 0xFF, shown >> 8 & 0xFF, shown >> 16 & 0xFF), 2) << std::hex << shown;
  EXPECT_EQ(rows.data(rows.index(0, 3), Qt::DisplayRole).toString(), QString::number(shown >> 16 & 0xFF));

  // The controls coming back after a camera operation leave Auto Balance
  // off while the model holds it off.
  gUIHandler->DisableAllControls();
  gUIHandler->EnableAllControls();
  EXPECT_FALSE(ColorButton(PPColor::kAutoBalance)->isEnabled());
  EXPECT_TRUE(ColorButton(PPColor::kRevert)->isEnabled());

  // Revert: the gains the prescan was taken with.
  QTest::mouseClick(ColorButton(PPColor::kRevert), Qt::LeftButton);
  EXPECT_FALSE(gExposure->IsNeutralApplied());
  EXPECT_DOUBLE_EQ(gExposure->GetBlueGainUnits(), blueBefore);
  EXPECT_EQ(color->ControlText(PPColor::kNeutralBlue).toStdString(), PPColor::Format(blueBefore));
  EXPECT_TRUE(ColorButton(PPColor::kAutoBalance)->isEnabled());
  EXPECT_TRUE(messages.Texts().empty()) << messages.Texts().front();
}

// --- the colour profile -------------------------------------------------------------------------

TEST(ColorProfileFilesTest, FolderFilterAndHeaderCheck) {
  testsupport::TempDir home("pelorin-icc-home");
  const std::string h = home.Path().string();
  const std::vector<std::string> candidates = ProfileFolderCandidates(h);
  ASSERT_EQ(candidates.size(), 3u);
  EXPECT_EQ(candidates[0], h + "/.local/share/color/icc");
  EXPECT_EQ(candidates[1], "/usr/share/color/icc");
  EXPECT_EQ(candidates[2], "/usr/local/share/color/icc");
  const std::string a = h + "/a", b = h + "/b";
  std::filesystem::create_directories(b);
  EXPECT_EQ(FirstExistingFolder({a, b}), b);
  std::filesystem::create_directories(a);
  EXPECT_EQ(FirstExistingFolder({a, b}), a);
  EXPECT_EQ(FirstExistingFolder({h + "/none"}), "");

  // The header check: an RGB ICC profile passes; cut, renamed or other
  // colour spaces do not.
  std::vector<uint8_t> good = SrgbProfileBytes();
  EXPECT_TRUE(IsRgbIccProfile(good));
  std::vector<uint8_t> cut(good.begin(), good.begin() + 100);
  EXPECT_FALSE(IsRgbIccProfile(cut));
  std::vector<uint8_t> shortened(good.begin(), good.end() - 1);
  EXPECT_FALSE(IsRgbIccProfile(shortened)) << "the size field says more";
  std::vector<uint8_t> cmyk = good;
  std::memcpy(cmyk.data() + 16, "CMYK", 4);
  EXPECT_FALSE(IsRgbIccProfile(cmyk));
  std::vector<uint8_t> unsigned_ = good;
  unsigned_[36] = 'x';
  EXPECT_FALSE(IsRgbIccProfile(unsigned_));
  EXPECT_EQ(CheckProfileFile(h + "/missing.icc"), ProfileFileProblem::kNotRgbIcc);
  WriteFile(home.Path() / "p.icc", good);
  EXPECT_EQ(CheckProfileFile(h + "/p.icc"), ProfileFileProblem::kNone);
  // A whole header over tags lcms2 cannot read: the transform decides.
  const std::vector<uint8_t> broken = BrokenTagsProfileBytes();
  EXPECT_TRUE(IsRgbIccProfile(broken));
  WriteFile(home.Path() / "broken.icc", broken);
  EXPECT_EQ(CheckProfileFile(h + "/broken.icc"), ProfileFileProblem::kNoTransform);
  EXPECT_EQ(CheckProfileFile(h), ProfileFileProblem::kNotRgbIcc) << "a folder";
  EXPECT_EQ(ProfileTitle("/x/y/Display Profile.icm"), "Display Profile.icm");
}

// "+" with the program's own chooser: it opens in the user's profile folder,
// names its filter readably and offers the profile files there in any case,
// nothing else.
TEST_F(PagesTest, TheProfileChooserOffersProfileFilesUnderAReadableFilter) {
  GetColorProfileServices().choose = nullptr;
  const std::filesystem::path folder = std::filesystem::path(QDir::homePath().toStdString()) / ".local/share/color/icc";
  std::filesystem::create_directories(folder);
  for (const char* name : {"a.icc", "B.ICM", "c.Icm", "notes.txt", "d.icc.bak"}) WriteFile(folder / name, {1, 2});
  QStringList filters;
  QStringList offered;
  bool closed = false;
  bool loaded = false;  // the model said the folder is listed
  int steady = 0;       // ticks the listing has stayed the same
  int ticks = 0;
  QFileSystemModel* watched = nullptr;
  QTimer watcher;
  watcher.setInterval(5);
  QObject::connect(&watcher, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog || closed) return;
    auto* model = dialog->findChild<QFileSystemModel*>();
    if (!model) return;
    if (model != watched) {
      watched = model;
      QObject::connect(model, &QFileSystemModel::directoryLoaded, [&](const QString& path) {
        loaded = loaded || path == QString::fromStdString(folder.string());
      });
    }
    // The folder is listed on the model's own thread: read it once the
    // model says it is done, or the three profile files are there and the
    // listing has stayed the same for a while (the model may have finished
    // before it was watched); a generous bound ends a listing that never
    // shows them.
    const QModelIndex at = model->index(QString::fromStdString(folder.string()));
    QStringList now;
    for (int r = 0; r < model->rowCount(at); ++r) {
      const QModelIndex item = model->index(r, 0, at);
      if (model->flags(item) & Qt::ItemIsEnabled) now << model->fileName(item);
    }
    now.sort();
    steady = now == offered ? steady + 1 : 0;
    offered = now;
    const bool allThree = now.contains("a.icc") && now.contains("B.ICM") && now.contains("c.Icm");
    if (!loaded && !(allThree && steady >= 20) && ++ticks < 4000) return;
    filters = dialog->nameFilters();
    closed = true;
    dialog->reject();
  });
  watcher.start();
  QTest::mouseClick(ColorButton(PPColor::kAddProfile), Qt::LeftButton);
  watcher.stop();
  ASSERT_TRUE(closed);
  EXPECT_EQ(filters, QStringList{QStringLiteral("ICC Profiles (*.icm *.icc)")});
  EXPECT_EQ(offered, (QStringList{"B.ICM", "a.icc", "c.Icm"}));
  EXPECT_EQ(ProfileEntries(), QStringList{"No Profile"}) << "Cancel changes nothing";
}

TEST_F(PagesTest, ProfileIndexFromThePreferencesIsBoundsChecked) {
  // Settings files, loaded with File > Load Settings, whose preferences list
  // two profiles and store an index of the chosen one in range or not: read,
  // an index below the list is "No Profile", one past it the last profile.
  const std::string file = (dir.Path() / "profiles.kpx").string();
  const std::filesystem::path one = dir.Path() / "one.icc", two = dir.Path() / "two.icm";
  for (const auto& p : {one, two}) WriteFile(p, SrgbProfileBytes());
  struct Case {
    int32_t stored;
    int selected;
  };
  for (const Case c : {Case{-1, 0}, Case{0, 0}, Case{1, 1}, Case{2, 2}, Case{0, 0}, Case{3, 2}, Case{70000, 2}}) {
    SCOPED_TRACE(c.stored);
    ASSERT_NO_FATAL_FAILURE(testsupport::LoadSettingsWith(
        file, "ICCProfile \"" + one.string() + "\"\r\nICCProfile \"" + two.string() +
                  "\"\r\nEmbedICCProfile true\r\nCurrentICCProfileIndex " + std::to_string(c.stored) + "\r\n"));
    EXPECT_EQ(ProfileEntries(), (QStringList{"No Profile", "one.icc", "two.icm"})) << "filled once";
    EXPECT_EQ(Profiles()->currentIndex(), c.selected);
    EXPECT_EQ(gUIHandler->GetProfileSelection(), c.selected);
    EXPECT_EQ(ColorButton(PPColor::kRemoveProfile)->isEnabled(), c.selected != 0);
    EXPECT_EQ(EmbedBox()->isEnabled(), c.selected != 0);
    EXPECT_TRUE(EmbedBox()->isChecked());
  }
  // The entry chosen in the combo goes back into the record the preferences
  // file is written from.
  ASSERT_NO_FATAL_FAILURE(ClickSheetTab(QVPropertyPage::kColorPage));
  ASSERT_TRUE(testsupport::ChooseComboEntry(Profiles(), 2));
  GetSettingsFileDialogHooks().choosePath = [&](bool) { return std::optional<std::string>(file); };
  ASSERT_TRUE(gMenuCommands->Trigger(MenuCommands::kSaveSettings));
  GetSettingsFileDialogHooks().choosePath = nullptr;
  std::ifstream in(file, std::ios::binary);
  const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(written.find("CurrentICCProfileIndex 2\r\n"), std::string::npos);
  EXPECT_TRUE(messages.Texts().empty()) << messages.Texts().front();
}

TEST_F(PagesTest, ProfilesAreAddedChosenEmbeddedAndRemoved) {
  ASSERT_NO_FATAL_FAILURE(PrescanAndRender());  // a picture to draw through the profile
  const std::vector<uint8_t> srgb = SrgbProfileBytes();
  std::vector<std::string> paths;
  for (const char* name : {"one.icc", "two.ICM", "three.icc"}) {
    WriteFile(dir.Path() / name, srgb);
    paths.push_back((dir.Path() / name).string());
  }
  ASSERT_TRUE(gCameraSetting->ICCProfiles.empty()) << "the fresh preferences list none";
  QPushButton* add = ColorButton(PPColor::kAddProfile);
  QPushButton* remove = ColorButton(PPColor::kRemoveProfile);
  EXPECT_FALSE(remove->isEnabled());

  // Cancel changes nothing; each file chosen joins the list and is chosen.
  QTest::mouseClick(add, Qt::LeftButton);
  EXPECT_EQ(ProfileEntries(), QStringList{"No Profile"});
  ASSERT_EQ(chooserFolders.size(), 1u);
  EXPECT_EQ(chooserFolders[0], ProfileFolder());
  chosen = paths;
  for (int i = 0; i < 3; ++i) QTest::mouseClick(add, Qt::LeftButton);
  EXPECT_EQ(ProfileEntries(), (QStringList{"No Profile", "one.icc", "two.ICM", "three.icc"}));
  EXPECT_EQ(gCameraSetting->ICCProfiles, paths);
  EXPECT_EQ(Profiles()->currentIndex(), 3);
  EXPECT_EQ(gCameraSetting->ICCProfileName, paths[2]);
  EXPECT_TRUE(gCameraSetting->EmbedICCProfile);
  EXPECT_TRUE(EmbedBox()->isChecked() && EmbedBox()->isEnabled());
  EXPECT_TRUE(remove->isEnabled());
  // The view draws through the profile now.
  app->View()->viewport()->repaint();
  EXPECT_TRUE(app->View()->Painter().ColorTransformActive());

  // Another entry, then the box off and on again.
  ChooseProfile(2);
  EXPECT_EQ(gCameraSetting->ICCProfileName, paths[1]);
  EmbedBox()->click();
  EXPECT_FALSE(gCameraSetting->EmbedICCProfile);
  EXPECT_TRUE(gCameraSetting->ICCProfileName.empty());
  app->View()->viewport()->repaint();
  EXPECT_FALSE(app->View()->Painter().ColorTransformActive());
  EmbedBox()->click();
  EXPECT_TRUE(gCameraSetting->EmbedICCProfile);
  EXPECT_EQ(gCameraSetting->ICCProfileName, paths[1]);

  // Removing the second of three: "No Profile" chosen, the third is entry 2.
  QTest::mouseClick(remove, Qt::LeftButton);
  EXPECT_EQ(ProfileEntries(), (QStringList{"No Profile", "one.icc", "three.icc"}));
  EXPECT_EQ(gCameraSetting->ICCProfiles, (std::vector<std::string>{paths[0], paths[2]}));
  EXPECT_EQ(Profiles()->currentIndex(), 0);
  EXPECT_FALSE(gCameraSetting->EmbedICCProfile);
  EXPECT_FALSE(remove->isEnabled());
  EXPECT_FALSE(EmbedBox()->isEnabled());

  // "No Profile" chosen by the user clears the choice.
  ChooseProfile(2);
  ASSERT_TRUE(gCameraSetting->EmbedICCProfile);
  ChooseProfile(0);
  EXPECT_FALSE(gCameraSetting->EmbedICCProfile);
  EXPECT_TRUE(gCameraSetting->ICCProfileName.empty());
  EXPECT_FALSE(EmbedBox()->isEnabled());
  EXPECT_FALSE(EmbedBox()->isChecked());
  EXPECT_FALSE(remove->isEnabled());
  EXPECT_TRUE(messages.Texts().empty()) << messages.Texts().front();
}

// The preferences keep the profile paths as quoted lines: a profile chosen
// with "+" whose path holds a double quote or a line break, in its name or
// its folder, is refused with a message naming it; the list, the combo and
// the choice stay as they were.
TEST_F(PagesTest, AProfilePathWithAQuoteOrALineBreakIsRefusedByThePlusButton) {
  const std::vector<uint8_t> srgb = SrgbProfileBytes();
  const std::filesystem::path kept = dir.Path() / "kept.icc";
  WriteFile(kept, srgb);
  ASSERT_TRUE(gCameraSetting->ICCProfiles.empty()) << "the fresh preferences list none";
  chosen = {kept.string()};
  QTest::mouseClick(ColorButton(PPColor::kAddProfile), Qt::LeftButton);
  ASSERT_EQ(ProfileEntries(), (QStringList{"No Profile", "kept.icc"}));

  const std::filesystem::path folder = dir.Path() / "\"wide\" gamut";
  std::filesystem::create_directory(folder);
  std::vector<std::string> refused;
  for (const std::filesystem::path& p : {dir.Path() / "my \"wide\".icc", dir.Path() / "two\nlines.icc",
                                         dir.Path() / "ends in CR\r.icm", folder / "plain.icc"}) {
    WriteFile(p, srgb);  // a profile the display could use
    refused.push_back(p.string());
  }
  chosen = refused;
  for (size_t i = 0; i < refused.size(); ++i) QTest::mouseClick(ColorButton(PPColor::kAddProfile), Qt::LeftButton);
  std::vector<std::string> expected;
  for (const std::string& p : refused) expected.push_back(std::string(kProfilePathRefusedText) + "\n\n" + p);
  EXPECT_EQ(messages.Texts(), expected);
  EXPECT_EQ(ProfileEntries(), (QStringList{"No Profile", "kept.icc"}));
  EXPECT_EQ(gCameraSetting->ICCProfiles, std::vector<std::string>{kept.string()});
  EXPECT_EQ(Profiles()->currentIndex(), 1);
  EXPECT_EQ(gUIHandler->GetProfileSelection(), 1);
  EXPECT_EQ(gCameraSetting->ICCProfileName, kept.string());
  EXPECT_TRUE(gCameraSetting->EmbedICCProfile);
}

// Load Settings empties the lists, then the file's preferences bring their
// profile list: the combo shows that list and "-" removes the entry shown.
TEST_F(PagesTest, LoadSettingsShowsTheFilesProfileListInTheCombo) {
  const std::vector<uint8_t> srgb = SrgbProfileBytes();
  std::vector<std::string> paths;
  for (const char* name : {"one.icc", "two.icc"}) {
    WriteFile(dir.Path() / name, srgb);
    paths.push_back((dir.Path() / name).string());
  }
  ASSERT_TRUE(gCameraSetting->ICCProfiles.empty()) << "the fresh preferences list none";
  chosen = paths;
  for (int i = 0; i < 2; ++i) QTest::mouseClick(ColorButton(PPColor::kAddProfile), Qt::LeftButton);
  ASSERT_EQ(ProfileEntries(), (QStringList{"No Profile", "one.icc", "two.icc"}));

  const std::string file = (dir.Path() / "two profiles.kpx").string();
  GetSettingsFileDialogHooks().choosePath = [&](bool) { return std::optional<std::string>(file); };
  ASSERT_TRUE(gMenuCommands->Trigger(MenuCommands::kSaveSettings));
  QTest::mouseClick(ColorButton(PPColor::kRemoveProfile), Qt::LeftButton);
  ASSERT_EQ(ProfileEntries(), (QStringList{"No Profile", "one.icc"}));

  ASSERT_TRUE(gMenuCommands->Trigger(MenuCommands::kLoadSettings));
  GetSettingsFileDialogHooks().choosePath = nullptr;
  EXPECT_EQ(gCameraSetting->ICCProfiles, paths);
  EXPECT_EQ(ProfileEntries(), (QStringList{"No Profile", "one.icc", "two.icc"}));
  EXPECT_EQ(Profiles()->currentIndex(), 2);
  EXPECT_EQ(gUIHandler->GetProfileSelection(), 2);
  EXPECT_TRUE(ColorButton(PPColor::kRemoveProfile)->isEnabled());
  // "-" takes the entry shown and its path, no other.
  QTest::mouseClick(ColorButton(PPColor::kRemoveProfile), Qt::LeftButton);
  EXPECT_EQ(gCameraSetting->ICCProfiles, std::vector<std::string>{paths[0]});
  EXPECT_EQ(ProfileEntries(), (QStringList{"No Profile", "one.icc"}));
  EXPECT_TRUE(messages.Texts().empty()) << messages.Texts().front();
}

// A whole RGB ICC profile from which no transform to the display can be
// made (a device link, or one whose tags are broken) is said to be one, on
// every way a profile is taken: "+", a settings file naming it, the combo;
// a profile that is not RGB keeps the text that says so.
TEST_F(PagesTest, AnRgbProfileTheDisplayCannotUseIsNotCalledANonRgbOne) {
  cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
  cmsToneCurve* curves[3] = {gamma, gamma, gamma};
  const std::vector<uint8_t> link = ProfileBytes(cmsCreateLinearizationDeviceLink(cmsSigRgbData, curves));
  cmsFreeToneCurve(gamma);
  const std::vector<uint8_t> grey = ProfileBytes(cmsCreateGrayProfile(cmsD50_xyY(), nullptr));
  const std::string notRgbText = "The file is not a colour profile that can be used (an RGB ICC profile was expected).";
  const std::string rgbText =
      "The file is an RGB ICC profile that cannot be used (no colour transform to the display can be made from it).";
  const std::string namedNotRgbText =
      "The colour profile cannot be used (its file is missing, or is not an RGB ICC profile); no profile is embedded "
      "in images or used for the display:\n\n";
  const std::string namedRgbText =
      "The colour profile cannot be used (it is an RGB ICC profile, but no colour transform to the display can be "
      "made from it); no profile is embedded in images or used for the display:\n\n";
  struct Case {
    const char* file;
    std::vector<uint8_t> bytes;
    std::string added, named;
  } cases[] = {
      {"link.icc", link, rgbText, namedRgbText},
      {"broken tags.icc", BrokenTagsProfileBytes(), rgbText, namedRgbText},
      {"grey.icc", grey, notRgbText, namedNotRgbText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::filesystem::path profile = dir.Path() / c.file;
    WriteFile(profile, c.bytes);
    chosen = {profile.string()};
    messages.Clear();
    const QStringList before = ProfileEntries();
    QTest::mouseClick(ColorButton(PPColor::kAddProfile), Qt::LeftButton);
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{c.added});
    EXPECT_EQ(ProfileEntries(), before) << "nothing joins the list";

    messages.Clear();
    ASSERT_NO_FATAL_FAILURE(testsupport::LoadSettingsWith((dir.Path() / "named.kpx").string(),
                                                          "ICCProfile \"" + profile.string() +
                                                              "\"\r\nCurrentICCProfileIndex 1\r\nICCProfileName \"" +
                                                              profile.string() + "\"\r\nEmbedICCProfile true\r\n"));
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{c.named + profile.string()});
    messages.Clear();
    ChooseProfile(1);
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{c.named + profile.string()});
    EXPECT_EQ(Profiles()->currentIndex(), 0);
    EXPECT_FALSE(gCameraSetting->EmbedICCProfile);
  }
}

TEST_F(PagesTest, AFileThatIsNoProfileGivesOneMessageAndNoTransform) {
  ASSERT_NO_FATAL_FAILURE(PrescanAndRender());
  const std::filesystem::path bad = dir.Path() / "notes.icc";
  WriteFile(bad, std::vector<uint8_t>(400, 'x'));
  ASSERT_TRUE(gCameraSetting->ICCProfiles.empty()) << "the fresh preferences list none";

  const std::filesystem::path broken = dir.Path() / "broken tags.icc";
  WriteFile(broken, BrokenTagsProfileBytes());

  // Chosen in the page: refused, nothing joins the list.
  chosen = {bad.string(), (dir.Path() / "missing.icm").string(), broken.string()};
  for (int i = 0; i < 3; ++i) QTest::mouseClick(ColorButton(PPColor::kAddProfile), Qt::LeftButton);
  EXPECT_EQ(messages.Texts(), (std::vector<std::string>{kUnusableProfileFileText, kUnusableProfileFileText,
                                                        kRgbProfileUnusableFileText}));
  EXPECT_EQ(ProfileEntries(), QStringList{"No Profile"});
  EXPECT_TRUE(gCameraSetting->ICCProfiles.empty());
  EXPECT_FALSE(gCameraSetting->EmbedICCProfile);

  // Named by the preferences of a settings file loaded with File > Load
  // Settings (a file that changed since): one message naming it, and it is
  // neither embedded nor used by the display, however often it paints.  It
  // stays in the list; chosen again in the combo, or embedded with the box,
  // it is refused again.
  messages.Clear();
  ASSERT_NO_FATAL_FAILURE(testsupport::LoadSettingsWith(
      (dir.Path() / "named.kpx").string(), "ICCProfile \"" + bad.string() + "\"\r\nCurrentICCProfileIndex 1\r\n" +
                                               "ICCProfileName \"" + bad.string() + "\"\r\nEmbedICCProfile true\r\n"));
  const std::string refused = ChosenProfileUnusableMessage(bad.string(), ProfileFileProblem::kNotRgbIcc);
  EXPECT_EQ(messages.Texts(), std::vector<std::string>{refused});
  EXPECT_FALSE(gCameraSetting->EmbedICCProfile);
  EXPECT_EQ(gCameraSetting->ICCProfileName, "");
  EXPECT_EQ(ProfileEntries(), (QStringList{"No Profile", "notes.icc"}));
  EXPECT_EQ(Profiles()->currentIndex(), 0);
  EXPECT_FALSE(EmbedBox()->isChecked());
  for (int i = 0; i < 3; ++i) app->View()->viewport()->repaint();
  PumpFor(50);
  EXPECT_EQ(messages.Texts().size(), 1u);
  EXPECT_FALSE(app->View()->Painter().ColorTransformActive());

  messages.Clear();
  ChooseProfile(1);
  EXPECT_EQ(messages.Texts(), std::vector<std::string>{refused});
  EXPECT_EQ(Profiles()->currentIndex(), 0);
  EXPECT_FALSE(EmbedBox()->isChecked());
  EXPECT_FALSE(gCameraSetting->EmbedICCProfile);
  EXPECT_EQ(gCameraSetting->ICCProfileName, "");

  // Chosen but not embedded, as a file may keep it: no message until the
  // embed box is ticked, which refuses it.
  messages.Clear();
  ASSERT_NO_FATAL_FAILURE(testsupport::LoadSettingsWith(
      (dir.Path() / "chosen.kpx").string(),
      "ICCProfile \"" + bad.string() + "\"\r\nCurrentICCProfileIndex 1\r\nEmbedICCProfile false\r\n"));
  ASSERT_EQ(Profiles()->currentIndex(), 1);
  ASSERT_TRUE(EmbedBox()->isEnabled());
  EXPECT_TRUE(messages.Texts().empty());
  ASSERT_NO_FATAL_FAILURE(ClickSheetTab(QVPropertyPage::kColorPage));
  testsupport::ClickOnItsMark(EmbedBox());
  EXPECT_EQ(messages.Texts(), std::vector<std::string>{refused});
  EXPECT_EQ(Profiles()->currentIndex(), 0);
  EXPECT_FALSE(EmbedBox()->isChecked());
  EXPECT_FALSE(gCameraSetting->EmbedICCProfile);
}

// The program's own message service, its boxes real: a timer closes each
// box with OK as the user would, noting its text and whether the image view
// was in the middle of a paint when it came up.
class RealMessageBoxesTest : public testsupport::ProgramOnCameraTest {
 protected:
  RealMessageBoxesTest() { ending = Ending::kExitInstance; }
  void SetUp() override {
    ConnectCamera();
    closer.setInterval(5);
    QObject::connect(&closer, &QTimer::timeout, [this] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box || box->property("seen").toBool()) return;
      box->setProperty("seen", true);
      texts.push_back(box->text().toStdString());
      if (view && view->viewport()->paintingActive()) ++shownInsidePaint;
      box->button(QMessageBox::Ok)->click();
    });
    closer.start();
  }
  void TearDown() override {
    closer.stop();
    ProgramOnCameraTest::TearDown();
  }
  // The program as the user starts it, with its own message service.
  void Start() { ASSERT_NO_FATAL_FAILURE(Launch("boxes", Boxes::kShown)); }

  QTimer closer;
  std::vector<std::string> texts;
  int shownInsidePaint = 0;
  testsupport::TempDir dir{"pelorin-boxes"};
};

// The preferences name for embedding a profile that cannot be used (its
// header whole and its tags broken, or a file that is not there), as a run
// that chose it left them: the start gives one box naming it, outside any
// paint; the page shows "No Profile" with the embed box off, the picture is
// drawn without a transform, and a prescan saved automatically carries no
// profile (tiffinfo finds none).
TEST_F(RealMessageBoxesTest, AProfileThatCannotBeUsedIsDroppedAtStartUpWithOneBox) {
  struct Case {
    const char* name;
    bool written;
    ProfileFileProblem problem;
  } cases[] = {{"broken.icc", true, ProfileFileProblem::kNoTransform},
               {"missing.icc", false, ProfileFileProblem::kNotRgbIcc}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path profile = dir.Path() / c.name;
    const std::filesystem::path saved = dir.Path() / "prescans";
    std::filesystem::create_directories(saved);
    if (c.written) WriteFile(profile, BrokenTagsProfileBytes());
    ASSERT_NO_FATAL_FAILURE(testsupport::WritePreferencesFile(
        "ICCProfile \"" + profile.string() + "\"\r\nCurrentICCProfileIndex 1\r\nICCProfileName \"" + profile.string() +
        "\"\r\nEmbedICCProfile true\r\nAutoSavePrescans true\r\nSavePrescansFolder \"" + saved.string() + "\"\r\n"));

    ASSERT_NO_FATAL_FAILURE(Start());
    app->Frame()->show();
    ASSERT_TRUE(PumpUntil([&] { return view->PaintCount() > 0; }));
    ASSERT_NO_FATAL_FAILURE(PrescanAndRender());
    for (int i = 0; i < 3; ++i) view->viewport()->repaint();
    PumpFor(100);
    EXPECT_EQ(texts, std::vector<std::string>{ChosenProfileUnusableMessage(profile.string(), c.problem)});
    EXPECT_EQ(shownInsidePaint, 0);
    PPColor* color = app->TabPanel()->Sheet()->ColorPage();
    EXPECT_EQ(color->ControlText(PPColor::kProfileCombo), QStringLiteral("No Profile"));
    auto* embed = qobject_cast<QCheckBox*>(color->Control(PPColor::kEmbed));
    EXPECT_FALSE(embed->isChecked());
    EXPECT_FALSE(embed->isEnabled());
    EXPECT_FALSE(view->Painter().ColorTransformActive());

    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(saved)) files.push_back(entry.path());
    ASSERT_EQ(files.size(), 1u);
    REQUIRE_TOOL("tiffinfo", "libtiff-tools");
    const testsupport::ToolRun info = testsupport::RunTool("tiffinfo " + testsupport::Quote(files[0]), dir.Path());
    EXPECT_EQ(info.status, 0) << info.err;
    EXPECT_NE(info.out.find("Image Width:"), std::string::npos) << info.out;
    EXPECT_EQ(info.out.find("ICC Profile"), std::string::npos) << info.out;

    EndProgram();
    std::filesystem::remove_all(saved);
    texts.clear();
    ConnectCamera();
  }
}

// The same file chosen with "+" on the Color page: refused with one box,
// nothing joins the list, the view draws on without a transform.
TEST_F(RealMessageBoxesTest, AProfileTheDisplayCannotUseIsRefusedByThePlusButton) {
  const std::filesystem::path profile = dir.Path() / "broken.icc";
  WriteFile(profile, BrokenTagsProfileBytes());
  ASSERT_NO_FATAL_FAILURE(Start());
  app->Frame()->show();
  ASSERT_NO_FATAL_FAILURE(PrescanAndRender());
  GetColorProfileServices().choose = [&](const std::string&) { return std::optional<std::string>(profile.string()); };
  PPColor* color = app->TabPanel()->Sheet()->ColorPage();
  QTest::mouseClick(qobject_cast<QPushButton*>(color->Control(PPColor::kAddProfile)), Qt::LeftButton);
  GetColorProfileServices().choose = nullptr;
  for (int i = 0; i < 3; ++i) view->viewport()->repaint();
  PumpFor(100);
  EXPECT_EQ(texts, std::vector<std::string>{kRgbProfileUnusableFileText});
  EXPECT_EQ(shownInsidePaint, 0);
  EXPECT_TRUE(gCameraSetting->ICCProfiles.empty());
  EXPECT_FALSE(gCameraSetting->EmbedICCProfile);
  EXPECT_FALSE(view->Painter().ColorTransformActive());
  ASSERT_NO_FATAL_FAILURE(PrescanAndRender());
}

// --- the Tone page ------------------------------------------------------------------------------

TEST_F(PagesTest, EditMenuItemsOpenTheirPagesWithTheirCheckMarks) {
  const int items[3] = {MenuCommands::kImageSize, MenuCommands::kColorBalance, MenuCommands::kToneCurve};
  for (int page = 2; page >= 0; --page) {
    SCOPED_TRACE(page);
    gUIHandler->SelectPage(3);
    EXPECT_TRUE(gMenuCommands->Trigger(items[page]));
    EXPECT_EQ(sheet->currentIndex(), page);
    gMenuCommands->UpdateCommandStates();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(gMenuCommands->Action(items[i])->isChecked(), i == page) << i;
  }
}

TEST_F(PagesTest, ToneButtonsWorkOnTheCurveEditor) {
  ASSERT_EQ(tone->Palette()->Editor(), gCurveEditor);
  EXPECT_EQ(gCurveEditor->PlotWidth(), tone->Palette()->width() - 8);
  EXPECT_EQ(tone->EditMode(), PPTone::kModeBoth);
  EXPECT_TRUE(ToneButton(PPTone::kModeBoth)->isChecked());

  // Five and seven handles.
  const int start = gCurveEditor->GetHandleCount();
  ToneButton(PPTone::kHandleCount)->click();
  EXPECT_EQ(gCurveEditor->GetHandleCount(), start == 5 ? 7 : 5);
  ToneButton(PPTone::kHandleCount)->click();
  EXPECT_EQ(gCurveEditor->GetHandleCount(), start);

  // Negative twice: back to the positive icon and an uninverted grey bar.
  ToneButton(PPTone::kNegative)->click();
  EXPECT_TRUE(gCurveEditor->GetNegative());
  EXPECT_TRUE(tone->Palette()->NegativeDisplay());
  EXPECT_EQ(PanelIconId(ToneButton(PPTone::kNegative)), 238);
  ToneButton(PPTone::kNegative)->click();
  EXPECT_FALSE(gCurveEditor->GetNegative());
  EXPECT_FALSE(tone->Palette()->NegativeDisplay());
  EXPECT_EQ(PanelIconId(ToneButton(PPTone::kNegative)), 237);

  // The 16-bit option: the editor, the button's icon and the panel's.
  ToneButton(PPTone::kSixteenBit)->click();
  EXPECT_TRUE(gCurveEditor->IsUse16BitCurve());
  EXPECT_EQ(PanelIconId(ToneButton(PPTone::kSixteenBit)), 240);
  ToneButton(PPTone::kSixteenBit)->click();
  EXPECT_FALSE(gCurveEditor->IsUse16BitCurve());
  EXPECT_EQ(PanelIconId(ToneButton(PPTone::kSixteenBit)), 239);

  // Shifting right until the last handle stands at 255 disables the button;
  // one shift left enables it again.
  QPushButton* right = ToneButton(PPTone::kShiftRight);
  for (int i = 0; i < 300 && right->isEnabled(); ++i) right->click();
  CurvePoint points[7];
  const int n = gCurveEditor->GetHandles(points);
  EXPECT_EQ(points[n - 1].x, 255);
  EXPECT_FALSE(right->isEnabled());
  ToneButton(PPTone::kShiftLeft)->click();
  EXPECT_TRUE(right->isEnabled());

  // "lr": a drag moves the handle sideways only; "lr" again changes nothing.
  TonePalette* plot = tone->Palette();
  plot->window()->show();
  ToneButton(PPTone::kModeHorizontal)->click();
  ToneButton(PPTone::kModeHorizontal)->click();
  EXPECT_EQ(tone->EditMode(), PPTone::kModeHorizontal);
  EXPECT_TRUE(ToneButton(PPTone::kModeHorizontal)->isChecked());
  EXPECT_FALSE(ToneButton(PPTone::kModeBoth)->isChecked());
  gCurveEditor->GetHandles(points);
  const CurveRect r = gCurveEditor->GetHandleRect(2);
  const QPoint from(r.left + 3, r.top + 3);
  QTest::mousePress(plot, Qt::LeftButton, {}, from);
  QTest::mouseMove(plot, from + QPoint(-10, -20));
  QTest::mouseRelease(plot, Qt::LeftButton, {}, from + QPoint(-10, -20));
  CurvePoint after[7];
  gCurveEditor->GetHandles(after);
  EXPECT_LT(after[2].x, points[2].x);
  EXPECT_EQ(after[2].y, points[2].y);
  ToneButton(PPTone::kModeBoth)->click();

  // Disabled with the other controls, the edit modes stay.
  tone->EnableControls(false);
  EXPECT_FALSE(plot->isEnabled());
  EXPECT_FALSE(right->isEnabled());
  EXPECT_TRUE(ToneButton(PPTone::kModeVertical)->isEnabled());
  tone->EnableControls(true);
  EXPECT_TRUE(plot->isEnabled());
}

// The shift and scale buttons show arrows only; each one's tooltip says what
// a click does, and the click does it.
TEST_F(PagesTest, TheShiftAndScaleButtonsSayWhatTheyDo) {
  struct Handles {
    int first, last;
  };
  const auto handles = [] {
    CurvePoint p[7];
    const int n = gCurveEditor->GetHandles(p);
    return Handles{p[0].x, p[n - 1].x};
  };
  struct Case {
    int id;
    const char* tip;
    bool (*did)(Handles before, Handles after);
  };
  const Case cases[] = {
      {PPTone::kShiftLeft, "Shift the curve left",
       [](Handles b, Handles a) { return a.first < b.first && a.last - a.first == b.last - b.first; }},
      {PPTone::kShiftRight, "Shift the curve right",
       [](Handles b, Handles a) { return a.first > b.first && a.last - a.first == b.last - b.first; }},
      {PPTone::kScaleDown, "Scale the curve down",
       [](Handles b, Handles a) { return a.last - a.first < b.last - b.first; }},
      {PPTone::kScaleUp, "Scale the curve up",
       [](Handles b, Handles a) { return a.last - a.first > b.last - b.first; }},
  };
  ToneButton(PPTone::kScaleDown)->click();  // room on both sides
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tip);
    EXPECT_EQ(ToneButton(c.id)->toolTip(), QString::fromLatin1(c.tip));
    const Handles before = handles();
    ToneButton(c.id)->click();
    EXPECT_TRUE(c.did(before, handles()));
  }
}

TEST_F(PagesTest, DraggingAHandleOnTheTonePageChangesTheDisplay) {
  ASSERT_NO_FATAL_FAILURE(PrescanAndRender());
  TonePalette* plot = tone->Palette();
  plot->window()->show();
  ASSERT_NO_FATAL_FAILURE(ClickSheetTab(QVPropertyPage::kTonePage));
  const uint64_t before = DisplaySum();
  ASSERT_GT(before, 0u);
  CurvePoint points[7];
  gCurveEditor->GetHandles(points);
  const CurveRect r = gCurveEditor->GetHandleRect(2);
  const QPoint from(r.left + 3, r.top + 3);
  QTest::mousePress(plot, Qt::LeftButton, {}, from);
  EXPECT_TRUE(plot->IsHandleDrag());
  QTest::mouseMove(plot, from + QPoint(0, -15));
  QTest::mouseMove(plot, from + QPoint(0, -30));
  QTest::mouseRelease(plot, Qt::LeftButton, {}, from + QPoint(0, -30));
  CurvePoint after[7];
  gCurveEditor->GetHandles(after);
  EXPECT_GT(after[2].y, points[2].y) << "the middle handle went up";
  // The picture is drawn again, brighter.
  EXPECT_TRUE(PumpUntil([&] {
    return app->View()->State().Renderer().GetPassState() == TileRenderer::kIdle && DisplaySum() > before;
  }));
}

TEST_F(PagesTest, APressOnThePlotWhilePrescanningDoesNothing) {
  SlowBands();
  TonePalette* plot = tone->Palette();
  plot->window()->show();
  ASSERT_NO_FATAL_FAILURE(ClickPanelButton(QVUIHandler::kPrescanButton));
  ASSERT_TRUE(PumpUntil([&] { return app->View()->GetCaptureState() == kCapturePrescanning; }));
  // Even with the plot enabled, the press is not taken.
  plot->setEnabled(true);
  const CurveRect r = gCurveEditor->GetHandleRect(2);
  QTest::mousePress(plot, Qt::LeftButton, {}, QPoint(r.left + 3, r.top + 3));
  EXPECT_FALSE(plot->IsHandleDrag());
  EXPECT_FALSE(gCurveEditor->IsDragging());
  QTest::mousePress(plot, Qt::LeftButton, {}, QPoint(4, 20));
  EXPECT_FALSE(gCurveEditor->GetBlackOnTop());
  QTest::mouseRelease(plot, Qt::LeftButton, {}, QPoint(4, 20));
  app->View()->SetAbortRequest(true);
  ASSERT_TRUE(PumpUntil([&] { return app->View()->GetCaptureState() == kCaptureIdle && !app->controlsDisabled; }));
}

// The pages' setting combos are the page base's: the Color page's small
// "+" makes an exposure setting from the live state and "-" deletes it after
// asking; the Tone page's combo lists the curve settings.
TEST_F(PagesTest, SettingCombosOfTheColorAndTonePages) {
  auto* exposures = qobject_cast<QComboBox*>(color->Control(PPColor::kSettings));
  auto* curves = qobject_cast<QComboBox*>(tone->Control(PPTone::kSettings));
  ASSERT_EQ(QVUIHandler::SettingComboOfKind(kSettingKindExposure), exposures);
  ASSERT_EQ(QVUIHandler::SettingComboOfKind(kSettingKindCurve), curves);
  const uint32_t count = app->settings.list[imaging::kExposureList].GetCount();
  EXPECT_EQ(exposures->count(), static_cast<int>(count) + 3);
  EXPECT_EQ(curves->count(), static_cast<int>(app->settings.list[imaging::kCurveList].GetCount()) + 3);

  SettingNamePromptHook() = [] { return std::optional<std::string>("Warm"); };
  QTest::mouseClick(ColorButton(PPColor::kNewSetting), Qt::LeftButton);
  SettingNamePromptHook() = nullptr;
  ASSERT_EQ(app->settings.list[imaging::kExposureList].GetCount(), count + 1);
  EXPECT_EQ(exposures->currentText(), QStringLiteral("Warm"));
  messages.ScriptAnswer(true);
  QTest::mouseClick(ColorButton(PPColor::kDeleteSetting), Qt::LeftButton);
  EXPECT_EQ(messages.Questions(), std::vector<std::string>{"Delete Warm?"});
  EXPECT_EQ(app->settings.list[imaging::kExposureList].GetCount(), count);
  EXPECT_EQ(exposures->findText(QStringLiteral("Warm")), -1);
}

TEST_F(PagesTest, Screens) {
  app->TabPanelWindow()->show();
  for (int page : {QVPropertyPage::kColorPage, QVPropertyPage::kTonePage}) {
    ASSERT_NO_FATAL_FAILURE(ClickSheetTab(page));
    PumpFor(50);
    testsupport::SaveScreen(app->TabPanelWindow(),
                            page == QVPropertyPage::kColorPage ? QStringLiteral("settings-sheet-color.png")
                                                               : QStringLiteral("settings-sheet-tone.png"));
  }
  // After a prescan: the histogram behind the curve and a sample point.
  ASSERT_NO_FATAL_FAILURE(PrescanAndRender());
  const auto [x, y] = GreyCard();
  ASSERT_TRUE(gSamplePoints->AddPoint(x, y));
  gExposure->ComputeNeutralBalance();
  ASSERT_NO_FATAL_FAILURE(ClickSheetTab(QVPropertyPage::kTonePage));
  PumpFor(50);
  testsupport::SaveScreen(app->TabPanelWindow(), QStringLiteral("settings-sheet-tone-prescan.png"));
  ASSERT_NO_FATAL_FAILURE(ClickSheetTab(QVPropertyPage::kColorPage));
  PumpFor(50);
  testsupport::SaveScreen(app->TabPanelWindow(), QStringLiteral("settings-sheet-color-prescan.png"));
}

}  // namespace
