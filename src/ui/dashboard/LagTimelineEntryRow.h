#pragma once
// The dashboard's door to the lag history: how many slowdowns the last 24 hours hold, the latest one
// in words, and a button that asks for the lag timeline window.

#include "lag/LagEvent.h"
#include "ui/common/Buttons.h"
#include "ui/dashboard/CardBlocks.h"

#include <QString>
#include <vector>

struct LagTimelineEntryRowModel {
    bool hasEvents = false;  // the icon is orange while there are any
    QString title;
    QString counts;
    QString detail;  // the latest event's headline, or the note that there is none

    bool operator==(const LagTimelineEntryRowModel&) const = default;
};

namespace LagTimelineEntry {

// `events` in the order they were recorded: the last is the latest. Before the first report the
// counts are a dash and the line the reading text.
LagTimelineEntryRowModel model(const std::vector<LagEvent>& events, bool firstReportPending = false);

}  // namespace LagTimelineEntry

class LagTimelineEntryRow : public CardFrame {
    Q_OBJECT

public:
    explicit LagTimelineEntryRow(QWidget* parent = nullptr);

    // The view model's lag events of the last 24 hours, oldest first.
    void display(const std::vector<LagEvent>& events, bool firstReportPending = false);
    const LagTimelineEntryRowModel& model() const { return model_; }
    QAbstractButton* openButton() const { return open_; }
    const TextLabel* countsLabel() const { return counts_; }
    const TextLabel* detailLabel() const { return detail_; }

signals:
    // The user asked for the lag timeline window; whoever places the row opens it and brings the
    // application forward.
    void openTimelineRequested();

private:
    LagTimelineEntryRowModel model_;
    class EntryRowIcon* icon_;
    TextLabel* title_;
    TextLabel* counts_;
    TextLabel* detail_;
    LinkButton* open_;
};
