// The image painter: pixel composition (display modes, tone zones, crop
// mask), the colour transform to the display profile, the overlays as drawn
// pixels, the crop hit test and the paint-done handshake.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <QImage>
#include <QPainter>

#include <cstdlib>
#include <filesystem>

#include "imaging/SamplePoints.h"
#include "platform/Cores.h"
#include "platform/Event.h"
#include "platform/MessageService.h"
#include "view/QVImagePalette.h"
#include "view/ViewPictureSource.h"
#include "view/core/ViewState.h"
#include "tests/support/NoNewThreads.h"
#include "tests/support/qt/Pump.h"
#include "tests/support/qt/Screens.h"
#include "tests/view-core/ViewCoreTestSupport.h"

namespace {

struct Rgb {
  int r, g, b;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

std::ostream& operator<<(std::ostream& os, const Rgb& c) { return os << "(" << c.r << "," << c.g << "," << c.b << ")"; }

Rgb PixelAt(const QImage& image, int x, int y) {
  const QRgb p = image.pixel(x, y);
  return {qRed(p), qGreen(p), qBlue(p)};
}

Rgb Unpack(uint32_t p) { return {static_cast<int>((p >> 16) & 0xFF), static_cast<int>((p >> 8) & 0xFF), static_cast<int>(p & 0xFF)}; }

// A view stand-in: a display image and the state the painter reads.
class FakeSource : public PictureSource {
 public:
  FakeSource(int width, int height, Rgb fill) : width_(width), height_(height), display_(width * height * 3) {
    for (int i = 0; i < width * height; ++i) {
      display_[3 * i] = static_cast<uint8_t>(fill.r);
      display_[3 * i + 1] = static_cast<uint8_t>(fill.g);
      display_[3 * i + 2] = static_cast<uint8_t>(fill.b);
    }
    state.frame = {width, height, 0};
    state.guidesShown = false;
  }
  // A changed pixel changes the version, as the view's writers do.
  void Set(int x, int y, Rgb c) {
    ++version;
    uint8_t* p = &display_[(y * width_ + x) * 3];
    p[0] = static_cast<uint8_t>(c.r);
    p[1] = static_cast<uint8_t>(c.g);
    p[2] = static_cast<uint8_t>(c.b);
  }
  PictureState GatherPictureState() override { return state; }
  void WithDisplayImage(const std::function<void(const uint8_t*, int, int)>& fn) override {
    fn(display_.data(), width_, height_);
  }
  void WithDisplayImageVersion(const std::function<void(const uint8_t*, int, int, uint64_t)>& fn) override {
    fn(display_.data(), width_, height_, version);
  }
  void PicturePainted() override { ++painted; }

  PictureState state;
  int painted = 0;
  uint64_t version = 1;

