/*
 * Checks how CPU, memory, swap and disk readings become scores from 0 to 100, and how these
 * combine into a total, a grade and one primary issue. The curve tests pin each score separately,
 * the helper tests pin the interpolation and clamping, and the evaluate table runs complete inputs
 * through all of it. Nearly every table includes NaN, infinite or out-of-range input, because a
 * verdict has to come out whatever the readings were.
 */
#include "metrics/HealthScoring.h"

#include "localization/StringTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Comparisons with NaN are false, so a plain range check can let it through; the tables feed it in
// to pin the fallback for each input.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
using Level = MemoryPressureLevel;

TEST(HealthScoringCurves, CpuScore) {
    struct Row {
        double percent, load;
        int64_t cores, expected;
    };
    // The load penalty grows with load per core above 1: 6 / 4 = 1.5 costs 10 points and 8 / 4 = 2
    // costs the full 20. In the first row the curve gives 90 for 60 %, and 90 - 20 = 70.
    const Row rows[] = {
        {60, 8, 4, 70},    // 90 on the curve, full load penalty
        {97, 0, 4, 41},
        {50, 12, 4, 75},
        {10, 4, 4, 100},   // load equal to the cores: no penalty
        {10, 6, 4, 90},    // half a core over: half the penalty
        {10, 8, 4, 80},    // twice the cores: the full 20
        {10, 40, 4, 80},   // never more than 20
        {25, 0, 8, 100},
        {100, 0, 8, 35},
        {150, 0, 8, 35},   // clamped into 0...100
        {-5, 0, 8, 100},
        {kNaN, 0, 4, 100},
        {kNaN, kNaN, 4, 100},
        {10, 2, 0, 80},    // a core count below 1 counts as 1
        {10, -3, 4, 100},  // a negative load counts as 0
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.percent << "% load " << r.load << " cores " << r.cores);
        EXPECT_EQ(HealthScoring::cpuScore(r.percent, r.load, r.cores), r.expected);
    }
}

TEST(HealthScoringCurves, MemoryScore) {
    struct Row {
        Level pressure;
        double percent;
        int64_t expected;
    };
    // The percentage moves the score only under normal pressure, where the loss starts above 80 %.
    // The warning and critical rows stay at 55 and 20 for whatever percentage they are given, NaN
    // included.
    const Row rows[] = {
        {Level::normal, 85, 96},  {Level::normal, 80, 100}, {Level::normal, 95, 85}, {Level::normal, 100, 80},
        {Level::normal, 250, 80}, {Level::normal, kNaN, 100}, {Level::warning, 10, 55}, {Level::warning, kNaN, 55},
        {Level::critical, 0, 20}, {Level::critical, 100, 20},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << rawValue(r.pressure) << " at " << r.percent);
        EXPECT_EQ(HealthScoring::memoryScore(r.pressure, r.percent), r.expected);
    }
}

TEST(HealthScoringCurves, SwapScore) {
    struct Row {
        double used, physical;
        int64_t expected;
    };
    // The score follows swap used relative to physical memory: 8 / 16 gives 50, 16 / 16 gives 20,
    // and from twice the physical memory it stays at 5. NaN, negative or infinite use counts as no
    // swap.
    const Row rows[] = {
        {0, 16, 100}, {0.01, 16, 100},  // 0.01 GB or less is no swap
        {2, 16, 88},                     // 87.5 rounds away from zero
        {8, 16, 50},  {16, 16, 20},   {32, 16, 5},  {40, 16, 5},
        {kNaN, 16, 100}, {-4, 16, 100}, {kInf, 16, 100},
        {0.5, 0, 50},                    // physical memory under 1 GB counts as 1
        {0.5, kNaN, 50},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.used << " GB of " << r.physical);
        EXPECT_EQ(HealthScoring::swapScore(r.used, r.physical), r.expected);
    }
}

