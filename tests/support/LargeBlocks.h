#pragma once
// Watching where the allocator puts large blocks (glibc: mallinfo2's bytes
// in blocks mapped on their own).  Under a sanitizer its own allocator stands
// in and nothing can be seen.

#include <cstddef>
#include <cstdlib>

#include "platform/Sanitizers.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace testsupport {

#if defined(__GLIBC__) && !defined(PELORIN_ADDRESS_SANITIZER) && !defined(PELORIN_THREAD_SANITIZER)
inline constexpr bool kCanWatchLargeBlocks = true;
inline size_t MappedBytes() { return mallinfo2().hblkhd; }
#else
inline constexpr bool kCanWatchLargeBlocks = false;
inline size_t MappedBytes() { return 0; }
#endif

// A block the compiler cannot take away.
inline char* TouchedBlock(size_t bytes) {
  auto* block = static_cast<char*>(std::malloc(bytes));
  static_cast<volatile char*>(block)[0] = 1;
  return block;
}

// Whether a 2 MB block is mapped on its own after a 16 MB one was freed (left
// to itself glibc would take it from the heap then).
inline bool LargeBlockMappedAfterALargerOneWasFreed() {
  std::free(TouchedBlock(16u << 20));
  const size_t before = MappedBytes();
  char* block = TouchedBlock(2u << 20);
  const bool mapped = MappedBytes() >= before + (2u << 20);
  std::free(block);
  return mapped;
}

}  // namespace testsupport
