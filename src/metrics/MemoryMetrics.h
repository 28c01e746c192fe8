#pragma once
// The kernel's memory-pressure level and the number helpers many samplers share.

#include "localization/LocalizedText.h"

#include <QHashFunctions>
#include <QString>
#include <array>
#include <compare>
#include <cstdint>
#include <functional>
#include <optional>

namespace platform {
class SystemStats;
}

enum class MemoryPressureLevel : int { normal = 1, warning = 2, critical = 4 };

inline constexpr std::array<MemoryPressureLevel, 3> allMemoryPressureLevels{
    MemoryPressureLevel::normal, MemoryPressureLevel::warning, MemoryPressureLevel::critical};

constexpr int rawValue(MemoryPressureLevel level) { return static_cast<int>(level); }

// 1, 2 or 4; anything else is no level (a stored 3 cannot be read back).
std::optional<MemoryPressureLevel> fromRawMemoryPressureLevel(int64_t raw);

// The kernel's value: 4 critical, 2 warning, anything else normal.
MemoryPressureLevel fromKernelMemoryPressureValue(int64_t value);

// "正常", "偏高（黄）", "紧张（红）" as a text resolved in the language in effect when shown.
LocalizedText label(MemoryPressureLevel level);

// The level in effect now; normal when it cannot be read.
MemoryPressureLevel currentMemoryPressureLevel(platform::SystemStats& system);
// Same, from the live machine.
MemoryPressureLevel currentMemoryPressureLevel();

// Enum values order by raw value already (1 < 2 < 4); hashing goes by the raw value too.
inline size_t qHash(MemoryPressureLevel level, size_t seed = 0) noexcept {
    return ::qHash(rawValue(level), seed);
}

namespace MemoryMetrics {

// "%.1fGB" from 1 GiB up, else "%.0fMB"; decimal point ".", units of 1024.
QString formatBytes(uint64_t bytes);

// Process CPU time ticks to nanoseconds. On Linux the platform layer already gives nanoseconds, so
// the process-wide timebase is 1/1.
uint64_t machTimeToNanos(uint64_t ticks);
// With an explicit timebase (each part taken as at least 1). Results past 2^64 ns saturate.
uint64_t machTimeToNanos(uint64_t ticks, uint64_t numer, uint64_t denom);

}  // namespace MemoryMetrics

template <>
struct std::hash<MemoryPressureLevel> {
    size_t operator()(MemoryPressureLevel level) const noexcept { return std::hash<int>{}(rawValue(level)); }
};
