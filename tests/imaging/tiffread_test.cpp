// TIFFFile's reading: every kind of file the program writes reads back with
// its size, fields and samples; files libtiff's tools write (tiffcp in the
// other byte order, raw2tiff) read the same; and a table of damaged files,
// one fault each, is refused with its reason and never read out of bounds.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "imaging/TIFFFile.h"
#include "platform/Sanitizers.h"
#include "tests/support/ExternalTools.h"
#include "tests/support/TempDir.h"
#include "tests/support/TiffImages.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using testsupport::Quote;
using testsupport::RunTool;

Bytes ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteBytes(const fs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Pixel bytes of an image: a pattern that differs in every byte position.
Bytes Pixels(const TIFFImageInfo& info) {
  Bytes b(TIFFFile::PixelBytes(info.width, info.height, info.bitsPerSample, info.samplesPerPixel));
  uint32_t x = info.width * 7919u + info.height;
  for (auto& v : b) {
    x = x * 1664525u + 1013904223u;
    v = static_cast<uint8_t>(x >> 24);
  }
  return b;
}

bool Write(const fs::path& path, const TIFFImageInfo& info, const Bytes& pixels) {
  TIFFFile f(path.string());
  return f.Open(info) && f.Write(pixels.size(), pixels.data()) && f.Close();
}

TIFFImageInfo Image(uint32_t w, uint32_t h, int bits, int samples) {
  return testsupport::PlainImage(w, h, bits, samples);
}

using testsupport::kTestProfile;

// ---------------------------------------------------------------------------
// The program's own files.

struct OwnCase {
  const char* name;
  std::function<void(TIFFImageInfo&)> fill;
};

void Prescan(TIFFImageInfo& i) { testsupport::FillPrescanFields(i); }
void Retrieval(TIFFImageInfo& i) { testsupport::FillRetrievalFields(i); }
void Dng(TIFFImageInfo& i) { testsupport::FillDngFields(i); }

class OwnFilesTest : public ::testing::TestWithParam<OwnCase> {
 protected:
  testsupport::TempDir dir_{"tiffread"};
};

const OwnCase kOwnCases[] = {
    {"Grey8", [](TIFFImageInfo& i) { i = Image(31, 17, 8, 1); }},
    {"Grey16", [](TIFFImageInfo& i) { i = Image(17, 31, 16, 1); }},
    {"Rgb8", [](TIFFImageInfo& i) { i = Image(33, 9, 8, 3); }},
    {"Rgb16Prescan", [](TIFFImageInfo& i) { i = Image(40, 24, 16, 3), Prescan(i); }},
    {"Rgb8Prescan", [](TIFFImageInfo& i) { i = Image(24, 40, 8, 3), Prescan(i); }},
    {"Red8Prescan", [](TIFFImageInfo& i) { i = Image(24, 40, 8, 1), Prescan(i); }},
    {"Rgb16Retrieval", [](TIFFImageInfo& i) { i = Image(64, 3, 16, 3), Retrieval(i); }},
    {"Grey8Retrieval", [](TIFFImageInfo& i) { i = Image(5, 64, 8, 1), Retrieval(i); }},
    {"RgbDng", [](TIFFImageInfo& i) { i = Image(16, 16, 16, 3), Dng(i); }},
    {"GreyDng", [](TIFFImageInfo& i) { i = Image(16, 8, 16, 1), Dng(i), i.illuminant1 = 0; }},
    // 200000 bytes: read in pieces of 65536, 65536, 65536 and 3392 bytes.
    {"PiecesOfTheStrip", [](TIFFImageInfo& i) { i = Image(400, 500, 8, 1); }},
};

TEST_P(OwnFilesTest, ReadsBackSizeFieldsAndSamples) {
  TIFFImageInfo in;
  GetParam().fill(in);
  const Bytes pixels = Pixels(in);
  const fs::path path = dir_.Path() / "own.tif";
  ASSERT_TRUE(Write(path, in, pixels));

  TIFFFile r(path.string());
  uint32_t w = 0, h = 0;
  int16_t bits = 0, spp = 0;
  ASSERT_TRUE(r.GetInfo(w, h, bits, spp)) << TIFFReadErrorText(r.ReadError());
  EXPECT_EQ(w, in.width);
  EXPECT_EQ(h, in.height);
  EXPECT_EQ(bits, in.bitsPerSample);
  EXPECT_EQ(spp, in.samplesPerPixel);

  Bytes out(pixels.size() + 16, 0xA5);
  ASSERT_TRUE(r.ReadPixels(out.data(), pixels.size())) << TIFFReadErrorText(r.ReadError());
  EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), out.begin()));
  EXPECT_EQ(Bytes(out.end() - 16, out.end()), Bytes(16, 0xA5)) << "written past the size given";

  const TIFFImageInfo& got = r.Info();
  EXPECT_EQ(got.byteOrder, 0x4949);
  EXPECT_EQ(got.photometric, in.photometric);
  EXPECT_EQ(got.sampleCount, in.width * in.height * uint32_t(in.samplesPerPixel));
  EXPECT_EQ(got.stripByteCount, pixels.size());
  EXPECT_EQ(got.planarConfiguration, 1);
  EXPECT_DOUBLE_EQ(got.xResolution, 300.0);
  EXPECT_DOUBLE_EQ(got.yResolution, 300.0);
  EXPECT_EQ(got.resolutionUnit, 2);
  EXPECT_EQ(got.orientation, in.orientation);
  auto text = [](const char* t) { return std::string(t ? t : "(none)"); };
  EXPECT_EQ(text(got.description), text(in.description));
  EXPECT_EQ(text(got.make), text(in.make));
  EXPECT_EQ(text(got.model), text(in.model));
  EXPECT_EQ(text(got.software), text(in.software));
  EXPECT_EQ(text(got.date), text(in.date));
  EXPECT_EQ(text(got.uniqueCameraModel), text(in.uniqueCameraModel));
  EXPECT_EQ(text(got.cameraSerialNumber), text(in.cameraSerialNumber));
  ASSERT_EQ(got.profileLength, in.profileLength);
  if (in.profile) {
    EXPECT_EQ(std::memcmp(got.profile, in.profile, in.profileLength), 0);
  }
  if (in.exif) {
    EXPECT_EQ(got.exposureDenominator, in.exposureDenominator);  // 1/60 s gives 60
    EXPECT_EQ(got.iso, in.iso);
    EXPECT_EQ(got.exifVersion, 0x3230);  // "0220": its low half in the file's order
    EXPECT_EQ(got.colorSpace, 65535);
    ASSERT_EQ(got.makerNoteLength, in.makerNoteLength);
    EXPECT_EQ(std::memcmp(got.makerNote, in.makerNote, in.makerNoteLength), 0);
    EXPECT_EQ(text(got.userComment), text(in.userComment));
  } else {
    EXPECT_EQ(got.exposureDenominator, 0);
    EXPECT_EQ(got.userComment, nullptr);
  }
}

