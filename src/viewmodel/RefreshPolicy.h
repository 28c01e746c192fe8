#pragma once
// What the refresh cycle decides on: whether the UI is being looked at, how often to sample in each
// case, when the single-CPU label may change its text, and a gate that lets an action through at
// most once per interval. Plain values, usable from any thread.

#include <QString>
#include <chrono>
#include <optional>
#include <utility>

enum class UIActivityState { active, background };

namespace RefreshPolicy {
// Intervals are measured on the monotonic clock, so a wall clock set back neither freezes nor
// hurries the label and the side sampling.
using Clock = std::chrono::steady_clock;
using TimePoint = Clock::time_point;
}  // namespace RefreshPolicy

// Seconds.
namespace RefreshCadence {

inline constexpr double activeSampleInterval = 3;
inline constexpr double backgroundSampleInterval = 10;
inline constexpr double dynamicMetricsSampleInterval = 2;
inline constexpr double activeTimerTolerance = 0.5;
inline constexpr double backgroundTimerTolerance = 2;
inline constexpr double dynamicMetricsTimerTolerance = 0.5;
inline constexpr double menuBarLabelChangeThreshold = 2;  // percentage points
inline constexpr double menuBarLabelMinUpdateInterval = 10;

struct Cadence {
    double interval = 0;
    double tolerance = 0;
    bool operator==(const Cadence&) const = default;
};

// `hasDynamicMetrics`: the menu-bar label shows a network or disk rate, which goes stale fast.
Cadence effectiveCadence(UIActivityState state, bool hasDynamicMetrics);

}  // namespace RefreshCadence

namespace UIActivityPolicy {

UIActivityState evaluate(bool popoverVisible, bool mainWindowVisible, bool mainWindowOccluded, bool miniaturized,
                         bool timelineVisible);

}  // namespace UIActivityPolicy

class MenuBarLabelThrottle {
public:
    // Both must be greater than zero; anything else stops the program.
    explicit MenuBarLabelThrottle(double changeThreshold = RefreshCadence::menuBarLabelChangeThreshold,
                                  double minInterval = RefreshCadence::menuBarLabelMinUpdateInterval);

    // The new label text ("37%"), or nothing when the label keeps its text. A change of at least
    // `changeThreshold` points shows at once; a smaller one that changes the text shows once
    // `minInterval` seconds have passed since the last accepted text. Non-finite input is ignored.
    std::optional<QString> shouldUpdate(double percent, RefreshPolicy::TimePoint now);

    double changeThreshold() const { return changeThreshold_; }
    double minInterval() const { return minInterval_; }

private:
    struct Displayed {
        double percent;
        QString text;
        RefreshPolicy::TimePoint date;
    };

    double changeThreshold_;
    double minInterval_;
    std::optional<Displayed> last_;
};

class PeriodicGate {
public:
    // `interval` in seconds, greater than zero; anything else stops the program.
    explicit PeriodicGate(double interval);

    // Passes the first time, when `now` lies before the last pass, and once `interval` seconds have
    // passed since it; a pass records `now`.
    bool shouldPass(RefreshPolicy::TimePoint now);

    double interval() const { return interval_; }

private:
    double interval_;
    std::optional<RefreshPolicy::TimePoint> lastPass_;
};
