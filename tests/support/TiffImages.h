#pragma once
// Small TIFF helpers for the tests (and the fuzz target's seed writer): a
// plain image record, and a whole reading in the reader's calling order.

#include <cstdint>
#include <vector>

#include "imaging/TIFFFile.h"

namespace testsupport {

// w x h pixels of `samples` (1 grey, 3 RGB) at `bits`, 300 pixels per inch.
inline TIFFImageInfo PlainImage(uint32_t w, uint32_t h, int bits, int samples) {
  TIFFImageInfo i;
  i.width = w;
  i.height = h;
  i.bitsPerSample = static_cast<int16_t>(bits);
  i.samplesPerPixel = static_cast<int16_t>(samples);
  i.photometric = samples == 3 ? 2 : 1;
  i.xResolution = 300;
  i.resolutionUnit = 2;
  return i;
}

// GetInfo, a buffer of the image's size, ReadPixels.
inline bool ReadWholeImage(TIFFFile& file, std::vector<uint8_t>& out) {
  uint32_t w, h;
  int16_t bits, samples;
  if (!file.GetInfo(w, h, bits, samples)) return false;
  out.assign(TIFFFile::PixelBytes(w, h, bits, samples), 0);
  return file.ReadPixels(out.data(), out.size());
}

}  // namespace testsupport