INSTANTIATE_TEST_SUITE_P(Files, OwnFilesTest, ::testing::ValuesIn(kOwnCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A file read and written again by the same object keeps its comment's raw
// bytes (character code included), whatever text the new record holds.
TEST(TIFFReadTest, ReadCommentIsWrittenAgainWhole) {
  testsupport::TempDir dir("tiffread");
  TIFFImageInfo in = Image(4, 4, 8, 3);
  Retrieval(in);
  const Bytes pixels = Pixels(in);
  const fs::path path = dir.Path() / "a.tif";
  ASSERT_TRUE(Write(path, in, pixels));
  TIFFFile f(path.string());
  uint32_t w, h;
  int16_t b, s;
  ASSERT_TRUE(f.GetInfo(w, h, b, s));
  TIFFImageInfo again = f.Info();
  again.exif = true;
  again.userComment = "replaced";
  ASSERT_TRUE(f.Open(again) && f.Write(pixels.size(), pixels.data()) && f.Close());
  TIFFFile r(path.string());
  ASSERT_TRUE(r.GetInfo(w, h, b, s));
  EXPECT_STREQ(r.Info().userComment, "Notes of the image");
}

// ---------------------------------------------------------------------------
// Files of libtiff's tools.

class LibtiffFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_TOOL("tiffcp", "libtiff-tools");
    REQUIRE_TOOL("raw2tiff", "libtiff-tools");
  }
  testsupport::TempDir dir_{"tiffread-libtiff"};
};

// tiffcp turns our files into big- and little-endian files of its own
// layout (texts inline where they fit, other value order); they read back
// the same, 16-bit samples in the machine's order, 8-bit ones unchanged.
TEST_F(LibtiffFilesTest, TiffcpCopiesInEitherByteOrderReadTheSame) {
  for (const int bits : {8, 16}) {
    for (const char* order : {"-B", "-L"}) {
      SCOPED_TRACE(std::to_string(bits) + " bits " + order);
      TIFFImageInfo in = Image(37, 21, bits, 3);
      Prescan(in);
      in.model = "Q";  // 2 bytes: libtiff keeps it in the entry
      const Bytes pixels = Pixels(in);
      const fs::path ours = dir_.Path() / "ours.tif", copy = dir_.Path() / "copy.tif";
      ASSERT_TRUE(Write(ours, in, pixels));
      fs::remove(copy);
      const auto run = RunTool("tiffcp -c none -r 100000 " + std::string(order) + " " + Quote(ours) + " " +
                                   Quote(copy), dir_.Path());
      ASSERT_EQ(run.status, 0) << run.err;
      const Bytes file = ReadAll(copy);
      ASSERT_GE(file.size(), 8u);
      EXPECT_EQ(file[0], order[1] == 'B' ? 'M' : 'I');

      TIFFFile r(copy.string());
      Bytes out;
      ASSERT_TRUE(testsupport::ReadWholeImage(r, out)) << TIFFReadErrorText(r.ReadError());
      EXPECT_EQ(out, pixels);
      EXPECT_EQ(r.Info().byteOrder, order[1] == 'B' ? 0x4D4D : 0x4949);
      EXPECT_STREQ(r.Info().make, "Quorvel");
      EXPECT_STREQ(r.Info().model, "Q");
      EXPECT_STREQ(r.Info().description, "Scan_07_pre");
      EXPECT_EQ(r.Info().profileLength, sizeof kTestProfile);
      EXPECT_DOUBLE_EQ(r.Info().xResolution, 300.0);
    }
  }
}

// tiffcp's defaults cut the image into strips of about 8 KB; compression and
// separate planes are refused, not misread.
TEST_F(LibtiffFilesTest, TiffcpLayoutsTheReaderCannotTakeAreRefused) {
  const struct {
    const char* options;
    TIFFReadError error;
  } cases[] = {
      {"-c none -r 4", TIFFReadError::Strip},
      {"-c lzw -r 100000", TIFFReadError::Compressed},
      {"-c zip -r 100000", TIFFReadError::Compressed},
      {"-c none -p separate -r 100000", TIFFReadError::Planar},
      {"-c none -f lsb2msb -r 100000", TIFFReadError::FillOrder},
  };
  const TIFFImageInfo in = Image(64, 48, 8, 3);
  const fs::path ours = dir_.Path() / "ours.tif";
  ASSERT_TRUE(Write(ours, in, Pixels(in)));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    const fs::path copy = dir_.Path() / "copy.tif";
    fs::remove(copy);
    const auto run = RunTool("tiffcp " + std::string(c.options) + " " + Quote(ours) + " " + Quote(copy), dir_.Path());
    ASSERT_EQ(run.status, 0) << run.err;
    TIFFFile r(copy.string());
    Bytes out;
    EXPECT_FALSE(testsupport::ReadWholeImage(r, out));
    EXPECT_EQ(r.ReadError(), c.error) << TIFFReadErrorText(r.ReadError());
  }
}

// raw2tiff writes a file that libtiff alone made (one strip when asked,
// with a SampleFormat entry); in reverse bit order it is refused, signed
// samples too.
TEST_F(LibtiffFilesTest, Raw2tiffFileReads) {
  const TIFFImageInfo in = Image(50, 30, 16, 3);
  const Bytes pixels = Pixels(in);
  const fs::path raw = dir_.Path() / "in.raw", tif = dir_.Path() / "raw2tiff.tif";
  WriteBytes(raw, pixels);
  const std::string args = "-w 50 -l 30 -b 3 -p rgb -c none -r 30 ";
  auto make = [&](const std::string& options) {
    fs::remove(tif);
    const auto run = RunTool("raw2tiff " + args + options + " " + Quote(raw) + " " + Quote(tif), dir_.Path());
    EXPECT_EQ(run.status, 0) << run.err;
  };
  make("-M -d short");
  TIFFFile r(tif.string());
  Bytes out;
  ASSERT_TRUE(testsupport::ReadWholeImage(r, out)) << TIFFReadErrorText(r.ReadError());
  EXPECT_EQ(out, pixels);
  EXPECT_EQ(r.Info().photometric, 2);

  make("-L -d short");
  EXPECT_FALSE(testsupport::ReadWholeImage(r, out));
  EXPECT_EQ(r.ReadError(), TIFFReadError::FillOrder);
  make("-M -d sshort");
  EXPECT_FALSE(testsupport::ReadWholeImage(r, out));
  EXPECT_EQ(r.ReadError(), TIFFReadError::SampleFormat);
}

