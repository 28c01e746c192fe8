// What the popover shows, as values: the health block's level, every metric line and when it
// appears, the app list's rows, values and bars, and the usage bar's fraction.

#include "ui/PopoverTestSupport.h"
#include "ui/common/NetworkCard.h"
#include "ui/common/UsageBar.h"
#include "ui/popover/PopoverModel.h"
#include "ui_style/DashPalette.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace PopoverModel;
using popovertest::busyReport;
using popovertest::idleReport;
using popovertest::Languages;
using popovertest::process;

// NaN compares false with every number, so a plain range check such as x < 0 does not catch it.
// The tests pass both constants in as readings that must not reach the screen.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// Keeps the order of the rows, so comparing the result checks the sorting as well as which
// processes were picked.
std::vector<int64_t> pids(const std::vector<ZQProcessInfo>& rows) {
    std::vector<int64_t> out;
    for (const auto& row : rows) out.push_back(row.pid);
    return out;
}

// The pairs 75/74 and 60/59 fix the edges: 75 is the lowest normal score and 60 the lowest
// warning. A score below zero stays critical.
TEST(PopoverStatusBlock, LevelFollowsTheScore) {
    Languages zh;
    const struct {
        int64_t score;
        MetricLevel level;
    } cases[] = {{100, MetricLevel::normal}, {75, MetricLevel::normal}, {74, MetricLevel::warning},
                 {60, MetricLevel::warning}, {59, MetricLevel::critical}, {0, MetricLevel::critical},
                 {-5, MetricLevel::critical}};
    for (const auto& c : cases) {
        HealthReport r = idleReport();
        r.total = c.score;
        const StatusBlock block = statusBlock(r);
        EXPECT_EQ(block.level, c.level) << c.score;
        // The score is shown as it is, without clamping: -5 reads "-5".
        EXPECT_EQ(block.score, QString::number(c.score));
        EXPECT_EQ(&DashPalette::fill(block.level), &DashPalette::fill(c.level));
    }
    const StatusBlock block = statusBlock(busyReport());
    EXPECT_FALSE(block.verdict.isEmpty());
    EXPECT_FALSE(block.advice.isEmpty());
    EXPECT_TRUE(block.details.contains(QStringLiteral("55"))) << block.details.toStdString();
}

TEST(PopoverMetricLines, BarLinesInChinese) {
    Languages zh;
    HealthReport r = idleReport();
    r.mem.usedPercent = 95;  // used share high, but pressure normal and little swap
    r.mem.usedGB = 15.2;
    r.disk.freeGB = 40;
    r.disk.totalGB = 500;
    r.disk.percent = 92;
    r.cpu.percent = 250.4;  // several cores can read over 100
    r.cpu.userPercent = 61.24;
    r.cpu.sysPercent = 25.85;
    const MetricLines lines = metricLines(r);

    EXPECT_EQ(lines.cpu.title, QStringLiteral("CPU"));
    EXPECT_EQ(lines.cpu.value, QStringLiteral("250%"));
    // The text and the bar treat a reading over 100 differently: 250.4 is written as 250%, but the
    // bar stops at full width.
    EXPECT_DOUBLE_EQ(UsageBar::clampedFraction(lines.cpu.fraction), 1.0);
    // One decimal, rounded: 61.24 becomes 61.2 and 25.85 becomes 25.9.
    EXPECT_EQ(lines.cpu.help, QStringLiteral("用户: 61.2% · 系统: 25.9%"));

    EXPECT_EQ(lines.memory.title, QStringLiteral("内存"));
    EXPECT_EQ(lines.memory.value, QStringLiteral("95%"));
    EXPECT_DOUBLE_EQ(lines.memory.fraction, 0.95);
    EXPECT_EQ(lines.memory.level, MetricLevel::normal);
    EXPECT_EQ(lines.memory.help, QStringLiteral("已用 / 总计: 15.2 / 16.0 GB"));

    EXPECT_EQ(lines.disk.value, QStringLiteral("剩余 40 GB"));
    // The figures agree with each other: 40 of 500 GB free leaves 460 used, which is 92 %.
    EXPECT_DOUBLE_EQ(lines.disk.fraction, 0.92);
    EXPECT_EQ(lines.disk.level, MetricLevel::warning);  // 8 % free
    EXPECT_EQ(lines.disk.help, QStringLiteral("还剩 40 GB 可用（共 500 GB）"));

    EXPECT_EQ(lines.network, QStringLiteral("下载 0 KB/s · 上传 0 KB/s"));
}

