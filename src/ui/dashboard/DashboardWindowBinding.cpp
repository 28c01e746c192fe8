#include "ui/dashboard/DashboardWindowBinding.h"

#include "ui/dashboard/DashboardWindow.h"
#include "viewmodel/ZQViviviViewModel.h"

void bindDashboardWindow(DashboardWindow& window, ZQViviviViewModel& vm) {
    ZQViviviViewModel* model = &vm;
    DashboardWindow* view = &window;
    const auto show = [model, view] {
        view->setPinnedApps(model->pinnedApps());
        view->setTableState(model->tableSort(), model->processFilter());
        view->setTimeline(model->timelineBuckets(), model->lagEvents());
        view->setReport(model->report(), model->netApps());
    };
    show();
    QObject::connect(model, &ZQViviviViewModel::changed, view, show);
    QObject::connect(view, &DashboardWindow::refreshRequested, model, &ZQViviviViewModel::refresh);
    QObject::connect(view, &DashboardWindow::metricToggleRequested, model, &ZQViviviViewModel::toggleMenuBarMetric);
    QObject::connect(view, &DashboardWindow::styleRequested, model, &ZQViviviViewModel::setMenuBarStyle);
    QObject::connect(view, &DashboardWindow::sortRequested, model, &ZQViviviViewModel::setTableSort);
    QObject::connect(view, &DashboardWindow::filterEdited, model, &ZQViviviViewModel::setProcessFilter);
    QObject::connect(view, &DashboardWindow::appeared, model, [model] {
        model->mainWindowDidAppear();
        model->refresh();
    });
    QObject::connect(view, &DashboardWindow::disappeared, model, &ZQViviviViewModel::uiVisibilityChanged);
}
