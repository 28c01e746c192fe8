#pragma once
// The history section of the report page: one history query's range, coverage, CPU chart (inline
// SVG) and events, as an HTML fragment. Stateless.

#include "lag/TimelineSnapshot.h"
#include "report/ReportFormat.h"

#include <QString>
#include <cstdint>
#include <vector>

namespace TimelineReport {

// One end of a flat step of the chart, in SVG units: x 0...1000 across the range, y 0 (100 % CPU)
// ... 180 (0 %).
struct ChartPoint {
    double x = 0;
    double average = 0;
    double peak = 0;
    int64_t segment = 0;  // index of the covered interval the point lies in
    bool operator==(const ChartPoint&) const = default;
};

// The whole fragment: a "section" element, no line feed after it.
QString section(const TimelineSnapshot& snapshot);

// "<start> – <end>" in the language of the calling thread, medium dates and short times. A range
// ending at a midnight shows the second before it, so whole days read as whole days.
QString rangeLabel(const DateInterval& interval);
QString rangeLabel(const DateInterval& interval, const ReportFormat::DateStyle& style);

// The chart's lines: the parts of the buckets inside covered time, one list per unbroken run.
std::vector<std::vector<ChartPoint>> segments(const TimelineSnapshot& snapshot);

// The covered share of the range, "37.5%", within 0...100.
QString coverageText(double coveredSeconds, const DateInterval& interval);

}  // namespace TimelineReport
