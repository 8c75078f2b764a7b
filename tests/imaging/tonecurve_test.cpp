#include "imaging/QVToneCurve.h"

#include "imaging/CaptureCurveTables.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

namespace {

std::vector<CurvePoint> Points(std::initializer_list<std::pair<int, int>> xy) {
  std::vector<CurvePoint> out;
  for (auto [x, y] : xy) out.push_back({static_cast<int16_t>(x), static_cast<int16_t>(y)});
  return out;
}

TEST(ToneCurve, DefaultCurveValues) {
  QVToneCurve curve;
  ASSERT_EQ(curve.GetPointCount(), 7);
  EXPECT_EQ(curve.GetInputBits(), 14);
  const auto& c = curve.GetCurve();
  for (int h = 0; h <= 24; ++h) EXPECT_EQ(c[h], 0.0) << h;
  EXPECT_GT(c[25], 0.0);
  EXPECT_EQ(c[29], 2.5);
  EXPECT_EQ(c[30], 3.0);
  for (const CurvePoint& p : Points({{80, 28}, {113, 56}, {142, 106}, {194, 220}, {212, 245}}))
    EXPECT_EQ(c[p.x], p.y) << p.x;
  EXPECT_LT(c[229], 255.0);
  for (int h = 230; h <= 255; ++h) EXPECT_EQ(c[h], 255.0) << h;
  for (int h = 1; h < 256; ++h) EXPECT_GE(c[h], c[h - 1]) << h;
  // Built by the constructor: the default 14-bit byte table is there.
  const auto table = curve.GetTable();
  EXPECT_EQ(table->topLevel, 16383);
  EXPECT_EQ(table->byte[16383], 255);
}

TEST(ToneCurve, EndSlopeRules) {
  // Last point below 255: the end slope is the mean of the last secant (1)
  // and the secant to the corner (255, 255) (also 1); the extension rises with
  // half of it.
  QVToneCurve below;
  auto p = Points({{0, 0}, {50, 50}, {100, 100}, {150, 150}, {200, 200}});
  ASSERT_TRUE(below.SetPoints(p.data(), 5));
  EXPECT_EQ(below.GetCurve()[255], 200 + 55 * 1.0 / 2);
  EXPECT_EQ(below.GetCurve()[201], 200.5);
  // Steep last segment: the extension is clamped at 255.
  auto steep = Points({{0, 0}, {50, 20}, {100, 40}, {150, 60}, {200, 250}});
  ASSERT_TRUE(below.SetPoints(steep.data(), 5));
  EXPECT_EQ(below.GetCurve()[255], 255.0);
  // Last point at 255: nothing beyond it, the curve ends exactly on it.
  auto at = Points({{0, 0}, {50, 50}, {100, 100}, {150, 150}, {255, 200}});
  ASSERT_TRUE(below.SetPoints(at.data(), 5));
  EXPECT_EQ(below.GetCurve()[255], 200.0);
  // A first point above 0 extends straight back with the first secant.
  auto first = Points({{40, 100}, {80, 140}, {120, 180}, {160, 200}, {200, 220}});
  ASSERT_TRUE(below.SetPoints(first.data(), 5));
  EXPECT_EQ(below.GetCurve()[10], 70.0);
  EXPECT_EQ(below.GetCurve()[0], 60.0);
}

TEST(ToneCurve, RefusesBadPointsAndBits) {
  QVToneCurve curve;
  const auto before = curve.GetCurve();
  const std::vector<std::vector<CurvePoint>> bad = {
      Points({{0, 0}, {50, 50}, {50, 60}, {150, 150}, {200, 200}}),    // repeated x
      Points({{0, 0}, {60, 50}, {50, 60}, {150, 150}, {200, 200}}),    // decreasing x
      Points({{-1, 0}, {50, 50}, {60, 60}, {150, 150}, {200, 200}}),   // below 0
      Points({{0, 0}, {50, 50}, {60, 60}, {150, 150}, {256, 200}}),    // above 255
  };
  for (const auto& p : bad) EXPECT_FALSE(curve.SetPoints(p.data(), 5));
  auto six = Points({{0, 0}, {50, 50}, {60, 60}, {150, 150}, {200, 200}, {210, 210}});
  EXPECT_FALSE(curve.SetPoints(six.data(), 6));
  EXPECT_EQ(curve.GetPointCount(), 7);
  EXPECT_EQ(curve.GetCurve(), before);
  // Points edited in place into disorder are refused by the rebuild too.
  curve.EditPoints()[3].x = curve.EditPoints()[2].x;
  EXPECT_FALSE(curve.BuildCurve());
  EXPECT_EQ(curve.GetCurve(), before);

  for (int bits : {0, 12, 17, 32, -1}) EXPECT_FALSE(curve.SetInputBits(bits)) << bits;
  EXPECT_EQ(curve.GetInputBits(), 14);
  for (int bits : {13, 16}) EXPECT_TRUE(curve.SetInputBits(bits));
}

TEST(ToneCurve, LevelsForEachInputDepth) {
  struct Case {
    int bits;
    int32_t top, shoulder, l0;
    int32_t l25, l243;  // -1: not checked
  };
  const Case cases[] = {
      {16, 65535, 58981, 50, 100, 42288},
      {14, 16383, 14744, 13, -1, -1},
      {13, 8191, 7371, 6, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    EXPECT_EQ(QVToneCurve::ShoulderLevel(c.bits), c.shoulder);
    EXPECT_EQ(QVToneCurve::LevelOfPosition(255, c.bits), c.shoulder);
    EXPECT_EQ(QVToneCurve::LevelOfPosition(0, c.bits), c.l0);
    if (c.l25 >= 0) {
      EXPECT_EQ(QVToneCurve::LevelOfPosition(25, c.bits), c.l25);
    }
    if (c.l243 >= 0) {
      EXPECT_EQ(QVToneCurve::LevelOfPosition(243, c.bits), c.l243);
    }

    for (bool wide : {false, true}) {
      QVToneCurve curve;
      ASSERT_TRUE(curve.SetInputBits(c.bits));
      curve.sixteenBitOutput = wide;
      curve.BuildLut();
      const auto t = curve.GetTable();
      const int32_t max = wide ? 65535 : 255;
      EXPECT_EQ(t->topLevel, c.top);
      EXPECT_EQ(t->shoulderLevel, c.shoulder);
      EXPECT_EQ(t->inputBits, c.bits);
      // The default curve rises from 0 to full output; the table ends at the
      // maximum and never leaves the output range.
      EXPECT_EQ(t->word[0], 0);
      EXPECT_EQ(t->word[c.top], max);
      for (int32_t i = 0; i <= c.top; ++i) ASSERT_LE(t->word[i], max) << i;
      // The level of every curve position that owns at least two levels holds
      // the curve's value there, rounded (smoothing moves it by at most 1).
      for (int k = 0; k < 255; ++k) {
        const int32_t lk = QVToneCurve::LevelOfPosition(k, c.bits);
        if (QVToneCurve::LevelOfPosition(k + 1, c.bits) - lk < 2) continue;
        const double v = curve.GetCurve()[k] * (wide ? 65535.0 / 255 : 1.0);
        ASSERT_LE(std::abs(t->word[lk] - std::floor(v + 0.5)), 1.0) << k;
      }
      // Entries past 2^bits are never filled.
      for (size_t i = c.top + 1; i < kToneTableEntries; ++i) ASSERT_EQ(t->word[i], 0) << i;
      // Byte view: the same entries for byte output, unused for 16-bit output.
      EXPECT_EQ(t->byte[c.top], wide ? 0 : 255);
    }
  }
}

// Where one level is shared by a single curve position its entry is the
// curve's value truncated, while levels of wider positions are rounded: with
// the default curve at 14 bits, levels 42 and 43 (position 44, 9.508 rising
// to 9.73) are 10 and level 44 (position 45, 9.951) is 9.
TEST(ToneCurve, SingleLevelPositionsTruncate) {
  QVToneCurve curve;
  const auto t = curve.GetTable();
  EXPECT_EQ(QVToneCurve::LevelOfPosition(44, 14), 42);
  EXPECT_EQ(QVToneCurve::LevelOfPosition(45, 14), 44);
  EXPECT_EQ(QVToneCurve::LevelOfPosition(46, 14), 45);
  EXPECT_EQ(t->byte[42], 10);
  EXPECT_EQ(t->byte[43], 10);
  EXPECT_EQ(t->byte[44], 9);
  EXPECT_EQ(t->byte[45], 10);
}

// At 13 bits the first positions share levels 8..21; the truncated single
// entries leave steps of two that the smoothing passes spread out, giving a
// ramp without gaps.  (Values checked against a separate implementation of
// the table rules.)
TEST(ToneCurve, SmoothingSpreadsStepsOfTwo) {
  QVToneCurve curve;
  ASSERT_TRUE(curve.SetInputBits(13));
  curve.BuildLut();
  const auto t = curve.GetTable();
  const int expected[] = {0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 7, 8, 9};
  for (int i = 0; i < 14; ++i) EXPECT_EQ(t->byte[8 + i], expected[i]) << 8 + i;
}

TEST(ToneCurve, FallingCurveStopsAtTheOutputLimits) {
  QVToneCurve curve;
  auto p = Points({{0, 250}, {60, 190}, {120, 130}, {180, 100}, {255, 0}});
  ASSERT_TRUE(curve.SetPoints(p.data(), 5));
  for (bool wide : {false, true}) {
    curve.sixteenBitOutput = wide;
    ASSERT_TRUE(curve.SetInputBits(16));
    curve.BuildLut();
    const auto t = curve.GetTable();
    const int max = wide ? 65535 : 255;
    const int l0 = QVToneCurve::LevelOfPosition(0, 16);
    // The bottom ramp rises above V[0] and is cut at the maximum.
    EXPECT_EQ(t->word[0], max);
    EXPECT_GT(t->word[0], t->word[l0]);
    // Above the shoulder it falls below V[255] = 0 and is cut at 0.
    EXPECT_EQ(t->word[65535], 0);
    for (int32_t i = 1; i < 65536; ++i) ASSERT_LE(t->word[i], t->word[i - 1]) << i;
  }
}

TEST(ToneCurve, NegativeInvertsEveryEntry) {
  for (int bits : {13, 14, 16}) {
    for (bool wide : {false, true}) {
      QVToneCurve positive, negative;
      for (QVToneCurve* c : {&positive, &negative}) {
        ASSERT_TRUE(c->SetInputBits(bits));
        c->sixteenBitOutput = wide;
      }
      negative.negative = true;
      positive.BuildLut();
      negative.BuildLut();
      const auto p = positive.GetTable();
      const auto n = negative.GetTable();
      EXPECT_TRUE(n->negative);
      const int max = wide ? 65535 : 255;
      for (int32_t i = 0; i <= p->topLevel; ++i) {
        ASSERT_EQ(n->word[i], max - p->word[i]) << bits << " " << wide << " " << i;
        if (!wide) {
          ASSERT_EQ(n->byte[i], 255 - p->byte[i]);
        }
      }
    }
  }
}

TEST(ToneCurve, FiveAndSevenPoints) {
  QVToneCurve curve;
  EXPECT_TRUE(curve.ExpandToSevenPoints());  // already seven: nothing changes
  EXPECT_EQ(curve.GetPointCount(), 7);
  ASSERT_TRUE(curve.ReduceToFivePoints());
  ASSERT_EQ(curve.GetPointCount(), 5);
  const auto five = Points({{30, 3}, {80, 28}, {142, 106}, {212, 245}, {230, 255}});
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(curve.GetPoints()[i].x, five[i].x);
    EXPECT_EQ(curve.GetPoints()[i].y, five[i].y);
  }
  EXPECT_TRUE(curve.ReduceToFivePoints());  // already five
  EXPECT_EQ(curve.GetPointCount(), 5);

  const auto fiveCurve = curve.GetCurve();
  ASSERT_TRUE(curve.ExpandToSevenPoints());
  ASSERT_EQ(curve.GetPointCount(), 7);
  // A at 80 + 62/3 = 100, B at 142 + 140/3 = 188, on the five-point curve.
  EXPECT_EQ(curve.GetPoints()[2].x, 100);
  EXPECT_EQ(curve.GetPoints()[2].y, static_cast<int16_t>(fiveCurve[100]));
  EXPECT_EQ(curve.GetPoints()[4].x, 188);
  EXPECT_EQ(curve.GetPoints()[4].y, static_cast<int16_t>(fiveCurve[188]));
  ASSERT_TRUE(curve.ReduceToFivePoints());
  for (int i = 0; i < 5; ++i) EXPECT_EQ(curve.GetPoints()[i].x, five[i].x);
  EXPECT_EQ(curve.GetCurve(), fiveCurve);

  // Neighbours too close for an inserted point between them: refused.
  auto tight = Points({{10, 10}, {20, 20}, {22, 22}, {40, 40}, {60, 60}});
  ASSERT_TRUE(curve.SetPoints(tight.data(), 5));
  EXPECT_FALSE(curve.ExpandToSevenPoints());
  EXPECT_EQ(curve.GetPointCount(), 5);
}

// The camera tables are cut from a 13-bit byte table and a 14-bit word table
// of the capture's points and negative flag.
TEST(ToneCurve, CaptureCurveTables) {
  ColorCorrectingToneCurve editor;
  auto p = Points({{20, 0}, {90, 60}, {140, 140}, {200, 230}, {240, 255}});
  ASSERT_TRUE(editor.SetPoints(p.data(), 5));
  editor.negative = true;
  CaptureCurve capture;
  CopyCurvePoints(editor, capture);
  EXPECT_EQ(capture.pointCount, 5);
  EXPECT_EQ(capture.x[4], 240);
  EXPECT_EQ(capture.y[2], 140);
  EXPECT_EQ(capture.x[5], 0);
  EXPECT_TRUE(capture.negative);
  ASSERT_TRUE(FillCaptureCurveTables(capture));

  for (auto [bits, wide] : {std::pair{13, false}, std::pair{14, true}}) {
    QVToneCurve reference;
    ASSERT_TRUE(reference.SetPoints(p.data(), 5));
    ASSERT_TRUE(reference.SetInputBits(bits));
    reference.negative = true;
    reference.sixteenBitOutput = wide;
    reference.BuildLut();
    const auto t = reference.GetTable();
    if (wide) {
      ASSERT_EQ(capture.table14x16.size(), 16384u);
      for (size_t i = 0; i < 16384; ++i) ASSERT_EQ(capture.table14x16[i], t->word[i]) << i;
    } else {
      ASSERT_EQ(capture.table13x8.size(), 8192u);
      for (size_t i = 0; i < 8192; ++i) ASSERT_EQ(capture.table13x8[i], t->byte[i]) << i;
    }
  }
  capture.x[1] = capture.x[0];  // refused points leave no tables
  EXPECT_FALSE(FillCaptureCurveTables(capture));
  EXPECT_TRUE(capture.table13x8.empty());
  EXPECT_TRUE(capture.table14x16.empty());
}

class ColorCurve : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(curve.SetInputBits(16));
    curve.BuildLut();
  }
  ColorCorrectingToneCurve curve;
};

