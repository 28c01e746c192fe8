/*
 * Checks the timing rules for refreshes and label updates, and the fake scheduler that stands in
 * for real timers. Every time is passed in or moved by hand, so no test here waits. The throttle
 * and gate tests are sequences: an accepted call becomes the base for the calls after it, so their
 * lines cannot be reordered or dropped without new expectations.
 */
#include "viewmodel/QtScheduling.h"
#include "viewmodel/RefreshPolicy.h"
#include "viewmodel/fake/FakeScheduling.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using RefreshPolicy::TimePoint;

// The cast cuts to whole ticks of the policy clock, so fractions such as 15.9 can be given as
// plain seconds.
TimePoint at(double seconds) {
    return TimePoint{} + std::chrono::duration_cast<RefreshPolicy::Clock::duration>(std::chrono::duration<double>(seconds));
}

TEST(RefreshCadence, IntervalAndTolerancePerState) {
    using RefreshCadence::Cadence;
    using RefreshCadence::effectiveCadence;
    EXPECT_EQ(effectiveCadence(UIActivityState::active, true), (Cadence{3, 0.5}));
    EXPECT_EQ(effectiveCadence(UIActivityState::active, false), (Cadence{3, 0.5}));
    // The second argument matters only in the background: true shortens 10 s to 2 s, which is even
    // below the active 3 s.
    EXPECT_EQ(effectiveCadence(UIActivityState::background, true), (Cadence{2, 0.5}));
    EXPECT_EQ(effectiveCadence(UIActivityState::background, false), (Cadence{10, 2}));
}

TEST(UIActivityPolicy, EveryCombination) {
    // popover, main visible, occluded, miniaturized, timeline
    for (int bits = 0; bits < 32; ++bits) {
        // Each of the five flags is one bit. With bits = 6 the main window is visible but
        // occluded, so the state is background; bits = 22 adds the timeline, which alone makes it
        // active.
        const bool popover = bits & 1, visible = bits & 2, occluded = bits & 4, mini = bits & 8, timeline = bits & 16;
        const bool active = popover || timeline || (visible && !occluded && !mini);
        EXPECT_EQ(UIActivityPolicy::evaluate(popover, visible, occluded, mini, timeline),
                  active ? UIActivityState::active : UIActivityState::background)
            << bits;
    }
}

TEST(MenuBarLabelThrottle, ASequenceOfReadings) {
    MenuBarLabelThrottle throttle;
    EXPECT_EQ(throttle.shouldUpdate(37.4, at(0)), QStringLiteral("37%"));
    EXPECT_EQ(throttle.shouldUpdate(38.9, at(1)), std::nullopt);  // 1.5 points, too soon
    EXPECT_EQ(throttle.shouldUpdate(39.9, at(2)), QStringLiteral("40%"));  // 2.5 points from 37.4
    EXPECT_EQ(throttle.shouldUpdate(40.2, at(13)), std::nullopt);  // same text
    // The unchanged text one line up did not restart the interval: had it recorded 13 s, this
    // reading, only 1.3 points from 39.9, would be held back.
    EXPECT_EQ(throttle.shouldUpdate(41.2, at(13)), QStringLiteral("41%"));  // 11 s, new text
    // Exactly the threshold and exactly the interval are enough.
    EXPECT_EQ(throttle.shouldUpdate(43.2, at(14)), QStringLiteral("43%"));
    // 0.8 points and 9.9 s after the update at 14 s miss both limits; the next call reaches the
    // full 10 s.
    EXPECT_EQ(throttle.shouldUpdate(44.0, at(23.9)), std::nullopt);
    EXPECT_EQ(throttle.shouldUpdate(44.0, at(24)), QStringLiteral("44%"));
}

TEST(MenuBarLabelThrottle, ClampsAndIgnoresNonFiniteReadings) {
    MenuBarLabelThrottle throttle;
    EXPECT_EQ(throttle.shouldUpdate(std::numeric_limits<double>::quiet_NaN(), at(0)), std::nullopt);
    EXPECT_EQ(throttle.shouldUpdate(std::numeric_limits<double>::infinity(), at(0)), std::nullopt);
    EXPECT_EQ(throttle.shouldUpdate(120, at(0)), QStringLiteral("100%"));
    EXPECT_EQ(throttle.shouldUpdate(-3, at(1)), QStringLiteral("0%"));
    // NaN recorded nothing: 1 point from the 0 of the last accepted reading, too soon.
    EXPECT_EQ(throttle.shouldUpdate(std::nan(""), at(2)), std::nullopt);
    EXPECT_EQ(throttle.shouldUpdate(1, at(2)), std::nullopt);
    // Halves round as printf does.
    MenuBarLabelThrottle halves;
    // 2.5 is exact in binary, so this is a true tie and goes to the even digit; rounding halves up
    // would give 3%.
    EXPECT_EQ(halves.shouldUpdate(2.5, at(0)), QStringLiteral("2%"));
}

