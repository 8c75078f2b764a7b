#pragma once
// The simulated insert records scans onto its disk.
//
// The trigger "CLT" of a scan (a capture whose header record H00 carries no
// prescan flag) starts a capture on the insert's clock: "CS" counts its lines
// as they come, one every line time (H00's line time in 1/3000 s).  When the
// last line is in, the image goes to the disk: a directory slot, the header
// sector made of the four header records (the information text and the notes
// included) and the image's stored bytes (the scene in the camera's stored
// layout, simulator/Scene.h) in images/NNN.img.  The bytes are written while
// the lines come in, into a temporary file that becomes the image only once
// complete; no step writes much at a time or holds the image in memory.  The
// final reply follows: "#OK", or "#E33" when
// the image does not fit the disk (nothing is stored then).  An abort ("CLA")
// stops the capture and nothing is stored.
//
// A prescan's "CLT" records nothing: its data is read live.

#include <cstdint>

#include "simulator/SimulatedInsert.h"

namespace sim {

// Bytes the image takes on the camera's disk: pixels x lines x bytes per pixel.
uint64_t StoredScanBytes(const ScanRecordingJob& job);

// Called by the "CLT" handler (under the insert's lock): starts recording
// when the header records set up a scan.  True when a scan was started.
bool StartScanRecording(CommandContext& ctx);

// Installs the clock hook that stores a finished scan (RegisterStandardCommands).
void RegisterScanRecording(SimulatedInsert& insert);

// Delay between the last line and the final reply.
inline constexpr uint32_t kScanStoreDelayMs = 40;

}  // namespace sim
