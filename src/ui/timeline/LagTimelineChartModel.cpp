/*
 * Turns one query's buckets, coverage and events into plain shapes in plot coordinates, and maps
 * points on the plot back to markers and dates. Times pass through one clamped axis and
 * percentages through one vertical scale, so segments and markers line up. The build step clips
 * buckets to the recorded stretches, thins events to one per slot, then adds the labels. Its
 * left-to-right marker order is what the hit test's binary search needs. Markers keep pointers
 * into the input's events, so that vector must outlive the list.
 */
#include "ui/timeline/LagTimelineChartModel.h"

#include <algorithm>
#include <cmath>

namespace LagChart {
namespace {

qint64 ms(const QDateTime& date) {
    return date.toMSecsSinceEpoch();
}

// The interval's start and length in milliseconds, the length at least one second.
struct TimeAxis {
    qint64 start;
    qint64 length;
    qreal width;

    // The length is computed from start, so start must stay declared before it. The one-second
    // floor also keeps the divisions by length away from zero.
    TimeAxis(const DateInterval& interval, qreal width)
        : start(ms(interval.start)), length(std::max<qint64>(1000, ms(interval.end) - start)), width(width) {}

    qreal fraction(qint64 t) const { return std::clamp(qreal(t - start) / qreal(length), 0.0, 1.0); }
    qreal x(qint64 t) const { return fraction(t) * width; }
};

// The y axis points down: 75 % in a plot 200 high gives 50. NaN would pass through the clamp, so
// non-finite values are drawn as 0 %.
qreal yOf(double percent, qreal h) {
    const double p = std::isfinite(percent) ? std::clamp(percent, 0.0, 100.0) : 0.0;
    return h * (1 - p / 100.0);
}

}  // namespace

qreal plotHeight(qreal height) {
    return std::max<qreal>(1, height - labelBand);
}

qreal x(const QDateTime& date, const DateInterval& interval, qreal width) {
    return TimeAxis(interval, width).x(ms(date));
}

int slot(const QDateTime& t, const DateInterval& interval) {
    const TimeAxis axis(interval, 1);
    // Over one hour a slot is 20 s wide: an event at 50 s gives 2.5 and lands in slot 2. One
    // exactly at the end gives 180, which the clamp brings back to 179, and events outside the
    // range fall into the edge slots.
    const qreal raw = qreal(ms(t) - axis.start) / qreal(axis.length) * slotCount;
    return int(std::clamp<qreal>(std::floor(raw), 0, slotCount - 1));
}

std::vector<const LagEvent*> markerEvents(const std::vector<LagEvent>& events, const DateInterval& interval,
                                          const std::optional<QUuid>& selected, const std::optional<QUuid>& focused) {
    const auto rank = [&](const LagEvent& e) { return selected && e.id == *selected ? 2 : focused && e.id == *focused ? 1 : 0; };
    std::array<const LagEvent*, slotCount> chosen{};
    for (const LagEvent& event : events) {
        const LagEvent*& held = chosen[size_t(slot(event.t, interval))];
        // The selected event keeps its slot, then the focused one; else the later in the list.
        if (held && rank(*held) > rank(event)) continue;
        held = &event;
    }
    std::vector<const LagEvent*> markers;
    for (const LagEvent* event : chosen) {
        if (event) markers.push_back(event);
    }
    std::stable_sort(markers.begin(), markers.end(),
                     [](const LagEvent* a, const LagEvent* b) { return ms(a->t) < ms(b->t); });
    return markers;
}

QString axisText(const QDateTime& date, const DateInterval& interval, const QLocale& locale) {
    const QDateTime local = date.toLocalTime();
    // The duration is in seconds, and a range of exactly one day still shows times.
    if (interval.duration() <= 86400) return locale.toString(local.time(), QLocale::ShortFormat);
    return locale.toString(local.date(), QLocale::ShortFormat);
}

LagChartDisplayList build(const LagChartInput& input, QSizeF size, const QLocale& locale) {
    LagChartDisplayList list;
    const qreal w = std::max<qreal>(0, size.width());
    const qreal h = plotHeight(size.height());
    list.width = w;
    list.plotHeight = h;
    list.gridYs = {0, h / 2, h};
    const TimeAxis axis(input.interval, w);
    const qint64 rangeStart = ms(input.interval.start);
    const qint64 rangeEnd = ms(input.interval.end);
    const bool peaks = input.resolution != TimelineResolution::minute;

    // Named empty vectors let the references below bind to an lvalue in both cases, so no input is
    // copied.
    static const std::vector<TimelineChartBucket> noBuckets;
    static const std::vector<DateInterval> noCoverage;
    static const std::vector<LagEvent> noEvents;
    const auto& buckets = input.buckets ? *input.buckets : noBuckets;
    const auto& coverage = input.coverage ? *input.coverage : noCoverage;
    const auto& events = input.events ? *input.events : noEvents;

    std::vector<std::pair<qint64, qint64>> covered;
    covered.reserve(coverage.size());
    for (const DateInterval& c : coverage) covered.emplace_back(ms(c.start), ms(c.end));

    list.segments.reserve(buckets.size());
    // Index only moves forward, which requires buckets and coverage to be in ascending time order.
    size_t index = 0;
    std::optional<std::pair<QPointF, qint64>> last;
    for (const TimelineChartBucket& bucket : buckets) {
        const qint64 bucketStart = ms(bucket.start);
        const qint64 bucketEnd = ms(bucket.end);
        while (index < covered.size() && covered[index].second <= bucketStart) ++index;
        const qreal y = yOf(bucket.cpuAvg, h);
        // The scan uses its own i because one stretch can reach into later buckets. With a bucket
        // of 0–60 s and coverage of 10–25 s and 40–90 s, this yields 10–25 and 40–60; the next
        // bucket still finds the second stretch and continues from 60.
        for (size_t i = index; i < covered.size() && covered[i].first < bucketEnd; ++i) {
            const qint64 from = std::max({bucketStart, covered[i].first, rangeStart});
            const qint64 to = std::min({bucketEnd, covered[i].second, rangeEnd});
            if (from >= to) continue;
            const qreal x0 = axis.x(from);
            const qreal x1 = axis.x(to);
            LagChartSegment segment;
            segment.pressure = bucket.pressure;
            if (bucket.pressure != MemoryPressureLevel::normal) {
                // A very short stretch still gets a band one unit wide, so its pressure stays
                // visible.
                segment.band = QRectF(x0, 0, std::max<qreal>(1, x1 - x0), h);
            }
            // A gap of up to one second counts as continuous: the line starts at the previous
            // step's end, which adds the third point. A longer gap leaves the line broken.
            if (last && from - last->second <= 1000) segment.line << last->first;
            segment.line << QPointF(x0, y) << QPointF(x1, y);
            if (peaks) {
                const qreal xm = (x0 + x1) / 2;
                segment.tick = QLineF(xm, y, xm, yOf(bucket.cpuMax, h));
            }
            last = std::make_pair(QPointF(x1, y), to);
            list.segments.push_back(std::move(segment));
        }
    }

    // Slots only decide which events are kept; each marker stands at its event's own time, clamped
    // to the plot's edges.
    for (const LagEvent* event : markerEvents(events, input.interval, input.selectedEventID, input.focusedEventID)) {
        list.markers.push_back(LagChartMarker{event->id, axis.x(ms(event->t)),
                                              input.selectedEventID && event->id == *input.selectedEventID,
                                              event->category(), event});
    }

    const QDateTime start = input.interval.start;
    // Seconds times 500 is half the duration in milliseconds. The last label is taken one
    // millisecond before the end, so a range ending at midnight names its last day, not the next.
    list.timeLabels = {axisText(start, input.interval, locale),
                       axisText(start.addMSecs(qint64(input.interval.duration() * 500.0)), input.interval, locale),
                       axisText(input.interval.end.addMSecs(-1), input.interval, locale)};
    list.emptyOverlay = buckets.empty() && input.showEmptyState;
    return list;
}

bool samePicture(const LagChartDisplayList& a, const LagChartDisplayList& b) {
    // Event pointers are left out, so a refresh that delivers equal data in a new vector still
    // counts as the same picture.
    const auto sameMarker = [](const LagChartMarker& m, const LagChartMarker& n) {
        return m.id == n.id && m.x == n.x && m.selected == n.selected && m.category == n.category;
    };
    return a.width == b.width && a.plotHeight == b.plotHeight && a.gridYs == b.gridYs && a.timeLabels == b.timeLabels &&
           a.emptyOverlay == b.emptyOverlay && a.segments == b.segments &&
           std::equal(a.markers.begin(), a.markers.end(), b.markers.begin(), b.markers.end(), sameMarker);
}

std::optional<QUuid> markerAt(const LagChartDisplayList& list, QPointF point) {
    if (point.y() < 0 || point.y() > list.plotHeight) return std::nullopt;
    const auto& markers = list.markers;
    // Markers run left to right; the last one whose area starts at or before the point is the
    // topmost candidate, and no earlier one reaches further right.
    const auto after = std::upper_bound(markers.begin(), markers.end(), point.x(), [](qreal px, const LagChartMarker& m) {
        return px < m.x - markerHalfWidth;
    });
    if (after == markers.begin()) return std::nullopt;
    // Where areas overlap the right-hand marker wins: with markers at 50 and 62, a point at 55
    // picks 62, while 51 lies before that area's start at 52 and picks 50.
    const LagChartMarker& candidate = *std::prev(after);
    if (point.x() > candidate.x + markerHalfWidth) return std::nullopt;
    return candidate.id;
}

std::optional<QDateTime> dayAt(qreal clickX, qreal width, const DateInterval& interval, TimelineResolution resolution) {
    if (resolution != TimelineResolution::day) return std::nullopt;
    const qreal w = std::max<qreal>(1, width);
    const qreal share = std::clamp<qreal>(clickX, 0, w) / w;
    const QDateTime picked = interval.start.addMSecs(qint64(std::llround(share * interval.duration() * 1000.0)));
    // The end itself belongs to the next day: stay a millisecond inside the range.
    const QDateTime lastInside = interval.end.addMSecs(-1);
    // For an empty interval the last inside moment would precede the start, so the start is
    // returned instead.
    return picked < lastInside ? picked : std::max(lastInside, interval.start);
}

}  // namespace LagChart
