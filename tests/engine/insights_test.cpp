/*
 * Checks how the insight code turns raw figures into what the user reads. One group feeds
 * per-process CPU figures to energyConsumers and compares the ranked list per app; the other feeds
 * battery, energy app, network rate and network app to the override rules and compares the
 * resulting title and detail. Small builders at the top make the texts and inputs, so each
 * expectation is a plain value comparison. The override table depends on rule order: several rows
 * satisfy more than one rule, and the expected text shows which one wins.
 */
#include "engine/Insights.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Builds the expected text from a key and its arguments, not from a translated string, so
// comparisons do not depend on the language in use.
LocalizedText key(const char* text, std::vector<LocalizedArg> args = {}) {
    return LocalizedText::key(QString::fromUtf8(text), std::move(args));
}
LocalizedArg str(const char* s) { return LocalizedArg::string(QString::fromUtf8(s)); }

// Wraps the call so that a case can be written as a braced list; the limit of 3 applies unless a
// case passes its own.
std::vector<EnergyConsumer> consumers(std::vector<CPUUse> uses, int64_t limit = 3) {
    return Insights::energyConsumers(uses, limit);
}

// Rows are first summed per app and then filtered: 0.6 for "A" and 0.5 for "A Helper" give one
// entry of 1.1, while 0.9 alone gives none. A limit of zero or below yields an empty list.
TEST(EnergyEstimate, SumsPerFamilyAndRanks) {
    EXPECT_TRUE(consumers({{QStringLiteral("A"), 50}}, 0).empty());
    EXPECT_TRUE(consumers({{QStringLiteral("A"), 50}}, -1).empty());

    // An app's helpers count towards it.
    EXPECT_EQ(consumers({{QStringLiteral("A"), 0.6}, {QStringLiteral("A Helper"), 0.5}}),
              (std::vector<EnergyConsumer>{{QStringLiteral("A"), 1.1}}));
    EXPECT_TRUE(consumers({{QStringLiteral("A"), 0.9}}).empty());
    // Negative and non-finite figures are ignored, not subtracted.
    EXPECT_EQ(consumers({{QStringLiteral("B"), 2}, {QStringLiteral("B"), -5}, {QStringLiteral("B"), kNaN},
                         {QStringLiteral("C"), std::numeric_limits<double>::infinity()}}),
              (std::vector<EnergyConsumer>{{QStringLiteral("B"), 2}}));

    // Largest first; equal totals by code point order (an astral character sorts after U+FFxx).
    const auto ranked = consumers({{QStringLiteral("Zed"), 5},
                                   {QString::fromUtf8("\xF0\x9F\x98\x80 Smile"), 5},
                                   {QString::fromUtf8("\xEF\xBD\x81pp"), 5},
                                   {QStringLiteral("Big"), 40},
                                   {QStringLiteral("Small"), 1}},
                                  4);
    // The limit of 4 cuts "Small", the fifth by size. The three apps at 5 start with U+005A,
    // U+FF41 and U+1F600 and must come out in that order; comparing UTF-16 units would put the
    // last before the second, because its first unit is 0xD83D.
    std::vector<QString> names;
    for (const auto& c : ranked) names.push_back(c.name);
    EXPECT_EQ(names, (std::vector<QString>{QStringLiteral("Big"), QStringLiteral("Zed"),
                                           QString::fromUtf8("\xEF\xBD\x81pp"),
                                           QString::fromUtf8("\xF0\x9F\x98\x80 Smile")}));
}

BatteryStatus onBattery(int64_t percent) {
    BatteryStatus b;
    b.chargePercent = percent;
    b.state = ChargingState::onBattery;
    return b;
}

