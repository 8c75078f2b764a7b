/*
 * Holds the slots through which the layers above are reached, each a function-local static built
 * on the first call, so static initialisation order cannot expose an unbuilt one.
 */
#include "camera/CameraSeams.h"

platform::Seam<CameraHost>& CameraHostSeam() {
  static platform::Seam<CameraHost> seam;
  return seam;
}

platform::PendingSeam<TurntableSeam>& TurntableSeamSlot() {
  static platform::PendingSeam<TurntableSeam> seam;
  return seam;
}

platform::Seam<ColourBalanceSeam>& ColourBalanceSeamSlot() {
  static platform::Seam<ColourBalanceSeam> seam;
  return seam;
}

platform::PendingSeam<PrescanSavingSeam>& PrescanSavingSeamSlot() {
  static platform::PendingSeam<PrescanSavingSeam> seam;
  return seam;
}
