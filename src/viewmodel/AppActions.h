#pragma once
// Bringing an app forward and showing it in the file manager, for the lag timeline's culprit rows,
// the process rows and the pinned rows. Each action tells what came of it, for the status line.
// Main thread only.

#include "lag/LagEvent.h"
#include "localization/LocalizedText.h"
#include "metrics/SampleRecords.h"

#include <QHash>
#include <QString>
#include <cstdint>
#include <vector>

namespace platform {
class Workspace;
}

class AppActions {
public:
    struct Outcome {
        bool success = false;
        LocalizedText message;
        bool wakeMainWindow = false;  // the app was this program: its main window comes forward
    };

    // `workspace` must outlive this.
    explicit AppActions(platform::Workspace& workspace) : workspace_(workspace) {}

    // `owners`: the app-group name of each process of the latest pass.
    Outcome activateApp(const LagCulprit& culprit, const QHash<int32_t, QString>& owners);
    Outcome revealApp(const LagCulprit& culprit);
    Outcome activateProcess(const ZQProcessInfo& process);
    Outcome revealProcess(const ZQProcessInfo& process);
    Outcome activateWatchedApp(const ZQWatchedAppInfo& app);
    Outcome revealWatchedApp(const ZQWatchedAppInfo& app);

private:
    // `processes`: the culprit's processes as the latest pass knows them, whose windows are brought
    // forward when no app of that name has one.
    Outcome activate(const LagCulprit& culprit, const std::vector<int32_t>& processes);
    Outcome reveal(const LagCulprit& culprit);

    platform::Workspace& workspace_;
};
