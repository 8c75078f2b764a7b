#pragma once
// The simulated insert's motors: the sensor carriage and the turntable, one
// of which the motor commands drive ("CMX00" / "CMX01").  A move runs on the
// insert's clock at the motor's speed; while it runs "CS" sets flag 0x10 and
// reports the position advancing.  Command groups that move a motor (the
// stage commands) use these helpers from their handlers (the insert's lock
// is held there).

#include <cstdint>

#include "simulator/SimulatedInsert.h"

namespace sim {

inline constexpr int kMotorCarriage = 0;
inline constexpr int kMotorStage = 1;

inline constexpr uint32_t kCarriageStepsPerSecond = 1500;
inline constexpr uint32_t kStageStepsPerSecond = 4000;
inline constexpr uint16_t kCarriageFarEnd = 7536;     // the far end of the scanning travel
inline constexpr uint16_t kCarriageTravelEnd = 7552;  // where the carriage stops: the service "Far End"
inline constexpr uint16_t kCarriageHome = 4096;     // where "CMH" takes it
inline constexpr uint32_t kStatusMotorMoving = 0x10;

// Where the motor is at nowMs (a running move interpolated, else at rest).
uint16_t MotorPositionAt(const CameraState& s, int motor, uint64_t nowMs);
bool MotorMovingAt(const CameraState& s, uint64_t nowMs);
// Starts the motor from where it is now toward target; a move already running
// is replaced.  The motor's kept position becomes target at once (a restart
// finds it there).  Returns the move's duration in ms.
uint32_t StartMotorMove(CameraState& s, int motor, uint16_t target, uint64_t nowMs, uint32_t stepsPerSecond);
// Stops a running move where the motor is now.
void StopMotor(CameraState& s, uint64_t nowMs);
// Ends a move whose time is over.
void SettleMotor(CameraState& s, uint64_t nowMs);

}  // namespace sim
