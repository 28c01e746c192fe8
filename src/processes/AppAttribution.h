#pragma once
// Which app each process of a pass belongs to, and the folding of the pass into one group per app
// or per standalone process.

#include <QHash>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <variant>
#include <vector>

// The running app whose app unit holds a process (the Linux way of belonging to an app): the
// app's bundle path (its desktop entry) and its main process.
struct UnitApp {
    QString bundlePath;
    int32_t mainPID = 0;
    bool operator==(const UnitApp&) const = default;
};

// One process as attribution sees it.
struct ProcessIdentity {
    int32_t pid = 0;
    int32_t ppid = 0;  // not used by attribution
    QString name;
    std::optional<QString> executablePath;  // never empty when present
    std::optional<int32_t> responsiblePID;  // only for XPC services outside app bundles
    double cpuPercent = 0;
    uint64_t footprintBytes = 0;
    std::optional<UnitApp> unitApp;         // the registry app whose unit holds the process
    bool operator==(const ProcessIdentity&) const = default;
};

// The owner of one process: an app by its bundle, or a standalone process by its cleaned name.
struct ProcessOwner {
    struct App {
        QString bundlePath;  // no trailing "/"
        bool operator==(const App&) const = default;
    };
    struct Process {
        QString name;
        bool operator==(const Process&) const = default;
    };
    std::variant<App, Process> value;

    static ProcessOwner app(QString bundlePath) { return {App{std::move(bundlePath)}}; }
    static ProcessOwner process(QString name) { return {Process{std::move(name)}}; }
    bool isApp() const { return std::holds_alternative<App>(value); }
    bool operator==(const ProcessOwner&) const = default;
};

size_t qHash(const ProcessOwner& owner, size_t seed = 0) noexcept;

struct AppGroup {
    QString name;  // the group key, unique within one result
    int32_t rootPID = 0;
    bool isApp = false;
    std::vector<int32_t> memberPIDs;  // ascending
    std::vector<QString> memberNames; // distinct, non-empty, ascending
    double cpuPercent = 0;
    uint64_t footprintBytes = 0;

    int64_t processCount() const { return static_cast<int64_t>(memberPIDs.size()); }
    bool operator==(const AppGroup&) const = default;
};

namespace AppAttribution {

using AppNameForBundle = std::function<QString(const QString& bundlePath)>;

// The path up to its first component that ends in ".app" (longer than ".app" itself).
std::optional<QString> outermostAppBundle(const QString& path);
// Some component ends in ".xpc" (longer than ".xpc" itself).
bool isXPCService(const QString& path);

ProcessOwner owner(const ProcessIdentity& of, const QHash<int32_t, ProcessIdentity>& byPID);

// Groups keyed by name: an app and a standalone process with the same name share a group.
// Sorted by CPU (or footprint) descending, ties by name.
std::vector<AppGroup> group(const std::vector<ProcessIdentity>& identities, const AppNameForBundle& appName,
                            bool sortByCPU = true);

// Member PID to group name; a PID in two groups keeps the later one.
QHash<int32_t, QString> ownerIndex(const std::vector<AppGroup>& groups);

}  // namespace AppAttribution
