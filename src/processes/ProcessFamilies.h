#pragma once
// Naming processes (family keys and the texts shown for them), and grouping processes into app
// families for the culprits of a slowdown.

#include "localization/LocalizedText.h"
#include "processes/ProcessSampler.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

// One family of processes.
struct AppFamily {
    QString name;        // the app's name, or the family key of the root
    int32_t rootPID = 0;
    int64_t processCount = 0;
    double cpuPercent = 0;
    uint64_t footprintBytes = 0;
    bool isApp = false;  // some member's root was named by the app-name callback
    bool operator==(const AppFamily&) const = default;
};

namespace ProcessFamilies {

// Family keys that are not display texts.
inline const QString webKitFamily = QStringLiteral("com.apple.WebKit");
inline const QString unknownFamily = QStringLiteral("#unknown-process");

using AppNameForPID = std::function<std::optional<QString>(int32_t pid)>;

// A raw process name to its family key.
QString cleanName(const QString& name);

// A family key or app name to the text the user reads; only the two keys above are looked up.
LocalizedText displayText(const QString& name);
QString displayName(const QString& name);

// A name stored in localized form by older versions back to its key; others unchanged.
QString canonicalLegacyName(const QString& name);

// Walks each entry's parent chain up to the nearest process the callback names (or the top of
// the chain) and sums per family. Sorted by CPU or by footprint; ties by name.
std::vector<AppFamily> aggregate(const std::vector<ProcEntry>& entries,
                                 const AppNameForPID& appNameForPID = {}, bool sortByCPU = false);

}  // namespace ProcessFamilies
