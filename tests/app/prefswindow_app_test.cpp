// The Preferences dialog in the running program on the simulated camera: the
// range-checked fields on focus-out, Enter and OK; OK stores every control
// into the record and the program takes it over; Cancel puts the view's
// appearance, the panorama switch and the stage profile back; the choosers;
// paths with a line break or a double quote refused where they are entered;
// the menu item and the view's right-button double click open it; what OK
// stored is still there after a restart.
#include <gtest/gtest.h>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/commands/MenuCommands.h"
#include "app/dialogs/PanoSettingsDialog.h"
#include "app/dialogs/QVPrefsWindow.h"
#include "app/panel/CustomControls.h"
#include "app/panel/QVUIHandler.h"
#include "app/seams/AppServices.h"
#include "app/shell/QVCameraApp.h"
#include "app/shell/QVMainFrame.h"
#include "camera/QVCamera.h"
#include "imaging/QVCameraSetting.h"
#include "imaging/QVExposure.h"
#include "imaging/QVSize.h"
#include "platform/MessageService.h"
#include "platform/Sound.h"
#include "simulator/PrescanStreaming.h"
#include "simulator/StatusCommands.h"
#include "tests/app/PreferencesSteps.h"
#include "tests/app/ProgramOnCamera.h"
#include "tests/support/SimulatedCamera.h"
#include "tests/support/StoredImages.h"
#include "tests/support/TempDir.h"
#include "tests/support/qt/ComboKeys.h"
#include "tests/support/qt/FieldKeys.h"
#include "tests/support/qt/Pump.h"
#include "tests/support/qt/Screens.h"
#include "tests/support/qt/WindowWait.h"
#include "view/QVFileManager.h"
#include "view/QuorvelView.h"
#include "view/core/QVPanoControl.h"
#include "view/core/TileRenderer.h"

namespace {

using F = QVPrefsWindow::Field;
using testsupport::PumpUntil;

// These texts are compared whole, so the blank line and the trailing space some of them end with
// are part of the expectation. The number at the end is the value the field falls back to, and
// RangeCase::shown repeats it for each refused entry.
constexpr const char* kStartMsg = "Start Number Range: 0-9999\n\nStart Number has been changed to: 1 ";
constexpr const char* kStepMsg = "Increment Range: 1-9999\n\nIncrement has been changed to: 1 ";
constexpr const char* kSuffixMsg = "Suffix length range: 1-12\n\nSuffix length has been changed to: 2 ";
constexpr const char* kWidthMsg = "Grid Width Range: 3-500\n\nGrid Width has been changed to: 50 ";
constexpr const char* kHeightMsg = "Grid Height Range: 3-500\n\nGrid Height has been changed to: 50 ";
constexpr const char* kIsoMsg = "ISO Baseline Range: 1-9999\n\nISO Baseline has been changed to: 100 ";
constexpr const char* kSecondsMsg = "Time Lapse Seconds must be greater than 0\n\nIt has been changed to: 1";
constexpr const char* kImagesMsg = "Time Lapse Images must be greater than 0\n\nIt has been changed to: 1";

// Reads the record through gCameraSetting on every call, so two calls around a step give the value
// before and after it. A field without a case gives -1.
int16_t Stored(F field) {
  const QVCameraSetting& p = *gCameraSetting;
  switch (field) {
    case F::kStartNumber: return p.AutoFileSuffix;
    case F::kStep: return p.AutoFileIncrement;
    case F::kSuffixLength: return p.SuffixLength;
    case F::kGridWidth: return p.GridWidth;
    case F::kGridHeight: return p.GridHeight;
    case F::kBaselineIso: return p.BaselineISO;
    case F::kTimeLapseSeconds: return p.TimeLapseSeconds;
    case F::kTimeLapseImages: return p.TimeLapseImages;
    default: return -1;
  }
}

// The Pano settings dialog as a stand-in: accepts with the values given.
class FakePanoSettings final : public PanoSettingsDialogSeam {
 public:
  bool IsAvailable() override { return true; }
  // Answers at once without opening a window, so a click on the dialog's Pano settings button
  // returns straight away with the choice already handled.
  std::optional<PanoSettingsChoice> Run(QWidget*) override {
    ++runs;
    return answer;
  }
  // Left empty it stands for a cancelled dialog, and a test sets it to make the next run count as
  // accepted.
  std::optional<PanoSettingsChoice> answer;
  // Counts cancelled runs as well as accepted ones.
  int runs = 0;
};

// The sounds the program plays, from any thread, for the scope.
class RecordingSounds final : public platform::SoundService {
 public:
  // Installs itself for as long as the object lives. The destructor sets the service to null
  // instead of putting an earlier one back, so two such objects must not overlap.
  RecordingSounds() { platform::SetSoundService(this); }
  ~RecordingSounds() override { platform::SetSoundService(nullptr); }
  void Beep(int, int) override {}
  void PlayFile(const std::string& path) override {
    std::lock_guard lock(mutex_);
    played_.push_back(path);
  }
  // Returns a copy made under the lock, so the caller can compare it while another thread goes on
  // adding sounds.
  std::vector<std::string> Played() {
    std::lock_guard lock(mutex_);
    return played_;
  }

 private:
  // Guards played_, which PlayFile may extend from a thread other than the test's.
  std::mutex mutex_;
  std::vector<std::string> played_;
};

class PrefsWindowTest : public testsupport::ProgramOnCameraTest {
 protected:
  // The camera is connected once here, while Start can run again later in the same test to show
  // what survives a restart.
  void SetUp() override {
    ConnectCamera();
    ASSERT_NO_FATAL_FAILURE(Start());
  }
  // The program (again) on the same camera.
  void Start() {
    // A failed ASSERT inside a helper ends only that helper. The wrapper passes it on, so that
    // nothing below dereferences a program or record that did not come up.
    ASSERT_NO_FATAL_FAILURE(Launch("prefswindow"));
    ASSERT_NE(gCameraSetting, nullptr);
  }
  void TearDown() override {
    GetPrefsChoosers() = {};
    PanoSettingsDialogSlot().Remove(&pano);
    ProgramOnCameraTest::TearDown();
  }
  // The dialog, shown and active (so that focus moves as the user's do).
  std::unique_ptr<QVPrefsWindow> Open() {
    // Shown without a modal loop, so the test keeps control and drives the dialog step by step.
    // The caller owns it, and it is destroyed at the end of the caller's scope, before TearDown
    // ends the program.
    auto dialog = std::make_unique<QVPrefsWindow>(app->Frame());
    dialog->show();
    dialog->activateWindow();
    // The dialog itself (a dialog counts as active as soon as its frame is).
    EXPECT_TRUE(testsupport::PumpUntil([&] { return QApplication::activeWindow() == dialog.get(); }));
    return dialog;
  }
  static void Type(QLineEdit* edit, const QString& text) { testsupport::TypeIntoField(edit, text); }
  // A check box or radio button clicked on its mark when it does not show
  // `on` yet.
  static void Tick(QAbstractButton* box, bool on) {
    // A click toggles a check box, so one that already shows the wanted state must be left alone.
    // The check afterwards catches a click that missed the mark or hit a disabled control.
    if (box->isChecked() != on) testsupport::ClickOnItsMark(box);
    EXPECT_EQ(box->isChecked(), on) << box->text().toStdString();
  }
  // Colour dialogs answer with `colour`.
  void AnswerColours(QColor colour) {
    // The colour is captured by value because the lambda outlives this call. Mask, grid and guide
    // buttons all get the same answer until the chooser is replaced.
    GetPrefsChoosers().chooseColor = [colour](const QColor&) { return std::optional<QColor>(colour); };
  }

