// The tone curve's plot widget: handle drags with the mouse (Alt from the
// injected key state), the grey bar and the centre strip, and what it paints:
// the background, the histogram behind the curve, the linear reference, the
// curve, the sample points, the handles with their guides, the grey bar and
// the centre strip, at pixels computed from the editor's mappings (none of
// them on a label).
#include "view/TonePalette.h"

#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

#include "imaging/ModelSeams.h"
#include "imaging/ReadoutFormat.h"
#include "platform/Keys.h"
#include "tests/imaging/ModelTestSupport.h"
#include "tests/support/qt/PaintedTexts.h"
#include "tests/support/qt/Screens.h"
#include "tests/support/qt/WindowWait.h"

namespace {

class TonePaletteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetKeyState(&keys);
    imaging::ModelViewSeam().Install(&view);
    // Plot 255 x 116 pixels: value v at x = v + 8.
    plot.resize(263, 131);
    plot.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&plot, testsupport::kWindowWaitMs));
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

const QRgb kStripColour = qRgb(64, 96, 224) & 0xFFFFFF;
const QRgb kStripDragColour = qRgb(112, 32, 64) & 0xFFFFFF;

TEST_F(TonePaletteTest, PaintsTheReferenceTheCurveTheGreyBarAndTheStrip) {
  const QImage shot = plot.grab().toImage();
  // The linear reference: the 16-bit level of a column over 8, as plot value.
  const int x = editor.ValueToX(100);
  const int referenceY = std::max(2, editor.ValueToY(editor.XToLevel(x) / 8));
  ASSERT_GT(referenceY, 2);
  EXPECT_EQ(Pixel(shot, x, referenceY), qRgb(0, 255, 0) & 0xFFFFFF);
  // The curve, away from the handles.
  for (int v : {50, 130, 170}) {
    const int y = editor.ValueToY(static_cast<int>(editor.CurveValues()[static_cast<size_t>(v)]));
    EXPECT_EQ(Pixel(shot, editor.ValueToX(v), y), 0u) << v;
  }
  // The grey bar: each row's output value.
  for (int y : {editor.PlotTop(), 40, editor.PlotBottom() - 1}) {
    const int v = std::clamp(editor.YToValue(y), 0, 255);
    EXPECT_EQ(Pixel(shot, 3, y), qRgb(v, v, v) & 0xFFFFFF) << y;
  }
  // The strip: its fill, the centre's tick, the line along its foot and
  // the frame.
  const int stripBottom = plot.height();
  EXPECT_EQ(Pixel(shot, editor.ValueToX(127) + 5, stripBottom - 7), qRgb(224, 224, 224) & 0xFFFFFF);
  EXPECT_EQ(Pixel(shot, editor.ValueToX(127), stripBottom - 6), kStripColour);
  EXPECT_EQ(Pixel(shot, editor.ValueToX(127) + static_cast<int>(editor.GridStep()), stripBottom - 6), kStripColour);
  EXPECT_EQ(Pixel(shot, editor.ValueToX(60), stripBottom - 3), kStripColour);
  EXPECT_EQ(Pixel(shot, 2, stripBottom - 1), 0u);
  EXPECT_EQ(Pixel(shot, plot.width() - 1, editor.PlotBottom() + 7), 0u);
}

TEST_F(TonePaletteTest, NegativeDisplayInvertsTheGreyBar) {
  const int y = 30;
  const int v = std::clamp(editor.YToValue(y), 0, 255);
  plot.SetNegativeDisplay(true);
  EXPECT_EQ(Pixel(plot.grab().toImage(), 3, y), qRgb(255 - v, 255 - v, 255 - v) & 0xFFFFFF);
  plot.SetNegativeDisplay(false);
  EXPECT_EQ(Pixel(plot.grab().toImage(), 3, y), qRgb(v, v, v) & 0xFFFFFF);
}

