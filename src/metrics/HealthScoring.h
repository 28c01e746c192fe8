#pragma once
// The health verdict of one sample: four sub-scores, a capped weighted total, a grade and the
// sentence on the worst dimension.

#include "localization/LocalizedText.h"
#include "metrics/MemoryMetrics.h"

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

struct HealthInputs {
    double cpuPercent = 0;
    double load1 = 0;
    int64_t cores = 1;
    double memUsedPercent = 0;
    MemoryPressureLevel pressure = MemoryPressureLevel::normal;
    double swapUsedGB = 0;
    double physicalMemGB = 0;
    double diskFreeGB = 0;
    double diskTotalGB = 0;
    bool operator==(const HealthInputs&) const = default;
};

struct HealthBreakdown {
    int64_t cpu = 0;
    int64_t memory = 0;
    int64_t swap = 0;
    int64_t disk = 0;
    int64_t total = 0;
    QString grade{};
    std::optional<LocalizedText> primaryIssue{};  // absent when every sub-score is 75 or more
    bool operator==(const HealthBreakdown&) const = default;
};

namespace HealthScoring {

struct Weights {
    double cpu;
    double memory;
    double swap;
    double disk;
};

struct Point {
    double x;
    double y;
};

HealthBreakdown evaluate(const HealthInputs& inputs);

int64_t cpuScore(double percent, double load1, int64_t cores);
int64_t memoryScore(MemoryPressureLevel pressure, double usedPercent);
int64_t swapScore(double usedGB, double physicalGB);
int64_t diskScore(double freeGB, double totalGB);

// "A  (卓越)" ... "F  (危险)".
QString grade(int64_t score);

constexpr Weights weights() { return {0.25, 0.35, 0.2, 0.2}; }

double finiteNonNegative(double x, double fallback = 0);
// Into 0...100 (percent, not a fraction); not finite gives 0.
double clamp01(double x);
// Piecewise linear through points in ascending x, flat beyond both ends.
double interpolate(double x, const std::vector<Point>& points);
// Into 0...100, rounded half away from zero; not finite gives 0.
int64_t clampScore(double x);
double swapUsedRatioPercent(double usedGB, double physicalGB);
double diskFreePercent(double freeGB, double totalGB);

}  // namespace HealthScoring