// ---------------------------------------------------------------------------
// Damaged files, one fault each.

// Our 16-bit RGB file with EXIF, and where its entries stand.
struct Sample {
  Bytes file;
  Bytes pixels;
  static constexpr uint32_t kIfd0 = 8;

  Sample() {
    TIFFImageInfo in = Image(6, 4, 16, 3);
    Retrieval(in);
    pixels = Pixels(in);
    testsupport::TempDir dir("tiffread-sample");
    const fs::path p = dir.Path() / "s.tif";
    EXPECT_TRUE(Write(p, in, pixels));
    file = ReadAll(p);
  }
  uint16_t Get16(size_t at) const { return static_cast<uint16_t>(file.at(at) | file.at(at + 1) << 8); }
  uint32_t Get32(size_t at) const { return Get16(at) | uint32_t(Get16(at + 2)) << 16; }
  void Put16(size_t at, uint16_t v) {
    file.at(at) = static_cast<uint8_t>(v);
    file.at(at + 1) = static_cast<uint8_t>(v >> 8);
  }
  void Put32(size_t at, uint32_t v) {
    Put16(at, static_cast<uint16_t>(v));
    Put16(at + 2, static_cast<uint16_t>(v >> 16));
  }
  // The file offset of the entry of `tag` in the directory at `ifd`.
  size_t Entry(uint16_t tag, uint32_t ifd = kIfd0) const {
    const uint16_t n = Get16(ifd);
    for (size_t k = 0; k < n; ++k)
      if (Get16(ifd + 2 + 12 * k) == tag) return ifd + 2 + 12 * k;
    ADD_FAILURE() << "no entry " << tag;
    return 0;
  }
  uint32_t ExifIfd() const { return Get32(Entry(tifftag::kExifIFD) + 8); }
  void SetType(uint16_t tag, uint16_t type) { Put16(Entry(tag) + 2, type); }
  void SetCount(uint16_t tag, uint32_t count) { Put32(Entry(tag) + 4, count); }
  void SetValue(uint16_t tag, uint32_t value) { Put32(Entry(tag) + 8, value); }
};

struct DamageCase {
  const char* name;
  std::function<void(Sample&)> damage;
  TIFFReadError error;
};