  FakePanoSettings pano;
};

// The three ways a value leaves a field. Focus-out keeps the dialog open whatever the result,
// while Enter and OK close it when the value passes.
enum class Commit { kFocusOut, kEnter, kOk };

// One entry into one field. A null message also selects the expected outcome for Enter and OK: the
// dialog closes and the typed number is stored, instead of staying open with the record unchanged.
struct RangeCase {
  F field;
  const char* typed;
  Commit commit;
  const char* message;  // null: accepted
  const char* shown;    // the edit's text afterwards
};

TEST_F(PrefsWindowTest, RangeCheckedFieldsOnFocusOutEnterAndOk) {
  // The values sit on or next to the limits: a start number of 0 passes while a step of 0 does
  // not, a grid width of 3 passes and 2 fails, a grid height of 500 passes and 501 fails. The
  // order matters a little, since the record carries over from one case to the next.
  const RangeCase cases[] = {
      {F::kStep, "0", Commit::kFocusOut, kStepMsg, "1"},
      {F::kStep, "0", Commit::kOk, kStepMsg, "1"},
      {F::kStep, "9999", Commit::kOk, nullptr, "9999"},
      {F::kStartNumber, "0", Commit::kFocusOut, nullptr, "0"},
      {F::kStartNumber, "0", Commit::kOk, nullptr, "0"},
      {F::kStartNumber, "10000", Commit::kFocusOut, kStartMsg, "1"},
      {F::kStartNumber, "10000", Commit::kEnter, kStartMsg, "1"},
      {F::kSuffixLength, "13", Commit::kFocusOut, kSuffixMsg, "2"},
      {F::kSuffixLength, "0", Commit::kOk, kSuffixMsg, "2"},
      {F::kSuffixLength, "12", Commit::kEnter, nullptr, "12"},
      {F::kGridWidth, "2", Commit::kFocusOut, kWidthMsg, "50"},
      {F::kGridWidth, "3", Commit::kEnter, nullptr, "3"},
      {F::kGridHeight, "501", Commit::kOk, kHeightMsg, "50"},
      {F::kGridHeight, "500", Commit::kOk, nullptr, "500"},
      {F::kBaselineIso, "0", Commit::kFocusOut, kIsoMsg, "100"},
      {F::kBaselineIso, "10000", Commit::kEnter, kIsoMsg, "100"},
      {F::kBaselineIso, "400", Commit::kOk, nullptr, "400"},
      {F::kTimeLapseSeconds, "0", Commit::kFocusOut, kSecondsMsg, "1"},
      {F::kTimeLapseSeconds, "-2", Commit::kOk, kSecondsMsg, "1"},
      {F::kTimeLapseSeconds, "30", Commit::kOk, nullptr, "30"},
      {F::kTimeLapseImages, "-3", Commit::kEnter, kImagesMsg, "1"},
      {F::kTimeLapseImages, "0", Commit::kFocusOut, kImagesMsg, "1"},
      {F::kTimeLapseImages, "7", Commit::kEnter, nullptr, "7"},
  };
  for (const RangeCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "field " << c.field << " typed " << c.typed << " commit "
                                    << static_cast<int>(c.commit));
    // Empties the list first, so messages of the previous case cannot be counted for this one.
    messages.Clear();
    // Taken anew for each case because earlier cases have stored into the same record. After the
    // suffix length 13 was replaced by 2 and stored, for instance, the refused 0 that follows must
    // leave that 2 in place.
    const int16_t before = Stored(c.field);
    auto dialog = Open();
    QVEdit* edit = dialog->FieldEdit(c.field);
    Type(edit, QString::fromLatin1(c.typed));
    EXPECT_TRUE(messages.Texts().empty()) << "typing alone checks nothing";
    switch (c.commit) {
      // Moving the focus to another edit of the dialog is what triggers the check, and it runs
      // before setFocus returns, so the messages can be read right after the switch.
      case Commit::kFocusOut: dialog->FileNameEdit()->setFocus(); break;
      case Commit::kEnter: QTest::keyClick(edit, Qt::Key_Return); break;
      case Commit::kOk: QTest::mouseClick(dialog->Button("OK"), Qt::LeftButton); break;
    }
    // Copied before the focus-out branch below presses OK, so the list holds only what the commit
    // itself brought up.
    const std::vector<std::string> shownMessages = messages.Texts();
    if (c.message) {
      EXPECT_EQ(shownMessages, std::vector<std::string>{c.message});
    } else {
      EXPECT_TRUE(shownMessages.empty());
    }
    EXPECT_EQ(edit->text().toStdString(), c.shown);
    // The correction has already happened here and nothing is stored yet. Typing 13 as the suffix
    // length shows 2 after the focus leaves, and the OK below then stores that 2 without a further
    // complaint.
    if (c.commit == Commit::kFocusOut) {
      EXPECT_TRUE(dialog->isVisible());
      // OK then stores what the field shows.
      dialog->Button("OK")->click();
      EXPECT_FALSE(dialog->isVisible());
      EXPECT_EQ(Stored(c.field), QString::fromLatin1(c.shown).toInt());
    } else if (c.message) {
      // The dialog stays open on the failing field; the record is untouched.
      EXPECT_TRUE(dialog->isVisible());
      // A refused value must take the user back to its field, also when the mouse press on OK had
      // moved the focus away.
      EXPECT_EQ(QApplication::focusWidget(), edit);
      EXPECT_EQ(Stored(c.field), before);
      dialog->reject();
    } else {
      EXPECT_FALSE(dialog->isVisible());
      EXPECT_EQ(dialog->result(), QDialog::Accepted);
      EXPECT_EQ(Stored(c.field), QString::fromLatin1(c.typed).toInt());
    }
  }
}

