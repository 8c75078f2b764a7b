// The Focus page on its own (no program, no engine): where the peak markers
// go, the bars, numbers and peaks a reading gives, the last channel that
// cannot be turned off, the magnification's peak reset, the large meter
// holding the page's bars still, and the large meter's drawing.

#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QTest>
#include <gtest/gtest.h>

#include <array>
#include <optional>

#include "app/pages/FocusPage.h"
#include "app/pages/LargeFocusDialog.h"
#include "app/panel/CustomControls.h"
#include "tests/support/qt/WindowWait.h"

namespace {

using FocusId = PPFocus::Id;

FocusReading Reading(int16_t red, int16_t green, int16_t blue, uint32_t peaksGeneration = 0) {
  FocusReading r;
  r.valid = true;
  r.measures = {red, green, blue};
  r.peaksGeneration = peaksGeneration;
  for (int i = 0; i < FocusReading::kPixels; ++i) {
    r.strip[static_cast<size_t>(i) * 3] = 128;
    r.strip[static_cast<size_t>(i) * 3 + 1] = 128;
    r.strip[static_cast<size_t>(i) * 3 + 2] = 128;
  }
  return r;
}

constexpr FocusId kBars[3] = {FocusId::kRedBar, FocusId::kGreenBar, FocusId::kBlueBar};
constexpr FocusId kValues[3] = {FocusId::kRedValue, FocusId::kGreenValue, FocusId::kBlueValue};
constexpr FocusId kMarkers[3] = {FocusId::kRedMarker, FocusId::kGreenMarker, FocusId::kBlueMarker};

int Bar(const PPFocus& page, int c) { return static_cast<QProgressBar*>(page.Control(kBars[c]))->value(); }
QString Value(const PPFocus& page, int c) { return page.ControlText(kValues[c]); }
QWidget* Marker(const PPFocus& page, int c) { return page.Control(kMarkers[c]); }

// --- marker geometry -------------------------------------------------------------------------

struct MarkerCase {
  const char* name;
  int channel, value, peak;
  QRect client;
  std::optional<QRect> want;
};

TEST(FocusPageMarker, SpansFromTheValueToThePeak) {
  const QRect bar(0, 0, 100, 20), offset(3, 2, 157, 17);
  const MarkerCase cases[] = {
      {"red: two pixels past the peak", 0, 300, 500, bar, QRect(30, 1, 22, 18)},
      {"green: one pixel past the peak", 1, 300, 500, bar, QRect(30, 1, 21, 18)},
      {"blue: two pixels past the peak", 2, 300, 500, bar, QRect(30, 1, 22, 18)},
      {"integer divisions from an offset client", 0, 333, 667, offset, QRect(55, 3, 54, 15)},
      {"green from an offset client", 1, 333, 667, offset, QRect(55, 3, 53, 15)},
      {"a value of 0 below a peak of 1", 2, 0, 1, bar, QRect(0, 1, 2, 18)},
      {"a peak beyond the bar", 0, 999, 1500, bar, QRect(99, 1, 53, 18)},
      {"the value at the peak: hidden", 0, 500, 500, bar, std::nullopt},
      {"the value above the peak: hidden", 1, 600, 500, bar, std::nullopt},
      {"a full bar: hidden", 2, 1000, 1200, bar, std::nullopt},
  };
  for (const MarkerCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PPFocus::MarkerGeometry(c.channel, c.value, c.peak, c.client), c.want);
  }
}

// --- the bars from readings ------------------------------------------------------------------

