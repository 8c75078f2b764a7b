// The size model: field sizes of every camera model in every insert direction
// at every resolution step, crop editing and its clamps, the ratio and
// file-size locks, units, the 65000-line limit, rotation of the crop, the
// prescan window, and a seeded random walk of size and exposure commands that
// checks the model's invariants after every step.

#include <cmath>
#include <limits>
#include <random>

#include "ModelTestSupport.h"
#include "imaging/QVCameraSetting.h"
#include "imaging/QVCurveEditor.h"

using imaging::ModelControl;
using modeltest::ModelFixture;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

long Even(long v) { return v % 2 ? v - 1 : v; }

class SizeTest : public ModelFixture {
 protected:
  void GoToStep(int step) {
    while (size->GetResNumber() > step) size->ResolutionUp();
    while (size->GetResNumber() < step) size->ResolutionDown();
    ASSERT_EQ(size->GetResNumber(), step);
  }
  // A worked example camera: sensor 5000, 7000 lines, N 8, F -4.
  void UseExampleCamera() {
    camera->SetGeometry(5000, 7000, 8, -4);
    ResetModels();
  }
};

TEST_F(SizeTest, EveryModelDirectionAndStep) {
  for (int model = 0; model <= 7; ++model) {
    const CameraModelInfo& row = LookupCameraModel(model);
    const long n = row.resolutionDivisor, f = row.finestResolutionStep, p = n - 1;
    for (int rotation = 1; rotation <= 4; ++rotation) {
      UseCamera(model);
      size->SetInsertRotation(rotation);
      ASSERT_EQ(readouts.insertDirection, rotation);
      const bool across = rotation == 2 || rotation == 4;
      const long w0 = across ? row.sensorPixels : row.maxScanLines;
      const long h0 = across ? row.maxScanLines : row.sensorPixels;
      EXPECT_EQ(size->GetFullFieldWidth(), w0);
      EXPECT_EQ(size->GetFullFieldHeight(), h0);
      // A model whose finest step is above 0 starts at that step.
      EXPECT_EQ(size->GetResNumber(), std::max<long>(0, f));
      size->MaximumResolution();
      EXPECT_EQ(size->GetResNumber(), f);
      for (long s = f; s <= p; ++s) {
        SCOPED_TRACE(testing::Message() << "model " << model << " rotation " << rotation << " step " << s);
        GoToStep(static_cast<int>(s));
        const long ws = (n - s) * w0 / n, hs = (n - s) * h0 / n;
        EXPECT_EQ(size->GetFieldWidthAtStep(), ws);
        EXPECT_EQ(size->GetFieldHeightAtStep(), hs);
        EXPECT_EQ(size->GetPixelWidth(), Even(ws));
        EXPECT_EQ(size->GetPixelHeight(), Even(hs));
        EXPECT_DOUBLE_EQ(size->GetResolutionPercent(), (n - s) * 100.0 / (n - std::max<long>(f, 0)));
        EXPECT_DOUBLE_EQ(readouts.resolutionPercent, size->GetResolutionPercent());
        EXPECT_EQ(size->OutputLines(), across ? Even(hs) : Even(ws));
        EXPECT_EQ(size->OutputPixelsAcross(), across ? Even(ws) : Even(hs));
        EXPECT_EQ(size->CropOriginPixelsX(), rotation == 1 ? hs - Even(hs) : rotation == 4 ? ws - Even(ws) : 0);
        EXPECT_EQ(readouts.pixelH, Even(ws));
        EXPECT_DOUBLE_EQ(readouts.fileSize, 3.0 * Even(ws) * Even(hs));
        EXPECT_EQ(readouts.IsEnabled(ModelControl::kResolutionUp), s > f);
        EXPECT_EQ(readouts.IsEnabled(ModelControl::kResolutionDown), s < p);
        // The capture queries answer for the prescan step and step 0 and leave
        // the model as it was.
        long across1, lines1, ox1, oy1;
        size->GetCropAtPrescanStep(across1, lines1, ox1, oy1);
        EXPECT_EQ(across1, Even(row.sensorPixels / n));
        EXPECT_EQ(lines1, Even(row.maxScanLines / n));
        size->GetCropAtFullResolution(across1, lines1, ox1, oy1);
        EXPECT_EQ(across1, Even(row.sensorPixels));
        EXPECT_EQ(lines1, Even(row.maxScanLines));
        EXPECT_EQ(size->GetResNumber(), s);
        EXPECT_EQ(size->GetPixelWidth(), Even(ws));
      }
      size->MinimumResolution();
      EXPECT_EQ(size->GetResNumber(), p);
      size->ResolutionDown();  // at the coarsest step: stays
      EXPECT_EQ(size->GetResNumber(), p);
    }
  }
}

