// The crop drag's handle codes are the painter's hit-test codes, and both
// headers can be included together (the view uses both).
#include <gtest/gtest.h>

#include "view/QVImagePalette.h"
#include "view/core/CropDrag.h"

namespace {

TEST(CropHandleCodes, AreThePaintersHitTestCodes) {
  const std::pair<int, int> pairs[] = {
      {kCropLeft, kCropHitLeft},          {kCropTop, kCropHitTop},
      {kCropRight, kCropHitRight},        {kCropBottom, kCropHitBottom},
      {kCropTopLeft, kCropHitTopLeft},    {kCropTopRight, kCropHitTopRight},
      {kCropBottomLeft, kCropHitBottomLeft}, {kCropBottomRight, kCropHitBottomRight},
      {kCropInside, kCropHitInside},      {kCropOutside, kCropHitOutside},
      {kCropTestingOff, kCropHitOff},
  };
  for (const auto& [handle, hit] : pairs) EXPECT_EQ(handle, hit);
}

}  // namespace
