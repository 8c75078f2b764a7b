#include "view/core/ImageBuffers.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <random>
#include <vector>

#include "ViewCoreTestSupport.h"

namespace {

using viewtest::CameraLines;
using viewtest::CameraSample;
using viewtest::PlacedAt;

TEST(RawBufferSize, RoundsToBlocksAndPadsOddLineCounts) {
  struct Case {
    int lines, pixels, extra;
    uint64_t bytes;
  };
  const Case cases[] = {
      {1000, 750, 24, 4608000},                    // 750 x 1024 x 6, already a multiple of 512
      {1001, 750, 24, 4612608 + 4608},             // odd: 1025 lines, then one line of 4500 bytes raised to 4608
      {10, 7, 0, 512},                             // 420 bytes raised
      {0, 750, 0, 0},
      {INT_MAX, INT_MAX, INT_MAX, 0},              // does not fit in 64 bits
      {-1, 750, 0, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ImageBuffers::RawBufferBytes(c.lines, c.pixels, c.extra), c.bytes) << c.lines << " " << c.pixels;
}

TEST(ImageBuffers, AllocationKeepsAnEqualSizeAndRefusesAnImpossibleOne) {
  ImageBuffers b;
  ASSERT_EQ(b.Allocate(20, 30, 16, 4, 90), ImageBuffers::AllocationResult::kAllocated);
  ImageGeometry g = b.Geometry();
  EXPECT_TRUE(g.hasRaw);
  EXPECT_EQ(g.cameraWidth, 30);
  EXPECT_EQ(g.cameraHeight, 20);
  EXPECT_EQ(g.displayWidth, 20);  // turned a quarter
  EXPECT_EQ(g.displayHeight, 30);
  EXPECT_EQ(g.rawBufferBytes, ImageBuffers::RawBufferBytes(20, 30, 4));
  EXPECT_EQ(b.DirtyRect(), (ViewRect{0, 0, 20, 30}));
  uint16_t px[3] = {9, 9, 9};
  ASSERT_TRUE(b.GetRawPixel(29, 19, px));
  EXPECT_EQ(px[0] + px[1] + px[2], 0);  // cleared

  // Same size: nothing changes, the contents stay.
  const auto line = CameraLines(0, 1, 30);
  ASSERT_EQ(b.PlaceCameraLines(0, 1, line.data(), 30), 1);
  EXPECT_EQ(b.Allocate(20, 30, 16, 4, 90), ImageBuffers::AllocationResult::kKept);
  ASSERT_TRUE(b.GetRawPixel(0, 19, px));
  EXPECT_EQ(px[0], CameraSample(0, 0, 0));

  // A size that cannot be had: no buffer of any size is kept, and nothing
  // can be written or read through a missing one.
  EXPECT_EQ(b.Allocate(INT_MAX, INT_MAX, 16, 0, 90), ImageBuffers::AllocationResult::kOutOfMemory);
  g = b.Geometry();
  EXPECT_FALSE(g.hasRaw);
  EXPECT_EQ(g.displayWidth, 0);
  EXPECT_EQ(b.PlaceCameraLines(0, 1, line.data(), 30), 0);
  EXPECT_FALSE(b.GetRawPixel(0, 0, px));
  const auto maps = viewtest::DisplayCurve(false)->Maps();
  EXPECT_FALSE(b.Convert({0, 0, 10, 10}, *maps, ConversionPath::kMap8));
  bool sawDisplay = true;
  b.WithDisplayImage([&](const uint8_t* d, int w, int h) { sawDisplay = d || w || h; });
  EXPECT_FALSE(sawDisplay);
}

// The display image's version changes with every operation that may write
// it or change its size, and stays while it is only read or the raw lines
// alone change (the painter keeps a picture made from it while it stays).
TEST(ImageBuffers, DisplayVersionChangesWithEveryWriterOfTheDisplayImage) {
  ImageBuffers b;
  const auto maps = viewtest::DisplayCurve(false)->Maps();
  const auto line = CameraLines(0, 1, 30);
  auto version = [&] {
    uint64_t v = 0;
    b.WithDisplayImageVersion([&](const uint8_t*, int, int, uint64_t got) { v = got; });
    return v;
  };
  struct Case {
    const char* step;
    std::function<void()> run;
    bool changes;
  };
  const Case cases[] = {
      {"allocation", [&] { b.Allocate(20, 30, 16, 4, 90); }, true},
      {"an allocation of the same size", [&] { b.Allocate(20, 30, 16, 4, 90); }, false},
      {"placed raw lines", [&] { b.PlaceCameraLines(0, 1, line.data(), 30); }, false},
      {"reading", [&] { b.WithDisplayImage([](const uint8_t*, int, int) {}); }, false},
      {"a conversion", [&] { b.Convert({0, 0, 5, 5}, *maps, ConversionPath::kMap8); }, true},
      {"the whole image converted", [&] { b.ConvertWholeImage(*maps, ConversionPath::kMap8); }, true},
      {"a conversion counted as it goes",
       [&] {
         StatisticsCounts counts;
         b.ConvertAndCount({0, 0, 5, 5}, *maps, ConversionPath::kMap8, StatisticsRequest{{0, 0, 20, 30}}, counts);
       },
       true},
      {"statistics counted", [&] {
         StatisticsCounts counts;
         b.CountStatistics({0, 0, 5, 5}, StatisticsRequest{{0, 0, 20, 30}}, counts);
       }, false},
      {"the renderer's access", [&] { b.WithImages([](const uint16_t*, uint8_t*, int, int) {}); }, true},
      {"a rotation", [&] { b.SetRotation(180); }, true},
      {"freeing", [&] { b.Free(); }, true},
      {"a new allocation", [&] { b.Allocate(20, 30, 16, 4, 0); }, true},
  };
  uint64_t last = version();
  EXPECT_NE(last, 0u);
  for (const Case& c : cases) {
    c.run();
    const uint64_t now = version();
    EXPECT_EQ(now != last, c.changes) << c.step;
    EXPECT_NE(now, 0u) << c.step;
    last = now;
  }
}

// Every insert direction, sample-exact: lines handed over in 4-line bands
// land where the direction puts them, a last band past the image's end is cut
// off, and a line longer than the image does not wrap into the next row.
TEST(ImageBuffers, PlacesLinesForEveryInsertDirection) {
  const int P = 13, L = 10;  // L is not a multiple of 4
  for (int rotation : {270, 0, 90, 180}) {
    SCOPED_TRACE(rotation);
    ImageBuffers b;
    ASSERT_EQ(b.Allocate(L, P, 16, 2, rotation), ImageBuffers::AllocationResult::kAllocated);
    int placed = 0;
    for (int t = 0; t < L; t += 4) {
      // Two pixels more than the image is wide: they must be dropped.
      const auto band = CameraLines(t, 4, P + 2);
      placed += b.PlaceCameraLines(t, 4, band.data(), P + 2);
    }
    EXPECT_EQ(placed, L);
    const ImageGeometry g = b.Geometry();
    for (int t = 0; t < L; ++t)
      for (int i = 0; i < P; ++i) {
        const auto at = PlacedAt(rotation, i, t, P, L);
        uint16_t px[3];
        ASSERT_TRUE(b.GetRawPixel(at.row, at.column, px));
        for (int c = 0; c < 3; ++c) ASSERT_EQ(px[c], CameraSample(i, t, c)) << "i " << i << " t " << t;
      }
    uint16_t px[3];
    EXPECT_FALSE(b.GetRawPixel(g.displayHeight, 0, px));
    EXPECT_FALSE(b.GetRawPixel(0, g.displayWidth, px));
    EXPECT_FALSE(b.GetRawPixel(-1, 0, px));
    // Lines outside the image are refused whole.
    const auto line = CameraLines(L, 1, P);
    EXPECT_EQ(b.PlaceCameraLines(L, 1, line.data(), P), 0);
    EXPECT_EQ(b.PlaceCameraLines(-1, 1, line.data(), P), 0);
  }
}

std::vector<uint16_t> Pixels(int count) {
  std::vector<uint16_t> v(static_cast<size_t>(count) * 3);
  for (size_t k = 0; k < v.size(); ++k) v[k] = static_cast<uint16_t>(k * 3 + 1);
  return v;
}

TEST(TurnRawImage, QuarterAndHalfTurns) {
  // 3 x 2 image, pixel (row, column) = value 10 * row + column in every sample.
  const int w = 3, h = 2;
  std::vector<uint16_t> src(w * h * 3);
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c)
      for (int k = 0; k < 3; ++k) src[(r * w + c) * 3 + k] = static_cast<uint16_t>(10 * r + c);
  auto firstSamples = [](const std::vector<uint16_t>& v) {
    std::vector<int> out;
    for (size_t i = 0; i < v.size(); i += 3) out.push_back(v[i]);
    return out;
  };
  std::vector<uint16_t> dst(src.size());
  TurnRawImage(src.data(), dst.data(), w, h, 90);  // new 2 wide, 3 high
  EXPECT_EQ(firstSamples(dst), (std::vector<int>{10, 0, 11, 1, 12, 2}));
  TurnRawImage(src.data(), dst.data(), w, h, -90);
  EXPECT_EQ(firstSamples(dst), (std::vector<int>{2, 12, 1, 11, 0, 10}));
  TurnRawImage(src.data(), dst.data(), w, h, 180);
  EXPECT_EQ(firstSamples(dst), (std::vector<int>{12, 11, 10, 2, 1, 0}));
}

TEST(TurnRawImage, FourQuarterTurnsAreTheIdentity) {
  // Sizes around the turn's 64-pixel blocks.
  for (auto [w, h] : {std::pair{1, 1}, {7, 3}, {64, 65}, {130, 67}}) {
    const auto original = Pixels(w * h);
    for (int turn : {90, -90}) {
      auto a = original;
      std::vector<uint16_t> b(a.size());
      int cw = w, ch = h;
      for (int k = 0; k < 4; ++k) {
        TurnRawImage(a.data(), b.data(), cw, ch, turn);
        std::swap(a, b);
        std::swap(cw, ch);
      }
      EXPECT_EQ(a, original) << w << "x" << h << " turn " << turn;
    }
    // Two half turns in place, and a half turn equals two quarter turns.
    auto inPlace = original;
    TurnRawImage(inPlace.data(), inPlace.data(), w, h, 180);
    std::vector<uint16_t> q1(original.size()), q2(original.size());
    TurnRawImage(original.data(), q1.data(), w, h, 90);
    TurnRawImage(q1.data(), q2.data(), h, w, 90);
    EXPECT_EQ(inPlace, q2) << w << "x" << h;
    TurnRawImage(inPlace.data(), inPlace.data(), w, h, 180);
    EXPECT_EQ(inPlace, original);
  }
}

// Turning the view keeps both raw images right: each equals the image placed
// afresh at the new rotation.
TEST(ImageBuffers, RotationTurnsBothBuffers) {
  const int P = 9, L = 6;
  auto fill = [&](ImageBuffers& b, bool alternate, int salt) {
    b.SelectAlternate(alternate);
    auto lines = CameraLines(0, L, P);
    for (auto& s : lines) s = static_cast<uint16_t>(s + salt);
    b.PlaceCameraLines(0, L, lines.data(), P);
  };
  auto contents = [&](const ImageBuffers& b, bool alternate) {
    const ImageGeometry g = b.Geometry();
    std::vector<uint16_t> out(static_cast<size_t>(P) * L * 3);
    EXPECT_TRUE(b.CopyRaw(alternate, {0, 0, g.displayWidth, g.displayHeight}, out.data()));
    return out;
  };
  for (int from : {0, 90, 180, 270})
    for (int to : {0, 90, 180, 270}) {
      SCOPED_TRACE(testing::Message() << from << " -> " << to);
      ImageBuffers turned, fresh;
      turned.Allocate(L, P, 16, 0, from);
      fresh.Allocate(L, P, 16, 0, to);
      for (ImageBuffers* b : {&turned, &fresh}) {
        fill(*b, true, 5);
        fill(*b, false, 0);
      }
      ASSERT_TRUE(turned.SetRotation(to));
      const ImageGeometry g = turned.Geometry();
      EXPECT_EQ(g.rotation, to);
      EXPECT_EQ(g.displayWidth, fresh.Geometry().displayWidth);
      EXPECT_EQ(contents(turned, false), contents(fresh, false));
      EXPECT_EQ(contents(turned, true), contents(fresh, true));
    }
}

class ConvertRectTest : public testing::TestWithParam<bool> {};

// ConvertRect against a direct per-pixel computation through the curve's maps,
// with and without gains; a rectangle partly outside the image converts only
// its inside and touches nothing else.
TEST_P(ConvertRectTest, MatchesThePerPixelMaps) {
  const bool gains = GetParam();
  const auto curve = viewtest::DisplayCurve(gains);
  const auto maps = curve->Maps();
  const int w = 37, h = 23;
  std::mt19937 rng(gains ? 7 : 11);
  std::vector<uint16_t> raw(w * h * 3);
  for (auto& s : raw) s = static_cast<uint16_t>(rng());
  const uint8_t kUntouched = 0xA5;
  for (ConversionPath path : {ConversionPath::kMap8, ConversionPath::kMap16}) {
    std::vector<uint8_t> display(w * h * 3, kUntouched);
    const ViewRect rect{5, -3, w + 10, 17};
    ConvertRect(raw.data(), display.data(), w, h, rect, *maps, path);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const size_t k = (static_cast<size_t>(y) * w + x) * 3;
        const bool inside = x >= 5 && y < 17;
        uint8_t expected[3];
        if (!inside) {
          expected[0] = expected[1] = expected[2] = kUntouched;
        } else if (path == ConversionPath::kMap8) {
          expected[0] = curve->MapRed8(raw[k]);
          expected[1] = curve->MapGreen8(raw[k + 1]);
          expected[2] = curve->MapBlue8(raw[k + 2]);
        } else {
          expected[0] = static_cast<uint8_t>(curve->MapRed16(raw[k]) >> 8);
          expected[1] = static_cast<uint8_t>(curve->MapGreen16(raw[k + 1]) >> 8);
          expected[2] = static_cast<uint8_t>(curve->MapBlue16(raw[k + 2]) >> 8);
        }
        for (int c = 0; c < 3; ++c)
          ASSERT_EQ(display[k + c], expected[c]) << "x " << x << " y " << y << " path " << int(path);
      }
  }
}

