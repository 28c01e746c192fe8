// bench-links: ui
// The lag timeline's list of events with 100, 1,000 and 10,000 events in one day, the window on
// screen at 880 × 640: a wheel notch down the list (the cards it builds; from the list's end it
// starts again at the top, untimed), a jump from the top to the list's end and back (a screenful of
// cards at once), and display() of a new answer (other events: every card new) and of the same
// answer again (a refresh) while the list stands at its end. Each time includes the posted work it
// leaves (layout requests, cards retired). "worst_ms" is the slowest single step: what a user feels.

#include "../tests/ui/TimelineFixture.h"
#include "ui/timeline/LagTimelineWindow.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QScrollBar>
#include <QWheelEvent>
#include <benchmark/benchmark.h>

#include "OffscreenMain.h"

#include <algorithm>
#include <chrono>

namespace {

class NoActions : public LagTimelineActions {
public:
    void selectTimelineRange(const TimelineRangeSelection&) override {}
    void exportTimelineReport() override {}
    void activateApp(const LagCulprit&) override {}
    void inspectInDashboard(const LagCulprit&, LagEventCategory) override {}
    void revealInFileManager(const LagCulprit&) override {}
};

// `count` events spread over the last day of the generated history; `answer` gives them ids of
// their own, as another range's events have.
LagTimelineState dayOf(int count, int answer) {
    const DateInterval day(timelinefixture::historyEnd().addDays(-1), timelinefixture::historyEnd());
    std::vector<LagEvent> events;
    events.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        const LagEventKind kind = i % 3 == 0 ? LagEventKind::swapJump
                                             : (i % 3 == 1 ? LagEventKind::cpuSpike : LagEventKind::memoryPressure);
        const QUuid id = QUuid::fromString(
            QStringLiteral("00000000-0000-4000-%1-%2").arg(8000 + answer).arg(i, 12, 10, QLatin1Char('0')));
        events.emplace_back(id, day.start.addMSecs(qint64(86'400'000.0 * (i + 0.5) / count)), kind, 1 + i % 2, 92,
                            kind == LagEventKind::memoryPressure ? MemoryPressureLevel::warning : MemoryPressureLevel::normal,
                            3.1, kind == LagEventKind::swapJump ? 1.6 : 0, 14, timelinefixture::culpritsFor(i));
    }
    LagTimelineState state;
    state.selection = {TimelineRangePreset::hours24, std::nullopt, std::nullopt};
    state.snapshot = timelinefixture::snapshotFor(day, events);
    return state;
}

// Runs the work a step posted: layouts asked for, widgets deleted later.
void settle() {
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

struct ShownTimeline {
    explicit ShownTimeline(int count) : state(dayOf(count, 0)) {
        window.resize(880, 640);
        window.show();
        window.display(state);
        settle();
        list = window.findChild<QAbstractScrollArea*>(QStringLiteral("timeline.events"));
        bar = list->verticalScrollBar();
    }
    // At the list's end, however far it has to build to get there.
    void toEnd() {
        for (int i = 0; i < 1000 && bar->value() < bar->maximum(); ++i) {
            bar->setValue(bar->maximum());
            settle();
        }
    }

    NoActions actions;
    LagTimelineState state;
    LagTimelineWindow window{actions};
    QAbstractScrollArea* list = nullptr;
    QScrollBar* bar = nullptr;
};

// Times each step on its own, for the worst one.
template <typename Step>
void timed(benchmark::State& state, Step&& step) {
    double worst = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        step(state);
        worst = std::max(worst, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["worst_ms"] = worst;
}

void BM_WheelNotch(benchmark::State& state) {
    ShownTimeline shown(int(state.range(0)));
    const QPointF at(200, 100);
    timed(state, [&](benchmark::State& s) {
        if (shown.bar->value() >= shown.bar->maximum()) {
            s.PauseTiming();
            shown.bar->setValue(0);
            settle();
            s.ResumeTiming();
        }
        QWheelEvent wheel(at, shown.list->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(shown.list->viewport(), &wheel);
        settle();
    });
    state.counters["cards"] = double(shown.window.cards().size());
}

void BM_JumpToEndAndBack(benchmark::State& state) {
    ShownTimeline shown(int(state.range(0)));
    bool down = true;
    timed(state, [&](benchmark::State&) {
        shown.bar->setValue(down ? shown.bar->maximum() : 0);
        settle();
        down = !down;
    });
    state.counters["cards"] = double(shown.window.cards().size());
}

void BM_DisplayNewAnswer(benchmark::State& state) {
    ShownTimeline shown(int(state.range(0)));
    const LagTimelineState answers[] = {shown.state, dayOf(int(state.range(0)), 1)};
    size_t next = 1;
    timed(state, [&](benchmark::State&) {
        shown.window.display(answers[next++ % 2]);
        settle();
    });
    state.counters["cards"] = double(shown.window.cards().size());
}

void BM_DisplaySameAnswerAtTheEnd(benchmark::State& state) {
    ShownTimeline shown(int(state.range(0)));
    shown.toEnd();
    timed(state, [&](benchmark::State&) {
        shown.window.display(shown.state);
        settle();
    });
    state.counters["cards"] = double(shown.window.cards().size());
}

BENCHMARK(BM_WheelNotch)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JumpToEndAndBack)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DisplayNewAnswer)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DisplaySameAnswerAtTheEnd)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return runOffscreenBenchmarks<QApplication>(argc, argv); }
