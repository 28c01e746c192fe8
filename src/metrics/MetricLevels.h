#pragma once
// Raw values, the list of all levels, hashing and "the worst of" for MetricLevel.

#include "metrics/MetricLevel.h"

#include <QHashFunctions>
#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>

inline constexpr std::array<MetricLevel, 3> allMetricLevels{MetricLevel::normal, MetricLevel::warning,
                                                           MetricLevel::critical};

constexpr int rawValue(MetricLevel level) { return static_cast<int>(level); }

// 0, 1 and 2 give the levels; anything else is no level.
constexpr std::optional<MetricLevel> fromRawMetricLevel(int64_t raw) {
    if (raw < 0 || raw > 2) return std::nullopt;
    return static_cast<MetricLevel>(raw);
}

constexpr MetricLevel worst(std::initializer_list<MetricLevel> levels) {
    MetricLevel result = MetricLevel::normal;
    for (MetricLevel level : levels) result = std::max(result, level);
    return result;
}

inline size_t qHash(MetricLevel level, size_t seed = 0) noexcept { return ::qHash(rawValue(level), seed); }

template <>
struct std::hash<MetricLevel> {
    size_t operator()(MetricLevel level) const noexcept { return std::hash<int>{}(rawValue(level)); }
};
