/*
 * Measures network use per app and leaves the ranking to NettopParser::topApps. Whether the tool
 * file exists decides the source: its output goes through parse, while socket statistics are
 * converted to the same row type. Each PID is then named from the owner map or, failing that, by
 * appName, which climbs the parent chain.
 */
#include "processes/NetworkAppSampler.h"

#include "platform/AppRegistry.h"
#include "platform/Platform.h"
#include "platform/ProcessSource.h"
#include "platform/SocketStats.h"
#include "processes/NettopParser.h"
#include "processes/TimedToolRun.h"

#include <QFileInfo>

namespace NetworkAppSampler {

namespace {

// Counts the processes examined, the starting one included, and so also bounds the walk if parent
// links form a loop.
constexpr int kMaxClimb = 8;
constexpr std::chrono::milliseconds kSampleLength{1000};

// seconds is written only on success.
std::optional<std::vector<NettopRow>> socketRows(const platform::Platform& platform, double& seconds) {
    if (!platform.sockets) return std::nullopt;
    const auto sample = platform.sockets->sample(kSampleLength);
    if (!sample) return std::nullopt;
    std::vector<NettopRow> rows;
    rows.reserve(sample->processes.size());
    for (const platform::ProcessNetBytes& p : sample->processes)
        rows.push_back(NettopRow{p.name, p.pid, p.bytesIn, p.bytesOut});
    seconds = sample->seconds;
    return rows;
}

}  // namespace

std::optional<std::vector<AppNetUsage>> sample(int64_t limit, const QHash<int32_t, QString>& owners) {
    return sample(platform::livePlatform(), limit, owners);
}

std::optional<std::vector<AppNetUsage>> sample(const platform::Platform& platform, int64_t limit,
                                               const QHash<int32_t, QString>& owners, const Source& source) {
    std::vector<NettopRow> rows;
    // Stays at 1.0 for the tool, whose arguments ask for samples one second apart; the socket
    // branch replaces it with the length actually measured.
    double seconds = 1.0;
    if (QFileInfo::exists(source.tool)) {
        const auto output = TimedToolRun::run(source.tool, toolArguments, source.deadline, source.steps);
        // A failed run ends the sample here; the socket statistics do not step in.
        if (!output) return std::nullopt;
        rows = NettopParser::parse(*output);
    } else {
        auto fromSockets = socketRows(platform, seconds);
        if (!fromSockets) return std::nullopt;
        rows = std::move(*fromSockets);
    }
    const auto name = [&](int32_t pid) -> std::optional<QString> {
        if (const auto owner = owners.constFind(pid); owner != owners.constEnd()) return owner.value();
        return appName(platform, pid);
    };
    return NettopParser::topApps(rows, seconds, limit, name);
}

std::optional<QString> appName(int32_t pid) { return appName(platform::livePlatform(), pid); }

// An app that is not regular, or has no name, does not stop the climb: a helper can still be named
// after the regular app that started it.
std::optional<QString> appName(const platform::Platform& platform, int32_t pid) {
    for (int i = 0; i < kMaxClimb; ++i) {
        if (platform.apps) {
            const auto app = platform.apps->application(pid);
            if (app && app->activationPolicy == platform::ActivationPolicy::regular && app->localizedName)
                return *app->localizedName;
        }
        if (!platform.processes) return std::nullopt;
        const auto record = platform.processes->readProcess(pid, platform::kStat);
        if (!record) return std::nullopt;
        // Parents 0 and 1 end the climb without being looked up, as does a process listed as its
        // own parent.
        if (record->ppid < 2 || record->ppid == pid) return std::nullopt;
        pid = record->ppid;
    }
    return std::nullopt;
}

}  // namespace NetworkAppSampler