const DamageCase kDamage[] = {
    {"HeaderOf7Bytes", [](Sample& s) { s.file.resize(7); }, TIFFReadError::ShortHeader},
    {"Empty", [](Sample& s) { s.file.clear(); }, TIFFReadError::ShortHeader},
    {"Version43", [](Sample& s) { s.Put16(2, 43); }, TIFFReadError::Version},
    {"BigTiffVersion", [](Sample& s) { s.Put16(2, 43), s.Put16(4, 8); }, TIFFReadError::Version},
    {"ByteOrderIM", [](Sample& s) { s.file[1] = 'M'; }, TIFFReadError::ByteOrder},
    {"ByteOrderXX", [](Sample& s) { s.file[0] = s.file[1] = 'X'; }, TIFFReadError::ByteOrder},
    {"Ifd0Odd", [](Sample& s) { s.Put32(4, 9); }, TIFFReadError::DirectoryOffset},
    {"Ifd0InHeader", [](Sample& s) { s.Put32(4, 0); }, TIFFReadError::DirectoryOffset},
    {"Ifd0PastEnd", [](Sample& s) { s.Put32(4, 0xFFFFFFFE); }, TIFFReadError::DirectoryOffset},
    {"Ifd0AtLastByte", [](Sample& s) { s.Put32(4, static_cast<uint32_t>(s.file.size() & ~size_t{1})); },
     TIFFReadError::DirectoryOffset},
    {"EntriesPastEnd", [](Sample& s) { s.Put16(8, 0xFFFF); }, TIFFReadError::EntriesPastEnd},
    {"EntriesCutOff", [](Sample& s) { s.file.resize(8 + 2 + 12 * 3); }, TIFFReadError::EntriesPastEnd},
    {"BitsAreaPastEnd", [](Sample& s) { s.SetValue(tifftag::kBitsPerSample, 0xFFFFFFF0); },
     TIFFReadError::ValuePastEnd},
    {"BitsAreaOverflowsOffset", [](Sample& s) { s.SetValue(tifftag::kBitsPerSample, 0xFFFFFFFE); },
     TIFFReadError::ValuePastEnd},
    {"DescriptionPastEnd", [](Sample& s) { s.SetValue(tifftag::kImageDescription, uint32_t(s.file.size()) - 4); },
     TIFFReadError::ValuePastEnd},
    {"DescriptionOfTheCap", [](Sample& s) { s.SetCount(tifftag::kImageDescription, TIFFFile::kMaxTextBytes); },
     TIFFReadError::ValuePastEnd},
    {"ProfileCountHuge", [](Sample& s) { s.SetCount(tifftag::kInterColorProfile, 0x80000000); },
     TIFFReadError::ValuePastEnd},
    // Two entries of one tag: which to believe is a guess, and a file of
    // thousands naming one large block would be copied thousands of times.
    {"WidthTwice", [](Sample& s) { s.Put16(s.Entry(tifftag::kNewSubfileType), tifftag::kImageWidth); },
     TIFFReadError::RepeatedTag},
    {"ProfileTwice",
     [](Sample& s) {
       const size_t first = s.Entry(tifftag::kNewSubfileType), profile = s.Entry(tifftag::kInterColorProfile);
       std::copy(s.file.begin() + profile, s.file.begin() + profile + 12, s.file.begin() + first);
     },
     TIFFReadError::RepeatedTag},
    // 5,000 descriptions naming one block: refused at the second.
    {"OneBlockNamedByThousandsOfEntries", [](Sample& s) { s.file = testsupport::RepeatedBlockTiff(6, 4, 5000, 4096); },
     TIFFReadError::RepeatedTag},
    // Two tags naming one block that fills the file: more bytes to copy than
    // the file holds.
    {"ProfileAndDescriptionShareABlock",
     [](Sample& s) {
       const uint32_t block = uint32_t(s.file.size()) / 2 + 2;
       s.SetValue(tifftag::kInterColorProfile, 8), s.SetCount(tifftag::kInterColorProfile, block);
       s.SetValue(tifftag::kImageDescription, 8), s.SetCount(tifftag::kImageDescription, block);
     },
     TIFFReadError::ValuesOverlap},
    {"ResolutionPastEnd", [](Sample& s) { s.SetValue(tifftag::kXResolution, uint32_t(s.file.size()) - 6); },
     TIFFReadError::ValuePastEnd},
    // 0x80000001 SHORTs: 2 bytes when the size is taken in 32 bits.
    {"BitsCountOverflows", [](Sample& s) { s.SetCount(tifftag::kBitsPerSample, 0x80000001); },
     TIFFReadError::SamplesPerPixel},
    {"WidthAsText", [](Sample& s) { s.SetType(tifftag::kImageWidth, tifftag::kAscii); }, TIFFReadError::WrongType},
    {"LengthAsRational", [](Sample& s) { s.SetType(tifftag::kImageLength, tifftag::kRational); },
     TIFFReadError::WrongType},
    {"LengthCount2", [](Sample& s) { s.SetCount(tifftag::kImageLength, 2); }, TIFFReadError::WrongType},
    {"BitsAsLong", [](Sample& s) { s.SetType(tifftag::kBitsPerSample, tifftag::kLong); }, TIFFReadError::WrongType},
    {"SamplesAsLong", [](Sample& s) { s.SetType(tifftag::kSamplesPerPixel, tifftag::kLong); },
     TIFFReadError::WrongType},
    {"StripOffsetsAsRational", [](Sample& s) { s.SetType(tifftag::kStripOffsets, tifftag::kRational); },
     TIFFReadError::WrongType},
    {"StripOffsetsUnknownType", [](Sample& s) { s.SetType(tifftag::kStripOffsets, 99); }, TIFFReadError::WrongType},
    {"CompressionAsLong", [](Sample& s) { s.SetType(tifftag::kCompression, tifftag::kLong); },
     TIFFReadError::WrongType},
    {"Lzw", [](Sample& s) { s.SetValue(tifftag::kCompression, 5); }, TIFFReadError::Compressed},
    {"PackBits", [](Sample& s) { s.SetValue(tifftag::kCompression, 32773); }, TIFFReadError::Compressed},
    {"Planar", [](Sample& s) { s.SetValue(tifftag::kPlanarConfiguration, 2); }, TIFFReadError::Planar},
    {"PlanarUnknown", [](Sample& s) { s.SetValue(tifftag::kPlanarConfiguration, 7); }, TIFFReadError::Planar},
    {"Bits12",
     [](Sample& s) {
       for (int k = 0; k < 3; ++k) s.Put16(s.Get32(s.Entry(258) + 8) + 2 * k, 12);
     },
     TIFFReadError::BitsPerSample},
    {"Bits32",
     [](Sample& s) {
       for (int k = 0; k < 3; ++k) s.Put16(s.Get32(s.Entry(258) + 8) + 2 * k, 32);
     },
     TIFFReadError::BitsPerSample},
    {"BitsDiffer", [](Sample& s) { s.Put16(s.Get32(s.Entry(258) + 8) + 2, 8); }, TIFFReadError::BitsPerSample},
    {"Samples4", [](Sample& s) { s.SetValue(tifftag::kSamplesPerPixel, 4); }, TIFFReadError::SamplesPerPixel},
    {"Samples0", [](Sample& s) { s.SetValue(tifftag::kSamplesPerPixel, 0); }, TIFFReadError::SamplesPerPixel},
    {"BitsCount1For3Samples", [](Sample& s) { s.SetCount(tifftag::kBitsPerSample, 1), s.SetValue(258, 16); },
     TIFFReadError::SamplesPerPixel},
    {"Width0", [](Sample& s) { s.SetValue(tifftag::kImageWidth, 0); }, TIFFReadError::NoImage},
    {"NoImageLength", [](Sample& s) { s.Put16(s.Entry(tifftag::kImageLength), 65000); }, TIFFReadError::NoImage},
    {"NoStripOffsets", [](Sample& s) { s.Put16(s.Entry(tifftag::kStripOffsets), 65001); }, TIFFReadError::NoImage},
    {"TwoStrips", [](Sample& s) { s.SetCount(tifftag::kStripOffsets, 2); }, TIFFReadError::Strip},
    {"TwoStripCounts", [](Sample& s) { s.SetCount(tifftag::kStripByteCounts, 2); }, TIFFReadError::Strip},
    {"StripPastEnd", [](Sample& s) { s.SetValue(tifftag::kStripOffsets, 0xFFFFFFF0); }, TIFFReadError::Strip},
    {"StripCutShort", [](Sample& s) { s.file.pop_back(); }, TIFFReadError::Strip},
    {"StripByteCountTooSmall", [](Sample& s) { s.SetValue(tifftag::kStripByteCounts, 10); }, TIFFReadError::Strip},
    {"ImageOf4GiB", [](Sample& s) { s.SetValue(256, 0x10000), s.SetValue(257, 0x10000); }, TIFFReadError::Strip},
    {"ImageLargerThanFile", [](Sample& s) { s.SetValue(256, 0x7FFFFFFF), s.SetValue(257, 0x7FFFFFFF); },
     TIFFReadError::Strip},
};

class DamagedFilesTest : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DamagedFilesTest, RefusedWithTheReasonFromFileAndMemory) {
  Sample s;
  GetParam().damage(s);
  testsupport::TempDir dir("tiffread-damaged");
  const fs::path path = dir.Path() / "damaged.tif";
  WriteBytes(path, s.file);

  TIFFFile r(path.string());
  uint32_t w = 11, h = 12;
  int16_t bits = 13, spp = 14;
  EXPECT_FALSE(r.GetInfo(w, h, bits, spp));
  EXPECT_EQ(r.ReadError(), GetParam().error) << TIFFReadErrorText(r.ReadError());
  EXPECT_EQ(w, 11u);  // outputs untouched
  EXPECT_EQ(spp, 14);
  Bytes out(1 << 16, 0xA5);
  EXPECT_FALSE(r.ReadPixels(out.data(), out.size()));
  EXPECT_EQ(r.ReadError(), GetParam().error);
  EXPECT_EQ(out, Bytes(1 << 16, 0xA5)) << "a refused file wrote into the buffer";

