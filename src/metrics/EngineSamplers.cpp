#include "metrics/EngineSamplers.h"

#include "metrics/DiskIOSampler.h"
#include "metrics/MemoryMetrics.h"
#include "platform/Platform.h"

#include <QStringList>
#include <algorithm>
#include <array>
#include <thread>

namespace {

constexpr double kGiB = 1024.0 * 1024.0 * 1024.0;

double clampPercent(double x) { return std::min(100.0, std::max(0.0, x)); }


// Linux counters are 64-bit, so a delta wraps modulo 2^64. A "delta" past 2^63 is no wrap but a
// counter that stepped back (iowait may, see proc(5)): it counts as no ticks rather than as
// almost 2^64 idle ticks that would read as an idle machine.
uint64_t tickDelta(uint64_t previous, uint64_t current) {
    const uint64_t delta = current - previous;
    return delta > (uint64_t{1} << 63) ? 0 : delta;
}

}  // namespace

EngineSamplerState::EngineSamplerState()
    : sleep([](std::chrono::microseconds pause) { std::this_thread::sleep_for(pause); }) {}

namespace ZQViviviEngine {

CPUSnapshot collectCPU(const platform::Platform& platform, EngineSamplerState& state) {
    platform::SystemStats& system = *platform.system;
    std::array<double, 3> loads{0, 0, 0};
    if (const auto averages = system.loadAverages()) loads = averages->values;
    const int64_t cores = std::max<int64_t>(1, system.processorCount());
    const CPUSnapshot idle{loads[0], loads[1], loads[2], cores, 0, 0, 0};

    const auto reading = system.cpuTicks();
    if (!reading) return idle;  // the previous reading stays as it was

    platform::CpuTicks prev;
    platform::CpuTicks cur;
    bool firstCall = false;
    {
        std::lock_guard guard(state.cpuLock);
        if (state.prevCPUTicks) {
            prev = *state.prevCPUTicks;
            cur = *reading;
        } else {
            firstCall = true;
        }
        state.prevCPUTicks = *reading;
    }
    if (firstCall) {
        state.sleep(std::chrono::microseconds(150000));
        prev = *reading;
        cur = system.cpuTicks().value_or(*reading);
        std::lock_guard guard(state.cpuLock);
        state.prevCPUTicks = cur;
    }

    const uint64_t dUser = tickDelta(prev.user, cur.user);
    const uint64_t dSys = tickDelta(prev.system, cur.system);
    const uint64_t dIdle = tickDelta(prev.idle, cur.idle);
    const uint64_t dNice = tickDelta(prev.nice, cur.nice);
    // In doubles: four wrapped deltas can overflow a 64-bit sum.
    const double total = static_cast<double>(dUser) + static_cast<double>(dSys) + static_cast<double>(dIdle) +
                         static_cast<double>(dNice);
    if (total == 0) return idle;
    CPUSnapshot snapshot = idle;
    snapshot.userPercent = clampPercent(static_cast<double>(dUser) / total * 100);
    snapshot.sysPercent = clampPercent(static_cast<double>(dSys) / total * 100);
    snapshot.percent =
        clampPercent((static_cast<double>(dUser) + static_cast<double>(dSys) + static_cast<double>(dNice)) / total * 100);
    return snapshot;
}

MemorySnapshot collectMemory(const platform::Platform& platform) {
    platform::SystemStats& system = *platform.system;
    const double totalGB = static_cast<double>(system.physicalMemoryBytes()) / kGiB;
    const double pageKB = static_cast<double>(system.pageSize()) / 1024;

    double active = 0;
    double wired = 0;
    double compressed = 0;
    if (const auto pages = system.vmPageCounts()) {
        active = static_cast<double>(pages->active);
        wired = static_cast<double>(pages->wired);
        compressed = static_cast<double>(pages->compressed);
    }
    const double usedGB = std::min(totalGB, (active + wired + compressed) * pageKB / 1024 / 1024);

    MemorySnapshot snapshot;
    snapshot.totalGB = totalGB;
    snapshot.usedGB = usedGB;
    snapshot.wiredGB = wired * pageKB / 1024 / 1024;
    snapshot.compressedMB = compressed * pageKB / 1024;
    snapshot.usedPercent = totalGB > 0 ? std::min(100.0, usedGB / totalGB * 100) : 0;
    if (const auto swap = system.swapUsage()) {
        snapshot.swapTotalGB = static_cast<double>(swap->totalBytes) / kGiB;
        snapshot.swapUsedGB = static_cast<double>(swap->usedBytes) / kGiB;
    }
    snapshot.pressure = currentMemoryPressureLevel(system);
    return snapshot;
}

DiskSnapshot collectDisk(const platform::Platform& platform, DiskIOSampler& ioSampler) {
    // On Linux the data volume is the root file system.
    static const QStringList candidates{QStringLiteral("/")};

    DiskSnapshot snapshot;
    snapshot.dataPath = QStringLiteral("/");
    for (const QString& candidate : candidates) {
        const auto fs = platform.system->fileSystem(candidate);
        if (!fs) continue;
        snapshot.dataPath = candidate;
        // Used as df counts it: the blocks root keeps in reserve are free, not used, though only
        // root may fill them; free is what an ordinary user can still write.
        const double totalBytes = static_cast<double>(fs->totalBytes);
        const double unusedBytes = static_cast<double>(fs->freeBytes);
        const double freeBytes = static_cast<double>(fs->availableBytes);
        snapshot.totalGB = totalBytes / kGiB;
        snapshot.usedGB = std::max(0.0, totalBytes - unusedBytes) / kGiB;
        snapshot.freeGB = freeBytes / kGiB;
        snapshot.percent = snapshot.totalGB > 0 ? std::min(100.0, snapshot.usedGB / snapshot.totalGB * 100) : 0;
        break;
    }
    snapshot.ioRate = ioSampler.sample();
    return snapshot;
}

NetworkSample sampleNetwork(const platform::Platform& platform, EngineSamplerState& state,
                            EngineSamplerState::Clock::time_point now, const QDateTime& wallNow) {
    // Read before the lock: only the baseline and the history are shared.
    auto interfaces = NetworkMetrics::readInterfaceCounters(*platform.devices);

    std::lock_guard guard(state.netLock);
    NetRate rate = NetRate::zero;
    if (state.prevNet) {
        const double seconds = std::chrono::duration<double>(now - state.prevNet->time).count();
        // An older reading that lost the race for the lock: it measures nothing and must not move
        // the baseline back.
        if (!(seconds > 0)) return {NetRate::zero, state.netHistory};
        rate = NetworkMetrics::rate(state.prevNet->interfaces, interfaces, seconds);
        state.netHistory.add(rate, wallNow);
    }
    state.prevNet = EngineSamplerState::NetReading{std::move(interfaces), now};
    return {rate, state.netHistory};
}

}  // namespace ZQViviviEngine