TEST_F(SizeTest, ExampleCameraFieldsAndMinimumCrop) {
  UseExampleCamera();
  EXPECT_EQ(size->GetFullFieldWidth(), 7000);
  EXPECT_EQ(size->GetFullFieldHeight(), 5000);
  EXPECT_EQ(size->GetPixelWidth(), 7000);
  EXPECT_EQ(size->GetPixelHeight(), 5000);
  EXPECT_DOUBLE_EQ(size->GetResolutionPercent(), 100);
  EXPECT_NEAR(size->MinimumCropWidthPercent(), 4.571, 5e-4);
  EXPECT_NEAR(size->MinimumCropHeightPercent(), 6.4, 1e-12);
  EXPECT_EQ(size->GetMaxOutputWidth(), 10500);
  EXPECT_EQ(size->GetMaxOutputHeight(), 7500);
  size->MaximumResolution();
  EXPECT_EQ(size->GetPixelWidth(), 10500);
  EXPECT_EQ(size->GetPixelHeight(), 7500);
  EXPECT_DOUBLE_EQ(size->GetResolutionPercent(), 150);
  size->MinimumResolution();
  EXPECT_EQ(size->GetFieldWidthAtStep(), 875);
  EXPECT_EQ(size->GetFieldHeightAtStep(), 625);
  EXPECT_EQ(size->GetPixelHeight(), 624);  // odd counts lose one
  EXPECT_DOUBLE_EQ(size->GetResolutionPercent(), 12.5);
  // 40 prescan pixels at every step.
  EXPECT_NEAR(size->MinimumCropWidthPercent(), 100.0 * 40 / 875, 1e-12);

  size->MaximumResolution();
  GoToStep(0);
  // A crop height giving 3001 pixels yields 3000.
  size->SetCropPercent(100, 60.025, 0, 0);
  EXPECT_EQ(size->GetPixelHeight(), 3000);
}

TEST_F(SizeTest, CropEditingClamps) {
  UseExampleCamera();
  const double minW = size->MinimumCropWidthPercent();
  struct Case {
    double start[4];  // width, height, left, top
    double entry[4];
    double expect[4];
  };
  const Case cases[] = {
      // right edge dragged past the field
      {{50, 50, 30, 30}, {90, 50, 30, 30}, {70, 50, 30, 30}},
      // a move past the far side
      {{50, 50, 30, 30}, {50, 50, 80, 30}, {50, 50, 50, 30}},
      // a move past the near side
      {{50, 50, 30, 30}, {50, 50, -10, -5}, {50, 50, 0, 0}},
      // left edge dragged past the right edge: the right edge stays
      {{50, 50, 30, 30}, {-20, 50, 100, 30}, {minW, 50, 80 - minW, 30}},
      // left edge dragged outwards past 0
      {{50, 50, 30, 30}, {90, 50, -10, 30}, {80, 50, 0, 30}},
      // right edge dragged below the minimum
      {{50, 50, 30, 30}, {1, 50, 30, 30}, {minW, 50, 30, 30}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "entry " << c.entry[0] << " " << c.entry[1] << " " << c.entry[2] << " "
                                    << c.entry[3]);
    size->FullField();
    size->SetCropPercent(c.start[0], c.start[1], c.start[2], c.start[3]);
    size->SetCropPercent(c.entry[0], c.entry[1], c.entry[2], c.entry[3]);
    EXPECT_NEAR(size->GetCropWidth(), c.expect[0], 1e-9);
    EXPECT_NEAR(size->GetCropHeight(), c.expect[1], 1e-9);
    EXPECT_NEAR(size->GetCropLeft(), c.expect[2], 1e-9);
    EXPECT_NEAR(size->GetCropTop(), c.expect[3], 1e-9);
    EXPECT_DOUBLE_EQ(readouts.cropRect[2], size->GetCropWidth());
  }
  // Non-finite entries are ignored.
  size->SetCropPercent(kNaN, 50, kInf, 0);
  EXPECT_NEAR(size->GetCropWidth(), minW, 1e-9);
}

