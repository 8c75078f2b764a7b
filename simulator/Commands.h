#pragma once
// The command groups of the simulated camera.  Each group lives in its own
// file and registers its handlers on the insert; RegisterStandardCommands
// (StandardCommands.cpp) calls every group.  A new group: declare it here,
// call it there.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "simulator/SimulatedInsert.h"

namespace sim {

// --- helpers of the command handlers ------------------------------------------

// The camera's commands carry their numbers in upper-case hexadecimal.
inline bool IsUpperHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

// The number written by the `digits` (at most 8) upper-case hexadecimal
// digits at `pos`; nullopt when the text is shorter or one is no such digit.
inline std::optional<uint32_t> UpperHexAt(const std::string& text, size_t pos, size_t digits) {
  if (pos > text.size() || text.size() - pos < digits) return std::nullopt;
  uint32_t value = 0;
  for (size_t i = pos; i < pos + digits; ++i) {
    const char c = text[i];
    if (!IsUpperHex(c)) return std::nullopt;
    value = value * 16 + static_cast<uint32_t>(c <= '9' ? c - '0' : c - 'A' + 10);
  }
  return value;
}

// The number in the last `digits` characters of `text`, which start at `from`
// ("MD1A2B": from 2, 4 digits); nullopt unless the text has exactly that
// length and every one of them is an upper-case hexadecimal digit.
inline std::optional<uint32_t> UpperHexArgument(const std::string& text, size_t from, size_t digits) {
  if (text.size() != from + digits) return std::nullopt;
  return UpperHexAt(text, from, digits);
}

// Writes a file by way of a temporary beside it, so a crash leaves the old
// file or the new one, never half of one.  False (and no temporary left) when
// it could not be written.
bool WriteFileAtomically(const std::filesystem::path& path, const void* data, size_t length);

// --- the command groups ---------------------------------------------------------

// "MM", "MV", "MN", "MT" and the motor selection "CMX00" / "CMX01".
void RegisterIdentityCommands(SimulatedInsert& insert);

// Scan set-up: tone-table routing "CFR"/"CLD"/"CLL", the header records
// "H00".."H03", "EE" and the start commands "CLB", "CLP", "CLT".
void RegisterScanSetupCommands(SimulatedInsert& insert);

// Status words "CS" and the disk: "CDQ", "CDR", "CDD", "CDI" (StatusCommands.h).
void RegisterStatusCommands(SimulatedInsert& insert);

// Motor commands "MD", "CMV", "CMH" and the abort "CLA" (MotorCommands.h).
void RegisterMotorCommands(SimulatedInsert& insert);

// Stage commands "Ma".."Mf", "MA", "MR", "MS", "CMG", "CMS", "CMP" (StageCommands.h).
void RegisterStageCommands(SimulatedInsert& insert);

// The live focus readout "EZ", "EK", "EN", "EY" and the strip "CLF"
// (FocusCommands.cpp); the strip's bytes as "CLF" sends them.
void RegisterFocusCommands(SimulatedInsert& insert);
std::string FocusStripBytes(const CameraState& state, uint64_t nowMs, Transport transport);

// The firmware loader's load sequence (FirmwareLoaderCommands.h).
void RegisterFirmwareLoaderCommands(SimulatedInsert& insert);

}  // namespace sim