TEST_F(PrefsWindowTest, OkStopsAtTheFirstFailingFieldOnly) {
  // Two values out of range, as a settings file brought them (File > Load
  // Settings; typed ones are checked as the focus leaves each field).
  testsupport::TempDir folder("pelorin-prefs-bad");
  // Typing cannot produce this state: moving from one field to the other would already correct the
  // first. The file puts both zeros into the record before the dialog opens.
  ASSERT_NO_FATAL_FAILURE(testsupport::LoadSettingsWith((folder.Path() / "bad.kpx").string(),
                                                        "BaselineISO 0\r\nAutoFileIncrement 0\r\n"));
  auto dialog = Open();
  // Confirms that the dialog shows the loaded zeros as they are. Without that, the OK presses
  // below would have nothing to stop at.
  ASSERT_EQ(dialog->FieldEdit(F::kBaselineIso)->text(), "0");
  ASSERT_EQ(dialog->FieldEdit(F::kStep)->text(), "0");
  messages.Clear();
  // It takes three presses to get through: the first turns the step into 1 and stops, the second
  // turns the ISO into 100 and stops, and the third finds both in range, stores them and closes.
  QTest::mouseClick(dialog->Button("OK"), Qt::LeftButton);
  EXPECT_EQ(messages.Texts(), std::vector<std::string>{kStepMsg}) << "one message, the first field's in order";
  EXPECT_EQ(QApplication::focusWidget(), dialog->FieldEdit(F::kStep));
  // The ISO still shows its bad value, which proves that the checks ended at the step instead of
  // correcting everything in one go.
  EXPECT_EQ(dialog->FieldEdit(F::kBaselineIso)->text(), "0");
  // The next OK stops at the ISO.
  messages.Clear();
  QTest::mouseClick(dialog->Button("OK"), Qt::LeftButton);
  EXPECT_EQ(messages.Texts(), std::vector<std::string>{kIsoMsg});
  EXPECT_TRUE(dialog->isVisible());
  QTest::mouseClick(dialog->Button("OK"), Qt::LeftButton);
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_EQ(gCameraSetting->AutoFileIncrement, 1);
  EXPECT_EQ(gCameraSetting->BaselineISO, 100);
}

TEST_F(PrefsWindowTest, AFileNameOfSixtyThreeCharactersIsStoredWhole) {
  auto dialog = Open();
  // Sixty letters plus the three characters of the ending make 63, the longest name the edit
  // takes. With xyz appended, 66 characters are typed and the last three must be dropped.
  const QString name = QString(60, QLatin1Char('n')) + QStringLiteral("_-9");
  ASSERT_EQ(name.size(), 63);
  Type(dialog->FileNameEdit(), name + QStringLiteral("xyz"));
  EXPECT_EQ(dialog->FileNameEdit()->text(), name) << "the 64th character is refused";
  dialog->Button("OK")->click();
  EXPECT_EQ(gCameraSetting->AutoFileName, name.toStdString());
  EXPECT_EQ(GetAutoNameBase(), name.toStdString()) << "applied to the naming";
}

