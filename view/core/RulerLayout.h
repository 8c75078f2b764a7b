#pragma once
// The arithmetic of the image window's rulers, without a window: screen
// pixels per unit of the size model, the spacing of labels and subdivision
// ticks, the labels and ticks along one ruler, and the origin a release in
// the view gives.  CRulerView draws what these functions place.

#include <string>
#include <vector>

// What the scale of a ruler depends on.
struct RulerScaleInputs {
  double zoom = 100.0;            // the view's zoom, percent
  int resolutionDivisor = 0;      // N of the camera model
  int prescanStep = 0;            // the camera's prescan resolution step
  int finestStep = 0;             // the camera's finest resolution step
  double resolutionPercent = 0;   // the size model's resolution percent R
  double resolutionPerInch = 0;   // the size model's resolution, pixels per inch
  int units = 1;                  // the size model's output unit code
};

// Screen pixels per unit c = zoom / 100 x output pixels per unit x P / R, with
// P = (N - prescan step) x 100 / (N - max(finest step, 0)) and one output
// pixel per unit for pixels.  NaN or infinity where an input makes it so
// (no divisor, a zero resolution): such a scale draws no ruler.
double RulerPixelsPerUnit(const RulerScaleInputs& in);

// A scale that can be laid out: finite and above 0.
bool IsUsableRulerScale(double c);

// Inches, feet and furlongs are divided in binary fractions.
bool RulerUnitIsBinary(int units);

// The number of whole units across a ruler of the given length, printed as
// the widest label could be ("%d"); empty for an unusable scale.
std::string RulerUnitsAcrossText(int length, double c);

// Label room d: the larger of the text's width and 10 pixels a character, at
// least 15.
int RulerLabelRoom(int textWidth, int characters);

// Units per label and subdivisions per label for c screen pixels per unit and
// a label room of d pixels.  `drawable` is false for an unusable scale, and
// for one so small that the label step would not fit an int.
struct RulerSpacing {
  bool drawable = false;
  int unitsPerLabel = 0;  // U
  int subdivisions = 0;   // S; no subdivision ticks when 1 or less
};
RulerSpacing RulerLayout(double c, int d, int units);

// Length in pixels of subdivision tick k (1 .. S - 1) after a label.
int RulerTickLength(const RulerSpacing& spacing, int units, int k);

// Where one ruler lies against the picture, along the ruler.
struct RulerPlacement {
  int start = 0;        // the ruler's first pixel
  int end = 0;          // one past its last pixel
  int scroll = 0;       // the view's scroll position along the ruler
  int centring = 0;     // the view's centring offset along the ruler
  int origin = 0;       // the ruler's origin, display pixels at zoom 100
  double zoom = 100.0;  // percent
};

enum class RulerRun { kZero, kForward, kBackward };

struct RulerLabel {
  int value = 0;     // i x U
  int position = 0;  // pixel along the ruler
  RulerRun run = RulerRun::kZero;
  friend bool operator==(const RulerLabel&, const RulerLabel&) = default;
};

struct RulerTick {
  int position = 0;
  int length = 0;
  friend bool operator==(const RulerTick&, const RulerTick&) = default;
};

struct RulerMarks {
  std::vector<RulerLabel> labels;  // label 0 once, then forward, then backward
  std::vector<RulerTick> ticks;    // the subdivision ticks after every label
};

// The labels and ticks of one ruler: label i at
// trunc(i x U x c) + start - scroll + o, o = centring + round(origin x zoom / 100),
// forward while before the end and backward while after the start, each run
// drawing its first label before the test; nothing for an undrawable spacing.
RulerMarks LayOutRulerMarks(double c, const RulerSpacing& spacing, int units, const RulerPlacement& placement);

// The rulers' origin for a release at a view point: the point less the
// picture's top-left corner in the view (the centring offset on a centred
// axis, minus the scroll position on a scrolled one), divided by zoom / 100,
// rounded; held within 16 bits.  Label 0 then stands at the release point.
// (0, 0) for an unusable zoom.
struct RulerOrigin {
  int x = 0;
  int y = 0;
  friend bool operator==(const RulerOrigin&, const RulerOrigin&) = default;
};
RulerOrigin RulerOriginAt(int viewX, int viewY, int pictureLeft, int pictureTop, double zoom);
