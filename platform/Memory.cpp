#include "platform/Memory.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#if defined(__linux__)
#include <sys/mman.h>
#endif
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace platform {

bool ReturnLargeBlocksToTheSystem() {
#if defined(__GLIBC__)
  return mallopt(M_MMAP_THRESHOLD, static_cast<int>(kLargeBlockBytes)) == 1;
#else
  return false;
#endif
}

void AdviseHugePages(void* start, size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr uintptr_t kHuge = uintptr_t{2} << 20;
  const uintptr_t begin = reinterpret_cast<uintptr_t>(start);
  const uintptr_t from = (begin + kHuge - 1) & ~(kHuge - 1);
  const uintptr_t to = (begin + bytes) & ~(kHuge - 1);
  if (start && bytes > 0 && to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#else
  (void)start;
  (void)bytes;
#endif
}

void StreamCopy(void* to, const void* from, size_t bytes) {
#if defined(__SSE2__)
  auto* d = static_cast<unsigned char*>(to);
  const auto* s = static_cast<const unsigned char*>(from);
  const size_t head = std::min(bytes, (64 - (reinterpret_cast<uintptr_t>(d) & 63)) & 63);
  std::memcpy(d, s, head);
  d += head, s += head, bytes -= head;
  for (; bytes >= 64; d += 64, s += 64, bytes -= 64) {
    auto* line = reinterpret_cast<__m128i*>(d);
    const auto* in = reinterpret_cast<const __m128i*>(s);
    _mm_stream_si128(line, _mm_loadu_si128(in));
    _mm_stream_si128(line + 1, _mm_loadu_si128(in + 1));
    _mm_stream_si128(line + 2, _mm_loadu_si128(in + 2));
    _mm_stream_si128(line + 3, _mm_loadu_si128(in + 3));
  }
  std::memcpy(d, s, bytes);
#else
  std::memcpy(to, from, bytes);
#endif
}

#if defined(__SSE2__)
namespace {
// Widens the 32 samples at `in` into the 64 bytes at `out`, each 16 bytes
// stored with `store` (plainly or past the cache).  A byte paired with itself
// is the 16-bit sample x 257 (little-endian).
template <typename Store>
inline void Widen32(const uint8_t* in, __m128i* out, Store store) {
  const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
  const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16));
  store(out, _mm_unpacklo_epi8(a, a));
  store(out + 1, _mm_unpackhi_epi8(a, a));
  store(out + 2, _mm_unpacklo_epi8(b, b));
  store(out + 3, _mm_unpackhi_epi8(b, b));
}
}  // namespace
#endif

void StreamWiden(uint16_t* to, const uint8_t* from, size_t samples) {
#if defined(__SSE2__)
  // Fewer than 32 samples (the part of a line before the first boundary,
  // the rest after the last), through a piece of 32 on the stack.
  const auto widenPart = [](uint16_t* out, const uint8_t* in, size_t n) {
    uint8_t piece[32] = {};
    __m128i wide[4];
    std::memcpy(piece, in, n);
    Widen32(piece, wide, [](__m128i* at, __m128i v) { _mm_storeu_si128(at, v); });
    std::memcpy(out, wide, n * 2);
  };
  // Samples up to the first line boundary (the destination is 2-byte aligned).
  const size_t head = std::min(samples, ((64 - (reinterpret_cast<uintptr_t>(to) & 63)) & 63) / 2);
  widenPart(to, from, head);
  to += head, from += head, samples -= head;
  for (; samples >= 32; to += 32, from += 32, samples -= 32)
    Widen32(from, reinterpret_cast<__m128i*>(to), [](__m128i* at, __m128i v) { _mm_stream_si128(at, v); });
  widenPart(to, from, samples);
#else
  for (size_t k = 0; k < samples; ++k) to[k] = static_cast<uint16_t>(from[k] * 257);
#endif
}

void StreamFence() {
#if defined(__SSE2__)
  _mm_sfence();
#endif
}

}  // namespace platform
