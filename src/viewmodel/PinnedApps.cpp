#include "viewmodel/PinnedApps.h"

#include "platform/DefaultsStore.h"

PinnedApps::PinnedApps(platform::DefaultsStore& defaults)
    : defaults_(defaults),
      list_(PinnedAppsLogic::load(defaults.stringList(PinnedAppsLogic::storageKey),
                                  defaults.string(PinnedAppsLogic::legacyKey))) {
    persist();
}

PinnedAppsLogic::AddResult PinnedApps::pin(const QString& name) {
    PinnedAppsLogic::Adding adding = PinnedAppsLogic::adding(name, list_);
    if (adding.result == PinnedAppsLogic::AddResult::added) {
        list_ = std::move(adding.list);
        persist();
    }
    return adding.result;
}

void PinnedApps::unpin(const QString& name) {
    list_ = PinnedAppsLogic::removing(name, list_);
    persist();
}

std::vector<ZQWatchedAppInfo> PinnedApps::visibleRows(const HealthReport& report) const {
    std::vector<ZQWatchedAppInfo> rows;
    for (const ZQWatchedAppInfo& row : report.watchedApps) {
        if (PinnedAppsLogic::contains(row.query, list_)) rows.push_back(row);
    }
    return rows;
}

bool PinnedApps::takeRebuild(uint64_t generation) {
    if (generation <= applied_) return false;
    applied_ = generation;
    return true;
}

void PinnedApps::persist() {
    // The store writes only what changed: an unchanged list at start leaves the file alone.
    defaults_.setValue(PinnedAppsLogic::storageKey, list_);
    defaults_.remove(PinnedAppsLogic::legacyKey);
}