  // Exactly as big as the file: any read past its end shows under ASan.
  std::unique_ptr<uint8_t[]> exact(new uint8_t[s.file.size() + 1]);
  std::memcpy(exact.get(), s.file.data(), s.file.size());
  TIFFFile m(path.string());
  EXPECT_FALSE(m.ReadMemory(exact.get(), s.file.size(), out.data(), out.size()));
  EXPECT_EQ(m.ReadError(), GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(Faults, DamagedFilesTest, ::testing::ValuesIn(kDamage),
                         [](const auto& info) { return std::string(info.param.name); });

// Faults the reader takes in its stride: the image reads, only the damaged
// part is left out.
TEST(TIFFReadTest, TolerableFaultsStillGiveTheImage) {
  const struct {
    const char* name;
    std::function<void(Sample&)> damage;
    std::function<void(const TIFFImageInfo&)> check;
  } cases[] = {
      // The height is ImageLength's, whatever RowsPerStrip says (2^32 - 1 is common).
      {"RowsPerStripMax", [](Sample& s) { s.SetValue(tifftag::kRowsPerStrip, 0xFFFFFFFF); },
       [](const TIFFImageInfo& i) { EXPECT_EQ(i.height, 4u); }},
      {"RowsPerStrip1", [](Sample& s) { s.SetValue(tifftag::kRowsPerStrip, 1); },
       [](const TIFFImageInfo& i) { EXPECT_EQ(i.height, 4u); }},
      // The EXIF IFD pointing back at IFD0 is not read as EXIF: IFD0's ISO
      // entry (which IFD0's reading skips) is not taken.
      {"ExifLoopsToIfd0",
       [](Sample& s) {
         s.SetValue(tifftag::kExifIFD, Sample::kIfd0);
         const size_t e = s.Entry(tifftag::kNewSubfileType);
         s.Put16(e, tifftag::kISOSpeedRatings), s.Put16(e + 2, tifftag::kShort), s.Put32(e + 4, 1), s.Put32(e + 8, 800);
       },
       [](const TIFFImageInfo& i) {
         EXPECT_EQ(i.iso, 0);
         EXPECT_EQ(i.exposureDenominator, 0);
       }},
      // An ExifIFD entry inside the EXIF IFD pointing at itself is not followed.
      {"ExifLoopsToItself",
       [](Sample& s) {
         const uint32_t exif = s.ExifIfd();
         const size_t iso = s.Entry(tifftag::kISOSpeedRatings, exif);
         s.Put16(iso, tifftag::kExifIFD), s.Put16(iso + 2, tifftag::kLong), s.Put32(iso + 8, exif);
       },
       [](const TIFFImageInfo& i) { EXPECT_EQ(i.exposureDenominator, 60); }},
      {"ExifPastEnd", [](Sample& s) { s.SetValue(tifftag::kExifIFD, 0xFFFFFFF0); },
       [](const TIFFImageInfo& i) { EXPECT_EQ(i.iso, 0); }},
      {"ExifOdd", [](Sample& s) { s.SetValue(tifftag::kExifIFD, s.ExifIfd() + 1); },
       [](const TIFFImageInfo& i) { EXPECT_EQ(i.iso, 0); }},
      // A damaged EXIF value ends the EXIF reading, not the file's.
      {"ExposurePastEnd", [](Sample& s) { s.Put32(s.Entry(tifftag::kExposureTime, s.ExifIfd()) + 8, 0xFFFFFFF0); },
       [](const TIFFImageInfo& i) { EXPECT_EQ(i.exposureDenominator, 0); }},
      {"ExposureOver0", [](Sample& s) { s.Put32(s.Get32(s.Entry(tifftag::kExposureTime, s.ExifIfd()) + 8), 0); },
       [](const TIFFImageInfo& i) { EXPECT_EQ(i.exposureDenominator, 0); }},
      {"ResolutionOver0", [](Sample& s) { s.Put32(s.Get32(s.Entry(tifftag::kXResolution) + 8) + 4, 0); },
       [](const TIFFImageInfo& i) { EXPECT_EQ(i.xResolution, 0.0); }},
      // Texts and blocks of another type are skipped.
      {"MakeAsShort", [](Sample& s) { s.SetType(tifftag::kMake, tifftag::kShort); },
       [](const TIFFImageInfo& i) { EXPECT_EQ(i.make, nullptr); }},
      {"OrientationAsAscii", [](Sample& s) { s.SetType(tifftag::kOrientation, tifftag::kAscii); },
       [](const TIFFImageInfo& i) { EXPECT_EQ(i.orientation, 0); }},
      {"UnknownTagWithHugeCount", [](Sample& s) { s.Put16(s.Entry(tifftag::kNewSubfileType) + 4, 0xFFFF); },
       [](const TIFFImageInfo& i) { EXPECT_EQ(i.width, 6u); }},
      // Thousands of entries of a tag the reader does not take, naming one
      // block: skipped unread.
      {"OneBlockNamedByThousandsOfUnknownEntries",
       [](Sample& s) {
         s.file = testsupport::RepeatedBlockTiff(6, 4, 5000, 4096, 65000, tifftag::kUndefined);
         s.pixels.assign(s.file.end() - 6 * 4 * 3, s.file.end());
       },
       [](const TIFFImageInfo& i) { EXPECT_EQ(i.width, 6u); }},
      // A text longer than any of ours is skipped unread, wherever it points.
      {"DescriptionCountHuge", [](Sample& s) { s.SetCount(tifftag::kImageDescription, 0xFFFFFFFF); },
       [](const TIFFImageInfo& i) { EXPECT_EQ(i.description, nullptr); }},
      {"DescriptionOverTheCap",
       [](Sample& s) {
         s.file.resize(s.file.size() + TIFFFile::kMaxTextBytes + 1, 'd');
         s.SetValue(tifftag::kImageDescription, uint32_t(s.file.size()) - TIFFFile::kMaxTextBytes - 1);
         s.SetCount(tifftag::kImageDescription, TIFFFile::kMaxTextBytes + 1);
       },
       [](const TIFFImageInfo& i) { EXPECT_EQ(i.description, nullptr); }},
      {"DescriptionAtTheCap",
       [](Sample& s) {
         s.file.resize(s.file.size() + TIFFFile::kMaxTextBytes, 'd');
         s.SetValue(tifftag::kImageDescription, uint32_t(s.file.size()) - TIFFFile::kMaxTextBytes);
         s.SetCount(tifftag::kImageDescription, TIFFFile::kMaxTextBytes);
       },
       [](const TIFFImageInfo& i) {
         EXPECT_EQ(std::string(i.description), std::string(TIFFFile::kMaxTextBytes, 'd'));
       }},
      // The EXIF IFD's blocks and IFD0's together more than the file holds:
      // the EXIF reading ends there.
      {"MakerNoteSharesTheProfilesBlock",
       [](Sample& s) {
         const uint32_t block = uint32_t(s.file.size()) / 2 + 2;
         s.SetValue(tifftag::kInterColorProfile, 8), s.SetCount(tifftag::kInterColorProfile, block);
         const size_t note = s.Entry(tifftag::kMakerNote, s.ExifIfd());
         s.Put32(note + 4, block), s.Put32(note + 8, 8);
       },
       [](const TIFFImageInfo& i) { EXPECT_EQ(i.makerNote, nullptr); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Sample s;
    c.damage(s);
    TIFFFile r("unused");
    Bytes out(s.pixels.size());
    ASSERT_TRUE(r.ReadMemory(s.file.data(), s.file.size(), out.data(), out.size()))
        << TIFFReadErrorText(r.ReadError());
    EXPECT_EQ(out, s.pixels);
    c.check(r.Info());
  }
}

// Values of up to 4 bytes stand in the entry itself (TIFF has it so; libtiff
// writes short texts there): they are taken from the entry, not from the
// offset their bytes would make.  4 bytes exactly is the edge.
TEST(TIFFReadTest, ValuesOfUpTo4BytesAreTakenFromTheEntry) {
  auto inEntry = [](Sample& s, uint16_t tag, const char* bytes, uint32_t count, uint32_t ifd = Sample::kIfd0) {
    const size_t e = s.Entry(tag, ifd);
    s.Put32(e + 4, count);
    std::memcpy(&s.file[e + 8], bytes, 4);
  };
  const struct {
    const char* name;
    std::function<void(Sample&)> put;
    std::function<void(const TIFFImageInfo&)> check;
  } cases[] = {
      {"Text4", [&](Sample& s) { inEntry(s, tifftag::kModel, "QV1\0", 4); },
       [](const TIFFImageInfo& i) { EXPECT_STREQ(i.model, "QV1"); }},
      {"Text2", [&](Sample& s) { inEntry(s, tifftag::kMake, "Q\0\xFF\xFF", 2); },
       [](const TIFFImageInfo& i) { EXPECT_STREQ(i.make, "Q"); }},
      {"Profile4", [&](Sample& s) { inEntry(s, tifftag::kInterColorProfile, "\xFF\xFF\xFF\x7F", 4); },
       [](const TIFFImageInfo& i) {
         ASSERT_EQ(i.profileLength, 4u);
         EXPECT_EQ(Bytes(i.profile, i.profile + 4), (Bytes{0xFF, 0xFF, 0xFF, 0x7F}));
       }},
      {"MakerNote4", [&](Sample& s) { inEntry(s, tifftag::kMakerNote, "\xF0\xFF\xFF\xFF", 4, s.ExifIfd()); },
       [](const TIFFImageInfo& i) {
         ASSERT_EQ(i.makerNoteLength, 4u);
         EXPECT_EQ(Bytes(i.makerNote, i.makerNote + 4), (Bytes{0xF0, 0xFF, 0xFF, 0xFF}));
       }},
      {"MakerNote3", [&](Sample& s) { inEntry(s, tifftag::kMakerNote, "abc\xFF", 3, s.ExifIfd()); },
       [](const TIFFImageInfo& i) {
         ASSERT_EQ(i.makerNoteLength, 3u);
         EXPECT_EQ(std::string(reinterpret_cast<const char*>(i.makerNote), 3), "abc");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Sample s;
    c.put(s);
    TIFFFile r("unused");
    Bytes out(s.pixels.size());
    ASSERT_TRUE(r.ReadMemory(s.file.data(), s.file.size(), out.data(), out.size())) << TIFFReadErrorText(r.ReadError());
    EXPECT_EQ(out, s.pixels);
    c.check(r.Info());
    EXPECT_EQ(r.Info().exposureDenominator, 60) << "the EXIF reading ended early";
  }
}

// ReadPixels after GetInfo takes the directories GetInfo read only from the
// very file it read: one changed in between (in place, or replaced by
// another) is read again from its header.
TEST(TIFFReadTest, ReadPixelsReadsAFileChangedSinceGetInfoAnew) {
  testsupport::TempDir dir("tiffread-changed");
  const fs::path path = dir.Path() / "s.tif";
  const Sample s;
  uint32_t w, h;
  int16_t b, n;
  Bytes out(s.pixels.size());

  WriteBytes(path, s.file);
  TIFFFile inPlace(path.string());
  ASSERT_TRUE(inPlace.GetInfo(w, h, b, n));
  {
    Sample damaged;
    damaged.SetValue(tifftag::kCompression, 5);
    std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
    f.write(reinterpret_cast<const char*>(damaged.file.data()), static_cast<std::streamsize>(damaged.file.size()));
  }
  ASSERT_EQ(fs::file_size(path), s.file.size());
  EXPECT_FALSE(inPlace.ReadPixels(out.data(), out.size()));
  EXPECT_EQ(inPlace.ReadError(), TIFFReadError::Compressed);

  WriteBytes(path, s.file);
  TIFFFile replaced(path.string());
  ASSERT_TRUE(replaced.GetInfo(w, h, b, n));
  TIFFImageInfo larger = Image(7, 4, 16, 3);
  const Bytes pixels = Pixels(larger);
  ASSERT_TRUE(Write(path, larger, pixels));
  Bytes all(pixels.size());
  EXPECT_FALSE(replaced.ReadPixels(out.data(), out.size()));
  EXPECT_EQ(replaced.ReadError(), TIFFReadError::BufferTooSmall);
  ASSERT_TRUE(replaced.ReadPixels(all.data(), all.size()));
  EXPECT_EQ(all, pixels);
  EXPECT_EQ(replaced.Info().width, 7u);
}

// Bytes this thread has read from files so far (the kernel's count), or -1
// where the system does not keep it.
int64_t BytesReadByThisThread() {
  const int fd = ::open("/proc/thread-self/io", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  char text[512] = {};
  const ssize_t n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  const char* rchar = n > 0 ? std::strstr(text, "rchar: ") : nullptr;
  return rchar ? std::strtoll(rchar + 7, nullptr, 10) : -1;
}

// ReadPixels and ReadRows after GetInfo of the same unchanged file read only
// the strip, not the directories and their values again (here a profile of
// 1 MiB).
TEST(TIFFReadTest, AfterGetInfoOfTheSameUnchangedFileOnlyTheStripIsRead) {
  testsupport::TempDir dir("tiffread-strip-only");
  const fs::path path = dir.Path() / "s.tif";
  Sample s;
  const uint32_t profileAt = static_cast<uint32_t>(s.file.size());
  s.file.resize(s.file.size() + (1u << 20), 'p');
  s.SetValue(tifftag::kInterColorProfile, profileAt), s.SetCount(tifftag::kInterColorProfile, 1u << 20);
  WriteBytes(path, s.file);
  const int64_t start = BytesReadByThisThread();
  if (start < 0) GTEST_SKIP() << "no count of the bytes read here";
  const int64_t itself = BytesReadByThisThread() - start;  // reading the count reads a little too

  TIFFFile r(path.string());
  uint32_t w, h;
  int16_t b, n;
  int64_t before = BytesReadByThisThread();
  ASSERT_TRUE(r.GetInfo(w, h, b, n)) << TIFFReadErrorText(r.ReadError());
  EXPECT_GE(BytesReadByThisThread() - before - itself, int64_t{1} << 20) << "GetInfo reads the profile";
  ASSERT_EQ(r.Info().profileLength, 1u << 20);

  // The count's own reading may differ by a few digits: far less than the
  // directories.
  constexpr int64_t kSlack = 256;
  Bytes out(s.pixels.size());
  before = BytesReadByThisThread();
  ASSERT_TRUE(r.ReadPixels(out.data(), out.size()));
  EXPECT_LE(BytesReadByThisThread() - before - itself, int64_t(out.size()) + kSlack);
  EXPECT_EQ(out, s.pixels);
  before = BytesReadByThisThread();
  ASSERT_TRUE(r.ReadRows(1, 2, out.data(), out.size()));
  EXPECT_LE(BytesReadByThisThread() - before - itself, int64_t(out.size() / 2) + kSlack);
  EXPECT_EQ(r.Info().profileLength, 1u << 20);
}

// The values the reader keeps are capped by their kind: a profile or maker
// note up to kMaxBlockBytes, the user comment up to kMaxTextBytes (as every
// text; IFD0's texts are in the tables above).  Over the cap a profile
// refuses the file, a maker note ends the EXIF reading, a comment is
// skipped; a value that points past the file's end refuses the file, or in
// the EXIF directory ends the EXIF reading.  The same from a file and from
// memory of the file's exact size.
TEST(TIFFReadTest, KeptValuesAreCappedByKind) {
  enum class Outcome { kKept, kRefused, kExifEnds, kSkipped };
  constexpr uint32_t kBlock = TIFFFile::kMaxBlockBytes, kText = TIFFFile::kMaxTextBytes;
  const struct {
    const char* name;
    uint16_t tag;
    uint32_t count;
    bool inFile;  // else the value starts 16 bytes before the file's end
    Outcome outcome;
    TIFFReadError error;
  } cases[] = {
      {"ProfileAtTheCap", tifftag::kInterColorProfile, kBlock, true, Outcome::kKept, TIFFReadError::None},
      {"ProfileOverTheCap", tifftag::kInterColorProfile, kBlock + 1, true, Outcome::kRefused,
       TIFFReadError::ValueTooLarge},
      {"ProfilePastTheEnd", tifftag::kInterColorProfile, 64, false, Outcome::kRefused, TIFFReadError::ValuePastEnd},
      {"MakerNoteAtTheCap", tifftag::kMakerNote, kBlock, true, Outcome::kKept, TIFFReadError::None},
      {"MakerNoteOverTheCap", tifftag::kMakerNote, kBlock + 1, true, Outcome::kExifEnds, TIFFReadError::None},
      {"MakerNotePastTheEnd", tifftag::kMakerNote, 64, false, Outcome::kExifEnds, TIFFReadError::None},
      {"UserCommentAtTheCap", tifftag::kUserComment, kText, true, Outcome::kKept, TIFFReadError::None},
      {"UserCommentOverTheCap", tifftag::kUserComment, kText + 1, true, Outcome::kSkipped, TIFFReadError::None},
      {"UserCommentOf1GiB", tifftag::kUserComment, 1u << 30, false, Outcome::kSkipped, TIFFReadError::None},
      {"UserCommentPastTheEnd", tifftag::kUserComment, 64, false, Outcome::kExifEnds, TIFFReadError::None},
  };
  testsupport::TempDir dir("tiffread-caps");
  const fs::path path = dir.Path() / "capped.tif";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Sample s;
    const bool exif = c.tag != tifftag::kInterColorProfile;
    const size_t entry = exif ? s.Entry(c.tag, s.ExifIfd()) : s.Entry(c.tag);
    Bytes value;
    uint32_t at = static_cast<uint32_t>(s.file.size() - 16);
    if (c.inFile) {
      at = static_cast<uint32_t>(s.file.size());
      value.resize(c.count);
      for (size_t k = 0; k < value.size(); ++k) value[k] = static_cast<uint8_t>('a' + k % 26);
      s.file.insert(s.file.end(), value.begin(), value.end());
    }
    s.Put32(entry + 4, c.count), s.Put32(entry + 8, at);
    WriteBytes(path, s.file);
    std::unique_ptr<uint8_t[]> exact(new uint8_t[s.file.size()]);
    std::memcpy(exact.get(), s.file.data(), s.file.size());

    for (const bool fromFile : {true, false}) {
      SCOPED_TRACE(fromFile ? "file" : "memory");
      TIFFFile r(path.string());
      Bytes out(s.pixels.size());
      const bool read = fromFile ? testsupport::ReadWholeImage(r, out)
                                 : r.ReadMemory(exact.get(), s.file.size(), out.data(), out.size());
      if (c.outcome == Outcome::kRefused) {
        EXPECT_FALSE(read);
        EXPECT_EQ(r.ReadError(), c.error) << TIFFReadErrorText(r.ReadError());
        continue;
      }
      ASSERT_TRUE(read) << TIFFReadErrorText(r.ReadError());
      EXPECT_EQ(out, s.pixels);
      const TIFFImageInfo& i = r.Info();
      EXPECT_EQ(i.exposureDenominator, 60) << "the EXIF entries before it are read";
      switch (c.tag) {
        case tifftag::kInterColorProfile:
          ASSERT_EQ(i.profileLength, c.count);
          EXPECT_TRUE(std::equal(value.begin(), value.end(), i.profile));
          break;
        case tifftag::kMakerNote:
          if (c.outcome == Outcome::kKept) {
            ASSERT_EQ(i.makerNoteLength, c.count);
            EXPECT_TRUE(std::equal(value.begin(), value.end(), i.makerNote));
          } else {
            EXPECT_EQ(i.makerNote, nullptr);
            EXPECT_EQ(i.makerNoteLength, 0u);
            EXPECT_EQ(i.userComment, nullptr) << "the EXIF reading ended at the maker note";
          }
          break;
        default:
          if (c.outcome == Outcome::kKept) {
            ASSERT_NE(i.userComment, nullptr);
            EXPECT_EQ(std::string(i.userComment), std::string(value.begin() + 8, value.end()));
          } else {
            EXPECT_EQ(i.userComment, nullptr);
          }
          // A skipped comment leaves the entries after it to be read.
          EXPECT_EQ(i.colorSpace, c.outcome == Outcome::kExifEnds ? 0 : 65535);
          break;
      }
    }
  }
}

// A reading whose memory cannot be had refuses the file and throws nothing:
// a profile at the cap with the address space nearly used up (a child
// process; the sanitizers' allocators end the process instead of failing).
TEST(TIFFReadTest, AReadingWithoutTheMemoryItNeedsRefusesTheFile) {
#if defined(PELORIN_ADDRESS_SANITIZER) || defined(PELORIN_THREAD_SANITIZER)
  GTEST_SKIP() << "a sanitizer's allocator does not fail a block";
#else
  Sample s;
  const uint32_t at = static_cast<uint32_t>(s.file.size());
  s.file.resize(s.file.size() + TIFFFile::kMaxBlockBytes, 'p');
  s.SetValue(tifftag::kInterColorProfile, at), s.SetCount(tifftag::kInterColorProfile, TIFFFile::kMaxBlockBytes);
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process: no free blocks of earlier tests
  const auto readWithLittleRoom = [&s] {
    long pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    const rlim_t used = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE));
    const rlimit limit{used + (4u << 20), used + (4u << 20)};
    if (pages <= 0 || ::setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(2);
    TIFFFile r("unused");
    const bool read = r.ReadMemory(s.file.data(), s.file.size());
    std::_Exit(!read && r.ReadError() == TIFFReadError::OutOfMemory ? 0 : 1);
  };
  EXPECT_EXIT(readWithLittleRoom(), ::testing::ExitedWithCode(0), "");
#endif
}

// ReadRows gives a band of the strip's rows; rows past the image's end are
// refused and leave the buffer as it was.
TEST(TIFFReadTest, ReadRowsGivesABandOfTheImage) {
  testsupport::TempDir dir("tiffread-rows");
  const fs::path path = dir.Path() / "s.tif";
  const Sample s;  // 6 x 4 pixels, 16-bit RGB: 36 bytes a row
  WriteBytes(path, s.file);
  TIFFFile r(path.string());
  uint32_t w, h;
  int16_t b, n;
  ASSERT_TRUE(r.GetInfo(w, h, b, n));
  Bytes band(2 * 36 + 4, 0xA5);
  ASSERT_TRUE(r.ReadRows(1, 2, band.data(), 2 * 36)) << TIFFReadErrorText(r.ReadError());
  EXPECT_EQ(Bytes(band.begin(), band.begin() + 72), Bytes(s.pixels.begin() + 36, s.pixels.begin() + 108));
  EXPECT_EQ(Bytes(band.end() - 4, band.end()), Bytes(4, 0xA5));
  ASSERT_TRUE(r.ReadRows(3, 1, band.data(), 36));
  EXPECT_EQ(Bytes(band.begin(), band.begin() + 36), Bytes(s.pixels.end() - 36, s.pixels.end()));

  const Bytes before = band;
  EXPECT_FALSE(r.ReadRows(3, 2, band.data(), band.size()));
  EXPECT_EQ(r.ReadError(), TIFFReadError::Strip);
  EXPECT_FALSE(r.ReadRows(0, 2, band.data(), 71));
  EXPECT_EQ(r.ReadError(), TIFFReadError::BufferTooSmall);
  EXPECT_EQ(band, before);
}

// An image of 4 GiB or more cannot be one TIFF strip (its byte count is 32
// bits), even in a file large enough to hold it: a sparse file of 6 GiB.
TEST(TIFFReadTest, ImageOf4GiBIsRefusedEvenWhenTheFileHoldsIt) {
  testsupport::TempDir dir("tiffread-4gib");
  const fs::path path = dir.Path() / "huge.tif";
  Sample s;
  s.SetValue(tifftag::kImageWidth, 0x10000), s.SetValue(tifftag::kImageLength, 0x2AAB);  // 6 bytes a pixel
  s.Put16(s.Entry(tifftag::kStripByteCounts), 65002);  // no byte count to compare with
  WriteBytes(path, s.file);
  std::error_code ec;
  fs::resize_file(path, uint64_t{6} << 30, ec);
  if (ec) GTEST_SKIP() << "no sparse file of 6 GiB here: " << ec.message();
  TIFFFile r(path.string());
  uint32_t w = 0, h = 0;
  int16_t b, n;
  EXPECT_FALSE(r.GetInfo(w, h, b, n));
  EXPECT_EQ(r.ReadError(), TIFFReadError::Strip);
  EXPECT_EQ(w, 0u);
}

TEST(TIFFReadTest, BuffersAndPathsThatCannotBeRead) {
  testsupport::TempDir dir("tiffread-paths");
  const Sample s;
  const fs::path path = dir.Path() / "s.tif";
  WriteBytes(path, s.file);
  TIFFFile r(path.string());
  EXPECT_FALSE(r.ReadPixels(nullptr, 1000));
  EXPECT_EQ(r.ReadError(), TIFFReadError::NoBuffer);
  Bytes small(s.pixels.size() - 1, 0xA5);
  EXPECT_FALSE(r.ReadPixels(small.data(), small.size()));
  EXPECT_EQ(r.ReadError(), TIFFReadError::BufferTooSmall);
  EXPECT_EQ(small, Bytes(s.pixels.size() - 1, 0xA5));

  uint32_t w, h;
  int16_t b, n;
  for (const fs::path& p : {dir.Path() / "missing.tif", dir.Path()}) {
    TIFFFile f(p.string());
    EXPECT_FALSE(f.GetInfo(w, h, b, n)) << p;
    EXPECT_EQ(f.ReadError(), TIFFReadError::CannotOpen);
  }
  // A FIFO would block a reader that opened it.
  const fs::path fifo = dir.Path() / "fifo.tif";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  TIFFFile f(fifo.string());
  EXPECT_FALSE(f.GetInfo(w, h, b, n));
  EXPECT_EQ(f.ReadError(), TIFFReadError::CannotOpen);
}

}  // namespace
