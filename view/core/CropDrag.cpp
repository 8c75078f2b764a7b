#include "view/core/CropDrag.h"

std::optional<CropPercentRect> ComputeCropDrag(const CropDragInput& in) {
  if (in.handle != kCropInside) return std::nullopt;
  CropPercentRect r = in.start;
  r.left += in.dx;
  r.top += in.dy;
  return r;
}