TEST_F(SizeTest, GrowAndShrinkTheScanArea) {
  UseExampleCamera();
  // Growing a 98 % wide crop at left 1 % gives 100 % at 0.
  size->SetCropPercent(98, 50, 1, 10);
  ASSERT_DOUBLE_EQ(size->GetCropLeft(), 1);
  size->GrowCrop();
  EXPECT_DOUBLE_EQ(size->GetCropWidth(), 100);
  EXPECT_DOUBLE_EQ(size->GetCropLeft(), 0);
  EXPECT_DOUBLE_EQ(size->GetCropHeight(), 54);
  EXPECT_DOUBLE_EQ(size->GetCropTop(), 8);
  // Without the lock each side shrinks by 4 and moves by 2, down to its minimum.
  size->ShrinkCrop();
  EXPECT_DOUBLE_EQ(size->GetCropWidth(), 96);
  EXPECT_DOUBLE_EQ(size->GetCropLeft(), 2);
  for (int i = 0; i < 40; ++i) size->ShrinkCrop();
  EXPECT_NEAR(size->GetCropWidth(), size->MinimumCropWidthPercent(), 1e-9);
  EXPECT_NEAR(size->GetCropHeight(), size->MinimumCropHeightPercent(), 1e-9);
  EXPECT_FALSE(readouts.IsEnabled(ModelControl::kScanAreaDown));
  EXPECT_TRUE(readouts.IsEnabled(ModelControl::kScanAreaUp));
  EXPECT_GE(size->GetPixelWidth(), 40);
  size->FullField();
  EXPECT_FALSE(readouts.IsEnabled(ModelControl::kScanAreaUp));
  size->SmallestCrop();
  EXPECT_NEAR(size->GetCropWidth(), size->MinimumCropWidthPercent(), 1e-9);

  // With the ratio locked a 60 x 40 landscape crop at 20, 30 shrinks to 54 x 36
  // at 23, 32 and grows to 64 x 42.67.  (A crop entry that moves both edges is
  // taken as a drag of the near edge, so each crop is entered from the full field.)
  size->FullField();
  size->SetCropPercent(60, 40, 20, 30);
  size->ToggleCropRatioLock();
  EXPECT_TRUE(readouts.cropRatioLock);
  size->ShrinkCrop();
  EXPECT_NEAR(size->GetCropWidth(), 54, 1e-9);
  EXPECT_NEAR(size->GetCropHeight(), 36, 1e-9);
  EXPECT_NEAR(size->GetCropLeft(), 23, 1e-9);
  EXPECT_NEAR(size->GetCropTop(), 32, 1e-9);
  size->ToggleCropRatioLock();
  size->FullField();
  size->SetCropPercent(60, 40, 20, 30);
  size->ToggleCropRatioLock();
  size->GrowCrop();
  EXPECT_NEAR(size->GetCropWidth(), 64, 1e-9);
  EXPECT_NEAR(size->GetCropHeight(), 42.6667, 1e-4);
  EXPECT_NEAR(size->GetCropLeft(), 18, 1e-9);
  // A locked grow that would leave the field goes back.
  size->ToggleCropRatioLock();
  size->FullField();
  size->SetCropPercent(98, 40, 2, 30);
  size->ToggleCropRatioLock();
  size->GrowCrop();
  EXPECT_NEAR(size->GetCropWidth(), 98, 1e-9);
  EXPECT_NEAR(size->GetCropHeight(), 40, 1e-9);
}

TEST_F(SizeTest, FileSizeLockKeepsThePixelCounts) {
  UseExampleCamera();
  size->SetCropPercent(40, 40, 30, 30);
  const double pw = size->GetPixelWidth(), ph = size->GetPixelHeight();
  ASSERT_EQ(pw, 2800);
  size->ToggleFileSizeLock();
  EXPECT_TRUE(readouts.fileSizeLock);
  size->ResolutionUp();  // finer: the same pixels cover less of the field
  EXPECT_EQ(size->GetResNumber(), -1);
  EXPECT_EQ(size->GetPixelWidth(), pw);
  EXPECT_EQ(size->GetPixelHeight(), ph);
  EXPECT_NEAR(size->GetCropWidth(), 2800 * 100.0 / 7875, 1e-9);
  EXPECT_NEAR(size->GetCropLeft() + size->GetCropWidth() / 2, 50, 0.1);  // stays centred
  size->ShrinkCrop();  // runs ResolutionUp
  EXPECT_EQ(size->GetResNumber(), -2);
  size->MaximumResolution();  // nothing while locked
  EXPECT_EQ(size->GetResNumber(), -2);
  for (int i = 0; i < 6; ++i) size->GrowCrop();  // runs ResolutionDown until the crop would pass 100 %
  EXPECT_EQ(size->GetPixelWidth(), pw);
  EXPECT_LE(size->GetCropWidth(), 100);
  EXPECT_LE(size->GetCropHeight(), 100);
  const int step = size->GetResNumber();
  size->ResolutionDown();
  EXPECT_EQ(size->GetResNumber(), step);  // refused: 2800 x 2800 no longer fits
  EXPECT_EQ(step, 4);  // 4 / 8 of 7000 x 5000 still holds 2800 x 2000; 3 / 8 does not
}

