// Colour balance in the running program on the simulated camera: a sample
// point on the scene's grey card measures its cast, Auto Balance shows the
// balanced card at once through the preview multipliers, the marker is
// painted, and the next prescan (with the new balance in its header) gives a
// neutral card.
#include <QApplication>
#include <QImage>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/MainControl.h"
#include "app/QVCameraApp.h"
#include "app/QVUIHandler.h"
#include "camera/QVCamera.h"
#include "imaging/QVExposure.h"
#include "imaging/QVToneCurve.h"
#include "imaging/SamplePoints.h"
#include "platform/MessageService.h"
#include "simulator/PrescanStreaming.h"
#include "simulator/Scene.h"
#include "tests/support/SimulatedCamera.h"
#include "tests/support/qt/Pump.h"
#include "view/QuorvelView.h"

namespace {

using testsupport::PumpUntil;

class BalanceAppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    camera = std::make_unique<testsupport::SimulatedCamera>(
        testsupport::SimulatedCamera::Options{.clockFactor = 50.0, .modelCode = kModelCedar});
    sim::InstallPrescanStreaming(camera->Insert());
    app = std::make_unique<QVCameraApp>();
    static int n = 0;
    app->SetInstanceName(QStringLiteral("pelorin-balance-test-%1-%2").arg(getpid()).arg(++n));
    std::string name = "pelorin";
    char* argv[] = {name.data(), nullptr};
    ASSERT_TRUE(app->InitInstance(1, argv));
    view = app->View();
    ASSERT_NE(view, nullptr);
    ASSERT_NE(gSamplePoints, nullptr);
    platform::SetMessageService(&messages);
  }
  void TearDown() override {
    if (app) app->ExitInstance(0);
    app.reset();
    camera.reset();
  }
  void Prescan() {
    const int done = view->Prescan().Completed();
    gUIHandler->OnMainControlCommand(false, QVUIHandler::kPrescanButton);
    ASSERT_TRUE(PumpUntil([&] {
      return view->Prescan().Completed() > done &&
             app->MainControlPanel()->Control(QVUIHandler::kPrescanButton)->isEnabled();
    }));
    // The end of the prescan (handed to the GUI thread) and its rendering.
    ASSERT_TRUE(PumpUntil([&] { return gSamplePoints->IsPlacingEnabled() && view->State().Renderer().GetPassState() == TileRenderer::kIdle; }));
  }
  // Pure marker-red pixels (slot 0) in the view as drawn.
  int MarkerPixels() {
    const QImage shot = view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    int n = 0;
    for (int y = 0; y < shot.height(); ++y)
      for (int x = 0; x < shot.width(); ++x) n += shot.pixel(x, y) == qRgb(255, 0, 0);
    return n;
  }
  static int Spread(uint16_t a, uint16_t b, uint16_t c) { return std::max({a, b, c}) - std::min({a, b, c}); }

  std::unique_ptr<testsupport::SimulatedCamera> camera;
  std::unique_ptr<QVCameraApp> app;
  QuorvelView* view = nullptr;
  platform::RecordingMessageService messages;
};

TEST_F(BalanceAppTest, AutoBalanceOnTheGreyCardMakesItNeutral) {
  ASSERT_NO_FATAL_FAILURE(Prescan());
  const ImageGeometry g = view->State().Geometry();
  ASSERT_GT(g.cameraWidth, 100);
  // The card's middle, in camera-orientation prescan pixels.
  const int x = g.cameraWidth * (sim::kGreyCardLeft + sim::kGreyCardRight) / 2;
  const int y = g.cameraHeight * (sim::kGreyCardTop + sim::kGreyCardBottom) / 2;
  const int markersBefore = MarkerPixels();
  ASSERT_TRUE(gSamplePoints->AddPoint(x, y));
  ASSERT_TRUE(gSamplePoints->IsValid(0));
  view->viewport()->repaint();
  EXPECT_GT(MarkerPixels(), markersBefore + 20) << "the marker is painted";

  uint16_t cast[3];
  gSamplePoints->AverageColor16(0, cast);
  EXPECT_LT(cast[0], cast[1] * 0.9);  // the cast: red and blue low
  EXPECT_LT(cast[2], cast[1] * 0.7);
  gExposure->ComputeNeutralBalance();
  EXPECT_GT(gExposure->GetNeutralCorrection(2), 0.0);
  const double blueBefore = gExposure->GetBlueGainUnits();

  // Auto Balance: the gains move, placing stops, and the preview shows the
  // card balanced on the same prescan, through the display curve's gains.
  gUIHandler->OnPageValue(QVUIHandler::kAutoBalance, 0);
  EXPECT_TRUE(gExposure->IsNeutralApplied());
  EXPECT_GT(gExposure->GetBlueGainUnits(), blueBefore);
  EXPECT_FALSE(gSamplePoints->AddPoint(1, 1));
  ASSERT_TRUE(PumpUntil([&] { return view->State().Renderer().GetPassState() == TileRenderer::kIdle; }));
  const uint32_t preview = gSamplePoints->AverageColor8(0);
  EXPECT_LE(Spread(preview & 0xFF, preview >> 8 & 0xFF, preview >> 16 & 0xFF), 2) << std::hex << preview;

  // The next prescan is taken with the balance: the card is neutral in the
  // raw samples, the display shows them without preview gains.
  ASSERT_NO_FATAL_FAILURE(Prescan());
  EXPECT_FALSE(gExposure->IsNeutralApplied());
  ASSERT_NE(imaging::PreviewCurve(), nullptr);
  EXPECT_FALSE(imaging::PreviewCurve()->GainsActive());
  uint16_t balanced[3];
  gSamplePoints->AverageColor16(0, balanced);
  EXPECT_LE(Spread(balanced[0], balanced[1], balanced[2]), balanced[1] / 200)
      << balanced[0] << " " << balanced[1] << " " << balanced[2];
  const uint32_t shown = gSamplePoints->AverageColor8(0);
  EXPECT_LE(Spread(shown & 0xFF, shown >> 8 & 0xFF, shown >> 16 & 0xFF), 1) << std::hex << shown;
  gExposure->UpdatePreview();
  for (int c = 0; c < 3; ++c) EXPECT_DOUBLE_EQ(gExposure->GetPreviewMultiplier(c), 1.0);
  // Measured again, the card needs no further correction.
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(gExposure->GetNeutralCorrection(c) * QVExposure::kUnitsPerStop, 0.0, 0.2);
  EXPECT_TRUE(messages.Texts().empty()) << messages.Texts().front();
}

}  // namespace
