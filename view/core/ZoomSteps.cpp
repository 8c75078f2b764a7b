/*
 * Scans the step table for the neighbouring zoom, allowing one percentage point of slack.
 */
#include "view/core/ZoomSteps.h"

#include <cstddef>

using std::size_t;

double ZoomInStep(double zoom) {
  const double z = zoom + 1.0;
  size_t below = 0;  // a zoom under the first step goes to the second
  // Stopping before the last step keeps below + 1 inside the table.
  for (size_t i = 0; i + 1 < kZoomSteps.size(); ++i)
    if (kZoomSteps[i] <= z) below = i;
  return kZoomSteps[below + 1];
}

double ZoomOutStep(double zoom) {
  const double z = zoom - 1.0;
  size_t above = kZoomSteps.size() - 1;
  for (size_t i = kZoomSteps.size(); i-- > 0;)
    if (kZoomSteps[i] >= z) above = i;
  if (above == 0) return z;
  return kZoomSteps[above - 1];
}
