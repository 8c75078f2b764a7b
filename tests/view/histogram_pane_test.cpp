// The histogram pane as a widget beside a real image view: QTest clicks in
// the bar area zoom the bars and label them, the drawn bars follow the counts
// (none for an all-zero histogram) in the display mode's colour, the marks,
// the zone strip's edits by mouse (split, remove, colour, drag) and what the
// strip paints, the read-outs.
#include "view/QVHistogram.h"

#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QKeyEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/qt/PaintedTexts.h"
#include "tests/support/qt/Pump.h"
#include "tests/support/qt/Screens.h"
#include "tests/support/qt/WindowWait.h"
#include "view/QuorvelView.h"

namespace {

class HistogramPaneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    view.SetStartingUp(true);  // no rendering: these tests feed the counts themselves
    pane.resize(280, 190);
    pane.AttachToView(&view);
    pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane, testsupport::kWindowWaitMs));
    l = pane.Layout();
  }
  void TearDown() override { GetHistogramDialogHooks().chooseColour = nullptr; }

  QPoint InBars() const { return {l.bars.left + 100, l.bars.top + 50}; }
  // The column of a level in the graph, and a row inside the zone strip.
  int Column(int level) const { return l.ramp.left + level + 1; }
  int StripRow() const { return l.zones.bottom - 4; }
  // Pixels of `colour` in a level's column inside the bar area's frame.
  int BarPixels(const QImage& image, int level, QRgb colour) const {
    int n = 0;
    for (int y = l.bars.top + 1; y < l.bars.bottom - 1; ++y) n += image.pixel(Column(level), y) == colour;
    return n;
  }
  int PixelsIn(const QImage& image, const QRect& r, QRgb colour) const {
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
      for (int x = r.left(); x <= r.right(); ++x) n += image.pixel(x, y) == colour;
    return n;
  }
  QRect LabelArea() const { return {l.bars.left + 5, l.bars.bottom - 20, 40, 18}; }

  QuorvelView view;
  QVHistogram pane;
  // The texts the pane draws.
  QStringList PaneTexts() {
    return testsupport::PaintedTexts(pane.size(), [this](QPainter& p) { pane.DrawPane(p); });
  }
  HistogramLayout l;
};

TEST_F(HistogramPaneTest, BarAreaClicksZoomAndTheZoomIsLabelled) {
  const QRgb red = qRgb(255, 0, 0);
  EXPECT_DOUBLE_EQ(pane.CurrentZoom(), 1.0);
  for (int i = 0; i < 8; ++i) QTest::mouseClick(&pane, Qt::LeftButton, {}, InBars());
  EXPECT_DOUBLE_EQ(pane.CurrentZoom(), 5.0);
  const QImage zoomed = pane.RenderPane();
  EXPECT_GT(PixelsIn(zoomed, LabelArea(), red), 0);
  EXPECT_TRUE(PaneTexts().contains(QStringLiteral("5.0x")));
  testsupport::SaveScreen(&pane, "histogram-zoom-5x.png");

  QTest::mouseClick(&pane, Qt::LeftButton, Qt::AltModifier, InBars());
  EXPECT_DOUBLE_EQ(pane.CurrentZoom(), 1.0);
  EXPECT_TRUE(pane.IsZoomOff());
  EXPECT_EQ(PixelsIn(pane.RenderPane(), LabelArea(), red), 0);

  // Normalize after a zoom to 3.0, twice, then a click.
  for (int i = 0; i < 4; ++i) QTest::mouseClick(&pane, Qt::LeftButton, {}, InBars());
  EXPECT_DOUBLE_EQ(pane.CurrentZoom(), 3.0);
  pane.ToggleZoomOff();
  EXPECT_DOUBLE_EQ(pane.CurrentZoom(), 1.0);
  pane.ToggleZoomOff();
  EXPECT_DOUBLE_EQ(pane.CurrentZoom(), 1.0);
  QTest::mouseClick(&pane, Qt::LeftButton, {}, InBars());
  EXPECT_DOUBLE_EQ(pane.CurrentZoom(), 1.5);
  EXPECT_TRUE(PaneTexts().contains(QStringLiteral("1.5x")));  // under any locale
  // A click outside the bar area zooms nothing.
  QTest::mouseClick(&pane, Qt::LeftButton, {}, QPoint(l.bars.left + 100, 10));
  EXPECT_DOUBLE_EQ(pane.CurrentZoom(), 1.5);
}

