#pragma once
// The verdict and the everyday advice under the health score, chosen from the three metric levels.
// Where levels tie at the worst, memory speaks first, then CPU, then disk.

#include "localization/LocalizedText.h"
#include "metrics/MetricLevels.h"
#include "metrics/TopConsumer.h"

#include <QString>
#include <cstdint>
#include <optional>

namespace DashboardHeadline {

LocalizedText conclusion(int64_t score, MetricLevel cpu, MetricLevel memory, MetricLevel disk,
                         const std::optional<TopConsumer>& topCPU, const std::optional<TopConsumer>& topMemory,
                         double diskFreeGB);

}  // namespace DashboardHeadline

namespace PlainAdvice {

// Only which dimension is worst matters, not how bad it is.
LocalizedText advice(int64_t score, MetricLevel cpu, MetricLevel memory, MetricLevel disk,
                     const std::optional<QString>& topCPUName, const std::optional<QString>& topMemoryName);

}  // namespace PlainAdvice

namespace HealthWording {

// Half away from zero, bounded so that any finite input stays defined.
int64_t roundedInt(double value);

}  // namespace HealthWording
