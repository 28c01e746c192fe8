/*
 * Combines the raw process list with cached lookups into one identity per process. identities()
 * notes which app units are already known, asks the registry about the rest without holding the
 * mutex, then takes the mutex again to settle paths, units and responsible PIDs. Each pass builds
 * new maps and puts them in place of the old ones at its end, so entries of ended processes drop
 * out. Bundle names live apart from this: they outlast the passes, and bundleDisplayName() serves
 * the ones identities() stored from the registry.
 */
#include "processes/ProcIdentityCache.h"

#include "platform/AppRegistry.h"
#include "platform/Platform.h"
#include "platform/ProcessSource.h"

#include <QFileInfo>

ProcIdentityCache::ProcIdentityCache(platform::ProcessSource& processes, platform::AppRegistry* apps,
                                     ResponsibleLookup lookUpResponsible, DisplayNameFn displayName)
    : processes_(processes),
      apps_(apps),
      lookUpResponsible_(std::move(lookUpResponsible)),
      displayName_(std::move(displayName)) {}

ProcIdentityCache& ProcIdentityCache::shared() {
    // Built on the first call. The process source is kept as a reference, so it must exist by then
    // and outlive the cache.
    static ProcIdentityCache cache(*platform::livePlatform().processes, platform::livePlatform().apps);
    return cache;
}

ProcIdentityCache::ResponsibleFn ProcIdentityCache::systemResponsibleFunction() { return {}; }

// Works on the text of the path alone: "/opt/Foo.app" gives "Foo.app", while a path ending in a
// slash gives an empty name.
QString ProcIdentityCache::fileDisplayName(const QString& path) { return QFileInfo(path).fileName(); }

// Runs with the mutex held by identities(). An empty result is cached like a path, so a failed
// read is not repeated while the process stays listed.
QString ProcIdentityCache::readPath(const RawRecord& record) {
    const auto read = processes_.readProcess(record.pid, platform::kPath | platform::kStat);
    if (!read) return {};
    // The PID may have been reused since it was listed: that path is another program's.
    if (record.startTime != 0 && read->startTime != record.startTime) return {};
    return read->executablePath;
}


