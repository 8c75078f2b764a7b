// Zenfro: loads new firmware into the camera insert over USB.

#include <QApplication>

#include <string>

#include "firmware-loader/CZenfroDlg.h"
#include "firmware-loader/ZenfroMessageBox.h"
#include "platform/MessageService.h"
#include "simulator/SimulatedInsert.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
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
