#include "viewmodel/PinnedApps.h"

#include "platform/DefaultsStore.h"

PinnedApps::PinnedApps(platform::DefaultsStore& defaults) : defaults_(defaults) {
    const std::optional<QStringList> stored = defaults.stringList(PinnedAppsLogic::storageKey);
    const std::optional<QString> legacy = defaults.string(PinnedAppsLogic::legacyKey);
    list_ = PinnedAppsLogic::load(stored, legacy);
    // Stored as loaded, so the older key is read at most once; a file that already holds the list
    // (or holds no list and nothing to migrate) is not written at all.
    if (legacy || stored.value_or(QStringList{}) != list_) persist();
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
    return PinnedAppsLogic::stillPinned(report.watchedApps, list_);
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
