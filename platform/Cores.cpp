/*
 * Counts the CPUs in the caller's affinity mask, else the machine's.
 */
#include "platform/Cores.h"

#include <sched.h>

#include <algorithm>
#include <thread>

namespace platform {

unsigned UsableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<unsigned>(n);
  }
  // hardware_concurrency() may return 0 when the count is unknown; max makes that 1.
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace platform
