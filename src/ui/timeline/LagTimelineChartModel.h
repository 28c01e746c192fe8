#pragma once
// The lag timeline chart as a display list: every band, line step, peak tick, event marker and axis
// label worked out from one query's buckets and events for a given size, so that layout and hit tests
// are checked without pixels and painting is one pass over plain shapes.

#include "lag/LagEvent.h"
#include "lag/TimelineBuckets.h"
#include "lag/TimelineRange.h"

#include <QLineF>
#include <QLocale>
#include <QPolygonF>
#include <QRectF>
#include <QString>
#include <QUuid>
#include <array>
#include <optional>
#include <vector>

struct LagChartInput {
    const std::vector<TimelineChartBucket>* buckets = nullptr;
    const std::vector<LagEvent>* events = nullptr;
    DateInterval interval;
    const std::vector<DateInterval>* coverage = nullptr;
    TimelineResolution resolution = TimelineResolution::minute;
    bool showEmptyState = true;
    std::optional<QUuid> selectedEventID;
    // The event whose marker has the keyboard focus: a refresh never takes that marker away.
    std::optional<QUuid> focusedEventID;
};

// One covered stretch of one bucket, drawn band first, then its line step, then its peak tick.
struct LagChartSegment {
    std::optional<QRectF> band;
    MemoryPressureLevel pressure = MemoryPressureLevel::normal;
    QPolygonF line;             // two points, or three when joined to the previous step
    std::optional<QLineF> tick;  // hour and day resolutions only

    bool operator==(const LagChartSegment&) const = default;
};

struct LagChartMarker {
    QUuid id;
    qreal x = 0;  // the bar's centre
    bool selected = false;
    LagEventCategory category = LagEventCategory::slowdown;
    const LagEvent* event = nullptr;  // points into the input's events
};

struct LagChartDisplayList {
    qreal width = 0;
    qreal plotHeight = 0;
    std::array<qreal, 3> gridYs{};  // 100 %, 50 % and 0 %
    std::vector<LagChartSegment> segments;
    std::vector<LagChartMarker> markers;  // ascending by time, so by x
    std::array<QString, 3> timeLabels;    // start, middle, end
    bool emptyOverlay = false;
};

namespace LagChart {

inline constexpr int slotCount = 180;
inline constexpr qreal labelBand = 20;
inline constexpr qreal markerHalfWidth = 10;

// The plot's height for a chart `height` high: the labels' band comes off, never below 1.
qreal plotHeight(qreal height);
// x of a date: the share of the interval (a duration under 1 s counts as 1 s), clamped, times w.
qreal x(const QDateTime& date, const DateInterval& interval, qreal width);
// The slot (0...179) of an event time.
int slot(const QDateTime& t, const DateInterval& interval);
// The events that get a marker: per slot the selected one, else the focused one, else the last.
std::vector<const LagEvent*> markerEvents(const std::vector<LagEvent>& events, const DateInterval& interval,
                                          const std::optional<QUuid>& selected, const std::optional<QUuid>& focused);

// A date on the axis: time only up to a day, date only beyond.
QString axisText(const QDateTime& date, const DateInterval& interval, const QLocale& locale);

LagChartDisplayList build(const LagChartInput& input, QSizeF size, const QLocale& locale);

// Whether two lists draw the same: every shape and label alike, whichever events the markers point to.
bool samePicture(const LagChartDisplayList& a, const LagChartDisplayList& b);

// The topmost marker whose hit area (10 points each side of its bar, the plot's full height) holds
// the point.
std::optional<QUuid> markerAt(const LagChartDisplayList& list, QPointF point);

// The date a click on the plot picks in the day resolution: nothing in the others. A click at the
// right edge stays inside the range's last day.
std::optional<QDateTime> dayAt(qreal clickX, qreal width, const DateInterval& interval, TimelineResolution resolution);

}  // namespace LagChart
