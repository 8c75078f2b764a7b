#include "simulator/Commands.h"
#include "simulator/ScanRecording.h"

namespace sim {

void RegisterStandardCommands(SimulatedInsert& insert) {
  RegisterIdentityCommands(insert);
  RegisterScanSetupCommands(insert);
  RegisterStatusCommands(insert);
  RegisterMotorCommands(insert);
  RegisterScanRecording(insert);
  RegisterFirmwareLoaderCommands(insert);
}

}  // namespace sim