TEST(HealthScoringCurves, DiskScore) {
    struct Row {
        double free, total;
        int64_t expected;
    };
    // The curve works on the free share, and caps on the absolute free space apply afterwards, the
    // lower result winning. 30 of 500 GB is 6 % and scores 36; 8 of 80 GB is 10 %, worth 60, but
    // is cut to 50.
    const Row rows[] = {
        {30, 500, 36},
        {3, 500, 2},      // 1.5 on the curve; the cap of 25 does not bind
        {8, 80, 50},      // 60 capped by the under-10-GB rule
        {15, 60, 75},     // 100 capped by the under-20-GB rule
        {4, 8, 25},       // 100 capped by the under-5-GB rule
        {200, 500, 100},
        {600, 500, 100},  // more free than total
        {10, 0, 100},     // no volume: no score to lose
        {10, -1, 100},
        {10, kNaN, 100},
        {kNaN, 100, 0},   // unknown free space counts as none
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.free << " GB free of " << r.total);
        EXPECT_EQ(HealthScoring::diskScore(r.free, r.total), r.expected);
    }
}

TEST(HealthScoringCurves, Grades) {
    // Pairs on both sides of each boundary: a grade starts at exactly 90, 75, 60 and 40.
    const std::pair<int64_t, const char*> rows[] = {
        {100, "A  (卓越)"}, {90, "A  (卓越)"}, {89, "B  (良好)"}, {75, "B  (良好)"}, {74, "C  (关注)"},
        {60, "C  (关注)"},  {59, "D  (警告)"}, {40, "D  (警告)"}, {39, "F  (危险)"}, {0, "F  (危险)"},
    };
    for (const auto& [score, text] : rows) EXPECT_EQ(HealthScoring::grade(score), QString::fromUtf8(text)) << score;

    // Every grade is shown in the chosen language: each table translates each of them.
    for (const char* code : {"en", "ja", "ko", "de", "fr", "es", "pt"}) {
        // The grade text itself is the lookup key, so changing its wording in the code breaks the
        // entry in these tables.
        const auto table = localization::readStringTableFile(QStringLiteral(VANTORIX_RESOURCES "/") +
                                                             QLatin1String(code) + QStringLiteral(".lproj/Localizable.strings"));
        // One score from each of the five grades.
        for (const int64_t score : {95, 80, 65, 50, 10}) {
            const QString grade = HealthScoring::grade(score);
            EXPECT_FALSE(table.value(grade).isEmpty()) << code << " lacks " << grade.toStdString();
            // The first three characters are the letter and its two spaces.
            EXPECT_TRUE(table.value(grade).startsWith(grade.left(3))) << code;  // the letter stays
        }
    }
}

TEST(HealthScoringHelpers, InterpolateAndClamp) {
    // No points, or an x that is NaN, gives 0. An x outside the points takes the y of the nearest
    // end and is not extrapolated.
    EXPECT_EQ(HealthScoring::interpolate(5, {}), 0);
    EXPECT_EQ(HealthScoring::interpolate(kNaN, {{0, 10}, {1, 20}}), 0);
    EXPECT_EQ(HealthScoring::interpolate(-1, {{0, 10}, {1, 20}}), 10);
    EXPECT_EQ(HealthScoring::interpolate(2, {{0, 10}, {1, 20}}), 20);
    EXPECT_DOUBLE_EQ(HealthScoring::interpolate(0.25, {{0, 10}, {1, 20}}), 12.5);
    // Two points at the same x: no division by zero.
    EXPECT_EQ(HealthScoring::interpolate(1, {{0, 0}, {1, 5}, {1, 9}, {2, 9}}), 5);

    EXPECT_EQ(HealthScoring::clampScore(74.5), 75);
    EXPECT_EQ(HealthScoring::clampScore(74.49), 74);
    EXPECT_EQ(HealthScoring::clampScore(-0.5), 0);
    // Casting a double this large straight to int64_t would be undefined, so the limit has to be
    // applied before the conversion.
    EXPECT_EQ(HealthScoring::clampScore(1e300), 100);
    EXPECT_EQ(HealthScoring::clampScore(kNaN), 0);
    EXPECT_EQ(HealthScoring::clampScore(-kInf), 0);

    // Infinity is treated as invalid and gives 0, not the upper bound 1.
    EXPECT_EQ(HealthScoring::clamp01(kInf), 0);
    EXPECT_EQ(HealthScoring::finiteNonNegative(-1, 7), 7);
    // 40 / 16 would be 250 %; the figure shown to the user stops at 100.
    EXPECT_EQ(HealthScoring::swapUsedRatioPercent(40, 16), 100);
    // Without a volume the free percentage is 0, although diskScore gives 100 for the same case.
    EXPECT_EQ(HealthScoring::diskFreePercent(5, 0), 0);
}