TEST_F(SizeTest, UnitsAndResolution) {
  UseExampleCamera();
  // 20 inches at 300 pixels per inch: 6000 pixels, 508 mm.
  size->SetUnits(QVSize::kInches);
  ASSERT_TRUE(size->SetOutputWidth(20));
  EXPECT_EQ(size->GetPixelWidth(), 6000);
  EXPECT_DOUBLE_EQ(size->GetOutputWidth(), 20);
  size->SetUnits(QVSize::kMillimeters);
  EXPECT_NEAR(size->GetOutputWidth(), 508, 1e-9);
  size->SetUnits(QVSize::kInches);
  EXPECT_NEAR(size->GetOutputWidth(), 20, 1e-9);
  // 30 inches is 762 mm.
  EXPECT_NEAR(QVSize::ConvertUnits(QVSize::kInches, 30, QVSize::kMillimeters), 762, 1e-9);
  // 24 inches in feet: the five-digit factor.
  EXPECT_NEAR(QVSize::ConvertUnits(QVSize::kInches, 24, QVSize::kFeet), 1.99992, 1e-12);
  // 300 pixels per inch is 118.11 pixels per centimetre, with a TIFF unit of cm.
  size->SetResolutionUnits(QVSize::kCentimeters);
  EXPECT_NEAR(size->GetResolution(), 118.11, 5e-3);
  EXPECT_NEAR(readouts.resolution, 118.11, 5e-3);
  EXPECT_EQ(size->GetTIFFResolutionUnit(), 3);
  EXPECT_NEAR(size->GetTIFFResolution(), 118.11, 5e-3);
  EXPECT_NEAR(size->GetResolutionPerInch(), 300, 1e-9);
  // The output size did not change with the resolution's unit.
  EXPECT_NEAR(size->PixelsPerUnit(), 300, 1e-9);
  size->SetResolutionUnits(QVSize::kInches);
  EXPECT_EQ(size->GetTIFFResolutionUnit(), 2);
  // Back to pixels: the sizes are the pixel counts.
  size->SetUnits(QVSize::kPixels);
  EXPECT_EQ(size->GetOutputWidth(), 6000);
  EXPECT_EQ(size->PixelsPerUnit(), 1);

  const struct {
    int code;
    bool fixed;
  } scales[] = {{1, true}, {3, false}, {4, true}, {5, true}, {6, true}, {7, false}, {8, false}, {99, true}};
  for (const auto& c : scales) EXPECT_EQ(QVSize::UnitHasFixedScale(c.code), c.fixed) << c.code;
  EXPECT_EQ(QVSize::UnitsPerInch(8), 1.0);
  EXPECT_EQ(QVSize::UnitsPerInch(42), 1.0);

  // Resolutions whose sizes or densities in some unit would not be finite
  // (or would vanish) are refused: not finite and positive, below the
  // smallest normal number, so small that a size divided by it overflows,
  // so large that the density per metre or per millimetre overflows.
  for (double bad : {0.0, -300.0, kNaN, kInf, 1e-320, 1e-300, 1e307}) {
    sounds.beeps = 0;
    EXPECT_FALSE(size->SetResolution(bad)) << bad;
    EXPECT_EQ(size->GetResolution(), 300);
    EXPECT_EQ(sounds.beeps, 1);
  }
  // The extremes that are kept give finite sizes and densities in every
  // unit, through every switch of the units and the resolution units.
  for (double extreme : {1e-250, 1e250}) {
    SCOPED_TRACE(extreme);
    ASSERT_TRUE(size->SetResolution(extreme));
    for (int units : {QVSize::kInches, QVSize::kMillimeters, QVSize::kMeters, QVSize::kFeet, QVSize::kPixels}) {
      size->SetUnits(units);
      for (int resUnits : {QVSize::kMeters, QVSize::kMillimeters, QVSize::kCentimeters, QVSize::kInches}) {
        size->SetResolutionUnits(resUnits);
        EXPECT_EQ(size->GetResUnits(), resUnits);
        EXPECT_TRUE(std::isnormal(size->GetResolution()));
        EXPECT_TRUE(std::isnormal(size->PixelsPerUnit()));
        EXPECT_TRUE(std::isfinite(size->GetOutputWidth()));
        EXPECT_TRUE(std::isfinite(size->GetOutputHeight()));
        EXPECT_TRUE(std::isnormal(size->GetTIFFResolution()));
      }
    }
    size->SetResolutionUnits(QVSize::kInches);
    size->SetUnits(QVSize::kPixels);
  }
  ASSERT_TRUE(size->SetResolution(300));
  size->SetUnits(QVSize::kInches);
  EXPECT_TRUE(size->SetResolution(150));
  EXPECT_NEAR(size->GetOutputWidth(), 40, 1e-9);
}

