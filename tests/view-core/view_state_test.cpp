#include "view/core/ViewState.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "ViewCoreTestSupport.h"
#include "camera/CameraSeams.h"
#include "imaging/QVExposure.h"

namespace {

// A view state without its window: renderer stepped by hand, every hook
// recorded.
struct StateFixture {
  explicit StateFixture(int scanColors = 0, int maskCrop = 0) {
    curve = viewtest::DisplayCurve(false);
    ViewState::Hooks h;
    owner.invalidate = [this](const ViewRect& r) { invalidated.push_back(r); };
    owner.selectTool = [this](int tool) { tools.push_back(tool); };
    host.showSuperCheck = [this](bool on) { superChecks.push_back(on); };
    host.showViewCheck = [this](bool on) { viewChecks.push_back(on); };
    host.postStatusText = [this](const std::string& t) { statusTexts.push_back(t); };
    h.captureGeometry = [this](int& l, int& p, int& b) {
      l = lines;
      p = pixels;
      b = 16;
    };
    h.extraLines = [] { return 24; };
    h.prescanCrop = [this] { return crop; };
    owner.reportOutOfMemory = [this] { ++outOfMemory; };
    owner.maps = [this] { return curve->Maps(); };
    state = std::make_unique<ViewState>(owner, h, scanColors, maskCrop, TileRenderer::Mode::kManual);
    owner.Attach(*state);
  }
  void RunRendererToIdle() {
    for (int k = 0; k < 1000 && state->Renderer().GetPassState() != TileRenderer::kIdle; ++k)
      state->Renderer().Step();
  }

