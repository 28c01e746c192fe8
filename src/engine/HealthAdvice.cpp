/*
 * Turns three metric levels into a localized headline and a matching line of advice. Both entry
 * points pass the levels through described(), which settles on one dimension, and then pick a text
 * for that dimension. How bad the level is changes the headline's wording alone, and the score
 * counts just where all three levels are normal. Nothing is kept between calls. The Chinese
 * literals are handed over as text keys, so editing one changes the key that is looked up.
 */
#include "engine/HealthAdvice.h"

#include "processes/TextRules.h"

#include <algorithm>
#include <cmath>

namespace HealthWording {

// NaN and the infinities give 0, because llround has no defined result for them. The clamp stays
// below the int64_t maximum of about 9.22e18: 1e30 becomes 9000000000000000000 instead of
// overflowing, and 2.5 becomes 3.
int64_t roundedInt(double value) {
    if (!std::isfinite(value)) return 0;
    return std::llround(std::clamp(value, -9.0e18, 9.0e18));
}

}  // namespace HealthWording

namespace {

using HealthWording::roundedInt;

enum class Dimension { none, memory, cpu, disk };

// The first dimension at the worst level, in the order memory, CPU, disk; none when all are normal.
std::pair<Dimension, MetricLevel> described(MetricLevel cpu, MetricLevel memory, MetricLevel disk) {
    // A dimension is named for matching the worst level, not merely for being above normal. With
    // CPU critical and memory milder, memory fails the test and CPU is named; with both critical,
    // memory is.
    const MetricLevel w = worst({cpu, memory, disk});
    if (w == MetricLevel::normal) return {Dimension::none, w};
    if (memory == w) return {Dimension::memory, w};
    if (cpu == w) return {Dimension::cpu, w};
    // No test is needed: w is one of the three levels, so when neither memory nor CPU has it, disk
    // does.
    return {Dimension::disk, w};
}

// One argument list serves both keys, so the two texts must take the same placeholders in the same
// order. A level other than critical gets the warning text; described() has already taken out
// normal.
LocalizedText pick(MetricLevel w, const char* warningKey, const char* criticalKey, std::vector<LocalizedArg> args = {}) {
    return LocalizedText::key(QString::fromUtf8(w == MetricLevel::critical ? criticalKey : warningKey),
                              std::move(args));
}

LocalizedText memoryConclusion(MetricLevel w, const std::optional<TopConsumer>& top) {
    // The app is named only with a real name and a size above zero; otherwise the key without
    // placeholders is used, which takes no arguments.
    if (top && !top->name.isEmpty() && top->footprintBytes > 0) {
        return pick(w, "内存吃紧，%@ 占 %@", "内存严重不足，%@ 占 %@",
                    {LocalizedArg::string(top->name), LocalizedArg::bytes(top->footprintBytes)});
    }
    return pick(w, "内存吃紧", "内存严重不足");
}

LocalizedText cpuConclusion(MetricLevel w, const std::optional<TopConsumer>& top) {
    if (top && !top->name.isEmpty() && std::isfinite(top->cpuPercent) && top->cpuPercent > 0) {
        return pick(w, "CPU 繁忙，%@ 占 %@%%", "CPU 满载，%@ 占 %@%%",
                    {LocalizedArg::string(top->name), LocalizedArg::integer(roundedInt(top->cpuPercent))});
    }
    return pick(w, "CPU 繁忙", "CPU 满载");
}

LocalizedText diskConclusion(MetricLevel w, double freeGB) {
    // A NaN, infinite or negative figure is shown as 0 GB, so the text never carries a nonsense
    // number; 3.5 is shown as 4.
    const int64_t shown = std::isfinite(freeGB) && freeGB > 0 ? roundedInt(freeGB) : 0;
    return pick(w, "磁盘空间偏紧，剩余 %@ GB", "磁盘快满了，仅剩 %@ GB", {LocalizedArg::integer(shown)});
}

LocalizedText key(const char* text, std::vector<LocalizedArg> args = {}) {
    return LocalizedText::key(QString::fromUtf8(text), std::move(args));
}

}  // namespace

namespace DashboardHeadline {

LocalizedText conclusion(int64_t score, MetricLevel cpu, MetricLevel memory, MetricLevel disk,
                         const std::optional<TopConsumer>& topCPU, const std::optional<TopConsumer>& topMemory,
                         double diskFreeGB) {
    const auto [dimension, w] = described(cpu, memory, disk);
    switch (dimension) {
    case Dimension::none: return key(score < 75 ? "运行基本正常，有一项值得留意" : "运行顺畅");
    case Dimension::memory: return memoryConclusion(w, topMemory);
    case Dimension::cpu: return cpuConclusion(w, topCPU);
    // Disk leaves the switch for the return below, which gives the function a result on every
    // path.
    case Dimension::disk: break;
    }
    return diskConclusion(w, diskFreeGB);
}

}  // namespace DashboardHeadline

namespace PlainAdvice {

LocalizedText advice(int64_t score, MetricLevel cpu, MetricLevel memory, MetricLevel disk,
                     const std::optional<QString>& topCPUName, const std::optional<QString>& topMemoryName) {
    switch (described(cpu, memory, disk).first) {
    case Dimension::none:
        return key(score < 75 ? "如果觉得变慢，可以退出暂时不用的应用" : "一切正常，不需要做什么");
    case Dimension::memory:
        if (const auto name = TextRules::presentName(topMemoryName)) {
            return key("可以关掉不用的应用或浏览器标签页，比如 %@", {LocalizedArg::string(*name)});
        }
        return key("可以关掉不用的应用或浏览器标签页");
    case Dimension::cpu:
        if (const auto name = TextRules::presentName(topCPUName)) {
            return key("如果电脑变慢或发烫，可以先退出 %@", {LocalizedArg::string(*name)});
        }
        return key("如果觉得变慢，可以退出暂时不用的应用");
    case Dimension::disk: break;
    }
    return key("可以清空废纸篓，删掉下载文件夹里不需要的文件");
}

}  // namespace PlainAdvice
