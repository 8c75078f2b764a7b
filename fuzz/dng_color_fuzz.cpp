// Fuzz target of the DNG colour file ("DNGColor"): the input is read as the
// file's text over the built-in colour data, which then go into the tags of
// a colour and a grey DNG as a retrieval makes them.  Whatever the file
// says, both DNGs must still be written and read back.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "imaging/TIFFFile.h"
#include "view/core/RetrievalTags.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  DngColorData colour;
  ParseDngColorText(std::string(reinterpret_cast<const char*>(data), size), colour);

  StoredHeader header;
  header.lineTime = 100;
  header.gains[0] = 200;
  header.gains[1] = 260;
  header.gains[2] = 900;
  for (const int16_t samples : {int16_t{3}, int16_t{1}}) {
    TIFFImageInfo info;
    info.width = 4;
    info.height = 2;
    info.bitsPerSample = 16;
    info.samplesPerPixel = samples;
    info.photometric = tifftag::kPhotometricLinearRaw;
    info.dng = true;
    info.exif = true;
    info.uniqueCameraModel = "Quorvel Fuzz";
    FillRetrievalTags(header, 100, &colour, info);
    std::vector<uint8_t> file;
    uint32_t stripBytes = 0;
    TIFFFileError error = TIFFFileError::None;
    if (!TIFFFile::BuildHeader(info, {}, file, stripBytes, error)) {
      std::fprintf(stderr, "dng_color_fuzz: the DNG of %d samples cannot be written: %s\n", samples,
                   TIFFFileErrorText(error));
      std::abort();
    }
    file.resize(file.size() + stripBytes);
    TIFFFile reader("fuzz.dng");
    if (!reader.ReadMemory(file.data(), file.size())) {
      std::fprintf(stderr, "dng_color_fuzz: the DNG of %d samples cannot be read back: %s\n", samples,
                   TIFFReadErrorText(reader.ReadError()));
      std::abort();
    }
  }
  return 0;
}
