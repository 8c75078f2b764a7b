// Zenfro: loads new firmware into the camera insert over USB.

#include <QApplication>

#include <clocale>

#include <string>

#include "firmware-loader/CZenfroDlg.h"
#include "firmware-loader/ZenfroCommandLine.h"
#include "firmware-loader/ZenfroMessageBox.h"
#include "platform/MessageService.h"
#include "platform/qt/ProgramCommandLine.h"
#include "simulator/SimulatedInsert.h"

int main(int argc, char** argv) {
  // --help and --version answer before the GUI starts (they need no display);
  // the rest of the command line is checked once Qt has taken its options out.
  const platform::ProgramCommandLineSpec commandLine = ZenfroCommandLine();
  if (const auto end = platform::HandleProgramCommandLine(platform::ArgumentsFromMain(argc, argv), commandLine, true)) {
    return *end;
  }
  QApplication app(argc, argv);
  // Qt has put the user's locale in place (setlocale(LC_ALL, "")); numbers
  // are read and written in the C locale's notation everywhere (the code
  // does so itself through platform/NumberText.h; this keeps any library
  // call there too).
  std::setlocale(LC_NUMERIC, "C");
  if (const auto end = platform::HandleProgramCommandLine(QCoreApplication::arguments(), commandLine)) return *end;
  QApplication::setApplicationName(QStringLiteral("Zenfro"));
  QApplication::setOrganizationName(QStringLiteral("Quorvel Digital Cameras"));
  // --simulated-camera[=DIR] puts the simulated insert in place of the USB device.
  std::string simError;
  const bool simulated = sim::ConfigureFromCommandLine(argc, argv, &simError) != nullptr;

  zenfro::ZenfroMessageBox messages;
  platform::ScopedMessageService useMessages(&messages);
  if (!simulated && !simError.empty()) {
    messages.ShowMessage(simError);
    return 2;
  }
  {
    // The program ends when the dialog closes; the dialog releases the device.
    zenfro::CZenfroDlg dialog;
    dialog.exec();
  }
  return 0;
}
