// bench-links: platform platform_fake localization metrics processes engine ui_style menubar lag report viewmodel viewmodel_fake ui
// The main window's process table on a busy machine: 2,000 processes in 300 app families, every
// family in each of the four top lists. Applying a new report (rows worked out and the widgets
// updated in place, with the layout pass that follows) and typing one character into the search:
// in the table alone, and end to end in the main window bound to the view model (the key press in
// the search field, the view model's filter, every bound widget and the paint that follows).

#include "localization/LocalizedText.h"
#include "ui/dashboard/MetricCards.h"
#include "ui/dashboard/ProcessTableRows.h"
#include "ui/dashboard/ProcessTableSection.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <benchmark/benchmark.h>

#include "BoundDashboard.h"
#include "OffscreenMain.h"

#include <memory>

namespace {

constexpr int kFamilies = 300;
constexpr int kProcesses = 2000;

HealthReport busyReport(double drift) {
    HealthReport r;
    int64_t nextPID = 100;
    for (int i = 0; i < kFamilies; ++i) {
        ZQProcessInfo p;
        p.pid = nextPID;
        p.displayName = QStringLiteral("Application %1").arg(i);
        p.user = QStringLiteral("user");
        const int members = kProcesses / kFamilies + (i < kProcesses % kFamilies ? 1 : 0);
        for (int m = 0; m < members; ++m) {
            p.memberPIDs.push_back(nextPID++);
            p.searchNames << QStringLiteral("helper-%1-%2").arg(i).arg(m);
        }
        p.cpu = std::fmod(i * 7.3 + drift, 180.0);
        p.footprintMB = 50.0 + std::fmod(i * 37.0 + drift * 10, 4000.0);
        p.diskBytesPerSec = i % 5 == 0 ? 1000.0 * i + drift : 0;
        p.diskCumulativeBytes = uint64_t(i) * 1048576;
        p.netBytesPerSec = i % 3 == 0 ? 500.0 * i + drift : 0;
        r.topCPU.push_back(p);
    }
    r.topMEM = r.topCPU;
    r.topDISK = r.topCPU;
    r.topNET = r.topCPU;
    r.timestamp = QStringLiteral("2026-12-14 12:00:00");
    return r;
}

void BM_TableRows(benchmark::State& state) {
    const HealthReport report = busyReport(0);
    for (auto _ : state) {
        auto rows = ProcessTableRows::rows(report, QString(), ProcessSortKey::cpu, {});
        benchmark::DoNotOptimize(rows);
    }
}
BENCHMARK(BM_TableRows)->Unit(benchmark::kMicrosecond);

void BM_TableRowsWhileSearching(benchmark::State& state) {
    const HealthReport report = busyReport(0);
    for (auto _ : state) {
        auto rows = ProcessTableRows::rows(report, QStringLiteral("helper-12"), ProcessSortKey::cpu, {});
        benchmark::DoNotOptimize(rows);
    }
}
BENCHMARK(BM_TableRowsWhileSearching)->Unit(benchmark::kMicrosecond);

void BM_ApplyReport(benchmark::State& state) {
    ProcessTableSection section;
    section.resize(900, 500);
    section.show();
    const HealthReport reports[2] = {busyReport(0), busyReport(1.5)};
    section.setReport(reports[0]);
    QCoreApplication::processEvents();
    int i = 0;
    for (auto _ : state) {
        section.setReport(reports[++i % 2]);
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_ApplyReport)->Unit(benchmark::kMicrosecond);

void BM_TypeOneCharacter(benchmark::State& state) {
    ProcessTableSection section;
    section.resize(900, 500);
    section.show();
    section.setReport(busyReport(0));
    QCoreApplication::processEvents();
    const QString texts[2] = {QStringLiteral("helper-1"), QStringLiteral("helper-12")};
    int i = 0;
    for (auto _ : state) {
        const QString& text = texts[++i % 2];
        section.searchField()->setText(text);
        emit section.searchField()->textEdited(text);
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_TypeOneCharacter)->Unit(benchmark::kMicrosecond);

// Counts the paints of the widgets under a window, and those of the metric cards among them.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* root) {
        root->installEventFilter(this);
        for (QWidget* w : root->findChildren<QWidget*>()) w->installEventFilter(this);
    }
    void watchCards(QWidget* cards) { cards_ = cards; }
    int paints = 0;
    int cardPaints = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++paints;
            for (auto* w = qobject_cast<QWidget*>(watched); w && cards_; w = w->parentWidget())
                if (w == cards_) {
                    ++cardPaints;
                    break;
                }
        }
        return false;
    }

private:
    QWidget* cards_ = nullptr;
};

// The whole keystroke: a key press into the main window's search field, the view model taking the
// filter, every widget bound to it, and the paint of what changed, with the window on screen and a
// report of 2,000 processes shown. The refresh the search asks for once typing pauses is not part
// of it (its build runs off the main thread, later).
void BM_TypeOneCharacterEndToEnd(benchmark::State& state) {
    double drift = 0;
    BoundDashboard dashboard([&drift](const ReportRequest&) { return busyReport(drift += 0.5); });
    ZQViviviViewModel& vm = *dashboard.vm;
    DashboardWindow& window = *dashboard.window;
    vm.refresh();
    dashboard.executor.runAll();
    QCoreApplication::processEvents();
    QLineEdit* field = window.content()->processTable()->searchField();
    field->setFocus();
    field->setText(QStringLiteral("helper-1"));
    QCoreApplication::processEvents();
    PaintCounter counter(&window);
    counter.watchCards(window.content()->metricsRow());

    int i = 0;
    for (auto _ : state) {
        // One key each time: "2" after "helper-1", then Backspace.
        const bool add = ++i % 2 == 1;
        QKeyEvent press(QEvent::KeyPress, add ? Qt::Key_2 : Qt::Key_Backspace, Qt::NoModifier,
                        add ? QStringLiteral("2") : QString());
        QCoreApplication::sendEvent(field, &press);
        QKeyEvent release(QEvent::KeyRelease, add ? Qt::Key_2 : Qt::Key_Backspace, Qt::NoModifier,
                          add ? QStringLiteral("2") : QString());
        QCoreApplication::sendEvent(field, &release);
        QCoreApplication::processEvents();  // the paint of what changed
    }
    if (vm.processFilter() != field->text()) state.SkipWithError("the view model missed the keystroke");
    state.counters["rows"] = double(window.content()->processTable()->processRows().size());
    state.counters["paints_per_key"] = double(counter.paints) / double(state.iterations());
    state.counters["card_paints_per_key"] = double(counter.cardPaints) / double(state.iterations());
}
BENCHMARK(BM_TypeOneCharacterEndToEnd)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return runOffscreenBenchmarks<QApplication>(argc, argv); }
