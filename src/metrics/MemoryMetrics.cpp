/*
 * Turns raw pressure numbers into levels, labels and a current reading, and scales tick counts to
 * nanoseconds. The strict conversion reports an unknown number as absent, the lenient one folds it
 * into normal, and the current reading goes through the lenient one. Nothing here keeps state
 * between calls.
 */
#include "metrics/MemoryMetrics.h"

#include "localization/ByteText.h"
#include "platform/SystemStats.h"

#include <cmath>
#include <limits>

std::optional<MemoryPressureLevel> fromRawMemoryPressureLevel(int64_t raw) {
    switch (raw) {
    case 1: return MemoryPressureLevel::normal;
    case 2: return MemoryPressureLevel::warning;
    case 4: return MemoryPressureLevel::critical;
    default: return std::nullopt;
    }
}

MemoryPressureLevel fromKernelMemoryPressureValue(int64_t value) {
    if (value == 4) return MemoryPressureLevel::critical;
    if (value == 2) return MemoryPressureLevel::warning;
    return MemoryPressureLevel::normal;
}

LocalizedText label(MemoryPressureLevel level) {
    switch (level) {
    case MemoryPressureLevel::warning: return LocalizedText::key(QStringLiteral("偏高（黄）"));
    case MemoryPressureLevel::critical: return LocalizedText::key(QStringLiteral("紧张（红）"));
    case MemoryPressureLevel::normal: break;
    }
    // Placed after the switch so that a value outside the enum still gets a text.
    return LocalizedText::key(QStringLiteral("正常"));
}

MemoryPressureLevel currentMemoryPressureLevel(platform::SystemStats& system) {
    const auto level = system.memoryPressure();
    // A failed read looks the same to the caller as a calm machine.
    if (!level) return MemoryPressureLevel::normal;
    return fromKernelMemoryPressureValue(static_cast<int64_t>(*level));
}

namespace MemoryMetrics {

QString formatBytes(uint64_t bytes) { return localization::formatByteCount(bytes); }

uint64_t machTimeToNanos(uint64_t ticks) {
    // The platform layer reports process times in nanoseconds already.
    return machTimeToNanos(ticks, 1, 1);
}

uint64_t machTimeToNanos(uint64_t ticks, uint64_t numer, uint64_t denom) {
    // Raising zeros to 1 keeps the division defined; 0/0 acts as 1/1.
    numer = std::max<uint64_t>(1, numer);
    denom = std::max<uint64_t>(1, denom);
    if (numer == denom) return ticks;
    // The 128-bit product cannot overflow. While it fits 64 bits the result is exact and
    // truncated: 10 ticks at 125/3 give 1250 / 3 = 416.
    const unsigned __int128 product = static_cast<unsigned __int128>(ticks) * numer;
    if ((product >> 64) == 0) return static_cast<uint64_t>(product) / denom;
    const double nanos = static_cast<double>(ticks) * static_cast<double>(numer) / static_cast<double>(denom);
    // 2^64 itself is not representable; anything at or past it saturates.
    if (!(nanos < 18446744073709551616.0)) return std::numeric_limits<uint64_t>::max();
    return static_cast<uint64_t>(nanos);
}

}  // namespace MemoryMetrics