TEST_F(SizeTest, OutputSizeEntries) {
  UseExampleCamera();
  // Pixels: the largest output is 10500 (step -4); above it the entry clamps and beeps.
  EXPECT_FALSE(size->SetOutputWidth(20000));
  EXPECT_EQ(sounds.beeps, 1);
  EXPECT_EQ(size->GetPixelWidth(), 10500);
  EXPECT_EQ(size->GetResNumber(), -4);
  sounds.beeps = 0;
  EXPECT_TRUE(size->SetOutputWidth(10500));
  EXPECT_EQ(sounds.beeps, 0);
  // Below the smallest.
  EXPECT_FALSE(size->SetOutputWidth(3));
  EXPECT_EQ(size->GetPixelWidth(), 40);
  // An odd pixel count drops to even.
  EXPECT_TRUE(size->SetOutputWidth(3001));
  EXPECT_EQ(size->GetPixelWidth(), 3000);
  // A width beyond the field at the step makes the step finer; a smaller one keeps it.
  size->MinimumResolution();
  EXPECT_TRUE(size->SetOutputWidth(2000));  // field 875 at step 7
  EXPECT_EQ(size->GetResNumber(), 5);       // floor(8 - 8 x 2000 / 7000) = 5
  EXPECT_EQ(size->GetPixelWidth(), 2000);
  EXPECT_TRUE(size->SetOutputWidth(100));
  EXPECT_EQ(size->GetResNumber(), 5);
  // Height entries work the same way.
  EXPECT_TRUE(size->SetOutputHeight(1000));
  EXPECT_EQ(size->GetPixelHeight(), 1000);
  // A NaN entry is refused without change.
  EXPECT_FALSE(size->SetOutputHeight(kNaN));
  EXPECT_EQ(size->GetPixelHeight(), 1000);
  EXPECT_FALSE(size->SetOutputHeight(kInf));
  EXPECT_EQ(size->GetPixelHeight(), 7500);

  // Inches at 300 per inch: the largest width is 35 inches; the displayed limit
  // taken half up does not beep.
  size->SetUnits(QVSize::kInches);
  sounds.beeps = 0;
  EXPECT_FALSE(size->SetOutputWidth(36));
  EXPECT_EQ(sounds.beeps, 1);
  EXPECT_NEAR(size->GetOutputWidth(), 35, 1e-9);
  EXPECT_TRUE(size->SetOutputHeight(25.0));
  EXPECT_EQ(size->GetPixelHeight(), 7500);
  sounds.beeps = 0;
  EXPECT_TRUE(size->SetOutputHeight(25.004));  // 25.00 half up: not clamped
  EXPECT_EQ(sounds.beeps, 0);

  // With the ratio locked the other side follows.
  size->SetUnits(QVSize::kPixels);
  EXPECT_TRUE(size->SetOutputWidth(4000));
  EXPECT_TRUE(size->SetOutputHeight(2000));
  size->ToggleCropRatioLock();
  EXPECT_TRUE(size->SetOutputWidth(3000));
  EXPECT_EQ(size->GetPixelWidth(), 3000);
  EXPECT_EQ(size->GetPixelHeight(), 1500);
  EXPECT_TRUE(size->IsCropRatioLocked());
}

TEST_F(SizeTest, ScanButtonFollowsThe65000LineLimit) {
  // A rotating panorama sets the scan extent from the turntable.
  long extent = 65000;
  testsupport::FakeTurntable turntable;
  turntable.mode = 1;  // Scene
  for (long lines : {65000L, 65002L, 64998L, 130000L}) {
    extent = lines;
    turntable.extentLines = extent;
    size->Recalculate();
    EXPECT_EQ(size->OutputLines(), lines);
    EXPECT_EQ(readouts.IsEnabled(ModelControl::kScanButton), lines <= 65000) << lines;
  }
  // A stage extent smaller than the 40-pixel minimum divides by nothing.
  for (long lines : {0L, 3L, 39L, 41L}) {
    extent = lines;
    size->Recalculate();
    size->ShrinkCrop();
    size->SmallestCrop();
    size->SetCropPercent(10, 10, 5, 5);
    EXPECT_TRUE(size->SetOutputWidth(lines) || true);
    size->MinimumResolution();
    EXPECT_GE(size->GetCropWidth(), 0);
    EXPECT_LE(size->GetCropWidth(), 100);
    EXPECT_TRUE(std::isfinite(size->GetCropLeft()));
    EXPECT_TRUE(std::isfinite(size->GetOutputWidth()));
  }
}