TEST_F(HistogramPaneTest, DrawnBarsFollowTheCountsAndTheZoom) {
  DisplayHistogram counts{};
  for (int i = 0; i < 256; ++i) counts[i] = (i * 37) % 1000;
  counts[77] = 2000;
  pane.SetDisplayHistogram(counts);
  for (int clicks : {0, 3}) {
    for (int i = 0; i < clicks; ++i) QTest::mouseClick(&pane, Qt::LeftButton, {}, InBars());
    const std::array<int, 256> h = pane.BarHeights();
    const QImage image = pane.RenderPane();
    for (int i = 0; i < 256; ++i) {
      // 98 rows inside the frame: a bar of 100 fills them.
      if (clicks && i < 50) continue;  // behind the zoom label
      ASSERT_EQ(BarPixels(image, i, qRgb(0, 0, 0)), std::min(h[i], 98)) << "level " << i << " clicks " << clicks;
    }
    EXPECT_EQ(h[77], 100);
    EXPECT_EQ(h[1], clicks ? 4 : 1);  // 37 of 2000: 1.85 pixels, 4.6 at zoom 2.5
  }
}

TEST_F(HistogramPaneTest, AllZeroHistogramDrawsTheFrameAndRampButNoBars) {
  pane.SetDisplayHistogram(DisplayHistogram{});
  const QImage image = pane.RenderPane();
  for (int i = 0; i < 256; ++i) ASSERT_EQ(BarPixels(image, i, qRgb(255, 255, 255)), 98) << i;
  EXPECT_EQ(image.pixel(l.bars.left, l.bars.top), qRgb(0x40, 0x80, 0xD0));
  EXPECT_EQ(image.pixel(l.bars.right - 1, l.bars.bottom - 1), qRgb(0x40, 0x80, 0xD0));
  // Zones hidden: the ramp reaches down over the strip's rows.
  for (int level : {0, 100, 255}) {
    EXPECT_EQ(image.pixel(Column(level), l.ramp.top + 1), qRgb(level, level, level));
    EXPECT_EQ(image.pixel(Column(level), l.zones.bottom - 2), qRgb(level, level, level));
  }
}

TEST_F(HistogramPaneTest, BarColourFollowsTheDisplayModeAndMarksAreDrawn) {
  DisplayHistogram counts{};
  counts[20] = 10;
  pane.SetDisplayHistogram(counts);
  struct Row {
    int mode;
    QRgb colour;
  };
  const Row rows[] = {{kDisplayColor, qRgb(0, 0, 0)},          {kDisplayRed, qRgb(255, 0, 0)},
                      {kDisplayGreen, qRgb(0, 255, 0)},        {kDisplayBlue, qRgb(0, 0, 255)},
                      {kDisplayMonochrome, qRgb(128, 128, 128)}, {kDisplayLuminance, qRgb(128, 128, 128)}};
  for (const Row& row : rows) {
    view.SetDisplayMode(row.mode);
    EXPECT_EQ(BarPixels(pane.RenderPane(), 20, row.colour), 98) << row.mode;
  }
  pane.SetMarker(200);
  const QRgb meter = qRgb(0x80, 0x80, 0xE0);
  EXPECT_EQ(BarPixels(pane.RenderPane(), 200, meter), 98);
  pane.SetMarker(-1);
  EXPECT_EQ(BarPixels(pane.RenderPane(), 200, meter), 0);
}

