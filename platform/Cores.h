#pragma once
// How many cores this process may run on.
//
// Pools of helper threads are sized from it, not from the machine's core
// count: under an affinity mask (taskset, a container's CPU set) a pool
// sized for the whole machine puts several threads on each core the process
// has, and they only take turns.

namespace platform {

// The cores in this thread's affinity mask (at least 1); the machine's count
// when the mask cannot be read.
unsigned UsableCores();

}  // namespace platform
