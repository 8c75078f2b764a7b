/*
 * Passes one insert through the registration functions of the separate command groups, so a caller
 * sets up all these groups with one call.
 */
#include "simulator/Commands.h"
#include "simulator/ScanRecording.h"
#include "simulator/StageCommands.h"

namespace sim {

void RegisterStandardCommands(SimulatedInsert& insert) {
  RegisterIdentityCommands(insert);
  RegisterScanSetupCommands(insert);
  RegisterStatusCommands(insert);
  RegisterMotorCommands(insert);
  RegisterStageCommands(insert);
  RegisterFocusCommands(insert);
  RegisterScanRecording(insert);
  RegisterFirmwareLoaderCommands(insert);
}

}  // namespace sim
