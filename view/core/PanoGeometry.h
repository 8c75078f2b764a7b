#pragma once
// The turntable's arithmetic: stage profiles, unit conversions, the plan of
// one overshoot-compensated move, the jogs, the unwinding of a Rollout
// counter and the Object step.  Pure functions (no camera), used by
// QVPanoControl.  Positions are motor-step counter values; every difference
// and target is computed in 32 bits and clamped to the profile's travel.

#include <cstdint>
#include <string>

namespace pano {

enum StageType : int { kLargeStage = 0, kSmallStage = 1, kCustomStage = 2, kOrbitrexStage = 3 };
enum PanoMode : int { kPanoOff = 0, kPanoScene = 1, kPanoRollout = 2, kPanoObject = 3 };

// The 11 motor values in the order of the MotorParams key.
struct StageProfile {
  uint16_t a = 0;  // stage angle per motor step, 1e-7 rad
  uint16_t b = 0, c = 0, d = 0, e = 0, f = 0;
  uint16_t acceleration = 0;
  uint16_t cruiseRate = 0;  // steps per second
  uint16_t minimum = 0;
  uint16_t maximum = 0;
  uint16_t centre = 0;
  bool operator==(const StageProfile&) const = default;
};

// The built-in profile of stage types 0, 1 and 3; false (profile untouched)
// for a custom stage or an unknown type.
bool BuiltInProfile(int stageType, StageProfile& profile);

// Why a profile cannot drive the stage ("" when it can): a >= 1, minimum <
// maximum, the centre inside the travel and a sweep of extentDegrees about
// the centre inside it too.
std::string ProfileProblem(const StageProfile& profile, double extentDegrees);

// Conversions.
double StepsPerDegree(const StageProfile& profile);
double LinesPerDegree(double focalLength, int pixelPitch);  // pitch in 0.01 um
double StepsPerLine(const StageProfile& profile, double focalLength, int pixelPitch);
uint16_t ExtentSteps(const StageProfile& profile, double extentDegrees);
// The counter value where a sweep starts: centre + ExtentSteps / 2.
int32_t StartPosition(const StageProfile& profile, double extentDegrees);
int32_t ClampToTravel(const StageProfile& profile, int64_t position);
// A value truncated toward zero and clamped into 32 bits (NaN gives 0).
int32_t TruncToInt32(double value);

// One overshoot-compensated move.
enum class MoveKind { kNone, kCoarse, kFine };
struct MovePlan {
  MoveKind kind = MoveKind::kNone;
  int32_t target = 0;     // where the stage should come to rest (clamped)
  int32_t commanded = 0;  // the position sent with "MD" (0..65535)
  bool operator==(const MovePlan&) const = default;
};
MovePlan PlanBacklashMove(const StageProfile& profile, int32_t current, int32_t target, int coarseOvershoot,
                          int fineOvershoot);

// The jog buttons: Up, Down, UpFast, DownFast.
enum class Jog { kUp, kDown, kUpFast, kDownFast };
struct JogPlan {
  MoveKind kind = MoveKind::kFine;
  int32_t target = 0;
  bool operator==(const JogPlan&) const = default;
};
// insertRotation 3 (From Right) turns Up and Down the other way.
JogPlan PlanJog(const StageProfile& profile, Jog jog, int insertRotation);

// Rollout: the counter value that puts the stage at most half a turn from
// start, standing where it stands.
int32_t UnwindCounter(int32_t current, int32_t start, double stepsPerDegree);

// Object: degrees between images; a full circle is divided into n equal
// steps, a smaller angle puts the first and last image at its ends (one
// image then has no step: 0).
double ObjectStepAngle(double totalDegrees, int frameCount);

// Scene: the vertical angle of view of a 72 mm sensor line, degrees.
double PreviewAngle(double focalLength);

// The panorama ranges.
inline constexpr double kFocalLengthMin = 2.0, kFocalLengthMax = 600.0;
inline constexpr double kExtentMin = 10.0, kExtentMax = 450.0;
inline constexpr double kRolloutExtentMax = 400.0;
inline constexpr double kRolloutHeightMin = 10.0, kRolloutHeightMax = 3000.0;
inline constexpr double kRolloutDiameterMin = 3.0, kRolloutDiameterMax = 1000.0;
// A value limited to [lo, hi] (NaN gives lo).
double ClampRange(double value, double lo, double hi);

}  // namespace pano
