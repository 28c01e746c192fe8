#pragma once
// Situations that matter more than the worst of CPU, memory and disk (a nearly empty or fast
// draining battery, a saturated network, a worn battery), and the CPU-based estimate of which
// apps drain the battery.

#include "localization/LocalizedText.h"
#include "metrics/BatteryMetrics.h"
#include "metrics/NetworkMetrics.h"
#include "processes/EnergyImpact.h"

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

// One input of the estimate.
struct CPUUse {
    QString name;
    double cpuPercent = 0;
    bool operator==(const CPUUse&) const = default;
};

// A headline and advice that replace the usual verdict and advice.
struct Insight {
    LocalizedText headline;
    LocalizedText advice;
    bool operator==(const Insight&) const = default;
};

namespace Insights {

inline constexpr double busyDownloadBytesPerSec = 3145728;  // 3 MiB/s
inline constexpr double busyUploadBytesPerSec = 1048576;    // 1 MiB/s

// CPU percent summed per family key (so an app's helpers count towards it); totals under 1 %
// dropped, largest first, ties by name; at most `limit`.
std::vector<EnergyConsumer> energyConsumers(const std::vector<CPUUse>& uses, int64_t limit);

// The first rule that applies. A charge of 10 % or less on battery always speaks; every other
// insight needs `baseIsNormal`. Blank names count as absent.
std::optional<Insight> override(bool baseIsNormal, const std::optional<BatteryStatus>& battery,
                                const std::optional<QString>& topEnergy, const NetRate& net,
                                const std::optional<QString>& topNetApp);

}  // namespace Insights
