#pragma once
// The firmware loader's side of the simulated insert.
//
// The loader frames a new firmware load with fixed commands; the insert checks
// their order, validates and stores every record, and takes the new firmware
// on the restart command:
//
//   CFF        begin a load: DSP records follow (after CFW00: CPU records follow)
//   T<hex>     one DSP record: "T", 132 hexadecimal digits, the first two the
//              record's number 00, 01, ... in order
//   CFE00      erase the flash (after the DSP records)
//   CFW00      write the DSP code to the flash (after CFE00)
//   S1/S9      Motorola S-records of the CPU code (16-bit addresses, byte
//              count and checksum checked), ended by one S9 record
//   CFP07      restart (sent with a NUL after its CR, never answered)
//
// Every command of the sequence answers "#OK".  A record that is malformed
// answers "#E41", a command or record out of order "#E42".  A restart after a
// complete load makes the loaded firmware the camera's: its version (what "MV"
// reports, kept) comes from the identification block "QVFW" + the version x 100
// (16 bits, big-endian) in the CPU code; a CPU image without one leaves the
// version as it was.  The loaded images are written to firmware/dsp.txt and
// firmware/cpu.txt in the state folder.  A restart after an incomplete load
// keeps the old firmware.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "simulator/SimulatedInsert.h"

namespace sim {

inline constexpr const char* kRecordRejectedReply = "#E41";
inline constexpr const char* kOutOfOrderReply = "#E42";

enum class FirmwareLoadStep { Idle, Dsp, Erased, DspWritten, Cpu, CpuComplete };

struct FirmwareLoadRecord {
  FirmwareLoadStep step = FirmwareLoadStep::Idle;
  std::vector<std::string> sequence;    // the framing commands accepted, in order ("CFF", "CFE00", ...)
  std::vector<std::string> dspRecords;  // the DSP records of the current load, without CR
  std::vector<std::string> cpuRecords;  // the CPU records of the current load, without CR
  uint32_t restarts = 0;                // "CFP07" received
  std::optional<uint16_t> loadedVersion;  // version taken on the last complete restart
};

// Registers the loader's commands (called by RegisterStandardCommands).
void RegisterFirmwareLoaderCommands(SimulatedInsert& insert);

// A copy of the insert's firmware-loading state (empty for an insert without
// the loader's commands).
FirmwareLoadRecord FirmwareLoadOf(SimulatedInsert& insert);

}  // namespace sim
