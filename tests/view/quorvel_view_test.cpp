#include "view/QuorvelView.h"

#include <QApplication>
#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

#include "imaging/QVToneCurve.h"
#include "platform/Clock.h"
#include "tests/support/qt/Pump.h"
#include "tests/support/qt/Screens.h"
#include "tests/support/qt/WindowWait.h"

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

using testsupport::PumpUntil;

// Shows the view at width x height without scroll bars (the picture's place
// is the centring alone) and gives it prescan buffers (no camera: 750
// pixels, 1000 lines, rotation 270).
void ShowWithPrescanBuffers(QuorvelView& view, int width, int height) {
  view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  view.resize(width, height);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view, testsupport::kWindowWaitMs));
  ASSERT_TRUE(view.AllocatePrescanBuffers());
}

// A prescan worker placing bands through the view's prescan face while the
// GUI thread paints them; then the full render pass; the picture on screen is
// the raw image through the curve.
TEST(QuorvelView, PrescanBandsAndTheRenderPassReachTheScreen) {
  QuorvelView view;
  view.resize(500, 400);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view, testsupport::kWindowWaitMs));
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
  ASSERT_TRUE(PumpUntil([&] {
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
  testsupport::SaveScreen(shot, "view-prescan.png");
  // The picture is centred in the window; the background is grey.
  EXPECT_EQ(shot.pixelColor(2, 2), QColor(200, 200, 200));
  view.StopAllThreads();
}

// During a prescan the scan-position marker (red, green and blue lines one
// pixel apart) stands at each new band line, and goes when the prescan ends.
TEST(QuorvelView, PrescanDrawsTheScanMarkerAtEachNewBandLine) {
  QuorvelView view;
  ASSERT_NO_FATAL_FAILURE(ShowWithPrescanBuffers(view, 500, 400));
  view.SetRotation(0);                         // camera rows are display rows
  view.SetStartingUp(false);
  view.ZoomToFit();                            // about 40 %, centred across
  const double zoom = view.GetZoom();
  const int left = view.State().centringX, top = view.State().centringY;
  const int width = static_cast<int>(750 * zoom / 100.0);
  ASSERT_GT(left, 10);
  // The picture row of a camera row.
  auto rowY = [&](int row) { return top + static_cast<int>(std::floor(row * zoom / 100.0)); };

  PrescanTarget& target = view.GetPrescanTarget();
  const std::vector<uint16_t> dark(4 * 750 * 3, 0);
  auto arriveUntil = [&](int bandLine) {
    while (view.State().BandLine() < bandLine) {
      const int t = view.State().BandLine() - 4;
      target.PlacePrescanLines(t, 4, dark.data(), 750);
      target.PrescanBandArrived();
    }
  };
  auto shot = [&] {
    const int paints = view.PaintCount();
    PumpUntil([&] { return view.PaintCount() > paints; });
    QApplication::processEvents();
    return view.viewport()->grab().toImage();
  };
  const QColor red(255, 0, 0), green(0, 255, 0), blue(0, 0, 255);

  view.State().SetCaptureState(kCapturePrescanning);
  target.BeginPrescanBands();
  arriveUntil(200);  // the marker at row 200: three picture rows from its row
  EXPECT_EQ(view.MarkerRow(), 200);
  QImage image = shot();
  const int y = rowY(200);
  for (const int x : {left + 1, left + width / 2, left + width - 2}) {
    EXPECT_EQ(image.pixelColor(x, y), red) << x;
    EXPECT_EQ(image.pixelColor(x, y + 1), green) << x;
    EXPECT_EQ(image.pixelColor(x, y + 2), blue) << x;
  }
  EXPECT_NE(image.pixelColor(left - 5, y), red) << "clipped to the picture";

  arriveUntil(300);  // on to row 300; the old lines are drawn over
  image = shot();
  const int x = left + width / 2;
  EXPECT_EQ(image.pixelColor(x, rowY(300)), red);
  EXPECT_EQ(image.pixelColor(x, rowY(300) + 2), blue);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(image.pixelColor(x, y + k), QColor(0, 0, 0)) << k;

  // The prescan ends: no marker any more.
  view.State().SetCaptureState(kCaptureIdle);
  view.OnOperationDone();
  image = shot();
  EXPECT_EQ(view.MarkerRow(), -1);
  EXPECT_NE(image.pixelColor(x, rowY(300)), red);
  // Outside a capture the marker is not drawn.
  view.DrawScanPositionMarker(500);
  EXPECT_EQ(view.MarkerRow(), -1);
  view.StopAllThreads();
}

// The redraws of a turntable step (the whole view, again and again, while
// the stage turns) show the picture as it is: unchanged they copy the
// pixels the last whole paint kept; after a band of the display image
// changed, the new band.
TEST(QuorvelView, TurntableRedrawsShowThePictureAsItIs) {
  QuorvelView view;
  ASSERT_NO_FATAL_FAILURE(ShowWithPrescanBuffers(view, 320, 260));  // rotation 270
  view.SetStartingUp(false);
  view.ZoomToFit();
  PrescanTarget& target = view.GetPrescanTarget();
  auto place = [&](int first, int count, int shift) {
    std::vector<uint16_t> band = Band(first, count, 750);
    for (uint16_t& v : band) v = static_cast<uint16_t>(std::min(65535, v + shift));
    target.PlacePrescanLines(first, count, band.data(), 750);
  };
  place(0, 1000, 0);
  view.ConvertWholeImage();

  // The picture as the display image gives it: each picture pixel shows the
  // display pixel under it (nearest neighbour); compared where the view
  // shows it, inside the crop frame's two rows and columns at its edge.
  const ImageGeometry g = view.State().Geometry();
  const int W = static_cast<int>(g.displayWidth * view.GetZoom() / 100.0);
  const int H = static_cast<int>(g.displayHeight * view.GetZoom() / 100.0);
  const QPoint at(view.State().centringX, view.State().centringY);
  const QRect compared =
      QRect(at.x() + 2, at.y() + 2, W - 4, H - 4).intersected(view.viewport()->rect().adjusted(0, 0, -1, -1));
  ASSERT_GT(compared.width(), 100);
  ASSERT_GT(compared.height(), 100);
  auto expected = [&] {
    QImage picture(compared.size(), QImage::Format_RGB32);
    view.State().Buffers().WithDisplayImage([&](const uint8_t* d, int dw, int dh) {
      for (int j = 0; j < compared.height(); ++j)
        for (int i = 0; i < compared.width(); ++i) {
          const size_t x = compared.left() + i - at.x(), y = compared.top() + j - at.y();
          const uint8_t* p = d + (y * dh / H * dw + x * dw / W) * 3;
          picture.setPixel(i, j, qRgb(p[0], p[1], p[2]));
        }
    });
    return picture;
  };
  auto shown = [&] {
    return view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32).copy(compared);
  };
  auto redraw = [&] {
    const int paints = view.PaintCount();
    view.viewport()->update();
    EXPECT_TRUE(PumpUntil([&] { return view.PaintCount() > paints; }));
  };

  const QImage before = expected();
  redraw();
  EXPECT_TRUE(shown() == before);
  for (int i = 0; i < 3; ++i) {
    redraw();
    EXPECT_TRUE(view.Painter().LastPaintCopied()) << i;
    EXPECT_TRUE(shown() == before) << i;
  }
  // Lines change and are converted, a small part is painted, then the
  // step's next whole redraw.
  place(400, 200, 20000);
  ColorCorrectingToneCurve curve;
  curve.SetInputBits(16);
  curve.BuildLut();
  ASSERT_TRUE(view.State().Buffers().ConvertWholeImage(*curve.Maps(), view.State().CurrentPath()));
  const QImage after = expected();
  ASSERT_FALSE(after == before);
  int paints = view.PaintCount();
  view.viewport()->update(QRect(at, QSize(20, 20)));
  EXPECT_TRUE(PumpUntil([&] { return view.PaintCount() > paints; }));
  EXPECT_FALSE(view.Painter().LastPaintCopied());
  redraw();
  EXPECT_FALSE(view.Painter().LastPaintCopied());
  EXPECT_TRUE(shown() == after);
  redraw();
  EXPECT_TRUE(view.Painter().LastPaintCopied());
  EXPECT_TRUE(shown() == after);
  view.StopAllThreads();
}

TEST(QuorvelView, HiddenViewRendersWithoutWaitingForPaints) {
  // Ten times slower than real time: a wait for a paint would take 10 s.
  platform::ScaledClock slow(0.1);
  platform::ScopedClock scoped(&slow);
  QuorvelView view;
  ASSERT_TRUE(view.AllocatePrescanBuffers());
  view.SetStartingUp(false);
  const uint64_t start = slow.NowMs();
  view.RestartRendering();
  // 1000 x 750 display: 12 tiles; waiting for paints would take a second each.
  ASSERT_TRUE(PumpUntil([&] { return view.State().Renderer().GetPassState() == TileRenderer::kIdle; }));
  EXPECT_LT(slow.NowMs() - start, 3000u);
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
