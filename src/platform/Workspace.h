#pragma once
// The desktop as the app actions need it: the running apps, bringing one to the front, finding an
// app's bundle (its desktop entry on Linux), showing a file in the file manager and opening a file
// with its usual program. Every action answers whether the desktop did it; none pretends.
// Main thread only.

#include "platform/AppRegistry.h"

#include <QString>
#include <QUrl>
#include <cstdint>
#include <optional>
#include <vector>

namespace platform {

class Workspace {
public:
    virtual ~Workspace() = default;

    virtual std::vector<RunningApp> runningApplications() = 0;
    virtual int32_t currentProcessId() const = 0;
    // Brings every window of the app forward; false when the desktop has no window of it or
    // refused.
    virtual bool activate(const RunningApp& app) = 0;
    // Brings forward the top-level windows whose process is one of `pids` (a program outside any
    // app: started from a terminal, or in a session without app units); false when none of them
    // has a window or the desktop refused.
    virtual bool activateProcesses(const std::vector<int32_t>& pids) = 0;
    // The bundle of the installed app with this identifier.
    virtual std::optional<QString> bundlePathForIdentifier(const QString& identifier) = 0;
    // The bundle of the installed app with this name in the standard applications folder(s);
    // nothing for a name holding "/" or "..".
    virtual std::optional<QString> applicationsFolderItem(const QString& name) = 0;
    // Shows the item selected in the file manager, or at least its folder; false when nothing
    // could be shown.
    virtual bool revealInFileManager(const QString& path) = 0;
    virtual bool openUrl(const QUrl& url) = 0;
};

// "/" and ".." could lead a joined path out of the folder it is meant for.
inline bool isPlainItemName(const QString& name) {
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1String(".."));
}

}  // namespace platform
