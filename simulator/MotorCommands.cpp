// Motor commands of the simulated insert: the destination "MD", the move
// "CMV" of the selected motor, the carriage's way home "CMH" and the abort
// "CLA".  The motor selection ("CMX") is with the identity
// commands.

#include "simulator/MotorCommands.h"

#include <cmath>
#include <cstdlib>

#include "simulator/Commands.h"
#include "simulator/Scene.h"
#include "simulator/StatusCommands.h"

namespace sim {

namespace {

constexpr uint32_t kAbortReplyMs = 20;
constexpr uint32_t kAbortFinalReplyMs = 50;

// "MDxxxx": the four upper-case hexadecimal digits, or nothing.
std::optional<uint16_t> ParseDestination(const std::string& text) {
  const auto value = UpperHexArgument(text, 2, 4);
  if (!value) return std::nullopt;
  return static_cast<uint16_t>(*value);
}

}  // namespace

uint16_t MotorPositionAt(const CameraState& s, int motor, uint64_t nowMs) {
  const MotorMove& m = s.motorMove;
  if (m.active && m.motor == motor) {
    if (nowMs <= m.startMs) return m.from;
    const uint64_t elapsed = nowMs - m.startMs;
    if (elapsed >= m.durationMs) return m.to;
    const int64_t span = int64_t{m.to} - int64_t{m.from};
    return static_cast<uint16_t>(m.from + span * static_cast<int64_t>(elapsed) / static_cast<int64_t>(m.durationMs));
  }
  return motor == kMotorCarriage ? s.carriagePosition : s.stagePosition;
}

bool MotorMovingAt(const CameraState& s, uint64_t nowMs) {
  return s.motorMove.active && nowMs < s.motorMove.startMs + s.motorMove.durationMs;
}

uint32_t StartMotorMove(CameraState& s, int motor, uint16_t target, uint64_t nowMs, uint32_t stepsPerSecond) {
  const uint16_t from = MotorPositionAt(s, motor, nowMs);
  // Another motor's move ends where it is now.
  if (s.motorMove.active && s.motorMove.motor != motor) StopMotor(s, nowMs);
  const uint32_t distance = static_cast<uint32_t>(std::abs(int{target} - int{from}));
  const uint32_t speed = stepsPerSecond ? stepsPerSecond : 1;
  const auto duration = static_cast<uint32_t>((uint64_t{distance} * 1000 + speed - 1) / speed);
  s.motorMove = MotorMove{duration > 0, motor, from, target, nowMs, duration};
  (motor == kMotorCarriage ? s.carriagePosition : s.stagePosition) = target;
  return duration;
}

void StopMotor(CameraState& s, uint64_t nowMs) {
  if (!s.motorMove.active) return;
  const int motor = s.motorMove.motor;
  const uint16_t here = MotorPositionAt(s, motor, nowMs);
  s.motorMove = MotorMove{};
  (motor == kMotorCarriage ? s.carriagePosition : s.stagePosition) = here;
}

void SettleMotor(CameraState& s, uint64_t nowMs) {
  if (s.motorMove.active && !MotorMovingAt(s, nowMs)) s.motorMove = MotorMove{};
}

void RegisterMotorCommands(SimulatedInsert& insert) {
  insert.RegisterCommand("MD", [](const std::string& text, CommandContext& ctx) -> Reply {
    const auto destination = ParseDestination(text);
    if (!destination) return std::string(kUnknownCommandReply);
    ctx.state.motorDestination = *destination;
    ctx.MarkChanged();
    return FormatText("MD%04X", static_cast<unsigned>(*destination));
  });

  // "CMV": the selected motor goes to the destination; "#OK" once it is there.
  insert.RegisterCommand("CMV", [](const std::string& text, CommandContext& ctx) -> Reply {
    if (text != "CMV") return std::string(kUnknownCommandReply);
    CameraState& s = ctx.state;
    const bool carriage = s.motorSelection == 0;
    if (carriage && s.motorDestination > kCarriageTravelEnd) return std::string("#E02");  // beyond the travel
    ctx.replyDelayMs += StartMotorMove(s, carriage ? kMotorCarriage : kMotorStage, s.motorDestination, ctx.nowMs,
                                       carriage ? kCarriageStepsPerSecond : kStageStepsPerSecond);
    ctx.MarkChanged();
    return std::string("#OK");
  });

  // "CMH": the carriage goes home, whichever motor is selected.
  insert.RegisterCommand("CMH", [](const std::string& text, CommandContext& ctx) -> Reply {
    if (text != "CMH") return std::string(kUnknownCommandReply);
    ctx.replyDelayMs +=
        StartMotorMove(ctx.state, kMotorCarriage, kCarriageHome, ctx.nowMs, kCarriageStepsPerSecond);
    ctx.MarkChanged();
    return std::string("#OK");
  });

  // "CLA": a running capture stops where it is; its final reply comes at once
  // (after the abort's own "#OK"), so the host can collect it.
  insert.RegisterCommand("CLA", [](const std::string& text, CommandContext& ctx) -> Reply {
    if (text != "CLA") return std::string(kUnknownCommandReply);
    const bool wasRunning = StopCaptureRun(ctx.state, ctx.nowMs);
    const size_t pending = ctx.CancelFinalReplies();
    if (wasRunning || pending > 0) ctx.ScheduleFinalReply("#OK", ctx.nowMs + kAbortFinalReplyMs);
    ctx.replyDelayMs += kAbortReplyMs;
    return std::string("#OK");
  });
}

}  // namespace sim
