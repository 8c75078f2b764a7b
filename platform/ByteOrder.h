#pragma once
// Fixed byte orders of the program's files and transfers: the camera sends
// 16-bit samples big-endian; TIFF files and retrieved samples are written
// little-endian.  These never depend on the host's own order.

#include <cstdint>

namespace platform {

inline uint16_t ReadBig16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

inline void PutLittle16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

inline void PutLittle32(uint8_t* p, uint32_t v) {
  PutLittle16(p, static_cast<uint16_t>(v));
  PutLittle16(p + 2, static_cast<uint16_t>(v >> 16));
}

}  // namespace platform