TEST_F(HistogramPaneTest, ZoneStripEditsByMouseAndWhatItPaints) {
  view.SetToneZones(true);
  const QPoint at40(Column(40), StripRow());
  auto stripPixel = [&](int level) { return pane.RenderPane().pixel(Column(level), StripRow()); };
  // Level 40 lies in the grey zone up to 110, false colour off: white.
  EXPECT_EQ(stripPixel(40), qRgb(255, 255, 255));
  EXPECT_EQ(stripPixel(20), qRgb(0, 255, 255));  // cyan up to 30

  // Drag the bound at 30 to 50: level 40 becomes cyan.
  QTest::mousePress(&pane, Qt::LeftButton, {}, QPoint(Column(30), StripRow()));
  QTest::mouseMove(&pane, QPoint(Column(50), StripRow()));
  ASSERT_TRUE(pane.ZoneEditor().IsDragging());
  testsupport::SaveScreen(&pane, "histogram-zone-drag.png");
  QTest::mouseRelease(&pane, Qt::LeftButton, {}, QPoint(Column(50), StripRow()));
  EXPECT_EQ(pane.Zones().Zones()[1].bound, 50);
  EXPECT_EQ(stripPixel(40), qRgb(0, 255, 255));

  // A plain click inside toggles its zone; Alt+click inside splits it; Alt
  // on the new bound removes it again.
  QTest::mouseClick(&pane, Qt::LeftButton, {}, QPoint(Column(80), StripRow()));
  EXPECT_EQ(stripPixel(80), qRgb(128, 128, 128));  // the grey zone's own colour, now on
  QTest::mouseClick(&pane, Qt::LeftButton, Qt::AltModifier, QPoint(Column(80), StripRow()));
  ASSERT_EQ(pane.Zones().Zones().size(), 8u);
  EXPECT_EQ(pane.Zones().Zones()[2].bound, 80);
  QTest::mouseClick(&pane, Qt::LeftButton, Qt::AltModifier, QPoint(Column(80), StripRow()));
  EXPECT_EQ(pane.Zones().Zones().size(), 7u);

  // Ctrl+click asks for a colour: cancelled nothing, chosen taken.
  std::vector<SettingColor> offered;
  std::optional<SettingColor> answer;
  GetHistogramDialogHooks().chooseColour = [&](SettingColor initial, QWidget*) {
    offered.push_back(initial);
    return answer;
  };
  QTest::mouseClick(&pane, Qt::LeftButton, Qt::ControlModifier, QPoint(Column(20), StripRow()));
  answer = MakeSettingColor(10, 20, 30);
  QTest::mouseClick(&pane, Qt::LeftButton, Qt::ControlModifier, QPoint(Column(20), StripRow()));
  ASSERT_EQ(offered.size(), 2u);
  EXPECT_EQ(offered[0], MakeSettingColor(0, 255, 255));  // the cyan zone, up to 50 now
  EXPECT_EQ(offered[1], MakeSettingColor(0, 255, 255));
  EXPECT_EQ(stripPixel(20), qRgb(10, 20, 30));
  testsupport::SaveScreen(&pane, "histogram-zones.png");

  // Zones hidden: a press in the strip changes nothing.
  view.SetToneZones(false);
  QTest::mouseClick(&pane, Qt::LeftButton, Qt::AltModifier, QPoint(Column(170), StripRow()));
  EXPECT_EQ(pane.Zones().Zones().size(), 7u);
}

TEST_F(HistogramPaneTest, ReadoutsAndSampleSizeCombo) {
  pane.ShowMeterValues(10, 20, 31, 7.25, 5, 6);
  const MeterTexts t = pane.ReadoutTexts();
  EXPECT_EQ(t.red, "10");
  EXPECT_EQ(t.green, "20");
  EXPECT_EQ(t.blue, "31");
  EXPECT_EQ(t.average, "20");
  EXPECT_EQ(t.ev, "7.2");
  pane.ShowMeterValues(-1, -1, -1, 0.0, 0, 0);
  EXPECT_EQ(pane.ReadoutTexts().average, "--");
  EXPECT_EQ(pane.ReadoutTexts().red, "--");
  QComboBox* sizes = pane.SampleSizeCombo();
  ASSERT_EQ(sizes->count(), 3);
  EXPECT_EQ(sizes->itemText(0), "1 x 1");
  EXPECT_EQ(sizes->itemText(2), "5 x 5");
  EXPECT_EQ(sizes->currentIndex(), 2);
  // The preset combo sits 3 pixels below the zone strip.
  EXPECT_EQ(pane.PresetCombo()->y(), l.zones.bottom + 3);
  EXPECT_EQ(pane.PresetCombo()->itemText(0), "New Setting ...");
  EXPECT_EQ(pane.PresetCombo()->itemText(2), "Delete Current Setting ...");
  testsupport::SaveScreen(&pane, "histogram-readouts.png");
}

// Counts the Ctrl+'.' key presses that reach a widget.
class CtrlPeriodCounter : public QObject {
 public:
  int count = 0;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::KeyPress) {
      auto* k = static_cast<QKeyEvent*>(e);
      count += k->key() == Qt::Key_Period && (k->modifiers() & Qt::ControlModifier);
    }
    return false;
  }
};

TEST_F(HistogramPaneTest, CtrlPeriodInThePaneGoesOnToTheView) {
  CtrlPeriodCounter counter;
  view.installEventFilter(&counter);
  QTest::keyClick(&pane, Qt::Key_Period, Qt::ControlModifier);
  EXPECT_EQ(counter.count, 1);
  QTest::keyClick(&pane, Qt::Key_Period);  // without Ctrl it stays in the pane
  QTest::keyClick(&pane, Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(counter.count, 1);
  view.removeEventFilter(&counter);
}

}  // namespace
