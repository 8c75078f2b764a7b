#pragma once
// The simulated turntable: its profile values ("Ma".."Mf", "MA", "MR", the
// step mode "MS"), the go "CMG", the stop "CMS", the counter "CMP" and the
// sweep reference "MT" (set where a capture starts with the stage selected).
//
// A move started by "CMG" runs at the cruise rate ("MR", steps per second) to
// the target ("MD") plus the overshoot of the step mode in the direction of
// travel: a coarse move ("MS0001") runs on by values["stage-coarse-overshoot"]
// (default 67), a fine one ("MS0008") by values["stage-fine-overshoot"]
// (default 1).  CameraState::stagePosition is the position counter; "CMP"
// gives the stage's present place a new counter value, and the physical
// place (which the scene turns with) is the counter minus
// values["stage-counter-offset"].
//
// Faults beyond the generic ones: values["stage-stuck"] = "1" keeps the
// motor-moving flag of "CS" on while the stage is selected.

#include <cstdint>

#include "simulator/SimulatedInsert.h"

namespace sim {

inline constexpr int kDefaultCoarseOvershoot = 67;
inline constexpr int kDefaultFineOvershoot = 1;
inline constexpr uint32_t kDefaultStageCruiseRate = 2048;

// A loose integer setting of the state (values), or its default.
long StageValue(const CameraState& s, const char* key, long fallback);
void SetStageValue(CameraState& s, const char* key, long value);

// The stage reports moving whatever it does (the stuck-motor fault).
bool StageStuck(const CameraState& s);
// The stage's physical place in motor steps at nowMs (counter minus offset).
long StagePhysicalSteps(const CameraState& s, uint64_t nowMs);
// Scene lines the view has turned by at the stage's physical place.
double StageTurnLines(const CameraState& s);
inline constexpr double kSceneLinesPerStageStep = 0.25;

// Called where a capture begins: in a panorama capture (flag 'P' in H00), or
// with the stage selected, the stage's counter becomes the sweep reference
// "MT"; a panorama capture turns the stage down by values["stage-sweep-steps-per-line"] (default 1) per line
// while the lines come.
void NoteSweepStart(CameraState& s, uint64_t startMs, uint32_t lines, double msPerLine);


}  // namespace sim
