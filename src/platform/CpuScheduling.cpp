#include "platform/CpuScheduling.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

namespace platform {

size_t usableCpuCount() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<size_t>(std::max(CPU_COUNT(&set), 1));
    return std::max<size_t>(std::thread::hardware_concurrency(), 1);
}

void lowerCurrentThreadToUtility() {
    // SCHED_BATCH: no wake-up preemption of interactive threads; it keeps the thread's nice value.
    const sched_param param{};
    ::pthread_setschedparam(::pthread_self(), SCHED_BATCH, &param);
    // On Linux a nice value belongs to the thread whose id is given.
    const pid_t tid = ::gettid();
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
    if (errno != 0) return;
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), std::min(nice + kUtilityNiceStep, 19));
}

}  // namespace platform