// Every control stored by OK: the record's value and what the program shows.
TEST_F(PrefsWindowTest, OkStoresEveryControlAndTheProgramTakesItOver) {
  QVCameraSetting& p = *gCameraSetting;
  int colourCall = 0;
  const QColor answers[3] = {QColor(10, 20, 30), QColor(200, 0, 100), QColor(1, 255, 2)};
  // The answers are handed out in the order of the calls, so the buttons have to be pressed as
  // mask, grid, guide for the expected colours in the table to match. The remainder keeps the
  // index within the array if the chooser is called more often.
  GetPrefsChoosers().chooseColor = [&](const QColor&) { return std::optional<QColor>(answers[colourCall++ % 3]); };
  testsupport::TempDir folders("pelorin-prefs-ok");
  const std::string scanDir = (folders.Path() / "scans-here").string();
  const std::string prescanDir = (folders.Path() / "prescans-here").string();
  // Both folders have to exist, because the prescan folder really receives a picture below and is
  // then listed.
  std::filesystem::create_directories(scanDir);
  std::filesystem::create_directories(prescanDir);
  // The two folder buttons share one chooser and differ only in the title. The scan title must
  // match to the letter, since any other title gets the prescan folder.
  GetPrefsChoosers().chooseFolder = [&](const QString& title, const std::string&) {
    return std::optional<std::string>(title == "Choose Save Scan Folder." ? scanDir : prescanDir);
  };
  GetPrefsChoosers().chooseFile = [](bool sound, const std::string&) {
    return std::optional<std::string>(sound ? "/opt/sounds/done.wav" : "/usr/bin/editor-of-images");
  };

  auto dialog = Open();
  for (const char* key : {"AutoSaveScans", "AutoSavePrescans", "UseAutoSuffixes", "AutoOpenRetrieves",
                          "AutoOpenPrescans", "PlaySoundAfterScans", "PlaySoundAfterPrescans", "TimeLapse",
                          "RotateCrop"})
    Tick(dialog->Check(key), true);
  // The one box that is switched off, so that clearing a setting is covered as well. Its row in
  // the table is negated for the same reason.
  Tick(dialog->Check("EmbedOrientation"), false);
  dialog->Button("ScanFolder")->click();
  dialog->Button("PrescanFolder")->click();
  dialog->Button("ChooseApplication")->click();
  dialog->Button("ChooseSound")->click();
  dialog->Button("MaskColor")->click();
  dialog->Button("GridColor")->click();
  dialog->Button("GuideColor")->click();
  // The labels show only the file name, while the record keeps the full path that the chooser
  // returned.
  EXPECT_EQ(dialog->ApplicationLabel()->text(), "editor-of-images");
  EXPECT_EQ(dialog->SoundLabel()->text(), "done.wav");
  EXPECT_EQ(dialog->ScanFolderEdit()->text().toStdString(), scanDir);
  // Each field typed, Tab to the next (its check passes).
  for (auto [edit, text] : {std::pair<QLineEdit*, const char*>{dialog->FileNameEdit(), "Barn"},
                            {dialog->FieldEdit(F::kStartNumber), "17"},
                            {dialog->FieldEdit(F::kStep), "3"},
                            {dialog->FieldEdit(F::kSuffixLength), "4"},
                            {dialog->FieldEdit(F::kGridWidth), "120"},
                            {dialog->FieldEdit(F::kGridHeight), "80"},
                            {dialog->FieldEdit(F::kBaselineIso), "200"},
                            {dialog->FieldEdit(F::kTimeLapseSeconds), "25"},
                            {dialog->FieldEdit(F::kTimeLapseImages), "6"}}) {
    Type(edit, QString::fromLatin1(text));
    // Tab moves the focus on and so runs the range check of the field just typed. The text being
    // unchanged afterwards, and no message having come up, shows that the value was accepted.
    QTest::keyClick(edit, Qt::Key_Tab);
    EXPECT_EQ(edit->text().toStdString(), text);
  }
  EXPECT_TRUE(messages.Texts().empty());
  ASSERT_TRUE(testsupport::MoveSliderWithKeys(dialog->TransparencySlider(), 200));
  EXPECT_EQ(dialog->TransparencyLabel()->text(), "Transparency: 200");
  ASSERT_TRUE(testsupport::ChooseComboEntry(dialog->DescriptionCombo(), 2));
  ASSERT_TRUE(testsupport::ChooseComboEntry(dialog->LineTimeCombo(), 2));
  Tick(dialog->IsoStepGroup()->button(1), true);
  Tick(dialog->GuidePatternGroup()->button(3), true);
  QTest::mouseClick(dialog->Button("OK"), Qt::LeftButton);
  // Everything below relies on the values having been stored, so a dialog that did not accept ends
  // the test here.
  ASSERT_EQ(dialog->result(), QDialog::Accepted);

  // One line for each setting: whether the record holds the value, and whether the running program
  // acts on it. Keeping the two apart tells a value that was not stored from one that was stored
  // but not applied.
  struct Row {
    const char* what;
    bool stored;
    bool shown;
  };
  // A reference to the live state, not a copy. Values that the prescan, the scan or the second
  // dialog below may change therefore have to be read into locals first, and the others can be
  // read when the table is built.
  const ViewState& v = view->State();
  // Before the captures below move them on.
  const bool timeLapseShown = v.GetTimeLapseMode();
  const bool fileNumberShown = app->fileNumber == 17;
  // The dialog opened before the scan switches these two off again, so their stored values are
  // noted while they are still on.
  const bool autoSaveScansStored = p.AutoSaveScans, timeLapseStored = p.TimeLapse;
  // What the next retrieval takes from the record.
  ASSERT_NE(FileManagerHostSeam().Get(), nullptr);
  // Kept as a copy, so it still describes the first OK after the later dialog has changed the
  // record.
  const FileManagerPreferences retrieval = FileManagerHostSeam().Get()->Preferences();

  // A prescan takes its part over: the picture saved into the prescan
  // folder, the application started with the file (there is none, so the
  // program says so), the sound played at its end.
  RecordingSounds sounds;
  ASSERT_NO_FATAL_FAILURE(PrescanFromPanel());  // the sound is played before the prescan ends
  std::vector<std::string> savedPrescans;
  // Exactly one file must turn up. The test below reads savedPrescans[0] only after prescanSaved
  // has been found true, so an empty folder makes the row fail instead of indexing past the end.
  for (const auto& e : std::filesystem::directory_iterator(prescanDir)) savedPrescans.push_back(e.path().string());
  const bool prescanSaved = savedPrescans.size() == 1;
  const bool prescanOpened =
      prescanSaved &&
      messages.Texts() == std::vector<std::string>{"Could not start /usr/bin/editor-of-images for " + savedPrescans[0]};
  // Equality with a list of one entry also rules out a sound that is played twice.
  const bool prescanSound = sounds.Played() == std::vector<std::string>{"/opt/sounds/done.wav"};
  messages.Clear();

  // An insert direction turned with a crop at the left edge: the crop turns
  // with it to the right edge (without "Rotate with Image" it keeps its
  // centre).
  // The crop by hand (exactly at the edge); the direction from the Insert menu.
  gSize->SetCropPercent(30, 40, 0, 0);
  // Picks the direction the insert does not have at the moment, so the crop really has to turn
  // whatever the program started with.
  ASSERT_TRUE(gMenuCommands->Trigger(gSize->GetInsertRotation() == QVSize::kFromLeft ? MenuCommands::kInsertRight
                                                                                      : MenuCommands::kInsertLeft));
  // The crop began at the left edge. With neither of its sizes above 40 percent, one lying against
  // the right edge starts at 60 or beyond, while a crop that kept its centre would still start in
  // the left half.
  const bool cropTurned = gSize->GetCropLeft() > 50.0;

  // A scan plays the sound at its end; time lapse and retrieval off for it,
  // through the dialog.
  {
    // The settings stored above ask for a time lapse of 6 images at 25 seconds. Switching it off
    // leaves a single scan to wait for, and the inner scope closes the dialog object before the
    // scan starts.
    auto plain = Open();
    Tick(plain->Check("TimeLapse"), false);
    Tick(plain->Check("AutoSaveScans"), false);
    QTest::mouseClick(plain->Button("OK"), Qt::LeftButton);
  }
  gSize->SetCropPercent(2, 1, 10, 10);  // a small scan, by hand as the crop above
  const auto storedImages = [&] { return testsupport::StoredImageCount(camera->Insert()); };
  // The camera may already hold images, so the wait below looks for a higher count, not for a
  // fixed number.
  const size_t imagesBefore = storedImages();
  ASSERT_NO_FATAL_FAILURE(ClickPanelButton(QVUIHandler::kScanButton));
  // The sound is played before the scan ends.
  ASSERT_TRUE(PumpUntil([&] {
    return storedImages() > imagesBefore && view->GetCaptureState() == kCaptureIdle &&
           !view->Scan().IsWorkerRecorded() && !view->Scan().IsLoopRunning() && PrescanButtonEnabled();
  }));
  // Two in all: the one from the prescan and the one from this scan, because the recorder has been
  // in place since before the prescan.
  const bool scanSound = sounds.Played().size() == 2 && sounds.Played().back() == "/opt/sounds/done.wav";
  // The text after the check is evaluated only when the check fails, and then there is at least
  // one message for front() to return.
  EXPECT_TRUE(messages.Texts().empty()) << messages.Texts().front();

  // Several rows share one piece of evidence. The saved picture vouches for both the prescan
  // switch and the prescan folder, and the sound name counts only if prescan and scan both played
  // it. For the ISO steps, button 1 has to arrive in the exposure as an increment of 10.0.
  const Row rows[] = {
      {"AutoSaveScans", autoSaveScansStored, retrieval.autoSaveScans},
      {"AutoSavePrescans", p.AutoSavePrescans, prescanSaved},
      {"UseAutoSuffixes", p.UseAutoSuffixes, app->autoNumbering},
      {"EmbedOrientation", !p.EmbedOrientation, !retrieval.embedOrientation},
      {"AutoOpenRetrieves", p.AutoOpenRetrieves, retrieval.autoOpenRetrieves},
      {"AutoOpenPrescans", p.AutoOpenPrescans, prescanOpened},
      {"PlaySoundAfterScans", p.PlaySoundAfterScans, scanSound},
      {"PlaySoundAfterPrescans", p.PlaySoundAfterPrescans, prescanSound},
      {"TimeLapse", timeLapseStored, timeLapseShown},
      {"RotateCrop", p.RotateCrop, cropTurned},
      {"SaveScansFolder", p.SaveScansFolder == scanDir, retrieval.saveScansFolder == scanDir},
      {"SavePrescansFolder", p.SavePrescansFolder == prescanDir, prescanSaved},
      {"OpenWithApplicationName", p.OpenWithApplicationName == "/usr/bin/editor-of-images",
       retrieval.openWithApplication == "/usr/bin/editor-of-images"},
      {"SoundName", p.SoundName == "/opt/sounds/done.wav", prescanSound && scanSound},
      {"AutoFileName", p.AutoFileName == "Barn", GetAutoNameBase() == "Barn"},
      {"AutoFileSuffix", p.AutoFileSuffix == 17, fileNumberShown},
      {"AutoFileIncrement", p.AutoFileIncrement == 3, app->numberStep == 3},
      {"SuffixLength", p.SuffixLength == 4, app->numberLength == 4},
      {"GridWidth", p.GridWidth == 120, v.gridWidth == 120},
      {"GridHeight", p.GridHeight == 80, v.gridHeight == 80},
      {"BaselineISO", p.BaselineISO == 200, retrieval.baselineISO == 200},
      {"TimeLapseSeconds", p.TimeLapseSeconds == 25, v.timeLapseInterval.load() == 25},
      {"TimeLapseImages", p.TimeLapseImages == 6, v.timeLapseImages.load() == 6},
      {"MaskTransparency", p.MaskTransparency == 200, v.cropMaskTransparency == 200},
      {"MaskColor", p.MaskColor == MakeSettingColor(10, 20, 30), v.cropMaskColor == (ViewColor{10, 20, 30})},
      {"GridColor", p.GridColor == MakeSettingColor(200, 0, 100), v.gridColor == (ViewColor{200, 0, 100})},
      {"GuideColor", p.GuideColor == MakeSettingColor(1, 255, 2), v.guideColor == (ViewColor{1, 255, 2})},
      {"FileDescriptionTextType", p.FileDescriptionTextType == 2, retrieval.fileDescriptionType == 2},
      {"LineTimeSync", p.LineTimeSync == 2, gExposure->GetTableSelector() == 2},
      {"ISOIncrement", p.ISOIncrement == 1, gExposure->GetIncrementUnits() == 10.0},
      {"GuidePatternID", p.GuidePatternID == 3, v.guidePenPattern == 3},
  };
  // Uses checks that do not end the test, so one run names every setting that failed.
  for (const Row& r : rows) {
    EXPECT_TRUE(r.stored) << r.what << " stored";
    EXPECT_TRUE(r.shown) << r.what << " reaches the program";
  }

  // Opened again, the dialog shows what was stored.
  auto again = Open();
  EXPECT_EQ(again->FieldEdit(F::kGridWidth)->text(), "120");
  EXPECT_EQ(again->FileNameEdit()->text(), "Barn");
  EXPECT_EQ(again->GuidePatternGroup()->checkedId(), 3);
  EXPECT_EQ(again->IsoStepGroup()->checkedId(), 1);
  // Swatch 1 is the grid's and must show the second of the three answers. The time lapse box below
  // is expected to be clear because the second dialog switched it off, not the first.
  EXPECT_EQ(again->Swatch(1)->BackgroundColor(), QColor(200, 0, 100));
  EXPECT_EQ(again->ApplicationLabel()->text(), "editor-of-images");
  EXPECT_FALSE(again->Check("EmbedOrientation")->isChecked());
  EXPECT_FALSE(again->Check("TimeLapse")->isChecked());
  EXPECT_TRUE(again->Check("RotateCrop")->isChecked());
  again->reject();
}

