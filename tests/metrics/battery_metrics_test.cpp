/*
 * Checks the battery readings in stages: raw properties are parsed into a BatteryRaw, a status is
 * derived from that, and texts and the fast-drain flag are derived from the status. The early
 * tests feed each stage by hand, so a failure points at one stage; the later ones run the whole
 * chain over a fake power source and over sysfs fixture directories. Accessory batteries take a
 * separate path, from the list of power sources straight to display items. Most tests are tables
 * whose rows start from a small valid input and change just the fields under test.
 */
#include "metrics/BatteryMetrics.h"
#include "platform/fake/FakePowerSources.h"
#include "platform/linux/LinuxPowerSources.h"

#include <gtest/gtest.h>

#include <QSet>
#include <functional>
#include <limits>
#include <unordered_set>

namespace {

using platform::SmartBatteryData;
using platform::SmartBatteryProperties;

// Builds an expected text from its key and arguments. Comparisons are made on this structure, so
// the tests do not depend on a translation.
LocalizedText key(const char* k, std::vector<LocalizedArg> args = {}) {
    return LocalizedText::key(QString::fromUtf8(k), std::move(args));
}
LocalizedArg integer(int64_t v) { return LocalizedArg::integer(v); }
// Wraps a whole text as an argument, as needed where a duration sits inside a state sentence.
LocalizedArg nested(LocalizedText t) { return LocalizedArg::text(std::move(t)); }

// A battery that parses: installed, with a charge.
SmartBatteryProperties battery(std::function<void(SmartBatteryProperties&)> fill = {}) {
    // The maximum of 100 is read as a percent scale, so this base supplies no full capacity in
    // mAh. A case that expects one has to set a capacity itself.
    SmartBatteryProperties p;
    p.currentCapacity = 57;
    p.maxCapacity = 100;
    if (fill) fill(p);
    return p;
}

// Uses EXPECT because the fatal ASSERT form works only in functions returning void. After a failed
// parse the caller goes on with an empty BatteryRaw rather than dereferencing nullopt.
BatteryRaw parsed(const SmartBatteryProperties& p) {
    const auto raw = BatteryMetrics::parse(p);
    EXPECT_TRUE(raw.has_value());
    return raw.value_or(BatteryRaw{});
}

// Fills a default BatteryRaw directly, bypassing parse, so the status rules can be tried with
// combinations of fields that parsing might not produce.
BatteryRaw raw(std::function<void(BatteryRaw&)> fill) {
    BatteryRaw r;
    fill(r);
    return r;
}

// ---- parse ---------------------------------------------------------------------------------------

TEST(BatteryParse, NoBatteryWithoutInstallationOrCharge) {
    // An explicit "not installed" outweighs everything else: the charge, the capacities and the
    // cycle count are all present here, and the result is still nullopt.
    auto notInstalled = battery([](auto& p) {
        p.batteryInstalled = false;
        p.designCapacity = 5000;
        p.rawMaxCapacity = 4000;
        p.cycleCount = 10;
    });
    EXPECT_EQ(BatteryMetrics::parse(notInstalled), std::nullopt);
    EXPECT_EQ(BatteryMetrics::parse(battery([](auto& p) { p.currentCapacity.reset(); })), std::nullopt);

    // A missing "BatteryInstalled" does not stop parsing, and nothing else is required.
    SmartBatteryProperties bare;
    // The current capacity alone is enough. The comparison covers the whole struct, so it also
    // proves that parsing invents no value for the fields left unset.
    bare.currentCapacity = 12;
    EXPECT_EQ(BatteryMetrics::parse(bare), raw([](auto& r) { r.currentCapacity = 12; }));
    EXPECT_TRUE(BatteryMetrics::parse(battery([](auto& p) { p.batteryInstalled = true; })).has_value());
}

TEST(BatteryParse, CapacitiesFallBackInOrder) {
    struct Case {
        const char* what;
        std::function<void(SmartBatteryProperties&)> fill;
        std::optional<int64_t> design;
        std::optional<int64_t> full;
    };
    // The three numbers are the nested design, nominal and full capacities. They differ from the
    // top-level values, so each result shows which source was picked.
    const SmartBatteryData data{5100, 4100, 3900};
    // Design capacity comes from the top level, then from the nested data. Full capacity tries raw
    // maximum, nested nominal, top-level nominal, nested full and at last the maximum capacity,
    // which counts as mAh at 4800 but not at 100. Each row removes the sources that would win, so
    // swapping two steps changes a result.
    const Case cases[] = {
        {"top-level design and raw max", [&](auto& p) {
             p.designCapacity = 5000;
             p.rawMaxCapacity = 4000;
             p.nominalChargeCapacity = 4050;
             p.batteryData = data;
         }, 5000, 4000},
        {"nested design, nested nominal before top-level nominal", [&](auto& p) {
             p.nominalChargeCapacity = 4050;
             p.batteryData = data;
         }, 5100, 4100},
        {"top-level nominal before nested full", [](auto& p) {
             p.nominalChargeCapacity = 4050;
             p.batteryData = SmartBatteryData{std::nullopt, std::nullopt, 3900};
         }, std::nullopt, 4050},
        {"nested full", [](auto& p) { p.batteryData = SmartBatteryData{std::nullopt, std::nullopt, 3900}; },
         std::nullopt, 3900},
        {"max capacity in mAh", [](auto& p) { p.maxCapacity = 4800; }, std::nullopt, 4800},
        {"max capacity as a percent scale", [](auto& p) { p.maxCapacity = 100; }, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const BatteryRaw r = parsed(battery(c.fill));
        EXPECT_EQ(r.designCapacityMAh, c.design) << c.what;
        EXPECT_EQ(r.fullChargeCapacityMAh, c.full) << c.what;
    }
}

TEST(BatteryParse, MinutesAreSanitisedAndTimeRemainingOnlyServesDischarging) {
    struct Case {
        const char* what;
        std::function<void(SmartBatteryProperties&)> fill;
        std::optional<int64_t> toEmpty;
        std::optional<int64_t> toFull;
    };
    // Minutes from 1 to 65534 are accepted; 65535 means the estimate is not ready, and zero or
    // less is dropped. With an average of 65535 and 180 remaining, a discharging battery therefore
    // reports 180.
    const Case cases[] = {
        {"average wins", [](auto& p) { p.avgTimeToEmpty = 200; p.timeRemaining = 180; }, 200, std::nullopt},
        {"still calculating", [](auto& p) { p.avgTimeToEmpty = 65535; p.timeRemaining = 180; }, 180, std::nullopt},
        {"charging never uses TimeRemaining", [](auto& p) {
             // The remaining time is valid in itself here, but while charging it must not be taken
             // for the time to empty, nor fill in for the unusable time to full.
             p.isCharging = true;
             p.timeRemaining = 180;
             p.avgTimeToFull = 65535;
         }, std::nullopt, std::nullopt},
        {"bounds", [](auto& p) { p.avgTimeToEmpty = 65534; p.avgTimeToFull = 1; }, 65534, 1},
        {"zero and negative", [](auto& p) { p.avgTimeToEmpty = 0; p.timeRemaining = -3; p.avgTimeToFull = 0; },
         std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const BatteryRaw r = parsed(battery(c.fill));
        EXPECT_EQ(r.minutesToEmpty, c.toEmpty) << c.what;
        EXPECT_EQ(r.minutesToFull, c.toFull) << c.what;
    }
}

TEST(BatteryParse, InstantAmperageUnlessZeroOrAbsent) {
    // The sign is kept through parsing, negative meaning discharge. The status stage relies on it
    // to decide whether a drain rate can be computed.
    EXPECT_EQ(parsed(battery([](auto& p) { p.instantAmperage = -800; p.amperage = -1000; })).amperageMA, -800);
    EXPECT_EQ(parsed(battery([](auto& p) { p.instantAmperage = 0; p.amperage = -1000; })).amperageMA, -1000);
    EXPECT_EQ(parsed(battery([](auto& p) { p.amperage = -1000; })).amperageMA, -1000);
    // A zero with no fallback becomes nullopt, not 0, so later steps see "unknown" instead of a
    // battery that draws no current.
    EXPECT_EQ(parsed(battery([](auto& p) { p.instantAmperage = 0; })).amperageMA, std::nullopt);
}

// ---- status --------------------------------------------------------------------------------------

TEST(BatteryStatusDerivation, ChargePercentFromEitherScale) {
    struct Case {
        std::optional<int64_t> current, max;
        int64_t percent;
    };
    // The percentage is current over maximum, rounded and held within 0 to 100: 2500 of 5000 gives
    // 50. Without a maximum the current value is itself taken as the percentage, and without a
    // current value the result is 0. The two int64 limits would overflow if simply multiplied by
    // 100.
    const Case cases[] = {
        {57, 100, 57},          // percentage scale
        {2500, 5000, 50},       // milliampere-hours
        {4999, 5000, 100},      // 99.98 rounds up
        {120, 100, 100},
        {57, std::nullopt, 57},
        {-5, 100, 0},
        {std::nullopt, 5000, 0},
        {std::numeric_limits<int64_t>::max(), 5000, 100},
        {std::numeric_limits<int64_t>::min(), 5000, 0},
    };
    for (const auto& c : cases) {
        const BatteryStatus s = BatteryMetrics::status(raw([&](auto& r) {
            r.currentCapacity = c.current;
            r.maxCapacity = c.max;
        }));
        EXPECT_EQ(s.chargePercent, c.percent) << c.current.value_or(-1) << "/" << c.max.value_or(-1);
    }
}

TEST(BatteryStatusDerivation, HealthPercentAndLevel) {
    struct Case {
        std::optional<int64_t> full, design, cycles, designCycles;
        std::optional<int64_t> health;
        BatteryHealthLevel level;
    };
    // Health is full over design capacity, rounded before it is graded: 2990 of 5000 is 59.8,
    // which becomes 60 and still counts as fair. From 80 up the level is good, below 60 it is
    // service. Cycles matter only when no health can be computed, and then the level turns fair
    // once they exceed the design count, so exactly 1000 of the default 1000 is still good.
    const Case cases[] = {
        {4000, 5000, std::nullopt, std::nullopt, 80, BatteryHealthLevel::good},
        {3950, 5000, std::nullopt, std::nullopt, 79, BatteryHealthLevel::fair},
        {2990, 5000, std::nullopt, std::nullopt, 60, BatteryHealthLevel::fair},
        {2950, 5000, std::nullopt, std::nullopt, 59, BatteryHealthLevel::service},
        {5600, 5000, std::nullopt, std::nullopt, 100, BatteryHealthLevel::good},   // clamped
        {4000, 5000, 5000, std::nullopt, 80, BatteryHealthLevel::good},            // health wins over cycles
        {4000, 0, 1200, std::nullopt, std::nullopt, BatteryHealthLevel::fair},     // no design: cycles decide
        {std::nullopt, 5000, 1000, std::nullopt, std::nullopt, BatteryHealthLevel::good},
        {std::nullopt, std::nullopt, 1200, 1500, std::nullopt, BatteryHealthLevel::good},
        {std::nullopt, std::nullopt, 1600, 1500, std::nullopt, BatteryHealthLevel::fair},
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, BatteryHealthLevel::good},
    };
    for (const auto& c : cases) {
        const BatteryStatus s = BatteryMetrics::status(raw([&](auto& r) {
            r.currentCapacity = 50;
            r.fullChargeCapacityMAh = c.full;
            r.designCapacityMAh = c.design;
            r.cycleCount = c.cycles;
            r.designCycleCount = c.designCycles;
        }));
        EXPECT_EQ(s.healthPercent, c.health) << c.full.value_or(-1);
        EXPECT_EQ(s.healthLevel, c.level) << c.full.value_or(-1) << " cycles " << c.cycles.value_or(-1);
        EXPECT_EQ(s.cycleCount, c.cycles);
        // A missing design count is filled in with 1000 in the status, while a missing cycle count
        // stays nullopt.
        EXPECT_EQ(s.designCycleCount, c.designCycles.value_or(1000));
    }
}

TEST(BatteryStatusDerivation, StateMinutesAndDrain) {
    struct Case {
        const char* what;
        std::function<void(BatteryRaw&)> fill;
        ChargingState state;
        std::optional<int64_t> minutes;
        std::optional<double> drain;
    };
    // The charge is 50 % in each row. With current and full capacity known, the drain is 1000 mA
    // of 5000 mAh, or 20 % per hour. Otherwise it comes from the charge and the minutes: 50 % over
    // 300 minutes is 10 % per hour.
    const Case cases[] = {
        {"fully charged without power is on battery", [](auto& r) { r.fullyCharged = true; r.minutesToEmpty = 90; },
         ChargingState::onBattery, 90, 50.0 * 60 / 90},
        {"full wins over charging", [](auto& r) {
             // The full flag counts only with external power connected, as the row before shows.
             // Once it does, the time to full is dropped although a value is present.
             r.fullyCharged = true;
             r.externalConnected = true;
             r.isCharging = true;
             r.minutesToFull = 10;
         }, ChargingState::full, std::nullopt, std::nullopt},
        {"charging", [](auto& r) { r.isCharging = true; r.minutesToFull = 42; r.minutesToEmpty = 300; },
         ChargingState::charging, 42, std::nullopt},
        {"plugged in", [](auto& r) {
             // Everything needed for a time and a rate is set here, yet on external power both
             // must stay empty.
             r.externalConnected = true;
             r.minutesToEmpty = 300;
             r.amperageMA = -1000;
             r.fullChargeCapacityMAh = 5000;
         }, ChargingState::pluggedIn, std::nullopt, std::nullopt},
        {"amperage", [](auto& r) { r.amperageMA = -1000; r.fullChargeCapacityMAh = 5000; r.minutesToEmpty = 300; },
         ChargingState::onBattery, 300, 20.0},
        {"positive amperage falls to minutes", [](auto& r) {
             // A positive current is no discharge and would give a negative rate, so the minutes
             // are used instead: 50 % over 300 minutes.
             r.amperageMA = 200;
             r.fullChargeCapacityMAh = 5000;
             r.minutesToEmpty = 300;
         }, ChargingState::onBattery, 300, 10.0},
        {"no full capacity falls to minutes", [](auto& r) { r.amperageMA = -1000; r.minutesToEmpty = 300; },
         ChargingState::onBattery, 300, 10.0},
        {"nothing to go by", [](auto& r) { r.amperageMA = -1000; }, ChargingState::onBattery, std::nullopt,
         std::nullopt},
    };
    for (const auto& c : cases) {
        const BatteryStatus s = BatteryMetrics::status(raw([&](auto& r) {
            r.currentCapacity = 50;
            c.fill(r);
        }));
        EXPECT_EQ(s.state, c.state) << c.what;
        EXPECT_EQ(s.minutesRemaining, c.minutes) << c.what;
        // The doubles are compared exactly. The expected value 50.0 * 60 / 90 is written as an
        // expression for that reason, and a different order of operations in the code could change
        // the last bit.
        EXPECT_EQ(s.drainPercentPerHour, c.drain) << c.what;
    }
}

TEST(BatteryStatusDerivation, DrainsFastFromInstantAmperageFallback) {
    // InstantAmperage 0, Amperage −1000 and 5000 mAh full: 20 % per hour, exactly the threshold.
    const auto status = BatteryMetrics::status(parsed(battery([](auto& p) {
        // Runs parse and status together: the zero makes parse take −1000, and the raw maximum
        // supplies the full capacity that the rate is divided by.
        p.instantAmperage = 0;
        p.amperage = -1000;
        p.rawMaxCapacity = 5000;
    })));
    EXPECT_EQ(status.drainPercentPerHour, 20.0);
    EXPECT_TRUE(BatteryMetrics::isDrainingFast(status));
}

TEST(BatteryStatusDerivation, IsDrainingFastOnlyOnBatteryWithARate) {
    struct Case {
        ChargingState state;
        std::optional<double> drain;
        bool fast;
    };
    // The threshold is inclusive, so 20.0 is fast and 19.99 is not. The state is checked as well:
    // 50 % per hour does not count in the three states other than onBattery, even if a rate is
    // present.
    const Case cases[] = {
        {ChargingState::onBattery, 20.0, true},
        {ChargingState::onBattery, 19.99, false},
        {ChargingState::onBattery, std::nullopt, false},
        {ChargingState::pluggedIn, 50.0, false},
        {ChargingState::charging, 50.0, false},
        {ChargingState::full, 50.0, false},
    };
    for (const auto& c : cases) {
        BatteryStatus s;
        s.state = c.state;
        s.drainPercentPerHour = c.drain;
        EXPECT_EQ(BatteryMetrics::isDrainingFast(s), c.fast) << static_cast<int>(c.state) << " " << c.drain.value_or(-1);
    }
}

// ---- texts ---------------------------------------------------------------------------------------

TEST(BatteryTexts, Duration) {
    struct Case {
        int64_t minutes;
        LocalizedText text;
    };
    // Hours and minutes are split by 60 and a zero part is left out, so 60 reads as one hour
    // alone. The largest accepted estimate, 65534, is 1092 hours (65520 minutes) and 14 minutes.
    // Negative values, down to the int64 minimum, read as 0 minutes.
    const Case cases[] = {
        {-5, key("%@ 分钟", {integer(0)})},
        {0, key("%@ 分钟", {integer(0)})},
        {59, key("%@ 分钟", {integer(59)})},
        {60, key("%@ 小时", {integer(1)})},
        {135, key("%@ 小时 %@ 分钟", {integer(2), integer(15)})},
        {65534, key("%@ 小时 %@ 分钟", {integer(1092), integer(14)})},
        {std::numeric_limits<int64_t>::min(), key("%@ 分钟", {integer(0)})},
    };
    for (const auto& c : cases) EXPECT_EQ(BatteryMetrics::durationText(c.minutes), c.text) << c.minutes;
}

TEST(BatteryTexts, StateAndHealth) {
    struct Case {
        ChargingState state;
        std::optional<int64_t> minutes;
        LocalizedText text;
    };
    // The time is a nested duration text, so 135 minutes becomes 2 hours 15 minutes inside the
    // charging sentence. The full and plugged-in states ignore minutes that happen to be set, and
    // the other two have a shorter sentence for a missing time.
    const Case cases[] = {
        {ChargingState::charging, 135, key("正在充电，约 %@ 充满", {nested(key("%@ 小时 %@ 分钟", {integer(2), integer(15)}))})},
        {ChargingState::charging, std::nullopt, key("正在充电")},
        {ChargingState::full, 30, key("已充满")},
        {ChargingState::pluggedIn, 30, key("已接电源，暂不充电")},
        {ChargingState::onBattery, 45, key("使用电池中，剩余可用约 %@", {nested(key("%@ 分钟", {integer(45)}))})},
        {ChargingState::onBattery, std::nullopt, key("使用电池中")},
    };
    for (const auto& c : cases) {
        BatteryStatus s;
        s.state = c.state;
        s.minutesRemaining = c.minutes;
        EXPECT_EQ(BatteryMetrics::stateText(s), c.text) << static_cast<int>(c.state);
    }

    EXPECT_EQ(BatteryMetrics::healthText(BatteryHealthLevel::good), key("良好"));
    EXPECT_EQ(BatteryMetrics::healthText(BatteryHealthLevel::fair), key("需要关注"));
    EXPECT_EQ(BatteryMetrics::healthText(BatteryHealthLevel::service), key("建议更换"));
}

TEST(BatteryEnums, HealthLevelRawValuesAndHashing) {
    // The three valid raw values survive the round trip. The result is dereferenced unchecked,
    // which holds only for values inside the range; the next line covers those outside it.
    for (int64_t v : {0, 1, 2}) EXPECT_EQ(rawValue(*fromRawBatteryHealthLevel(v)), v);
    for (int64_t v : {-1, 3, 100}) EXPECT_EQ(fromRawBatteryHealthLevel(v), std::nullopt) << v;
    // One state is listed twice, so five entries must shrink to four. This needs hashing and
    // equality to agree, here for Qt's container and below for the standard one.
    const QSet<ChargingState> states{ChargingState::charging, ChargingState::full, ChargingState::pluggedIn,
                                     ChargingState::onBattery, ChargingState::full};
    EXPECT_EQ(states.size(), 4);
    const std::unordered_set<BatteryHealthLevel> levels{BatteryHealthLevel::good, BatteryHealthLevel::fair,
                                                        BatteryHealthLevel::service, BatteryHealthLevel::good};
    EXPECT_EQ(levels.size(), 3u);
}

// ---- reading through the platform ----------------------------------------------------------------

TEST(BatteryRead, StatusFromEachSysfsFixture) {
    struct Case {
        const char* fixture;
        std::optional<BatteryStatus> status;
        LocalizedText stateText;
        bool drainingFast;
    };
    // Fills the status by position, so the order must match the struct. The design cycle count is
    // fixed at 1000, which is also the default when none is reported.
    const auto make = [](int64_t charge, std::optional<int64_t> health, std::optional<int64_t> cycles,
                         ChargingState state, std::optional<int64_t> minutes, BatteryHealthLevel level,
                         std::optional<double> drain) {
        return BatteryStatus{charge, health, cycles, 1000, state, minutes, level, drain};
    };
    // The worn row shows the derived time: 50000 / 2950 is about 16.9 % per hour, so 90 % lasts
    // about 5.31 hours, or 319 minutes, shown as 5 hours 19 minutes. Its rate is under 20, so it
    // is not a fast drain.
    const Case cases[] = {
        {"discharging", make(57, 96, 312, ChargingState::onBattery, 171, BatteryHealthLevel::good, 20.0),
         key("使用电池中，剩余可用约 %@", {nested(key("%@ 小时 %@ 分钟", {integer(2), integer(51)}))}), true},
        {"charging", make(40, 96, 312, ChargingState::charging, 60, BatteryHealthLevel::good, std::nullopt),
         key("正在充电，约 %@ 充满", {nested(key("%@ 小时", {integer(1)}))}), false},
        {"full", make(100, 96, 312, ChargingState::full, std::nullopt, BatteryHealthLevel::good, std::nullopt),
         key("已充满"), false},
        {"not_charging",
         make(80, 96, std::nullopt, ChargingState::pluggedIn, std::nullopt, BatteryHealthLevel::good, std::nullopt),
         key("已接电源，暂不充电"), false},
        // No time files: the time from the charge left and the rate.
        {"worn", make(90, 59, 1150, ChargingState::onBattery, 319, BatteryHealthLevel::service, 50000.0 / 2950),
         key("使用电池中，剩余可用约 %@", {nested(key("%@ 小时 %@ 分钟", {integer(5), integer(19)}))}), false},
        {"energy", make(60, 88, 48, ChargingState::onBattery, 180, BatteryHealthLevel::good, 20.0),
         key("使用电池中，剩余可用约 %@", {nested(key("%@ 小时", {integer(3)}))}), true},
        {"charging_no_time", make(40, 96, 312, ChargingState::charging, 120, BatteryHealthLevel::good, std::nullopt),
         key("正在充电，约 %@ 充满", {nested(key("%@ 小时", {integer(2)}))}), false},
        {"idle_rate", make(75, 88, 48, ChargingState::onBattery, std::nullopt, BatteryHealthLevel::good, std::nullopt),
         key("使用电池中"), false},
        {"../platform/laptop",
         make(81, 91, 203, ChargingState::onBattery, 280, BatteryHealthLevel::good, 9000.0 * 100 / 52000),
         key("使用电池中，剩余可用约 %@", {nested(key("%@ 小时 %@ 分钟", {integer(4), integer(40)}))}), false},
        // Only one family reports a full capacity, so there is neither health nor a rate.
        {"mixed", make(50, std::nullopt, std::nullopt, ChargingState::onBattery, std::nullopt,
                       BatteryHealthLevel::good, std::nullopt),
         key("使用电池中"), false},
        {"absent_battery", std::nullopt, {}, false},
        {"no_battery", std::nullopt, {}, false},
    };
    for (const auto& c : cases) {
        // The fixture name is appended to the power directory, which is why the laptop row climbs
        // out with "..". The path replaces the real sysfs root, so results do not depend on the
        // machine running the test.
        platform::LinuxPowerSources power(std::string(VANTORIX_FIXTURES) + "/power/" + c.fixture);
        const auto status = BatteryMetrics::readStatus(power);
        EXPECT_EQ(status, c.status) << c.fixture;
        // Rows without a battery have no text to compare. If just one side is missing, the check
        // above has already failed, and this avoids dereferencing nullopt.
        if (!status || !c.status) continue;
        EXPECT_EQ(BatteryMetrics::stateText(*status), c.stateText) << c.fixture;
        EXPECT_EQ(BatteryMetrics::isDrainingFast(*status), c.drainingFast) << c.fixture;
    }
}

TEST(BatteryRead, NoStatusWithoutABatteryEntry) {
    // One source is used throughout and its battery replaced between reads, so the test also shows
    // that each read looks at the current data and keeps no earlier result.
    platform::FakePowerSources power;
    EXPECT_EQ(BatteryMetrics::readStatus(power), std::nullopt);
    power.setSmartBattery(battery([](auto& p) { p.batteryInstalled = false; }));
    EXPECT_EQ(BatteryMetrics::readStatus(power), std::nullopt);
    power.setSmartBattery(battery());
    // Fatal on purpose, since the next line dereferences the result of a fresh read.
    ASSERT_TRUE(BatteryMetrics::readStatus(power).has_value());
    EXPECT_EQ(BatteryMetrics::readStatus(power)->chargePercent, 57);
}

// ---- peripherals ---------------------------------------------------------------------------------

TEST(PeripheralBatteries, ListsAccessoriesWithAUsableCharge) {
    using platform::PowerSourceDescription;
    platform::FakePowerSources power;
    // Each source is kept or dropped on its own: the internal battery is left out by type, and a
    // charge must lie between 1 and 100, so 0, 101, −3 and a missing value are skipped. The limits
    // 1 and 100 themselves are kept.
    power.setPowerSources({
        {platform::kInternalBatteryType, QStringLiteral("InternalBattery-0"), 80, true},
        {QStringLiteral("Accessory Source"), QStringLiteral("Keyboard"), 0, false},
        {QStringLiteral("Accessory Source"), QStringLiteral("Trackpad"), 101, false},
        {QStringLiteral("Accessory Source"), QStringLiteral("Mouse"), 1, true},
        {std::nullopt, QStringLiteral("Headphones"), 100, std::nullopt},  // no type: an accessory
        {QStringLiteral("Accessory Source"), std::nullopt, 42, std::nullopt},
        {QStringLiteral("Accessory Source"), QStringLiteral("Pen"), std::nullopt, true},
        {QStringLiteral("Accessory Source"), QStringLiteral("Pencil"), -3, false},
    });
    // The order of the sources is preserved. A missing name becomes "Accessory", and a missing
    // charging flag becomes false.
    const std::vector<PeripheralBatteryItem> expected = {
        {QStringLiteral("Mouse"), 1, true},
        {QStringLiteral("Headphones"), 100, false},
        {QStringLiteral("Accessory"), 42, false},
    };
    EXPECT_EQ(BatteryMetrics::readPeripherals(power), expected);
    // The name doubles as the item's id.
    EXPECT_EQ(expected[0].id(), QStringLiteral("Mouse"));
}

TEST(PeripheralBatteries, FromSysfsDeviceScopeSupplies) {
    // The same reading through the Linux implementation, from a directory of supplies instead of a
    // hand-made list.
    platform::LinuxPowerSources power(std::string(VANTORIX_FIXTURES) + "/power/peripherals");
    const std::vector<PeripheralBatteryItem> expected = {
        {QStringLiteral("MX Master 3"), 55, false},
        {QStringLiteral("hidpp_battery_1"), 100, true},
    };
    EXPECT_EQ(BatteryMetrics::readPeripherals(power), expected);

    // A machine without supplies gives an empty list, not an error.
    platform::LinuxPowerSources none(std::string(VANTORIX_FIXTURES) + "/power/no_battery");
    EXPECT_TRUE(BatteryMetrics::readPeripherals(none).empty());
}

}  // namespace
