#pragma once
// Machine-wide disk throughput from the whole physical disks' cumulative byte counters.

#include <QString>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>

namespace platform {
class DeviceStats;
}

struct DiskIORate {
    double readBytesPerSec = 0;
    double writeBytesPerSec = 0;

    // Negative and NaN inputs become 0.
    constexpr DiskIORate(double read = 0, double write = 0)
        : readBytesPerSec(read > 0 ? read : 0), writeBytesPerSec(write > 0 ? write : 0) {}

    static const DiskIORate zero;
    bool operator==(const DiskIORate&) const = default;
};

inline constexpr DiskIORate DiskIORate::zero{};

class DiskIOSampler {
public:
    using Clock = std::chrono::steady_clock;

    explicit DiskIOSampler(platform::DeviceStats& devices);

    // The live machine's sampler, created on first use and never destroyed.
    static DiskIOSampler& shared();

    // The rate since the last accepted sample; zero on the first call, within 50 ms of the
    // baseline, or when a counter went down or the clock did not advance.
    DiskIORate sample(Clock::time_point now = Clock::now());

    // "1.5 GB/s", "12.0 MB/s", "2 KB/s"; anything under 1024 B/s reads "0 KB/s".
    static QString formatRate(double bytesPerSec);

private:
    // Read and write totals over all disks, wrapping modulo 2^64 and taken as signed 64-bit.
    std::pair<int64_t, int64_t> readTotalBytes();

    platform::DeviceStats& devices_;
    std::mutex lock_;
    int64_t lastReadBytes_ = 0;
    int64_t lastWriteBytes_ = 0;
    std::optional<Clock::time_point> lastTimestamp_;
};
