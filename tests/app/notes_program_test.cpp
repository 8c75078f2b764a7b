// The notes, the window positions and the small dialogs through the real
// program on the simulated camera: an image's notes edited from the file
// manager and read back after the insert was switched off and on, the notes
// report, the main window where it was left, Clean/Park and Diagnostics from
// the menus (the about box's Shift+click among them), and the insert choice
// before the file manager of a controller without insert, and the name
// prompt of a new setting from the settings sheet (typed into the real
// prompt: names with a quote or a line break refused); the control panel's Info
// button with the notes of the next capture, which reach the prescan's and the
// scan's header records, the saved prescan and the File Manager, letters
// outside ASCII among them, and a file name outside ASCII that reaches the
// header records and the files whole.  With
// PELORIN_SCREENS set, the about box's screenshot is saved there.
#include <gtest/gtest.h>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardPaths>
#include <QTest>
#include <QTreeWidget>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/commands/MenuCommands.h"
#include "app/commands/PrescanSaving.h"
#include "app/dialogs/CleanParkDlg.h"
#include "app/dialogs/DiagnosticsDialog.h"
#include "app/dialogs/NamePrompt.h"
#include "app/dialogs/NoInsertDialog.h"
#include "app/dialogs/QVAboutDlg.h"
#include "app/pages/CTabControls.h"
#include "app/pages/SizePage.h"
#include "app/panel/MainControl.h"
#include "app/panel/QVUIHandler.h"
#include "app/shell/ModalRun.h"
#include "app/shell/QVCameraApp.h"
#include "app/shell/QVMainFrame.h"
#include "camera/QVCamera.h"
#include "imaging/QVSize.h"
#include "platform/MessageService.h"
#include "platform/qt/Profile.h"
#include "platform/qt/SavedPosition.h"
#include "simulator/MotorCommands.h"
#include "tests/app/NamePromptTyping.h"
#include "tests/app/PreferencesSteps.h"
#include "tests/app/ProgramOnCamera.h"
#include "tests/support/ExternalTools.h"
#include "tests/support/SimulatedCamera.h"
#include "tests/support/StoredImages.h"
#include "tests/support/TempDir.h"
#include "tests/support/qt/ComboKeys.h"
#include "tests/support/qt/Pump.h"
#include "tests/support/qt/Screens.h"
#include "view/QVFileManager.h"
#include "view/QVNotesWindow.h"
#include "view/QuorvelView.h"

namespace {

namespace fs = std::filesystem;
using M = MenuCommands;
using testsupport::PumpUntil;
using Commands = std::vector<std::string>;

class NotesProgramTest : public testsupport::ProgramOnCameraTest {
 protected:
  void SetUp() override { ConnectCamera({.clockFactor = clockFactor, .modelCode = model}, ScanData::kPattern); }
  void TearDown() override {
    GetFileManagerServices() = FileManagerServices{};
    GetPrescanFileServices() = PrescanFileServices{};
    ProgramOnCameraTest::TearDown();
  }
  void Start() {
    ASSERT_NO_FATAL_FAILURE(Launch("notes"));
    frame = app->Frame();
  }
  void Quit() { testsupport::QuitProgram(app); }
  QVFileManager* OpenFileManager() {
    if (!gMenuCommands->Trigger(M::kFileManager)) return nullptr;
    if (!PumpUntil([] { return gFileManager != nullptr && !gMenuCommands->IsFileManagerPending(); })) return nullptr;
    gFileManager->WaitUntilIdle();
    return gFileManager;
  }
  // A click on the image's row of the File Manager's list: it alone is selected.
  static void SelectRow(QVFileManager* fm, const char* name) {
    QTreeWidget* list = fm->List();
    QTreeWidgetItem* row = list->findItems(QString::fromLatin1(name), Qt::MatchExactly, 1).value(0);
    ASSERT_NE(row, nullptr) << name;
    list->scrollToItem(row);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(row).center());
    ASSERT_EQ(list->selectedItems(), QList<QTreeWidgetItem*>{row}) << name;
  }
  Commands Sent() { return camera->Insert().CommandsReceived(); }
  static Commands Moves(const Commands& sent) {
    Commands out;
    for (const auto& c : sent)
      if (c.rfind("MD", 0) == 0 || c == "CMV" || c == "CMH" || c == "CMX00") out.push_back(c);
    return out;
  }