TEST(InsightsOverride, FirstRuleThatApplies) {
    const std::optional<QString> none;
    // The surrounding spaces are deliberate input: the expected texts below carry "Browser"
    // without them, so names are trimmed before use.
    const std::optional<QString> browser = QStringLiteral(" Browser ");
    const Insight lowCharge10{key("电量只剩 %@%%", {LocalizedArg::integer(10)}), key("记得尽快接上电源")};
    const Insight lowCharge15{key("电量只剩 %@%%", {LocalizedArg::integer(15)}), key("记得尽快接上电源")};
    const Insight busyAny{key("网络正忙"), key("如果网页打开变慢，可能有应用在后台下载或上传")};
    const Insight download{key("%@ 正在大量下载", {str("Browser")}), key("如果网速变慢，可以先暂停它的下载")};
    const Insight upload{key("%@ 正在大量上传", {str("Browser")}), key("如果网速变慢，可以先暂停它的上传")};

    BatteryStatus charging5 = onBattery(5);
    charging5.state = ChargingState::charging;
    BatteryStatus pluggedIn5 = onBattery(5);
    pluggedIn5.state = ChargingState::pluggedIn;
    BatteryStatus draining = onBattery(60);
    draining.drainPercentPerHour = 35;
    BatteryStatus worn = onBattery(80);
    worn.healthLevel = BatteryHealthLevel::service;
    BatteryStatus wornKnown = worn;
    wornKnown.healthPercent = 62;

    const NetRate idle = NetRate::zero;
    // The download threshold is 3 × 1024 × 1024 = 3145728 bytes per second and the upload
    // threshold 1024 × 1024 = 1048576. Reaching the figure is enough; 3145727 is not.
    const NetRate busyDown{3145728, 0};
    const NetRate almostDown{3145727, 0};
    const NetRate busyUp{0, 1048576};
    const NetRate both{3145728, 1048576};

    struct Row {
        const char* name;
        bool baseIsNormal;
        std::optional<BatteryStatus> battery;
        std::optional<QString> energy;
        NetRate net;
        std::optional<QString> netApp;
        std::optional<Insight> expected;
    };
    // Rows that meet two rules pin the order: low charge, fast drain, download, upload, worn
    // battery. With baseIsNormal false, a charge of 10 still gives its text, but 15 gives nothing
    // and the busy network in the same row stays silent too. Charging or plugged in turns the
    // low-charge rule off even at 5.
    const Row rows[] = {
        {"10 % with a level not normal", false, onBattery(10), none, both, browser, lowCharge10},
        {"15 % with all levels normal", true, onBattery(15), none, idle, none, lowCharge15},
        {"15 % with a level at warning", false, onBattery(15), none, both, browser, std::nullopt},
        {"21 % goes on to the later rules", true, onBattery(21), none, busyDown, browser, download},
        {"charging at 5 %", true, charging5, none, idle, none, std::nullopt},
        {"plugged in at 5 %", true, pluggedIn5, none, idle, none, std::nullopt},
        {"fast drain, app known", true, draining, browser, busyDown, browser,
         Insight{key("掉电较快，主要是 %@", {str("Browser")}), key("可以关掉不用的标签页，或先退出 %@", {str("Browser")})}},
        {"fast drain, blank app", true, draining, QStringLiteral("  "), idle, none,
         Insight{key("掉电较快"), key("可以调低屏幕亮度，退出暂时不用的应用")}},
        {"download at the threshold", true, std::nullopt, none, busyDown, browser, download},
        {"one byte under goes on to upload", true, std::nullopt, none, almostDown, browser, std::nullopt},
        {"download wins over upload", true, std::nullopt, none, both, browser, download},
        {"upload", true, std::nullopt, none, busyUp, browser, upload},
        {"blank network app", true, std::nullopt, none, busyDown, QStringLiteral(" \n"), busyAny},
        {"no network app", true, std::nullopt, none, busyUp, none, busyAny},
        {"worn battery without a health figure", true, worn, none, idle, none,
         Insight{key("电池老化明显"), key("电池最大容量只剩 %@%%，建议到 Apple 检查", {LocalizedArg::integer(0)})}},
        {"worn battery with a health figure", true, wornKnown, none, idle, none,
         Insight{key("电池老化明显"), key("电池最大容量只剩 %@%%，建议到 Apple 检查", {LocalizedArg::integer(62)})}},
        {"worn battery with a level not normal", false, wornKnown, none, idle, none, std::nullopt},
        {"busy network before a worn battery", true, wornKnown, none, busyUp, browser, upload},
        {"nothing to say", true, std::nullopt, none, idle, none, std::nullopt},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(Insights::override(r.baseIsNormal, r.battery, r.energy, r.net, r.netApp), r.expected);
    }
}

}  // namespace
