/*
 * Checks what a HealthReport derives from its own fields: levels, verdict, advice, insight, energy
 * ranking and the technical line. Most cases start from healthy() and change only the fields they
 * are about, often several times on one report, so each expectation depends on the assignments
 * before it. The texts follow a precedence: an insight (battery, network, fast drain) replaces the
 * verdict and advice that the levels would give. Cases whose result contains rendered words
 * install an L10n of their own as the shared one first.
 */
#include "engine/HealthReport.h"
#include "localization/L10n.h"
#include "platform/DefaultsStore.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

LocalizedText key(const char* text, std::vector<LocalizedArg> args = {}) {
    return LocalizedText::key(QString::fromUtf8(text), std::move(args));
}
LocalizedArg str(const char* s) { return LocalizedArg::string(QString::fromUtf8(s)); }

// `footprintMB` counts units of 1024 * 1024 bytes. Left out it is 0, which suits the cases that
// look only at CPU use.
ZQProcessInfo row(int64_t pid, const char* name, double cpu, double footprintMB = 0) {
    ZQProcessInfo r;
    r.pid = pid;
    r.displayName = QString::fromUtf8(name);
    r.cpu = cpu;
    r.footprintMB = footprintMB;
    return r;
}

// A healthy machine: every level normal, a good score.
HealthReport healthy() {
    // 200 of 500 GB is 40 % free, and there is neither a battery nor network traffic, so no
    // insight hides the verdict until a case adds one.
    HealthReport r;
    r.total = 90;
    r.cpu.percent = 20;
    r.mem.totalGB = 16;
    r.mem.pressure = MemoryPressureLevel::normal;
    r.disk.totalGB = 500;
    r.disk.freeGB = 200;
    return r;
}

TEST(HealthReport, ANewReportHoldsTheDefaults) {
    const HealthReport r;
    EXPECT_TRUE(r.topDISK.empty());
    EXPECT_TRUE(r.topNET.empty());
    EXPECT_TRUE(r.filterMatches.empty());
    EXPECT_TRUE(r.netApps.empty());
    EXPECT_TRUE(r.peripherals.empty());
    EXPECT_TRUE(r.filterQuery.isEmpty());
    EXPECT_FALSE(r.battery.has_value());
    // No list at all is the default; an empty list is a different value, though the energy choice
    // falls back to the estimate for both.
    EXPECT_FALSE(r.energyApps.has_value());
    EXPECT_TRUE(r.ownerIndex.isEmpty());
    EXPECT_EQ(r.net, NetRate::zero);
    EXPECT_TRUE(r.netHistory.buckets.empty());
    EXPECT_EQ(r.thermal, ThermalMetrics::status(ThermalPressureLevel::nominal));
    EXPECT_EQ(r.gpu, GPUSnapshot());
    EXPECT_EQ(r.gpu.percent, 0);
    EXPECT_EQ(r.gpu.memoryMB, 0);
    EXPECT_TRUE(r.gpu.model.isEmpty());
}

TEST(HealthReport, LevelsComeFromTheSnapshots) {
    HealthReport r = healthy();
    EXPECT_EQ(r.cpuLevel(), MetricLevel::normal);
    EXPECT_EQ(r.memLevel(), MetricLevel::normal);
    EXPECT_EQ(r.diskLevel(), MetricLevel::normal);
    r.cpu.percent = 95;
    // The pressure is still normal here, so the swap alone raises memory to a warning.
    r.mem.swapUsedGB = 8;  // half of the 16 GB of physical memory
    r.disk.freeGB = 60;  // 12 %
    EXPECT_EQ(r.cpuLevel(), MetricLevel::critical);
    EXPECT_EQ(r.memLevel(), MetricLevel::warning);
    EXPECT_EQ(r.diskLevel(), MetricLevel::warning);
    // With the swap unchanged, the critical pressure wins over the warning: the worse of the two
    // signals sets the level.
    r.mem.pressure = MemoryPressureLevel::critical;
    EXPECT_EQ(r.memLevel(), MetricLevel::critical);
}