 private:
  int width_, height_;
  std::vector<uint8_t> display_;
};

// Paints the whole picture at zoom / 100 of the display size into an image.
QImage Paint(QVImagePalette& palette, FakeSource& source) {
  const ViewRect pr = PictureRect(source.state.frame.DisplayWidth(), source.state.frame.DisplayHeight(), source.state.zoom);
  const QRect all(0, 0, pr.Width(), pr.Height());
  QImage image(pr.Width(), pr.Height(), QImage::Format_RGB32);
  image.fill(Qt::magenta);
  QPainter painter(&image);
  palette.Paint(painter, all, all, all.size());
  return image;
}

std::vector<uint8_t> ProfileBytes(cmsHPROFILE profile) {
  cmsUInt32Number size = 0;
  cmsSaveProfileToMem(profile, nullptr, &size);
  std::vector<uint8_t> bytes(size);
  cmsSaveProfileToMem(profile, bytes.data(), &size);
  cmsCloseProfile(profile);
  return bytes;
}

std::vector<uint8_t> SrgbProfileBytes() { return ProfileBytes(cmsCreate_sRGBProfile()); }

// sRGB primaries with a linear tone curve: a profile that clearly changes
// mid tones on the way to an sRGB display.
std::vector<uint8_t> LinearRgbProfileBytes() {
  cmsCIExyY white;
  cmsWhitePointFromTemp(&white, 6504);
  const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
  cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
  cmsToneCurve* curves[3] = {linear, linear, linear};
  cmsHPROFILE p = cmsCreateRGBProfile(&white, &primaries, curves);
  cmsFreeToneCurve(linear);
  return ProfileBytes(p);
}

// ---------------------------------------------------------------------------
// Pixel composition

TEST(ComposePicture, DisplayModesAndTheToneZoneLevelAfterThem) {
  // One pixel (255, 0, 0); zones: levels up to 80 false colour blue, 81..255 not.
  const uint8_t display[3] = {255, 0, 0};
  ToneZoneTable zones = ToneZoneTable::FromLookup([](double level, ColorRef& c) {
    c = level <= 80 ? MakeColorRef(0, 0, 255) : MakeColorRef(1, 2, 3);
    return level <= 80;
  });
  struct Case {
    int mode;
    bool toneZones;
    Rgb expected;
  };
  const Case cases[] = {
      {0, false, {255, 0, 0}},  {1, false, {255, 255, 255}}, {2, false, {0, 0, 0}},
      {3, false, {0, 0, 0}},    {4, false, {85, 85, 85}},    {5, false, {76, 76, 76}},
      {7, false, {255, 0, 0}},  // an unknown mode leaves the pixel
      {0, true, {255, 0, 0}},   // Colour: level (255 + 0 + 0) / 3 = 85, no false colour
      {5, true, {0, 0, 255}},   // Luminance 76: level 76, a false-colour level
      {4, true, {85, 85, 85}},  // Monochrome 85: not a false-colour level
  };
  for (const Case& c : cases) {
    ComposeOptions o;
    o.displayMode = c.mode;
    o.toneZones = c.toneZones;
    o.zones = &zones;
    o.inside = {0, 0, 1, 1};
    uint32_t out = 0;
    ComposePicture(display, 1, 1, 1, 1, {0, 0, 1, 1}, o, &out);
    EXPECT_EQ(Unpack(out), c.expected) << "mode " << c.mode << " zones " << c.toneZones;
  }
}

TEST(ComposePicture, CropMaskBlendsOutsideOnly) {
  // 4 x 1 display of (200, 100, 50); inside = columns 1..2; mask colour (0, 0, 255).
  const uint8_t display[12] = {200, 100, 50, 200, 100, 50, 200, 100, 50, 200, 100, 50};
  struct Case {
    int transparency;
    Rgb outside;
  };
  const Case cases[] = {
      {128, {100, 50, 152}},  // c / 2 + 255 * 128 / 256 = 25 + 127
      {0, {199, 99, 49}},     // blends as 1: trunc(c * 255 / 256) + trunc(255 / 256) = 0
      {1, {199, 99, 49}},
      {256, {0, 0, 255}},     // the mask colour alone
  };
  for (const Case& c : cases) {
    ComposeOptions o;
    o.cropMask = true;
    o.inside = {1, 0, 3, 1};
    o.maskColor = MakeColorRef(0, 0, 255);
    o.maskTransparency = c.transparency;
    uint32_t out[4] = {};
    ComposePicture(display, 4, 1, 4, 1, {0, 0, 4, 1}, o, out);
    EXPECT_EQ(Unpack(out[0]), c.outside) << c.transparency;
    EXPECT_EQ(Unpack(out[1]), (Rgb{200, 100, 50}));
    EXPECT_EQ(Unpack(out[2]), (Rgb{200, 100, 50}));
    EXPECT_EQ(Unpack(out[3]), c.outside) << c.transparency;
    // With the View switch every pixel is inside: the mask never darkens.
    o.allInside = true;
    ComposePicture(display, 4, 1, 4, 1, {0, 0, 4, 1}, o, out);
    for (uint32_t p : out) EXPECT_EQ(Unpack(p), (Rgb{200, 100, 50}));
  }
}

TEST(ComposePicture, NearestNeighbourColumnsAndRows) {
  // Display 4 x 2, pixel (x, y) = (10 x, 100 + y, 0).
  std::vector<uint8_t> display;
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) display.insert(display.end(), {uint8_t(10 * x), uint8_t(100 + y), 0});
  // 200 %: picture 8 x 4; the rectangle (3, 1)-(7, 4).
  uint32_t out[12] = {};
  ComposePicture(display.data(), 4, 2, 8, 4, {3, 1, 7, 4}, {}, out);
  const int expectedX[4] = {1, 2, 2, 3};  // picture columns 3..6 / 2
  const int expectedY[3] = {0, 1, 1};     // picture rows 1..3 / 2
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(Unpack(out[j * 4 + i]), (Rgb{10 * expectedX[i], 100 + expectedY[j], 0})) << i << "," << j;
  // 50 %: picture 2 x 1 shows display columns 0 and 2 of row 0.
  ComposePicture(display.data(), 4, 2, 2, 1, {0, 0, 2, 1}, {}, out);
  EXPECT_EQ(Unpack(out[0]), (Rgb{0, 100, 0}));
  EXPECT_EQ(Unpack(out[1]), (Rgb{20, 100, 0}));
}

// ---------------------------------------------------------------------------
// Colour transform

TEST(DisplayColorTransform, SrgbProfileToSrgbDisplayIsNearIdentity) {
  DisplayColorTransform t;
  const std::vector<uint8_t> srgb = SrgbProfileBytes();
  ASSERT_TRUE(t.Prepare(srgb));
  std::vector<uint32_t> pixels;
  for (int v = 0; v < 256; v += 5) pixels.push_back(0xFF000000u | (v << 16) | ((255 - v) << 8) | (v / 2));
  const std::vector<uint32_t> before = pixels;
  t.Apply(pixels.data(), pixels.size());
  for (size_t i = 0; i < pixels.size(); ++i) {
    const Rgb a = Unpack(before[i]), b = Unpack(pixels[i]);
    EXPECT_NEAR(a.r, b.r, 1);
    EXPECT_NEAR(a.g, b.g, 1);
    EXPECT_NEAR(a.b, b.b, 1);
    EXPECT_EQ(pixels[i] >> 24, 0xFFu);  // the padding byte stays opaque
  }
  // Without any profile both sides are sRGB: nothing to transform.
  EXPECT_FALSE(t.Prepare({}));
}

TEST(DisplayColorTransform, BuiltOncePerProfileChange) {
  platform::RecordingMessageService messages;
  platform::ScopedMessageService scoped(&messages);
  DisplayColorTransform t;
  const std::vector<uint8_t> linear = LinearRgbProfileBytes();
  const std::vector<uint8_t> srgb = SrgbProfileBytes();
  EXPECT_TRUE(t.Prepare(linear));
  EXPECT_TRUE(t.Prepare(linear));
  EXPECT_EQ(t.BuildCount(), 1);
  EXPECT_TRUE(t.Prepare(srgb));
  EXPECT_EQ(t.BuildCount(), 2);
  t.SetDisplayProfile(linear);  // a new display profile rebuilds too
  EXPECT_TRUE(t.Prepare(srgb));
  EXPECT_EQ(t.BuildCount(), 3);
  EXPECT_TRUE(messages.Texts().empty());
}

// A large part is shared among helper threads; with none to be had, the
// painting thread transforms it all (a helper that could not start left its
// share untouched, or ended the program, as the helpers started before it
// were never joined).
TEST(DisplayColorTransform, ALargePartWithoutHelperThreadsIsTransformedWhole) {
  if (platform::UsableCores() < 2) GTEST_SKIP() << "one core: the part is never shared";
  DisplayColorTransform t;
  ASSERT_TRUE(t.Prepare(LinearRgbProfileBytes()));
  std::vector<uint32_t> shared(size_t{1} << 20);
  for (size_t i = 0; i < shared.size(); ++i) shared[i] = 0xFF000000u | static_cast<uint32_t>(i * 2654435761u & 0xFFFFFF);
  std::vector<uint32_t> alone = shared;
  t.Apply(shared.data(), shared.size());
  {
    testsupport::NoNewThreads none;
    ASSERT_TRUE(testsupport::NoNewThreads::ThreadStartFails());
    t.Apply(alone.data(), alone.size());
  }
  EXPECT_TRUE(alone == shared) << "a share of the part was left as it was";
}

// ---------------------------------------------------------------------------
// The painted widget

class PainterTest : public ::testing::Test {
 protected:
  PainterTest() : source(40, 20, {100, 150, 200}), palette(&source) {}
  FakeSource source;
  QVImagePalette palette;
};

TEST_F(PainterTest, KnownProfileChangesPixelsAsLcmsPredicts) {
  const auto linear = std::make_shared<const std::vector<uint8_t>>(LinearRgbProfileBytes());
  source.state.profile = linear;
  const QImage image = Paint(palette, source);
  EXPECT_TRUE(palette.ColorTransformActive());

  // The same pixel through lcms2 directly.
  cmsHPROFILE src = cmsOpenProfileFromMem(linear->data(), static_cast<cmsUInt32Number>(linear->size()));
  cmsHPROFILE dst = cmsCreate_sRGBProfile();
  cmsHTRANSFORM t = cmsCreateTransform(src, TYPE_RGB_8, dst, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
  const uint8_t in[3] = {100, 150, 200};
  uint8_t out[3] = {};
  cmsDoTransform(t, in, out, 1);
  cmsDeleteTransform(t);
  cmsCloseProfile(src);
  cmsCloseProfile(dst);
  ASSERT_GT(out[0], 100 + 20);  // linear data look brighter on an sRGB display
  const Rgb got = PixelAt(image, 5, 5);
  EXPECT_NEAR(got.r, out[0], 1);
  EXPECT_NEAR(got.g, out[1], 1);
  EXPECT_NEAR(got.b, out[2], 1);
}

TEST_F(PainterTest, InvalidProfileGivesOneMessageAndNoTransform) {
  platform::RecordingMessageService messages;
  platform::ScopedMessageService scoped(&messages);
  std::vector<uint8_t> garbage(600, 0x5A);
  source.state.profile = std::make_shared<const std::vector<uint8_t>>(garbage);
  QImage image = Paint(palette, source);
  image = Paint(palette, source);
  EXPECT_FALSE(palette.ColorTransformActive());
  EXPECT_EQ(PixelAt(image, 5, 5), (Rgb{100, 150, 200}));
  // Never from inside the paint: the message is queued for the GUI thread.
  EXPECT_TRUE(messages.Texts().empty());
  ASSERT_TRUE(testsupport::PumpHandedOverCalls());
  ASSERT_EQ(messages.Texts().size(), 1u);
  EXPECT_EQ(messages.Texts()[0], QVImagePalette::UnusableProfileText());
  // A valid profile afterwards is used again.
  source.state.profile = std::make_shared<const std::vector<uint8_t>>(LinearRgbProfileBytes());
  Paint(palette, source);
  EXPECT_TRUE(palette.ColorTransformActive());
  EXPECT_EQ(messages.Texts().size(), 1u);
}

TEST_F(PainterTest, EveryPaintSetsThePaintDoneEventEvenWithNothingToDraw) {
  platform::ManualResetEvent done;
  palette.SetPaintDoneEvent(&done);
  Paint(palette, source);
  EXPECT_TRUE(done.IsSet());
  EXPECT_EQ(source.painted, 1);
  // A damaged part outside the visible part, or an empty one, draws no
  // image pixel; the overlays are still drawn and the event still set.
  source.state.crop = {50.0, 0.0, 50.0, 100.0};  // crop frame from x = 20
  for (QRect damaged : {QRect(0, 0, 10, 10), QRect()}) {
    done.Reset();
    QImage image(40, 20, QImage::Format_RGB32);
    image.fill(Qt::magenta);
    QPainter painter(&image);
    palette.Paint(painter, damaged, QRect(20, 0, 20, 20), QSize(40, 20));
    painter.end();
    EXPECT_TRUE(done.IsSet());
    EXPECT_EQ(PixelAt(image, 5, 5), (Rgb{255, 0, 255}));
    EXPECT_EQ(PixelAt(image, 20, 5), (Rgb{0, 0, 0}));
  }
  EXPECT_EQ(source.painted, 3);
  // Only the damaged part of the visible part is drawn.
  QImage image(40, 20, QImage::Format_RGB32);
  image.fill(Qt::magenta);
  QPainter painter(&image);
  palette.Paint(painter, QRect(0, 0, 30, 20), QRect(25, 0, 15, 20), QSize(40, 20));
  painter.end();
  EXPECT_EQ(PixelAt(image, 24, 5), (Rgb{255, 0, 255}));
  EXPECT_EQ(PixelAt(image, 25, 5), (Rgb{100, 150, 200}));
  EXPECT_EQ(PixelAt(image, 29, 5), (Rgb{100, 150, 200}));
  EXPECT_EQ(PixelAt(image, 30, 5), (Rgb{255, 0, 255}));
}

TEST_F(PainterTest, CropFrameMaskAndGrid) {
  source.state.zoom = 200.0;  // picture 80 x 40
  source.state.crop = {25.0, 25.0, 50.0, 50.0};  // picture (20, 10)-(60, 30)
  source.state.cropMask = true;
  source.state.cropMaskColor = MakeColorRef(0, 0, 0);
  source.state.cropMaskTransparency = 128;
  source.state.grid = true;
  source.state.gridWidth = 10;
  source.state.gridHeight = 0;  // not positive: 50
  source.state.gridOffsetX = 3;
  source.state.gridColor = MakeColorRef(255, 0, 0);
  const QImage image = Paint(palette, source);

  EXPECT_EQ(PixelAt(image, 2, 2), (Rgb{50, 75, 100}));     // masked outside
  EXPECT_EQ(PixelAt(image, 20, 20), (Rgb{0, 0, 0}));       // black frame on the crop
  EXPECT_EQ(PixelAt(image, 59, 20), (Rgb{0, 0, 0}));
  EXPECT_EQ(PixelAt(image, 21, 20), (Rgb{255, 255, 255})); // white frame just inside
  EXPECT_EQ(PixelAt(image, 40, 12), (Rgb{100, 150, 200})); // the image inside
  // With the mask on the grid covers the crop: vertical lines at 23, 33, 43, 53.
  for (int x : {23, 33, 43, 53}) EXPECT_EQ(PixelAt(image, x, 15), (Rgb{255, 0, 0})) << x;
  EXPECT_EQ(PixelAt(image, 28, 15), (Rgb{100, 150, 200}));
  EXPECT_EQ(PixelAt(image, 13, 5), (Rgb{50, 75, 100}));    // no grid outside the crop
  // Horizontal lines every 50 from the crop's top: only y = 10, drawn over the frame.
  EXPECT_EQ(PixelAt(image, 28, 10), (Rgb{255, 0, 0}));
  EXPECT_EQ(PixelAt(image, 28, 11), (Rgb{255, 255, 255}));

  // The View switch: no mask, no frame, no grid.
  source.state.view = true;
  const QImage viewed = Paint(palette, source);
  for (QPoint p : {QPoint(2, 2), QPoint(20, 20), QPoint(23, 15)}) EXPECT_EQ(PixelAt(viewed, p.x(), p.y()), (Rgb{100, 150, 200}));
}

TEST_F(PainterTest, SuperSwitchFollowsThePrescanWindow) {
  source.state.super = true;
  source.state.cropMask = true;
  source.state.cropMaskColor = MakeColorRef(0, 0, 0);
  source.state.cropMaskTransparency = 256;
  source.state.prescanWindow = {10, 5, 30, 15};
  source.state.crop = {0.0, 0.0, 10.0, 10.0};  // ignored for the mask
  const QImage image = Paint(palette, source);
  EXPECT_EQ(PixelAt(image, 20, 10), (Rgb{100, 150, 200}));  // inside the window
  EXPECT_EQ(PixelAt(image, 35, 18), (Rgb{0, 0, 0}));        // masked outside it
  EXPECT_EQ(PixelAt(image, 10, 10), (Rgb{0, 0, 0}));        // black frame
  EXPECT_EQ(PixelAt(image, 9, 10), (Rgb{255, 0, 0}));       // red outside
  EXPECT_EQ(PixelAt(image, 11, 10), (Rgb{255, 0, 0}));      // red inside
}

TEST_F(PainterTest, GuidesSolidDashedAndDotted) {
  // Display 40 x 20 unrotated at 100 %: a vertical guide at 50 % is x = 20.
  source.state.guidesShown = true;
  source.state.guideColor = MakeColorRef(0, 255, 0);
  source.state.crop = {0.0, 0.0, 100.0, 100.0};
  source.state.view = false;
  struct Case {
    int pattern;
    std::vector<bool> onFirst12;  // rows 1..12 of the line (row 0 lies under the crop frame)
  };
  const Case cases[] = {
      {0, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
      {1, {1, 1, 1, 1, 0, 0, 0, 0, 0, 1, 1, 1}},  // 5 on, 5 off
      {2, {1, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0}},  // 2 on, 5 off
  };
  for (const Case& c : cases) {
    source.state.guidePattern = c.pattern;
    source.state.guides = {{50.0, true}};
    const QImage image = Paint(palette, source);
    for (int y = 1; y <= 12; ++y) {
      const bool on = PixelAt(image, 20, y) == (Rgb{0, 255, 0});
      EXPECT_EQ(on, c.onFirst12[y - 1]) << "pattern " << c.pattern << " row " << y;
    }
    EXPECT_EQ(PixelAt(image, 21, 5), (Rgb{100, 150, 200}));
  }
  // Dotted: on and off alternate along the line.
  source.state.guidePattern = 3;
  const QImage dotted = Paint(palette, source);
  int on = 0;
  for (int y = 1; y <= 12; ++y) on += PixelAt(dotted, 20, y) == (Rgb{0, 255, 0});
  EXPECT_GT(on, 3);
  EXPECT_LT(on, 9);
  // Out of range and hidden guides are not drawn.
  source.state.guides = {{101.0, true}};
  EXPECT_EQ(PixelAt(Paint(palette, source), 20, 5), (Rgb{100, 150, 200}));
  source.state.guides = {{50.0, true}};
  source.state.guidesShown = false;
  EXPECT_EQ(PixelAt(Paint(palette, source), 20, 5), (Rgb{100, 150, 200}));
}

TEST_F(PainterTest, RulerOriginCrossHairFollowsTheCursor) {
  source.state.dragTool = 8;
  source.state.cursor = {7, 3};
  const QImage image = Paint(palette, source);
  EXPECT_EQ(PixelAt(image, 30, 3), (Rgb{128, 128, 128}));
  EXPECT_EQ(PixelAt(image, 7, 15), (Rgb{128, 128, 128}));
  EXPECT_EQ(PixelAt(image, 30, 15), (Rgb{100, 150, 200}));
  source.state.cursor = {-1, -1};  // the cursor is elsewhere
  EXPECT_EQ(PixelAt(Paint(palette, source), 30, 3), (Rgb{100, 150, 200}));
}

TEST_F(PainterTest, MeterMarkersShowTheirColourInABlackRing) {
  // A marker about (20, 10): rectangle (14, 4)-(27, 17).
  source.state.markers = {{{14, 4, 27, 17}, MakeColorRef(255, 255, 0), true}};
  const QImage image = Paint(palette, source);
  // Down the middle column from the top: the selection ring (black, white,
  // white, black) drawn over the outer half of the marker's ring, then the
  // marker colour and the ring's black inner edge.
  const Rgb black{0, 0, 0}, white{255, 255, 255}, yellow{255, 255, 0}, image0{100, 150, 200};
  const Rgb column[] = {black, white, white, black, yellow, black, image0, image0};
  for (int y = 0; y < 8; ++y) EXPECT_EQ(PixelAt(image, 20, y), column[y]) << y;
  // Unselected: two pixels of the marker colour between black edges.
  source.state.markers[0].selected = false;
  const QImage plain = Paint(palette, source);
  // (Rows 0 and 1 hold the crop frame of the whole picture.)
  const Rgb plainColumn[] = {black, yellow, yellow, black, image0};
  for (int y = 2; y < 7; ++y) EXPECT_EQ(PixelAt(plain, 20, y), plainColumn[y - 2]) << y;
  // The ring's left side at the middle row.
  const Rgb plainRow[] = {image0, black, yellow, yellow, black, image0};
  for (int x = 11; x < 17; ++x) EXPECT_EQ(PixelAt(plain, x, 10), plainRow[x - 11]) << x;
}

TEST_F(PainterTest, CropHitTestFollowsTheHandlesOfTheLastPaint) {
  source.state.zoom = 500.0;  // picture 200 x 100
  source.state.crop = {10.0, 10.0, 50.0, 50.0};  // picture (20, 10)-(120, 60)
  source.state.tool = 1;
  Paint(palette, source);
  EXPECT_EQ(palette.HitTestCrop(30, 30), kCropHitOff);
  palette.SetHitTesting(true);
  // Handles: centres moved 2 inside; mx = 70, my = 35.
  struct Case {
    int x, y, hit;
  };
  const Case cases[] = {
      {22, 35, kCropHitLeft},       {70, 12, kCropHitTop},        {118, 35, kCropHitRight},
      {70, 58, kCropHitBottom},     {22, 12, kCropHitTopLeft},    {118, 12, kCropHitTopRight},
      {22, 58, kCropHitBottomLeft}, {118, 58, kCropHitBottomRight},
      {19, 9, kCropHitTopLeft},     // the handle's top-left pixel: inclusive
      {25, 15, kCropHitInside},     // the handle's bottom-right edge: exclusive
      {70, 35, kCropHitInside},     {19, 35, kCropHitLeft},       {16, 35, kCropHitOutside},
      {150, 80, kCropHitOutside},
  };
  for (const Case& c : cases) EXPECT_EQ(palette.HitTestCrop(c.x, c.y), c.hit) << c.x << "," << c.y;

  // A crop so small that handles overlap answers the first in the test
  // order: top before left.
  source.state.crop = {10.0, 10.0, 3.0, 6.0};  // picture (20, 10)-(26, 16)
  Paint(palette, source);
  EXPECT_EQ(palette.HitTestCrop(22, 12), kCropHitTop);

  // Points come in the view's coordinates: the picture's placement moves them.
  palette.SetPictureOrigin(QPoint(-10, 5));
  EXPECT_EQ(palette.HitTestCrop(12, 17), kCropHitTop);
}

// A redraw of an unchanged picture copies the pixels the last whole paint
// kept; after any change of what they were made from, the picture is the
// one a painter that kept nothing draws.
TEST_F(PainterTest, RedrawsCopyTheKeptPictureUntilAnythingItCameFromChanges) {
  FakeSource scene(60, 40, {0, 0, 0});
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 60; ++x) scene.Set(x, y, {x * 4, y * 6, (x + y) * 2});
  scene.state.frame = {60, 40, 0};
  scene.state.zoom = 150.0;  // picture 90 x 60: rows and columns repeat
  scene.state.crop = {20.0, 20.0, 50.0, 50.0};
  scene.state.prescanWindow = {5, 5, 30, 20};
  QVImagePalette kept(&scene);
  auto fresh = [&] {
    QVImagePalette painter(&scene);
    return Paint(painter, scene);
  };
  auto zones = [](int from, ColorRef color) {
    return std::make_shared<ToneZoneTable>(ToneZoneTable::FromLookup([=](double level, ColorRef& c) {
      c = color;
      return level >= from;
    }));
  };
  struct Case {
    const char* change;
    std::function<void()> apply;
    bool copies;
  };
  const Case cases[] = {
      {"nothing", [] {}, true},
      {"a display pixel", [&] { scene.Set(10, 10, {255, 0, 0}); }, false},
      {"the display mode", [&] { scene.state.displayMode = 4; }, false},
      {"the tone zones on", [&] {
         scene.state.toneZones = true;
         scene.state.zones = zones(40, MakeColorRef(255, 0, 255));
       }, false},
      {"the zone table", [&] { scene.state.zones = zones(60, MakeColorRef(0, 255, 0)); }, false},
      {"the same zone table again", [&] { scene.state.zones = zones(60, MakeColorRef(0, 255, 0)); }, true},
      {"the crop mask on", [&] { scene.state.cropMask = true; }, false},
      {"the crop", [&] { scene.state.crop = {30.0, 10.0, 40.0, 60.0}; }, false},
      {"the mask colour", [&] { scene.state.cropMaskColor = MakeColorRef(0, 0, 255); }, false},
      {"the mask transparency", [&] { scene.state.cropMaskTransparency = 40; }, false},
      {"the Super switch", [&] { scene.state.super = true; }, false},
      {"the prescan window", [&] { scene.state.prescanWindow = {0, 10, 20, 30}; }, false},
      {"the View switch", [&] { scene.state.view = true; }, false},
      {"a profile", [&] {
         scene.state.profile = std::make_shared<const std::vector<uint8_t>>(LinearRgbProfileBytes());
       }, false},
      {"the zoom", [&] { scene.state.zoom = 75.0; }, false},
      {"nothing again", [] {}, true},
  };
  Paint(kept, scene);
  for (const Case& c : cases) {
    c.apply();
    const QImage image = Paint(kept, scene);
    EXPECT_EQ(kept.LastPaintCopied(), c.copies) << c.change;
    EXPECT_TRUE(image == fresh()) << c.change;
  }
  // A display profile of its own is a change too.
  kept.SetDisplayProfile(LinearRgbProfileBytes());
  QVImagePalette other(&scene);
  other.SetDisplayProfile(LinearRgbProfileBytes());
  EXPECT_TRUE(Paint(kept, scene) == Paint(other, scene));
  EXPECT_FALSE(kept.LastPaintCopied());

  // A damaged part inside the kept pixels copies them; one reaching beyond
  // the visible part of the last whole paint converts afresh.
  const QRect all(0, 0, 45, 30);
  auto paintPart = [&](QVImagePalette& painter, QRect damaged, QRect visible) {
    QImage image(45, 30, QImage::Format_RGB32);
    image.fill(Qt::magenta);
    QPainter p(&image);
    painter.Paint(p, damaged, visible, all.size());
    return image;
  };
  scene.Set(0, 0, {9, 9, 9});
  paintPart(kept, QRect(0, 0, 30, 30), QRect(0, 0, 30, 30));  // keeps columns 0..29
  EXPECT_FALSE(kept.LastPaintCopied());
  QVImagePalette another(&scene);
  another.SetDisplayProfile(LinearRgbProfileBytes());
  EXPECT_TRUE(paintPart(kept, QRect(5, 5, 10, 10), all) == paintPart(another, QRect(5, 5, 10, 10), all));
  EXPECT_TRUE(kept.LastPaintCopied());
  EXPECT_TRUE(paintPart(kept, QRect(20, 5, 20, 10), all) == paintPart(another, QRect(20, 5, 20, 10), all));
  EXPECT_FALSE(kept.LastPaintCopied());
  // Without a known version nothing is kept.
  FakeSource plain(40, 20, {1, 2, 3});
  struct Unversioned : PictureSource {
    explicit Unversioned(FakeSource& s) : source(s) {}
    PictureState GatherPictureState() override { return source.GatherPictureState(); }
    void WithDisplayImage(const std::function<void(const uint8_t*, int, int)>& fn) override {
      source.WithDisplayImage(fn);
    }
    FakeSource& source;
  } unversioned(plain);
  QVImagePalette blind(&unversioned);
  Paint(blind, plain);
  plain.Set(3, 3, {200, 100, 50});
  const QImage shown = Paint(blind, plain);
  EXPECT_FALSE(blind.LastPaintCopied());
  EXPECT_EQ(PixelAt(shown, 3, 3), (Rgb{200, 100, 50}));
}

TEST_F(PainterTest, ScreenshotOfAPaintedPicture) {
  // A gradient scene with every overlay; saved when PELORIN_SCREENS names a folder.
  FakeSource scene(320, 200, {0, 0, 0});
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) scene.Set(x, y, {x * 255 / 319, y * 255 / 199, 128});
  scene.state.zoom = 200.0;
  scene.state.crop = {15.0, 15.0, 60.0, 60.0};
  scene.state.cropMask = true;
  scene.state.cropMaskColor = MakeColorRef(40, 40, 40);
  scene.state.grid = true;
  scene.state.gridWidth = 60;
  scene.state.gridHeight = 60;
  scene.state.gridColor = MakeColorRef(255, 255, 255);
  scene.state.guidesShown = true;
  scene.state.guides = {{50.0, true}, {33.0, false}};
  scene.state.guideColor = MakeColorRef(74, 255, 255);
  scene.state.guidePattern = 1;
  scene.state.tool = 1;
  scene.state.markers = {{{314, 194, 327, 207}, MakeColorRef(255, 0, 0), true},
                         {{394, 114, 407, 127}, MakeColorRef(0, 255, 0), false}};
  scene.state.toneZones = true;
  scene.state.zones = std::make_shared<ToneZoneTable>(ToneZoneTable::FromLookup([](double level, ColorRef& c) {
    c = MakeColorRef(255, 0, 255);
    return level >= 200;
  }));
  QVImagePalette painter(&scene);
  const QImage image = Paint(painter, scene);
  EXPECT_EQ(image.size(), QSize(640, 400));
  testsupport::SaveScreen(image, "painter.png");
}

}  // namespace