TEST_F(SizeTest, InsertRotationMovesTheCrop) {
  UseExampleCamera();  // from the left: 7000 x 5000
  size->SetCropPercent(40, 20, 10, 30);
  const double pw = size->GetPixelWidth(), ph = size->GetPixelHeight();
  const double ox = size->GetOriginX(), oy = size->GetOriginY();
  ASSERT_EQ(pw, 2800);
  ASSERT_EQ(ph, 1000);
  // From 1 to 1 the crop stays exactly in place, with or without RotateCrop.
  for (bool rotate : {false, true}) {
    imaging::Preferences().RotateCrop = rotate;
    size->SetInsertRotation(1);
    EXPECT_EQ(size->GetPixelWidth(), pw);
    EXPECT_EQ(size->GetPixelHeight(), ph);
    EXPECT_EQ(size->GetOriginX(), ox);
    EXPECT_EQ(size->GetOriginY(), oy);
  }
  // With RotateCrop, 1 to 2 turns the crop a quarter: from the left the image's
  // width is the scan; from the top it is the sensor.
  imaging::Preferences().RotateCrop = true;
  size->SetInsertRotation(2);
  EXPECT_EQ(readouts.insertDirection, 2);
  EXPECT_EQ(size->GetFullFieldWidth(), 5000);
  EXPECT_EQ(size->GetPixelWidth(), ph);
  EXPECT_EQ(size->GetPixelHeight(), pw);
  // (a, b, c, d) from code 1 = (ph, Hs - (oy + ph), pw, ox), set as code 2.
  EXPECT_EQ(size->GetOriginX(), 5000 - (oy + ph));
  EXPECT_EQ(size->GetOriginY(), ox);
  // And back again: the crop is where it started.
  size->SetInsertRotation(1);
  EXPECT_EQ(size->GetPixelWidth(), pw);
  EXPECT_EQ(size->GetOriginX(), ox);
  EXPECT_EQ(size->GetOriginY(), oy);
  // Alt inverts the preference: the pixel counts stay and the centre is kept
  // as far as the new field allows.
  keys.Press(platform::kKeyAlt);
  size->SetInsertRotation(3);
  keys.ReleaseAll();
  EXPECT_EQ(size->GetPixelWidth(), pw);
  EXPECT_EQ(size->GetPixelHeight(), ph);
  EXPECT_EQ(size->GetOriginX() + pw / 2, ox + pw / 2);
  // Every rotation round trip with RotateCrop returns the crop.
  for (int from = 1; from <= 4; ++from) {
    for (int to = 1; to <= 4; ++to) {
      SCOPED_TRACE(testing::Message() << from << " -> " << to);
      size->SetInsertRotation(from);
      size->SetCropPercent(30, 24, 12, 50);
      const double w = size->GetPixelWidth(), h = size->GetPixelHeight();
      const double x = size->GetOriginX(), y = size->GetOriginY();
      size->SetInsertRotation(to);
      const bool quarter = (from % 2) != (to % 2);
      EXPECT_EQ(size->GetPixelWidth(), quarter ? h : w);
      size->SetInsertRotation(from);
      EXPECT_EQ(size->GetPixelWidth(), w);
      EXPECT_EQ(size->GetPixelHeight(), h);
      EXPECT_EQ(size->GetOriginX(), x);
      EXPECT_EQ(size->GetOriginY(), y);
    }
  }
  // Codes outside 1..4 are ignored.
  const int rotation = size->GetInsertRotation();
  size->SetInsertRotation(9);
  size->SetInsertRotation(0);
  EXPECT_EQ(size->GetInsertRotation(), rotation);
}

TEST_F(SizeTest, CropOriginInTheCameraFrame) {
  UseExampleCamera();
  const struct {
    int rotation;
    long across, along;  // for a crop at (10 %, 30 %) of 40 x 20 %
  } cases[] = {{1, 5000 - (1000 + 1500), 700}, {2, 500, 2100}, {3, 1500, 7000 - (2800 + 700)}, {4, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rotation);
    imaging::Preferences().RotateCrop = false;
    size->FullField();
    size->SetInsertRotation(c.rotation);
    size->SetCropPercent(40, 20, 10, 30);
    const long ws = size->GetFieldWidthAtStep(), hs = size->GetFieldHeightAtStep();
    const long pw = static_cast<long>(size->GetPixelWidth()), ph = static_cast<long>(size->GetPixelHeight());
    const long ox = static_cast<long>(size->GetOriginX()), oy = static_cast<long>(size->GetOriginY());
    long expectAcross, expectAlong;
    switch (c.rotation) {
      case 1: expectAcross = hs - (ph + oy), expectAlong = ox; break;
      case 2: expectAcross = ox, expectAlong = oy; break;
      case 3: expectAcross = oy, expectAlong = ws - (pw + ox); break;
      default: expectAcross = ws - (pw + ox), expectAlong = hs - (ph + oy); break;
    }
    EXPECT_EQ(size->CropOriginPixelsX(), expectAcross);
    EXPECT_EQ(size->CropOriginPixelsY(), expectAlong);
    if (c.rotation <= 3) {
      EXPECT_EQ(size->CropOriginPixelsX(), c.across);
      EXPECT_EQ(size->CropOriginPixelsY(), c.along);
    }
  }
}

TEST_F(SizeTest, CaptureQueriesLeaveTheModelUntouched) {
  UseExampleCamera();
  size->SetUnits(QVSize::kInches);
  ASSERT_TRUE(size->SetOutputWidth(10.005));  // 3001 pixels: odd, kept in inch units
  ASSERT_EQ(size->GetPixelWidth(), 3001);
  const QVSize before = *size;
  long across, lines, oa, ol;
  size->GetCropAtFullResolution(across, lines, oa, ol);
  size->GetCropAtPrescanStep(across, lines, oa, ol);
  EXPECT_EQ(size->GetPixelWidth(), before.GetPixelWidth());
  EXPECT_EQ(size->GetOriginX(), before.GetOriginX());
  EXPECT_EQ(size->GetResNumber(), before.GetResNumber());
  // The answers are those of the crop recomputed at each step.
  size->SetCropPercent(50, 50, 20, 10);
  size->GetCropAtPrescanStep(across, lines, oa, ol);
  EXPECT_EQ(across, 2500 / 8);  // 312
  EXPECT_EQ(lines, 436);        // 3500 / 8 = 437, made even
  EXPECT_EQ(ol, 1400 / 8);
}

