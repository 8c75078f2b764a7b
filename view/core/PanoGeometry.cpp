/*
 * Turns angles, focal length and pixel pitch into motor steps and scan lines for a rotating stage,
 * and plans its moves. A StageProfile supplies the step angle and the travel limits;
 * ProfileProblem tests it, and the conversions build on StepsPerDegree. The functions keep no
 * state, so a caller passes in the current position each time. Several results are clamped to 0 to
 * 65535, the range of a 16-bit position.
 */
#include "view/core/PanoGeometry.h"
#include "platform/NumberText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace pano {

namespace {
constexpr double kTenMillionPiOver180 = 174532.92519943297;
// Filled by position, so the values must follow the field order of StageProfile. The first is the
// step angle in ten-millionths of a radian: 1745 gives 174532.9 / 1745, about 100.02 steps per
// degree.
constexpr StageProfile kLargeProfile{1745, 51200, 2048, 1536, 128, 22587, 8192, 2048, 4096, 49152, 26624};
constexpr StageProfile kSmallProfile{2618, 51200, 2048, 1536, 128, 22587, 8192, 2048, 4096, 49152, 26624};
constexpr StageProfile kOrbitrexProfile{7855, 51200, 2048, 1536, 128, 22587, 10384, 1684, 4096, 49152, 26624};
}  // namespace

bool BuiltInProfile(int stageType, StageProfile& profile) {
  switch (stageType) {
    case kLargeStage: profile = kLargeProfile; return true;
    case kSmallStage: profile = kSmallProfile; return true;
    case kOrbitrexStage: profile = kOrbitrexProfile; return true;
    default: return false;
  }
}

std::string ProfileProblem(const StageProfile& p, double extentDegrees) {
  if (p.a < 1) return "the step angle (the first value) must be at least 1";
  if (p.minimum >= p.maximum) return "the minimum position must lie below the maximum";
  if (p.centre < p.minimum || p.centre > p.maximum) return "the centre must lie between the minimum and the maximum";
  // A step angle of 1745 and 360 degrees give 36006 steps, so 18003 must fit on each side of the
  // centre.
  const int64_t half = ExtentSteps(p, extentDegrees) / 2;
  if (p.centre + half > p.maximum || int64_t{p.centre} - half < p.minimum) {
    char text[96];
    platform::CFormat(text, sizeof text, "a sweep of %.0f degrees does not fit the travel", extentDegrees);
    return text;
  }
  return {};
}

double StepsPerDegree(const StageProfile& p) { return kTenMillionPiOver180 / std::max<double>(p.a, 1.0); }

double LinesPerDegree(double focalLength, int pixelPitch) {
  // The pitch counts hundred-thousandths of a millimetre: 700 is 0.007 mm, which at a focal length
  // of 50 gives about 124.67 lines per degree.
  const double pitchMm = std::max(pixelPitch, 1) / 100000.0;
  return focalLength * 6.283185307 / pitchMm / 360.0;
}

double StepsPerLine(const StageProfile& p, double focalLength, int pixelPitch) {
  const double lines = LinesPerDegree(focalLength, pixelPitch);
  return lines > 0 ? StepsPerDegree(p) / lines : 0.0;
}

uint16_t ExtentSteps(const StageProfile& p, double extentDegrees) {
  const double steps = std::trunc(StepsPerDegree(p) * extentDegrees);
  // Written as a negation so that NaN also gives 0. The cap below comes before the cast, as
  // converting a larger double to 16 bits is undefined.
  if (!(steps > 0)) return 0;
  return static_cast<uint16_t>(std::min(steps, 65535.0));
}

int32_t StartPosition(const StageProfile& p, double extentDegrees) {
  return std::min<int32_t>(int32_t{p.centre} + ExtentSteps(p, extentDegrees) / 2, 65535);
}

int32_t ClampToTravel(const StageProfile& p, int64_t position) {
  // std::clamp requires ordered bounds, so a minimum above the maximum yields the minimum.
  return static_cast<int32_t>(std::clamp<int64_t>(position, p.minimum, std::max(p.minimum, p.maximum)));
}

int32_t TruncToInt32(double value) {
  if (std::isnan(value)) return 0;
  const double t = std::trunc(value);
  return static_cast<int32_t>(std::clamp(t, double{std::numeric_limits<int32_t>::min()},
                                         double{std::numeric_limits<int32_t>::max()}));
}

MovePlan PlanBacklashMove(const StageProfile& p, int32_t current, int32_t target, int coarse, int fine) {
  MovePlan plan;
  plan.target = ClampToTravel(p, target);
  const int64_t d = int64_t{current} - plan.target;
  if (d == 0) return plan;
  const int64_t magnitude = std::llabs(d);
  const int sign = d > 0 ? 1 : -1;  // moving down: aim above the target
  int64_t commanded = plan.target;
  // Stops short on the side the stage comes from. With coarse 100, fine 10 and target 1000, a
  // start at 1500 commands 1100; planning again from there gives 1010, then 1000.
  if (magnitude >= 2 * int64_t{coarse}) {
    plan.kind = MoveKind::kCoarse;
    commanded += sign * int64_t{coarse};
  } else if (magnitude > 2 * int64_t{fine}) {
    plan.kind = MoveKind::kFine;
    commanded += sign * int64_t{fine};
  } else {
    plan.kind = MoveKind::kFine;
  }
  plan.commanded = static_cast<int32_t>(std::clamp<int64_t>(commanded, 0, 65535));
  return plan;
}

JogPlan PlanJog(const StageProfile& p, Jog jog, int insertRotation) {
  const bool fromRight = insertRotation == 3;
  const bool up = jog == Jog::kUp || jog == Jog::kUpFast;
  // Up leads to the maximum only when insertRotation is 3; otherwise down does.
  const bool toMaximum = up == fromRight;
  JogPlan plan;
  plan.kind = jog == Jog::kUpFast || jog == Jog::kDownFast ? MoveKind::kCoarse : MoveKind::kFine;
  plan.target = toMaximum ? p.maximum : p.minimum;
  return plan;
}

int32_t UnwindCounter(int32_t current, int32_t start, double stepsPerDegree) {
  if (!(stepsPerDegree > 0)) return current;
  // fmod keeps the sign, hence both corrections. At 100 steps per degree and start 30000, a
  // counter of 60000 is 300 degrees, becomes -60 and returns 24000.
  double r = std::fmod((static_cast<double>(current) - start) / stepsPerDegree, 360.0);
  if (r > 180.0) r -= 360.0;
  if (r < -180.0) r += 360.0;
  const int64_t unwound = int64_t{TruncToInt32(r * stepsPerDegree)} + start;
  return static_cast<int32_t>(std::clamp<int64_t>(unwound, 0, 65535));
}

double ObjectStepAngle(double totalDegrees, int frameCount) {
  if (frameCount <= 0) return 0.0;
  // A full circle's last frame must not repeat the first: 360 over 36 frames steps 10 degrees. A
  // partial sweep includes both ends, so 180 over 19 frames also steps 10.
  if (totalDegrees >= 360.0) return totalDegrees / frameCount;
  return frameCount > 1 ? totalDegrees / (frameCount - 1) : 0.0;
}

// 114.59 is about 360 / pi, which doubles the half angle and converts it to degrees: focal length
// 50 gives about 71.5.
double PreviewAngle(double focalLength) { return std::atan(36.0 / focalLength) * 114.59; }

double ClampRange(double value, double lo, double hi) {
  // std::clamp would pass NaN through unchanged.
  if (std::isnan(value)) return lo;
  return std::clamp(value, lo, hi);
}

}  // namespace pano