// Mirrors the member order of HealthInputs, which aggregate initialisation depends on.
// Neighbouring doubles such as swap and physical, or free and total, can be swapped without a
// compile error.
HealthInputs inputs(double cpu, double load, int64_t cores, double mem, Level pressure, double swap, double physical,
                    double free, double total) {
    return HealthInputs{cpu, load, cores, mem, pressure, swap, physical, free, total};
}

LocalizedText issue(const char* key, std::vector<LocalizedArg> args) {
    return LocalizedText::key(QString::fromUtf8(key), std::move(args));
}

// Lookup keys, not finished messages: the placeholders are filled from the argument list, so each
// row below must pass its arguments in placeholder order. A key has to match the one evaluate()
// uses character for character.
const char* const kDiskKey = "磁盘剩余空间不足：仅剩 %1$@GB（总容量 %2$@GB 的 %3$@%%）";
const char* const kCpuKey = "CPU 持续偏高：使用率 %@%%，load1 %@（%@ 核）";
const char* const kSwapKey = "Swap 已用 %1$@GB（物理内存 %2$@GB 的 %3$@%%）：系统在用硬盘当内存";
const char* const kMemWarningKey = "内存压力变黄：系统内存吃紧，已开始压缩/换页（已用 %@%%）";
const char* const kMemCriticalKey = "内存压力变红：系统严重缺内存，正在压缩/换页（已用 %@%%）";

// s carries numbers already formatted as text, such as a load of "0.00"; n carries whole numbers.
LocalizedArg s(const char* text) { return LocalizedArg::string(QString::fromUtf8(text)); }
LocalizedArg n(int64_t value) { return LocalizedArg::integer(value); }