TEST_F(PrefsWindowTest, AppearanceIsPreviewedLiveAndCancelPutsEverythingBack) {
  PanoSettingsDialogSlot().Install(&pano);
  // Ten values that all differ from one another, and a stage that goes with them, so that any part
  // left behind after Cancel would stand out.
  pano.answer = PanoSettingsChoice{2, {11, 12, 13, 14, 15, 16, 17, 18, 19, 20}};
  const ViewState& v = view->State();
  // Copied out of the live state before the dialog opens, because v itself follows the preview.
  const auto maskT = v.cropMaskTransparency;
  const ViewColor mask = v.cropMaskColor, grid = v.gridColor, guide = v.guideColor;
  const uint16_t gw = v.gridWidth, gh = v.gridHeight;
  const QVCameraSetting& p = *gCameraSetting;
  const bool panoMode = p.EnablePanoMode;
  const int16_t stage = p.StageType;
  const auto motor = p.MotorParams;

  AnswerColours(QColor(250, 5, 6));
  auto dialog = Open();
  // Aims for 40, or for 41 if the view already stands at 40, so the slider has to move and the
  // live value has to change.
  ASSERT_TRUE(testsupport::MoveSliderWithKeys(dialog->TransparencySlider(), maskT == 40 ? 41 : 40));
  EXPECT_EQ(v.cropMaskTransparency, dialog->TransparencySlider()->value()) << "live";
  for (const char* b : {"MaskColor", "GridColor", "GuideColor"}) dialog->Button(b)->click();
  EXPECT_EQ(v.cropMaskColor, (ViewColor{250, 5, 6}));
  EXPECT_EQ(v.gridColor, (ViewColor{250, 5, 6}));
  EXPECT_EQ(v.guideColor, (ViewColor{250, 5, 6}));
  Type(dialog->FieldEdit(F::kGridWidth), "77");
  Type(dialog->FieldEdit(F::kGridHeight), "600");  // beyond the spin: the spin's end
  EXPECT_EQ(v.gridWidth, 77);
  EXPECT_EQ(v.gridHeight, 500);
  QTest::mouseClick(dialog->Check("EnablePanoMode"), Qt::LeftButton);
  // The panorama switch, like the stage chosen in the next step, is in the record before any OK.
  // Cancel therefore has to write the old values back and cannot simply skip storing.
  EXPECT_EQ(gCameraSetting->EnablePanoMode, !panoMode) << "written at once";
  dialog->Button("PanoSettings")->click();
  EXPECT_EQ(pano.runs, 1);
  EXPECT_EQ(gCameraSetting->StageType, 2);
  // Drops whatever the out-of-range height typed above may have brought up, so the check after the
  // click sees only what Cancel itself does.
  messages.Clear();
  QTest::mouseClick(dialog->Button("Cancel"), Qt::LeftButton);
  EXPECT_EQ(dialog->result(), QDialog::Rejected);
  EXPECT_TRUE(messages.Texts().empty()) << "Cancel checks nothing";

  EXPECT_EQ(v.cropMaskTransparency, maskT);
  EXPECT_EQ(v.cropMaskColor, mask);
  EXPECT_EQ(v.gridColor, grid);
  EXPECT_EQ(v.guideColor, guide);
  EXPECT_EQ(v.gridWidth, gw);
  EXPECT_EQ(v.gridHeight, gh);
  EXPECT_EQ(gCameraSetting->EnablePanoMode, panoMode);
  EXPECT_EQ(gCameraSetting->StageType, stage);
  EXPECT_EQ(gCameraSetting->MotorParams, motor);
}

