#pragma once
// The command groups of the simulated camera.  Each group lives in its own
// file and registers its handlers on the insert; RegisterStandardCommands
// (StandardCommands.cpp) calls every group.  A new group: declare it here,
// call it there.

#include "simulator/SimulatedInsert.h"

namespace sim {

// "MM", "MV", "MN", "MT" and the motor selection "CMX00" / "CMX01".
void RegisterIdentityCommands(SimulatedInsert& insert);

// Scan set-up: tone-table routing "CFR"/"CLD"/"CLL", the header records
// "H00".."H03", "EE" and the start commands "CLB", "CLP", "CLT".
void RegisterScanSetupCommands(SimulatedInsert& insert);

// Status words "CS" and the disk: "CDQ", "CDR", "CDD", "CDI" (StatusCommands.h).
void RegisterStatusCommands(SimulatedInsert& insert);

// Motor commands "MD", "CMV", "CMH", the focus line "CLF" and the abort "CLA"
// (MotorCommands.h).
void RegisterMotorCommands(SimulatedInsert& insert);

// The firmware loader's load sequence (FirmwareLoaderCommands.h).
void RegisterFirmwareLoaderCommands(SimulatedInsert& insert);

}  // namespace sim
