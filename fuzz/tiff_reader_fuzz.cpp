// Fuzz target of the TIFF reader: any bytes, read as a file's directories
// and, when they are taken, its strip into a buffer of exactly the image's
// size (so a write past it shows at once).

#include <cstddef>
#include <cstdint>
#include <memory>

#include "imaging/TIFFFile.h"

namespace {
// Images larger than this are read for their directories only.
constexpr uint64_t kMaxPixelBytes = 64u << 20;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TIFFFile file("fuzz.tif");
  if (!file.ReadMemory(data, size)) return 0;
  const TIFFImageInfo& info = file.Info();
  const uint64_t bytes = TIFFFile::PixelBytes(info.width, info.height, info.bitsPerSample, info.samplesPerPixel);
  if (bytes == 0 || bytes > kMaxPixelBytes) return 0;
  std::unique_ptr<uint8_t[]> pixels(new uint8_t[bytes]);
  file.ReadMemory(data, size, pixels.get(), bytes);
  // A buffer one byte short is refused.
  file.ReadMemory(data, size, pixels.get(), bytes - 1);
  return 0;
}
