#pragma once
// Per-app network use over one second: the network-statistics tool where the system has it, the
// platform's socket statistics otherwise, ranked per app by NettopParser.

#include "processes/AppNetUsage.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace platform {
class ChildProcessSteps;
struct Platform;
}

namespace NetworkAppSampler {

inline const QString toolPath = QStringLiteral("/usr/bin/nettop");
// One line per process with only the byte counts, two CSV samples one second apart.
inline const QStringList toolArguments{
    QStringLiteral("-P"), QStringLiteral("-L"), QStringLiteral("2"), QStringLiteral("-d"),
    QStringLiteral("-s"), QStringLiteral("1"),  QStringLiteral("-n"), QStringLiteral("-x"),
    QStringLiteral("-J"), QStringLiteral("bytes_in,bytes_out")};
inline constexpr std::chrono::milliseconds toolDeadline{6000};
inline constexpr int64_t defaultLimit = 50;

// Where a sample comes from; tests point it elsewhere.
struct Source {
    QString tool = toolPath;  // run when the file exists
    std::chrono::milliseconds deadline = toolDeadline;
    platform::ChildProcessSteps* steps = nullptr;  // the tool run's clock, waits and signals
};

// The ranked use per app, or absent when the measurement failed (the tool could not start, failed,
// timed out or printed something that is not UTF-8; the socket statistics could not be read).
// `owners` names processes first; others are named by the climb of appName. Blocks for about a
// second, at most the deadline.
std::optional<std::vector<AppNetUsage>> sample(int64_t limit = defaultLimit, const QHash<int32_t, QString>& owners = {});
std::optional<std::vector<AppNetUsage>> sample(const platform::Platform& platform, int64_t limit,
                                               const QHash<int32_t, QString>& owners, const Source& source = {});

// The name of the regular app that the process or one of its nearest 7 ancestors is.
std::optional<QString> appName(int32_t pid);
std::optional<QString> appName(const platform::Platform& platform, int32_t pid);

}  // namespace NetworkAppSampler