  uint16_t model = 6;
  double clockFactor = 50.0;
  QVMainFrame* frame = nullptr;
};

TEST_F(NotesProgramTest, NotesEditedInTheFileManagerAreOnTheCameraAfterItsRestart) {
  testsupport::StoredImageSpec spec;
  spec.name = "Notes_01";
  spec.infoText = "Notes_01, Mon Jan  1, 2024, 12:00:00 PM";
  spec.notes = "before";
  ASSERT_NE(testsupport::AddSceneImage(camera->Insert(), spec), 0);
  Start();
  QVFileManager* fm = OpenFileManager();
  ASSERT_NE(fm, nullptr);
  SelectRow(fm, "Notes_01");
  std::vector<std::string> seen;
  GetFileManagerServices().runNotesWindow = [&](QVNotesWindow& w) {
    seen.push_back(w.NotesEdit()->toPlainText().toStdString());
    w.NotesEdit()->setPlainText(QStringLiteral("after\nthe edit"));
    w.OkButton()->click();
    return w.result();
  };
  fm->NotesButton()->click();
  fm->WaitUntilIdle();
  EXPECT_EQ(seen, std::vector<std::string>{"before"});
  Quit();

  camera->Restart();
  Start();
  fm = OpenFileManager();
  ASSERT_NE(fm, nullptr);
  EXPECT_EQ(fm->List()->findItems("Notes_01", Qt::MatchExactly, 1).value(0)->text(5).toStdString(), "after\rthe edit");
  SelectRow(fm, "Notes_01");
  GetFileManagerServices().runNotesWindow = [&](QVNotesWindow& w) {
    seen.push_back(w.NotesEdit()->toPlainText().toStdString());
    return static_cast<int>(QDialog::Rejected);
  };
  fm->NotesButton()->click();
  fm->WaitUntilIdle();
  EXPECT_EQ(seen, (std::vector<std::string>{"before", "after\nthe edit"}));
  EXPECT_EQ(messages.Texts(), std::vector<std::string>{});
}

