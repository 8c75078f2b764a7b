// The simulated camera's disk layout: stored images and free slots end to
// end, as scans add images and the file manager deletes them.

#include <gtest/gtest.h>

#include <numeric>

#include "simulator/StatusCommands.h"

namespace {

// An image of `units` half-megabytes.
sim::StoredImage ImageOf(uint64_t units) {
  sim::StoredImage image;
  image.bytes = units * sim::kSlotUnitBytes;
  return image;
}

// The layout as "F<size>" for a free slot, "I<size>" for an image.
std::vector<std::string> Layout(const sim::CameraState& s) {
  std::vector<std::string> out;
  uint32_t start = 0;
  for (const auto& slot : s.directory) {
    EXPECT_EQ(slot.second, start);  // end to end
    start += slot.size;
    out.push_back((slot.format == sim::kFreeSlotFormat ? "F" : "I") + std::to_string(slot.size));
  }
  EXPECT_EQ(start, sim::DiskCapacityMB(s) * 2);
  return out;
}

TEST(StoredImages, AddAndDeleteKeepTheDiskCovered) {
  sim::CameraState s;
  s.values["disk-capacity-mb"] = "10";  // 20 units
  sim::EnsureDiskLayout(s);
  EXPECT_EQ(Layout(s), std::vector<std::string>{"F20"});
  EXPECT_EQ(s.status[4], 10u);

  const auto a = sim::AddStoredImage(s, ImageOf(4));
  const auto b = sim::AddStoredImage(s, ImageOf(6));
  const auto c = sim::AddStoredImage(s, ImageOf(2));
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ((std::vector<unsigned>{*a, *b, *c}), (std::vector<unsigned>{1, 2, 3}));
  EXPECT_EQ(Layout(s), (std::vector<std::string>{"I4", "I6", "I2", "F8"}));
  EXPECT_EQ(s.status[4], 4u);

  // Too large for any free slot: nothing changes.
  EXPECT_FALSE(sim::AddStoredImage(s, ImageOf(9)));
  EXPECT_EQ(Layout(s).size(), 4u);

  // Deleting merges with free neighbours on either side.
  EXPECT_TRUE(sim::DeleteStoredImage(s, *a));
  EXPECT_EQ(Layout(s), (std::vector<std::string>{"F4", "I6", "I2", "F8"}));
  EXPECT_TRUE(sim::DeleteStoredImage(s, *c));
  EXPECT_EQ(Layout(s), (std::vector<std::string>{"F4", "I6", "F10"}));
  EXPECT_FALSE(sim::DeleteStoredImage(s, *c));
  EXPECT_EQ(s.status[4], 7u);

  // First fit, an exact fit leaves no empty slot, the freed header sector is used again.
  const auto d = sim::AddStoredImage(s, ImageOf(4));
  ASSERT_TRUE(d);
  EXPECT_EQ(*d, *a);
  EXPECT_EQ(Layout(s), (std::vector<std::string>{"I4", "I6", "F10"}));
  EXPECT_TRUE(sim::DeleteStoredImage(s, *b));
  EXPECT_TRUE(sim::DeleteStoredImage(s, *d));
  EXPECT_EQ(Layout(s), std::vector<std::string>{"F20"});

  // The header sector goes to the disk with CR kept as 0x0C.
  sim::StoredImage withText = ImageOf(1);
  withText.headerSector[10] = '\r';
  withText.headerSector[11] = 'x';
  const auto e = sim::AddStoredImage(s, withText);
  ASSERT_TRUE(e);
  EXPECT_EQ(s.disk[size_t{*e} * 512 + 10], 0x0C);
  EXPECT_EQ(s.disk[size_t{*e} * 512 + 11], 'x');

  sim::FormatDisk(s);
  EXPECT_EQ(Layout(s), std::vector<std::string>{"F20"});
  EXPECT_EQ(s.disk[size_t{*e} * 512 + 10], 0);
}

TEST(StoredImages, HeaderSectorsAndSlotsRunOut) {
  sim::CameraState s;
  // 255 header sectors (sector 0 is not used); the disk has room for more.
  for (int i = 0; i < 255; ++i) ASSERT_TRUE(sim::AddStoredImage(s, ImageOf(1))) << i;
  EXPECT_FALSE(sim::AddStoredImage(s, ImageOf(1)));
  EXPECT_EQ(s.directory.size(), 256u);  // 255 images and the free rest
  // Every second image deleted: 127 one-unit holes between 128 images, still
  // 256 slots.  A larger image would split the free rest into slot 257.
  for (unsigned n = 2; n <= 254; n += 2) ASSERT_TRUE(sim::DeleteStoredImage(s, static_cast<uint8_t>(n)));
  EXPECT_EQ(s.directory.size(), 256u);
  EXPECT_FALSE(sim::AddStoredImage(s, ImageOf(2)));
  const auto fit = sim::AddStoredImage(s, ImageOf(1));  // an exact fit needs no new slot
  ASSERT_TRUE(fit);
  EXPECT_EQ(*fit, 2);
  EXPECT_EQ(s.directory.size(), 256u);
}

}  // namespace