TEST_F(ColorCurve, GainsOffMapThroughTheTable) {
  const auto maps = curve.Maps();
  const auto& t = maps->Table();
  EXPECT_FALSE(maps->GainsActive());
  for (uint16_t s : {0, 50, 1000, 20000, 58981, 65535}) {
    EXPECT_EQ(curve.MapRed8(s), t.byte[s]);
    EXPECT_EQ(curve.MapGreen8(s), t.byte[s]);
    EXPECT_EQ(curve.MapBlue8(s), t.byte[s]);
    EXPECT_EQ(curve.MapLut8(s), t.byte[s]);
    EXPECT_EQ(curve.MapRed16(s), s);
    EXPECT_EQ(curve.MapGreen16(s), s);
    EXPECT_EQ(curve.MapBlue16(s), s);
  }
}

TEST_F(ColorCurve, GainsScaleEachChannelBeforeTheTable) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double gain;
    uint16_t sample;
    uint16_t level;  // sample x gain + 0.5, truncated, within 0..65535
  };
  const Case cases[] = {
      {2.0, 50000, 65535}, {2.0, 1000, 2000}, {0.5, 1001, 501}, {1.3, 3, 4},
      {1.0, 65535, 65535}, {-1.0, 1000, 0}, {nan, 1000, 0}, {inf, 1000, 65535},
      {inf, 0, 0}, {1e300, 2, 65535},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.gain << " x " << c.sample);
    curve.SetGains(c.gain, 1.0, 1.0 / c.gain);
    const auto maps = curve.Maps();
    ASSERT_TRUE(maps->GainsActive());
    const auto& t = maps->Table();
    EXPECT_EQ(maps->MapRed8(c.sample), t.byte[c.level]);
    EXPECT_EQ(maps->MapRed16(c.sample), c.level);
    EXPECT_EQ(maps->MapGreen8(c.sample), t.byte[c.sample]);
    EXPECT_EQ(maps->MapGreen16(c.sample), c.sample);
    EXPECT_EQ(maps->MapBlue16(c.sample), ColorMaps::GainLevel(c.sample, 1.0 / c.gain));
    EXPECT_EQ(maps->MapLut8(c.sample), t.byte[c.sample]) << "MapLut8 ignores the gains";
  }
  curve.SetGains(2.0, 2.0, 2.0);
  EXPECT_EQ(curve.MapBlue8(50000), curve.Maps()->Table().byte[65535]);
  curve.ResetGains();
  EXPECT_FALSE(curve.GainsActive());
  EXPECT_EQ(curve.GetRedGain(), 1.0);
  EXPECT_EQ(curve.MapRed16(50000), 50000);
}

