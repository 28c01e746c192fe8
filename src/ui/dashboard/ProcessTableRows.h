#pragma once
// What the main window's process table lists, worked out from the report and the search text:
// the pinned apps still pinned, the process rows in display order, their stripes, and the name that
// pinning from the search field pins. Pure functions over plain rows.

#include "engine/HealthReport.h"
#include "metrics/ProcessTableLogic.h"

#include <QString>
#include <QStringList>
#include <vector>

// Column widths and the row height shared by the column header, the process rows and the pinned
// rows, so that all of them line up.
struct ProcessTableLayout {
    static constexpr int nameMin = 160;
    static constexpr int cpuWidth = 56;
    static constexpr int memWidth = 72;
    static constexpr int diskWidth = 72;
    static constexpr int netWidth = 72;
    static constexpr int actionWidth = 56;
    static constexpr int rowHeight = 26;
    static constexpr int horizontalPadding = 12;
};

namespace ProcessTableRows {

// The report's pinned apps whose query is still pinned, by the list's own rule
// (PinnedAppsLogic::stillPinned), in the report's order: an app just unpinned leaves at once.
std::vector<ZQWatchedAppInfo> visiblePinnedApps(const std::vector<ZQWatchedAppInfo>& watched, const QStringList& pinned);

// The report's search results when they belong to exactly `filter` (trimmed); none otherwise.
const std::vector<ZQProcessInfo>& currentMatches(const HealthReport& report, const QString& filter);

// Whether a family stays in the table: not a pinned app's family, and matching the search text by
// name, member name or (for a number) member PID.
class KeepTest {
public:
    KeepTest(const QString& filter, const std::vector<ZQWatchedAppInfo>& pinned);
    bool operator()(const ZQProcessInfo& process) const;
    bool nameMatches(const QString& name) const;

private:
    QString query_;
    QString form_;  // the query's search form
    bool asciiForm_ = false;
    std::optional<int64_t> number_;
    QSet<int64_t> excluded_;
};

// The process rows in display order: the current search results, then the four top lists, each
// family once, filtered, sorted by the column, at most 20 (50 while searching).
std::vector<ZQProcessInfo> rows(const HealthReport& report, const QString& filter, ProcessSortKey sort,
                                const std::vector<ZQWatchedAppInfo>& pinned);

// Whether any app that runs matches `filter`: a family of the report, pinned or not, or a pinned app
// that runs. While none does, the table says so in place of its rows.
bool anyRunningMatch(const HealthReport& report, const QString& filter, const std::vector<ZQWatchedAppInfo>& pinned);

// Process rows run the stripes on from the pinned rows, which are never striped.
inline bool striped(size_t pinnedCount, size_t index) { return (pinnedCount + index) % 2 == 1; }

// The name Return or the pin button pins for `filter`, or none for an empty search: among the
// matches of exactly this text (the report's when they are for it, else the rows the table shows
// for it), the first whose name contains the text, else the first match, else the text itself.
std::optional<QString> pinTarget(const HealthReport& report, const QString& filter, ProcessSortKey sort,
                                 const std::vector<ZQWatchedAppInfo>& pinned);

// The texts of one process row for the sort in effect.
struct ProcessCells {
    QString cpu;   // one decimal, no percent sign
    QString memory;
    QString memoryHelp;
    QString disk;  // the total since start when sorted by disk and idle now, else the rate
    QString diskHelp;
    QString network;
    QString networkHelp;
    QString activateHelp;
};
ProcessCells processCells(const ZQProcessInfo& process, ProcessSortKey sort);

// The same for a pinned app; "–" in every value column while it is not running.
struct PinnedCells {
    QString name;
    QString state;  // "(n processes)" or "not running"
    QString cpu;
    QString memory;
    QString memoryHelp;
    QString disk;
    QString diskHelp;
    QString network;
    QString networkHelp;
};
PinnedCells pinnedCells(const ZQWatchedAppInfo& app, ProcessSortKey sort);

// "%.1f" with a full stop whatever the locale; a value that is not finite shows as 0.0.
QString oneDecimal(double value);

}  // namespace ProcessTableRows
