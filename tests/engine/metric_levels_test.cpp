/*
 * Pins the limits at which CPU, memory and disk figures change level, and the conversion of a
 * process row into a top consumer. Most tests are tables with values on and just beside a limit,
 * so moving a limit or swapping an inclusive comparison for a strict one fails a named row.
 * Figures that are not finite run through the tables as well, since a bad reading must end in a
 * defined result. The level type itself is checked first, because the tables rely on its equality.
 */
#include "metrics/MetricLevels.h"
#include "metrics/MetricThresholds.h"
#include "metrics/TopConsumer.h"

#include <gtest/gtest.h>

#include <QSet>
#include <cmath>
#include <limits>
#include <unordered_set>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Raw values must survive a round trip through fromRawMetricLevel, and numbers just outside 0 to 2
// must give no level instead of being clamped to the nearest one.
TEST(MetricLevel, RawValuesOrderAndHashing) {
    EXPECT_EQ(rawValue(MetricLevel::normal), 0);
    EXPECT_EQ(rawValue(MetricLevel::warning), 1);
    EXPECT_EQ(rawValue(MetricLevel::critical), 2);
    for (MetricLevel level : allMetricLevels) EXPECT_EQ(fromRawMetricLevel(rawValue(level)), level);
    EXPECT_EQ(fromRawMetricLevel(-1), std::nullopt);
    EXPECT_EQ(fromRawMetricLevel(3), std::nullopt);

    EXPECT_LT(MetricLevel::normal, MetricLevel::warning);
    EXPECT_LT(MetricLevel::warning, MetricLevel::critical);
    // The result is the highest level in the list wherever it stands, here last, absent and first.
    EXPECT_EQ(worst({MetricLevel::warning, MetricLevel::critical}), MetricLevel::critical);
    EXPECT_EQ(worst({MetricLevel::normal, MetricLevel::normal}), MetricLevel::normal);
    EXPECT_EQ(worst({MetricLevel::critical, MetricLevel::normal, MetricLevel::warning}), MetricLevel::critical);

    // Both the standard and the Qt containers need their own hash for the enum; three entries in
    // each set show that no two levels compare equal.
    std::unordered_set<MetricLevel> stdSet(allMetricLevels.begin(), allMetricLevels.end());
    QSet<MetricLevel> qtSet(allMetricLevels.begin(), allMetricLevels.end());
    EXPECT_EQ(stdSet.size(), 3u);
    EXPECT_EQ(qtSet.size(), 3);
}

TEST(MetricThresholds, CpuAndProcessCpu) {
    struct Row {
        double percent;
        MetricLevel total, process;
    };
    // Limits are inclusive: total CPU turns to warning at 70 and critical at 90, a single process
    // at 30 and 80. So 80 is a warning for the machine but critical for one process. Figures above
    // 100 count as they are, while NaN and infinity give normal.
    const Row rows[] = {
        {90, MetricLevel::critical, MetricLevel::critical}, {89.9, MetricLevel::warning, MetricLevel::critical},
        {80, MetricLevel::warning, MetricLevel::critical},  {79.9, MetricLevel::warning, MetricLevel::warning},
        {70, MetricLevel::warning, MetricLevel::warning},   {69.99, MetricLevel::normal, MetricLevel::warning},
        {30, MetricLevel::normal, MetricLevel::warning},    {29.9, MetricLevel::normal, MetricLevel::normal},
        {150, MetricLevel::critical, MetricLevel::critical}, {-5, MetricLevel::normal, MetricLevel::normal},
        {kNaN, MetricLevel::normal, MetricLevel::normal},   {kInf, MetricLevel::normal, MetricLevel::normal},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.percent);
        EXPECT_EQ(MetricThresholds::cpuLevel(r.percent), r.total);
        EXPECT_EQ(MetricThresholds::processCPULevel(r.percent), r.process);
    }
}

