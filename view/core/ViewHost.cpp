/*
 * Keeps the program's single ViewHost seam, constructed on first call.
 */
#include "view/core/ViewHost.h"

platform::Seam<ViewHost>& ViewHostSeam() {
  static platform::Seam<ViewHost> seam;
  return seam;
}
