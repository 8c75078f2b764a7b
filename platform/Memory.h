#pragma once
// How freed memory goes back to the system, and how large images are mapped.
//
// The program moves large blocks between its threads all day: image lines,
// transfer chunks, pictures for the view.  glibc's allocator raises its
// threshold for mapping a block on its own each time a mapped block is freed,
// so after the first such block later ones of that size come from the heaps
// of the threads that asked for them, where they stay in pieces after they are
// freed: resident memory grows with every thread that ever held one.  With a
// fixed threshold every large block is mapped on its own and goes back to the
// system when it is freed.

#include <cstddef>
#include <cstdint>

namespace platform {

// Blocks of this size and more are mapped on their own.
inline constexpr size_t kLargeBlockBytes = 256 * 1024;

// Fixes the allocator's mapping threshold at kLargeBlockBytes (glibc; without
// it, nothing happens).  Returns whether the allocator took it.  Called once
// at start-up, before the workers start.
bool ReturnLargeBlocksToTheSystem();

// Asks the system to back the whole 2 MB pages inside [start, start + bytes)
// with huge pages where it can (Linux transparent huge pages, also in their
// "madvise" mode).  For images of hundreds of megabytes: their first touch
// then costs one page fault for every 2 MB instead of every 4 KB, and
// writing across their rows (a quarter turn) misses the address cache far
// less.  The memory's contents are unchanged; elsewhere nothing happens.
void AdviseHugePages(void* start, size_t bytes);

// Copies `bytes` from `from` (in the cache) to `to`, storing every whole
// 64-byte line of the destination past the cache (x86-64's streaming
// stores; elsewhere a plain copy).  For writing an image of hundreds of
// megabytes in runs that lie far apart (a quarter turn): a plain store first
// reads every line it writes, which doubles the memory traffic and waits on
// each run.  The stores are seen by other threads only after StreamFence().
void StreamCopy(void* to, const void* from, size_t bytes);
// Widens `samples` 8-bit samples at `from` (in the cache) to 16 bits (x 257,
// so 255 becomes 65535) at `to`, storing every whole 64-byte line of the
// destination past the cache as StreamCopy does.  Seen by other threads only
// after StreamFence().
void StreamWiden(uint16_t* to, const uint8_t* from, size_t samples);
// Asks for the cache line at `at` to be brought in for writing, without
// waiting for it (nothing happens where the compiler has no such hint).
inline void PrefetchForWrite(const void* at) {
#if defined(__GNUC__)
  __builtin_prefetch(at, 1);
#else
  (void)at;
#endif
}
// Asks for the cache line at `at` to be brought in for reading, without
// waiting for it (nothing happens where the compiler has no such hint).
inline void PrefetchForRead(const void* at) {
#if defined(__GNUC__)
  __builtin_prefetch(at, 0);
#else
  (void)at;
#endif
}
// Makes the stores of StreamCopy and StreamWiden so far on this thread visible before any
// later store (call it before handing the memory to another thread, as by
// releasing a lock).
void StreamFence();

}  // namespace platform