  std::vector<int> tools;
  viewtest::FakeViewHost host;
  viewtest::FakeViewStateOwner owner;
  std::unique_ptr<ColorCorrectingToneCurve> curve;
  std::unique_ptr<ViewState> state;
  int lines = 40, pixels = 30;
  PrescanCrop crop{{0, 0, 30, 40}, false};
  std::vector<ViewRect> invalidated;
  std::vector<bool> superChecks, viewChecks;
  std::vector<std::string> statusTexts;
  int outOfMemory = 0;
};

TEST(ViewState, ConstructionAndTheProfileValues) {
  struct Case {
    int scanColors;
    int mode;
  };
  for (Case c : {Case{0, 0}, {3, 3}, {5, 5}, {6, 0}, {-1, 0}, {INT_MAX, 0}}) {
    StateFixture f(c.scanColors, 1);
    EXPECT_EQ(f.state->GetDisplayMode(), c.mode) << c.scanColors;
    EXPECT_TRUE(f.state->GetCropMask());
  }
  StateFixture f;
  EXPECT_FALSE(f.state->GetCropMask());
  EXPECT_EQ(f.state->GetTool(), kToolMeter);
  EXPECT_EQ(f.state->GetRotation(), 270);
  EXPECT_EQ(f.state->GetCaptureState(), kCaptureIdle);
  EXPECT_TRUE(f.state->IsRenderingSuspended());
  EXPECT_EQ(f.state->cropMaskTransparency, 128);
  EXPECT_TRUE(f.state->guidesShown);
  EXPECT_FALSE(f.state->Geometry().hasRaw);
}

TEST(ViewState, SuperAndViewSwitchesSaveAndRestoreTheTool) {
  StateFixture f;
  QVExposure exposure;
  exposure.Init();
  gExposure = &exposure;
  f.state->SetTool(kToolCrop);
  // View on and off with Super off: the tool comes back, and the exposure
  // model's prescan exposure is the shown image's (the alternate one's is
  // still empty).
  f.state->ShowSuperPrescan(true);
  EXPECT_EQ(f.state->GetTool(), kToolPrescanWindow);
  EXPECT_EQ(f.state->Geometry().alternateCurrent, true);
  EXPECT_EQ(exposure.GetStoredSelector(), 2);
  EXPECT_EQ(exposure.GetPrescanReference().gain[1], 0.0);
  f.state->ShowSuperPrescan(false);
  EXPECT_EQ(f.state->GetTool(), kToolCrop);
  EXPECT_EQ(exposure.GetStoredSelector(), 1);
  EXPECT_EQ(exposure.GetPrescanReference().gain[1], 1.0);
  gExposure = nullptr;
  EXPECT_EQ(f.viewChecks, (std::vector<bool>{true, false}));
  // With Super on the tool stays 9 when View goes off, and comes back when
  // Super goes off too.
  f.state->SetSuperPrescan(true);
  f.state->ShowSuperPrescan(true);
  f.state->ShowSuperPrescan(false);
  EXPECT_EQ(f.state->GetTool(), kToolPrescanWindow);
  f.state->SetSuperPrescan(false);
  EXPECT_EQ(f.state->GetTool(), kToolCrop);
  EXPECT_EQ(f.superChecks, (std::vector<bool>{true, false}));
}

TEST(ViewState, RestartsFollowTheSwitchesAndTheSuspension) {
  StateFixture f;
  ASSERT_TRUE(f.state->AllocatePrescanBuffers());
  f.state->RestartRendering();  // suspended: ignored
  EXPECT_FALSE(f.state->Renderer().Exists());
  f.state->SetRenderingSuspended(false);
  f.state->RestartRendering();
  f.RunRendererToIdle();
  // Super set to the value it has: no restart.
  f.state->SetSuperPrescan(false);
  EXPECT_EQ(f.state->Renderer().GetPassState(), TileRenderer::kIdle);
  f.state->SetSuperPrescan(true);
  EXPECT_EQ(f.state->Renderer().GetPassState(), TileRenderer::kVisibleTiles);
  f.RunRendererToIdle();
  // A display-mode change runs the statistics alone and redraws the view.
  f.invalidated.clear();
  f.state->SetDisplayMode(kDisplayLuminance);
  EXPECT_EQ(f.state->Renderer().GetPassState(), TileRenderer::kStatistics);
  EXPECT_FALSE(f.state->Renderer().CollectsRawHistogram());
  EXPECT_EQ(f.invalidated, (std::vector<ViewRect>{{0, 0, 40, 30}}));
}

TEST(ViewState, AllocationFollowsTheGeometryAndRefusesWhatCannotBeHad) {
  StateFixture f;
  ASSERT_TRUE(f.state->AllocatePrescanBuffers());
  ImageGeometry g = f.state->Geometry();
  EXPECT_EQ(g.cameraWidth, 30);
  EXPECT_EQ(g.cameraHeight, 40);
  EXPECT_EQ(g.displayWidth, 40);  // rotation 270
  EXPECT_EQ(g.extraLines, 24);
  EXPECT_EQ(g.rawBufferBytes, ImageBuffers::RawBufferBytes(40, 30, 24));
  EXPECT_TRUE(f.state->PreparePrescanBuffers(40, 30));
  // The prescan asks for another size: new buffers of that size.
  EXPECT_TRUE(f.state->PreparePrescanBuffers(44, 30));
  EXPECT_EQ(f.state->Geometry().cameraHeight, 44);
  // A size that cannot be had: the message, no buffers, the prescan refused.
  EXPECT_FALSE(f.state->PreparePrescanBuffers(INT_MAX, INT_MAX));
  EXPECT_EQ(f.outOfMemory, 1);
  EXPECT_FALSE(f.state->Geometry().hasRaw);
  const auto line = viewtest::CameraLines(0, 1, 30);
  EXPECT_EQ(f.state->PlacePrescanLines(0, 1, line.data(), 30), 0);
  f.lines = f.pixels = INT_MAX;
  EXPECT_FALSE(f.state->AllocatePrescanBuffers());
  EXPECT_EQ(f.outOfMemory, 2);
  EXPECT_FALSE(f.state->IsReallocating());
}

TEST(ViewState, SuperPrescanAfterASizeChangeStillFillsTheAlternateImage) {
  StateFixture f;
  // A prescan as the camera layer runs it: the "View" switch follows Super,
  // the buffers are sized for the prescan, its lines go into the current image.
  auto prescan = [&](bool super, int lines) {
    f.state->ShowSuperPrescan(super);
    ASSERT_TRUE(f.state->PreparePrescanBuffers(lines, 30));
    const auto all = viewtest::CameraLines(0, lines, 30);
    ASSERT_EQ(f.state->PlacePrescanLines(0, lines, all.data(), 30), lines);
  };
  // Camera pixel 5 of line 9 of the image now current, and of the other one.
  auto sampleShown = [&] {
    const auto at = viewtest::PlacedAt(270, 5, 9, 30, f.state->Geometry().cameraHeight);
    uint16_t rgb[3] = {};
    EXPECT_TRUE(f.state->Buffers().GetRawPixel(at.row, at.column, rgb));
    return rgb[1];
  };
  const uint16_t expected = viewtest::CameraSample(5, 9, 1);

  f.state->SetSuperPrescan(true);
  prescan(true, 40);
  // The prescan size changes between two Super prescans (new buffers).
  prescan(true, 44);
  EXPECT_TRUE(f.state->Geometry().alternateCurrent);
  EXPECT_EQ(sampleShown(), expected);
  f.state->ShowSuperPrescan(false);
  EXPECT_EQ(sampleShown(), 0) << "the normal image is untouched";
  // A reallocation for another camera while "View" is on keeps it on the
  // alternate image too.
  f.state->ShowSuperPrescan(true);
  f.lines = 48;
  ASSERT_TRUE(f.state->ReallocateAndRefresh());
  EXPECT_TRUE(f.state->Geometry().alternateCurrent);
  // And a normal prescan after it fills the normal image.
  f.state->SetSuperPrescan(false);
  prescan(false, 40);
  EXPECT_FALSE(f.state->Geometry().alternateCurrent);
  EXPECT_EQ(sampleShown(), expected);
}

TEST(ViewState, PrescanBandsAreConvertedWhereTheyLand) {
  StateFixture f;
  f.crop = {{0, 8, 30, 20}, true};
  ASSERT_TRUE(f.state->PreparePrescanBuffers(40, 30));
  f.state->BeginPrescanBands();
  EXPECT_EQ(f.state->BandLine(), 12);  // crop prescan: four rows below the crop's top
  const auto band = viewtest::CameraLines(8, 4, 30);
  ASSERT_EQ(f.state->PlacePrescanLines(8, 4, band.data(), 30), 4);
  f.invalidated.clear();
  f.state->PrescanBandArrived();
  EXPECT_EQ(f.state->BandLine(), 16);
  // Rows 8..12 across the camera width, turned by 270: columns 8..12.
  const ViewRect expected{8, 0, 12, 30};
  EXPECT_EQ(f.invalidated, std::vector<ViewRect>{expected});
  EXPECT_EQ(f.state->Buffers().DirtyRect(), expected);
  const auto maps = f.curve->Maps();
  f.state->Buffers().WithDisplayImage([&](const uint8_t* d, int w, int) {
    // Camera pixel 5 of line 9 sits at row 30 - 1 - 5, column 9.
    const uint8_t* p = d + ((30 - 1 - 5) * w + 9) * 3;
    EXPECT_EQ(p[0], maps->MapRed8(viewtest::CameraSample(5, 9, 0)));
    EXPECT_EQ(d[((30 - 1 - 5) * w + 12) * 3], 0);  // the next band is not converted yet
  });
  // Super on: the bands start at row 4 whatever the crop.
  f.state->SetSuperPrescan(true);
  f.state->BeginPrescanBands();
  EXPECT_EQ(f.state->BandLine(), 4);
  // Bands up to the image's end and one past it: the conversion stops at the
  // image's edge (the sanitizers watch the buffers).
  for (int k = 0; k < 11; ++k) f.state->PrescanBandArrived();
  EXPECT_EQ(f.invalidated.back(), (ViewRect{40, 0, 44, 30}));
  EXPECT_EQ(f.state->BandLine(), 48);
}

TEST(ViewState, RotationTurnsTheImageAndRestartsRendering) {
  StateFixture f;
  ASSERT_TRUE(f.state->AllocatePrescanBuffers());
  f.state->SetRenderingSuspended(false);
  const auto lines = viewtest::CameraLines(0, 40, 30);
  f.state->PlacePrescanLines(0, 40, lines.data(), 30);
  f.state->SetRotation(0);
  const ImageGeometry g = f.state->Geometry();
  EXPECT_EQ(g.displayWidth, 30);
  EXPECT_EQ(f.state->GetRotation(), 0);
  uint16_t px[3];
  ASSERT_TRUE(f.state->Buffers().GetRawPixel(7, 3, px));  // From Top: row t, column i
  EXPECT_EQ(px[2], viewtest::CameraSample(3, 7, 2));
  EXPECT_EQ(f.state->Renderer().GetPassState(), TileRenderer::kVisibleTiles);
  f.state->SetRotation(45);  // not a quarter turn: ignored
  EXPECT_EQ(f.state->GetRotation(), 0);
}

TEST(ViewState, SeriesAndTimeLapse) {
  StateFixture f;
  f.state->SetTimeLapseCount(5);
  EXPECT_EQ(f.state->ImagesRemaining(), 5);
  EXPECT_EQ(f.state->ImagesTotal(), 5);
  f.state->SetTimeLapseMode(true);
  f.state->SetTimeLapseMode(false);
  EXPECT_EQ(f.statusTexts, (std::vector<std::string>{"Time Lapse Mode", ""}));
  EXPECT_FALSE(f.state->IsBusy());
  f.state->SetCaptureState(kCaptureScanning);
  EXPECT_TRUE(f.state->IsBusy());
}

}  // namespace
