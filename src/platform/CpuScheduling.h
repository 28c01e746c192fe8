#pragma once
// Which CPUs the program may use, and the priority of its background threads.

#include <cstddef>

namespace platform {

// CPUs the calling thread may run on (its affinity, as `taskset` or a cgroup set it), at least 1.
size_t usableCpuCount();

// Runs the calling thread as background work: batch scheduling and a nice value raised by
// kUtilityNiceStep (never lowered back, which needs privileges), so the user's foreground
// programs win every contest for a core. Threads it starts afterwards inherit both.
inline constexpr int kUtilityNiceStep = 5;
void lowerCurrentThreadToUtility();

}  // namespace platform
