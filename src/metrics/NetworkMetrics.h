#pragma once
// Machine-wide network throughput from the interfaces' cumulative byte counters, and the
// per-minute history of the rates for the newest 60 minutes that had samples.

#include "platform/DeviceStats.h"

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <vector>

// One interface as the system reports it: name, up and loopback flags, whether a physical device
// backs it, and its cumulative byte counters.
using InterfaceCounters = platform::NetworkInterface;

struct NetTotals {
    uint64_t bytesIn = 0;
    uint64_t bytesOut = 0;
    bool operator==(const NetTotals&) const = default;
};

struct NetRate {
    double downloadBytesPerSec = 0;
    double uploadBytesPerSec = 0;
    static const NetRate zero;
    bool operator==(const NetRate&) const = default;
};

inline constexpr NetRate NetRate::zero{};

struct NetMinute {
    QDateTime start{};  // UTC, a whole minute
    double downAvg = 0;
    double upAvg = 0;
    double downMax = 0;
    int64_t samples = 1;
    bool operator==(const NetMinute&) const = default;
};

struct NetHistory {
    static constexpr int maxMinutes = 60;

    std::vector<NetMinute> buckets{};  // ascending start, one per minute that had a sample

    // Negative and non-finite rates count as 0; a time in a minute before the last bucket is dropped.
    void add(const NetRate& rate, const QDateTime& at);
    std::vector<double> downloadSeries() const;
    std::vector<double> uploadSeries() const;

    bool operator==(const NetHistory&) const = default;
};

namespace NetworkMetrics {

// In the order the system lists them; empty when nothing can be read.
std::vector<InterfaceCounters> readInterfaceCounters(platform::DeviceStats& devices);

// Up, not loopback, and backed by a physical device.
bool countsTowardTotal(const InterfaceCounters& counters);

// Sums over the counting interfaces, wrapping modulo 2^64.
NetTotals totals(const std::vector<InterfaceCounters>& interfaces);

// Zero for a bad interval; a direction whose counter went backwards gives 0.
NetRate rate(const NetTotals& previous, const NetTotals& current, double seconds);

// The rate over the counting interfaces present in both readings, each interface's delta taken on
// its own, so an interface that comes back up (or goes away) adds no jump of its whole counter.
NetRate rate(const std::vector<InterfaceCounters>& previous, const std::vector<InterfaceCounters>& current,
             double seconds);

// "0.5 KB/s", "10 KB/s", "1.0 MB/s", "100 MB/s", "2.0 GB/s"; non-positive or non-finite "0 KB/s".
QString formatRate(double bytesPerSec);

}  // namespace NetworkMetrics