namespace {

// A painter host with one of each neighbour, installed for the test's scope.
class FakePainterHost final : public PainterHost {
 public:
  FakePainterHost() { PainterHostSeam().Install(this); }
  ~FakePainterHost() override { PainterHostSeam().Remove(this); }
  std::shared_ptr<const std::vector<uint8_t>> IccProfile() override {
    return std::make_shared<const std::vector<uint8_t>>(3, uint8_t{7});
  }
  std::shared_ptr<const ToneZoneTable> ToneZones() override {
    ++zoneTables;
    return std::make_shared<const ToneZoneTable>(ToneZoneTable::FromLookup([](double level, ColorRef& c) {
      c = MakeColorRef(255, 0, 0);
      return level >= 250;
    }));
  }
  bool FocusStrip(ViewPoint& position, int& width) override {
    position = {30, 40};
    width = 8;
    return true;
  }
  ViewPoint CursorInPicture() override { return {5, 6}; }
  int zoneTables = 0;
};

// What the painter reads from the view state, and from its host.
TEST(ViewPictureSource, GathersTheViewStateAndTheHost) {
  viewtest::FakeViewStateOwner owner;
  ViewState state(owner, ViewState::Hooks{}, 0, 0, TileRenderer::Mode::kManual);
  state.zoom = 50.0;
  state.cropLeft = 10.0;
  state.cropTop = 20.0;
  state.cropWidth = 30.0;
  state.cropHeight = 40.0;
  state.gridColor = {1, 2, 3};
  state.guideColor = {74, 255, 255};
  state.cropMaskColor = {9, 8, 7};
  state.cropMaskTransparency = 200;
  state.guidePenPattern = 2;
  state.guides = {{25.0, 1}, {60.0, 0}};
  state.SetToneZones(true);
  ViewPictureSource source(state);
  FakePainterHost host;
  SamplePointList points;
  points.AddPoint(4, 4);
  points.AddPoint(8, 8);
  gSamplePoints = &points;
  const PictureState s = source.GatherPictureState();
  gSamplePoints = nullptr;
  EXPECT_EQ(s.zoom, 50.0);
  EXPECT_EQ(s.frame.rotation, 270);
  EXPECT_EQ(s.crop.left, 10.0);
  EXPECT_EQ(s.crop.height, 40.0);
  EXPECT_EQ(s.gridColor, MakeColorRef(1, 2, 3));
  EXPECT_EQ(s.guideColor, MakeColorRef(74, 255, 255));
  EXPECT_EQ(s.cropMaskColor, MakeColorRef(9, 8, 7));
  EXPECT_EQ(s.cropMaskTransparency, 200);
  EXPECT_EQ(s.guidePattern, 2);
  ASSERT_EQ(s.guides.size(), 2u);
  EXPECT_TRUE(s.guides[0].vertical);
  EXPECT_FALSE(s.guides[1].vertical);
  EXPECT_EQ(s.guides[1].position, 60.0);
  ASSERT_TRUE(s.zones);
  EXPECT_FALSE(s.zones->falseColor[249]);
  EXPECT_TRUE(s.zones->falseColor[250]);
  EXPECT_EQ(s.zones->color[255], MakeColorRef(255, 0, 0));
  // The sample points' markers, read from the list.
  ASSERT_EQ(s.markers.size(), 2u);
  EXPECT_FALSE(s.markers[0].selected);
  EXPECT_TRUE(s.markers[1].selected);
  EXPECT_EQ(s.markers[1].color, MakeColorRef(255, 255, 0));
  ASSERT_TRUE(s.profile);
  EXPECT_EQ(s.profile->size(), 3u);
  EXPECT_EQ(s.focusStrip, (ViewPoint{30, 40}));
  EXPECT_EQ(s.focusStripWidth, 8);
  EXPECT_EQ(s.cursor, (ViewPoint{5, 6}));
  // Without the tone-zone switch no table is asked for.
  state.SetToneZones(false);
  EXPECT_FALSE(source.GatherPictureState().zones);
  EXPECT_EQ(host.zoneTables, 1);
}

// A marker is the point turned and zoomed (truncated), 13 x 13 around it, in
// its slot's colour; a removed point's successor keeps its colour.
TEST(ViewPictureSource, SampleMarkersFollowTheRotationAndTheZoom) {
  SamplePointList points;
  points.AddPoint(0, 0);
  points.AddPoint(10, 20);
  points.AddPoint(30, 5);
  points.RemovePoint(0);
  struct Case {
    int rotation;
    double zoom;
    ViewPoint first, second;  // picture space of the pixels (10, 20) and (30, 5)
  };
  // Camera image 40 x 30; each pixel turned as a pixel (90: 29 - y, x).
  for (const Case& c : {Case{0, 100.0, {10, 20}, {30, 5}}, Case{0, 50.0, {5, 10}, {15, 2}},
                        Case{90, 100.0, {9, 10}, {24, 30}}, Case{180, 200.0, {58, 18}, {18, 48}},
                        Case{270, 100.0, {20, 29}, {5, 9}}}) {
    SCOPED_TRACE(testing::Message() << "rotation " << c.rotation << " zoom " << c.zoom);
    const auto markers = SampleMarkersOf(points, {40, 30, c.rotation}, c.zoom);
    ASSERT_EQ(markers.size(), 2u);
    EXPECT_EQ(markers[0].rect, (ViewRect{c.first.x - 6, c.first.y - 6, c.first.x + 7, c.first.y + 7}));
    EXPECT_EQ(markers[1].rect, (ViewRect{c.second.x - 6, c.second.y - 6, c.second.x + 7, c.second.y + 7}));
    EXPECT_EQ(markers[0].color, MakeColorRef(255, 255, 0));  // slot 1
    EXPECT_EQ(markers[1].color, MakeColorRef(0, 255, 0));    // slot 2
    EXPECT_FALSE(markers[0].selected);
    EXPECT_TRUE(markers[1].selected);
  }
}

// Without a host the painter gets none of the neighbours' parts.
TEST(ViewPictureSource, WithoutAHostDrawsNoneOfTheNeighbours) {
  viewtest::FakeViewStateOwner owner;
  ViewState state(owner, ViewState::Hooks{}, 0, 0, TileRenderer::Mode::kManual);
  state.SetToneZones(true);
  ViewPictureSource source(state);
  const PictureState s = source.GatherPictureState();
  EXPECT_FALSE(s.zones);
  EXPECT_TRUE(s.markers.empty());
  EXPECT_FALSE(s.profile);
  EXPECT_EQ(s.focusStripWidth, 0);
  EXPECT_LT(s.cursor.x, 0);
}

}  // namespace