TEST_F(PrefsWindowTest, PanoSettingsValuesGoIntoTheStageProfile) {
  PanoSettingsDialogSlot().Install(&pano);
  // The eleventh value has no place among the ten of the dialog, so it has to come through the
  // change untouched.
  const uint16_t centre = gCameraSetting->MotorParams[10];
  auto dialog = Open();
  ASSERT_TRUE(dialog->Button("PanoSettings")->isEnabled());
  // A cancelled Pano settings dialog changes nothing.
  const auto motor = gCameraSetting->MotorParams;
  dialog->Button("PanoSettings")->click();
  EXPECT_EQ(gCameraSetting->MotorParams, motor);
  // Dialog order a..f, maximum, minimum, acceleration, cruise rate.
  pano.answer = PanoSettingsChoice{2, {1, 2, 3, 4, 5, 6, 7000, 800, 900, 1000}};
  // The last four values change places on the way. Positions 6 to 9 of the answer hold 7000, 800,
  // 900 and 1000, and the record holds 900, 1000, 800 and 7000 there. Storing them in the dialog's
  // order would exchange the limits with the ramp values.
  dialog->Button("PanoSettings")->click();
  dialog->Button("OK")->click();
  // Record order a..f, acceleration, cruise rate, minimum, maximum, centre.
  EXPECT_EQ(gCameraSetting->MotorParams,
            (std::array<uint16_t, 11>{1, 2, 3, 4, 5, 6, 900, 1000, 800, 7000, centre}));
  EXPECT_EQ(gCameraSetting->StageType, 2);
}

// The button runs the Pano settings dialog itself: its OK stores the stage and
// its motor values, and they reach the turntable when the Preferences dialog's
// OK applies them.
TEST_F(PrefsWindowTest, ThePanoSettingsButtonRunsThePanoSettingsDialog) {
  auto dialog = Open();
  ASSERT_TRUE(dialog->Button("PanoSettings")->isEnabled());
  const auto motor = gCameraSetting->MotorParams;
  // The click below does not return until the modal dialog is closed, so the steps inside it have
  // to be queued beforehand. The timer fires as soon as the dialog's own event loop runs.
  QTimer::singleShot(0, [] {
    auto* d = static_cast<PanoSettingsDialog*>(qobject_cast<QDialog*>(QApplication::activeModalWidget()));
    // With no modal dialog up, both casts give null, and the check stops the lambda before it uses
    // the pointer.
    ASSERT_NE(d, nullptr);
    d->CancelButton()->click();
  });
  dialog->Button("PanoSettings")->click();
  EXPECT_EQ(gCameraSetting->MotorParams, motor) << "cancelled";
  QTimer::singleShot(0, [] {
    auto* d = static_cast<PanoSettingsDialog*>(qobject_cast<QDialog*>(QApplication::activeModalWidget()));
    ASSERT_NE(d, nullptr);
    // A name in front of :: is looked up among namespaces and types only, so the fixture's member
    // called pano does not hide the namespace here.
    d->Radio(pano::kCustomStage)->click();
    // In the order of the edits, where the seventh is the maximum. Its 50000 is the value looked
    // for in the turntable's profile at the end.
    const int values[] = {2000, 51000, 2100, 1500, 120, 22000, 50000, 3000, 7000, 1500};
    for (int v = 0; v < PanoSettingsDialog::kValueCount; ++v)
      testsupport::TypeIntoField(d->Edit(v), QString::number(values[v]));
    QTest::mouseClick(d->OkButton(), Qt::LeftButton);
  });
  dialog->Button("PanoSettings")->click();
  EXPECT_EQ(gCameraSetting->StageType, pano::kCustomStage);
  dialog->Button("OK")->click();
  // The Pano settings dialog has so far changed only the record as checked above, and it is the OK
  // of the Preferences dialog after which the control is expected to hold the stage and the
  // profile.
  EXPECT_EQ(gPanoControl->GetStageType(), pano::kCustomStage);
  EXPECT_EQ(gPanoControl->Profile().maximum, 50000);
}

TEST_F(PrefsWindowTest, ChoosersStartWhereTheUserIsAndACancelChangesNothing) {
  std::vector<std::string> starts;
  // Empty means cancelled. The lambda refers to this variable, so assigning it further down
  // changes the answer without installing another chooser.
  std::optional<std::string> folderAnswer;
  GetPrefsChoosers().chooseFolder = [&](const QString&, const std::string& start) {
    starts.push_back(start);
    return folderAnswer;
  };
  GetPrefsChoosers().chooseFile = [](bool, const std::string&) { return std::optional<std::string>(); };
  GetPrefsChoosers().chooseColor = [](const QColor&) { return std::optional<QColor>(); };
  auto dialog = Open();
  Type(dialog->ScanFolderEdit(), "/somewhere/scans");
  Type(dialog->PrescanFolderEdit(), "");
  dialog->Button("ScanFolder")->click();
  dialog->Button("PrescanFolder")->click();
  // The first chooser starts at the path in its edit, even though that was only typed and not
  // stored. The second edit is empty, so its chooser starts in the home folder.
  EXPECT_EQ(starts, (std::vector<std::string>{"/somewhere/scans", QDir::homePath().toStdString()}));
  EXPECT_EQ(gBrowseStartFolder, QDir::homePath().toStdString());
  EXPECT_EQ(dialog->ScanFolderEdit()->text(), "/somewhere/scans") << "cancelled";
  const QString appText = dialog->ApplicationLabel()->text();
  const QColor swatch = dialog->Swatch(0)->BackgroundColor();
  const ViewColor mask = view->State().cropMaskColor;
  dialog->Button("ChooseApplication")->click();
  dialog->Button("MaskColor")->click();
  EXPECT_EQ(dialog->ApplicationLabel()->text(), appText);
  EXPECT_EQ(dialog->Swatch(0)->BackgroundColor(), swatch);
  EXPECT_EQ(view->State().cropMaskColor, mask);
  // From here on the same button is answered with a folder, which must replace the text of its
  // edit and reach the record with OK.
  folderAnswer = "/chosen/folder";
  dialog->Button("PrescanFolder")->click();
  EXPECT_EQ(dialog->PrescanFolderEdit()->text(), "/chosen/folder");
  dialog->Button("OK")->click();
  EXPECT_EQ(gCameraSetting->SaveScansFolder, "/somewhere/scans");
  EXPECT_EQ(gCameraSetting->SavePrescansFolder, "/chosen/folder");
}

// Unlike RecordingSounds this one does not install itself, so the test that uses it has to set the
// service and clear it again.
class CountingBeeps final : public platform::SoundService {
 public:
  int beeps = 0;
  void Beep(int, int) override { ++beeps; }
  void PlayFile(const std::string&) override {}
};

