#pragma once
// The dashboard's row of metric cards: what the CPU, memory and disk cards show, worked out from one
// report and the live minute timeline, and the row that lays them out with the network card and, on
// a machine with a battery, the battery card.

#include "engine/HealthReport.h"
#include "lag/TimelineBuckets.h"
#include "ui/dashboard/CardBlocks.h"

#include <QWidget>
#include <vector>

class NetworkCardView;
class BatteryCardView;

namespace MetricCards {

// How many of the newest minutes a card's history shows.
inline constexpr size_t historyMinutes = 60;

// The newest 60 buckets, oldest first, each as a fraction of 100.
std::vector<double> cpuHistory(const std::vector<MinuteBucket>& buckets);
std::vector<double> memoryHistory(const std::vector<MinuteBucket>& buckets);

// "GPU 负载: 37%" or, with graphics memory in use, "GPU 负载: 37% · 显存: 2.0 GB".
QString gpuLine(const GPUSnapshot& gpu);

MetricCardModel cpuCard(const HealthReport& report, const std::vector<MinuteBucket>& buckets);
MetricCardModel memoryCard(const HealthReport& report, const std::vector<MinuteBucket>& buckets);
MetricCardModel diskCard(const HealthReport& report);

}  // namespace MetricCards

// The band of cards under the dashboard's header. Rebuild it from each published report.
class MetricsRow : public QWidget {
    Q_OBJECT

public:
    explicit MetricsRow(QWidget* parent = nullptr);

    // The report's own per-app network list feeds the network card.
    void display(const HealthReport& report, const std::vector<MinuteBucket>& timelineBuckets);

    const MetricCard* cpuCard() const { return cpu_; }
    const MetricCard* memoryCard() const { return memory_; }
    const MetricCard* diskCard() const { return disk_; }
    const NetworkCardView* networkCard() const { return network_; }
    // Hidden on a machine without a battery.
    const BatteryCardView* batteryCard() const { return battery_; }
    // The cards shown now, left to right.
    int visibleCardCount() const;

private:
    MetricCard* cpu_;
    MetricCard* memory_;
    MetricCard* disk_;
    NetworkCardView* network_;
    BatteryCardView* battery_;
};
