// Fuzz target of the command layer's reply reading: the camera's identity
// ("MM", "MV", "MN", "MT"), the status words, "#E" codes and the directory
// ("CDQ" and one "CDR" reply per slot, then each image's header sector and
// its notes), all answered from the input.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "fuzz/FuzzCamera.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static testsupport::ManualClock clock;
  platform::ScopedClock useClock(&clock);
  fuzzsupport::DriveCamera(std::make_unique<fuzzsupport::InputTransport>(data, size));
  return 0;
}
