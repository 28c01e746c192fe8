#pragma once
// What the popover's sections show, worked out from one report in the language in effect: the
// health block, the metric lines, the rows of the app list with their values and bars, and the
// footer's time. Pure functions, so every line can be checked without drawing it.

#include "engine/HealthReport.h"
#include "menubar/MenuBarMetric.h"
#include "metrics/MetricLevel.h"
#include "metrics/ProcessTableLogic.h"

#include <QString>
#include <array>
#include <optional>
#include <vector>

namespace PopoverModel {

struct StatusBlock {
    MetricLevel level = MetricLevel::normal;
    QString verdict;
    QString advice;
    QString score;
    QString details;  // the score's tooltip
};

// A metric line with a usage bar.
struct BarLine {
    QString title;
    QString value;
    double fraction = 0;
    MetricLevel level = MetricLevel::normal;
    QString help;
    bool operator==(const BarLine&) const = default;
};

// A secondary line under the bar lines; its value is shortened to fit, its tooltip holds it whole.
struct SubLine {
    QString title;
    QString value;
    std::optional<QString> help;

    static constexpr int maxValueUnits = 24;
    QString shownValue() const;
    QString toolTip() const;
    bool operator==(const SubLine&) const = default;
};

struct ThermalLine {
    QString title;
    QString advice;  // "· " and the advice
    bool operator==(const ThermalLine&) const = default;
};

struct MetricLines {
    BarLine cpu;
    BarLine memory;
    BarLine disk;
    QString network;
    std::optional<SubLine> busiestNetworkApp;
    std::optional<BarLine> battery;
    std::optional<SubLine> batteryDrain;
    std::optional<ThermalLine> thermal;
    std::vector<SubLine> accessories;
};

StatusBlock statusBlock(const HealthReport& report);
MetricLines metricLines(const HealthReport& report);

// The metrics with a chip, in order; the health score has none.
inline constexpr std::array<MenuBarMetric, 5> quickMetrics{MenuBarMetric::cpu, MenuBarMetric::memory,
                                                           MenuBarMetric::network, MenuBarMetric::disk,
                                                           MenuBarMetric::battery};
// The name on a metric's chip; "CPU" in every language.
QString metricShortName(MenuBarMetric metric);

inline constexpr int64_t listLimit = 5;

// At most five apps from the four top lists, each PID once, ordered by the sort.
std::vector<ZQProcessInfo> appRows(const HealthReport& report, ProcessSortKey sort);
QString valueText(const ZQProcessInfo& row, ProcessSortKey sort);
// The row's measure for the sort, never below 0 (cumulative disk bytes never count).
double amount(const ZQProcessInfo& row, ProcessSortKey sort);
// The row's amount over the largest amount among `shown`, at most 1; 0 when that largest is 0.
double relativeFraction(const ZQProcessInfo& row, const std::vector<ZQProcessInfo>& shown, ProcessSortKey sort);

// The sort picker's segments, in order.
inline constexpr std::array<ProcessSortKey, 4> sortSegments{ProcessSortKey::cpu, ProcessSortKey::memory,
                                                            ProcessSortKey::disk, ProcessSortKey::network};
QString sortTitle(ProcessSortKey sort);

// "更新: %@" with the time of day of the report's stamp (its last eight characters), a dash while
// the report is pending.
QString updateTimeText(const HealthReport& report);

// A number with a fixed count of decimals and a full stop; "--" for a value that is not finite.
QString number(double value, int decimals);

}  // namespace PopoverModel
