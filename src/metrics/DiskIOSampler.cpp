#include "metrics/DiskIOSampler.h"

#include "metrics/FixedText.h"
#include "platform/DeviceStats.h"
#include "platform/Platform.h"

DiskIOSampler::DiskIOSampler(platform::DeviceStats& devices) : devices_(devices) {}

DiskIOSampler& DiskIOSampler::shared() {
    static DiskIOSampler* const instance = new DiskIOSampler(*platform::livePlatform().devices);
    return *instance;
}

std::pair<int64_t, int64_t> DiskIOSampler::readTotalBytes() {
    uint64_t read = 0;
    uint64_t written = 0;
    for (const auto& disk : devices_.blockDevices()) {
        read += disk.bytesRead;
        written += disk.bytesWritten;
    }
    return {static_cast<int64_t>(read), static_cast<int64_t>(written)};
}

DiskIORate DiskIOSampler::sample(Clock::time_point now) {
    // The device walk stays outside the mutex; only the baseline is shared.
    const auto [read, write] = readTotalBytes();

    std::lock_guard guard(lock_);
    if (lastTimestamp_ && (lastReadBytes_ > 0 || lastWriteBytes_ > 0) && now > *lastTimestamp_ &&
        read >= lastReadBytes_ && write >= lastWriteBytes_) {
        const double dt = std::chrono::duration<double>(now - *lastTimestamp_).count();
        if (dt <= 0.05) return DiskIORate::zero;  // too close: keep measuring from the old baseline
        // Unsigned subtraction: the counters are ordered, and the signed difference could overflow.
        const double readDelta = static_cast<double>(static_cast<uint64_t>(read) - static_cast<uint64_t>(lastReadBytes_));
        const double writeDelta = static_cast<double>(static_cast<uint64_t>(write) - static_cast<uint64_t>(lastWriteBytes_));
        lastReadBytes_ = read;
        lastWriteBytes_ = write;
        lastTimestamp_ = now;
        return DiskIORate(readDelta / dt, writeDelta / dt);
    }
    // First sample, no counters yet, a clock that did not advance, or a counter that went down.
    lastReadBytes_ = read;
    lastWriteBytes_ = write;
    lastTimestamp_ = now;
    return DiskIORate::zero;
}

QString DiskIOSampler::formatRate(double bytesPerSec) {
    const double v = bytesPerSec > 0 ? bytesPerSec : 0;  // NaN too
    if (v >= 1073741824.0) return fixedText(v / 1073741824.0, 1) + QStringLiteral(" GB/s");
    if (v >= 1048576.0) return fixedText(v / 1048576.0, 1) + QStringLiteral(" MB/s");
    if (v >= 1024.0) return fixedText(v / 1024.0, 0) + QStringLiteral(" KB/s");
    return QStringLiteral("0 KB/s");
}