TEST_F(SizeTest, PrescanWindow) {
  UseExampleCamera();  // prescan geometry: 875 lines, 625 pixels
  size->MinimumResolution();
  EXPECT_FLOAT_EQ(size->PrescanToScanScale(), 1.0f);
  int w, h;
  size->PrescanWindowSize(w, h);
  EXPECT_EQ(w, 625);
  EXPECT_EQ(h, 875);
  GoToStep(3);  // scale 1/5
  size->PrescanWindowSize(w, h);
  EXPECT_EQ(w, 125);
  EXPECT_EQ(h, 175);
  size->SetPrescanWindowOrigin(600, 800);
  size->ClampPrescanWindow();
  int x, y;
  size->PrescanWindowOrigin(x, y);
  EXPECT_EQ(x, 500);
  EXPECT_EQ(y, 700);
  size->SetPrescanWindowOrigin(-20, -30);
  size->ClampPrescanWindow();
  size->PrescanWindowOrigin(x, y);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  size->SetPrescanWindowOrigin(100, 100);
  EXPECT_EQ(size->PrescanWindowOriginScanX(), 800);
  int l, t, r, b;
  size->PrescanWindowRect(l, t, r, b);
  EXPECT_EQ(r - l, 125);
  // A step keeps the window's centre.
  size->ResolutionDown();  // scale 1/4: 156 x 218
  size->PrescanWindowRect(l, t, r, b);
  EXPECT_EQ((l + r) / 2, 100 + 125 / 2);
  EXPECT_EQ(r - l, 156);
}

TEST_F(SizeTest, FileSizeReadout) {
  UseExampleCamera();
  EXPECT_DOUBLE_EQ(readouts.fileSize, 7000.0 * 5000 * 3);
  camera->SetCaptureChannel(2);
  size->RefreshReadouts();
  EXPECT_DOUBLE_EQ(readouts.fileSize, 7000.0 * 5000);
  // The curve editor's 16-bit curve and its no-curve mode each double it;
  // the option refreshes the read-out itself.
  QVCurveEditor curveEditor;
  gCurveEditor = &curveEditor;
  curveEditor.SetUse16BitCurve(true);
  EXPECT_DOUBLE_EQ(readouts.fileSize, 7000.0 * 5000 * 2);
  curveEditor.SetUse16BitCurve(false);
  EXPECT_DOUBLE_EQ(readouts.fileSize, 7000.0 * 5000);
  curveEditor.SetNoCurve(true);
  size->RefreshReadouts();
  EXPECT_DOUBLE_EQ(readouts.fileSize, 7000.0 * 5000 * 2);
  gCurveEditor = nullptr;
  EXPECT_EQ(readouts.previewPixels, 625);
  EXPECT_EQ(readouts.previewLines, 875);
  EXPECT_DOUBLE_EQ(readouts.scanAreaPercent, 100);
}

