#pragma once
// The lag timeline chart: the average CPU as a stepped line over the recorded stretches, peak ticks
// for hours and days, memory-pressure bands, a clickable marker per occupied slot, and the axis
// labels. Painted from its display list; a click picks an event or, for days, a day.
//
// Assistive technology reads it as a list of its markers, each named by its event's headline and
// selected with it; the time labels are the list's description. Tab stops on the chart while it has
// markers: Left, Right, Home and End move between them (a ring shows which), Return or Space selects
// that event.

#include "lag/TimelineSnapshot.h"
#include "ui/common/Accessibility.h"
#include "ui/timeline/LagTimelineChartModel.h"

#include "ui_style/DynamicColor.h"

#include <QAccessible>
#include <QImage>
#include <QWidget>
#include <map>

class LagTimelineChart : public QWidget, public Accessibility::OwnInterface {
    Q_OBJECT

public:
    explicit LagTimelineChart(QWidget* parent = nullptr);
    ~LagTimelineChart() override;

    // The snapshot must stay alive while it is shown (the window keeps it).
    void display(const TimelineSnapshot* snapshot, bool showEmptyState, std::optional<QUuid> selectedEventID);
    // The display list for the plot's current size, in the plot's coordinates.
    const LagChartDisplayList& displayList();
    // Where the plot stands in the chart: right of the gutter that holds the percent labels, above
    // the band of time labels.
    QRectF plotArea() const;
    // The rectangle the percent labels are drawn in, inside the gutter.
    QRectF percentLabelArea() const;
    static qreal gutterWidth();

    // The marker the keyboard is on (the selected one, else the newest, until an arrow moves it).
    std::optional<QUuid> currentMarker();
    // A marker's hit area in the chart's coordinates.
    QRectF markerArea(const LagChartMarker& marker) const;
    // What assistive technology reads: the list's name and description, and a marker's interface.
    QString accessibleName() const;
    QString accessibleDescription();
    QAccessibleInterface* markerInterface(const QUuid& id);
    QAccessibleInterface* makeAccessibleInterface() override;

signals:
    void eventSelected(const QUuid& id);
    void daySelected(const QDateTime& date);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    // The plot's look as last drawn into the cache.
    struct PlotKey {
        quint64 picture = 0;
        QSize pixels;
        qreal devicePixelRatio = 0;
        Appearance appearance = Appearance::light;
        bool operator==(const PlotKey&) const = default;
    };

    void invalidate();
    void paintPlot(QPainter& painter, const LagChartDisplayList& list) const;
    void paintPlotShapes(QPainter& painter, const LagChartDisplayList& list) const;
    QPointF toPlot(QPointF widgetPoint) const;
    const LagChartMarker* findMarker(const QUuid& id);
    void setCurrent(const QUuid& id);
    void tellFocus();
    // Lets go of the interfaces of markers no longer shown and tells of a changed selection.
    void markersChanged(const std::optional<LagChartDisplayList>& before);
    void paintLabels(QPainter& painter, const LagChartDisplayList& list) const;

    const TimelineSnapshot* snapshot_ = nullptr;
    bool showEmptyState_ = true;
    std::optional<QUuid> selected_;
    std::optional<LagChartDisplayList> list_;
    QString overlay_;
    // Grid, bands, line, ticks and markers: drawn once per picture, size, pixel ratio and appearance,
    // so that a repaint (an expose, a tooltip, a refresh with the same answer) is one image draw.
    quint64 picture_ = 0;
    QImage plot_;
    PlotKey plotKey_;
    std::optional<QUuid> current_;
    qreal currentX_ = 0;  // where the current marker stood, for the nearest one when it goes
    std::map<QUuid, QAccessible::Id> markerInterfaces_;
};
