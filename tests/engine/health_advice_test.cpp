/*
 * Pins which sentence DashboardHeadline::conclusion and PlainAdvice::advice choose for a score,
 * three metric levels and the top consumers. Both are called directly with plain values, and the
 * result is compared as a text key with its arguments, not as rendered words. The tables fix the
 * order in which memory, CPU and disk get to speak; the remaining checks cover names and figures
 * that cannot be shown. The two functions treat names differently: the headline keeps a blank one,
 * while the advice trims names and drops one that is blank.
 */
#include "engine/HealthAdvice.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using L = MetricLevel;
// NaN fails both `< 0` and `<= 0`, so a guard written only that way would let it through to the
// rounding.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The placeholders stay in the key as written and the figures go in beside it, so an expected text
// needs no language to be loaded.
LocalizedText key(const char* text, std::vector<LocalizedArg> args = {}) {
    return LocalizedText::key(QString::fromUtf8(text), std::move(args));
}
LocalizedArg str(const char* s) { return LocalizedArg::string(QString::fromUtf8(s)); }

TopConsumer consumer(const char* name, double cpu, uint64_t bytes) {
    return TopConsumer{QString::fromUtf8(name), cpu, bytes};
}

TEST(DashboardHeadline, WhichDimensionSpeaks) {
    // Passed as both the CPU and the memory consumer, so the argument shows which figure was used:
    // 87.5 becomes the integer 88, while memory stays the exact byte count.
    const auto browser = consumer("Browser", 87.5, 2147483648ull);
    struct Row {
        const char* name;
        int64_t score;
        L cpu, memory, disk;
        LocalizedText expected;
    };
    // Together the rows rank the dimensions: critical memory before critical CPU, critical CPU
    // before a memory warning, critical disk before a CPU warning, a memory warning before a disk
    // warning. With all levels normal the score decides, and 75 is the first that counts as
    // smooth.
    const Row rows[] = {
        {"all normal, score 74", 74, L::normal, L::normal, L::normal, key("运行基本正常，有一项值得留意")},
        {"all normal, score 75", 75, L::normal, L::normal, L::normal, key("运行顺畅")},
        {"memory and CPU critical: memory first", 20, L::critical, L::critical, L::normal,
         key("内存严重不足，%@ 占 %@", {str("Browser"), LocalizedArg::bytes(2147483648ull)})},
        {"CPU critical beats memory warning", 20, L::critical, L::warning, L::normal,
         key("CPU 满载，%@ 占 %@%%", {str("Browser"), LocalizedArg::integer(88)})},
        {"CPU warning", 60, L::warning, L::normal, L::normal,
         key("CPU 繁忙，%@ 占 %@%%", {str("Browser"), LocalizedArg::integer(88)})},
        {"memory warning", 60, L::normal, L::warning, L::warning,
         key("内存吃紧，%@ 占 %@", {str("Browser"), LocalizedArg::bytes(2147483648ull)})},
        {"disk critical", 50, L::warning, L::normal, L::critical, key("磁盘快满了，仅剩 %@ GB", {LocalizedArg::integer(8)})},
        {"disk warning", 70, L::normal, L::normal, L::warning, key("磁盘空间偏紧，剩余 %@ GB", {LocalizedArg::integer(8)})},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // The last argument is the free disk space: 7.5 is shown as 8 in both disk rows.
        EXPECT_EQ(DashboardHeadline::conclusion(r.score, r.cpu, r.memory, r.disk, browser, browser, 7.5), r.expected);
    }
}

