// The pictures of the front page (README.md), drawn from what a user's machine shows: a working day
// with a browser, a mail client and an office suite busy, one app pinned, a week of slowdowns
// blamed on them. scripts/refresh-doc-screenshots.sh takes them from here; no test fixture with
// awkward names belongs there.

#include "ui/DashboardTestSupport.h"
#include "ui/FakeTimeline.h"
#include "ui/PopoverTestSupport.h"
#include "ui/dashboard/DashboardWindow.h"
#include "ui/dashboard/ProcessTableSection.h"
#include "ui/popover/MenuBarPopoverView.h"
#include "ui/popover/PopoverProcessRow.h"
#include "ui/timeline/LagTimelineWindow.h"
#include "ui_style/support/UiTestSupport.h"

#include <QApplication>
#include <gtest/gtest.h>

namespace {

using popovertest::Languages;

// One table row feeds both rankings, so an app has the same figures wherever it appears. The two
// rates are in bytes per second: Firefox's 412 * 1024 gives 421,888.
struct App {
    const char* name;
    int64_t pid;
    double cpu;
    double footprintMB;
    double diskRate;
    double net;
};

// What a working afternoon runs, busiest first.
constexpr App apps[] = {
    {"Firefox", 4210, 86.4, 2310, 0, 412 * 1024},
    {"Thunderbird", 5120, 23.1, 940, 180 * 1024, 96 * 1024},
    {"LibreOffice Writer", 6031, 12.8, 610, 0, 0},
    {"GNOME Software", 2233, 7.5, 420, 2.1e6, 38 * 1024},
    {"Visual Studio Code", 7304, 5.2, 1180, 0, 0},
    {"Spotify", 3871, 3.9, 530, 0, 160 * 1024},
    {"Files", 1904, 1.2, 210, 0, 0},
    {"Terminal", 1650, 0.6, 95, 0, 0},
    {"Evolution Data Server", 1422, 0.4, 140, 0, 0},
    {"Calendar", 2511, 0.2, 120, 0, 0},
};

// Starts from the shared busy report and replaces its apps, so any field not assigned here keeps
// that fixture's value.
HealthReport workingAfternoon() {
    HealthReport r = popovertest::busyReport();
    r.topCPU.clear();
    r.topMEM.clear();
    for (const App& a : apps) {
        // Each app becomes a family of two processes, its pid and the next one, such as 4210 and
        // 4211. Pids in the table must therefore stay at least two apart.
        ZQProcessInfo p = dashtest::family(a.pid, QString::fromUtf8(a.name), a.cpu, a.footprintMB, {a.pid, a.pid + 1},
                                           {QString::fromUtf8(a.name)});
        p.diskBytesPerSec = a.diskRate;
        // The footprint doubles as the disk total, in bytes. The cast comes first because a double
        // cannot be shifted, and 2310 << 20 would overflow 32 signed bits.
        p.diskCumulativeBytes = uint64_t(a.footprintMB) << 20;
        p.netBytesPerSec = a.net;
        r.topCPU.push_back(p);
        r.topMEM.push_back(p);
    }
    // Only the memory list needs sorting, as the table is already in CPU order. Visual Studio
    // Code, fifth by CPU, moves up to second with 1180 MB.
    std::sort(r.topMEM.begin(), r.topMEM.end(), [](const ZQProcessInfo& a, const ZQProcessInfo& b) {
        return a.footprintMB > b.footprintMB;
    });
    // These figures are the table's rates divided by 1024: 412 for Firefox, 160 for Spotify.
    r.netApps = {AppNetUsage{QStringLiteral("Firefox"), 412, 38}, AppNetUsage{QStringLiteral("Spotify"), 160, 4}};
    // One pinned app is running, with the table's 23.1 % CPU, and one has no processes, so both
    // kinds are covered.
    r.watchedApps = {dashtest::pinnedApp(QStringLiteral("Thunderbird"), QStringLiteral("Thunderbird"), {5120, 5121, 5122}, 23.1),
                     dashtest::pinnedApp(QStringLiteral("Slack"), QString(), {})};
    r.peripherals = {PeripheralBatteryItem{QStringLiteral("MX Master 3"), 80, true},
                     PeripheralBatteryItem{QStringLiteral("Keychron K2"), 45, false}};
    return r;
}

const QStringList pins{QStringLiteral("Thunderbird"), QStringLiteral("Slack")};

// Language and appearance are set before any window is built. Each picture then follows the same
// order: show, drain events, assert that there is content, grab. The asserts stop the test before
// an empty window is saved.
TEST(DocScreenshots, PopoverMainWindowAndTimelineOfAWorkingDay) {
    Languages languages(AppLanguage::en);
    uitest::useAppearance(Appearance::light);

    popovertest::PopoverState popoverState(workingAfternoon());
    MenuBarPopoverView popover(popoverState.snap, popoverState.menuBarState, languages.controller);
    popover.show();
    uitest::drainEvents();
    // Has to be fatal, since front() on an empty list is undefined.
    ASSERT_FALSE(popover.processRows().empty());
    EXPECT_EQ(popover.processRows().front()->process().displayName, QStringLiteral("Firefox"));
    ASSERT_TRUE(popover.grab().save(popovertest::outputPath("doc_popover_en.png")));

    // A week of slowdowns, blamed on the same apps.
    timelinetest::FakeTimeline fake;
    const LagCulprit culprits[] = {
        LagCulprit(QStringLiteral("Firefox"), 4210, 14, 62, 2400ull << 20, true),
        LagCulprit(QStringLiteral("LibreOffice Writer"), 6031, 2, 48, 1300ull << 20, true),
        LagCulprit(QStringLiteral("Thunderbird"), 5120, 4, 21, 940ull << 20, true),
        LagCulprit(QStringLiteral("cargo"), 9001, 9, 91.5, 820ull << 20, false),
    };
    size_t n = 0;
    for (LagEvent& e : fake.events) {
        // Read before the clear below, so an event without culprits stays without. Others get one
        // or two in turn: event 0 gets Firefox, event 1 LibreOffice Writer and Thunderbird, and
        // event 3 wraps round to cargo and Firefox.
        const size_t count = e.culprits.empty() ? 0 : 1 + n % 2;
        e.culprits.clear();
        for (size_t i = 0; i < count; ++i) e.culprits.push_back(culprits[(n + i) % 4]);
        ++n;
    }

    popovertest::PopoverState windowState(dashtest::healthyReport());
    dashtest::FakeDesktop desktop;
    DashboardWindow window(windowState.menuBarState, languages.controller, desktop.actions());
    const HealthReport report = workingAfternoon();
    window.setPinnedApps(pins);
    window.setReport(report, report.netApps);
    // The last day's events, as the main window's row of the timeline counts them.
    std::vector<LagEvent> lastDay;
    // Counts back from the fixture's end, not from the clock, so the selection is the same on any
    // day. The copies are made after the culprits were replaced and carry the new names.
    for (const LagEvent& e : fake.events)
        if (e.t >= timelinefixture::historyEnd().addDays(-1)) lastDay.push_back(e);
    window.setTimeline({}, lastDay);
    window.resize(DashboardWindow::defaultWindowSize);
    window.show();
    uitest::drainEvents();
    ProcessTableSection* table = window.content()->processTable();
    ASSERT_FALSE(table->pinnedRows().empty());
    ASSERT_GE(table->processRows().size(), 5u);
    ASSERT_TRUE(window.grab().save(popovertest::outputPath("doc_main_window_en.png")));

    LagTimelineWindow timeline(fake, languages.controller);
    fake.window = &timeline;
    timeline.resize(880, 900);
    timeline.show();
    timeline.choose({TimelineRangePreset::days7, std::nullopt, std::nullopt});
    uitest::drainEvents();
    ASSERT_FALSE(timeline.cards().empty());
    ASSERT_TRUE(timeline.grab().save(popovertest::outputPath("doc_timeline_en.png")));
}

}  // namespace