TEST_F(ColorCurve, GainsSurviveATableRebuild) {
  curve.SetGains(2.0, 1.0, 1.0);
  curve.negative = true;
  curve.BuildLut();
  const auto maps = curve.Maps();
  EXPECT_TRUE(maps->GainsActive());
  EXPECT_TRUE(maps->Table().negative);
  EXPECT_EQ(maps->MapRed8(1000), maps->Table().byte[2000]);
}

TEST_F(ColorCurve, MeanGainLevel) {
  curve.SetGains(1.0, 2.0, 3.0);
  EXPECT_EQ(curve.MeanGainLevel(1000), 2000);
  curve.SetGains(2.0, 2.0, 2.0);
  EXPECT_EQ(curve.MeanGainLevel(60000), 120000) << "not cut to 16 bits";
  curve.ResetGains();
  EXPECT_EQ(curve.MeanGainLevel(777), 777);
  curve.SetGains(std::numeric_limits<double>::quiet_NaN(), 1.0, 1.0);
  EXPECT_EQ(curve.MeanGainLevel(10), 0);
  curve.SetGains(1e300, 1.0, 1.0);
  EXPECT_EQ(curve.MeanGainLevel(10), std::numeric_limits<int32_t>::max());
}

// Readers on another thread keep mapping while the curve is rebuilt and its
// gains change; every snapshot they see is whole.
TEST_F(ColorCurve, ReadersSeeWholeSnapshotsDuringRebuilds) {
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  std::thread reader([&] {
    while (!stop.load()) {
      const auto maps = curve.Maps();
      const auto& t = maps->Table();
      const uint8_t expected = t.negative ? 0 : 255;
      if (maps->MapLut8(65535) != expected) bad.fetch_add(1);
      if (!maps->GainsActive() && maps->MapRed8(65535) != expected) bad.fetch_add(1);
    }
  });
  for (int i = 0; i < 20; ++i) {
    curve.negative = (i % 2) == 1;
    curve.BuildLut();
    if (i % 3 == 0) curve.SetGains(1.5, 1.0, 0.5); else curve.ResetGains();
  }
  stop = true;
  reader.join();
  EXPECT_EQ(bad.load(), 0);
}

}  // namespace
