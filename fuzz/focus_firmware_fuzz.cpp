// Fuzz target of two small readers of outside bytes: the focus measure over a
// run of strips read from the camera (100 pixels of R, G, B each, the measure
// and its carry kept from strip to strip as the focus loop keeps them), and
// the firmware loader's check of an image, as DSP code and as CPU code.
// The whole input is each reader's input.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "firmware-loader/FirmwareImage.h"
#include "imaging/QVFocus.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr size_t kStripBytes = 3 * QVFocus::kStripPixels;
  int16_t measures[3] = {};
  int32_t carries[3] = {};
  for (size_t at = 0; at < size; at += kStripBytes) {
    uint8_t strip[kStripBytes] = {};
    std::memcpy(strip, data + at, size - at < kStripBytes ? size - at : kStripBytes);
    for (int c = 0; c < 3; ++c) QVFocus::UpdateMeasure(strip, c, measures[c], carries[c]);
  }

  const std::string_view image(reinterpret_cast<const char*>(data), size);
  (void)zenfro::CheckImage(zenfro::ImageKind::Dsp, image);
  (void)zenfro::CheckImage(zenfro::ImageKind::Cpu, image);
  return 0;
}
