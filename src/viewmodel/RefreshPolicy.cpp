/*
 * Turns window visibility into an active or background state, and that state into a sampling
 * interval and timer tolerance. The two classes hold back calls that come too soon: each remembers
 * only what it last let through, so a refused call leaves its state as it was. No clock is read
 * here; callers hand in `now`.
 */
#include "viewmodel/RefreshPolicy.h"

#include "localization/ByteText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void preconditionFailure(const char* message) {
    std::fprintf(stderr, "Precondition failed: %s\n", message);
    std::abort();
}

double secondsBetween(RefreshPolicy::TimePoint from, RefreshPolicy::TimePoint to) {
    return std::chrono::duration<double>(to - from).count();
}

}  // namespace

namespace RefreshCadence {

Cadence effectiveCadence(UIActivityState state, bool hasDynamicMetrics) {
    if (state == UIActivityState::active) return {activeSampleInterval, activeTimerTolerance};
    // Tested after the active state, so an active UI samples every 3 s even with a rate shown; in
    // the background a rate shortens 10 s to 2 s.
    if (hasDynamicMetrics) return {dynamicMetricsSampleInterval, dynamicMetricsTimerTolerance};
    return {backgroundSampleInterval, backgroundTimerTolerance};
}

}  // namespace RefreshCadence

namespace UIActivityPolicy {

UIActivityState evaluate(bool popoverVisible, bool mainWindowVisible, bool mainWindowOccluded, bool miniaturized,
                         bool timelineVisible) {
    if (popoverVisible || timelineVisible) return UIActivityState::active;
    if (mainWindowVisible && !miniaturized && !mainWindowOccluded) return UIActivityState::active;
    return UIActivityState::background;
}

}  // namespace UIActivityPolicy

// `!(x > 0)` also refuses NaN.
MenuBarLabelThrottle::MenuBarLabelThrottle(double changeThreshold, double minInterval)
    : changeThreshold_(changeThreshold), minInterval_(minInterval) {
    if (!(changeThreshold > 0)) preconditionFailure("MenuBarLabelThrottle: changeThreshold must be greater than zero");
    if (!(minInterval > 0)) preconditionFailure("MenuBarLabelThrottle: minInterval must be greater than zero");
}

std::optional<QString> MenuBarLabelThrottle::shouldUpdate(double percent, RefreshPolicy::TimePoint now) {
    if (!std::isfinite(percent)) return std::nullopt;
    const double clamped = std::min(std::max(percent, 0.0), 100.0);
    const QString text = localization::fixedText(clamped, 0) + QLatin1Char('%');
    if (last_) {
        // Compared with the last accepted percent, so a slow drift adds up: at the default
        // threshold of 2, after 40 was shown, 41 a second later is held back and 42 passes.
        const bool bigChange = std::fabs(clamped - last_->percent) >= changeThreshold_;
        // Negative after a clock jump back: then only a big change gets through.
        const bool waitedLongEnough = secondsBetween(last_->date, now) >= minInterval_ && text != last_->text;
        if (!bigChange && !waitedLongEnough) return std::nullopt;
    }
    last_ = Displayed{clamped, text, now};
    return text;
}

PeriodicGate::PeriodicGate(double interval) : interval_(interval) {
    if (!(interval > 0)) preconditionFailure("PeriodicGate: interval must be greater than zero");
}

bool PeriodicGate::shouldPass(RefreshPolicy::TimePoint now) {
    // With an interval of 10 s and a pass at 100 s, 109 s is refused and 110 s passes; 95 s passes
    // too and becomes the new reference.
    if (lastPass_ && now >= *lastPass_ && secondsBetween(*lastPass_, now) < interval_) return false;
    lastPass_ = now;
    return true;
}
