/*
 * Turns a row in the interface into a window brought forward or an app's files shown in the file
 * manager. The public methods reduce lag culprits, process records and pinned rows to a culprit
 * plus a PID list, then hand over to activate() or reveal(). Both look the name up afresh among
 * the running applications at each call, and both return a localized message for success or
 * failure.
 */
#include "viewmodel/AppActions.h"

#include "platform/Workspace.h"
#include "processes/DiagnosticApplicationLookup.h"

#include <algorithm>
#include <limits>

namespace {

// Saturates instead of wrapping: 5000000000 becomes 2147483647, where a plain cast would give
// 705032704, the PID of some unrelated process.
int32_t clampedPid(int64_t pid) {
    return static_cast<int32_t>(std::clamp<int64_t>(pid, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

// Lets process and pinned rows share the culprits' path; activate() and reveal() look up by the
// name, not by this PID.
LagCulprit diagnosticCulprit(const QString& name, int32_t pid) { return LagCulprit(name, pid, 1, 0, 0, true); }

}  // namespace

AppActions::Outcome AppActions::activate(const LagCulprit& culprit, const std::vector<int32_t>& processes) {
    const std::vector<LocalizedArg> args{LocalizedArg::text(culprit.displayText())};
    const int32_t self = workspace_.currentProcessId();
    const std::optional<platform::RunningApp> app =
        DiagnosticApplicationLookup::find(culprit.name, workspace_.runningApplications());
    Outcome outcome;
    bool done = false;
    if (app && app->pid == self) {
        outcome.wakeMainWindow = true;
        done = true;
    } else if (app) {
        // A false result leaves `done` unset, so the process windows below are still tried for an
        // app that was found.
        done = workspace_.activate(*app);
    }
    // Outside an app unit (a terminal, a session without them) no app answers to the name; the
    // windows of its processes still can.
    if (!done && std::find(processes.begin(), processes.end(), self) != processes.end()) {
        // Our own PID anywhere in the list wins over the other processes in it, which are then not
        // tried.
        outcome.wakeMainWindow = true;
        done = true;
    } else if (!done && !processes.empty()) {
        done = workspace_.activateProcesses(processes);
    }
    outcome.success = done;
    outcome.message = done ? LocalizedText::key(QStringLiteral("已切换至「%@」。"), args)
                           : LocalizedText::key(QStringLiteral("未找到「%@」可切换的应用窗口。"), args);
    return outcome;
}

AppActions::Outcome AppActions::reveal(const LagCulprit& culprit) {
    const std::vector<LocalizedArg> args{LocalizedArg::text(culprit.displayText())};
    std::optional<QString> bundle;
    if (const auto app = DiagnosticApplicationLookup::find(culprit.name, workspace_.runningApplications())) {
        bundle = app->bundlePath;
    }
    // Tried from the surest source to the loosest: the running app's bundle, the name as an
    // identifier, then the name as an item of the applications folder.
    if (!bundle) bundle = workspace_.bundlePathForIdentifier(culprit.name);
    // Never joined into a path when it could leave the applications folder.
    if (!bundle && platform::isPlainItemName(culprit.name)) bundle = workspace_.applicationsFolderItem(culprit.name);
    if (!bundle || !workspace_.revealInFileManager(*bundle))
        return {false, LocalizedText::key(QStringLiteral("未能定位「%@」的应用文件。"), args)};
    return {true, LocalizedText::key(QStringLiteral("已在访达中定位「%@」。"), args)};
}

AppActions::Outcome AppActions::activateApp(const LagCulprit& culprit, const QHash<int32_t, QString>& owners) {
    // The processes the latest pass groups under the culprit's name: its root PID, read when the
    // slowdown happened, may have been reused by another program since.
    std::vector<int32_t> processes;
    // The hash is keyed by PID, so finding a name means scanning every entry.
    for (auto it = owners.cbegin(); it != owners.cend(); ++it)
        if (it.value() == culprit.name) processes.push_back(it.key());
    // QHash iterates in no fixed order; sorting gives activate() the same list for the same
    // processes.
    std::sort(processes.begin(), processes.end());
    return activate(culprit, processes);
}

AppActions::Outcome AppActions::revealApp(const LagCulprit& culprit) { return reveal(culprit); }

AppActions::Outcome AppActions::activateProcess(const ZQProcessInfo& process) {
    // The main PID goes first and is not repeated: PID 40 with members 40, 41 gives 40, 41.
    std::vector<int32_t> processes{clampedPid(process.pid)};
    for (const int64_t member : process.memberPIDs)
        if (member != process.pid) processes.push_back(clampedPid(member));
    return activate(diagnosticCulprit(process.displayName, clampedPid(process.pid)), processes);
}

AppActions::Outcome AppActions::revealProcess(const ZQProcessInfo& process) {
    return reveal(diagnosticCulprit(process.displayName, clampedPid(process.pid)));
}

AppActions::Outcome AppActions::activateWatchedApp(const ZQWatchedAppInfo& app) {
    std::vector<int32_t> processes;
    // A stopped app's primary PID is left out here and skipped below too: primary 40 with family
    // 40, 41 gives just 41.
    if (app.isRunning) processes.push_back(app.primaryPID);
    for (const int32_t member : app.familyPIDs)
        if (member != app.primaryPID) processes.push_back(member);
    return activate(diagnosticCulprit(app.appName, app.primaryPID), processes);
}

AppActions::Outcome AppActions::revealWatchedApp(const ZQWatchedAppInfo& app) {
    return reveal(diagnosticCulprit(app.appName, app.primaryPID));
}
