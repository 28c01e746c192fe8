#pragma once
// Stands in for the view model behind the lag timeline window: answers each range at once from the
// generated year of history and notes every other request.

#include "ui/TimelineFixture.h"
#include "ui/timeline/LagTimelineModel.h"
#include "ui/timeline/LagTimelineWindow.h"

#include <QStringList>
#include <vector>

namespace timelinetest {

class FakeTimeline : public LagTimelineActions {
public:
    void selectTimelineRange(const TimelineRangeSelection& selection) override {
        selections.push_back(selection);
        if (!window || !answer) return;
        const auto interval = selection.interval(timelinefixture::historyEnd(), timelinefixture::historyStart());
        if (!interval) return;
        LagTimelineState state = window->state();
        state.selection = selection;
        state.snapshot = timelinefixture::snapshotFor(*interval, events);
        state.isLoading = false;
        window->display(state);
    }
    void exportTimelineReport() override { ++exports; }
    void activateApp(const LagCulprit& c) override { calls << "activate " + c.name; }
    void inspectInDashboard(const LagCulprit& c, LagEventCategory) override { calls << "inspect " + c.name; }
    void revealInFileManager(const LagCulprit& c) override { calls << "reveal " + c.name; }

    LagTimelineWindow* window = nullptr;
    bool answer = true;
    std::vector<LagEvent> events = timelinefixture::yearOfEvents();
    std::vector<TimelineRangeSelection> selections;
    QStringList calls;
    int exports = 0;
};

}  // namespace timelinetest
