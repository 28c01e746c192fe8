#include "platform/SerialQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <pthread.h>
#include <thread>
#include <vector>

using platform::SerialQueue;

namespace {

TEST(SerialQueue, RunsInOrderOnOneNamedThread) {
    SerialQueue queue("com.ostrawen.vantorix.lagmonitor");
    EXPECT_EQ(queue.label(), QStringLiteral("com.ostrawen.vantorix.lagmonitor"));
    std::vector<int> order;  // touched by the queue only, until drained
    std::vector<std::thread::id> threads;
    char name[32] = {};
    for (int i = 0; i < 200; ++i) {
        queue.async([&, i] {
            order.push_back(i);
            threads.push_back(std::this_thread::get_id());
            if (i == 0) pthread_getname_np(pthread_self(), name, sizeof name);
        });
    }
    queue.waitUntilDrained();
    ASSERT_EQ(order.size(), 200u);
    for (int i = 0; i < 200; ++i) EXPECT_EQ(order[static_cast<size_t>(i)], i);
    for (const auto& id : threads) {
        EXPECT_EQ(id, threads.front());
        EXPECT_NE(id, std::this_thread::get_id());
    }
    EXPECT_STREQ(name, "com.ostrawen.va");  // the kernel keeps 15 bytes
}

TEST(SerialQueue, NeverRunsTwoItemsAtOnceWhenFedFromManyThreads) {
    SerialQueue queue("test.serial");
    std::atomic<int> inside = 0;
    std::atomic<int> overlaps = 0;
    int total = 0;  // unsynchronised on purpose: the queue is its only writer
    std::vector<std::thread> feeders;
    for (int t = 0; t < 4; ++t) {
        feeders.emplace_back([&] {
            for (int i = 0; i < 250; ++i) {
                queue.async([&] {
                    if (inside.fetch_add(1) != 0) ++overlaps;
                    ++total;
                    inside.fetch_sub(1);
                });
            }
        });
    }
    for (auto& f : feeders) f.join();
    queue.waitUntilDrained();
    EXPECT_EQ(total, 1000);
    EXPECT_EQ(overlaps, 0);
}

TEST(SerialQueue, DestructorRunsPendingWorkIncludingWorkItQueues) {
    std::atomic<int> ran = 0;
    {
        SerialQueue queue("test.drain");
        queue.async([] { std::this_thread::sleep_for(std::chrono::milliseconds(50)); });
        for (int i = 0; i < 10; ++i) queue.async([&] { ++ran; });
        queue.async([&] { queue.async([&] { ++ran; }); });
    }
    EXPECT_EQ(ran, 11);
}

TEST(SerialQueue, WaitUntilDrainedFromInsideReturns) {
    SerialQueue queue("test.inside");
    std::atomic<bool> done = false;
    queue.async([&] {
        EXPECT_TRUE(queue.isCurrent());
        queue.waitUntilDrained();  // would wait for itself forever
        done = true;
    });
    queue.waitUntilDrained();
    EXPECT_TRUE(done);
    EXPECT_FALSE(queue.isCurrent());
}

// Quitting stops a queue that other threads still feed: what was queued runs (with what it queues),
// the thread is gone when stop() returns, and later work is refused rather than left to run during
// the process's exit.
TEST(SerialQueue, StopRunsWhatIsQueuedJoinsAndRefusesLaterWork) {
    SerialQueue queue("test.stop");
    std::atomic<int> ran = 0;
    std::atomic<bool> feeding = true;
    std::atomic<int> refused = 0;
    std::thread feeder([&] {
        while (feeding) {
            if (!queue.async([&] { ++ran; })) ++refused;
        }
    });
    queue.async([] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); });
    queue.async([&] { EXPECT_TRUE(queue.async([&] { ran += 1000; })); });  // its own work is still taken
    while (ran < 1000) std::this_thread::yield();
    queue.stop();
    const int after = ran;
    EXPECT_FALSE(queue.async([&] { ++ran; }));
    while (refused == 0) std::this_thread::yield();  // the feeder hears of it too
    feeding = false;
    feeder.join();
    EXPECT_EQ(ran, after);  // nothing ran once stop() had returned
    EXPECT_GE(ran, 1000);
    queue.stop();           // a second stop is harmless
    queue.waitUntilDrained();
}

TEST(SerialQueue, StopFromItsOwnWorkRefusesNewWorkWithoutJoiningItself) {
    std::atomic<int> ran = 0;
    {
        SerialQueue queue("test.self");
        queue.async([&] {
            queue.stop();
            EXPECT_TRUE(queue.async([&] { ++ran; }));  // still its own work: runs in the drain
        });
        queue.waitUntilDrained();
        EXPECT_FALSE(queue.async([&] { ran += 100; }));
    }
    EXPECT_EQ(ran, 1);
}

TEST(SerialQueue, LongNamesAreCutOnACharacterBoundary) {
    SerialQueue queue(QStringLiteral("abcdefghijklm\u00e9\u00e9"));  // é is two bytes: 13 + 2 fits, 17 does not
    char name[32] = {};
    queue.async([&] { pthread_getname_np(pthread_self(), name, sizeof name); });
    queue.waitUntilDrained();
    EXPECT_STREQ(name, "abcdefghijklm\xc3\xa9");
}

}  // namespace
