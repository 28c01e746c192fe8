// bench-links: platform localization metrics processes engine ui_style menubar lag report viewmodel ui
// The main window's process table on a busy machine: 2,000 processes in 300 app families, every
// family in each of the four top lists. Applying a new report (rows worked out and the widgets
// updated in place, with the layout pass that follows) and typing one character into the search.

#include "ui/dashboard/ProcessTableRows.h"
#include "ui/dashboard/ProcessTableSection.h"

#include <QApplication>
#include <QLineEdit>
#include <benchmark/benchmark.h>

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

QApplication& app() {
    static int argc = 1;
    static char name[] = "dashboard_table_bench";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication instance(argc, argv);
    return instance;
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
    app();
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
    app();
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

}  // namespace

BENCHMARK_MAIN();
