#pragma once
// One complete sample of the machine: scores and grade, the CPU, memory and disk snapshots, the
// process rows, and every optional part with its default. A plain value, copied and never compared;
// its members word it (levels, verdict, advice, insights).

#include "engine/Insights.h"
#include "localization/LocalizedText.h"
#include "metrics/BatteryMetrics.h"
#include "metrics/GPUMetrics.h"
#include "metrics/MetricLevels.h"
#include "metrics/NetworkMetrics.h"
#include "metrics/SampleRecords.h"
#include "metrics/ThermalMetrics.h"
#include "metrics/TopConsumer.h"
#include "processes/AppNetUsage.h"
#include "processes/EnergyImpact.h"

#include <QHash>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

struct HealthReport {
    int64_t cpuScore = 0;
    int64_t memScore = 0;
    int64_t diskScore = 0;
    int64_t swapScore = 0;
    int64_t total = 0;
    QString grade;
    CPUSnapshot cpu;
    MemorySnapshot mem;
    DiskSnapshot disk;
    std::vector<ZQProcessInfo> topCPU;
    std::vector<ZQProcessInfo> topMEM;
    std::vector<ZQProcessInfo> topDISK{};
    std::vector<ZQProcessInfo> topNET{};
    std::vector<ZQWatchedAppInfo> watchedApps;  // in the order of the pinned list
    QString timestamp;                          // local time, "yyyy-MM-dd HH:mm:ss"
    std::optional<LocalizedText> issue;         // the primary issue
    QString filterQuery{};
    std::vector<ZQProcessInfo> filterMatches{};
    NetRate net = NetRate::zero;
    NetHistory netHistory{};
    std::optional<BatteryStatus> battery{};     // absent when not read or when there is none
    QHash<int32_t, QString> ownerIndex{};       // app-group name of each process of the latest pass
    std::vector<AppNetUsage> netApps{};
    std::optional<std::vector<AppEnergyUse>> energyApps{};  // absent when not sampled
    ThermalStatus thermal = ThermalMetrics::status(ThermalPressureLevel::nominal);
    std::vector<PeripheralBatteryItem> peripherals{};
    GPUSnapshot gpu{};
    // Nothing read yet: what the screens show until the first report comes (the figures at zero,
    // the verdict saying so).
    bool pending = false;

    MetricLevel cpuLevel() const;
    MetricLevel memLevel() const;
    MetricLevel diskLevel() const;

    // An insight's headline and advice when there is one, else the verdict and advice of the worst
    // level. An empty `liveNetApps` means the report's own list.
    LocalizedText conclusion(const std::vector<AppNetUsage>& liveNetApps = {}) const;
    LocalizedText advice(const std::vector<AppNetUsage>& liveNetApps = {}) const;
    // The score breakdown in the language in effect (a dash for each score while pending), after the
    // primary issue and a line feed when there is one.
    QString technicalDetails() const;

    std::optional<Insight> insight(const std::vector<AppNetUsage>& liveNetApps) const;
    // The CPU-based estimate over the top CPU rows and the top memory rows not already counted.
    std::vector<EnergyConsumer> energyConsumers() const;
    // The measured list when there is one, else the estimate.
    EnergyChoice energyChoice() const;

private:
    static std::optional<TopConsumer> consumer(const std::vector<ZQProcessInfo>& rows);
};
