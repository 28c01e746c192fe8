#pragma once
// The lag detector: a state machine over the stream of samples that tells when the CPU stayed
// saturated, memory pressure rose or swap grew fast. It reads no clock: every time it uses is a
// sample's time.

#include "lag/LagSample.h"
#include "metrics/MemoryMetrics.h"

#include <QDateTime>
#include <array>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

// What one sample fired.
struct LagTrigger {
    struct CpuSpike {
        double avgCPU = 0;   // mean CPU percent of the samples counted in the episode
        double seconds = 0;  // from the episode's first sample to the firing one
        bool operator==(const CpuSpike&) const = default;
    };
    struct MemoryPressure {
        MemoryPressureLevel level = MemoryPressureLevel::warning;
        bool operator==(const MemoryPressure&) const = default;
    };
    struct SwapJump {
        double deltaGB = 0;  // growth within the swap window
        bool operator==(const SwapJump&) const = default;
    };
    using Value = std::variant<CpuSpike, MemoryPressure, SwapJump>;

    Value value;

    static LagTrigger cpuSpike(double avgCPU, double seconds) { return {CpuSpike{avgCPU, seconds}}; }
    static LagTrigger memoryPressure(MemoryPressureLevel level) { return {MemoryPressure{level}}; }
    static LagTrigger swapJump(double deltaGB) { return {SwapJump{deltaGB}}; }

    bool operator==(const LagTrigger&) const = default;
};

struct LagDetectorConfig {
    double cpuThreshold = 85;          // percent: at or above opens or extends an episode
    double cpuRelease = 75;            // percent: below ends the episode
    double cpuSustainSeconds = 10;     // an episode this old fires
    double swapJumpGB = 1.0;           // growth that fires a swap jump
    double swapWindowSeconds = 300;    // how far back the swap minimum is looked for
    double cooldownSeconds = 300;      // between two triggers of one cooldown key
    double maxSampleGapSeconds = 30;   // a longer pause drops the episode and the swap window
};

class LagEventDetector {
public:
    explicit LagEventDetector(LagDetectorConfig config = {});

    // This sample's triggers: at most one of each case, in the order cpu spike, memory pressure,
    // swap jump. Usually empty.
    std::vector<LagTrigger> process(const LagSample& sample);

    const LagDetectorConfig& config() const { return config_; }
    // An episode is open and has not yet reached its sustain time.
    bool cpuSpikeBuilding() const { return cpuHighSince_.has_value() && !cpuEpisodeFired_; }
    // Growth of swap within the current window, never negative.
    double recentSwapDeltaGB() const;

private:
    enum class CooldownKey { cpu, pressureWarning, pressureCritical, swap };
    struct SwapReading {
        QDateTime t;
        double gb = 0;
    };

    void resetEpisode();
    bool cooledDown(CooldownKey key, const QDateTime& now) const;
    void markFired(CooldownKey key, const QDateTime& now);
    double smallestSwapInWindow() const;

    LagDetectorConfig config_;
    std::optional<QDateTime> cpuHighSince_;
    double cpuSum_ = 0;
    int64_t cpuCount_ = 0;
    bool cpuEpisodeFired_ = false;
    MemoryPressureLevel lastPressure_ = MemoryPressureLevel::normal;
    std::vector<SwapReading> swapWindow_;  // oldest first
    std::array<std::optional<QDateTime>, 4> lastFired_;
    std::optional<QDateTime> lastSampleTime_;
};

// Seconds from `from` to `to`, with millisecond precision.
double secondsBetween(const QDateTime& from, const QDateTime& to);
