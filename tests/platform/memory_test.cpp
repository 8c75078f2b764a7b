#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/Memory.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kOwnAllocator = false;  // the sanitizer's allocator stands in
#else
constexpr bool kOwnAllocator = true;
#endif

#if defined(__GLIBC__)
size_t MappedBytes() { return mallinfo2().hblkhd; }

// A block the compiler cannot take away.
char* Touched(size_t bytes) {
  auto* block = static_cast<char*>(std::malloc(bytes));
  static_cast<volatile char*>(block)[0] = 1;
  return block;
}
#endif

// After a large block is freed, glibc on its own would take blocks up to its
// size from the heap from then on, where they stay after they are freed.
TEST(LargeBlocks, AreMappedOnTheirOwnEvenAfterALargerOneWasFreed) {
#if defined(__GLIBC__)
  if (!kOwnAllocator) GTEST_SKIP() << "the sanitizer's allocator stands in for glibc's";
  ASSERT_TRUE(platform::ReturnLargeBlocksToTheSystem());
  std::free(Touched(16u << 20));
  const size_t before = MappedBytes();
  char* block = Touched(2u << 20);
  EXPECT_GE(MappedBytes(), before + (2u << 20));
  std::free(block);
  EXPECT_EQ(MappedBytes(), before);  // given back
  // Small blocks stay in the heap.
  char* small = Touched(platform::kLargeBlockBytes / 4);
  EXPECT_EQ(MappedBytes(), before);
  std::free(small);
#else
  GTEST_SKIP() << "not glibc";
#endif
}

}  // namespace