TEST(DashboardHeadline, ConsumersWithoutUsableFigures) {
    const auto conclude = [](L cpu, L memory, std::optional<TopConsumer> top, double diskFree = 100) {
        return DashboardHeadline::conclusion(0, cpu, memory, L::normal, top, top, diskFree);
    };
    // A consumer is named only together with its figure: zero bytes, an empty name or no consumer
    // at all gives the shorter key without arguments.
    EXPECT_EQ(conclude(L::normal, L::warning, consumer("Browser", 1, 0)), key("内存吃紧"));
    EXPECT_EQ(conclude(L::normal, L::critical, consumer("", 1, 100)), key("内存严重不足"));
    EXPECT_EQ(conclude(L::normal, L::warning, std::nullopt), key("内存吃紧"));
    // A blank name is not an empty one here.
    EXPECT_EQ(conclude(L::normal, L::warning, consumer("  ", 1, 100)),
              key("内存吃紧，%@ 占 %@", {str("  "), LocalizedArg::bytes(100)}));

    EXPECT_EQ(conclude(L::critical, L::normal, consumer("Editor", kNaN, 1)), key("CPU 满载"));
    EXPECT_EQ(conclude(L::warning, L::normal, consumer("Editor", 0, 1)), key("CPU 繁忙"));
    EXPECT_EQ(conclude(L::warning, L::normal, std::nullopt), key("CPU 繁忙"));
    // Rounded half away from zero; a huge figure stays defined.
    EXPECT_EQ(conclude(L::warning, L::normal, consumer("Editor", 0.5, 1)),
              key("CPU 繁忙，%@ 占 %@%%", {str("Editor"), LocalizedArg::integer(1)}));
    // 1e300 is far outside int64_t, where a plain conversion from double is undefined. Only the
    // call itself is exercised; its text is not compared.
    EXPECT_NO_FATAL_FAILURE(conclude(L::warning, L::normal, consumer("Editor", 1e300, 1)));

    const auto disk = [](double freeGB) {
        return DashboardHeadline::conclusion(0, L::normal, L::normal, L::critical, std::nullopt, std::nullopt, freeGB);
    };
    // Negative and NaN space both show as 0. 2.5 shows as 3, where rounding half to even would
    // give 2.
    EXPECT_EQ(disk(-3), key("磁盘快满了，仅剩 %@ GB", {LocalizedArg::integer(0)}));
    EXPECT_EQ(disk(kNaN), key("磁盘快满了，仅剩 %@ GB", {LocalizedArg::integer(0)}));
    EXPECT_EQ(disk(2.5), key("磁盘快满了，仅剩 %@ GB", {LocalizedArg::integer(3)}));
}

TEST(PlainAdvice, DependsOnlyOnTheWorstDimension) {
    const std::optional<QString> editor = QStringLiteral("  Editor \n");
    const std::optional<QString> browser = QStringLiteral("Browser");
    const std::optional<QString> blank = QStringLiteral(" \t ");
    struct Row {
        const char* name;
        int64_t score;
        L cpu, memory, disk;
        std::optional<QString> cpuName, memName;
        LocalizedText expected;
    };
    // The CPU and memory names differ, so a row also shows that the name comes from the worst
    // dimension. A blank CPU name falls back to the same key as an all-normal score of 74.
    const Row rows[] = {
        {"all normal, 74", 74, L::normal, L::normal, L::normal, editor, browser, key("如果觉得变慢，可以退出暂时不用的应用")},
        {"all normal, 75", 75, L::normal, L::normal, L::normal, editor, browser, key("一切正常，不需要做什么")},
        {"memory worst", 40, L::warning, L::critical, L::normal, editor, browser,
         key("可以关掉不用的应用或浏览器标签页，比如 %@", {str("Browser")})},
        {"memory worst, no name", 40, L::normal, L::warning, L::normal, editor, std::nullopt,
         key("可以关掉不用的应用或浏览器标签页")},
        {"CPU worst, name trimmed", 40, L::critical, L::warning, L::normal, editor, browser,
         key("如果电脑变慢或发烫，可以先退出 %@", {str("Editor")})},
        {"CPU worst, blank name", 40, L::warning, L::normal, L::normal, blank, browser,
         key("如果觉得变慢，可以退出暂时不用的应用")},
        {"disk worst", 40, L::normal, L::warning, L::critical, editor, browser,
         key("可以清空废纸篓，删掉下载文件夹里不需要的文件")},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(PlainAdvice::advice(r.score, r.cpu, r.memory, r.disk, r.cpuName, r.memName), r.expected);
    }
}

}  // namespace