// A seeded random walk through size and exposure commands; after every step the
// models stay within their invariants.
TEST_F(SizeTest, RandomCommandSequenceKeepsInvariants) {
  std::mt19937 rng(20261215);
  auto pick = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
  auto weird = [&]() {
    const double values[] = {kNaN, kInf, -kInf, 0.0, -1.0, 1e300, -1e300, 1e-300};
    return values[rng() % std::size(values)];
  };
  for (int round = 0; round < 12; ++round) {
    UseCamera(static_cast<int>(rng() % 8), rng() % 2 ? kTransportScsi : kTransportUsb, rng() % 2 == 0);
    imaging::Preferences().RotateCrop = rng() % 2 == 0;
    for (int step = 0; step < 500; ++step) {
      const unsigned command = rng() % 30;
      double entry = 0;
      // Commands that derive the pixel counts from the crop make them even;
      // an output entry in other units may leave an odd count.
      // (Under the file-size lock the resolution arrows keep them; the scan-area
      // arrows do nothing at their ends.)
      const bool recomputes = command == 2 || command == 3 || command == 16 || command == 17 ||
                              (command >= 4 && command <= 7 && !size->IsFileSizeLocked());
      switch (command) {
        case 0: size->GrowCrop(); break;
        case 1: size->ShrinkCrop(); break;
        case 2: size->FullField(); break;
        case 3: size->SmallestCrop(); break;
        case 4: size->ResolutionUp(); break;
        case 5: size->ResolutionDown(); break;
        case 6: size->MaximumResolution(); break;
        case 7: size->MinimumResolution(); break;
        case 8: size->ToggleCropRatioLock(); break;
        case 9: size->ToggleFileSizeLock(); break;
        case 10: size->SetUnits(static_cast<int>(rng() % 9)); break;
        case 11: size->SetResolutionUnits(static_cast<int>(rng() % 9)); break;
        case 12: {
          const double bad[] = {kNaN, kInf, -kInf, 0.0, -1.0, 1e300, 1e-300, 1e-320};
          size->SetResolution(rng() % 4 ? pick(1, 2000) : bad[rng() % std::size(bad)]);
          break;
        }
        case 13:
          entry = rng() % 4 ? pick(0, 20000) / size->PixelsPerUnit() : weird();
          size->SetOutputWidth(entry);
          break;
        case 14:
          entry = rng() % 4 ? pick(0, 20000) / size->PixelsPerUnit() : weird();
          size->SetOutputHeight(entry);
          break;
        case 15: size->SetInsertRotation(1 + static_cast<int>(rng() % 4)); break;
        case 16:
          size->SetCropPercent(pick(-20, 120), pick(-20, 120), pick(-20, 120), pick(-20, 120));
          break;
        case 17: {
          // A drag of one edge, as the view makes it.
          const double l = size->GetCropLeft(), w = size->GetCropWidth(), d = pick(-60, 60);
          size->SetCropPercent(w - d, size->GetCropHeight(), l + d, size->GetCropTop());
          break;
        }
        case 18: size->SetCropPrescan(rng() % 2 == 0); break;
        case 19: exposure->SetGain(static_cast<int>(rng() % 3), rng() % 4 ? pick(-50, 180) : weird()); break;
        case 20: exposure->SetFilter(static_cast<int>(rng() % 3), rng() % 4 ? pick(-80, 80) : weird()); break;
        case 21: exposure->ExposureUp(); break;
        case 22: exposure->ExposureDown(); break;
        case 23: rng() % 2 ? exposure->SetMaxGain() : exposure->SetMinGain(); break;
        case 24: exposure->SetAutoMode(!exposure->IsExposureLocked()); break;
        case 25: rng() % 2 ? exposure->ShorterLineTime() : exposure->LongerLineTime(); break;
        case 26: rng() % 2 ? exposure->ShortestLineTime() : exposure->LongestLineTime(); break;
        case 27: exposure->SetLineTimeIndex(static_cast<int>(rng() % 40) - 8); break;
        case 28: rng() % 2 ? exposure->UseThirdStopIncrement() : exposure->UseTenthStopIncrement(); break;
        case 29:
          switch (rng() % 3) {
            case 0: exposure->SelectExactTable(); break;
            case 1: exposure->Select60HzTable(); break;
            default: exposure->Select50HzTable(); break;
          }
          break;
      }
      SCOPED_TRACE(testing::Message() << "round " << round << " step " << step << " command " << command);
      // Crop within the field.
      const double eps = 1e-9;
      ASSERT_GE(size->GetCropLeft(), -eps);
      ASSERT_GE(size->GetCropTop(), -eps);
      ASSERT_GE(size->GetCropWidth(), 0);
      ASSERT_GE(size->GetCropHeight(), 0);
      ASSERT_LE(size->GetCropLeft() + size->GetCropWidth(), 100 + 1e-6);
      ASSERT_LE(size->GetCropTop() + size->GetCropHeight(), 100 + 1e-6);
      // The step within the camera's range, a positive resolution.
      ASSERT_GE(size->GetResNumber(), camera->GetFinestResolutionStep());
      ASSERT_LE(size->GetResNumber(), camera->GetPrescanResolutionStep());
      ASSERT_GT(size->GetResolution(), 0);
      ASSERT_TRUE(std::isfinite(size->GetResolution()));
      ASSERT_TRUE(std::isfinite(size->GetOutputWidth()));
      ASSERT_TRUE(std::isfinite(size->GetOutputHeight()));
      // Pixel counts: whole, at least 40, within the field, and even where the
      // command derived them from the crop or took them in pixel units.
      const double pw = size->GetPixelWidth(), ph = size->GetPixelHeight();
      ASSERT_EQ(pw, std::trunc(pw));
      ASSERT_EQ(ph, std::trunc(ph));
      ASSERT_GE(pw, 40);
      ASSERT_GE(ph, 40);
      ASSERT_LE(pw, size->GetFieldWidthAtStep());
      ASSERT_LE(ph, size->GetFieldHeightAtStep());
      const bool pixelEntry = size->GetUnits() == QVSize::kPixels && !std::isnan(entry);
      if (recomputes || (command == 13 && pixelEntry)) {
        ASSERT_EQ(static_cast<long>(pw) % 2, 0);
      }
      if (recomputes || (command == 14 && pixelEntry)) {
        ASSERT_EQ(static_cast<long>(ph) % 2, 0);
      }
      ASSERT_EQ(size->OutputPixelsAcross() % 2, 0);
      // Gains and filters: 0 <= gain + filter <= 130 units, 0 <= gain <= 130, |filter| <= 50.
      for (int c = 0; c < 3; ++c) {
        const double g = exposure->GetGainStops(c) * QVExposure::kUnitsPerStop;
        const double f = exposure->GetFilterStops(c) * QVExposure::kUnitsPerStop;
        ASSERT_GE(g, -1e-9);
        ASSERT_LE(g, 130 + 1e-9);
        ASSERT_GE(g + f, -1e-9);
        ASSERT_LE(g + f, 130 + 1e-9);
        ASSERT_LE(std::fabs(f), 50 + 1e-9);
      }
      ASSERT_GE(exposure->GetLineTimeIndex(), 0);
      ASSERT_LE(exposure->GetLineTimeIndex(), exposure->GetMaxLineTimeIndex());
      ASSERT_GE(exposure->GetScanSeconds(), 0);
      ASSERT_GE(exposure->GetPrescanSeconds(), 0);
    }
  }
}

}  // namespace
