#include "view/QuorvelView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "imaging/QVToneCurve.h"

namespace {

uint16_t Sample(int i, int t, int c) {
  // A picture: a ramp across the line, bands along the scan, a tint per channel.
  const int ramp = 20 + i * 40;                    // dark to light across the line
  const int band = (t / 100) % 2 ? 9000 : 0;       // bands along the scan
  return static_cast<uint16_t>(std::min(65535, ramp + band + c * (t * 12)));
}

std::vector<uint16_t> Band(int first, int count, int pixels) {
  std::vector<uint16_t> v(static_cast<size_t>(count) * pixels * 3);
  for (int k = 0; k < count; ++k)
    for (int i = 0; i < pixels; ++i)
      for (int c = 0; c < 3; ++c) v[(static_cast<size_t>(k) * pixels + i) * 3 + c] = Sample(i, first + k, c);
  return v;
}

bool WaitFor(const std::function<bool()>& done, int ms = 20000) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < ms) QTest::qWait(2);
  return done();
}

// A prescan worker placing bands through the view's prescan face while the
// GUI thread paints them; then the full render pass; the picture on screen is
// the raw image through the curve.
TEST(QuorvelView, PrescanBandsAndTheRenderPassReachTheScreen) {
  QuorvelView view;
  view.resize(500, 400);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  ASSERT_TRUE(view.AllocatePrescanBuffers());  // no camera: 750 pixels, 1000 lines
  const ImageGeometry g = view.State().Geometry();
  ASSERT_EQ(g.cameraWidth, 750);
  ASSERT_EQ(g.cameraHeight, 1000);
  ASSERT_EQ(g.displayWidth, 1000);  // rotation 270 (From Left)
  view.SetStartingUp(false);
  view.ZoomToFit();

  PrescanTarget& target = view.GetPrescanTarget();
  std::thread prescan([&] {
    target.ShowSuperPrescan(false);  // runs on the GUI thread, which keeps serving events
    target.BeginPrescanBands();
    for (int t = 0; t < 1000; t += 4) {
      const auto band = Band(t, 4, 750);
      target.PlacePrescanLines(t, 4, band.data(), 750);
      target.PrescanBandArrived();
    }
    target.RestartRenderingLater();
  });
  while (prescan.joinable()) {
    QTest::qWait(5);
    if (view.State().BandLine() >= 1004) prescan.join();
  }
  ASSERT_TRUE(WaitFor([&] {
    return view.State().Renderer().IsWorking() && view.State().Renderer().GetPassState() == TileRenderer::kIdle;
  }));
  EXPECT_GT(view.PaintCount(), 0);

  // Display image = raw through the default display curve.
  ColorCorrectingToneCurve curve;
  curve.SetInputBits(16);
  curve.BuildLut();
  view.State().Buffers().WithDisplayImage([&](const uint8_t* d, int w, int) {
    for (int t = 0; t < 1000; t += 37)
      for (int i = 0; i < 750; i += 41) {
        // From Left: camera pixel i of line t sits at row 749 - i, column t.
        const uint8_t* p = d + ((static_cast<size_t>(749 - i) * w) + t) * 3;
        ASSERT_EQ(p[0], curve.MapRed8(Sample(i, t, 0)));
        ASSERT_EQ(p[2], curve.MapBlue8(Sample(i, t, 2)));
      }
  });
  QApplication::processEvents();
  const QImage shot = view.grab().toImage();
  shot.save("/work/notes/screens/view-prescan.png");
  // The picture is centred in the window; the background is grey.
  EXPECT_EQ(shot.pixelColor(2, 2), QColor(200, 200, 200));
  view.StopAllThreads();
}

TEST(QuorvelView, HiddenViewRendersWithoutWaitingForPaints) {
  QuorvelView view;
  ASSERT_TRUE(view.AllocatePrescanBuffers());
  view.SetStartingUp(false);
  QElapsedTimer timer;
  timer.start();
  view.RestartRendering();
  // 1000 x 750 display: 12 tiles; waiting for paints would take a second each.
  ASSERT_TRUE(WaitFor([&] { return view.State().Renderer().GetPassState() == TileRenderer::kIdle; }));
  EXPECT_LT(timer.elapsed(), 3000);
  EXPECT_EQ(view.PaintCount(), 0);
}

TEST(QuorvelView, DisplayModeSettersAndSwitches) {
  QuorvelView view;
  struct Case {
    void (QuorvelView::*set)();
    int mode;
  };
  const Case cases[] = {{&QuorvelView::SetDisplayRed, 1},        {&QuorvelView::SetDisplayGreen, 2},
                        {&QuorvelView::SetDisplayBlue, 3},       {&QuorvelView::SetDisplayMonochrome, 4},
                        {&QuorvelView::SetDisplayLuminance, 5},  {&QuorvelView::SetDisplayColor, 0}};
  for (const Case& c : cases) {
    (view.*c.set)();
    EXPECT_EQ(view.GetDisplayMode(), c.mode);
  }
  view.SetGrid(true);
  view.SetToneZones(true);
  EXPECT_TRUE(view.GetGrid());
  EXPECT_TRUE(view.GetToneZones());
  EXPECT_EQ(view.GetRotation(), 270);
}

}  // namespace
