// Writes the seed corpus of the TIFF reader's fuzz target into a folder: a
// small file of each kind the program writes (grey and RGB, 8 and 16 bits,
// prescan fields, the retrieval's EXIF, DNG), and crafted ones whose entries
// name one block again and again (a text, a profile, a tag the reader does
// not take), whose text or user comment passes the reader's cap, or whose one
// profile, maker note or user comment names a block of 1 GiB past the file's
// end.

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "imaging/TIFFFile.h"
#include "tests/support/TiffImages.h"

namespace {

bool WriteSeed(const std::string& path, const TIFFImageInfo& info) {
  std::vector<uint8_t> pixels(TIFFFile::PixelBytes(info.width, info.height, info.bitsPerSample, info.samplesPerPixel));
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 37 + 11);
  TIFFFile file(path);
  return file.Open(info) && file.Write(pixels.size(), pixels.data()) && file.Close();
}

TIFFImageInfo Image(uint32_t w, uint32_t h, int bits, int samples) {
  return testsupport::PlainImage(w, h, bits, samples);
}

bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out.flush());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  TIFFImageInfo prescan = Image(12, 8, 8, 3);
  testsupport::FillPrescanFields(prescan);
  TIFFImageInfo retrieval = Image(12, 8, 16, 3);
  testsupport::FillRetrievalFields(retrieval);
  TIFFImageInfo dng = Image(8, 8, 16, 3);
  testsupport::FillDngFields(dng);

  const struct {
    const char* name;
    TIFFImageInfo info;
  } seeds[] = {
      {"grey8.tif", Image(9, 5, 8, 1)},     {"grey16.tif", Image(5, 9, 16, 1)}, {"rgb8.tif", Image(7, 3, 8, 3)},
      {"prescan8.tif", prescan},            {"retrieval16.tif", retrieval},      {"dng16.dng", dng},
  };
  int failed = 0;
  for (const auto& s : seeds) {
    if (!WriteSeed(folder + "/" + s.name, s.info)) {
      std::fprintf(stderr, "could not write %s/%s\n", folder.c_str(), s.name);
      ++failed;
    }
  }
  using testsupport::OneLargeValueTiff;
  using testsupport::RepeatedBlockTiff;
  std::vector<uint8_t> longComment = OneLargeValueTiff(7, 3, tifftag::kUserComment, TIFFFile::kMaxTextBytes + 1);
  longComment.resize(longComment.size() + TIFFFile::kMaxTextBytes + 1, 'c');
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
  } crafted[] = {
      {"repeated-description.tif", RepeatedBlockTiff(7, 3, 200, 2048)},
      {"repeated-profile.tif", RepeatedBlockTiff(7, 3, 200, 2048, tifftag::kInterColorProfile, tifftag::kUndefined)},
      {"repeated-unknown.tif", RepeatedBlockTiff(7, 3, 200, 2048, 65000, tifftag::kUndefined)},
      {"long-description.tif", RepeatedBlockTiff(7, 3, 1, TIFFFile::kMaxTextBytes + 1)},
      {"long-comment.tif", longComment},
      {"huge-profile.tif", OneLargeValueTiff(7, 3, tifftag::kInterColorProfile, 1u << 30)},
      {"huge-maker-note.tif", OneLargeValueTiff(7, 3, tifftag::kMakerNote, 1u << 30)},
      {"huge-comment.tif", OneLargeValueTiff(7, 3, tifftag::kUserComment, 1u << 30)},
  };
  for (const auto& c : crafted) {
    if (!WriteBytes(folder + "/" + c.name, c.bytes)) {
      std::fprintf(stderr, "could not write %s/%s\n", folder.c_str(), c.name);
      ++failed;
    }
  }
  return failed ? 1 : 0;
}