TEST_F(NotesProgramTest, ExportNotesWritesTheReportFile) {
  testsupport::StoredImageSpec spec;
  spec.name = "Report_01";
  spec.infoText = "Report_01, Mon Jan  1, 2024, 12:00:00 PM, 16C, 200x100";
  spec.notes = "for the report";
  ASSERT_NE(testsupport::AddSceneImage(camera->Insert(), spec), 0);
  testsupport::TempDir folder("pelorin-notes-report");
  const fs::path report = folder.Path() / "report.txt";
  GetFileManagerServices().askNotesReportPath = [&] { return std::optional<std::string>(report.string()); };
  Start();
  QVFileManager* fm = OpenFileManager();
  ASSERT_NE(fm, nullptr);
  SelectRow(fm, "Report_01");
  fm->ExportButton()->click();
  fm->WaitUntilIdle();
  std::ifstream in(report, std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_EQ(text.rfind("Pelorin Image Notes Created at ", 0), 0u);
  const std::string block =
      "\r\n\r\n**************************\r\nFilename: Report_01\r\nCamera Notes\r\n\tDate Taken: Mon Jan  1"
      "\r\n\tTime Taken: 2024\r\n\tCapture Mode: 12:00:00 PM\r\n\tImage Size: 16C";
  EXPECT_NE(text.find(block), std::string::npos) << text;
  // Over USB the stored curve's points follow the gains.
  EXPECT_NE(text.find("\r\n\tCurve Points: 0, 0  32, 32  64, 80  96, 128  144, 176  192, 224  255, 255  "),
            std::string::npos)
      << text;
  const std::string end = "\r\n\r\nUser Notes\r\n\tfor the report";
  ASSERT_GE(text.size(), end.size());
  EXPECT_EQ(text.substr(text.size() - end.size()), end);
  EXPECT_EQ(messages.Texts(), std::vector<std::string>{});
}

TEST_F(NotesProgramTest, TheMainWindowComesBackWhereItWasLeft) {
  // The saved entry of the example, as an earlier run left it in the
  // profile: at (100, 50), 800 x 620.
  WriteProfileString(WindowPosKey(1), "0,0,0,0,0,0,100,50,900,670");
  Start();
  EXPECT_EQ(frame->frameGeometry().topLeft(), QPoint(100, 50));
  EXPECT_EQ(frame->size(), QSize(800, 620));
  frame->move(140, 70);  // where the user's drags leave the window (the window manager moves it)
  frame->resize(860, 660);
  Quit();
  EXPECT_EQ(GetProfileString(WindowPosKey(1)), "0,0,0,0,0,0,140,70,1000,730");
  Start();
  EXPECT_EQ(frame->frameGeometry().topLeft(), QPoint(140, 70));
  EXPECT_EQ(frame->size(), QSize(860, 660));
  Quit();
  // A malformed entry (a profile edited by hand): centred on the screen.
  WriteProfileString(WindowPosKey(1), "0,0,0,0,0,140,70,1000,730");
  Start();
  const QRect area = frame->screen()->availableGeometry();
  EXPECT_LE(std::abs(frame->frameGeometry().center().x() - area.center().x()), 1);
}

TEST_F(NotesProgramTest, CleanParkFromTheCameraMenuMovesTheCarriageOutAndBack) {
  Start();
  std::vector<Commands> moves;
  ScopedModalRunner runner([&](QDialog& d) {
    auto* clean = dynamic_cast<CleanParkDlg*>(&d);
    if (!clean) return static_cast<int>(QDialog::Rejected);
    camera->Insert().ClearLog();
    clean->CleanButton()->click();
    EXPECT_TRUE(PumpUntil([&] { return !clean->IsBusy(); }));
    moves.push_back(Moves(Sent()));
    camera->Insert().ClearLog();
    clean->close();
    EXPECT_TRUE(PumpUntil([&] { return !clean->isVisible(); }));
    moves.push_back(Moves(Sent()));
    return clean->result();
  });
  ASSERT_TRUE(gMenuCommands->Trigger(M::kCleanPark));
  // The camera's status is asked first, off the GUI thread.
  ASSERT_TRUE(PumpUntil([&] { return moves.size() == 2; }));
  EXPECT_EQ(moves[0], (Commands{"MD1380", "CMV"}));
  EXPECT_EQ(moves[1], (Commands{"MD1000", "CMV", "CMH"}));
  EXPECT_EQ(sim::MotorPositionAt(camera->Insert().StateCopy(), sim::kMotorCarriage, UINT64_MAX), sim::kCarriageHome);
  EXPECT_EQ(messages.Texts(), std::vector<std::string>{});
}

TEST_F(NotesProgramTest, ShiftClickOnTheAboutBoxOpensDiagnosticsAfterItClosed) {
  Start();
  std::vector<std::string> opened;
  std::string reply;
  bool aboutGoneFirst = false;
  ScopedModalRunner runner([&](QDialog& d) {
    opened.push_back(d.windowTitle().toStdString());
    if (dynamic_cast<QVAboutDlg*>(&d)) {
      testsupport::SaveScreen(&d, "about.png");
      QTest::mouseClick(&d, Qt::LeftButton, Qt::ShiftModifier, QPoint(20, 20));
      return d.result();
    }
    if (auto* diag = dynamic_cast<DiagnosticsDialog*>(&d)) {
      aboutGoneFirst = true;
      for (QWidget* w : QApplication::topLevelWidgets())
        if (dynamic_cast<QVAboutDlg*>(w)) aboutGoneFirst = false;
      EXPECT_TRUE(PumpUntil([&] { return !diag->IsBusy(); }));
      diag->CommandEdit()->setText("MM");
      diag->SendButton()->click();
      EXPECT_TRUE(PumpUntil([&] { return !diag->IsBusy(); }));
      reply = diag->ReplyLabel()->text().toStdString();
    }
    return static_cast<int>(QDialog::Rejected);
  });
  ASSERT_TRUE(gMenuCommands->Trigger(M::kAbout));
  ASSERT_TRUE(PumpUntil([&] { return opened.size() == 2; }));
  EXPECT_EQ(opened, (std::vector<std::string>{" About Quorvel Pelorin", " Diagnostics"}));
  EXPECT_TRUE(aboutGoneFirst);
  EXPECT_EQ(reply, "MM00000006");
  // A plain click only closes the box.
  opened.clear();
  ScopedModalRunner plain([&](QDialog& d) {
    opened.push_back(d.windowTitle().toStdString());
    QTest::mouseClick(&d, Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
    return d.result();
  });
  ASSERT_TRUE(gMenuCommands->Trigger(M::kAbout));
  testsupport::PumpFor(200);
  EXPECT_EQ(opened, std::vector<std::string>{" About Quorvel Pelorin"});
}

// Notes typed after the Info button are the next capture's: they follow the
// information text in the header records the insert receives for a prescan
// and for a scan, in a saved prescan's description, and, for the scan's
// image, in the File Manager's Notes column and the notes report.
TEST_F(NotesProgramTest, TheInfoButtonGivesTheNotesToTheNextCapture) {
  Start();
  QVCameraApp* program = app.get();
  auto* info = qobject_cast<QPushButton*>(program->MainControlPanel()->Control(QVUIHandler::kInfoButton));
  ASSERT_NE(info, nullptr);
  // Notes given earlier through the same button.
  {
    ScopedModalRunner earlier([&](QDialog& d) {
      auto* notes = dynamic_cast<QVNotesWindow*>(&d);
      if (!notes) return static_cast<int>(QDialog::Rejected);
      notes->NotesEdit()->setPlainText(QStringLiteral("earlier"));
      notes->OkButton()->click();
      return notes->result();
    });
    QTest::mouseClick(info, Qt::LeftButton);
  }
  std::vector<std::string> shown;
  ScopedModalRunner runner([&](QDialog& d) {
    auto* notes = dynamic_cast<QVNotesWindow*>(&d);
    if (!notes) return static_cast<int>(QDialog::Rejected);
    shown.push_back(notes->windowTitle().toStdString());
    shown.push_back(notes->NotesEdit()->toPlainText().toStdString());
    // No image information yet: the next capture's, built from the settings.
    shown.push_back(notes->GeneratedText() == gCamera->GetImageInfoText() ? "next capture's" : notes->GeneratedText());
    notes->NotesEdit()->setPlainText(QStringLiteral("for the\nnext scan"));
    notes->OkButton()->click();
    return notes->result();
  });
  QTest::mouseClick(info, Qt::LeftButton);
  EXPECT_EQ(shown, (std::vector<std::string>{" File Information & Notes", "earlier", "next capture's"}));
  const std::string notes = "for the\rnext scan";
  const auto endsWithNotes = [&](const std::string& text) {
    return text.size() > notes.size() && text.substr(text.size() - notes.size()) == notes;
  };

  ASSERT_NO_FATAL_FAILURE(PrescanFromPanel());
  std::string header = testsupport::ReceivedHeaderText(camera->Insert().StateCopy());
  EXPECT_TRUE(endsWithNotes(header)) << header;
  testsupport::TempDir folder("pelorin-notes-capture");
  const fs::path prescan = folder.Path() / "prescan.tif";
  GetPrescanFileServices().askSavePath = [&](const std::string&) {
    return std::optional<std::string>(prescan.string());
  };
  ASSERT_TRUE(gMenuCommands->Trigger(M::kSavePrescan));

  // A small scan: a corner of the sensor.  By hand: the crop tool's drag is
  // not what this test is about.
  gSize->SetCropPercent(2, 1, 10, 10);
  ASSERT_NO_FATAL_FAILURE(ScanFromPanel());
  header = testsupport::ReceivedHeaderText(camera->Insert().StateCopy());
  EXPECT_TRUE(endsWithNotes(header)) << header;
  QVFileManager* fm = OpenFileManager();
  ASSERT_NE(fm, nullptr);
  // The scan's row, beside the disk's free space.
  ASSERT_EQ(fm->List()->topLevelItemCount(), 2);
  const QTreeWidgetItem* row = fm->List()->topLevelItem(0);
  if (row->text(1) == "*** Available ***") row = fm->List()->topLevelItem(1);
  EXPECT_EQ(row->text(5).toStdString(), notes);
  const fs::path report = folder.Path() / "report.txt";
  GetFileManagerServices().askNotesReportPath = [&] { return std::optional<std::string>(report.string()); };
  SelectRow(fm, row->text(1).toLatin1().constData());
  fm->ExportButton()->click();
  fm->WaitUntilIdle();
  std::ifstream in(report, std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const std::string userNotes = "\r\n\r\nUser Notes\r\n\tfor the\r\nnext scan";  // a line break as CR LF
  ASSERT_GE(text.size(), userNotes.size());
  EXPECT_EQ(text.substr(text.size() - userNotes.size()), userNotes) << text;
  EXPECT_EQ(messages.Texts(), std::vector<std::string>{});

  REQUIRE_TOOL("tiffinfo", "libtiff-tools");
  const auto tiff = testsupport::RunTool("tiffinfo " + testsupport::Quote(prescan), folder.Path());
  ASSERT_EQ(tiff.status, 0) << tiff.err;
  EXPECT_NE(tiff.out.find("for the\rnext scan\n"), std::string::npos) << tiff.out;  // the end of ImageDescription
}

// Notes with letters outside ASCII typed at the Info button: the camera's
// single-byte code holds a Latin-1 letter as itself and a character it
// cannot hold as "?", and every later view of the notes shows what was
// stored: the Info window opened again, the header records the insert
// received, the File Manager's Notes column, the notes report (UTF-8), the
// description of a saved prescan and of the retrieved file and the
// retrieved file's user comment (read by exiftool).
TEST_F(NotesProgramTest, AccentedNotesFromTheInfoButtonAreStoredAndShownAsTheCameraHoldsThem) {
  struct Case {
    QString typed;
    std::string stored;  // the camera's bytes
    std::string shown;   // UTF-8
  } cases[] = {
      {QStringLiteral("Café"), "Caf\xE9", "Café"},
      {QStringLiteral("5 € Süd"),
       "5 ? S\xFC"
       "d",
       "5 ? Süd"},
  };
  testsupport::TempDir folder("pelorin-notes-accents");
  std::vector<fs::path> prescans;
  Start();
  QPushButton* info = qobject_cast<QPushButton*>(app->MainControlPanel()->Control(QVUIHandler::kInfoButton));
  ASSERT_NE(info, nullptr);
  gSize->SetCropPercent(2, 1, 10, 10);  // small scans
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    {
      ScopedModalRunner typing([&](QDialog& d) {
        auto* notes = dynamic_cast<QVNotesWindow*>(&d);
        if (!notes) return static_cast<int>(QDialog::Rejected);
        QPlainTextEdit* edit = notes->NotesEdit();
        edit->selectAll();
        // Letters outside ASCII come as a keyboard's compose key gives them.
        for (QChar ch : c.typed) {
          if (ch.unicode() < 0x80) {
            QTest::keyClicks(edit, QString(ch));
            continue;
          }
          QInputMethodEvent composed(QString(), {});
          composed.setCommitString(QString(ch));
          QApplication::sendEvent(edit, &composed);
        }
        notes->OkButton()->click();
        return notes->result();
      });
      QTest::mouseClick(info, Qt::LeftButton);
    }
    std::string again;
    {
      ScopedModalRunner reading([&](QDialog& d) {
        auto* notes = dynamic_cast<QVNotesWindow*>(&d);
        if (!notes) return static_cast<int>(QDialog::Rejected);
        again = notes->NotesEdit()->toPlainText().toStdString();
        return static_cast<int>(QDialog::Rejected);
      });
      QTest::mouseClick(info, Qt::LeftButton);
    }
    EXPECT_EQ(again, c.shown) << "the Info window shows what the camera is given";
    ASSERT_NO_FATAL_FAILURE(ScanFromPanel());
    const std::string header = testsupport::ReceivedHeaderText(camera->Insert().StateCopy());
    ASSERT_GT(header.size(), c.stored.size());
    EXPECT_EQ(header.substr(header.size() - c.stored.size()), c.stored) << header;

    // A saved prescan holds the notes only in its description.
    ASSERT_NO_FATAL_FAILURE(PrescanFromPanel());
    const fs::path prescan = folder.Path() / ("prescan_" + std::to_string(prescans.size()) + ".tif");
    GetPrescanFileServices().askSavePath = [&](const std::string&) {
      return std::optional<std::string>(prescan.string());
    };
    ASSERT_TRUE(gMenuCommands->Trigger(M::kSavePrescan));
    prescans.push_back(prescan);
  }
  REQUIRE_TOOL("exiftool", "libimage-exiftool-perl");
  const auto endsWith = [](const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
  };
  for (size_t i = 0; i < prescans.size(); ++i) {
    const auto exif =
        testsupport::RunTool("exiftool -s3 -ImageDescription " + testsupport::Quote(prescans[i]), folder.Path());
    ASSERT_EQ(exif.status, 0) << exif.err;
    EXPECT_TRUE(endsWith(exif.out, cases[i].shown + "\n")) << exif.out;
  }

  QVFileManager* fm = OpenFileManager();
  ASSERT_NE(fm, nullptr);
  QTreeWidget* list = fm->List();
  list->clearSelection();
  for (const Case& c : cases) {
    QTreeWidgetItem* row = list->findItems(QString::fromStdString(c.shown), Qt::MatchExactly, 5).value(0);
    ASSERT_NE(row, nullptr) << c.shown << " in the Notes column";
    row->setSelected(true);
  }
  const fs::path report = folder.Path() / "report.txt";
  GetFileManagerServices().askNotesReportPath = [&] { return std::optional<std::string>(report.string()); };
  fm->ExportButton()->click();
  fm->WaitUntilIdle();
  std::ifstream in(report, std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  for (const Case& c : cases)
    EXPECT_NE(text.find("User Notes\r\n\t" + c.shown), std::string::npos) << c.shown << " in\n" << text;

  std::vector<fs::path> retrieved;
  GetFileManagerServices().askSavePath = [&](const SaveRequest&) -> std::optional<std::string> {
    retrieved.push_back(folder.Path() / ("notes_" + std::to_string(retrieved.size()) + ".tif"));
    return retrieved.back().string();
  };
  gCamera->SetDownloadPauseMs(0);
  fm->StartRetrieveThread();
  fm->WaitUntilIdle();
  ASSERT_EQ(retrieved.size(), 2u);
  std::vector<std::string> comments, descriptionEnds;
  for (const fs::path& file : retrieved) {
    const auto exif = testsupport::RunTool("exiftool -s3 -UserComment " + testsupport::Quote(file), folder.Path());
    ASSERT_EQ(exif.status, 0) << exif.err;
    comments.push_back(exif.out);
    const auto description =
        testsupport::RunTool("exiftool -s3 -ImageDescription " + testsupport::Quote(file), folder.Path());
    ASSERT_EQ(description.status, 0) << description.err;
    for (const Case& c : cases)
      if (endsWith(description.out, c.shown + "\n")) descriptionEnds.push_back(c.shown);
  }
  std::sort(comments.begin(), comments.end());
  EXPECT_EQ(comments, (std::vector<std::string>{"5 ? Süd\n", "Café\n"}));
  std::sort(descriptionEnds.begin(), descriptionEnds.end());
  EXPECT_EQ(descriptionEnds, (std::vector<std::string>{"5 ? Süd", "Café"})) << "the notes in each description";
  EXPECT_EQ(TakeMessages(), std::vector<std::string>{});
}

// A file name outside ASCII, as a preferences file left it: the control
// panel shows it as written, the capture's header records carry it in the
// camera's code (the name field of H01 and the start of the information
// text; a character the code cannot hold as "?"), a saved prescan is named
// after it and Save Preferences writes it back as it was.
class FileNameProgramTest : public NotesProgramTest {
 protected:
  // `name` as the preferences file and the panel have it, `cameraName` as
  // the header records carry it.
  void ShownSentAndSavedWhole(const std::string& name, const std::string& cameraName) {
    ASSERT_NO_FATAL_FAILURE(testsupport::WritePreferencesFile("ScanName \"" + name + "\"\r\n"));
    Start();
    auto* edit = qobject_cast<QLineEdit*>(app->MainControlPanel()->Control(QVUIHandler::kFileName));
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->text().toStdString(), name);

    ASSERT_NO_FATAL_FAILURE(PrescanFromPanel());
    const sim::CameraState state = camera->Insert().StateCopy();
    EXPECT_NE(state.headerRecords[1].find(cameraName + "   "), std::string::npos) << state.headerRecords[1];
    EXPECT_EQ(testsupport::ReceivedHeaderText(state).substr(0, cameraName.size() + 2), cameraName + ", ");

    std::string suggested;
    GetPrescanFileServices().askSavePath = [&](const std::string& initial) {
      suggested = initial;
      return std::optional<std::string>();
    };
    ASSERT_TRUE(gMenuCommands->Trigger(M::kSavePrescan));
    EXPECT_EQ(suggested, name + "_pre");

    ASSERT_TRUE(gMenuCommands->Trigger(M::kSavePreferences));
    std::ifstream in(QDir(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation))
                         .filePath(QStringLiteral("Pelorin Prefs"))
                         .toStdString(),
                     std::ios::binary);
    const std::string prefs{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_NE(prefs.find("ScanName \"" + name + "\"\r\n"), std::string::npos);
    EXPECT_EQ(TakeMessages(), std::vector<std::string>{});
  }
};

TEST_F(FileNameProgramTest, ALatin1LetterIsShownSentAndSavedWhole) { ShownSentAndSavedWhole("Café Nord", "Caf\xE9 Nord"); }

TEST_F(FileNameProgramTest, ALetterTheCameraCannotHoldIsSentAsAQuestionMarkAndSavedWhole) {
  ShownSentAndSavedWhole("Nord €", "Nord ?");
}

TEST_F(NotesProgramTest, ANewSettingOfTheSettingsSheetIsNamedThroughTheNamePrompt) {
  Start();
  QComboBox* combo = qobject_cast<QComboBox*>(app->TabPanel()->Sheet()->SizePage()->Control(PPSize::kSettings));
  ASSERT_NE(combo, nullptr);
  std::vector<std::string> asked;
  ScopedNamePromptAnswer answer([&](const std::string& prompt) -> std::optional<std::string> {
    asked.push_back(prompt);
    return std::string("Studio");
  });
  ASSERT_TRUE(testsupport::ChooseComboEntry(combo, 0));  // "New Setting ..."
  EXPECT_EQ(asked, std::vector<std::string>{"Enter setting name:"});
  EXPECT_EQ(combo->currentText().toStdString(), "Studio");
}

// A name the settings files could not give back whole is refused at the
// prompt's OK with a message, the prompt staying open with the text as typed
// or pasted; the name the user then gives is the setting's, and it reads
// back from the preferences after a restart.
TEST_F(NotesProgramTest, TheNamePromptRefusesQuotesAndLineBreaksAndTheNameGivenReadsBack) {
  Start();
  auto sizeCombo = [&] {
    return qobject_cast<QComboBox*>(app->TabPanel()->Sheet()->SizePage()->Control(PPSize::kSettings));
  };
  QComboBox* combo = sizeCombo();
  ASSERT_NE(combo, nullptr);
  const auto typed = testsupport::TypeIntoNextNamePrompt({
      {QStringLiteral("Wide \"quoted\" name")},
      {QStringLiteral("Two\nlines"), true},
      {QStringLiteral("CR\r\nLF"), true},
      {QStringLiteral("Wide quoted name")},
  });
  ASSERT_TRUE(testsupport::ChooseComboEntry(combo, 0));  // "New Setting ..."
  ASSERT_TRUE(typed->opened);
  EXPECT_EQ(typed->editTexts,
            (std::vector<std::string>{"Wide \"quoted\" name", "Two\nlines", "CR\r\nLF", "Wide quoted name"}));
  EXPECT_EQ(typed->stayedOpen, (std::vector<bool>{true, true, true, false}));
  EXPECT_EQ(TakeMessages(),
            (std::vector<std::string>{QuorvelDialog::kQuoteRefusedText, QuorvelDialog::kLineBreakRefusedText,
                                      QuorvelDialog::kLineBreakRefusedText}));
  EXPECT_EQ(combo->currentText().toStdString(), "Wide quoted name");

  ASSERT_TRUE(gMenuCommands->Trigger(M::kSavePreferences));
  Quit();
  Start();
  combo = sizeCombo();
  EXPECT_GE(combo->findText(QStringLiteral("Wide quoted name")), 3);
  EXPECT_TRUE(TakeMessages().empty());
}

class NoInsertProgramTest : public NotesProgramTest {
 protected:
  // The poll reopens a controller without an insert at every pass, with the
  // camera lock held; the File Manager's status question waits a second of
  // the camera's clock for the lock, here half a second of real time, which
  // a busy machine does not take from it.
  NoInsertProgramTest() {
    model = 0;
    clockFactor = 2.0;
  }
};

TEST_F(NoInsertProgramTest, AControllerWithoutInsertAsksForTheInsertBeforeTheFileManager) {
  Start();
  ASSERT_TRUE(gCamera && gCamera->IsConnected());
  ASSERT_EQ(gCamera->GetModelType(), 0);
  std::vector<std::string> opened;
  ScopedModalRunner runner([&](QDialog& d) {
    opened.push_back(d.windowTitle().toStdString());
    auto* choice = dynamic_cast<NoInsertDialog*>(&d);
    if (!choice) return static_cast<int>(QDialog::Rejected);
    EXPECT_EQ(gFileManager, nullptr);
    choice->Choice(1)->click();
    choice->OkButton()->click();
    EXPECT_TRUE(PumpUntil([&] { return !choice->isVisible(); }));
    return choice->result();
  });
  ASSERT_NE(OpenFileManager(), nullptr);
  EXPECT_EQ(opened, std::vector<std::string>{"No Insert Detected"});
  EXPECT_EQ(gCamera->GetModelName(), "Model Larch");
  // Clean/Park is not for a controller without insert.
  gMenuCommands->UpdateCommandStates();
  EXPECT_FALSE(gMenuCommands->Action(M::kCleanPark)->isEnabled());
}

}  // namespace
