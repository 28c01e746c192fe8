// Long work stops early once told: a token's pause is cut short, also when the stop comes while it
// sleeps (as a signal handler's would, from elsewhere); the quit's token follows the flag the
// handler sets.

#include "platform/Quitting.h"
#include "platform/StopToken.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(StopToken, APauseEndsOnceAStopIsAskedFor) {
    platform::StopSource source;
    const platform::StopToken token = source.token();
    EXPECT_FALSE(token.stopRequested());
    auto start = Clock::now();
    token.pause(120ms);
    EXPECT_GE(Clock::now() - start, 120ms);  // a whole pause while running

    std::thread stopper([&source] {
        std::this_thread::sleep_for(100ms);
        source.requestStop();
    });
    start = Clock::now();
    token.pause(60s);
    stopper.join();
    EXPECT_TRUE(token.stopRequested());
    // Generous: the point is that it did not sleep the minute.
    EXPECT_LT(Clock::now() - start, 30s);

    start = Clock::now();
    token.pause(60s);
    EXPECT_LT(Clock::now() - start, 30s);
}

TEST(StopToken, ATokenOutlivesItsSourceAndTheDefaultNeverStops) {
    platform::StopToken token;
    {
        platform::StopSource source;
        token = source.token();
        source.requestStop();
    }
    EXPECT_TRUE(token.stopRequested());
    EXPECT_FALSE(platform::StopToken().stopRequested());
}

// In a process of its own: the quit is never undone.
TEST(StopTokenDeathTest, TheQuitsTokenStopsOnceQuittingBegins) {
    EXPECT_EXIT(
        {
            const platform::StopToken quit = platform::quitting::token();
            if (quit.stopRequested()) std::_Exit(1);
            platform::quitting::begin();
            std::_Exit(quit.stopRequested() && platform::quitting::token().stopRequested() ? 7 : 2);
        },
        testing::ExitedWithCode(7), "");
}

}  // namespace
