// Once the program quits, long work stops early: a pause is cut short, also when quitting begins
// while it sleeps (as a signal handler would begin it, from elsewhere).

#include "platform/Quitting.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class Quitting : public testing::Test {
protected:
    void TearDown() override { platform::quitting::resetForTest(); }
};

TEST_F(Quitting, APauseEndsOnceTheProgramQuits) {
    EXPECT_FALSE(platform::quitting::begun());
    auto start = Clock::now();
    platform::quitting::pause(120ms);
    EXPECT_GE(Clock::now() - start, 120ms);  // a whole pause while running

    std::thread quitter([] {
        std::this_thread::sleep_for(100ms);
        platform::quitting::begin();
    });
    start = Clock::now();
    platform::quitting::pause(60s);
    quitter.join();
    EXPECT_TRUE(platform::quitting::begun());
    // Generous: the point is that it did not sleep the minute.
    EXPECT_LT(Clock::now() - start, 30s);

    start = Clock::now();
    platform::quitting::pause(60s);
    EXPECT_LT(Clock::now() - start, 30s);
}

}  // namespace
