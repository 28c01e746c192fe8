#pragma once
// One process pass of the sampling engine: every process read, attributed to its app and grouped,
// then turned into the rows the interface shows.

#include "metrics/SampleRecords.h"
#include "processes/AppNetUsage.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <mutex>
#include <vector>

namespace platform {
struct Platform;
}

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
    QHash<int32_t, QString> appNames;
    QHash<QString, QString> bundleNames;
    std::vector<AppNetUsage> netApps;
};

// Holds the state one pass keeps for the next (previous CPU and disk counters, the owner index).
// The app uses shared(); tests build their own on a fake platform.
class ProcessPass {
public:
    explicit ProcessPass(const platform::Platform& platform);
    ~ProcessPass();
    ProcessPass(const ProcessPass&) = delete;
    ProcessPass& operator=(const ProcessPass&) = delete;

    static ProcessPass& shared();  // on the live machine

    ProcessPassResult collectProcesses(const ProcessPassArgs& args);

    // Guards the owner index; the engine guards its cached lists with it too.
    std::mutex& reportLock();
    // Only with reportLock() held.
    const QHash<int32_t, QString>& lastOwnerIndex() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};
