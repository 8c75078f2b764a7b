#pragma once
// Starts the real program as the user does ("pelorin", no arguments), under an
// instance name of its own so that test programs running side by side never
// meet each other's single-instance lock.

#include <QString>

#include <unistd.h>

#include <memory>

#include "app/commands/MenuCommands.h"
#include "app/panel/MainControl.h"
#include "app/panel/QVUIHandler.h"
#include "app/seams/PanoHookup.h"
#include "app/shell/QVCameraApp.h"
#include "camera/CameraError.h"
#include "tests/support/qt/Pump.h"

namespace testsupport {

// The control panel as the user sees it once the start-up is over: the
// camera's name (or "No Camera") in place of "Looking for camera...", and the
// panel no longer greyed.
inline bool ShowsConnected(const QVCameraApp& app) {
  const MainControl* panel = app.MainControlPanel();
  return panel && panel->isEnabled() &&
         panel->ControlText(QVUIHandler::kCameraName) != QLatin1String("Looking for camera...");
}

// The program's window comes up at once and asks for the camera after it
// has painted; a user waits until the panel shows the camera.
inline bool WaitUntilConnected(const QVCameraApp& app) {
  return PumpUntil([&] { return ShowsConnected(app); });
}

// The start alone: the window shown, the camera still being asked.  Each
// start is a run of its own, as a user's start is a process of its own: the
// program's start-up begins the camera error state afresh, so a message shown
// once a run ("Camera timed out") comes again in a later test or repeat of the
// same test binary.
inline bool BeginProgram(QVCameraApp& app, const char* tag) {
  static int n = 0;
  app.SetInstanceName(QStringLiteral("pelorin-%1-test-%2-%3").arg(QString::fromUtf8(tag)).arg(getpid()).arg(++n));
  char name[] = "pelorin";
  char* argv[] = {name, nullptr};
  return app.InitInstance(1, argv);
}

// The start as the user has it: up to the camera shown on the panel.
inline bool StartProgram(QVCameraApp& app, const char* tag) {
  if (!BeginProgram(app, tag) || !WaitUntilConnected(app)) return false;
  // The turntable's set-up (its profile) goes to the camera on the stage
  // worker; the tests read the insert's log once it has been sent.
  FinishStageWork();
  return true;
}

// Quits as the user does (File > Exit closes the main frame), then ends the
// program; nothing when it is not running.
inline void QuitProgram(std::unique_ptr<QVCameraApp>& app) {
  if (!app) return;
  gMenuCommands->Trigger(MenuCommands::kExit);
  app->ExitInstance(0);
  app.reset();
}

}  // namespace testsupport
