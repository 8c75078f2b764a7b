// Stage commands of the simulated insert (StageCommands.h).

#include "simulator/StageCommands.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "simulator/Commands.h"
#include "simulator/MotorCommands.h"

namespace sim {

namespace {

// Drives the simulated turntable and keeps its settings as text numbers in CameraState::values,
// where they survive a restart. Handlers store speeds, step mode and counter offset there; the
// move handler reads them back to work out where a move ends and how fast it runs. Positions are
// counter values: subtracting the stored offset gives the physical place, so renumbering the
// counter must change both together. Handlers run under the insert's lock and mark the state
// changed after altering it.
constexpr const char* kCoarseKey = "stage-coarse-overshoot";
constexpr const char* kFineKey = "stage-fine-overshoot";
constexpr const char* kOffsetKey = "stage-counter-offset";
constexpr const char* kModeKey = "stage-step-mode";
// Must match the key RegisterValueCommand builds for "MR", since "CMG" takes its speed from that
// command's value.
constexpr const char* kCruiseKey = "stage-MR";

// A four-digit value command: "Ma1234" -> values["stage-Ma"], echoed.
void RegisterValueCommand(SimulatedInsert& insert, const std::string& prefix) {
  // The prefix is captured by copy because the handler outlives this call. The argument is
  // hexadecimal but is stored in decimal: "Ma1234" stores "4660" and echoes "Ma1234".
  insert.RegisterCommand(prefix, [prefix](const std::string& text, CommandContext& ctx) -> Reply {
    const auto value = UpperHexArgument(text, 2, 4);
    if (!value) return std::string(kUnknownCommandReply);
    SetStageValue(ctx.state, ("stage-" + prefix).c_str(), static_cast<long>(*value));
    ctx.MarkChanged();
    return FormatText("%s%04X", prefix.c_str(), static_cast<unsigned>(*value));
  });
}

}  // namespace

long StageValue(const CameraState& s, const char* key, long fallback) {
  const auto it = s.values.find(key);
  if (it == s.values.end()) return fallback;
  char* end = nullptr;
  const long v = std::strtol(it->second.c_str(), &end, 10);
  // The whole text must be a decimal number; an empty value or one like "12x" gives the fallback,
  // as a missing key does.
  return end && *end == '\0' && end != it->second.c_str() ? v : fallback;
}

void SetStageValue(CameraState& s, const char* key, long value) { s.values[key] = std::to_string(value); }

bool StageStuck(const CameraState& s) { return s.motorSelection == 1 && StageValue(s, "stage-stuck", 0) != 0; }

long StagePhysicalSteps(const CameraState& s, uint64_t nowMs) {
  return long{MotorPositionAt(s, kMotorStage, nowMs)} - StageValue(s, kOffsetKey, 0);
}

double StageTurnLines(const CameraState& s) {
  // While a move runs stagePosition already holds its destination, so this gives the turn at the
  // end of the move, unlike StagePhysicalSteps.
  return static_cast<double>(long{s.stagePosition} - StageValue(s, kOffsetKey, 0)) * kSceneLinesPerStageStep;
}

void NoteSweepStart(CameraState& s, uint64_t startMs, uint32_t lines, double msPerLine) {
  const std::string& h0 = s.headerRecords[0];
  const bool panorama = h0.size() >= 10 && h0[9] == 'P';
  if (s.motorSelection != 1 && !panorama) return;
  const long here = MotorPositionAt(s, kMotorStage, startMs);
  // The reference is the counter value at the start, so it must be taken before the sweep's move
  // is set up.
  s.motorReference = static_cast<uint16_t>(here);
  if (!panorama || lines == 0) return;
  const long steps = static_cast<long>(lines) * StageValue(s, "stage-sweep-steps-per-line", 1);
  const double durationMs = std::max(1.0, lines * msPerLine);
  // Steps per second, rounded up so the sweep does not lag behind the lines: 1000 lines at 2 ms
  // and one step each take 2000 ms, giving 500.
  const auto rate = static_cast<uint32_t>(std::max(1.0, std::ceil(static_cast<double>(steps) * 1000.0 / durationMs)));
  // The sweep runs towards lower counter values and ends at 0 if it would pass below.
  StartMotorMove(s, kMotorStage, static_cast<uint16_t>(std::max(0L, here - steps)), startMs, rate);
}

void RegisterStageCommands(SimulatedInsert& insert) {
  for (const char* prefix : {"Ma", "Mb", "Mc", "Md", "Me", "Mf", "MA", "MR"}) RegisterValueCommand(insert, prefix);

  // "MS0001" coarse, "MS0008" fine.
  insert.RegisterCommand("MS", [](const std::string& text, CommandContext& ctx) -> Reply {
    const auto value = UpperHexArgument(text, 2, 4);
    if (!value || (*value != 1 && *value != 8)) return std::string(kUnknownCommandReply);
    SetStageValue(ctx.state, kModeKey, static_cast<long>(*value));
    ctx.MarkChanged();
    return FormatText("MS%04X", static_cast<unsigned>(*value));
  });

  // "CMG": the selected motor starts for the destination and runs on by the
  // step mode's overshoot; "#OK" at once.
  insert.RegisterCommand("CMG", [](const std::string& text, CommandContext& ctx) -> Reply {
    // Handlers are found by prefix, so longer texts such as "CMG1" also arrive here and must be
    // refused.
    if (text != "CMG") return std::string(kUnknownCommandReply);
    CameraState& s = ctx.state;
    if (s.motorSelection != 1) return std::string("#E02");  // the carriage moves with "CMV"
    const long from = MotorPositionAt(s, kMotorStage, ctx.nowMs);
    const long target = s.motorDestination;
    const bool fine = StageValue(s, kModeKey, 1) == 8;
    const long overshoot = StageValue(s, fine ? kFineKey : kCoarseKey, fine ? kDefaultFineOvershoot
                                                                           : kDefaultCoarseOvershoot);
    // The overshoot follows the direction of travel: with 30, going from 100 to 200 ends at 230,
    // and from 100 to 10 ends at 0 after clamping. Already at the target, nothing is added.
    long end = target;
    if (target > from) end += overshoot;
    if (target < from) end -= overshoot;
    end = std::clamp(end, 0L, 65535L);
    const long rate = StageValue(s, kCruiseKey, kDefaultStageCruiseRate);
    StartMotorMove(s, kMotorStage, static_cast<uint16_t>(end), ctx.nowMs, static_cast<uint32_t>(rate > 0 ? rate : 1));
    ctx.MarkChanged();
    return std::string("#OK");
  });

  // "CMS": whatever moves stops where it is; any reply.
  insert.RegisterCommand("CMS", [](const std::string& text, CommandContext& ctx) -> Reply {
    if (text != "CMS") return std::string(kUnknownCommandReply);
    StopMotor(ctx.state, ctx.nowMs);
    ctx.MarkChanged();
    return std::string("#OK");
  });

  // "CMP": the stage's present place gets the destination as its counter
  // value; a running move goes on to the same place.
  insert.RegisterCommand("CMP", [](const std::string& text, CommandContext& ctx) -> Reply {
    if (text != "CMP") return std::string(kUnknownCommandReply);
    CameraState& s = ctx.state;
    if (s.motorSelection != 1) return std::string("#E02");
    const long here = MotorPositionAt(s, kMotorStage, ctx.nowMs);
    const long shift = long{s.motorDestination} - here;
    // Counter and offset shift alike, so the physical place stays: at counter 500 with offset 0, a
    // destination of 0 makes the offset -500, and 0 + 500 is still 500.
    SetStageValue(s, kOffsetKey, StageValue(s, kOffsetKey, 0) + shift);
    MotorMove& m = s.motorMove;
    // Both ends shift together, keeping the length and physical goal of the move; a carriage move
    // has its own counter and is left alone.
    if (m.active && m.motor == kMotorStage) {
      m.from = static_cast<uint16_t>(long{m.from} + shift);
      m.to = static_cast<uint16_t>(long{m.to} + shift);
    }
    s.stagePosition = static_cast<uint16_t>(long{s.stagePosition} + shift);
    if (s.motorSelection == 1) s.status[2] = s.motorDestination;
    ctx.MarkChanged();
    return std::string("#OK");
  });
}

}  // namespace sim
