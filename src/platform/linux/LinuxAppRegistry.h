#pragma once
// The running-application registry on Linux. An app is a systemd user app unit
// ("app-[<launcher>-]<id>-<random>.scope" or "app-[<launcher>-]<id>[@<instance>].service", seen as
// the last component of a process's cgroup path) whose <id> names a desktop entry "<id>.desktop" in
// the applications/ folder of an XDG data folder. The desktop entry plays the bundle: its path is
// the bundle path, its localized Name the app's name, NoDisplay=true makes the app an accessory.
// Each unit is one app, represented by its lowest PID.
//
// Launches and exits are noticed by comparing each enumeration with the one before; there is no
// other event source on /proc.

#include "platform/AppRegistry.h"

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace platform {

namespace linuxapps {

// The desktop-entry ids an app unit name may stand for, longest first (the launcher prefix is not
// marked, so every split at a raw "-" is a candidate, up to 16 of them). Escapes are decoded; ids
// with "/", "..", control characters or invalid escapes are left out. Empty when the name is no app
// unit or longer than the 255 bytes of a file name.
std::vector<QString> candidateIds(std::string_view unitName);

// The app unit name of a /proc/[pid]/cgroup text: the full cgroup path whose last component looks
// like an app unit ("app-….scope" or "app-….service"). Empty when there is none.
std::string appUnitPath(std::string_view cgroupText);

// Where a process's cgroup path is found in the file system: the v1 mount of systemd's own
// hierarchy ("name=systemd") where there is one (a legacy or hybrid layout, whose units it holds
// even beside another program's cgroup v2 mount), else the cgroup v2 mount. `root` is the mount's
// root within the hierarchy ("/" unless a subtree is mounted).
struct CgroupMount {
    std::string mountPoint;
    std::string root;
    bool operator==(const CgroupMount&) const = default;
};
// From a /proc/[pid]/mountinfo text (octal escapes decoded); absent when neither is mounted.
std::optional<CgroupMount> cgroupMount(std::string_view mountinfo);

struct DesktopEntry {
    std::optional<QString> name;  // Name[<locale>] as the locale chain finds it, else Name
    bool noDisplay = false;
    bool operator==(const DesktopEntry&) const = default;
};

// The [Desktop Entry] group of a desktop file; absent without that group. `locale` is a POSIX-style
// name ("de_DE"): Name[de_DE], then Name[de], then Name.
std::optional<DesktopEntry> parseDesktopEntry(std::string_view text, const QString& locale);

}  // namespace linuxapps

class LinuxAppRegistry final : public AppRegistry {
public:
    // `dataDirs`: the XDG data folders, most important first (XDG_DATA_HOME, then XDG_DATA_DIRS);
    // by default QStandardPaths' generic data locations. Both /proc and the data folders are read
    // under `root`.
    explicit LinuxAppRegistry(const std::filesystem::path& root = "/",
                              std::optional<QStringList> dataDirs = std::nullopt,
                              QString locale = QLocale::system().name());

    std::vector<RunningApp> runningApplications() override;
    std::optional<RunningApp> application(int32_t pid) override;
    std::optional<RunningApp> appForPid(int32_t pid) override;
    // Many processes at once are answered from one walk of the cgroup tree rather than from each
    // process's cgroup file, where that is cheaper.
    std::vector<std::optional<RunningApp>> appsForPids(const std::vector<int32_t>& pids) override;

    ListenerToken addLaunchOrExitListener(Listener listener) override;
    void removeListener(ListenerToken token) override;

private:
    struct Unit {
        int32_t mainPid = 0;
        std::optional<RunningApp> app;  // absent when no desktop entry matches the unit
    };
    using UnitMap = std::map<std::string, Unit>;  // by cgroup path

    struct CachedEntry {
        QDateTime modified;
        qint64 size = 0;
        std::optional<linuxapps::DesktopEntry> entry;
    };

    using Members = std::unordered_map<int32_t, std::string>;  // PID → its app unit's cgroup path

    // Reads every process; remembers the units for appForPid and tells the listeners when the set
    // of apps changed since the previous scan.
    UnitMap scan();
    // The same from the processes of each app unit.
    UnitMap scan(const Members& members);
    // Each unit's lowest PID (cgroup path → PID) made the registry's units.
    UnitMap publish(const std::map<std::string, int32_t>& lowest);
    // The processes of every app unit, from the cgroup tree; absent when it cannot be read.
    std::optional<Members> unitMembers();
    // Whether walking the cgroup tree costs less than reading `processes` cgroup files.
    bool walkPays(size_t processes) const;
    // `confirmed`: units whose main PID was found still in place during this batch.
    std::optional<RunningApp> appForPid(int32_t pid, std::set<std::string>* confirmed);
    std::optional<RunningApp> resolve(std::string_view unitName);
    std::optional<linuxapps::DesktopEntry> desktopEntry(const QString& path);
    std::string unitPathOf(int32_t pid) const;
    std::vector<int32_t> listPids() const;

    const std::string procDir_;
    QStringList applicationDirs_;
    const QString locale_;

    std::mutex mutex_;  // the entry cache and the last scan
    std::map<QString, CachedEntry> entryCache_;
    UnitMap units_;
    std::optional<std::set<std::pair<int32_t, QString>>> lastApps_;  // absent before the first scan
    std::atomic<size_t> lastWalkDirs_{0};  // folders the last walk of the cgroup tree opened

    AppListenerList listeners_;
};

}  // namespace platform
