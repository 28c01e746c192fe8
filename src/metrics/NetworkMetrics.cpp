/*
 * Turns cumulative interface counters into byte rates, rate texts and per-minute averages.
 * Readings are filtered to the interfaces that count, two readings and the seconds between them
 * give a rate, and NetHistory folds rates into minute buckets. The history relies on samples
 * arriving in time order; the other functions keep no state, so the caller holds the previous
 * reading.
 */
#include "metrics/NetworkMetrics.h"

#include "metrics/FixedText.h"

#include <QHash>
#include <algorithm>
#include <cmath>

namespace {

double finiteOrZero(double x) { return std::isfinite(x) && x >= 0 ? x : 0; }

// Whole minutes since 1970, floored (also before 1970).
QDateTime minuteStart(const QDateTime& at) {
    const qint64 ms = at.toMSecsSinceEpoch();
    qint64 minutes = ms / 60000;
    // Integer division truncates toward zero, so times before 1970 need one step down: -1 ms gives
    // 0 with remainder -1, which becomes minute -1.
    if (ms % 60000 < 0) --minutes;
    return QDateTime::fromMSecsSinceEpoch(minutes * 60000, Qt::UTC);
}

double perSecond(uint64_t previous, uint64_t current, double seconds) {
    // The test comes before the subtraction because the counters are unsigned: a reset counter
    // would wrap to a huge difference.
    return current >= previous ? static_cast<double>(current - previous) / seconds : 0;
}

}  // namespace

void NetHistory::add(const NetRate& rate, const QDateTime& at) {
    const double d = finiteOrZero(rate.downloadBytesPerSec);
    const double u = finiteOrZero(rate.uploadBytesPerSec);
    const QDateTime minute = minuteStart(at);
    if (!buckets.empty()) {
        NetMinute& last = buckets.back();
        if (last.start == minute) {
            const double n = static_cast<double>(last.samples);
            // Running mean without stored samples: an average of 100 over 2 samples and a new 400
            // give (200 + 400) / 3 = 200. The sample count must be raised only after both averages
            // are updated.
            last.downAvg = (last.downAvg * n + d) / (n + 1);
            last.upAvg = (last.upAvg * n + u) / (n + 1);
            last.downMax = std::max(last.downMax, d);
            last.samples += 1;
            return;
        }
        // Dropping the sample keeps the buckets ascending with one per minute, which the
        // comparison with the last bucket alone depends on.
        if (minute < last.start) return;  // the clock went back
    }
    buckets.push_back(NetMinute{minute, d, u, d, 1});
    // Trims from the front, so the oldest minutes go first. Minutes without samples take no slot,
    // so 60 buckets can span more than an hour.
    if (buckets.size() > static_cast<size_t>(maxMinutes))
        buckets.erase(buckets.begin(), buckets.end() - maxMinutes);
}

std::vector<double> NetHistory::downloadSeries() const {
    std::vector<double> series;
    series.reserve(buckets.size());
    for (const auto& bucket : buckets) series.push_back(bucket.downAvg);
    return series;
}

std::vector<double> NetHistory::uploadSeries() const {
    std::vector<double> series;
    series.reserve(buckets.size());
    for (const auto& bucket : buckets) series.push_back(bucket.upAvg);
    return series;
}

namespace NetworkMetrics {

std::vector<InterfaceCounters> readInterfaceCounters(platform::DeviceStats& devices) {
    std::vector<InterfaceCounters> result;
    result.reserve(16);
    // The name is the key by which rate pairs two readings, so an interface without one is left
    // out.
    for (auto& nic : devices.networkInterfaces())
        if (!nic.name.isEmpty()) result.push_back(std::move(nic));
    return result;
}

bool countsTowardTotal(const InterfaceCounters& counters) {
    return counters.isUp && !counters.isLoopback && counters.isPhysical;
}

NetTotals totals(const std::vector<InterfaceCounters>& interfaces) {
    NetTotals sum;
    for (const auto& nic : interfaces) {
        if (!countsTowardTotal(nic)) continue;
        sum.bytesIn += nic.bytesIn;
        sum.bytesOut += nic.bytesOut;
    }
    return sum;
}

NetRate rate(const NetTotals& previous, const NetTotals& current, double seconds) {
    if (!std::isfinite(seconds) || !(seconds > 0)) return NetRate::zero;
    return {perSecond(previous.bytesIn, current.bytesIn, seconds),
            perSecond(previous.bytesOut, current.bytesOut, seconds)};
}

NetRate rate(const std::vector<InterfaceCounters>& previous, const std::vector<InterfaceCounters>& current,
             double seconds) {
    if (!std::isfinite(seconds) || !(seconds > 0)) return NetRate::zero;
    // Holds pointers into previous, not copies, so it must not outlive this call. If a name
    // repeats, the later entry replaces the earlier one.
    QHash<QString, const InterfaceCounters*> before;
    for (const auto& nic : previous)
        if (countsTowardTotal(nic)) before.insert(nic.name, &nic);
    NetRate sum;
    for (const auto& nic : current) {
        if (!countsTowardTotal(nic)) continue;
        const auto it = before.constFind(nic.name);
        // A new interface has no baseline. Counting from 0 would turn a counter of 4000 bytes over
        // 2 seconds into a false 2000 bytes per second.
        if (it == before.constEnd()) continue;
        sum.downloadBytesPerSec += perSecond((*it)->bytesIn, nic.bytesIn, seconds);
        sum.uploadBytesPerSec += perSecond((*it)->bytesOut, nic.bytesOut, seconds);
    }
    return sum;
}

QString formatRate(double bytesPerSec) {
    if (!std::isfinite(bytesPerSec) || bytesPerSec <= 0) return QStringLiteral("0 KB/s");
    const double k = bytesPerSec / 1024;
    // One decimal is kept below 10 and for GB: 1536 bytes give "1.5 KB/s", 15 MiB give "15 MB/s".
    if (k < 10) return fixedText(k, 1) + QStringLiteral(" KB/s");
    if (k < 1024) return fixedText(k, 0) + QStringLiteral(" KB/s");
    const double m = k / 1024;
    if (m < 10) return fixedText(m, 1) + QStringLiteral(" MB/s");
    if (m < 1024) return fixedText(m, 0) + QStringLiteral(" MB/s");
    return fixedText(m / 1024, 1) + QStringLiteral(" GB/s");
}

}  // namespace NetworkMetrics