TEST(FocusPage, ReadingsMoveTheBarsNumbersPeaksAndMarkers) {
  PPFocus page;
  page.resize(QVPropertyPage::kPageWidth, QVPropertyPage::kPageHeight);
  page.SetChannelChecks(true, true, false);

  // First reading: each value is its own peak, no marker; a measure above
  // the range fills the bar; the channel that is off stays at 0.
  page.SetFocusData(Reading(300, 1200, 50));
  EXPECT_EQ(Bar(page, 0), 300);
  EXPECT_EQ(Value(page, 0), "300");
  EXPECT_EQ(Bar(page, 1), 1000);
  EXPECT_EQ(Value(page, 1), "1200");
  EXPECT_EQ(Bar(page, 2), 0);
  EXPECT_EQ(Value(page, 2), "0");
  for (int c = 0; c < 3; ++c) EXPECT_TRUE(Marker(page, c)->isHidden()) << c;
  EXPECT_EQ(page.Peak(0), 300);
  EXPECT_EQ(page.Peak(1), 1200);
  EXPECT_EQ(page.Peak(2), 0);

  // Values below the peaks: markers from the value to the peak.
  page.SetFocusData(Reading(200, 900, 70));
  EXPECT_EQ(Bar(page, 0), 200);
  EXPECT_EQ(Value(page, 0), "200");
  EXPECT_EQ(page.Peak(0), 300);
  ASSERT_FALSE(Marker(page, 0)->isHidden());
  const QRect redClient = page.Control(FocusId::kRedBar)->contentsRect();
  EXPECT_EQ(Marker(page, 0)->geometry(), *PPFocus::MarkerGeometry(0, 200, 300, redClient));
  EXPECT_EQ(Marker(page, 0)->parentWidget(), page.Control(FocusId::kRedBar));
  ASSERT_FALSE(Marker(page, 1)->isHidden());
  EXPECT_EQ(Marker(page, 1)->geometry(), *PPFocus::MarkerGeometry(1, 900, 1200, redClient));
  EXPECT_TRUE(Marker(page, 2)->isHidden());
  EXPECT_EQ(Bar(page, 2), 0);

  // A value above the peak raises it and hides the marker.
  page.SetFocusData(Reading(450, 900, 70));
  EXPECT_EQ(page.Peak(0), 450);
  EXPECT_TRUE(Marker(page, 0)->isHidden());

  // No data: every bar at 0, numbers "0", peaks cleared.
  page.SetFocusData(FocusReading{});
  for (int c = 0; c < 3; ++c) {
    SCOPED_TRACE(c);
    EXPECT_EQ(Bar(page, c), 0);
    EXPECT_EQ(Value(page, c), "0");
    EXPECT_EQ(page.Peak(c), 0);
  }
}

// A new focus point (the engine's count) and a magnification change both
// clear the peaks: the numbers show "0" after that update, the next one
// starts the peaks again.
TEST(FocusPage, NewPointAndMagnificationClearThePeaks) {
  PPFocus page;
  page.SetChannelChecks(true, true, true);
  page.SetFocusData(Reading(500, 400, 300));
  page.SetFocusData(Reading(100, 100, 100));
  ASSERT_EQ(page.Peak(0), 500);

  page.SetFocusData(Reading(200, 150, 120, /*peaksGeneration=*/1));
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(Value(page, c), "0") << c;
    EXPECT_EQ(page.Peak(c), 0) << c;
  }
  EXPECT_EQ(Bar(page, 0), 200);
  page.SetFocusData(Reading(180, 150, 120, 1));
  EXPECT_EQ(Value(page, 0), "180");
  EXPECT_EQ(page.Peak(0), 180);

  // An arrow key on the slider commits a new magnification.
  QTest::keyClick(page.Control(FocusId::kMagnification), Qt::Key_Right);
  EXPECT_EQ(page.Peak(0), 0);
  page.SetFocusData(Reading(170, 150, 120, 1));
  EXPECT_EQ(Value(page, 0), "0");
  EXPECT_EQ(page.Peak(0), 0);
  page.SetFocusData(Reading(160, 150, 120, 1));
  EXPECT_EQ(Value(page, 0), "160");
  EXPECT_TRUE(Marker(page, 0)->isHidden());
}

// --- channel toggles -------------------------------------------------------------------------

TEST(FocusPage, TheLastChannelOnCannotBeTurnedOff) {
  PPFocus page;
  page.RefreshPage();  // start-up: green only
  auto* green = static_cast<ToggleButton*>(page.Control(FocusId::kGreenToggle));
  ASSERT_TRUE(page.ChannelEnabled(1));
  ASSERT_TRUE(green->IsOn());

  struct Step {
    int channel;
    std::array<bool, 3> want;
  };
  const Step steps[] = {
      {1, {false, true, false}},  // the only one on stays on
      {0, {true, true, false}},   // red on
      {1, {true, false, false}},  // green off: red is still on
      {0, {true, false, false}},  // red is now the last one
      {2, {true, false, true}},   // blue on
      {0, {false, false, true}},
      {2, {false, false, true}},
  };
  int n = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE(n++);
    QTest::mouseClick(page.Control(FocusId::kRedToggle + s.channel), Qt::LeftButton);
    for (int c = 0; c < 3; ++c) {
      EXPECT_EQ(page.ChannelEnabled(c), s.want[static_cast<size_t>(c)]) << c;
      EXPECT_EQ(static_cast<ToggleButton*>(page.Control(FocusId::kRedToggle + c))->IsOn(), s.want[static_cast<size_t>(c)]);
    }
  }
}

// --- the large meter -------------------------------------------------------------------------

