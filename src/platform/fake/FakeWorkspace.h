/*
 * Answers desktop calls from public fields the test fills in, and appends the arguments of the
 * actions to public vectors it can check afterwards. Arguments are logged before the answer is
 * decided, so refused calls show up too, while the plain queries for apps, own PID and identifiers
 * leave no trace. There is no lock: one object must not be used from two threads at once.
 */
#pragma once
// A desktop described by the test: its running apps, its installed bundles, and whether it agrees
// to each action. Every call is recorded.

#include "platform/Workspace.h"

#include <algorithm>
#include <map>

namespace platform {

class FakeWorkspace final : public Workspace {
public:
    std::vector<RunningApp> apps;
    int32_t ownPid = 1000;
    std::map<QString, QString> bundlesByIdentifier;
    std::map<QString, QString> applicationsFolder;  // name → bundle path
    bool activationAccepted = true;
    std::vector<int32_t> processesWithWindows;  // what activateProcesses finds
    bool revealAccepted = true;
    bool openAccepted = true;

    // The logs, in call order; nothing here clears them.
    std::vector<int32_t> activated;
    std::vector<std::vector<int32_t>> activatedProcesses;
    std::vector<QString> revealed;
    std::vector<QString> folderLookups;
    std::vector<QUrl> opened;

    std::vector<RunningApp> runningApplications() override { return apps; }
    int32_t currentProcessId() const override { return ownPid; }
    bool activate(const RunningApp& app) override {
        activated.push_back(app.pid);
        return activationAccepted;
    }
    bool activateProcesses(const std::vector<int32_t>& pids) override {
        activatedProcesses.push_back(pids);
        // One PID with a window is enough: with processesWithWindows {7}, the list {5, 7} is
        // found, {5} and an empty list are not.
        const bool found = std::any_of(pids.begin(), pids.end(), [this](int32_t pid) {
            return std::find(processesWithWindows.begin(), processesWithWindows.end(), pid) !=
                   processesWithWindows.end();
        });
        return found && activationAccepted;
    }
    std::optional<QString> bundlePathForIdentifier(const QString& identifier) override {
        const auto it = bundlesByIdentifier.find(identifier);
        if (it == bundlesByIdentifier.end()) return std::nullopt;
        return it->second;
    }
    std::optional<QString> applicationsFolderItem(const QString& name) override {
        folderLookups.push_back(name);
        // A name refused here stays absent even if the map holds it, but the look-up is already
        // logged.
        if (!isPlainItemName(name)) return std::nullopt;
        const auto it = applicationsFolder.find(name);
        if (it == applicationsFolder.end()) return std::nullopt;
        return it->second;
    }
    bool revealInFileManager(const QString& path) override {
        revealed.push_back(path);
        return revealAccepted;
    }
    bool openUrl(const QUrl& url) override {
        opened.push_back(url);
        return openAccepted;
    }
};

}  // namespace platform
