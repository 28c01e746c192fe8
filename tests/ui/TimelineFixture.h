#pragma once
// A generated year of lag history as the timeline window receives it: chart buckets at the range's
// resolution with a daily rhythm of load and some memory-pressure spells, coverage with the machine
// switched off on some nights and one lost week, and about 300 events with culprits.

#include "lag/TimelineSnapshot.h"

#include <QDateTime>
#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace timelinefixture {

inline const QDateTime& historyEnd() {
    static const QDateTime end(QDate(2026, 12, 14), QTime(11, 30), Qt::UTC);
    return end;
}

inline QDateTime historyStart() {
    return historyEnd().addDays(-365);
}

// Whether the machine was recording at `t`: off from 01:00 to 06:00 every fifth night and for one
// whole week in spring.
inline bool recording(const QDateTime& t) {
    const QDate day = t.date();
    if (day >= QDate(2026, 4, 6) && day < QDate(2026, 4, 13)) return false;
    return !(day.toJulianDay() % 5 == 0 && t.time().hour() >= 1 && t.time().hour() < 6);
}

inline double cpuAt(const QDateTime& t) {
    const double hour = t.time().hour() + t.time().minute() / 60.0;
    const double day = std::sin(t.date().dayOfYear() / 9.0);
    return std::clamp(28 + 22 * std::sin((hour - 9) / 24.0 * 2 * M_PI) + 12 * day, 2.0, 100.0);
}

inline MemoryPressureLevel pressureAt(const QDateTime& t) {
    const int slot = int(t.toSecsSinceEpoch() / 3600) % 97;
    if (slot == 3) return MemoryPressureLevel::critical;
    if (slot < 3) return MemoryPressureLevel::warning;
    return MemoryPressureLevel::normal;
}

inline std::vector<LagCulprit> culpritsFor(int n) {
    static const LagCulprit pool[] = {
        LagCulprit(QStringLiteral("Firefox"), 4210, 14, 62, 2400ull << 20, true),
        LagCulprit(QStringLiteral("视频剪辑 Pro 渲染器"), 733, 3, 48, 3ull << 30, true),
        LagCulprit(QStringLiteral("cargo"), 9001, 9, 91.5, 820ull << 20, false),
        LagCulprit(QStringLiteral("<b>Evil</b> & Co"), 1200, 1, 0.6, 300ull << 20, true),
        LagCulprit(QStringLiteral("Slack"), 2011, 4, 12, 1100ull << 20, true),
    };
    std::vector<LagCulprit> culprits;
    for (int i = 0; i < n % 5; ++i) culprits.push_back(pool[(n + i) % 5]);
    return culprits;
}

// About `count` events spread over the year, more on busy days.
inline std::vector<LagEvent> yearOfEvents(int count = 300) {
    std::vector<LagEvent> events;
    std::mt19937 random(23);
    const qint64 span = historyStart().secsTo(historyEnd());
    for (int i = 0; i < count; ++i) {
        const QDateTime t = historyStart().addSecs(qint64(double(span) * (i + 0.5) / count) + qint64(random() % 3000));
        const LagEventKind kind = i % 3 == 0 ? LagEventKind::swapJump : (i % 3 == 1 ? LagEventKind::cpuSpike : LagEventKind::memoryPressure);
        QUuid id = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0')));
        events.emplace_back(id, t, kind, i % 7 == 0 ? 2 : 1, 92, kind == LagEventKind::memoryPressure ? MemoryPressureLevel::warning
                                                                                                    : MemoryPressureLevel::normal,
                            3.1, kind == LagEventKind::swapJump ? 1.6 : 0, 14, culpritsFor(i));
    }
    // The last day gets a few of its own, so the 24-hour range has markers too.
    for (int i = 0; i < 6; ++i) {
        QUuid id = QUuid::fromString(QStringLiteral("00000000-0000-4000-9000-%1").arg(i, 12, 10, QLatin1Char('0')));
        events.emplace_back(id, historyEnd().addSecs(-3600 * (2 + 3 * i) - 420), i % 2 ? LagEventKind::cpuSpike : LagEventKind::swapJump,
                            1, 95, MemoryPressureLevel::normal, 2.2, i % 2 ? 0 : 1.2, 11, culpritsFor(i + 1));
    }
    std::sort(events.begin(), events.end(), [](const LagEvent& a, const LagEvent& b) { return a.t < b.t; });
    return events;
}

// The snapshot a query for `interval` answers with.
inline TimelineSnapshot snapshotFor(const DateInterval& interval, const std::vector<LagEvent>& events) {
    TimelineSnapshot snapshot;
    snapshot.interval = interval;
    snapshot.resolution = TimelineResolutions::forInterval(interval);
    snapshot.firstRecordedAt = historyStart();
    const qint64 step = qint64(seconds(snapshot.resolution));
    const QDateTime from = std::max(interval.start, historyStart());
    QDateTime t = QDateTime::fromSecsSinceEpoch(from.toSecsSinceEpoch() / step * step, Qt::UTC);
    std::optional<DateInterval> open;
    while (t < interval.end && t < historyEnd()) {
        const QDateTime next = t.addSecs(step);
        // A bucket is covered by the minutes in it that were recorded; sample every 15 minutes.
        qint64 covered = 0;
        double peak = 0;
        MemoryPressureLevel pressure = MemoryPressureLevel::normal;
        const qint64 probe = std::min<qint64>(step, 900);
        for (QDateTime p = t; p < next; p = p.addSecs(probe)) {
            const bool on = recording(p) && p < historyEnd();
            const QDateTime pEnd = std::min(p.addSecs(probe), historyEnd());
            if (on) {
                covered += p.secsTo(pEnd);
                peak = std::max(peak, std::min(100.0, cpuAt(p) * 1.6));
                if (rawValue(pressureAt(p)) > rawValue(pressure)) pressure = pressureAt(p);
                if (open && open->end >= p) {
                    open->end = pEnd;
                } else {
                    if (open) snapshot.coverage.push_back(*open);
                    open = DateInterval(std::max(p, interval.start), pEnd);
                }
            }
        }
        if (covered > 0) {
            snapshot.buckets.emplace_back(t, next, cpuAt(t.addSecs(step / 2)), peak, pressure, 1.5, 60, step / 60, double(covered));
            snapshot.coveredSeconds += double(covered);
        }
        t = next;
    }
    if (open) {
        open->end = std::min(open->end, interval.end);
        snapshot.coverage.push_back(*open);
    }
    for (const LagEvent& event : events) {
        if (event.t >= interval.start && event.t < interval.end) snapshot.events.push_back(event);
    }
    return snapshot;
}

}  // namespace timelinefixture
