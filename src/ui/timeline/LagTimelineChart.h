#pragma once
// The lag timeline chart: the average CPU as a stepped line over the recorded stretches, peak ticks
// for hours and days, memory-pressure bands, a clickable marker per occupied slot, and the axis
// labels. Painted from its display list; a click picks an event or, for days, a day.

#include "lag/TimelineSnapshot.h"
#include "ui/timeline/LagTimelineChartModel.h"

#include <QWidget>

class LagTimelineChart : public QWidget {
    Q_OBJECT

public:
    explicit LagTimelineChart(QWidget* parent = nullptr);

    // The snapshot must stay alive while it is shown (the window keeps it).
    void display(const TimelineSnapshot* snapshot, bool showEmptyState, std::optional<QUuid> selectedEventID);
    // The display list for the chart's current size.
    const LagChartDisplayList& displayList();

signals:
    void eventSelected(const QUuid& id);
    void daySelected(const QDateTime& date);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

private:
    void invalidate();

    const TimelineSnapshot* snapshot_ = nullptr;
    bool showEmptyState_ = true;
    std::optional<QUuid> selected_;
    std::optional<LagChartDisplayList> list_;
};