TEST(PopoverMetricLines, TitlesFollowTheLanguageButCpu) {
    // Nothing below mentions this object again; constructing it sets the language in which the
    // texts are made, so it has to live until the end of the test.
    Languages de(AppLanguage::de);
    const MetricLines lines = metricLines(busyReport());
    EXPECT_EQ(lines.cpu.title, QStringLiteral("CPU"));
    EXPECT_EQ(lines.memory.title, QStringLiteral("Speicher"));
    EXPECT_EQ(lines.disk.value, QStringLiteral("40 GB frei"));
    EXPECT_EQ(lines.network, QStringLiteral("Empfangen 2.4 MB/s · Senden 310 KB/s"));
    EXPECT_EQ(metricShortName(MenuBarMetric::cpu), QStringLiteral("CPU"));
    EXPECT_EQ(metricShortName(MenuBarMetric::battery), QStringLiteral("Akku"));
    EXPECT_EQ(updateTimeText(busyReport()), QStringLiteral("Aktualisiert: 09:05:07"));
}

TEST(PopoverMetricLines, NumbersThatAreNotFiniteShowNoNumber) {
    Languages zh;
    HealthReport r = idleReport();
    // Each line gets a different bad value. The number is replaced by two dashes while the unit
    // and the words around it remain.
    r.cpu.percent = nan;
    r.mem.usedPercent = inf;
    r.disk.freeGB = -inf;
    const MetricLines lines = metricLines(r);
    EXPECT_EQ(lines.cpu.value, QStringLiteral("--%"));
    EXPECT_EQ(lines.memory.value, QStringLiteral("--%"));
    EXPECT_EQ(lines.disk.value, QStringLiteral("剩余 -- GB"));
    EXPECT_DOUBLE_EQ(UsageBar::clampedFraction(lines.cpu.fraction), 0.0);
}