INSTANTIATE_TEST_SUITE_P(Gains, ConvertRectTest, testing::Bool());

TEST(ConvertRect, PathFollowsTheTwoSwitches) {
  EXPECT_EQ(ChooseConversionPath(true, true), ConversionPath::kMap16);
  EXPECT_EQ(ChooseConversionPath(true, false), ConversionPath::kMap8);
  EXPECT_EQ(ChooseConversionPath(false, true), ConversionPath::kMap8);
}

TEST(DisplayStatistics, BinsFollowTheDisplayMode) {
  struct Case {
    int mode;
    uint8_t r, g, b;
    int bin;
  };
  const Case cases[] = {
      {kDisplayColor, 255, 0, 0, 85},      {kDisplayMonochrome, 255, 0, 0, 85},
      {kDisplayLuminance, 255, 0, 0, 76},  {kDisplayLuminance, 0, 255, 0, 149},
      {kDisplayLuminance, 0, 0, 255, 29},  {kDisplayRed, 10, 20, 30, 10},
      {kDisplayGreen, 10, 20, 30, 20},     {kDisplayBlue, 10, 20, 30, 30},
      {kDisplayColor, 10, 20, 31, 20},     {7, 10, 20, 31, 20},  // any other value: the mean
      {-1, 3, 3, 4, 3},
  };
  for (const Case& c : cases) EXPECT_EQ(DisplayHistogramBin(c.mode, c.r, c.g, c.b), c.bin) << c.mode;
}

