/*
 * Carries requests and state between the lag timeline window and the view model. Requests are
 * forwarded unchanged through the actions object; in the other direction timelineState() gathers
 * the fields into one value, which the window displays at binding time and again on each change
 * signal while it is visible.
 */
#include "ui/timeline/LagTimelineBinding.h"

#include "ui/timeline/LagTimelineWindow.h"
#include "viewmodel/ZQViviviViewModel.h"

void ViewModelTimelineActions::selectTimelineRange(const TimelineRangeSelection& selection) {
    vm_.selectTimelineRange(selection);
}

void ViewModelTimelineActions::exportTimelineReport() { vm_.exportTimelineReport(); }

void ViewModelTimelineActions::activateApp(const LagCulprit& culprit) { vm_.activateApp(culprit); }

void ViewModelTimelineActions::inspectInDashboard(const LagCulprit& culprit, LagEventCategory category) {
    vm_.inspectInDashboard(culprit, category);
}

void ViewModelTimelineActions::revealInFileManager(const LagCulprit& culprit) { vm_.revealInFileManager(culprit); }

LagTimelineState timelineState(const ZQViviviViewModel& vm) {
    LagTimelineState state;
    state.selection = vm.timelineSelection();
    state.snapshot = vm.timelineSnapshot();
    state.isLoading = vm.isTimelineLoading();
    state.loadError = vm.timelineLoadError();
    state.statusMessage = vm.statusMessage();
    state.isSuccessStatus = vm.isSuccessStatus();
    return state;
}

void bindLagTimelineWindow(LagTimelineWindow& window, ZQViviviViewModel& vm) {
    ZQViviviViewModel* model = &vm;
    LagTimelineWindow* view = &window;
    // Done even for a hidden window, so it has content before the first signal.
    view->display(timelineState(vm));
    // Only what it shows: the history and the status line. A hidden window is brought up to date
    // by whoever shows it.
    const auto show = [model, view] {
        if (view->isVisible()) view->display(timelineState(*model));
    };
    // The view model is the sender and the window the context, so the end of either drops both
    // connections and the captured pointers are not used afterwards.
    QObject::connect(model, &ZQViviviViewModel::timelineHistoryChanged, view, show);
    QObject::connect(model, &ZQViviviViewModel::statusChanged, view, show);
}