TEST(PopoverMetricLines, BatteryLevelAndDrainLine) {
    Languages zh;
    struct Case {
        const char* name;
        int64_t percent;
        ChargingState state;
        bool measured;
        bool battery;
        // Compared only if the case has a battery; otherwise there is no line to carry a level.
        MetricLevel level;
        const char* drainTitle;  // null: no drain line
    };
    // 20 and 21 mark the edge of the low level, which applies on battery power only: 5 % while
    // charging is normal. The last case shows that even a measured app gives no drain line without
    // a battery.
    const Case cases[] = {
        {"20 % on battery is low", 20, ChargingState::onBattery, false, true, MetricLevel::warning, "可能比较耗电"},
        {"21 % on battery is fine", 21, ChargingState::onBattery, false, true, MetricLevel::normal, "可能比较耗电"},
        {"charging at 5 % is fine", 5, ChargingState::charging, false, true, MetricLevel::normal, nullptr},
        {"estimate on mains: no drain line", 35, ChargingState::pluggedIn, false, true, MetricLevel::normal, nullptr},
        {"measured shows on mains too", 35, ChargingState::pluggedIn, true, true, MetricLevel::normal, "最耗电的应用"},
        {"no battery, no lines", 35, ChargingState::onBattery, true, false, MetricLevel::normal, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HealthReport r = busyReport();
        if (c.battery) {
            r.battery->chargePercent = c.percent;
            r.battery->state = c.state;
        } else {
            r.battery.reset();
        }
        // With a measurement the line names this app, its ".app" ending dropped. Without one the
        // name comes from the estimate over the busy report, which is Firefox.
        if (c.measured) r.energyApps = std::vector<AppEnergyUse>{{QStringLiteral("Zoom.app"), 40}};
        const MetricLines lines = metricLines(r);
        // Fatal on purpose: the lines below read through the optional, which must not happen if it
        // is empty. The same holds for the drain line further down.
        ASSERT_EQ(lines.battery.has_value(), c.battery);
        if (c.battery) {
            EXPECT_EQ(lines.battery->value, QString::number(c.percent) + u'%');
            EXPECT_EQ(lines.battery->level, c.level);
        }
        ASSERT_EQ(lines.batteryDrain.has_value(), c.drainTitle != nullptr);
        if (!c.drainTitle) continue;
        EXPECT_EQ(lines.batteryDrain->title, QString::fromUtf8(c.drainTitle));
        EXPECT_EQ(lines.batteryDrain->value, c.measured ? QStringLiteral("Zoom") : QStringLiteral("Firefox"));
        const QString note = EnergyImpact::sourceNote(c.measured ? EnergySource::measured : EnergySource::estimated)
                                 .resolved();
        EXPECT_EQ(lines.batteryDrain->toolTip(), lines.batteryDrain->value + u'\n' + note);
    }
}

TEST(PopoverMetricLines, BusiestNetworkAppIsTheFirstNotableOne) {
    Languages zh;
    const auto app = [](const char* name, double down, double up) {
        return AppNetUsage{QString::fromUtf8(name), down, up};
    };
    // Download and upload count together and the limit is 1024. App a has 1000 + 23 = 1023 and is
    // passed over, so b is chosen.
    EXPECT_EQ(NetworkCard::busiestApp({app("a", 1000, 23), app("b", 2048, 0)})->name, QStringLiteral("b"));
    // 1000 + 24 = 1024 just reaches the limit, and the first such app wins even though b, with
    // 9999, moves far more.
    EXPECT_EQ(NetworkCard::busiestApp({app("exact", 1000, 24), app("b", 9999, 0)})->name, QStringLiteral("exact"));
    EXPECT_FALSE(NetworkCard::busiestApp({app("a", 1023, 0)}));
    EXPECT_FALSE(NetworkCard::busiestApp({app("nan", nan, 0)}));
    EXPECT_FALSE(NetworkCard::busiestApp({}));

    HealthReport r = idleReport();
    // This entry's raw name is a marker and not fit for display; the line must show the translated
    // name, and there is no help text.
    r.netApps = {app("#system-services", 4096, 0)};
    const MetricLines lines = metricLines(r);
    ASSERT_TRUE(lines.busiestNetworkApp);
    EXPECT_EQ(lines.busiestNetworkApp->title, QStringLiteral("用网最多"));
    EXPECT_EQ(lines.busiestNetworkApp->value, QStringLiteral("系统服务"));
    EXPECT_FALSE(lines.busiestNetworkApp->help);
}

TEST(PopoverMetricLines, ThermalAndAccessories) {
    Languages zh;
    const MetricLines busy = metricLines(busyReport());
    ASSERT_TRUE(busy.thermal);
    EXPECT_EQ(busy.thermal->title, ThermalMetrics::status(ThermalPressureLevel::fair).title.resolved());
    // The advice brings its own separator at the front.
    EXPECT_TRUE(busy.thermal->advice.startsWith(QStringLiteral("· ")));
    ASSERT_EQ(busy.accessories.size(), 2u);
    EXPECT_EQ(busy.accessories[0].title, QStringLiteral("MX Master 3"));
    EXPECT_EQ(busy.accessories[0].value, QStringLiteral("80% ⚡"));
    EXPECT_EQ(busy.accessories[1].value, QStringLiteral("45%"));

    const MetricLines idle = metricLines(idleReport());
    // What does not apply is absent altogether, not present with an empty text.
    EXPECT_FALSE(idle.thermal);
    EXPECT_FALSE(idle.battery);
    EXPECT_FALSE(idle.batteryDrain);
    EXPECT_FALSE(idle.busiestNetworkApp);
    EXPECT_TRUE(idle.accessories.empty());
}

TEST(PopoverMetricLines, SubLineValuesFitTwentyFourUnits) {
    const struct {
        QString value;
        QString shown;
    } cases[] = {
        {QStringLiteral("Short"), QStringLiteral("Short")},
        {QString(24, u'a'), QString(24, u'a')},
        {QString(25, u'a'), QString(23, u'a') + QStringLiteral("…")},
        {QStringLiteral("视频剪辑专业版渲染器后台服务进程"), QStringLiteral("视频剪辑专业版渲染器后…")},
        {QStringLiteral("<b>x</b> & Co"), QStringLiteral("<b>x</b> & Co")},
    };
    for (const auto& c : cases) {
        const SubLine line{QStringLiteral("t"), c.value, std::nullopt};
        EXPECT_EQ(line.shownValue(), c.shown) << c.value.toStdString();
        EXPECT_EQ(line.toolTip(), c.value);  // always the whole value
    }
}

TEST(PopoverAppList, RowsComeFromAllFourListsOncePerPid) {
    HealthReport r = idleReport();
    r.topCPU = {process(30, "c", 50, 100), process(10, "a", 10, 900)};
    r.topMEM = {process(10, "a", 10, 900), process(20, "b", 5, 500)};
    r.topDISK = {process(40, "d", 1, 10, 5000)};
    r.topNET = {process(30, "c", 50, 100)};
    // Pids 10 and 30 are each in two lists but get one row. By CPU the values are 50, 10, 5 and 1;
    // by memory 900, 500, 100 and 10, which gives the order in the next line.
    EXPECT_EQ(pids(appRows(r, ProcessSortKey::cpu)), (std::vector<int64_t>{30, 10, 20, 40}));
    EXPECT_EQ(pids(appRows(r, ProcessSortKey::memory)), (std::vector<int64_t>{10, 20, 30, 40}));

    // Eight more pids make twelve candidates, and the list still stops at five rows.
    for (int i = 0; i < 8; ++i) r.topCPU.push_back(process(100 + i, "x", 1, 1));
    EXPECT_EQ(appRows(r, ProcessSortKey::cpu).size(), 5u);
    EXPECT_TRUE(appRows(idleReport(), ProcessSortKey::cpu).empty());
}

TEST(PopoverAppList, NothingMovingSortsByPidAndDrawsEmptyBars) {
    HealthReport r = idleReport();
    r.topCPU = {process(7, "g", 3, 0), process(3, "c", 2, 0), process(9, "i", 1, 0)};
    r.topMEM = {process(1, "a", 0, 0, 0, 500), process(5, "e", 0, 0, 0, 900)};
    const auto byNet = appRows(r, ProcessSortKey::network);
    // Nobody has network traffic, so all rows tie and the pid decides, whichever list a process
    // came from and whatever its CPU is.
    EXPECT_EQ(pids(byNet), (std::vector<int64_t>{1, 3, 5, 7, 9}));
    for (const auto& row : byNet) {
        EXPECT_EQ(relativeFraction(row, byNet, ProcessSortKey::network), 0.0);
        EXPECT_EQ(valueText(row, ProcessSortKey::network), row.formattedNet());
    }
    // No current disk rate: the totals decide, and the bars stay empty.
    const auto byDisk = appRows(r, ProcessSortKey::disk);
    // Pid 5 has moved 900 in total and pid 1 has moved 500, so 5 comes first although its pid is
    // higher.
    EXPECT_EQ(pids(byDisk).front(), 5);
    EXPECT_EQ(pids(byDisk)[1], 1);
    for (const auto& row : byDisk) {
        EXPECT_EQ(valueText(row, ProcessSortKey::disk), QStringLiteral("0 KB/s"));
        EXPECT_EQ(relativeFraction(row, byDisk, ProcessSortKey::disk), 0.0);
    }
}

TEST(PopoverAppList, ValuesAndBarsAreRelativeToTheBusiestRowShown) {
    Languages zh;
    const ZQProcessInfo busy = process(1, "busy", 250.4, 2048);
    const ZQProcessInfo half = process(2, "half", 125.2, 0);
    ZQProcessInfo negative = process(3, "neg", -4, -10);
    ZQProcessInfo broken = process(4, "nan", nan, nan);
    // The NaN row is in the list on purpose: it must not become the maximum that the other bars
    // are measured against.
    const std::vector<ZQProcessInfo> shown{busy, half, negative, broken};

    EXPECT_EQ(valueText(busy, ProcessSortKey::cpu), QStringLiteral("250%"));
    EXPECT_DOUBLE_EQ(relativeFraction(busy, shown, ProcessSortKey::cpu), 1.0);
    // Bars are measured against the busiest row and not against 100 %: 125.2 / 250.4 = 0.5,
    // although 125.2 % alone would fill a bar.
    EXPECT_DOUBLE_EQ(relativeFraction(half, shown, ProcessSortKey::cpu), 0.5);
    EXPECT_EQ(relativeFraction(negative, shown, ProcessSortKey::cpu), 0.0);
    EXPECT_EQ(relativeFraction(broken, shown, ProcessSortKey::cpu), 0.0);
    // Without a footprint the value falls back to the memory share, and the bar stays empty.
    EXPECT_EQ(valueText(half, ProcessSortKey::memory), half.shortMem());
    EXPECT_TRUE(valueText(half, ProcessSortKey::memory).endsWith(u'%'));
    EXPECT_EQ(relativeFraction(half, shown, ProcessSortKey::memory), 0.0);
    EXPECT_EQ(relativeFraction(busy, {}, ProcessSortKey::memory), 0.0);  // nothing shown, no top
}

TEST(UsageBarFraction, ClampedAndNeverUndefined) {
    const struct {
        double fraction;
        double clamped;
    } cases[] = {{0.5, 0.5}, {-0.2, 0}, {1.7, 1}, {nan, 0}, {inf, 0}, {-inf, 0}, {0, 0}, {1, 1}};
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(UsageBar::clampedFraction(c.fraction), c.clamped) << c.fraction;
        // On a track 200 wide the fill is the clamped share of it: 0.5 gives 100 and 1.7 gives
        // 200.
        EXPECT_DOUBLE_EQ(UsageBar::fillWidth(c.fraction, 200), 200 * c.clamped);
    }
    // A track with a negative width gives zero, not 0.5 * -3 = -1.5.
    EXPECT_EQ(UsageBar::fillWidth(0.5, -3), 0);
}

}  // namespace
