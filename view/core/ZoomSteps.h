#pragma once
// The view's zoom steps in percent and the step up and down from any zoom
// (a fitted zoom lies between steps).

#include <array>

inline constexpr std::array<double, 19> kZoomSteps = {1,    2,    3,    5,    6.25, 8.33, 16.7, 25,  33.3, 50,
                                                      66.6, 100,  200,  300,  400,  600,  800,  1200, 1600};
inline constexpr double kLargestZoom = 1600.0;

// Zoom in: the step after the largest of the steps 1 .. 1200 not above
// zoom + 1 (so 100 -> 200, a fitted 37.5 -> 50, 1199 and 1200 -> 1600).
double ZoomInStep(double zoom);
// Zoom out: the step before the smallest step not below zoom - 1 (1600 past
// the last); when that step is the first one the result is zoom - 1 itself
// (100 -> 66.6, 37.5 -> 33.3, 2 -> 1, 1.5 -> 0.5).
double ZoomOutStep(double zoom);
inline bool CanZoomInFrom(double zoom) { return zoom < kLargestZoom; }
inline bool CanZoomOutFrom(double zoom) { return zoom > 1.0; }