std::vector<ProcessIdentity> ProcIdentityCache::identities(const std::vector<RawRecord>& raw) {
    // The app registry takes its own locks and may tell its listeners of a launch it noticed, so it
    // is asked without ours: first which processes are new, then the registry, then the rest.
    std::vector<std::optional<std::optional<UnitApp>>> knownUnits(raw.size());
    {
        std::lock_guard lock(mutex_);
        for (size_t i = 0; i < raw.size(); ++i) {
            const auto cached = units_.constFind(Key{raw[i].pid, raw[i].startTime});
            // Two levels of optional: the outer one is empty for a process not seen before, the
            // inner one for a process the registry had no app for. Only the first kind is asked
            // about again.
            if (cached != units_.constEnd()) knownUnits[i] = cached.value();
        }
    }
    // Only the new processes are asked, all at once: few after the first pass.
    std::vector<std::pair<size_t, platform::RunningApp>> fresh;
    if (apps_) {
        std::vector<size_t> asked;
        std::vector<int32_t> pids;
        for (size_t i = 0; i < raw.size(); ++i) {
            if (knownUnits[i]) continue;
            asked.push_back(i);
            pids.push_back(raw[i].pid);
        }
        std::vector<std::optional<platform::RunningApp>> apps = apps_->appsForPids(pids);
        // Answers belong to PIDs by position. Should there be fewer answers than questions, the
        // remaining processes get no unit.
        for (size_t k = 0; k < asked.size() && k < apps.size(); ++k) {
            auto& app = apps[k];
            // asked holds ascending indexes into raw, so fresh is sorted too. With processes 1 and
            // 4 new and a bundle found only for 4, fresh holds the single pair (4, app).
            if (app && app->bundlePath && !app->bundlePath->isEmpty()) fresh.emplace_back(asked[k], std::move(*app));
        }
    }
    auto nextFresh = fresh.cbegin();

    // Held to the end of the pass, since the loop reads the old maps and the swap replaces them.
    // An overlapping pass waits here.
    std::lock_guard lock(mutex_);

    const auto size = static_cast<qsizetype>(raw.size());
    QHash<Key, QString> paths;
    QHash<Key, std::optional<UnitApp>> units;
    QHash<Key, int32_t> responsible;
    paths.reserve(size);
    units.reserve(size);
    responsible.reserve(size);
    std::vector<ProcessIdentity> result;
    result.reserve(raw.size());

    for (size_t i = 0; i < raw.size(); ++i) {
        const RawRecord& record = raw[i];
        const Key key{record.pid, record.startTime};

        auto cachedPath = paths_.constFind(key);
        // The cached path comes first, even an empty one; then the path from the listing; a
        // separate read is the last resort.
        const QString path = cachedPath != paths_.constEnd() ? cachedPath.value()
                             : record.executablePath       ? *record.executablePath
                                                           : readPath(record);
        paths.insert(key, path);

        std::optional<UnitApp> unit;
        if (knownUnits[i]) {
            unit = *knownUnits[i];
        } else if (nextFresh != fresh.cend() && nextFresh->first == i) {
            const platform::RunningApp& app = (nextFresh++)->second;
            unit = UnitApp{*app.bundlePath, app.pid};
            // The registry knows the app's name; the display-name lookup of its bundle gives the same.
            if (app.localizedName && !app.localizedName->isEmpty())
                bundleNames_.insert(*app.bundlePath, *app.localizedName);
        }
        // Stored even when there is no unit, so that the next pass does not ask the registry
        // again.
        units.insert(key, unit);

        std::optional<int32_t> responsiblePID;
        // Only a service whose path lies in no app bundle needs this lookup; otherwise the path
        // itself can tell the app.
        if (!path.isEmpty() && AppAttribution::isXPCService(path) && !AppAttribution::outermostAppBundle(path)) {
            if (const auto known = responsible_.constFind(key); known != responsible_.constEnd()) {
                responsiblePID = known.value();
            } else {
                // The outer optional records that the lookup was made, even if it gave an empty
                // function, so it happens once per cache.
                if (!responsibleFn_) responsibleFn_ = lookUpResponsible_ ? lookUpResponsible_() : ResponsibleFn{};
                if (*responsibleFn_) {
                    const int32_t found = (*responsibleFn_)(record.pid);
                    if (found >= 1) responsiblePID = found;
                }
            }
            // None is not remembered: the next pass asks again.
            if (responsiblePID) responsible.insert(key, *responsiblePID);
        }

        ProcessIdentity identity;
        identity.pid = record.pid;
        identity.ppid = record.ppid;
        identity.name = record.name;
        // An unreadable path is an empty string in the cache but an absent value in the identity.
        if (!path.isEmpty()) identity.executablePath = path;
        identity.responsiblePID = responsiblePID;
        identity.cpuPercent = record.cpu;
        identity.footprintBytes = record.footprint;
        identity.unitApp = unit;
        result.push_back(std::move(identity));
    }

    paths_ = std::move(paths);
    units_ = std::move(units);
    responsible_ = std::move(responsible);
    return result;
}

QString ProcIdentityCache::bundleDisplayName(const QString& bundlePath) {
    {
        std::lock_guard lock(mutex_);
        if (const auto known = bundleNames_.constFind(bundlePath); known != bundleNames_.constEnd()) {
            return known.value();
        }
    }
    // Called without the mutex, so a slow lookup holds up no pass. Two threads may both look up
    // the same bundle; the later insert then replaces the earlier.
    QString name = displayName_ ? displayName_(bundlePath) : fileDisplayName(bundlePath);
    if (name.endsWith(QStringLiteral(".app"))) name.chop(4);
    std::lock_guard lock(mutex_);
    bundleNames_.insert(bundlePath, name);
    return name;
}
