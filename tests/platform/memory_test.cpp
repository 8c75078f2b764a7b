#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/Memory.h"
#include "tests/support/LargeBlocks.h"

namespace {

using testsupport::MappedBytes;
using testsupport::TouchedBlock;

// After a large block is freed, glibc on its own would take blocks up to its
// size from the heap from then on, where they stay after they are freed.
TEST(LargeBlocks, AreMappedOnTheirOwnEvenAfterALargerOneWasFreed) {
  if (!testsupport::kCanWatchLargeBlocks) GTEST_SKIP() << "glibc's allocator is not the one in use";
  ASSERT_TRUE(platform::ReturnLargeBlocksToTheSystem());
  std::free(TouchedBlock(16u << 20));
  const size_t before = MappedBytes();
  char* block = TouchedBlock(2u << 20);
  EXPECT_GE(MappedBytes(), before + (2u << 20));
  std::free(block);
  EXPECT_EQ(MappedBytes(), before);  // given back
  // Small blocks stay in the heap.
  char* small = TouchedBlock(platform::kLargeBlockBytes / 4);
  EXPECT_EQ(MappedBytes(), before);
  std::free(small);
}

}  // namespace
