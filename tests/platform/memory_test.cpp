#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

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

// Every start within a line and every length across the first whole lines:
// the bytes in [to, to + bytes) are the source's, and none around them moves.
TEST(StreamCopy, CopiesExactlyTheBytesAskedForAtAnyAlignment) {
  std::vector<uint8_t> from(400);
  for (size_t k = 0; k < from.size(); ++k) from[k] = static_cast<uint8_t>(k * 7 + 1);
  alignas(64) uint8_t to[512];
  for (size_t start = 0; start < 64; ++start) {
    for (size_t bytes = 0; bytes <= 300; ++bytes) {
      std::fill(std::begin(to), std::end(to), uint8_t{0xEE});
      platform::StreamCopy(to + start, from.data(), bytes);
      platform::StreamFence();
      for (size_t k = 0; k < sizeof to; ++k) {
        const bool inside = k >= start && k < start + bytes;
        ASSERT_EQ(to[k], inside ? from[k - start] : 0xEE) << "start " << start << ", " << bytes << " bytes, byte " << k;
      }
    }
  }
}

// Every sample start within a line and every count across the first whole
// lines: each sample in [to, to + samples) is its source byte x 257, and none
// around them moves.
TEST(StreamWiden, WidensExactlyTheSamplesAskedForAtAnyAlignment) {
  std::vector<uint8_t> from(200);
  for (size_t k = 0; k < from.size(); ++k) from[k] = static_cast<uint8_t>(k * 7 + 1);
  from[5] = 255, from[6] = 0;
  alignas(64) uint16_t to[256];
  for (size_t start = 0; start < 32; ++start) {
    for (size_t samples = 0; samples <= from.size(); ++samples) {
      std::fill(std::begin(to), std::end(to), uint16_t{0xEEEE});
      platform::StreamWiden(to + start, from.data(), samples);
      platform::StreamFence();
      for (size_t k = 0; k < std::size(to); ++k) {
        const bool inside = k >= start && k < start + samples;
        ASSERT_EQ(to[k], inside ? from[k - start] * 257 : 0xEEEE)
            << "start " << start << ", " << samples << " samples, sample " << k;
      }
    }
  }
}

}  // namespace