// At 50 s the elapsed time is -50 s, so the interval cannot be met and the 2-point threshold
// decides alone: 51 is 1 point from 50, 53 is 3.
TEST(MenuBarLabelThrottle, ATimeBeforeTheLastUpdateLetsOnlyBigChangesThrough) {
    MenuBarLabelThrottle throttle;
    ASSERT_TRUE(throttle.shouldUpdate(50, at(100)));
    EXPECT_EQ(throttle.shouldUpdate(51, at(50)), std::nullopt);
    EXPECT_EQ(throttle.shouldUpdate(53, at(50)), QStringLiteral("53%"));
}

TEST(PeriodicGate, PassesAtMostOncePerInterval) {
    PeriodicGate gate(6);
    EXPECT_TRUE(gate.shouldPass(at(10)));
    EXPECT_FALSE(gate.shouldPass(at(15.9)));
    // The refused call at 15.9 left the base at 10, so exactly 6 s have passed here.
    EXPECT_TRUE(gate.shouldPass(at(16)));
    EXPECT_TRUE(gate.shouldPass(at(12)));  // before the last pass: passes and records 12
    EXPECT_FALSE(gate.shouldPass(at(17.9)));
    EXPECT_TRUE(gate.shouldPass(at(18)));
}

using RefreshPolicyDeathTest = testing::Test;

TEST(RefreshPolicyDeathTest, NonPositiveSettingsStopTheProgram) {
    EXPECT_DEATH(MenuBarLabelThrottle(0, 10), "Precondition failed: MenuBarLabelThrottle: changeThreshold must be greater than zero");
    // NaN fails every comparison, so the check must ask for "greater than zero" and not reject
    // "zero or less". Both arguments are bad here, and the message shows that the threshold is
    // checked first.
    EXPECT_DEATH(MenuBarLabelThrottle(std::nan(""), -1), "changeThreshold must be greater than zero");
    EXPECT_DEATH(MenuBarLabelThrottle(2, -1), "MenuBarLabelThrottle: minInterval must be greater than zero");
    EXPECT_DEATH(PeriodicGate(std::nan("")), "PeriodicGate: interval must be greater than zero");
}

TEST(TimerType, TheCoarsestThatKeepsTheTolerance) {
    EXPECT_EQ(timerTypeFor(3, 0.5), Qt::VeryCoarseTimer);
    EXPECT_EQ(timerTypeFor(10, 2), Qt::VeryCoarseTimer);
    EXPECT_EQ(timerTypeFor(2, 0.5), Qt::VeryCoarseTimer);
    // A very coarse timer keeps whole seconds only, which 2.5 s is not. A coarse one may be off by
    // 5%: 0.125 s here, within 0.5, but 0.15 s for the 3 s case below, over its 0.1.
    EXPECT_EQ(timerTypeFor(2.5, 0.5), Qt::CoarseTimer);
    EXPECT_EQ(timerTypeFor(3, 0.1), Qt::PreciseTimer);
}

TEST(FakeScheduler, TimersFireInTimeOrderAndStopWhenDestroyed) {
    fake::FakeClock clock;
    fake::FakeScheduler scheduler(clock);
    QStringList fired;
    auto every3 = scheduler.repeating(3, 0.5, [&] { fired << QStringLiteral("t%1").arg(clock.elapsed()); });
    auto once = scheduler.singleShot(4, [&] { fired << QStringLiteral("s%1").arg(clock.elapsed()); });
    auto cancelled = scheduler.singleShot(1, [&] { fired << QStringLiteral("never"); });
    cancelled.reset();
    scheduler.advance(7);
    EXPECT_EQ(fired, (QStringList{"t3", "s4", "t6"}));
    every3.reset();
    scheduler.advance(10);
    EXPECT_EQ(fired.size(), 3);
    // The count is zero although the handle of the fired single shot is still held.
    EXPECT_EQ(scheduler.liveTimerCount(), 0);
    EXPECT_DOUBLE_EQ(clock.elapsed(), 17);
}

TEST(FakeScheduler, ATimerMayReplaceItselfWhileFiring) {
    fake::FakeClock clock;
    fake::FakeScheduler scheduler(clock);
    std::unique_ptr<RepeatingTimer> timer;
    int firings = 0;
    std::function<void()> fire = [&] {
        ++firings;
        // The assignment destroys the timer whose callback is running, so the scheduler must not
        // touch that timer after the call returns. Each replacement counts from the moment of
        // firing: 2, 4 and 6 s.
        timer = scheduler.repeating(2, 0.5, fire);
    };
    timer = scheduler.repeating(2, 0.5, fire);
    scheduler.advance(6);
    EXPECT_EQ(firings, 3);
    EXPECT_EQ(scheduler.liveTimerCount(), 1);
}

}  // namespace