TEST(HealthReport, VerdictAndAdviceNameTheTopRows) {
    HealthReport r = healthy();
    EXPECT_EQ(r.conclusion(), key("运行顺畅"));
    EXPECT_EQ(r.advice(), key("一切正常，不需要做什么"));

    r.mem.pressure = MemoryPressureLevel::warning;
    r.topCPU = {row(7, "Editor", 40, 100)};
    // The order of the rows counts, not their size: Browser is named because it comes first,
    // although Editor uses far more. Its 1.5 MB is 1.5 * 1048576 = 1572864 bytes.
    r.topMEM = {row(9, "Browser", 5, 1.5), row(7, "Editor", 40, 100)};
    EXPECT_EQ(r.conclusion(), key("内存吃紧，%@ 占 %@", {str("Browser"), LocalizedArg::bytes(1572864)}));
    EXPECT_EQ(r.advice(), key("可以关掉不用的应用或浏览器标签页，比如 %@", {str("Browser")}));

    r.mem.pressure = MemoryPressureLevel::normal;
    r.cpu.percent = 91;
    // Only the first row's own rate reaches the text, as 88; the machine's 91 % only sets the
    // level.
    r.topCPU.front().cpu = 87.5;
    EXPECT_EQ(r.conclusion(), key("CPU 满载，%@ 占 %@%%", {str("Editor"), LocalizedArg::integer(88)}));
    EXPECT_EQ(r.advice(), key("如果电脑变慢或发烫，可以先退出 %@", {str("Editor")}));

    // The first report has no CPU rates yet: the first row uses nothing measured and is named in
    // neither text.
    for (const double cpu : {0.0, -1.0, std::nan("")}) {
        r.topCPU.front().cpu = cpu;
        EXPECT_EQ(r.conclusion(), key("CPU 满载")) << cpu;
        EXPECT_EQ(r.advice(), key("如果觉得变慢，可以退出暂时不用的应用")) << cpu;
    }

    // Without rows the texts name nobody.
    r.topCPU.clear();
    r.topMEM.clear();
    EXPECT_EQ(r.conclusion(), key("CPU 满载"));
    EXPECT_EQ(r.advice(), key("如果觉得变慢，可以退出暂时不用的应用"));
}

TEST(HealthReport, AnInsightTakesPrecedence) {
    HealthReport r = healthy();
    // CPU and memory are both critical, yet the battery at 8 % takes over the verdict and the
    // advice.
    r.cpu.percent = 95;
    r.mem.pressure = MemoryPressureLevel::critical;
    BatteryStatus battery;
    battery.chargePercent = 8;
    battery.state = ChargingState::onBattery;
    r.battery = battery;
    EXPECT_EQ(r.conclusion(), key("电量只剩 %@%%", {LocalizedArg::integer(8)}));
    EXPECT_EQ(r.advice(), key("记得尽快接上电源"));
}

TEST(HealthReport, InsightNamesTheTopNetworkAndEnergyApps) {
    auto defaults = platform::makeMemoryDefaults();
    // The system bucket's name is looked up in the shared L10n, so the language must be fixed.
    // `english` is declared before `scope` and thus outlives it.
    L10n english(*defaults, [] { return QStringList{QStringLiteral("en")}; },
                 QStringLiteral(VANTORIX_FIXTURES "/engine/resources"));
    L10n::ScopedShared scope(english);

    HealthReport r = healthy();
    r.net = NetRate{4e6, 0};
    r.netApps = {AppNetUsage{QStringLiteral("Own"), 4e6, 0}};
    // An empty list means the report's own `netApps` are used.
    EXPECT_EQ(r.insight({})->headline, key("%@ 正在大量下载", {str("Own")}));
    // A list passed in replaces the report's own; the system bucket is shown by its text.
    EXPECT_EQ(r.insight({AppNetUsage{QStringLiteral("#system-services"), 4e6, 0}})->headline,
              key("%@ 正在大量下载", {str("System services")}));
    // A name of spaces counts as none here, so the text says only that the network is busy.
    EXPECT_EQ(r.conclusion({AppNetUsage{QStringLiteral("  "), 4e6, 0}}), key("网络正忙"));

    // Fast drain names the first of the energy choice: the estimate, or the measured list.
    r.net = NetRate::zero;
    BatteryStatus draining;
    draining.chargePercent = 70;
    draining.state = ChargingState::onBattery;
    draining.drainPercentPerHour = 30;
    r.battery = draining;
    r.topCPU = {row(3, "Compiler", 60)};
    EXPECT_EQ(r.advice(), key("可以关掉不用的标签页，或先退出 %@", {str("Compiler")}));
    r.energyApps = std::vector<AppEnergyUse>{{QStringLiteral("Player"), 12}};
    EXPECT_EQ(r.conclusion(), key("掉电较快，主要是 %@", {str("Player")}));
    // An empty measured list falls back to the estimate, and without CPU rows that has nobody to
    // name either.
    r.energyApps = std::vector<AppEnergyUse>{};
    r.topCPU.clear();
    EXPECT_EQ(r.conclusion(), key("掉电较快"));

    // With no traffic and no battery there is no insight at all, rather than one with empty text.
    r.battery.reset();
    EXPECT_EQ(r.insight({}), std::nullopt);
}

