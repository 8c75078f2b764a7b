#include <gtest/gtest.h>
#include <sched.h>

#include <thread>

#include "platform/Cores.h"

namespace {

// Pools are sized from the cores this process may use: a thread bound to one
// core is told one, however many the machine has.
TEST(UsableCores, FollowTheAffinityMask) {
  cpu_set_t all;
  CPU_ZERO(&all);
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  EXPECT_EQ(platform::UsableCores(), static_cast<unsigned>(CPU_COUNT(&all)));

  int first = 0;
  while (!CPU_ISSET(first, &all)) ++first;
  unsigned onOne = 0;
  std::thread([&] {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    if (sched_setaffinity(0, sizeof one, &one) == 0) onOne = platform::UsableCores();
  }).join();
  EXPECT_EQ(onOne, 1u);
}

}  // namespace