TEST(MetricThresholds, Memory) {
    using P = MemoryPressureLevel;
    struct Row {
        const char* name;
        P pressure;
        double swap, physical;
        MetricLevel level;
    };
    // Swap is judged by its share of physical memory: 8 of 16 is 0.5 and warns, 7.9 of 16 is
    // 0.49375 and does not. A physical size of 0 or NaN disables the swap rule only; critical
    // pressure still gets through in the last row.
    const Row rows[] = {
        {"half of physical memory in swap", P::normal, 8, 16, MetricLevel::warning},
        {"just under half", P::normal, 7.9, 16, MetricLevel::normal},
        {"swap alone is never critical", P::normal, 64, 16, MetricLevel::warning},
        {"no physical size", P::normal, 100, 0, MetricLevel::normal},
        {"physical size not a number", P::normal, 100, kNaN, MetricLevel::normal},
        {"swap not a number counts as none", P::normal, kNaN, 16, MetricLevel::normal},
        {"infinite swap counts as none", P::normal, kInf, 16, MetricLevel::normal},
        {"warning pressure", P::warning, 0, 16, MetricLevel::warning},
        {"critical pressure without swap", P::critical, 0, 16, MetricLevel::critical},
        {"critical pressure without a physical size", P::critical, 0, 0, MetricLevel::critical},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(MetricThresholds::memoryLevel(r.pressure, r.swap, r.physical), r.level);
    }
}

TEST(MetricThresholds, Disk) {
    struct Row {
        const char* name;
        double free, total;
        MetricLevel level;
    };
    // Absolute size and share both count. 24 of 1000 is above 10 GB yet critical at 2.4 %, and
    // 24.9 of 150 warns at 16.6 % because it is under 25 GB. 50 of 1000 is well over 25 GB, so its
    // warning comes from the share.
    const Row rows[] = {
        {"under 10 GB", 9.9, 100, MetricLevel::critical},
        {"10 % is a warning", 10, 100, MetricLevel::warning},
        {"2.4 % of a large disk", 24, 1000, MetricLevel::critical},
        {"exactly 5 % is not below 5 %", 50, 1000, MetricLevel::warning},
        {"under 25 GB on a mid-sized disk", 24.9, 150, MetricLevel::warning},
        {"plenty", 30, 100, MetricLevel::normal},
        {"negative free space counts as 0", -3, 100, MetricLevel::critical},
        {"no total", 5, 0, MetricLevel::normal},
        {"free not a number", kNaN, 100, MetricLevel::normal},
        {"total infinite", 5, kInf, MetricLevel::normal},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(MetricThresholds::diskLevel(r.free, r.total), r.level);
    }
}

TEST(TopConsumer, FromARow) {
    EXPECT_EQ(topConsumer(nullptr), std::nullopt);

    ZQProcessInfo row;
    row.displayName = QStringLiteral("Browser");
    row.cpu = 12.5;
    row.footprintMB = 1.5;
    // The footprint is converted from units of 1048576 bytes: 1.5 × 1048576 = 1572864.
    EXPECT_EQ(topConsumer(&row), (TopConsumer{QStringLiteral("Browser"), 12.5, 1572864}));

    struct Case {
        double footprintMB;
        uint64_t bytes;
    };
    // The conversion has to clamp before it casts, since turning a double outside the range of
    // uint64_t into an integer is undefined in C++. Negative and NaN become 0, too large becomes
    // the maximum, and 0.0000001 × 1048576 is about 0.1, which truncates to 0.
    const Case cases[] = {
        {-4, 0},
        {kNaN, 0},
        {0.0000001, 0},  // the fraction is dropped
        {1e300, std::numeric_limits<uint64_t>::max()},
        {kInf, std::numeric_limits<uint64_t>::max()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.footprintMB);
        row.footprintMB = c.footprintMB;
        EXPECT_EQ(TopConsumer::from(row).footprintBytes, c.bytes);
    }
}

}  // namespace
