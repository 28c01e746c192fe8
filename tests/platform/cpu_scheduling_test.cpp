/*
 * Compares the CPU count and the lowered thread priority with what the kernel reports. Affinity
 * and priority are changed on other threads, so the test's main thread keeps its own settings as
 * the baseline.
 */
#include "platform/CpuScheduling.h"
#include "platform/SerialQueue.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

namespace {

struct Priority {
    int policy = -1;
    int nice = 0;
};

Priority ofThisThread() {
    // Linux keeps the nice value per thread, so the thread id is passed to ask about this thread
    // alone.
    return {::sched_getscheduler(0), ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()))};
}

TEST(CpuScheduling, CountsTheCpusOfTheAffinityNotOfTheMachine) {
    cpu_set_t all;
    ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(platform::usableCpuCount(), static_cast<size_t>(CPU_COUNT(&all)));
    int first = 0;
    while (!CPU_ISSET(first, &all)) ++first;
    // As under `taskset -c N`: the affinity is the thread's, so a thread of its own narrows it.
    size_t pinned = 0;
    std::thread([&] {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(first, &one);
        ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
        pinned = platform::usableCpuCount();
    }).join();
    EXPECT_EQ(pinned, 1u);
}

TEST(CpuScheduling, BackgroundThreadsRunBatchedAndNicerThanTheirStarter) {
    const Priority main = ofThisThread();
    Priority lowered;
    std::thread([&] {
        platform::lowerCurrentThreadToUtility();
        lowered = ofThisThread();
    }).join();
    EXPECT_EQ(lowered.policy, SCHED_BATCH);
    // Nice values end at 19, so the expected sum is capped there.
    EXPECT_EQ(lowered.nice, std::min(main.nice + platform::kUtilityNiceStep, 19));
    // Only that thread: the caller keeps its own.
    EXPECT_EQ(ofThisThread().policy, main.policy);
    EXPECT_EQ(ofThisThread().nice, main.nice);

    platform::SerialQueue queue("test.priority");
    Priority queued;
    queue.async([&] { queued = ofThisThread(); });
    // The task writes the local through a reference, so it must have finished before the checks
    // read it.
    queue.waitUntilDrained();
    EXPECT_EQ(queued.policy, SCHED_BATCH);
    EXPECT_EQ(queued.nice, lowered.nice);
}

}  // namespace
