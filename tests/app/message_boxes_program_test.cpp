// One box per fault in the real program on the simulated camera, with the
// program's own message service: a camera that refuses the stage profile
// (sent by the panorama defaults, the start values and the preferences file
// at every start) gives one box at start-up, and a carriage that does not
// answer during live focus one box for each distinct message, however many
// exchanges fail while the first box is open.  The boxes are closed with OK
// once the burst is over; every command still goes to the camera.
#include <gtest/gtest.h>
#include <QApplication>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <string>
#include <vector>

#include "app/commands/MenuCommands.h"
#include "app/pages/CTabControls.h"
#include "app/pages/FocusPage.h"
#include "app/seams/PanoHookup.h"
#include "app/shell/QVCameraApp.h"
#include "app/shell/QVMainFrame.h"
#include "camera/QVCamera.h"
#include "imaging/QVFocus.h"
#include "simulator/SimulatedInsert.h"
#include "tests/app/PreferencesSteps.h"
#include "tests/app/ProgramOnCamera.h"
#include "tests/support/qt/MessageBoxCloser.h"
#include "tests/support/qt/Pump.h"
#include "view/QuorvelView.h"

namespace {

using testsupport::CountCommands;
using testsupport::PumpUntil;

class MessageBoxesProgramTest : public testsupport::ProgramOnCameraTest {
 protected:
  MessageBoxesProgramTest() { ending = Ending::kExitInstance; }
  void SetUp() override { ConnectCamera(); }
  // The program as the user starts it, with its own message service.
  void Start() { ASSERT_NO_FATAL_FAILURE(Launch("boxes", Boxes::kShown)); }
  static std::vector<std::string> Sorted(std::vector<std::string> texts) {
    std::sort(texts.begin(), texts.end());
    return texts;
  }
};

// Each of the six profile commands is refused every time: the 18 refusals of
// a start with a preferences file give one "Value Error" box, after the main
// window has come.
TEST_F(MessageBoxesProgramTest, ACameraThatRefusesTheStageProfileGivesOneBoxAtStartUp) {
  const char* profile[] = {"Ma", "Mb", "Mc", "Md", "Me", "Mf"};
  for (const char* command : profile) {
    sim::Fault refuse;
    refuse.action = sim::FaultAction::Error;
    refuse.command = command;
    refuse.code = 0x02;
    camera->Insert().AddFault(refuse);
  }
  const auto sent = [&] {
    size_t n = 0;
    for (const char* command : profile) n += CountCommands(camera->Insert(), command);
    return n;
  };
  // A box that comes before the main window is shown is in the middle of
  // the start: it is closed at once (the start waits for it).
  bool boxBeforeTheWindow = false;
  testsupport::MessageBoxCloser boxes([&] {
    QVMainFrame* frame = app ? app->Frame() : nullptr;
    if (!frame || !frame->isVisible()) return boxBeforeTheWindow = true;
    return sent() == 18 && !IsStageWorkRunning();
  });
  // The preferences file a first run leaves.
  ASSERT_NO_FATAL_FAILURE(testsupport::WritePreferencesFile(""));
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_TRUE(PumpUntil([&] { return !boxes.Texts().empty() && !QApplication::activeModalWidget(); }));
  EXPECT_EQ(sent(), 18u);
  EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Camera Reported Error: Value Error"});
  EXPECT_FALSE(boxBeforeTheWindow);
}

// A carriage that never finishes a move: the move to the focus line times
// out and is stopped, and so is the park after it.  "Camera timed out" (once
// a run) and the carriage's message, each once.
TEST_F(MessageBoxesProgramTest, ACarriageThatDoesNotAnswerGivesOneBoxPerMessage) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_NO_FATAL_FAILURE(PrescanFromPanel());
  ASSERT_TRUE(PumpUntil([&] { return view->State().Geometry().hasRaw; }));
  // The menu's Focus item shows the Focus page, and the view's focus-pick
  // tool; a click on the prescan picks the line.
  ASSERT_TRUE(gMenuCommands->Trigger(MenuCommands::kFocus));
  PPFocus* page = app->TabPanel()->Sheet()->FocusPage();
  ASSERT_TRUE(page->isVisible());
  const ImageGeometry g = view->State().Geometry();
  const ViewPoint at = view->ImageToClient({g.cameraWidth / 2, g.cameraHeight / 2});
  ASSERT_TRUE(view->viewport()->rect().contains(QPoint(at.x, at.y)));
  QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(at.x, at.y));
  ASSERT_TRUE(gFocus->IsPointSet());
  QWidget* go = page->Control(PPFocus::kGo);
  ASSERT_TRUE(PumpUntil([&] { return go->isEnabled(); }));

  camera->Insert().AddFault(*sim::ParseFault("no-reply command=CMV"));
  camera->Insert().ClearLog();
  // The run's end has been told once Go is back.
  testsupport::MessageBoxCloser boxes([&] { return go->isEnabled() && !page->IsRunning(); });
  QTest::mouseClick(qobject_cast<QPushButton*>(go), Qt::LeftButton);
  ASSERT_TRUE(PumpUntil([&] { return !boxes.Texts().empty() && !QApplication::activeModalWidget(); }));
  ASSERT_TRUE(PumpUntil([&] { return go->isEnabled() && !gFocus->IsActive(); }));
  EXPECT_EQ(Sorted(boxes.Texts()), (std::vector<std::string>{"Camera timed out", QVFocus::kCarriageNotRespondingText}));
  // Both moves were asked for and stopped.
  EXPECT_EQ(CountCommands(camera->Insert(), "CMV"), 2u);
  EXPECT_EQ(CountCommands(camera->Insert(), "CMS"), 2u);
}

}  // namespace
