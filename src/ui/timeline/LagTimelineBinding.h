#pragma once
// The lag timeline window over the view model: the window's requests carried out by the view
// model, and the view model's timeline fields and status line shown whenever they change.

#include "ui/timeline/LagTimelineModel.h"

class LagTimelineWindow;
class ZQViviviViewModel;

// The window's actions, each handed to the view model. The view model must outlive it.
class ViewModelTimelineActions final : public LagTimelineActions {
public:
    explicit ViewModelTimelineActions(ZQViviviViewModel& vm) : vm_(vm) {}

    void selectTimelineRange(const TimelineRangeSelection& selection) override;
    void exportTimelineReport() override;
    void activateApp(const LagCulprit& culprit) override;
    void inspectInDashboard(const LagCulprit& culprit, LagEventCategory category) override;
    void revealInFileManager(const LagCulprit& culprit) override;

private:
    ZQViviviViewModel& vm_;
};

// What the window shows of the view model now.
LagTimelineState timelineState(const ZQViviviViewModel& vm);

// Shows the view model's state now and on every change while the window is on screen; whoever
// shows the window displays timelineState() first, so it asks for the current range. The window is
// the connection's context.
void bindLagTimelineWindow(LagTimelineWindow& window, ZQViviviViewModel& vm);