TEST_F(TonePaletteTest, DragGuidesAndTheCentreDragLinesShowOnlyWhileTheButtonIsDown) {
  // A handle held: guide lines down to the plot bottom and left to the plot
  // left, in dark blue.
  const QPoint at = HandleCentre(3);
  QTest::mousePress(&plot, Qt::LeftButton, {}, at);
  QTest::mouseMove(&plot, at + QPoint(0, 2));
  ASSERT_TRUE(editor.IsDragging());
  const CurveRect h = editor.GetHandleRect(3);
  const int hx = (h.left + h.right) / 2, hy = (h.top + h.bottom) / 2;
  QImage shot = plot.grab().toImage();
  const QRgb guide = qRgb(0, 0, 176) & 0xFFFFFF;
  EXPECT_EQ(Pixel(shot, hx, (hy + editor.PlotBottom() - 16) / 2), guide);
  EXPECT_EQ(Pixel(shot, hx - 12, hy), guide);
  // Beside the guides, the handle's input in centre units, with a decimal
  // point under any locale, and its output.
  const QStringList labels = testsupport::PaintedTexts(
      plot.size(), [&](QPainter& p) { TonePalette::Paint(p, editor, plot.size(), false, false); });
  const QString input = QString::fromStdString(imaging::FormatFixed(editor.CentreUnits(Handle(3).x), 2, 1));
  EXPECT_TRUE(input.contains(QLatin1Char('.'))) << input.toStdString();
  EXPECT_TRUE(labels.contains(input)) << labels.join(QLatin1Char('|')).toStdString();
  EXPECT_TRUE(labels.contains(QString::number(Handle(3).y)));
  QTest::mouseRelease(&plot, Qt::LeftButton, {}, at + QPoint(0, 2));
  shot = plot.grab().toImage();
  EXPECT_NE(Pixel(shot, hx - 12, hy), guide);

  // A centre drag: the strip's colour changes, and a vertical line at the
  // centre and a horizontal one at its output cross the plot.
  const QPoint strip(editor.ValueToX(127), editor.PlotBottom() + 5);
  QTest::mousePress(&plot, Qt::LeftButton, {}, strip);
  QTest::mouseMove(&plot, strip + QPoint(20, 0));
  const int c = editor.GetCentre();
  ASSERT_NE(c, 127);
  const int cx = editor.ValueToX(c);
  const int cy = editor.ValueToY(static_cast<int>(editor.CurveValues()[static_cast<size_t>(c)]));
  shot = plot.grab().toImage();
  EXPECT_EQ(Pixel(shot, cx, plot.height() - 6), kStripDragColour);
  EXPECT_EQ(Pixel(shot, cx, editor.PlotTop() + 3), kStripDragColour);
  EXPECT_EQ(Pixel(shot, editor.PlotRight() - 3, cy), kStripDragColour);
  QTest::mouseRelease(&plot, Qt::LeftButton, {}, strip + QPoint(20, 0));
  shot = plot.grab().toImage();
  EXPECT_EQ(Pixel(shot, cx, plot.height() - 6), kStripColour);
  EXPECT_NE(Pixel(shot, cx, editor.PlotTop() + 3), kStripDragColour);
}

TEST_F(TonePaletteTest, SamplePointsAreMarkedOnTheCurveWithTheirColours) {
  CurveSampleInput in;
  in.count = 2;
  in.grey16 = {4000, 30000};
  in.markerColor = {0x0000FF, 0xFF0000};  // red, blue (0x00BBGGRR)
  in.red = {10, 200};
  in.green = {20, 210};
  in.blue = {30, 220};
  editor.SetSampleInput(in);
  const QImage shot = plot.grab().toImage();
  ASSERT_EQ(editor.MarkerCount(), 2);
  const QRgb colours[2] = {qRgb(255, 0, 0) & 0xFFFFFF, qRgb(0, 0, 255) & 0xFFFFFF};
  for (int i = 0; i < 2; ++i) {
    const CurveRect m = editor.MarkerRect(i), l = editor.LabelRect(i);
    EXPECT_EQ(Pixel(shot, (m.left + m.right) / 2, (m.top + m.bottom) / 2), colours[i]) << i;
    EXPECT_NE(Pixel(shot, m.left, m.top), colours[i]) << "the sunken edge";
    EXPECT_EQ(Pixel(shot, (l.left + l.right) / 2, (l.top + l.bottom) / 2), colours[i]) << i;
  }
}

TEST(TonePaletteSizeTest, APlotWiderThanTheBinsTakesItsMaximumOverTheBins) {
  // 1100 pixels wide: the histogram's maximum comes from the editor's 512
  // bins only.
  QVCurveEditor editor;
  TonePalette plot(editor);
  plot.resize(1108, 131);
  CurveHistogramBins bins{};
  bins[20] = 1000;
  bins[511] = 1000 * 4;
  editor.StoreHistogram(bins);
  const QImage shot = plot.grab().toImage();
  const int step = 4000 / editor.PlotHeight();
  const int h = static_cast<int>(0.75 * (1000 / step));
  const int x = editor.ValueToX(20);
  EXPECT_EQ(shot.pixel(x, editor.PlotBottom() - h + 1) & 0xFFFFFF, qRgb(180, 180, 180) & 0xFFFFFF);
  EXPECT_EQ(shot.pixel(x, editor.PlotBottom() - h - 2) & 0xFFFFFF, qRgb(224, 224, 224) & 0xFFFFFF);
}

}  // namespace
