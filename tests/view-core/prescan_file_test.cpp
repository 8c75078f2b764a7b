// Prescan files: what a saved prescan holds for each capture channel,
// rotation, crop and sample mode (size, samples, photometric and the samples
// at every pixel, read back with the program's reader and with tiffinfo),
// the image record's fields, the base name, failures; and preview files read
// into the view's raw image.

#include "view/core/PrescanFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ViewCoreTestSupport.h"
#include "tests/support/ExternalTools.h"
#include "tests/support/TempDir.h"
#include "tests/support/TiffImages.h"

namespace {

namespace fs = std::filesystem;
using viewtest::CameraSample;
using viewtest::PlacedAt;

// The width and the line count differ on purpose of the checks: a quarter turn then gives a 12 by
// 20 image instead of 20 by 12, so swapped sides show up as a wrong size.
constexpr int kPixels = 20;  // per camera line
constexpr int kLines = 12;

uint8_t DisplayByte(int i, int t, int c) { return static_cast<uint8_t>(i * 13 + t * 7 + c * 50); }

// Buffers in display orientation for `rotation`, every pixel known by its
// camera position.
void FillBuffers(ImageBuffers& b, int rotation) {
  // A fatal assertion in a helper leaves only the helper. If allocation fails the test is marked
  // failed, but the caller goes on with unfilled buffers.
  ASSERT_EQ(b.Allocate(kLines, kPixels, 16, 0, rotation), ImageBuffers::AllocationResult::kAllocated);
  // The raw pointer is read-only in this call, so only the display bytes are filled here and the
  // raw samples need the second call below.
  b.WithImages([&](const uint16_t*, uint8_t* display, int width, int) {
    for (int t = 0; t < kLines; ++t)
      for (int i = 0; i < kPixels; ++i) {
        // PlacedAt turns a camera position into a row and column of the rotated image. The index
        // uses the width handed to the callback, not kPixels, because a quarter turn makes rows 12
        // pixels long.
        const auto at = PlacedAt(rotation, i, t, kPixels, kLines);
        for (int c = 0; c < 3; ++c) display[(size_t(at.row) * width + at.column) * 3 + c] = DisplayByte(i, t, c);
      }
  });
  b.WithNormalRawImage([&](uint16_t* raw, int width, int) {
    for (int t = 0; t < kLines; ++t)
      for (int i = 0; i < kPixels; ++i) {
        const auto at = PlacedAt(rotation, i, t, kPixels, kLines);
        for (int c = 0; c < 3; ++c) raw[(size_t(at.row) * width + at.column) * 3 + c] = CameraSample(i, t, c);
      }
  });
}

// One saved file and what it must look like. Channel 0 means all three colours and 1 to 3 a single
// one. The width and height are those after crop and rotation: the 8 by 7 crop becomes 7 by 8 at
// 90 or 270 degrees.
struct SaveCase {
  const char* name;
  int channel;
  int rotation;
  bool crop;
  PrescanSamples samples;
  bool zones;
  uint32_t width, height;  // of the file
};

// The crop at the prescan step: camera pixels 3..11 of lines 2..9.
const ViewRect kCrop{3, 2, 11, 9};

// The table does not try every combination. It pairs the options so that each sample mode is saved
// both in colour and as a single channel or cropped, and the zone colours are met with three
// channels and with one.
const SaveCase kSaveCases[] = {
    {"Colour8Rot0", 0, 0, false, PrescanSamples::kDisplay8, false, 20, 12},
    {"Colour8Rot90", 0, 90, false, PrescanSamples::kDisplay8, false, 12, 20},
    {"Colour8Rot270Crop", 0, 270, true, PrescanSamples::kDisplay8, false, 7, 8},
    {"Colour8ZonesRot180", 0, 180, false, PrescanSamples::kDisplay8, true, 20, 12},
    {"Red8Rot270", 1, 270, false, PrescanSamples::kDisplay8, false, 12, 20},
    {"Blue8ZonesCrop", 3, 0, true, PrescanSamples::kDisplay8, true, 8, 7},
    {"Raw16Rot180Crop", 0, 180, true, PrescanSamples::kRaw16, false, 8, 7},
    {"Green16Rot90", 2, 90, false, PrescanSamples::kRaw16, false, 12, 20},
    {"Curve16Rot0", 0, 0, false, PrescanSamples::kCurve16, false, 20, 12},
    {"Red16CurveRot90Crop", 1, 90, true, PrescanSamples::kCurve16, false, 7, 8},
};

// Turns a table row into save settings. The same object is later passed to Expected, so zones and
// gains used for saving and for checking cannot drift apart.
PrescanSaveSettings Settings(const SaveCase& c) {
  PrescanSaveSettings s;
  s.baseName = "Scan_07_pre";
  s.channel = c.channel;
  s.samples = c.samples;
  s.cropPrescan = c.crop;
  s.crop = kCrop;
  s.software = "Pelorin Version 7.4.0";
  s.model = "QV-Test";
  // Only the single-channel curve case is negative; the colour curve case stays positive, so both
  // directions of the curve are covered.
  s.negative = c.samples == PrescanSamples::kCurve16 && c.channel != 0;
  // The gains differ per channel so that a mix-up of channels changes the result. They enter the
  // expected value only when a tone table is used; the raw and display cases must come out without
  // them.
  s.gains = {1.5, 0.5, 1.0};
  if (c.zones) {
    // Levels 40 to 90 inclusive get the false colour. Cases without zones leave the pointer empty,
    // which Expected tests before it looks up a level.
    auto z = std::make_shared<PrescanZoneTable>();
    for (int level = 40; level <= 90; ++level) {
      z->falseColour[level] = true;
      z->colour[level] = 0x30C020;  // red 0x20, green 0xC0, blue 0x30
    }
    s.zones = z;
  }
  return s;
}

// The sample of channel c the file must hold for camera pixel (i, t).
uint16_t Expected(const SaveCase& c, const PrescanSaveSettings& s, const ToneTable* table, int i, int t, int ch) {
  if (c.samples == PrescanSamples::kDisplay8) {
    uint8_t rgb[3] = {DisplayByte(i, t, 0), DisplayByte(i, t, 1), DisplayByte(i, t, 2)};
    const int level = (rgb[0] + rgb[1] + rgb[2]) / 3;
    if (s.zones && s.zones->falseColour[level]) {
      rgb[0] = 0x20, rgb[1] = 0xC0, rgb[2] = 0x30;
    }
    return rgb[ch];
  }
  // Without a table the raw sample is expected unchanged.
  const uint16_t v = CameraSample(i, t, ch);
  if (!table) return v;
  // The gain is applied before the table and rounded half up: 3 x 0.5 = 1.5 becomes 2. With gain
  // 1.5 a sample of 60000 becomes 90000, which is limited to 65535 so that the lookup stays inside
  // the 16-bit table.
  const double g = std::floor(v * s.gains[ch] + 0.5);
  return table->word[static_cast<size_t>(std::min(g, 65535.0))];
}

// googletest builds a new fixture for each table row, so every case writes into its own temporary
// directory and the equal file names do not collide.
class PrescanSaveTest : public ::testing::TestWithParam<SaveCase> {
 protected:
  testsupport::TempDir dir_{"prescan-file"};
};

// Saves one case, reads it back and compares every sample with a value worked out from the camera
// position. The expected side never reads the buffers, so an error in filling or in saving cannot
// cancel itself out unnoticed in the comparison.
TEST_P(PrescanSaveTest, FileHoldsTheRegionChannelAndSamples) {
  const SaveCase& c = GetParam();
  ImageBuffers buffers;
  FillBuffers(buffers, c.rotation);
  const PrescanSaveSettings s = Settings(c);
  const fs::path path = dir_.Path() / "Scan_07_pre.tif";
  ASSERT_EQ(WritePrescanFile(path.string(), s, buffers, "info", "notes", "2026:12:16 06:30:00"),
            PrescanSaveResult::kSaved);

  // The curve the 16-bit samples pass: default handles, both 16 bits.
  QVToneCurve curve;
  // The curve's fields and input depth are set before BuildLut, and the table is fetched after it,
  // since the table has to reflect those settings.
  curve.negative = s.negative;
  curve.sixteenBitOutput = true;
  curve.SetInputBits(16);
  curve.BuildLut();
  const auto table = curve.GetTable();

  TIFFFile r(path.string());
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(testsupport::ReadWholeImage(r, bytes)) << TIFFReadErrorText(r.ReadError());
  const uint32_t w = r.Info().width, h = r.Info().height;
  const int bits = r.Info().bitsPerSample, spp = r.Info().samplesPerPixel;
  EXPECT_EQ(w, c.width);
  EXPECT_EQ(h, c.height);
  EXPECT_EQ(bits, c.samples == PrescanSamples::kDisplay8 ? 8 : 16);
  EXPECT_EQ(spp, c.channel == 0 ? 3 : 1);
  // In TIFF, photometric 2 is RGB and 1 is greyscale with zero as black; a single channel is
  // stored as the latter.
  EXPECT_EQ(r.Info().photometric, c.channel == 0 ? 2 : 1);

  // Every camera pixel of the region, where the rotation puts it.
  const ViewRect camera = c.crop ? kCrop : ViewRect{0, 0, kPixels, kLines};
  const ImageGeometry g = buffers.Geometry();
  // The crop is given in camera pixels but the file is in display orientation, so the rectangle is
  // turned with the full camera size before it serves as the file's origin.
  const ViewRect region = RotateImageRect(camera, c.rotation, g.cameraWidth, g.cameraHeight);
  int bad = 0;
  for (int t = camera.top; t < camera.bottom; ++t)
    for (int i = camera.left; i < camera.right; ++i) {
      const auto at = PlacedAt(c.rotation, i, t, kPixels, kLines);
      const size_t pixel = size_t(at.row - region.top) * w + (at.column - region.left);
      for (int k = 0; k < spp; ++k) {
        // A colour file has the channels in order; a single-channel file has just the chosen one,
        // so channel 3 is compared with sample index 2.
        const int ch = c.channel == 0 ? k : c.channel - 1;
        const size_t n = pixel * spp + k;
        // ReadWholeImage delivers bytes, so a 16-bit sample is put together from two of them, low
        // byte first.
        const uint16_t got = bits == 8 ? bytes[n] : uint16_t(bytes[2 * n] | bytes[2 * n + 1] << 8);
        const uint16_t want = Expected(c, s, c.samples == PrescanSamples::kCurve16 ? table.get() : nullptr, i, t, ch);
        // Every mismatch is counted but only the first five are printed, which keeps a wholly
        // wrong image from flooding the log. The count is checked after the loops.
        if (got != want && ++bad <= 5) ADD_FAILURE() << "pixel " << i << " line " << t << " channel " << ch;
      }
    }
  EXPECT_EQ(bad, 0);

  // tiffinfo gives a second opinion that does not depend on the program's own reader. It comes
  // last, so the sample comparison has already run when the tool is asked for.
  REQUIRE_TOOL("tiffinfo", "libtiff-tools");
  const auto info = testsupport::RunTool("tiffinfo " + testsupport::Quote(path), dir_.Path());
  EXPECT_EQ(info.status, 0);
  // Warnings from libtiff go to the error stream, so a file that can be read but has odd tags
  // fails here too.
  EXPECT_EQ(info.err, "");
  EXPECT_NE(info.out.find("Image Width: " + std::to_string(c.width) + " Image Length: " + std::to_string(c.height)),
            std::string::npos)
      << info.out;
  EXPECT_NE(info.out.find(c.channel == 0 ? "RGB color" : "min-is-black"), std::string::npos) << info.out;
}

// The case name becomes part of the test name, so names in the table must be unique and made of
// letters, digits and underscores only.
INSTANTIATE_TEST_SUITE_P(Cases, PrescanSaveTest, ::testing::ValuesIn(kSaveCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PrescanFileTest, RecordFields) {
  PrescanSaveSettings s;
  s.baseName = "Scan_07_pre";
  s.resolutionUnit = 3;
  s.software = "Pelorin Version 7.4.0";
  s.model = "QV-Test";
  s.profile = {1, 2, 3};
  const ViewRect region{0, 0, 5, 4};
  // Type 0 gives no description, 2 the base name, and 1 and 5 the info and notes texts joined
  // without a separator. The exposure is 3000 divided by the line time and cut to a whole number:
  // 3000 / 7 = 428.57 gives 428.
  const struct {
    int descriptionType, lineTime;
    double ev;
    const char* description;
    int16_t exposure, iso;
  } cases[] = {
      {0, 50, 0.0, nullptr, 60, 100},          // 50/3000 s: 1/60
      {2, 0, 1.0, "Scan_07_pre", 0, 200},      // line time 0: no exposure
      {1, 7, 1.58, "infonotes", 428, 200},     // 2^1.58 = 2.99: ISO 2 x 100
      {5, 1, 2.0, "infonotes", 3000, 400},
  };
  // The settings are shared by all rows and only three fields change, while the record is new each
  // time, so nothing can be left over from the row before.
  for (const auto& c : cases) {
    s.descriptionType = c.descriptionType;
    s.lineTime = c.lineTime;
    s.ev = c.ev;
    PrescanRecord r;
    BuildPrescanRecord(s, region, "info", "notes", "2026:12:16 06:30:00", r);
    EXPECT_EQ(r.info.width, 5u);
    EXPECT_EQ(r.info.height, 4u);
    if (c.description) {
      EXPECT_STREQ(r.info.description, c.description);
    } else {
      EXPECT_EQ(r.info.description, nullptr);
    }
    EXPECT_EQ(r.info.exposureDenominator, c.exposure);
    EXPECT_EQ(r.info.iso, c.iso);
    EXPECT_FALSE(r.info.exif);
    // The settings above set a resolution unit but no resolution, so 300 is the value that comes
    // from the defaults.
    EXPECT_DOUBLE_EQ(r.info.xResolution, 300.0);
    EXPECT_EQ(r.info.resolutionUnit, 3);
    EXPECT_EQ(r.info.orientation, 1);
    EXPECT_EQ(r.info.profileLength, 3u);
    EXPECT_STREQ(r.info.make, "Quorvel");
    EXPECT_STREQ(r.info.model, "QV-Test");
    EXPECT_STREQ(r.info.software, "Pelorin Version 7.4.0");
    EXPECT_STREQ(r.info.date, "2026:12:16 06:30:00");
  }
  const std::string now = PrescanDateNow();
  // The length is asserted first because the indexing below needs it. The TIFF date form, as in
  // 2026:12:16 06:30:00, has 19 characters, with a colon at index 4 and a space at index 10.
  ASSERT_EQ(now.size(), 19u);
  EXPECT_EQ(now[4], ':');
  EXPECT_EQ(now[10], ' ');
}

TEST(PrescanFileTest, BaseNameStaysInsideTheFolder) {
  // A name with a slash, a backslash or just two dots is replaced as a whole rather than trimmed,
  // and so is an empty one. A long name is cut to 63 characters before the suffix, so the result
  // has 67.
  const struct {
    std::string text, base;
  } cases[] = {
      {"Scan_07", "Scan_07_pre"},
      {"../../etc/passwd", "NeedLegalFileName_pre"},
      {"a\\b", "NeedLegalFileName_pre"},
      {"..", "NeedLegalFileName_pre"},
      {"", "NeedLegalFileName_pre"},
      {std::string(100, 'x'), std::string(63, 'x') + "_pre"},
  };
  for (const auto& c : cases) EXPECT_EQ(PrescanBaseName(c.text), c.base) << c.text;
  PrescanSaveSettings s;
  s.folder = "/data/pre";
  s.baseName = "Scan_07_pre";
  EXPECT_EQ(PrescanAutoPath(s), "/data/pre/Scan_07_pre.tif");
  // A folder with or without a trailing slash must give the same path, with no doubled separator.
  s.folder = "/data/pre/";
  EXPECT_EQ(PrescanAutoPath(s), "/data/pre/Scan_07_pre.tif");
}

TEST(PrescanFileTest, FailuresLeaveNoFileAndNameIt) {
  testsupport::TempDir dir("prescan-file-fail");
  ImageBuffers buffers;
  FillBuffers(buffers, 0);
  PrescanSaveSettings s;
  s.baseName = "x_pre";
  // An unwritable folder.
  const fs::path locked = dir.Path() / "locked";
  fs::create_directory(locked);
  // Without the write right no file can be created, but read and execute are kept so that is_empty
  // can still list the folder.
  fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
  const std::string path = (locked / "x_pre.tif").string();
  TIFFFileError error = TIFFFileError::None;
  // Root may write whatever the permission bits say, so the save would succeed there and the check
  // is skipped. The two paths below fail for any user.
  if (::access(locked.c_str(), W_OK) != 0) {  // not as root
    EXPECT_EQ(WritePrescanFile(path, s, buffers, "", "", "", &error), PrescanSaveResult::kOpenFailed);
    EXPECT_TRUE(fs::is_empty(locked));
  }
  // A folder that is a file, and one that is missing (also as root).
  const fs::path plain = dir.Path() / "plain";
  { std::ofstream(plain) << "x"; }
  for (const fs::path& p : {plain / "x_pre.tif", dir.Path() / "missing" / "x_pre.tif"}) {
    EXPECT_EQ(WritePrescanFile(p.string(), s, buffers, "", "", "", &error), PrescanSaveResult::kOpenFailed) << p;
    EXPECT_EQ(error, TIFFFileError::CreateFailed);
  }
  // Saving must not create missing folders on the way to the file.
  EXPECT_FALSE(fs::exists(dir.Path() / "missing"));
  EXPECT_EQ(PrescanSaveFailureText(PrescanSaveResult::kOpenFailed, error, path), "Could Not Open File: " + path);
  // The disk-full text is checked by passing the result and error in directly; no full disk is
  // needed.
  EXPECT_EQ(PrescanSaveFailureText(PrescanSaveResult::kWriteFailed, TIFFFileError::DiskFull, path),
            "Not enough disk space: " + path);
  // Gives the rights back before the temporary directory is removed, so that cleaning up works
  // even if a file did end up in the folder.
  fs::permissions(locked, fs::perms::owner_all);
  // No image: nothing written, nothing reported.
  ImageBuffers none;
  // These buffers were never allocated, which is a result of its own and not an open or write
  // failure.
  EXPECT_EQ(WritePrescanFile((dir.Path() / "n.tif").string(), s, none, "", "", ""), PrescanSaveResult::kNoImage);
  EXPECT_FALSE(fs::exists(dir.Path() / "n.tif"));
  // A crop outside the image leaves nothing to save.
  s.cropPrescan = true;
  s.crop = {30, 20, 40, 30};
  EXPECT_EQ(WritePrescanFile((dir.Path() / "c.tif").string(), s, buffers, "", "", ""), PrescanSaveResult::kNoImage);
}

// ---------------------------------------------------------------------------
// Preview files.

struct PreviewFixture {
  // Builds a view state over fake owners, with a camera that reports the given size at 16 bits.
  // The curve is made first because the owner's maps hook reads it.
  explicit PreviewFixture(int lines = kLines, int pixels = kPixels) {
    curve = viewtest::DisplayCurve(false);
    ViewState::Hooks h;
    h.captureGeometry = [lines, pixels](int& l, int& p, int& b) { l = lines, p = pixels, b = 16; };
    h.extraLines = [] { return 0; };
    // The hook captures this, so a fixture has to stay where it was built; a copy or move would
    // leave it pointing at the old object.
    owner.maps = [this] { return curve->Maps(); };
    state = std::make_unique<ViewState>(owner, h, 0, 0, TileRenderer::Mode::kManual);
    owner.Attach(*state);
  }
  // A camera-orientation file of the given size and bits.
  std::string WriteFile(const std::string& name, uint32_t w, uint32_t h, int bits, int spp) {
    // The 8-bit file keeps the high byte of each camera sample; the 16-bit file stores both bytes,
    // low one first.
    const TIFFImageInfo i = testsupport::PlainImage(w, h, bits, spp);
    std::vector<uint8_t> px;
    for (uint32_t t = 0; t < h; ++t)
      for (uint32_t x = 0; x < w; ++x)
        for (int c = 0; c < spp; ++c) {
          const uint16_t v = CameraSample(int(x), int(t), c);
          if (bits == 8) {
            px.push_back(static_cast<uint8_t>(v >> 8));
          } else {
            px.push_back(static_cast<uint8_t>(v)), px.push_back(static_cast<uint8_t>(v >> 8));
          }
        }
    const std::string path = (dir.Path() / name).string();
    TIFFFile f(path);
    // The calls are chained so that a failed step stops the rest. The expectation is not fatal:
    // the path is returned either way, and a later load then fails as well.
    EXPECT_TRUE(f.Open(i) && f.Write(px.size(), px.data()) && f.Close());
    return path;
  }
  // Members are destroyed in reverse order, so the state goes before the curve and the owner it
  // was built on, and the directory goes last.
  testsupport::TempDir dir{"preview"};
  viewtest::FakeViewHost host;
  viewtest::FakeViewStateOwner owner;
  std::unique_ptr<ColorCorrectingToneCurve> curve;
  std::unique_ptr<ViewState> state;
};

TEST(PreviewFileTest, LoadedIntoTheRawImageAtTheViewsRotation) {
  // 12 lines; 600, read in bands of 256 lines; 70,000, 8.4 MB of raw image,
  // where the next band is read while one is placed by several threads.
  for (const auto& [bits, lines] : {std::pair{16, kLines}, std::pair{8, kLines}, std::pair{16, 600}, std::pair{8, 600},
                                    std::pair{16, 70000}, std::pair{8, 70000}}) {
    for (const int rotation : {270, 0, 90, 180}) {
      SCOPED_TRACE(std::to_string(bits) + " bits, " + std::to_string(lines) + " lines, rotation " +
                   std::to_string(rotation));
      PreviewFixture f(lines);
      // The rotation is set before the buffers are allocated, so the loader meets buffers already
      // laid out for it and has to place camera lines into the turned image.
      f.state->SetRotation(rotation);
      ASSERT_TRUE(f.state->AllocatePrescanBuffers());
      const std::string path = f.WriteFile("PreviewPic.TIF", kPixels, lines, bits, 3);
      EXPECT_EQ(LoadPreviewFile(path, lines, kPixels, 16, *f.state), PreviewLoadResult::kLoaded);
      // Loading must leave the view's rotation alone; the file is always in camera orientation.
      EXPECT_EQ(f.state->GetRotation(), rotation);
      int bad = 0;
      for (int t = 0; t < lines; ++t)
        for (int i = 0; i < kPixels; ++i) {
          const auto at = PlacedAt(rotation, i, t, kPixels, lines);
          uint16_t rgb[3] = {};
          ASSERT_TRUE(f.state->Buffers().GetRawPixel(at.row, at.column, rgb));
          for (int c = 0; c < 3; ++c) {
            const uint16_t v = CameraSample(i, t, c);
            // Eight-bit samples are widened by 257, which repeats the byte and maps 255 to 65535.
            // A sample of 0x1234 was written as 0x12 and has to read back as 0x1212.
            const uint16_t want = bits == 16 ? v : static_cast<uint16_t>((v >> 8) * 257);
            if (rgb[c] != want && ++bad <= 5) ADD_FAILURE() << "pixel " << i << " line " << t << " channel " << c;
          }
        }
      EXPECT_EQ(bad, 0);
    }
  }
}

TEST(PreviewFileTest, RefusedFiles) {
  PreviewFixture f;
  ASSERT_TRUE(f.state->AllocatePrescanBuffers());
  const std::string good = f.WriteFile("good.tif", kPixels, kLines, 16, 3);
  // Each row differs from a loadable request in one respect: width, line count, channel count,
  // camera bits, or a path that is missing or is a directory. The result then shows which
  // condition was hit.
  const struct {
    std::string path;
    int lines, pixels, bits;
    PreviewLoadResult result;
  } cases[] = {
      {f.WriteFile("wide.tif", kPixels + 1, kLines, 16, 3), kLines, kPixels, 16, PreviewLoadResult::kNotCompatible},
      {f.WriteFile("short.tif", kPixels, kLines - 1, 16, 3), kLines, kPixels, 16, PreviewLoadResult::kNotCompatible},
      {f.WriteFile("grey.tif", kPixels, kLines, 16, 1), kLines, kPixels, 16, PreviewLoadResult::kNotCompatible},
      {good, kLines, kPixels, 0, PreviewLoadResult::kNotCompatible},  // no camera geometry
      {(f.dir.Path() / "missing.tif").string(), kLines, kPixels, 16, PreviewLoadResult::kUnreadable},
      {f.dir.Path().string(), kLines, kPixels, 16, PreviewLoadResult::kUnreadable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(LoadPreviewFile(c.path, c.lines, c.pixels, c.bits, *f.state), c.result);
    // The array starts at 1 so that reading 0 proves the pixel was really fetched and the new raw
    // image is still blank. All rows share one state, so a change made by one would also show in
    // the next.
    uint16_t rgb[3] = {1, 1, 1};
    ASSERT_TRUE(f.state->Buffers().GetRawPixel(0, 0, rgb));
    EXPECT_EQ(rgb[0], 0) << "a refused file changed the image";
  }
  // Without raw buffers there is nothing to read into.
  PreviewFixture empty;
  // The file itself is loadable and lies in the first fixture's directory, which still exists
  // here. Only the missing AllocatePrescanBuffers call can cause the refusal.
  EXPECT_EQ(LoadPreviewFile(good, kLines, kPixels, 16, *empty.state), PreviewLoadResult::kNoRawImage);
  EXPECT_EQ(PreviewNotCompatibleText("/p/a.tif"), "The file /p/a.tif is not a compatible preview.");
  EXPECT_EQ(PreviewNotReadText("/p/a.tif"), "The file /p/a.tif could not be read.");
}

// A prescan saved in camera orientation (16 raw bits, or the 8-bit display
// image) and loaded back as a preview at each insert direction is the saved
// picture turned as the buffers turn their images.  Sizes that are no
// multiple of the bands read or of the pieces turned, and sizes that are
// (1280 and 1600 pixels are whole tiles of a quarter turn at both depths,
// 1024 lines whole bands), below and above the size that several threads
// place.
TEST(PreviewFileTest, LoadedPreviewEqualsTheSavedPrescan) {
  // The product wraps at 16 bits. Because 40503 is odd, a value returns only after 65536 samples;
  // the first three are 17, 40520 and 15487.
  const auto rawSample = [](size_t k) { return static_cast<uint16_t>(k * 40503u + 17); };
  // Seven times the index alone would repeat every 256 samples. The added quotient shifts the
  // pattern, so index 256 gives 1 where index 0 gives 0, and a misplaced block is noticed.
  const auto displayByte = [](size_t k) { return static_cast<uint8_t>(k * 7 + k / 251); };
  testsupport::TempDir dir{"roundtrip"};
  for (const auto& [pixels, lines] :
       {std::pair{97, 131}, std::pair{1411, 1003}, std::pair{1280, 1024}, std::pair{1600, 1024}}) {
    for (const int bits : {16, 8}) {
      // The prescan, saved at rotation 0: every sample differs from its neighbours.
      ImageBuffers source;
      ASSERT_EQ(source.Allocate(lines, pixels, 16, 0, 0), ImageBuffers::AllocationResult::kAllocated);
      const size_t samples = size_t(pixels) * lines * 3;
      source.WithImages([&](const uint16_t*, uint8_t* display, int, int) {
        for (size_t k = 0; k < samples; ++k) display[k] = displayByte(k);
      });
      source.WithNormalRawImage([&](uint16_t* raw, int, int) {
        for (size_t k = 0; k < samples; ++k) raw[k] = rawSample(k);
      });
      PrescanSaveSettings s;
      s.samples = bits == 16 ? PrescanSamples::kRaw16 : PrescanSamples::kDisplay8;
      // The name holds only the depth, so each new size overwrites the file of the size before.
      // All four rotations of one size load the same file.
      const std::string path = (dir.Path() / ("saved" + std::to_string(bits) + "_pre.tif")).string();
      ASSERT_EQ(WritePrescanFile(path, s, source, "", "", ""), PrescanSaveResult::kSaved);
      for (const int rotation : {0, 90, 180, 270}) {
        SCOPED_TRACE(std::to_string(pixels) + " x " + std::to_string(lines) + ", " + std::to_string(bits) +
                     " bits, rotation " + std::to_string(rotation));
        // The saved samples (8 bits x 257) turned by the buffers' own turn.
        ImageBuffers expected;
        // The reference is filled in camera order at rotation 0 and only then turned by
        // SetRotation. The loader writes into an image that is already turned, so the two results
        // come about in different ways.
        ASSERT_EQ(expected.Allocate(lines, pixels, 16, 0, 0), ImageBuffers::AllocationResult::kAllocated);
        expected.WithNormalRawImage([&](uint16_t* raw, int, int) {
          for (size_t k = 0; k < samples; ++k)
            raw[k] = bits == 16 ? rawSample(k) : static_cast<uint16_t>(displayByte(k) * 257);
        });
        ASSERT_TRUE(expected.SetRotation(rotation));
        PreviewFixture f(lines, pixels);
        f.state->SetRotation(rotation);
        ASSERT_TRUE(f.state->AllocatePrescanBuffers());
        ASSERT_EQ(LoadPreviewFile(path, lines, pixels, 16, *f.state), PreviewLoadResult::kLoaded);
        const ImageGeometry g = expected.Geometry();
        // Equal widths are asserted before the copy, since one rectangle is used for both images
        // and a difference in shape would make the sample comparison meaningless.
        ASSERT_EQ(f.state->Buffers().Geometry().displayWidth, g.displayWidth);
        const ViewRect whole{0, 0, g.displayWidth, g.displayHeight};
        std::vector<uint16_t> want(samples), got(samples);
        ASSERT_TRUE(expected.CopyRaw(false, whole, want.data()));
        ASSERT_TRUE(f.state->Buffers().CopyRaw(false, whole, got.data()));
        const auto bad = std::mismatch(want.begin(), want.end(), got.begin());
        // The offset counts samples, so dividing by 3 gives the pixel, which is then split into
        // row and column. At a width of 97, offset 300 is pixel 100: row 1, column 3.
        EXPECT_TRUE(bad.first == want.end())
            << "first difference at row " << (bad.first - want.begin()) / 3 / g.displayWidth << " column "
            << (bad.first - want.begin()) / 3 % g.displayWidth;
      }
    }
  }
}

// A prescan saved as 16 raw bits at rotation 0 is a preview file.
TEST(PreviewFileTest, SavedRawPrescanLoadsAsPreview) {
  PreviewFixture f;
  f.state->SetRotation(0);
  ASSERT_TRUE(f.state->AllocatePrescanBuffers());
  ImageBuffers source;
  FillBuffers(source, 0);
  PrescanSaveSettings s;
  s.samples = PrescanSamples::kRaw16;
  const std::string path = (f.dir.Path() / "saved_pre.tif").string();
  ASSERT_EQ(WritePrescanFile(path, s, source, "", "", ""), PrescanSaveResult::kSaved);
  // Unlike the other tests, the rotation changes after the buffers were allocated, so the load has
  // to follow the view's present rotation and not the one at allocation.
  f.state->SetRotation(90);
  ASSERT_EQ(LoadPreviewFile(path, kLines, kPixels, 16, *f.state), PreviewLoadResult::kLoaded);
  uint16_t rgb[3];
  const auto at = PlacedAt(90, 5, 7, kPixels, kLines);
  ASSERT_TRUE(f.state->Buffers().GetRawPixel(at.row, at.column, rgb));
  EXPECT_EQ(rgb[2], CameraSample(5, 7, 2));
}

}  // namespace
