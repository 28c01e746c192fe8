#pragma once
// The last stage of a process pass: app groups and raw processes turned into the rows the
// interface shows (four top lists, the search matches and one record per pinned app).

#include "metrics/SampleRecords.h"
#include "processes/AppAttribution.h"
#include "processes/AppNetUsage.h"
#include "processes/ProcessPass.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <vector>

namespace platform {
struct RunningApp;
}

// One process as read in a pass.
struct RawProc {
    int32_t pid = 0;
    int32_t ppid = 0;                // 0 when unreadable
    QString name;                    // the short name; empty when unreadable
    double cpuPct = 0;               // since the previous pass, percent of one core
    uint64_t footprintBytes = 0;
    uint64_t rssBytes = 0;
    uint64_t diskBytesPerSec = 0;    // read + written, between the last two readings
    uint64_t diskReadBytes = 0;      // since the process started
    uint64_t diskWriteBytes = 0;
    bool operator==(const RawProc&) const = default;
};

namespace ProcessRows {

// Everything the rows are built from.
struct Inputs {
    std::vector<RawProc> raw;           // in listing order
    std::vector<AppGroup> groups;       // as AppAttribution::group sorts them by CPU
    uint64_t totalPhysMem = 1;
    int64_t limit = 10;
    QString filter;                     // trimmed
    QStringList queries;                // the normalised pinned-app queries
    QHash<int32_t, QString> appNames;   // running apps by PID
    std::vector<AppNetUsage> netApps;
    // The running applications, asked only when the pass found no group.
    std::function<std::vector<platform::RunningApp>()> runningApps;
};

ProcessPassResult build(const Inputs& in);

}  // namespace ProcessRows

namespace ZQViviviEngine {

// A command text to a short display name: the last path component of its first word, without
// surrounding hyphens, parentheses and blanks; "unknown" when nothing is left.
QString friendlyName(const QString& text);

}  // namespace ZQViviviEngine
