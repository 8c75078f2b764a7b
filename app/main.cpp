// Pelorin: the camera control program.
#include <QApplication>

#include "app/QVCameraApp.h"

int main(int argc, char** argv) {
  QApplication qapp(argc, argv);  // takes the Qt options out of argv
  QVCameraApp app;
  if (!app.InitInstance(argc, argv)) return app.ExitCode();
  return app.ExitInstance(qapp.exec());
}