// The preferences file keeps paths as quoted lines: a line break or a double
// quote is refused where it is entered, in the folder edits (typed or
// pasted, with the beep) and in the choosers' answers (with a message).
TEST_F(PrefsWindowTest, PathsWithALineBreakOrAQuoteAreRefusedWhereTheyAreEntered) {
  CountingBeeps sounds;
  // The counter is declared before the dialog and therefore outlives it, and the service is set
  // back to null before the counter goes out of scope.
  platform::SetSoundService(&sounds);
  auto dialog = Open();
  const std::string soundBefore = gCameraSetting->SoundName;
  const std::string applicationBefore = gCameraSetting->OpenWithApplicationName;
  // The cases run in order on the same two edits, so the text expected after one is the starting
  // point of the next case for that edit.
  struct EditCase {
    bool scan;   // the scan folder's edit, else the prescan folder's
    bool paste;  // the whole text pasted over the edit's, else typed after it
    const char* text;
    const char* after;
    int beeps;
  };
  // Typed text is judged key by key: the two quotes are dropped with a beep each and the x between
  // them stays. A paste is judged as a whole: "/a\nb" is refused with one beep and leaves
  // "/scans/x", and a carriage return with a line feed still gives a single beep. A letter outside
  // ASCII passes.
  const EditCase edits[] = {
      {true, false, "/scans/\"x\"", "/scans/x", 2},
      {true, true, "/a\nb", "/scans/x", 1},
      {false, true, "/p\r\nq", "", 1},
      {false, true, "/kept \u00e9 path", "/kept \u00e9 path", 0},
  };
  // Starts the prescan edit empty, so the refused paste in the third case can be seen to leave
  // nothing behind.
  dialog->PrescanFolderEdit()->clear();
  for (const EditCase& c : edits) {
    SCOPED_TRACE(c.text);
    QLineEdit* edit = c.scan ? dialog->ScanFolderEdit() : dialog->PrescanFolderEdit();
    edit->setFocus();
    sounds.beeps = 0;
    if (c.paste) {
      // With everything selected, an accepted paste replaces the old text, and a refused one must
      // leave it standing.
      edit->selectAll();
      QApplication::clipboard()->setText(QString::fromUtf8(c.text));
      QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    } else {
      if (c.scan) Type(edit, QStringLiteral("/scans/"));
      // The seven characters of "/scans/" were entered by the step above, so the typing goes on
      // behind them with the quoted part.
      QTest::keyClicks(edit, QString::fromUtf8(c.text + (c.scan ? 7 : 0)));
    }
    EXPECT_EQ(edit->text().toStdString(), c.after);
    EXPECT_EQ(sounds.beeps, c.beeps);
  }

  struct ChooserCase {
    const char* button;
    const char* answer;
  };
  const ChooserCase choosers[] = {{"ScanFolder", "/line\nbreak"},
                                  {"PrescanFolder", "/with \"quotes\""},
                                  {"ChooseSound", "/sounds/\"done\".wav"},
                                  {"ChooseApplication", "/bin/two\r\nlines"}};
  // Both choosers refer to this one string, and the loop changes it before each click.
  std::string answer;
  GetPrefsChoosers().chooseFolder = [&](const QString&, const std::string&) { return std::optional(answer); };
  GetPrefsChoosers().chooseFile = [&](bool, const std::string&) { return std::optional(answer); };
  const QString soundLabel = dialog->SoundLabel()->text(), applicationLabel = dialog->ApplicationLabel()->text();
  for (const ChooserCase& c : choosers) {
    SCOPED_TRACE(c.button);
    answer = c.answer;
    dialog->Button(c.button)->click();
    // The message ends with the refused path itself, after a blank line. Taking the messages in
    // every round lets each chooser be compared with a list of its own.
    EXPECT_EQ(TakeMessages(), std::vector<std::string>{std::string(QVPrefsWindow::kPathRefusedText) + "\n\n" + answer});
  }
  // The refused answers must have left the texts from the edit cases above in place, and the OK
  // below has to store exactly these.
  EXPECT_EQ(dialog->ScanFolderEdit()->text().toStdString(), "/scans/x");
  EXPECT_EQ(dialog->PrescanFolderEdit()->text().toStdString(), "/kept \u00e9 path");
  EXPECT_EQ(dialog->SoundLabel()->text(), soundLabel);
  EXPECT_EQ(dialog->ApplicationLabel()->text(), applicationLabel);

  dialog->Button("OK")->click();
  EXPECT_EQ(gCameraSetting->SaveScansFolder, "/scans/x");
  EXPECT_EQ(gCameraSetting->SavePrescansFolder, "/kept \u00e9 path");
  EXPECT_EQ(gCameraSetting->SoundName, soundBefore);
  EXPECT_EQ(gCameraSetting->OpenWithApplicationName, applicationBefore);
  EXPECT_TRUE(TakeMessages().empty());
  platform::SetSoundService(nullptr);
}

// Runs without the fixture and its TearDown, so the choosers have to be emptied by hand at the
// end.
TEST(ChooseFolderTest, ResultsOfTheBrowser) {
  struct Case {
    std::optional<std::string> answer;
    bool result;
    std::string path;
  };
  // A chosen folder gives true and the path. No answer gives false and clears the path, while an
  // empty answer also gives false but leaves the caller's "old" untouched.
  const Case cases[] = {{std::string("/a/b"), true, "/a/b"}, {std::nullopt, false, ""}, {std::string(), false, "old"}};
  for (const Case& c : cases) {
    GetPrefsChoosers().chooseFolder = [&](const QString&, const std::string&) { return c.answer; };
    std::string path = "old";
    EXPECT_EQ(ChooseFolder("t", nullptr, path, "/start"), c.result);
    EXPECT_EQ(path, c.path);
  }
  GetPrefsChoosers() = {};
}

// --- through the menus and the view ---------------------------------------------------------

// Runs `inDialog` on the dialog once the menu item has opened it.
void WhenOpen(std::function<void(QVPrefsWindow*)> inDialog, bool* opened) {
  // Must be called before the step that opens the dialog, because that step blocks until the
  // dialog is closed. The function is captured by value since the parameter is gone when the timer
  // fires, but `opened` is only a pointer, so its variable has to live until then.
  QTimer::singleShot(0, [inDialog, opened] {
    auto* dialog = qobject_cast<QVPrefsWindow*>(QApplication::activeModalWidget());
    // With no Preferences dialog up, the flag stays false. The tests that expect the dialog not to
    // open rely on this.
    if (!dialog) return;
    *opened = true;
    inDialog(dialog);
  });
}