TEST(FocusPage, BarsHoldStillWhileTheLargeMeterIsOpen) {
  PPFocus page;
  page.SetChannelChecks(true, true, true);
  page.SetFocusData(Reading(300, 200, 100));
  page.OnZoom();
  LargeFocusDialog* meter = page.LargeMeter();
  ASSERT_NE(meter, nullptr);
  EXPECT_TRUE(meter->ChannelEnabled(0) && meter->ChannelEnabled(1) && meter->ChannelEnabled(2));
  EXPECT_EQ(meter->windowTitle(), "Focus");
  ASSERT_TRUE(QTest::qWaitForWindowExposed(meter, testsupport::kWindowWaitMs));

  page.SetFocusData(Reading(700, 600, 500));
  EXPECT_EQ(Bar(page, 0), 300);
  EXPECT_EQ(Value(page, 0), "300");
  // The meter drew the new reading and raised its own peaks.
  EXPECT_EQ(meter->Peak(0), 700);
  EXPECT_EQ(meter->Peak(2), 500);
  // A toggle reaches the meter too.
  QTest::mouseClick(page.Control(FocusId::kBlueToggle), Qt::LeftButton);
  EXPECT_FALSE(meter->ChannelEnabled(2));

  // A click on the meter closes it; the bars move again.
  QTest::mouseClick(meter, Qt::LeftButton);
  EXPECT_EQ(page.LargeMeter(), nullptr);
  page.SetFocusData(Reading(650, 600, 500));
  EXPECT_EQ(Bar(page, 0), 650);
  EXPECT_EQ(Value(page, 0), "650");
  // Zoom opens it again; a second Zoom closes it.
  page.OnZoom();
  EXPECT_NE(page.LargeMeter(), nullptr);
  page.OnZoom();
  EXPECT_EQ(page.LargeMeter(), nullptr);
}

// The meter's pixels at places no text reaches: background, the peak and
// value bars, the three profiles in their bands, a channel that is off.
TEST(LargeFocusMeter, DrawsBarsAndProfiles) {
  constexpr int W = 400, H = 300;
  const QRect g = LargeFocusDialog::GraphRect(W, H);
  EXPECT_EQ(g, QRect(210, 7, 180, 286));
  EXPECT_EQ(LargeFocusDialog::ProfileY(0, 128, g), 61);
  EXPECT_EQ(LargeFocusDialog::ProfileY(1, 128, g), 149);
  EXPECT_EQ(LargeFocusDialog::ProfileY(2, 128, g), 239);
  EXPECT_EQ(LargeFocusDialog::ProfileY(2, 0, g), 283);

  const FocusReading reading = Reading(500, 250, 1200);
  const auto draw = [&](std::array<bool, 3> enabled, std::array<int16_t, 3>& peaks) {
    QImage image(W, H, QImage::Format_RGB32);
    QPainter p(&image);
    LargeFocusDialog::Paint(p, W, H, &reading, enabled, peaks);
    p.end();
    return image;
  };
  std::array<int16_t, 3> peaks{800, 0, 0};
  const QImage image = draw({true, true, true}, peaks);
  struct Pixel {
    const char* name;
    int x, y;
    QColor want;
  };
  const Pixel pixels[] = {
      {"background", 2, 2, QColor(200, 200, 200)},
      {"red value bar", 50, 40, QColor(96, 0, 0)},
      {"red peak beyond the value", 120, 40, QColor(255, 80, 80)},
      {"red frame beyond the peak", 170, 40, Qt::white},
      {"red frame's outline", 189, 40, Qt::black},
      {"green value bar", 30, 140, QColor(0, 96, 0)},
      {"green frame beyond the value", 100, 140, Qt::white},
      {"blue measure above the range fills the frame", 185, 240, QColor(0, 0, 96)},
      {"graph inside", 250, 30, Qt::white},
      {"red profile", 302, 61, QColor(96, 0, 0)},
      {"green profile", 302, 149, QColor(0, 96, 0)},
      {"blue profile", 302, 239, QColor(0, 0, 96)},
  };
  for (const Pixel& px : pixels) EXPECT_EQ(image.pixelColor(px.x, px.y), px.want) << px.name;
  EXPECT_EQ(peaks[0], 800);
  EXPECT_EQ(peaks[1], 250);
  EXPECT_EQ(peaks[2], 1200);

  std::array<int16_t, 3> fresh{};
  const QImage greenOff = draw({true, false, true}, fresh);
  EXPECT_EQ(greenOff.pixelColor(302, 149), Qt::white);
  EXPECT_EQ(greenOff.pixelColor(30, 140), Qt::white);
  EXPECT_EQ(fresh[1], 0);
  EXPECT_EQ(greenOff.pixelColor(302, 61), QColor(96, 0, 0));
}

}  // namespace
