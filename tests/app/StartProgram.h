#pragma once
// Starts the real program as the user does ("pelorin", no arguments), under an
// instance name of its own so that test programs running side by side never
// meet each other's single-instance lock.

#include <QString>

#include <unistd.h>

#include <memory>

#include "app/MenuCommands.h"
#include "app/PanoHookup.h"
#include "app/QVCameraApp.h"

namespace testsupport {

inline bool StartProgram(QVCameraApp& app, const char* tag) {
  static int n = 0;
  app.SetInstanceName(QStringLiteral("pelorin-%1-test-%2-%3").arg(QString::fromUtf8(tag)).arg(getpid()).arg(++n));
  char name[] = "pelorin";
  char* argv[] = {name, nullptr};
  if (!app.InitInstance(1, argv)) return false;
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
