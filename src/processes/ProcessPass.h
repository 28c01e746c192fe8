#pragma once
// One process pass of the sampling engine: every process read, attributed to its app and grouped,
// then turned into the rows the interface shows.

#include "metrics/SampleRecords.h"
#include "platform/StopToken.h"
#include "processes/AppNetUsage.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace platform {
struct Platform;
}
class ProcIdentityCache;

struct ProcessPassResult {
    std::vector<ZQProcessInfo> topCPU;
    std::vector<ZQProcessInfo> topMEM;
    std::vector<ZQProcessInfo> topDISK;
    std::vector<ZQProcessInfo> topNET;
    std::vector<ZQWatchedAppInfo> watched;
    std::vector<ZQProcessInfo> filtered;
};

struct ProcessPassArgs {
    int64_t limit = 10;
    QStringList watchedQueries;
    QString filterQuery;
    QHash<int32_t, QString> appNames;      // running apps by PID (pinned-app fallback)
    QHash<QString, QString> bundleNames;   // running apps by bundle path (group names)
    std::vector<AppNetUsage> netApps;
};

// Holds the state one pass keeps for the next (previous CPU and disk counters, the owner index).
// The app uses shared(); tests build their own on a fake platform. Passes may run on any thread,
// also overlapping: both then measure against the same previous pass.
class ProcessPass {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // `identities`: the identity cache to use, which must outlive the pass; null: one of its own
    // on the platform's process source and app registry. `clock`: steady_clock::now by default.
    // Once `stop` says so, a pass stops after the process it is reading and attributes nothing:
    // its result is dropped.
    explicit ProcessPass(const platform::Platform& platform, ProcIdentityCache* identities = nullptr,
                         Clock clock = {}, platform::StopToken stop = {});
    ~ProcessPass();
    ProcessPass(const ProcessPass&) = delete;
    ProcessPass& operator=(const ProcessPass&) = delete;

    // On the live machine, with ProcIdentityCache::shared(), stopping once the program quits.
    static ProcessPass& shared();

    ProcessPassResult collectProcesses(const ProcessPassArgs& args);
    // Lets the process source close every descriptor it keeps; reads no process.
    void releaseKept();

    // Guards the owner index; the engine guards its cached lists with it too.
    std::mutex& reportLock();
    // Only with reportLock() held: the app-group name of each process of the latest pass.
    const QHash<int32_t, QString>& lastOwnerIndex() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

namespace ZQViviviEngine {

// A pass of ProcessPass::shared().
ProcessPassResult collectProcesses(int64_t limit = 10, const QStringList& watchedQueries = {},
                                   const QString& filterQuery = {}, const QHash<int32_t, QString>& appNames = {},
                                   const QHash<QString, QString>& bundleNames = {},
                                   const std::vector<AppNetUsage>& netApps = {});

}  // namespace ZQViviviEngine
