#pragma once
// The Linux desktop: apps are brought forward with the EWMH _NET_ACTIVE_WINDOW request on X11,
// items are shown through the freedesktop file manager interface on the session bus (or their
// folder is opened where no file manager answers), files open with the desktop's usual program.
// On Wayland, or where an app has no window, activation reports failure.

#include "platform/Workspace.h"

#include <functional>

namespace platform {

// A top-level window as the window manager lists it, with its process: the one it names
// (_NET_WM_PID), else the local one the X server saw create it (X-Resource client ids).
struct ClientWindow {
    uint32_t id = 0;
    std::optional<int32_t> pid;
};

// The windows, in the list's order, whose process `belongs`; a window that names no process never does.
std::vector<uint32_t> windowsOfProcesses(const std::vector<ClientWindow>& windows,
                                         const std::function<bool(int32_t pid)>& belongs);

class LinuxWorkspace final : public Workspace {
public:
    // `apps` must outlive the workspace.
    explicit LinuxWorkspace(AppRegistry& apps) : apps_(apps) {}

    std::vector<RunningApp> runningApplications() override;
    int32_t currentProcessId() const override;
    bool activate(const RunningApp& app) override;
    bool activateProcesses(const std::vector<int32_t>& pids) override;
    std::optional<QString> bundlePathForIdentifier(const QString& identifier) override;
    std::optional<QString> applicationsFolderItem(const QString& name) override;
    bool revealInFileManager(const QString& path) override;
    bool openUrl(const QUrl& url) override;

private:
    // Sends _NET_ACTIVE_WINDOW for each window whose process belongs; true when one was accepted.
    bool raiseWindows(const std::function<bool(int32_t pid)>& belongs);

    AppRegistry& apps_;
};

// The live workspace over the live app registry; created on first use. Main thread.
Workspace& liveWorkspace();

}  // namespace platform