TEST_F(PrefsWindowTest, MenuItemOpensItMaskColourIsLiveCancelRestoresOkPersists) {
  // A prescan in the view, with the grid on, to see the colours in.
  ASSERT_NO_FATAL_FAILURE(ClickPanelButton(QVUIHandler::PanelId::kPrescanButton));
  // The colours are looked for on the screen, so the prescan must be complete and the renderer
  // idle before any pixels are counted.
  ASSERT_TRUE(PumpUntil([&] { return view->Prescan().Completed() == 1; }));
  ASSERT_TRUE(PumpUntil([&] { return view->State().Renderer().GetPassState() == TileRenderer::kIdle; }));
  ASSERT_NO_FATAL_FAILURE(SwitchWithMenu(MenuCommands::kGrid, true, [&] { return view->GetGrid(); }));
  ASSERT_NO_FATAL_FAILURE(SwitchWithMenu(MenuCommands::kCropMask, true, [&] { return view->GetCropMask(); }));
  auto gridPixels = [&](QColor colour) {
    // The conversion gives every pixel full opacity, as the value of colour.rgb() has, so the two
    // can be compared as whole numbers.
    const QImage shot = view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    int n = 0;
    for (int y = 0; y < shot.height(); ++y)
      for (int x = 0; x < shot.width(); ++x) n += shot.pixel(x, y) == colour.rgb();
    return n;
  };
  const QColor magenta(255, 0, 255);
  const ViewColor maskBefore = view->State().cropMaskColor;
  AnswerColours(magenta);
  bool opened = false;
  ViewColor maskLive{};
  int liveGrid = 0;
  WhenOpen(
      [&](QVPrefsWindow* d) {
        d->Button("MaskColor")->click();
        d->Button("GridColor")->click();
        maskLive = view->State().cropMaskColor;
        // The colour has changed in the state but is not yet on the screen, and the pause gives
        // the view time to repaint before the grab.
        testsupport::PumpFor(50);
        liveGrid = gridPixels(magenta);
        testsupport::SaveScreen(d, "prefs-dialog.png");
        testsupport::SaveScreen(app->Frame(), "prefs-live-preview.png");
        QTest::mouseClick(d->Button("Cancel"), Qt::LeftButton);
      },
      &opened);
  // Returns only after the queued steps have closed the dialog, so what it showed while open was
  // kept in maskLive and liveGrid and is checked afterwards.
  ASSERT_TRUE(gMenuCommands->Trigger(MenuCommands::kPreferences));
  ASSERT_TRUE(opened);
  EXPECT_EQ(maskLive, (ViewColor{255, 0, 255}));
  EXPECT_GT(liveGrid, 20) << "the grid in the chosen colour while the dialog is open";
  EXPECT_EQ(view->State().cropMaskColor, maskBefore);
  testsupport::PumpFor(50);
  EXPECT_EQ(gridPixels(magenta), 0) << "Cancel took the grid colour back";

  // OK keeps it, and it is there after a restart.
  opened = false;
  WhenOpen([&](QVPrefsWindow* d) {
    // The chooser still answers with magenta from above, so this time the same colour is kept.
    d->Button("MaskColor")->click();
    Type(d->FieldEdit(F::kGridWidth), "64");
    QTest::mouseClick(d->Button("OK"), Qt::LeftButton);
  }, &opened);
  ASSERT_TRUE(gMenuCommands->Trigger(MenuCommands::kPreferences));
  ASSERT_TRUE(opened);
  // Has the preferences written when the program quits, which is what the restarted program then
  // reads them from.
  app->autoSavePreferences = true;
  testsupport::QuitProgram(app);
  Start();
  // The record, the view and their values are looked up anew here, because Start has launched the
  // program again.
  EXPECT_EQ(gCameraSetting->MaskColor, MakeSettingColor(255, 0, 255));
  EXPECT_EQ(view->State().cropMaskColor, (ViewColor{255, 0, 255}));
  EXPECT_EQ(view->State().gridWidth, 64);
}

TEST_F(PrefsWindowTest, RefusedWhileAPrescanRuns) {
  // A prescan started from the panel: it runs until the GUI thread takes its
  // end, after the menu item below.
  const int done = view->Prescan().Completed();
  ASSERT_NO_FATAL_FAILURE(ClickPanelButton(QVUIHandler::PanelId::kPrescanButton));
  // The click has to come back with the prescan still under way, or the menu item would not meet
  // the state it is to refuse.
  ASSERT_EQ(view->GetCaptureState(), kCapturePrescanning);
  bool opened = false;
  // Here only as a way out: if the dialog did open, rejecting it ends its modal loop, and the flag
  // makes the check below fail instead of leaving the test hanging.
  WhenOpen([](QVPrefsWindow* d) { d->reject(); }, &opened);
  gMenuCommands->Trigger(MenuCommands::kPreferences);
  // Pumping also lets the queued timer fire while `opened` still exists, and brings the prescan to
  // its end before TearDown.
  ASSERT_TRUE(PumpUntil([&] { return view->Prescan().Completed() > done && view->GetCaptureState() == kCaptureIdle; }));
  EXPECT_FALSE(opened);
  EXPECT_EQ(messages.Texts(), std::vector<std::string>{"Prescan/Scan in Progress"});
}

TEST_F(PrefsWindowTest, RightButtonDoubleClickOpensItWhileAnOverlayIsShown) {
  struct Case {
    bool grid, mask, rulers;
    Qt::MouseButton button;
    bool opens;
  };
  // Each overlay is tried alone to show that any one is enough. Without one the right button does
  // nothing, and with all three the left button still does not open the dialog.
  const Case cases[] = {
      {false, false, false, Qt::RightButton, false}, {true, false, false, Qt::RightButton, true},
      {false, true, false, Qt::RightButton, true},   {false, false, true, Qt::RightButton, true},
      {true, true, true, Qt::LeftButton, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.grid << c.mask << c.rulers << " button " << c.button);
    // Each overlay is brought to the state the case asks for, on or off, so what the previous case
    // left on does not count.
    ASSERT_NO_FATAL_FAILURE(SwitchWithMenu(MenuCommands::kGrid, c.grid, [&] { return view->GetGrid(); }));
    ASSERT_NO_FATAL_FAILURE(SwitchWithMenu(MenuCommands::kCropMask, c.mask, [&] { return view->GetCropMask(); }));
    ASSERT_NO_FATAL_FAILURE(SwitchWithMenu(MenuCommands::kRulers, c.rulers, [&] { return view->RulersShown(); }));
    bool opened = false;
    WhenOpen([](QVPrefsWindow* d) { d->reject(); }, &opened);
    QTest::mouseDClick(view->viewport(), c.button, {}, view->viewport()->rect().center());
    // When no dialog opens, the timer is still pending after the double click. It has to fire
    // here, before `opened` goes out of scope and before the next case opens a dialog that it
    // could take for its own.
    testsupport::PumpFor(20);
    EXPECT_EQ(opened, c.opens);
    // A dialog left open would take the input of the following case.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  }
}

}  // namespace
