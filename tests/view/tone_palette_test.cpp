// The tone curve's plot widget: handle drags with the mouse (Alt from the
// injected key state), the grey bar and the centre strip, and what it paints:
// the background, the histogram behind the curve and the handles.
#include "view/TonePalette.h"

#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

#include "imaging/ModelSeams.h"
#include "tests/imaging/ModelTestSupport.h"
#include "platform/Keys.h"
#include "tests/support/qt/Screens.h"

namespace {

class TonePaletteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetKeyState(&keys);
    imaging::ModelViewSeam().Install(&view);
    // Plot 255 x 116 pixels: value v at x = v + 8.
    plot.resize(263, 131);
    plot.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&plot));
    int32_t handles[5][2] = {{30, 10}, {80, 60}, {113, 120}, {142, 180}, {194, 240}};
    ASSERT_TRUE(editor.SetHandles(handles, 5));
  }
  void TearDown() override {
    imaging::ModelViewSeam().Remove(&view);
    platform::SetKeyState(nullptr);
  }
  QPoint HandleCentre(int i) const {
    const CurveRect r = editor.GetHandleRect(i);
    return {r.left + 3, r.top + 3};
  }
  CurvePoint Handle(int i) const {
    CurvePoint p[7];
    editor.GetHandles(p);
    return p[i];
  }
  void DragBy(const QPoint& from, int dx) {
    QTest::mousePress(&plot, Qt::LeftButton, {}, from);
    QTest::mouseMove(&plot, from + QPoint(dx / 2, 0));
    QTest::mouseMove(&plot, from + QPoint(dx, 0));
    QTest::mouseRelease(&plot, Qt::LeftButton, {}, from + QPoint(dx, 0));
  }
  QRgb Pixel(const QImage& image, int x, int y) const { return image.pixel(x, y) & 0xFFFFFF; }

  platform::FakeKeyState keys;
  modeltest::CountingModelView view;
  QVCurveEditor editor;
  TonePalette plot{editor};
};

TEST_F(TonePaletteTest, MouseDragsAHandleAndTheReleaseCommits) {
  const int renders = view.renders;
  DragBy(HandleCentre(2), 20);
  EXPECT_EQ(Handle(2).x, 133);
  EXPECT_FALSE(editor.IsDragging());
  EXPECT_EQ(view.renders, renders + 1);

  keys.Press(platform::kKeyAlt);  // fine movement: a fifth, rounded up
  DragBy(HandleCentre(2), -20);
  EXPECT_EQ(Handle(2).x, 130);
  keys.Release(platform::kKeyAlt);

  // A press away from every handle drags nothing.
  DragBy(HandleCentre(2) + QPoint(0, 30), 20);
  EXPECT_EQ(Handle(2).x, 130);
  EXPECT_EQ(view.renders, renders + 2);
}

TEST_F(TonePaletteTest, GreyBarFlipsTheOrientationAndTheStripDragsTheCentre) {
  QTest::mouseClick(&plot, Qt::LeftButton, {}, QPoint(4, 40));
  EXPECT_TRUE(editor.GetBlackOnTop());
  EXPECT_EQ(editor.YToValue(editor.PlotTop()), 0);

  const QPoint strip(editor.ValueToX(127), editor.PlotBottom() + 5);
  QTest::mousePress(&plot, Qt::LeftButton, {}, strip);
  QTest::mouseMove(&plot, strip + QPoint(250, 0));
  QTest::mouseRelease(&plot, Qt::LeftButton, {}, strip + QPoint(250, 0));
  EXPECT_EQ(editor.GetCentre(), 255);
}

TEST_F(TonePaletteTest, PaintsTheHistogramBehindTheCurveAndTheHandles) {
  CurveHistogramBins bins{};
  bins[20] = 1000;  // the tallest: 0.75 of the plot height
  bins[60] = 100;
  editor.StoreHistogram(bins);
  QImage shot = plot.grab().toImage();
  testsupport::SaveScreen(shot, "tone-palette.png");

  const QRgb background = qRgb(224, 224, 224) & 0xFFFFFF;
  const QRgb histogram = qRgb(180, 180, 180) & 0xFFFFFF;
  EXPECT_EQ(Pixel(shot, 250, 5), background);
  const int x20 = editor.ValueToX(20), bottom = editor.PlotBottom();
  const int tall = static_cast<int>(0.75 * (1000 / (1000 / editor.PlotHeight())));
  EXPECT_EQ(Pixel(shot, x20, bottom - tall + 2), histogram);
  EXPECT_EQ(Pixel(shot, x20, bottom - tall - 3), background);
  EXPECT_EQ(Pixel(shot, editor.ValueToX(60), bottom - 3), histogram);
  EXPECT_EQ(Pixel(shot, editor.ValueToX(40), bottom - 3), background);
  // A handle's ring.
  const CurveRect h = editor.GetHandleRect(2);
  EXPECT_EQ(Pixel(shot, h.left, (h.top + h.bottom) / 2), qRgb(64, 64, 64) & 0xFFFFFF);

  // Without bins no grey lines; in no-curve mode a tinted background.
  editor.StoreHistogram({});
  editor.SetNoCurve(true);
  shot = plot.grab().toImage();
  EXPECT_EQ(Pixel(shot, x20, bottom - 3), qRgb(255, 160, 160) & 0xFFFFFF);
  EXPECT_EQ(Pixel(shot, 250, 5), qRgb(255, 160, 160) & 0xFFFFFF);
}

}  // namespace
