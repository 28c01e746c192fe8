/*
 * Rates the machine from 0 to 100 with a grade and, when something is poor, a message naming the
 * main problem. evaluate scores CPU, memory, swap and disk separately, mostly by reading a curve
 * of points through interpolate, then blends the four with fixed weights and caps the total by the
 * worst of them. Readings are cleaned where they are used, so NaN, infinite and negative values do
 * not reach the arithmetic. Nothing is kept between calls.
 */
#include "metrics/HealthScoring.h"

#include "metrics/FixedText.h"

#include <algorithm>
#include <cmath>

namespace HealthScoring {

namespace {

// Points are {input, score} and must be sorted by input, because interpolate takes the first
// segment that reaches x. The input here and for memory is a percentage in use.
const std::vector<Point> kCpuCurve{{0, 100}, {25, 100}, {50, 95}, {70, 85}, {85, 70}, {95, 45}, {100, 35}};
const std::vector<Point> kMemoryCurve{{0, 100}, {80, 100}, {90, 92}, {95, 85}, {100, 80}};
// The input is swap used divided by physical memory, not a percentage: 1 means as much swap as
// memory.
const std::vector<Point> kSwapCurve{{0, 100}, {0.05, 95}, {0.25, 75}, {0.5, 50}, {1, 20}, {2, 5}};
// The input is the percentage free, so this curve rises where the others fall.
const std::vector<Point> kDiskCurve{{0, 0}, {2, 5}, {5, 30}, {10, 60}, {15, 80}, {25, 100}};

struct Dim {
    int64_t score;
    int64_t priority;
    LocalizedText message;
};

// Callers pass values already within 0...100.
LocalizedArg roundedInt(double x) { return LocalizedArg::integer(std::llround(x)); }

LocalizedText memoryMessage(MemoryPressureLevel pressure, double usedPercent) {
    const QString key = pressure == MemoryPressureLevel::critical
                            ? QStringLiteral("内存压力变红：系统严重缺内存，正在压缩/换页（已用 %@%%）")
                        : pressure == MemoryPressureLevel::warning
                            ? QStringLiteral("内存压力变黄：系统内存吃紧，已开始压缩/换页（已用 %@%%）")
                            : QStringLiteral("内存占用偏高（%@%%），建议关注");
    return LocalizedText::key(key, {roundedInt(clamp01(usedPercent))});
}

// Cleans the amounts as swapUsedRatioPercent does, so text and percentage share the same inputs.
// The percentage still stops at 100: 3 GB of swap on 2 GB of memory reads 100.
LocalizedText swapMessage(double usedGB, double physicalGB) {
    const double used = finiteNonNegative(usedGB, 0);
    const double physical = std::max(1.0, finiteNonNegative(physicalGB, 1));
    return LocalizedText::key(QStringLiteral("Swap 已用 %1$@GB（物理内存 %2$@GB 的 %3$@%%）：系统在用硬盘当内存"),
                              {LocalizedArg::string(fixedText(used, 1)), LocalizedArg::string(fixedText(physical, 0)),
                               roundedInt(swapUsedRatioPercent(usedGB, physicalGB))});
}

// Applies the same bounds as cpuScore, so the figures shown are the ones that were scored.
LocalizedText cpuMessage(double percent, double load1, int64_t cores) {
    return LocalizedText::key(QStringLiteral("CPU 持续偏高：使用率 %@%%，load1 %@（%@ 核）"),
                              {roundedInt(clamp01(percent)), LocalizedArg::string(fixedText(finiteNonNegative(load1, 0), 2)),
                               LocalizedArg::integer(std::max<int64_t>(1, cores))});
}

LocalizedText diskMessage(double freeGB, double totalGB) {
    return LocalizedText::key(QStringLiteral("磁盘剩余空间不足：仅剩 %1$@GB（总容量 %2$@GB 的 %3$@%%）"),
                              {LocalizedArg::string(fixedText(finiteNonNegative(freeGB, 0), 0)),
                               LocalizedArg::string(fixedText(finiteNonNegative(totalGB, 0), 0)),
                               roundedInt(diskFreePercent(freeGB, totalGB))});
}

}  // namespace

double finiteNonNegative(double x, double fallback) { return std::isfinite(x) && x >= 0 ? x : fallback; }

// The range is 0...100 despite the name. Infinity gives 0 like NaN, not 100.
double clamp01(double x) {
    if (!std::isfinite(x)) return 0;
    return std::max(0.0, std::min(100.0, x));
}

// Linear between neighbouring points and flat beyond both ends. For 60 on the CPU curve the
// segment runs from {50, 95} to {70, 85}, giving 95 - 10 * 10 / 20 = 90. The small floor keeps the
// divisor positive.
double interpolate(double x, const std::vector<Point>& points) {
    if (points.empty() || !std::isfinite(x)) return 0;
    if (x <= points.front().x) return points.front().y;
    if (x >= points.back().x) return points.back().y;
    for (size_t i = 1; i < points.size(); ++i) {
        if (x <= points[i].x) {
            const Point& a = points[i - 1];
            const Point& b = points[i];
            return a.y + (b.y - a.y) * (x - a.x) / std::max(1e-9, b.x - a.x);
        }
    }
    return points.back().y;
}

// Bounding before rounding keeps llround within its defined range.
int64_t clampScore(double x) {
    if (!std::isfinite(x)) return 0;
    return std::llround(std::max(0.0, std::min(100.0, x)));
}

double swapUsedRatioPercent(double usedGB, double physicalGB) {
    const double used = finiteNonNegative(usedGB, 0);
    const double physical = std::max(1.0, finiteNonNegative(physicalGB, 1));
    if (!(used > 0)) return 0;
    return std::min(100.0, std::max(0.0, used / physical * 100));
}

double diskFreePercent(double freeGB, double totalGB) {
    const double free = finiteNonNegative(freeGB, 0);
    const double total = finiteNonNegative(totalGB, 0);
    if (!(total > 0)) return 0;
    return std::min(100.0, std::max(0.0, free / total * 100));
}

// Load beyond one per core costs up to 20 points: 60 percent busy scores 90, and a load of 12 on 8
// cores is a ratio of 1.5, which takes off 10 and leaves 80.
int64_t cpuScore(double percent, double load1, int64_t cores) {
    const double x = clamp01(percent);
    const double load = finiteNonNegative(load1, 0);
    double s = interpolate(x, kCpuCurve);
    const double ratio = load / static_cast<double>(std::max<int64_t>(1, cores));
    if (ratio > 1) s -= std::min(20.0, (ratio - 1) * 20);
    return clampScore(s);
}

// Raised pressure overrides the percentage. Its fixed scores fall under the limits in evaluate, so
// a warning holds the total to 74 and a critical level to 59.
int64_t memoryScore(MemoryPressureLevel pressure, double usedPercent) {
    if (pressure == MemoryPressureLevel::warning) return 55;
    if (pressure == MemoryPressureLevel::critical) return 20;
    return clampScore(interpolate(clamp01(usedPercent), kMemoryCurve));
}

int64_t swapScore(double usedGB, double physicalGB) {
    const double used = finiteNonNegative(usedGB, 0);
    // Up to 0.01 GB counts as no swap. Above that the ratio is scored: 4 GB on 16 GB is 0.25 and
    // gives 75.
    if (!(used > 0.01)) return 100;
    const double physical = std::max(1.0, finiteNonNegative(physicalGB, 1));
    return clampScore(interpolate(used / physical, kSwapCurve));
}

int64_t diskScore(double freeGB, double totalGB) {
    const double free = finiteNonNegative(freeGB, 0);
    const double total = finiteNonNegative(totalGB, 0);
    // An unknown size is not held against the machine. diskFreePercent returns 0 for it, which the
    // curve would score as a full disk.
    if (!(total > 0)) return 100;
    const double percent = std::min(100.0, std::max(0.0, free / total * 100));
    double s = interpolate(percent, kDiskCurve);
    // Little absolute room limits the score whatever the percentage says: 8 GB free of 20 GB is 40
    // percent and 100 on the curve, but scores 50.
    if (free < 5)
        s = std::min(s, 25.0);
    else if (free < 10)
        s = std::min(s, 50.0);
    else if (free < 20)
        s = std::min(s, 75.0);
    return clampScore(s);
}

QString grade(int64_t score) {
    if (score >= 90) return QStringLiteral("A  (卓越)");
    if (score >= 75) return QStringLiteral("B  (良好)");
    if (score >= 60) return QStringLiteral("C  (关注)");
    if (score >= 40) return QStringLiteral("D  (警告)");
    return QStringLiteral("F  (危险)");
}

HealthBreakdown evaluate(const HealthInputs& in) {
    HealthBreakdown result;
    result.cpu = cpuScore(in.cpuPercent, in.load1, in.cores);
    result.memory = memoryScore(in.pressure, in.memUsedPercent);
    result.swap = swapScore(in.swapUsedGB, in.physicalMemGB);
    result.disk = diskScore(in.diskFreeGB, in.diskTotalGB);

    constexpr Weights w = weights();
    const double raw = static_cast<double>(result.cpu) * w.cpu + static_cast<double>(result.memory) * w.memory +
                       static_cast<double>(result.swap) * w.swap + static_cast<double>(result.disk) * w.disk;
    int64_t total = clampScore(raw);
    const int64_t worst = std::min({result.cpu, result.memory, result.swap, result.disk});
    // The caps lie just below the grade limits of 60 and 75, so a dimension under 40 allows no
    // better than D and one under 60 no better than C, however good the others are.
    if (worst < 40)
        total = std::min<int64_t>(total, 59);
    else if (worst < 60)
        total = std::min<int64_t>(total, 74);
    result.total = total;
    result.grade = grade(total);

    // With all four at 75 or above no issue is named and primaryIssue keeps its default.
    if (worst < 75) {
        // In priority order: on a tie the earlier one wins.
        const Dim candidates[] = {
            {result.memory, 0, memoryMessage(in.pressure, in.memUsedPercent)},
            {result.swap, 1, swapMessage(in.swapUsedGB, in.physicalMemGB)},
            {result.cpu, 2, cpuMessage(in.cpuPercent, in.load1, in.cores)},
            {result.disk, 3, diskMessage(in.diskFreeGB, in.diskTotalGB)},
        };
        const Dim* chosen = &candidates[0];
        for (const Dim& dim : candidates)
            if (dim.score < chosen->score || (dim.score == chosen->score && dim.priority < chosen->priority))
                chosen = &dim;
        result.primaryIssue = chosen->message;
    }
    return result;
}

}  // namespace HealthScoring
