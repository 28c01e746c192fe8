#pragma once
// The machine-wide samplers of the report engine: CPU, memory, disk space and network. Their
// process-wide state (previous CPU ticks, previous network reading and the network history) lives
// in an EngineSamplerState that the engine owns; tests build their own.

#include "metrics/NetworkMetrics.h"
#include "metrics/SampleRecords.h"
#include "platform/SystemStats.h"

#include <QDateTime>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace platform {
struct Platform;
}

class DiskIOSampler;

struct EngineSamplerState {
    using Clock = std::chrono::steady_clock;

    struct NetReading {
        std::vector<InterfaceCounters> interfaces;
        Clock::time_point time;
    };

    std::mutex cpuLock;
    std::optional<platform::CpuTicks> prevCPUTicks{};  // guarded by cpuLock

    std::mutex netLock;
    std::optional<NetReading> prevNet{};  // guarded by netLock
    NetHistory netHistory{};              // guarded by netLock

    // The pause between the two readings of the very first CPU sample; tests replace it.
    std::function<void(std::chrono::microseconds)> sleep;

    EngineSamplerState();
};

struct NetworkSample {
    NetRate rate{};
    NetHistory history{};
};

namespace ZQViviviEngine {

// Busy shares since the previous call, whoever made it. The first call of a state takes two readings
// 150 ms apart (through state.sleep, with no lock held).
CPUSnapshot collectCPU(const platform::Platform& platform, EngineSamplerState& state);

MemorySnapshot collectMemory(const platform::Platform& platform);

// The data volume's space, with the machine's disk throughput from ioSampler.
DiskSnapshot collectDisk(const platform::Platform& platform, DiskIOSampler& ioSampler);

// The rate since the previous reading and the history it was added to. The first reading gives a
// zero rate and adds nothing; so does a reading not newer than the baseline (overlapping callers),
// which also leaves the baseline where it is.
NetworkSample sampleNetwork(const platform::Platform& platform, EngineSamplerState& state,
                            EngineSamplerState::Clock::time_point now = EngineSamplerState::Clock::now(),
                            const QDateTime& wallNow = QDateTime::currentDateTimeUtc());

}  // namespace ZQViviviEngine