TEST(HealthScoringEvaluate, Verdicts) {
    struct Row {
        const char* name;
        HealthInputs in;
        HealthBreakdown expected;
    };
    // Expected values are cpu, memory, swap, disk, total, grade and issue. The worst score limits
    // the total: below 40 to at most 59, from 40 to 59 to at most 74, and from 60 on not at all.
    // With the others at 100, a disk score of 60 takes off a fifth of the missing 40, giving 92.
    // An issue is named when the worst score is below 75, even if the grade is still A; on a tie
    // memory goes before swap and CPU before disk.
    const Row rows[] = {
        {"worked example: busy CPU, tight disk",
         inputs(60, 8, 4, 85, Level::normal, 2, 16, 30, 500),
         {70, 96, 88, 36, 59, "D  (警告)", issue(kDiskKey, {s("30"), s("500"), n(6)})}},
        {"worked example: warning pressure",
         inputs(10, 1, 8, 50, Level::warning, 0, 16, 200, 500),
         {100, 55, 100, 100, 74, "C  (关注)", issue(kMemWarningKey, {n(50)})}},
        {"all well", inputs(5, 0.5, 8, 40, Level::normal, 0, 16, 400, 500), {100, 100, 100, 100, 100, "A  (卓越)", {}}},
        {"worst exactly 40 caps at 74",
         inputs(0, 0, 8, 0, Level::normal, 0, 16, 67, 1000),
         {100, 100, 100, 40, 74, "C  (关注)", issue(kDiskKey, {s("67"), s("1000"), n(7)})}},
        {"worst 39 caps at 59",
         inputs(0, 0, 8, 0, Level::normal, 0, 16, 65, 1000),
         {100, 100, 100, 39, 59, "D  (警告)", issue(kDiskKey, {s("65"), s("1000"), n(7)})}},
        {"worst exactly 60 leaves the total",
         inputs(0, 0, 8, 0, Level::normal, 0, 16, 100, 1000),
         {100, 100, 100, 60, 92, "A  (卓越)", issue(kDiskKey, {s("100"), s("1000"), n(10)})}},
        {"worst exactly 75: no issue", inputs(0, 0, 8, 0, Level::normal, 0, 16, 137.5, 1000),
         {100, 100, 100, 75, 95, "A  (卓越)", {}}},
        {"worst 74: an issue",
         inputs(0, 0, 8, 0, Level::normal, 0, 16, 135, 1000),
         {100, 100, 100, 74, 95, "A  (卓越)", issue(kDiskKey, {s("135"), s("1000"), n(14)})}},
        {"memory and swap tied: memory",
         inputs(0, 0, 8, 30, Level::warning, 7.2, 16, 500, 1000),
         {100, 55, 55, 100, 74, "C  (关注)", issue(kMemWarningKey, {n(30)})}},
        {"CPU and disk tied: CPU",
         inputs(85, 0, 8, 0, Level::normal, 0, 16, 125, 1000),
         {70, 100, 100, 70, 87, "B  (良好)", issue(kCpuKey, {n(85), s("0.00"), n(8)})}},
        {"swap worst: one decimal used, whole physical",
         inputs(0, 0, 8, 0, Level::normal, 8, 16, 500, 1000),
         {100, 100, 50, 100, 74, "C  (关注)", issue(kSwapKey, {s("8.0"), s("16"), n(50)})}},
        {"critical pressure, percent rounded away from zero",
         inputs(0, 0, 8, 92.5, Level::critical, 0, 16, 500, 1000),
         {100, 20, 100, 100, 59, "D  (警告)", issue(kMemCriticalKey, {n(93)})}},
        {"normal pressure at full memory",
         inputs(0, 0, 8, 100, Level::normal, 0, 16, 500, 1000),
         {100, 80, 100, 100, 93, "A  (卓越)", {}}},
        {"NaN memory at warning shows 0 %",
         inputs(0, 0, 8, kNaN, Level::warning, 0, 16, 500, 1000),
         {100, 55, 100, 100, 74, "C  (关注)", issue(kMemWarningKey, {n(0)})}},
        {"CPU message: load with two decimals, cores at least 1",
         inputs(97, 2.346, 0, 0, Level::normal, 0, 16, 500, 1000),
         {21, 100, 100, 100, 59, "D  (警告)", issue(kCpuKey, {n(97), s("2.35"), n(1)})}},
        {"garbage everywhere still gives a verdict",
         inputs(kNaN, kInf, -3, -kInf, Level::normal, kNaN, kNaN, kNaN, kNaN),
         {100, 100, 100, 100, 100, "A  (卓越)", {}}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const HealthBreakdown got = HealthScoring::evaluate(r.in);
        // Fields are compared one by one so that a failure names the one that differs; the
        // comparison of the whole struct at the end also exercises its operator==.
        EXPECT_EQ(got.cpu, r.expected.cpu);
        EXPECT_EQ(got.memory, r.expected.memory);
        EXPECT_EQ(got.swap, r.expected.swap);
        EXPECT_EQ(got.disk, r.expected.disk);
        EXPECT_EQ(got.total, r.expected.total);
        EXPECT_EQ(got.grade, r.expected.grade);
        EXPECT_EQ(got.primaryIssue, r.expected.primaryIssue);
        EXPECT_EQ(got, r.expected);
    }
}

}  // namespace
