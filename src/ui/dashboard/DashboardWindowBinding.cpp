#include "ui/dashboard/DashboardWindowBinding.h"

#include "ui/dashboard/DashboardWindow.h"
#include "viewmodel/ZQViviviViewModel.h"

#include <memory>
#include <optional>

void bindDashboardWindow(DashboardWindow& window, ZQViviviViewModel& vm) {
    ZQViviviViewModel* model = &vm;
    DashboardWindow* view = &window;
    // Each group reaches only the parts that show it: typing in the search redraws neither the
    // cards nor the header, and the table once.
    const auto showPins = [model, view] { view->setPinnedApps(model->pinnedApps()); };
    const auto showTableState = [model, view] { view->setTableState(model->tableSort(), model->processFilter()); };
    const auto showTimeline = [model, view] { view->setTimeline(model->timelineBuckets(), model->lagEvents()); };
    const auto showReport = [model, view] { view->setReport(model->report(), model->netApps()); };
    // Given only when it changes: giving the same status again would wipe a failed link's message.
    auto lastStatus = std::make_shared<std::optional<DashboardStatus>>();
    const auto showStatus = [model, view, lastStatus] {
        DashboardStatus status{model->statusMessage(), model->isSuccessStatus(), model->latestReportPath()};
        if (*lastStatus == status) return;
        *lastStatus = status;
        view->setStatus(status);
    };
    showPins();
    showTableState();
    showTimeline();
    showReport();
    showStatus();
    QObject::connect(model, &ZQViviviViewModel::pinnedAppsChanged, view, showPins);
    QObject::connect(model, &ZQViviviViewModel::tableStateChanged, view, showTableState);
    QObject::connect(model, &ZQViviviViewModel::timelineChanged, view, showTimeline);
    QObject::connect(model, &ZQViviviViewModel::reportChanged, view, showReport);
    QObject::connect(model, &ZQViviviViewModel::statusChanged, view, showStatus);
    QObject::connect(view, &DashboardWindow::refreshRequested, model, &ZQViviviViewModel::refresh);
    QObject::connect(view, &DashboardWindow::metricToggleRequested, model, &ZQViviviViewModel::toggleMenuBarMetric);
    QObject::connect(view, &DashboardWindow::styleRequested, model, &ZQViviviViewModel::setMenuBarStyle);
    QObject::connect(view, &DashboardWindow::sortRequested, model, &ZQViviviViewModel::setTableSort);
    QObject::connect(view, &DashboardWindow::filterEdited, model, &ZQViviviViewModel::setProcessFilter);
    QObject::connect(view, &DashboardWindow::exportReportRequested, model, &ZQViviviViewModel::exportReport);
    QObject::connect(view, &DashboardWindow::pinRequested, model, &ZQViviviViewModel::pinApp);
    QObject::connect(view, &DashboardWindow::unpinRequested, model, &ZQViviviViewModel::unpinApp);
    QObject::connect(view, &DashboardWindow::activateProcessRequested, model, &ZQViviviViewModel::activateProcess);
    QObject::connect(view, &DashboardWindow::revealProcessRequested, model, &ZQViviviViewModel::revealProcess);
    QObject::connect(view, &DashboardWindow::activateWatchedAppRequested, model,
                     &ZQViviviViewModel::activateWatchedApp);
    QObject::connect(view, &DashboardWindow::revealWatchedAppRequested, model, &ZQViviviViewModel::revealWatchedApp);
    // It refreshes on its own: a second refresh() here would only be dropped.
    QObject::connect(view, &DashboardWindow::appeared, model, &ZQViviviViewModel::mainWindowDidAppear);
    QObject::connect(view, &DashboardWindow::disappeared, model, &ZQViviviViewModel::uiVisibilityChanged);
}

ReportFileActions viewModelReportFileActions(ZQViviviViewModel& vm) {
    ZQViviviViewModel* model = &vm;
    // The view model opens the file its newest export wrote, which is the path the bar shows.
    return ReportFileActions{[model](const QString&) { return model->openLatestReport(); },
                             [model](const QString&) { return model->revealLatestReport(); }};
}