TEST(DisplayStatistics, CountsOnlyPixelsStrictlyInsideTheCropAndAllRawPixels) {
  const int w = 6, h = 5;
  std::vector<uint8_t> display(w * h * 3, 60);
  std::vector<uint16_t> raw(w * h * 3);
  for (int k = 0; k < w * h; ++k) {
    raw[k * 3] = static_cast<uint16_t>(k);
    raw[k * 3 + 1] = static_cast<uint16_t>(k + 1);
    raw[k * 3 + 2] = static_cast<uint16_t>(k + 2);
  }
  DisplayHistogram dh{};
  auto rh = std::make_unique<RawHistogram>();
  // Crop (1, 1)-(5, 4): inside are x 2..4, y 2..3: 6 pixels; the edges count not.
  AccumulateTileStatistics(display.data(), raw.data(), w, h, {0, 0, w, h}, {1, 1, 5, 4}, kDisplayColor, &dh,
                           rh.get());
  EXPECT_EQ(dh[60], 6);
  int rawTotal = 0;
  for (int v : *rh) rawTotal += v;
  EXPECT_EQ(rawTotal, w * h);
  EXPECT_EQ((*rh)[1], 1);  // pixel 0: (0 + 1 + 2) / 3
  // A tile partly outside the image reads nothing outside it.
  DisplayHistogram dh2{};
  AccumulateTileStatistics(display.data(), nullptr, w, h, {4, 3, 256, 256}, {-1, -1, 100, 100}, kDisplayRed, &dh2,
                           nullptr);
  EXPECT_EQ(dh2[60], 2 * 2);
}

}  // namespace
