#pragma once
// Turns the raw process list of one pass into identities: each process's executable path, the
// app unit it runs in and, for services outside app bundles, the process responsible for it.
// Lookups are cached per process from one pass to the next; a pass keeps only what it saw.

#include "platform/AppRegistry.h"
#include "processes/AppAttribution.h"

#include <QHash>
#include <QString>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace platform {
class ProcessSource;
}  // namespace platform

class ProcIdentityCache {
public:
    // One process as listed by the pass.
    struct RawRecord {
        int32_t pid = 0;
        int32_t ppid = 0;
        QString name;
        double cpu = 0;
        uint64_t footprint = 0;
        uint64_t startTime = 0;  // with pid, names the process; 0 when unknown
        // The executable's path when the listing read it (empty: unreadable); absent: looked up.
        std::optional<QString> executablePath;
        bool operator==(const RawRecord&) const = default;
    };

    // The process responsible for a PID (<= 0: none).
    using ResponsibleFn = std::function<int32_t(int32_t pid)>;
    // Finds the system's responsible-process function; empty when the system has none.
    using ResponsibleLookup = std::function<ResponsibleFn()>;
    // The file manager's display name of a path.
    using DisplayNameFn = std::function<QString(const QString& path)>;

    // `apps` may be null: then no process is placed in an app unit.
    explicit ProcIdentityCache(platform::ProcessSource& processes, platform::AppRegistry* apps = nullptr,
                               ResponsibleLookup lookUpResponsible = systemResponsibleFunction,
                               DisplayNameFn displayName = fileDisplayName);

    // The cache of the live machine.
    static ProcIdentityCache& shared();

    // One identity per record, in the same order.
    std::vector<ProcessIdentity> identities(const std::vector<RawRecord>& raw);
    // The bundle's display name without a final ".app"; cached per path for good.
    QString bundleDisplayName(const QString& bundlePath);

    // Linux has no responsible-process function: always empty.
    static ResponsibleFn systemResponsibleFunction();
    // The file name, as a file manager shows it.
    static QString fileDisplayName(const QString& path);

private:
    using Key = std::pair<int32_t, uint64_t>;  // (pid, start time)

    QString readPath(const RawRecord& record);

    platform::ProcessSource& processes_;
    platform::AppRegistry* apps_;
    ResponsibleLookup lookUpResponsible_;
    DisplayNameFn displayName_;

    std::mutex mutex_;
    QHash<Key, QString> paths_;  // empty: the lookup failed
    QHash<Key, std::optional<UnitApp>> units_;
    QHash<Key, int32_t> responsible_;
    QHash<QString, QString> bundleNames_;
    std::optional<ResponsibleFn> responsibleFn_;  // resolved at first need
};
