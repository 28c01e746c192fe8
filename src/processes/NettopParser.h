#pragma once
// The network-statistics tool's CSV output: one row per process, folded per app into a ranked list
// of AppNetUsage.

#include "localization/LocalizedText.h"
#include "processes/AppNetUsage.h"

#include <QSet>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

// One process line of the tool's output.
struct NettopRow {
    QString name;          // the first field up to its last "."
    int32_t pid = 0;
    uint64_t bytesIn = 0;  // received during the sample
    uint64_t bytesOut = 0; // sent during the sample
    bool operator==(const NettopRow&) const = default;
};

namespace NettopParser {

// The one bucket of every system process.
inline const QString systemFamily = QStringLiteral("#system-services");
// Starts each sample block.
inline const QString headerLine = QStringLiteral(",bytes_in,bytes_out,");
// Daemons whose names do not all look like daemons.
extern const QSet<QString> knownSystemNames;

using AppNameForPID = std::function<std::optional<QString>(int32_t pid)>;

// The rows after the last header line (the second sample block); malformed lines are skipped.
std::vector<NettopRow> parse(const QString& text);

bool isSystemProcess(const QString& name);

// Bytes per second per app (the callback's name first, then the system bucket, then the cleaned
// process name), largest total first, ties by name; keys with no traffic are dropped.
std::vector<AppNetUsage> topApps(const std::vector<NettopRow>& rows, double seconds, int64_t limit,
                                 const AppNameForPID& appNameForPID);

// "#system-services" is looked up; any other name is shown as it is.
LocalizedText displayText(const QString& name);

}  // namespace NettopParser
