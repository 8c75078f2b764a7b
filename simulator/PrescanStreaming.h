#pragma once
// Prescan data of the simulated insert: the trigger "CLT" of a prescan (its
// H00 record carries the prescan flag) starts a capture run of lines + 2d
// stream lines at the header's line time (CaptureRun, StatusCommands.h) and
// schedules the final reply "#OK" for its end; the scan-data source that
// InstallPrescanStreaming puts in delivers the stream (Scene.h) as the lines
// are "captured": a read waits on the insert's clock for its last line, and
// one the capture will never reach (an abort, or a time-out shorter than the
// wait) fails with a time-out after the host's time-out.  Bytes after the
// stream's end are zero.

#include <optional>

#include "simulator/Scene.h"
#include "simulator/SimulatedInsert.h"

namespace sim {

// From the "CLT" handler (the insert's lock is held).  Nothing happens unless
// the accepted header records describe a prescan.
void StartPrescanStream(CommandContext& ctx);

// What a prescan's stream holds: the scene (Scene.h), or the insert's default
// pattern (PatternByte of the byte's offset in the capture's stream), which
// costs nothing to make.  Either comes at the line time.
enum class PrescanContent { kScene, kPattern };

// Makes the insert deliver prescan streams as its live scan data.  Before the
// first prescan (and between captures) it delivers the default pattern.
// Without it the insert hands out its pattern at once, with no regard to a
// capture's line time, while a prescan's final reply still waits for the
// capture's end.
void InstallPrescanStreaming(SimulatedInsert& insert, PrescanContent content = PrescanContent::kScene);

// The plan of the capture the insert runs or ran last, as the source streams
// it (tests predict samples with it); nullopt when none was started.
std::optional<CapturePlan> CurrentCapturePlan(SimulatedInsert& insert);

inline constexpr uint32_t kPrescanStartDelayMs = 20;  // from the trigger to the first line
inline constexpr uint32_t kPrescanFinalReplyMs = 20;  // from the last line to the final reply

}  // namespace sim
