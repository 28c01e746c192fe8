/*
 * Turns the registry properties of the internal battery into a status and the texts that show it.
 * readStatus chains the two steps: parse picks and cleans the readings, or gives nothing without a
 * usable battery, and status derives the percentages, state, time and drain from them. The text
 * functions then work from that status or its values alone. Nothing here is kept between calls, so
 * each result depends only on what is passed in or read from the power source.
 */
#include "metrics/BatteryMetrics.h"

#include "platform/PowerSources.h"

#include <algorithm>
#include <cmath>

// A number outside 0...2 gives nothing instead of falling back to some level.
std::optional<BatteryHealthLevel> fromRawBatteryHealthLevel(int64_t raw) {
    switch (raw) {
    case 0: return BatteryHealthLevel::good;
    case 1: return BatteryHealthLevel::fair;
    case 2: return BatteryHealthLevel::service;
    default: return std::nullopt;
    }
}

namespace BatteryMetrics {
namespace {

// 65535 means "still calculating"; 0 and below mean nothing useful.
std::optional<int64_t> sanitiseMinutes(std::optional<int64_t> minutes) {
    if (minutes && *minutes >= 1 && *minutes <= 65534) return minutes;
    return std::nullopt;
}

int64_t clamp(int64_t v, int64_t lo, int64_t hi) { return std::min(hi, std::max(lo, v)); }

// n / d rounded half away from zero; 0 when d ≤ 0. Taking doubles keeps n × 100 from overflowing.
int64_t roundDiv(double n, double d) {
    if (d <= 0) return 0;
    const double q = n / d;
    // Every caller clamps to a percentage, so bounding here only keeps llround defined.
    return std::llround(std::clamp(q, -1e15, 1e15));
}

// Order is preference: a later source counts only when the earlier ones are absent, and a present
// 0 still wins over them.
template <typename T>
std::optional<T> firstPresent(std::initializer_list<std::optional<T>> sources) {
    for (const auto& source : sources) {
        if (source) return source;
    }
    return std::nullopt;
}

}  // namespace

std::optional<BatteryRaw> parse(const platform::SmartBatteryProperties& p) {
    // Only an explicit false rejects the battery; an absent flag does not compare equal to false
    // and passes.
    if (p.batteryInstalled == false) return std::nullopt;
    if (!p.currentCapacity) return std::nullopt;

    const platform::SmartBatteryData data = p.batteryData.value_or(platform::SmartBatteryData{});
    // A maximum of 100 or less is taken as a percentage scale, so only a larger one may stand in
    // for the full charge in mAh.
    const std::optional<int64_t> maxAsCharge =
        p.maxCapacity && *p.maxCapacity > 100 ? p.maxCapacity : std::nullopt;

    BatteryRaw raw;
    raw.currentCapacity = p.currentCapacity;
    raw.maxCapacity = p.maxCapacity;
    raw.designCapacityMAh = firstPresent({p.designCapacity, data.designCapacity});
    raw.fullChargeCapacityMAh = firstPresent(
        {p.rawMaxCapacity, data.nominalChargeCapacity, p.nominalChargeCapacity, data.fullChargeCapacity, maxAsCharge});
    raw.cycleCount = p.cycleCount;
    raw.designCycleCount = p.designCycleCount;
    raw.isCharging = p.isCharging.value_or(false);
    raw.externalConnected = p.externalConnected.value_or(false);
    raw.fullyCharged = p.fullyCharged.value_or(false);
    raw.minutesToEmpty = sanitiseMinutes(p.avgTimeToEmpty);
    // Tried only when the first estimate is unusable, and never while charging, so that the figure
    // is not taken for a time to empty then.
    if (!raw.minutesToEmpty && !raw.isCharging) raw.minutesToEmpty = sanitiseMinutes(p.timeRemaining);
    raw.minutesToFull = sanitiseMinutes(p.avgTimeToFull);
    // An instant reading of 0 counts as missing and gives way to amperage, which may itself be
    // absent.
    raw.amperageMA = p.instantAmperage && *p.instantAmperage != 0 ? p.instantAmperage : p.amperage;
    raw.voltageMV = p.voltage;
    return raw;
}

BatteryStatus status(const BatteryRaw& raw) {
    BatteryStatus s;

    const int64_t current = raw.currentCapacity.value_or(0);
    // With a maximum above 100 the two values are divided: 4000 of 5000 gives 80. Otherwise
    // current is already the percentage. A missing charge counts as 0.
    const int64_t charge = raw.maxCapacity && *raw.maxCapacity > 100
                               ? roundDiv(static_cast<double>(current) * 100, static_cast<double>(*raw.maxCapacity))
                               : current;
    s.chargePercent = clamp(charge, 0, 100);

    // Health stays empty unless both capacities are known and the design one is positive. A
    // battery holding more than its design, say 5100 of 5000, comes to 102 and is cut to 100.
    if (raw.fullChargeCapacityMAh && raw.designCapacityMAh && *raw.designCapacityMAh > 0) {
        s.healthPercent = clamp(roundDiv(static_cast<double>(*raw.fullChargeCapacityMAh) * 100,
                                         static_cast<double>(*raw.designCapacityMAh)),
                                0, 100);
    }

    // The order decides between flags set together. Full needs external power too, so a battery
    // still flagged full after unplugging ends as onBattery if it is not charging.
    if (raw.fullyCharged && raw.externalConnected) {
        s.state = ChargingState::full;
    } else if (raw.isCharging) {
        s.state = ChargingState::charging;
    } else if (raw.externalConnected) {
        s.state = ChargingState::pluggedIn;
    } else {
        s.state = ChargingState::onBattery;
    }

    // Each estimate belongs to one state; full and pluggedIn leave minutesRemaining empty.
    if (s.state == ChargingState::charging) s.minutesRemaining = raw.minutesToFull;
    if (s.state == ChargingState::onBattery) s.minutesRemaining = raw.minutesToEmpty;

    if (s.state == ChargingState::onBattery) {
        // The measured current is preferred: -1000 mA on a 5000 mAh battery drains 20 percent an
        // hour. Without it the charge is spread over the time left, so 50 percent in 150 minutes
        // is also 20.
        if (raw.amperageMA && *raw.amperageMA < 0 && raw.fullChargeCapacityMAh && *raw.fullChargeCapacityMAh > 0) {
            s.drainPercentPerHour =
                -static_cast<double>(*raw.amperageMA) * 100 / static_cast<double>(*raw.fullChargeCapacityMAh);
        } else if (raw.minutesToEmpty && *raw.minutesToEmpty > 0) {
            s.drainPercentPerHour =
                static_cast<double>(s.chargePercent) * 60 / static_cast<double>(*raw.minutesToEmpty);
        }
    }

    s.cycleCount = raw.cycleCount;
    // Must be set before healthLevel is called, which takes the defaulted count.
    s.designCycleCount = raw.designCycleCount.value_or(1000);
    s.healthLevel = healthLevel(s.healthPercent, raw.cycleCount, s.designCycleCount);
    return s;
}

// A known percentage decides alone: 80 and above is good, 60 to 79 fair, below 60 service. The
// cycle count matters only without one, and can lower the level to fair but not to service.
BatteryHealthLevel healthLevel(std::optional<int64_t> healthPercent, std::optional<int64_t> cycleCount,
                               int64_t designCycleCount) {
    if (healthPercent) {
        if (*healthPercent >= 80) return BatteryHealthLevel::good;
        if (*healthPercent < 60) return BatteryHealthLevel::service;
        return BatteryHealthLevel::fair;
    }
    if (cycleCount && *cycleCount > designCycleCount) return BatteryHealthLevel::fair;
    return BatteryHealthLevel::good;
}

LocalizedText healthText(BatteryHealthLevel level) {
    switch (level) {
    case BatteryHealthLevel::fair: return LocalizedText::key(QStringLiteral("需要关注"));
    case BatteryHealthLevel::service: return LocalizedText::key(QStringLiteral("建议更换"));
    case BatteryHealthLevel::good: break;
    }
    return LocalizedText::key(QStringLiteral("良好"));
}

// Negative minutes read as 0. Whole hours drop the minutes part: 120 shows 2 hours, 125 shows 2
// hours and 5 minutes.
LocalizedText durationText(int64_t minutes) {
    const int64_t m = std::max<int64_t>(0, minutes);
    if (m < 60) return LocalizedText::key(QStringLiteral("%@ 分钟"), {LocalizedArg::integer(m)});
    const int64_t h = m / 60;
    const int64_t r = m % 60;
    if (r == 0) return LocalizedText::key(QStringLiteral("%@ 小时"), {LocalizedArg::integer(h)});
    return LocalizedText::key(QStringLiteral("%@ 小时 %@ 分钟"), {LocalizedArg::integer(h), LocalizedArg::integer(r)});
}

LocalizedText stateText(const BatteryStatus& status) {
    // Dereferences minutesRemaining, so each use below tests it first. The duration goes in as a
    // localized text of its own, not as a finished string.
    const auto withDuration = [&status](const char* key) {
        return LocalizedText::key(QString::fromUtf8(key),
                                  {LocalizedArg::text(durationText(*status.minutesRemaining))});
    };
    switch (status.state) {
    case ChargingState::charging:
        if (status.minutesRemaining) return withDuration("正在充电，约 %@ 充满");
        return LocalizedText::key(QStringLiteral("正在充电"));
    case ChargingState::full: return LocalizedText::key(QStringLiteral("已充满"));
    case ChargingState::pluggedIn: return LocalizedText::key(QStringLiteral("已接电源，暂不充电"));
    case ChargingState::onBattery: break;
    }
    if (status.minutesRemaining) return withDuration("使用电池中，剩余可用约 %@");
    return LocalizedText::key(QStringLiteral("使用电池中"));
}

// The limit itself counts as fast, and an unknown drain does not.
bool isDrainingFast(const BatteryStatus& status) {
    return status.state == ChargingState::onBattery && status.drainPercentPerHour &&
           *status.drainPercentPerHour >= fastDrainPercentPerHour;
}

std::optional<BatteryStatus> readStatus(platform::PowerSources& power) {
    const auto properties = power.smartBattery();
    if (!properties) return std::nullopt;
    const auto raw = parse(*properties);
    if (!raw) return std::nullopt;
    return status(*raw);
}

}  // namespace BatteryMetrics
