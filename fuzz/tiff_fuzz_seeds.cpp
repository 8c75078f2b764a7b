// Writes the seed corpus of the TIFF reader's fuzz target into a folder: a
// small file of each kind the program writes (grey and RGB, 8 and 16 bits,
// prescan fields, the retrieval's EXIF, DNG).

#include <cstdio>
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

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  static const uint8_t profile[] = {0, 0, 0, 24, 'l', 'c', 'm', 's', 4, 32, 0, 0, 'm', 'n', 't', 'r'};
  static const uint8_t makerNote[] = {'Q', 'V', 1, 2, 3};

  TIFFImageInfo prescan = Image(12, 8, 8, 3);
  prescan.description = "Shot_pre";
  prescan.orientation = 1;
  prescan.make = "Quorvel";
  prescan.model = "QV";
  prescan.software = "Pelorin Version 7.4.0";
  prescan.date = "2026:12:16 06:30:00";
  prescan.profile = profile;
  prescan.profileLength = sizeof profile;

  TIFFImageInfo retrieval = prescan;
  retrieval.bitsPerSample = 16;
  retrieval.exif = true;
  retrieval.exposureDenominator = 60;
  retrieval.iso = 200;
  retrieval.makerNote = makerNote;
  retrieval.makerNoteLength = sizeof makerNote;
  retrieval.userComment = "Notes";

  TIFFImageInfo dng = retrieval;
  dng.dng = true;
  dng.photometric = tifftag::kPhotometricLinearRaw;
  dng.uniqueCameraModel = "Quorvel QV";
  dng.cameraSerialNumber = "A1";
  dng.illuminant1 = 21;
  for (int k = 0; k < 9; ++k) dng.colorMatrix1[k] = k % 4 == 0 ? 1.0 : 0.0;
  for (float& v : dng.analogBalance) v = 1;
  for (float& v : dng.asShotNeutral) v = 0.5f;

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
  return failed ? 1 : 0;
}