TEST(HealthReport, EnergyEstimateCountsEachRowOnce) {
    HealthReport r;
    // Row 1 stands in both lists but counts once, and the helper is added to its app: 30 + 5 = 35,
    // not 65. The third argument is the CPU rate, so the memory rows are ranked by that too. Shell
    // at 0.5 and Mail at 2 do not appear.
    r.topCPU = {row(1, "Editor", 30), row(2, "Editor Helper", 5), row(3, "Shell", 0.5)};
    r.topMEM = {row(1, "Editor", 30), row(4, "Browser", 10), row(5, "Player", 3), row(6, "Mail", 2)};
    const std::vector<EnergyConsumer> expected{
        {QStringLiteral("Editor"), 35}, {QStringLiteral("Browser"), 10}, {QStringLiteral("Player"), 3}};
    EXPECT_EQ(r.energyConsumers(), expected);

    EXPECT_EQ(r.energyChoice(), (EnergyChoice{{"Editor", "Browser", "Player"}, EnergySource::estimated}));
    // Measured, but with nothing in it: the source stays the estimate.
    r.energyApps = std::vector<AppEnergyUse>{};
    EXPECT_EQ(r.energyChoice().source, EnergySource::estimated);
    // A measured list with entries replaces the estimate entirely and keeps its order; Mail at 2
    // is listed here, though the estimate left it out.
    r.energyApps = std::vector<AppEnergyUse>{{QStringLiteral("Player"), 40}, {QStringLiteral("Mail"), 2}};
    EXPECT_EQ(r.energyChoice(), (EnergyChoice{{"Player", "Mail"}, EnergySource::measured}));
}

TEST(HealthReport, TechnicalDetails) {
    auto defaults = platform::makeMemoryDefaults();
    // Both objects share one store, and each gets its language from its own list of preferred
    // languages.
    L10n english(*defaults, [] { return QStringList{QStringLiteral("en")}; },
                 QStringLiteral(VANTORIX_FIXTURES "/engine/resources"));
    L10n chinese(*defaults, [] { return QStringList{QStringLiteral("zh-Hans")}; },
                 QStringLiteral(VANTORIX_FIXTURES "/engine/resources"));

    HealthReport r;
    r.cpuScore = 90;
    r.memScore = 55;
    r.swapScore = 100;
    r.diskScore = 36;
    {
        // The inner block ends this scope before the English one begins. The report does not
        // change in between, so the line must be rendered in the shared language at the time of
        // the call.
        L10n::ScopedShared scope(chinese);
        EXPECT_EQ(r.technicalDetails(), QString::fromUtf8("评分构成：CPU 90 · 内存压力 55 · Swap 100 · 磁盘 36"));
    }
    L10n::ScopedShared scope(english);
    EXPECT_EQ(r.technicalDetails(), QString::fromUtf8("Score: CPU 90 · memory pressure 55 · swap 100 · disk 36"));
    // An issue goes on a line of its own above the scores, translated like the rest; without one
    // there is no leading line break.
    r.issue = LocalizedText::key(QStringLiteral("运行顺畅"));
    EXPECT_EQ(r.technicalDetails(),
              QString::fromUtf8("Running smoothly\nScore: CPU 90 · memory pressure 55 · swap 100 · disk 36"));
}

}  // namespace
