// bench-links: ui
// The lag timeline chart: building its display list and painting it for 24 hours (1,441 minute
// buckets, 300 events) and for a year of days, and a hover hit test among the markers of that day
// (its 300 events make fewer markers, as close ones share one; the "markers" counter says how many).

#include "../tests/ui/TimelineFixture.h"
#include "localization/L10n.h"
#include "ui/timeline/LagTimelineChart.h"
#include "ui/timeline/LagTimelineChartModel.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>

#include "OffscreenMain.h"

namespace {

TimelineSnapshot day() {
    const QDateTime end = timelinefixture::historyEnd();
    TimelineSnapshot snapshot;
    snapshot.interval = DateInterval(end.addSecs(-86400), end);
    snapshot.resolution = TimelineResolution::minute;
    for (int i = 0; i <= 1440; ++i) {
        const QDateTime t = snapshot.interval.start.addSecs(60 * (i - 1));
        snapshot.buckets.emplace_back(t, t.addSecs(60), timelinefixture::cpuAt(t), 90, timelinefixture::pressureAt(t), 1, 50,
                                      1, 60);
    }
    snapshot.coverage = {snapshot.interval};
    snapshot.coveredSeconds = 86400;
    for (int i = 0; i < 300; ++i) {
        snapshot.events.emplace_back(snapshot.interval.start.addSecs(288 * i + 7), i % 2 ? LagEventKind::cpuSpike : LagEventKind::swapJump,
                                     1, 93, MemoryPressureLevel::normal, 2, 1.1, 10, timelinefixture::culpritsFor(i));
    }
    return snapshot;
}

TimelineSnapshot year() {
    return timelinefixture::snapshotFor(
        DateInterval(timelinefixture::historyStart(), timelinefixture::historyEnd()), timelinefixture::yearOfEvents());
}

LagChartInput inputOf(const TimelineSnapshot& s) {
    return LagChartInput{&s.buckets, &s.events, s.interval, &s.coverage, s.resolution, true, std::nullopt, std::nullopt};
}

void buildList(benchmark::State& state, const TimelineSnapshot& snapshot) {
    const QLocale locale(QLocale::English);
    for (auto _ : state) {
        auto list = LagChart::build(inputOf(snapshot), QSizeF(820, 180), locale);
        benchmark::DoNotOptimize(list);
    }
    state.counters["buckets"] = double(snapshot.buckets.size());
    state.counters["segments"] = double(LagChart::build(inputOf(snapshot), QSizeF(820, 180), locale).segments.size());
    state.counters["coverage"] = double(snapshot.coverage.size());
    state.counters["events"] = double(snapshot.events.size());
}

// How a paint comes about: a new answer (the selection moves to another event each time, so the
// display list and the plot are drawn anew), the same answer handed over again (every refresh while
// the window is open), or a repaint with nothing changed (an expose, a tooltip, hovering).
enum class Paint { first, sameAnswer, repaint };

void paintChart(benchmark::State& state, const TimelineSnapshot& snapshot, Paint paint) {
    LagTimelineChart chart;
    chart.resize(820, 180);
    QImage image(820 * 2, 180 * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    chart.display(&snapshot, true, std::nullopt);
    chart.render(&image);
    size_t next = 0;
    for (auto _ : state) {
        if (paint == Paint::first) {
            chart.display(&snapshot, true, snapshot.events[next++ % snapshot.events.size()].id);
        } else if (paint == Paint::sameAnswer) {
            chart.display(&snapshot, true, std::nullopt);
        }
        image.fill(Qt::transparent);
        chart.render(&image);
    }
}

const TimelineSnapshot& daySnapshot() {
    static const TimelineSnapshot s = day();
    return s;
}
const TimelineSnapshot& yearSnapshot() {
    static const TimelineSnapshot s = year();
    return s;
}

void BM_BuildDay(benchmark::State& state) {
    buildList(state, daySnapshot());
}
void BM_BuildYear(benchmark::State& state) {
    buildList(state, yearSnapshot());
}
void BM_PaintDay(benchmark::State& state, Paint paint) {
    paintChart(state, daySnapshot(), paint);
}
void BM_PaintYear(benchmark::State& state, Paint paint) {
    paintChart(state, yearSnapshot(), paint);
}

void BM_HitTestDayOf300Events(benchmark::State& state) {
    const auto list = LagChart::build(inputOf(daySnapshot()), QSizeF(1800, 180), QLocale(QLocale::English));
    qreal x = 0;
    for (auto _ : state) {
        x = x > 1800 ? 0 : x + 7.3;
        benchmark::DoNotOptimize(LagChart::markerAt(list, QPointF(x, 80)));
    }
    state.counters["markers"] = double(list.markers.size());
}

BENCHMARK(BM_BuildDay)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildYear)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PaintDay, first, Paint::first)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PaintYear, first, Paint::first)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PaintDay, sameAnswer, Paint::sameAnswer)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PaintYear, sameAnswer, Paint::sameAnswer)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PaintDay, repaint, Paint::repaint)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PaintYear, repaint, Paint::repaint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HitTestDayOf300Events)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return runOffscreenBenchmarks<QApplication>(argc, argv); }
