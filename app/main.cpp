// Pelorin: the camera control program.
#include <QApplication>

#include <clocale>

#include <cstdio>
#include <memory>
#include <string>

#include "app/shell/PelorinCommandLine.h"
#include "app/shell/QVCameraApp.h"
#include "platform/qt/ProgramCommandLine.h"
#include "simulator/PrescanStreaming.h"
#include "simulator/SimulatedInsert.h"

int main(int argc, char** argv) {
  // --help and --version answer before the GUI starts (they need no display);
  // the rest of the command line is checked once Qt has taken its options out.
  const platform::ProgramCommandLineSpec commandLine = PelorinCommandLine();
  if (const auto end = platform::HandleProgramCommandLine(platform::ArgumentsFromMain(argc, argv), commandLine, true)) {
    return *end;
  }
  QApplication qapp(argc, argv);  // takes the Qt options out of argv
  // Qt has put the user's locale in place (setlocale(LC_ALL, "")); numbers
  // are read and written in the C locale's notation everywhere (the code
  // does so itself through platform/NumberText.h; this keeps any library
  // call there too).
  std::setlocale(LC_NUMERIC, "C");
  if (const auto end = platform::HandleProgramCommandLine(QCoreApplication::arguments(), commandLine)) return *end;
  // --simulated-camera[=DIR] and --simulated-transport=usb|scsi (or
  // PELORIN_SIMULATED_CAMERA / PELORIN_SIMULATED_TRANSPORT) put the simulated
  // insert in place of the camera; it must be there before the camera object
  // is created.  The simulated camera streams its scene as prescan data.
  std::string error;
  const std::shared_ptr<sim::SimulatedInsert> simulated = sim::ConfigureFromCommandLine(argc, argv, &error);
  if (!simulated && !error.empty()) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 2;
  }
  if (simulated) sim::InstallPrescanStreaming(*simulated);

  int result = 0;
  {
    QVCameraApp app;
    result = app.InitInstance(argc, argv) ? app.ExitInstance(qapp.exec()) : app.ExitCode();
  }
  // The camera object is gone with the application object: the insert can go.
  if (simulated) sim::InstallSimulatedCamera(nullptr);
  return result;
}
