#pragma once
// The user's pinned apps: the list the view model builds reports for and shows, kept in the user
// defaults, and the order of the rebuilds its changes ask for. Main thread only.

#include "engine/HealthReport.h"
#include "processes/PinnedAppsLogic.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

namespace platform {
class DefaultsStore;
}

class PinnedApps {
public:
    // Loads the stored list (migrating the older single entry) and stores it as loaded. `defaults`
    // must outlive this.
    explicit PinnedApps(platform::DefaultsStore& defaults);

    const QStringList& list() const { return list_; }
    // Adds `name` and stores the list when the result is `added`.
    PinnedAppsLogic::AddResult pin(const QString& name);
    void unpin(const QString& name);
    // The report's pinned rows whose entry is still in the list.
    std::vector<ZQWatchedAppInfo> visibleRows(const HealthReport& report) const;

    // Rebuilds after changes finish in any order: each takes a generation when it starts, and is
    // applied only when no newer one was (an older one would bring back a pin state the user
    // already changed).
    uint64_t startRebuild() { return ++started_; }
    bool takeRebuild(uint64_t generation);

private:
    void persist();

    platform::DefaultsStore& defaults_;
    QStringList list_;
    uint64_t started_ = 0;  // of the newest rebuild asked for
    uint64_t applied_ = 0;  // of the newest rebuild applied
};
