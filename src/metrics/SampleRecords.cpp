/*
 * Builds the display texts and hashes of process rows and watched-app rows. Both row types pass
 * their own fields to the same helpers, so equal values read alike in either list. The texts are
 * computed from the fields on each call and nothing is cached, so they follow later changes to a
 * row.
 */
#include "metrics/SampleRecords.h"

#include "localization/LocalizedText.h"
#include "metrics/FixedText.h"
#include "metrics/NetworkMetrics.h"

#include <QHash>
#include <algorithm>

namespace {

const QString kZeroRate = QStringLiteral("0 KB/s");

QString diskRateText(double bytesPerSec) {
    // The comparison is false for NaN as well as for zero and negatives, so these all show the
    // zero text.
    return bytesPerSec > 0 ? DiskIOSampler::formatRate(bytesPerSec) : kZeroRate;
}

QString netRateText(double bytesPerSec) {
    return bytesPerSec > 0 ? NetworkMetrics::formatRate(bytesPerSec) : kZeroRate;
}

QString cumulativeText(uint64_t bytes) {
    // The largest unit that fits wins, in steps of 1024: 1572864 bytes give "1.5 MB", while 500
    // stay "500 B".
    if (bytes >= 1073741824ULL) return fixedText(static_cast<double>(bytes) / 1073741824.0, 1) + QStringLiteral(" GB");
    if (bytes >= 1048576ULL) return fixedText(static_cast<double>(bytes) / 1048576.0, 1) + QStringLiteral(" MB");
    if (bytes >= 1024ULL) return fixedText(static_cast<double>(bytes) / 1024.0, 0) + QStringLiteral(" KB");
    return QString::number(bytes) + QStringLiteral(" B");
}

QString diskHelp(double bytesPerSec, uint64_t read, uint64_t written) {
    // The arguments fill the placeholders by position, so their order must stay rate, read,
    // written. The totals use formatBytes, which has no KB step, unlike cumulativeText.
    return L(QStringLiteral("磁盘速率: %@ (自启动累计: 读 %@ · 写 %@)"),
             {LocalizedArg::string(diskRateText(bytesPerSec)), LocalizedArg::string(MemoryMetrics::formatBytes(read)),
              LocalizedArg::string(MemoryMetrics::formatBytes(written))});
}

QString netHelp(double bytesPerSec) {
    // Only a positive rate gets the text with a number; zero, negative and NaN get the idle
    // sentence.
    if (bytesPerSec > 0)
        return L(QStringLiteral("当前网络带宽消耗: %@"), {LocalizedArg::string(netRateText(bytesPerSec))});
    return L(QStringLiteral("网络速率: 0 KB/s (当前空闲)"));
}

// The size alone: "2.00 GB", "1.5 MB", "512 KB" (0 MiB reads "0 KB").
QString sizeText(double megabytes) {
    // Input is in MiB: 2048 gives "2.00 GB", and 0.5 falls through to 0.5 * 1024, "512 KB".
    if (megabytes >= 1024) return fixedText(megabytes / 1024, 2) + QStringLiteral(" GB");
    if (megabytes >= 1) return fixedText(megabytes, 1) + QStringLiteral(" MB");
    return fixedText(megabytes * 1024, 0) + QStringLiteral(" KB");
}

QString percentText(double percent) { return fixedText(percent, 1) + QStringLiteral("%"); }

template <typename T>
size_t rangeHash(const std::vector<T>& values, size_t seed) {
    // Elements are hashed in order, so the same PIDs in another order normally give another hash.
    return qHashRange(values.begin(), values.end(), seed);
}

}  // namespace

QString ZQProcessInfo::formattedDisk() const { return diskRateText(diskBytesPerSec); }
QString ZQProcessInfo::shortCumulativeDisk() const { return cumulativeText(diskCumulativeBytes); }
QString ZQProcessInfo::diskHelpText() const { return diskHelp(diskBytesPerSec, diskReadBytes, diskWriteBytes); }
QString ZQProcessInfo::formattedNet() const { return netRateText(netBytesPerSec); }
QString ZQProcessInfo::netHelpText() const { return netHelp(netBytesPerSec); }

QString ZQProcessInfo::formattedMem() const {
    // A footprint that is not positive leaves the percentage alone. With 1536 MiB and 9.5 % the
    // text is "1.50 GB (9.5%)".
    if (footprintMB > 0) return sizeText(footprintMB) + QStringLiteral(" (") + percentText(mem) + QStringLiteral(")");
    return percentText(mem);
}

QString ZQProcessInfo::shortMem() const {
    // Same choice as formattedMem, but the size goes without the percentage.
    if (footprintMB > 0) return sizeText(footprintMB);
    return percentText(mem);
}

QString ZQWatchedAppInfo::formattedDisk() const { return diskRateText(totalDiskBytesPerSec); }
QString ZQWatchedAppInfo::shortCumulativeDisk() const { return cumulativeText(totalDiskCumulativeBytes); }
QString ZQWatchedAppInfo::diskHelpText() const {
    return diskHelp(totalDiskBytesPerSec, totalDiskReadBytes, totalDiskWriteBytes);
}
QString ZQWatchedAppInfo::formattedNet() const { return netRateText(totalNetBytesPerSec); }
QString ZQWatchedAppInfo::netHelpText() const { return netHelp(totalNetBytesPerSec); }
// Unlike the process row there is no percentage to fall back on, so a zero total shows as "0 KB".
QString ZQWatchedAppInfo::formattedFootprint() const { return sizeText(totalFootprintMB); }
QString ZQWatchedAppInfo::formattedRSS() const { return sizeText(totalRSSMB); }

int64_t ZQWatchedAppInfo::childProcessCount() const {
    // One PID of the family counts as the app itself. The size becomes signed before the
    // subtraction, so an empty family gives -1, raised to 0, instead of wrapping around.
    return std::max<int64_t>(0, static_cast<int64_t>(familyPIDs.size()) - 1);
}

size_t qHash(const ZQProcessInfo& row, size_t seed) noexcept {
    // Each step's result seeds the next, so all three parts shape the hash. Rows that compare
    // equal must hash equal, so a field that equality ignores must not be added here.
    seed = qHashMulti(seed, row.pid, row.user, row.cpu, row.mem, row.footprintMB, row.rssMB, row.displayName,
                      row.processCount);
    seed = rangeHash(row.memberPIDs, seed);
    return qHashMulti(seed, row.searchNames, row.diskBytesPerSec, row.diskReadBytes, row.diskWriteBytes,
                      row.diskCumulativeBytes, row.netBytesPerSec);
}

size_t qHash(const ZQWatchedAppInfo& row, size_t seed) noexcept {
    // Chained like the hash above, with the PID list between the two groups of plain fields; the
    // same rule on equality applies.
    seed = qHashMulti(seed, row.id, row.query, row.appName, row.primaryPID);
    seed = rangeHash(row.familyPIDs, seed);
    return qHashMulti(seed, row.totalCPU, row.totalFootprintMB, row.totalRSSMB, row.totalDiskBytesPerSec,
                      row.totalDiskReadBytes, row.totalDiskWriteBytes, row.totalDiskCumulativeBytes,
                      row.totalNetBytesPerSec, row.isRunning);
}
