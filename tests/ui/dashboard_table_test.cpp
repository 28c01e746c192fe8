/*
 * Checks the dashboard's process table at three depths: the functions that turn a HealthReport
 * into rows and cell texts, the row widgets that draw one family or pinned app, and the section
 * that keeps those widgets in step with each report. A hand-built or canned report goes in, and
 * the tests read back PIDs, texts, colours, signals and widget pointers. Widget tests set the
 * language before they build a widget, and those that look at scrolling or paints drain the event
 * queue first. Helpers between the tests log signals, count widget events and measure drawn
 * pixels.
 */
#include "processes/PinnedAppsLogic.h"
#include "ui/DashboardTestSupport.h"
#include "ui/MenuTestSupport.h"
#include "ui/common/AppListPlaceholders.h"
#include "ui/common/TextLabel.h"
#include "ui/common/Widgets.h"
#include "ui/dashboard/PinnedAppRow.h"
#include "ui/dashboard/ProcessRow.h"
#include "ui/dashboard/ProcessTableRows.h"
#include "ui/dashboard/ProcessTableSection.h"
#include "ui_style/DashPalette.h"

#include <QEnterEvent>
#include <QLineEdit>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>

#include <map>
#include <set>

namespace {

using dashtest::family;
using dashtest::pinnedApp;
using popovertest::Languages;

// Reduces rows to their PIDs in order, so one comparison checks both which families were kept and
// how they were sorted.
std::vector<int64_t> pids(const std::vector<ZQProcessInfo>& rows) {
    std::vector<int64_t> out;
    for (const ZQProcessInfo& r : rows) out.push_back(r.pid);
    return out;
}

// --- rows as pure functions -----------------------------------------------------------------

TEST(ProcessTableRows, MergesTheListsOncePerFamilySortsAndCuts) {
    HealthReport r;
    // CPU falls from 30 to 1 as the PID rises while memory stays at 10, so a CPU sort gives back
    // the input order and a memory sort has ties to break.
    for (int i = 0; i < 30; ++i) r.topCPU.push_back(family(100 + i, QStringLiteral("a%1").arg(i), 30 - i, 10));
    // PID 100 is in both lists. Its second row, with CPU 99, would lead the CPU sort as well, so
    // it is the name and not the PID that tells which row was kept.
    r.topMEM = {family(100, QStringLiteral("dup"), 99, 5000), family(500, QStringLiteral("big"), 0.1, 9000)};
    const auto byCPU = ProcessTableRows::rows(r, QString(), ProcessSortKey::cpu, {});
    ASSERT_EQ(byCPU.size(), 20u);
    EXPECT_EQ(byCPU.front().pid, 100);
    EXPECT_EQ(byCPU.front().displayName, QStringLiteral("a0"));  // the first list's row wins
    const auto byMemory = ProcessTableRows::rows(r, QStringLiteral("   "), ProcessSortKey::memory, {});
    ASSERT_EQ(byMemory.size(), 20u);  // spaces only: as without a search
    // PID 500 has the highest memory, 9000, though its CPU of 0.1 leaves it outside the first 20
    // by CPU: the cut to 20 comes after the sort, not before.
    EXPECT_EQ(byMemory.front().pid, 500);
    // Equal memory: ascending PID.
    EXPECT_EQ(byMemory[1].pid, 100);
    EXPECT_EQ(byMemory[2].pid, 101);
}

TEST(ProcessTableRows, DiskSortPutsCurrentRatesFirstThenTotalsThenPIDs) {
    HealthReport r;
    auto withDisk = [](int64_t pid, double rate, uint64_t total) {
        ZQProcessInfo p = family(pid, QStringLiteral("p"), 0, 1);
        p.diskBytesPerSec = rate;
        p.diskCumulativeBytes = total;
        return p;
    };
    // PIDs 3 and 2 lead with rates of 500 and 10. The others have no usable rate and go by total:
    // 4 with 5000, then 1 and 6 tied at 900 and split by PID, then 5 with 100. Comparing a NaN
    // directly would break the strict weak ordering a sort relies on, so the rate has to be made
    // an ordinary number first.
    r.topDISK = {withDisk(1, 0, 900), withDisk(2, 10, 0), withDisk(3, 500, 0), withDisk(4, 0, 5000),
                 withDisk(5, std::nan(""), 100), withDisk(6, 0, 900)};
    EXPECT_EQ(pids(ProcessTableRows::rows(r, QString(), ProcessSortKey::disk, {})),
              (std::vector<int64_t>{3, 2, 4, 1, 6, 5}));
}

TEST(ProcessTableRows, TheKeepTestBySearchTextAndPinnedFamilies) {
    HealthReport r;
    r.topCPU = {family(10, QStringLiteral("Café Reader"), 5, 1, {10, 11}, {QStringLiteral("reader-helper")}),
                family(20, QStringLiteral("App 1234"), 4, 1, {20, 21}),
                family(30, QStringLiteral("Busy"), 90, 1, {30, 1234}),
                family(40, QStringLiteral("Lonely"), 1, 1)};
    const std::vector<ZQWatchedAppInfo> pinBusy{pinnedApp(QStringLiteral("Busy"), QStringLiteral("Busy"), {30, 1234})};
    struct Case {
        QString filter;
        std::vector<ZQWatchedAppInfo> pinned;
        std::vector<int64_t> expected;
    };
    // The text 1234 is part of one name (App 1234, PID 20) and a member PID of Busy, so the
    // numeric cases show which one counts: the answer is 30, not 20. With Busy pinned the same
    // search finds nothing, because a pinned family stays out of the process rows during a search
    // too.
    const std::vector<Case> cases{
        {QString(), {}, {30, 10, 20, 40}},
        {QString(), pinBusy, {10, 20, 40}},                // a pinned family shows only as its pinned row
        {QStringLiteral("cafe"), {}, {10}},                 // case and diacritics ignored
        {QStringLiteral("HELPER"), {}, {10}},               // member names count
        {QStringLiteral(" 1234 "), {}, {30}},               // a number: member PIDs only, not names
        {QStringLiteral("1234"), pinBusy, {}},
        {QStringLiteral("40"), {}, {40}},                   // no members: the PID itself
        {QStringLiteral("nothing"), {}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pids(ProcessTableRows::rows(r, c.filter, ProcessSortKey::cpu, c.pinned)), c.expected)
            << c.filter.toStdString();
    }
}

TEST(ProcessTableRows, TheReportsMatchesJoinOnlyForExactlyTheTextInTheField) {
    HealthReport r;
    r.topCPU = {family(1, QStringLiteral("Mail"), 5, 1)};
    for (int i = 0; i < 70; ++i) r.filterMatches.push_back(family(100 + i, QStringLiteral("mail helper %1").arg(i), 1, 1));
    // The query these matches were collected for; they may join the rows only while the trimmed
    // search text equals it.
    r.filterQuery = QStringLiteral("mail");
    // Mail and the 70 matches make 71 candidates, cut to 50: a search has a wider limit than the
    // 20 rows of the plain list. The spaces around the text are trimmed before it is compared with
    // the query.
    EXPECT_EQ(ProcessTableRows::rows(r, QStringLiteral(" mail "), ProcessSortKey::cpu, {}).size(), 50u);
    // The 70 matches contain "mai" as well, but they answer another query, so just the top lists
    // are searched and Mail is left.
    EXPECT_EQ(pids(ProcessTableRows::rows(r, QStringLiteral("mai"), ProcessSortKey::cpu, {})),
              std::vector<int64_t>{1});
}

TEST(ProcessTableRows, StripesRunOnFromThePinnedRows) {
    // A row is striped when the two numbers add up to an odd one: 0 + 1 and 1 + 0 are striped, 0 +
    // 0 and 1 + 1 are plain. Counting the pinned rows in keeps the pattern alternating where the
    // pinned rows end and the process rows begin.
    EXPECT_FALSE(ProcessTableRows::striped(0, 0));
    EXPECT_TRUE(ProcessTableRows::striped(0, 1));
    EXPECT_TRUE(ProcessTableRows::striped(1, 0));
    EXPECT_FALSE(ProcessTableRows::striped(1, 1));
}

TEST(ProcessTableRows, PinningFromTheSearchUsesTheMatchesOfTheCurrentTextOnly) {
    HealthReport r;
    r.topCPU = {family(5, QStringLiteral("Notes"), 3, 1), family(6, QStringLiteral("Terminal"), 2, 1, {6, 7},
                                                                     {QStringLiteral("zsh")})};
    const auto target = [&](const QString& filter) {
        return ProcessTableRows::pinTarget(r, filter, ProcessSortKey::cpu, {});
    };
    EXPECT_EQ(target(QStringLiteral("  ")), std::nullopt);

    r.filterQuery = QStringLiteral("code");
    // All three have CPU 1, so they rank by PID: Visual Studio, Codex Pro, Code. Visual Studio
    // ranks first but has the text in a member's name only, so a family whose own name contains it
    // goes ahead.
    r.filterMatches = {family(1, QStringLiteral("Visual Studio"), 1, 1, {1, 2}, {QStringLiteral("code-helper")}),
                       family(2, QStringLiteral("Codex Pro"), 1, 1), family(3, QStringLiteral("Code"), 1, 1)};
    // The first name that contains the text wins, an exact match further down does not.
    EXPECT_EQ(target(QStringLiteral("code")), QStringLiteral("Codex Pro"));
    r.filterMatches = {r.filterMatches.front()};
    // Found by a member's name only: the family's name is pinned, not the text.
    EXPECT_EQ(target(QStringLiteral(" code ")), QStringLiteral("Visual Studio"));

    // The report's matches belong to "code": for "zsh" they would pin the wrong app.
    EXPECT_EQ(target(QStringLiteral("zsh")), QStringLiteral("Terminal"));
    // The query is still "code" here, so these searches use the top lists alone. When no row there
    // matches either, the typed text itself becomes the pin, which allows pinning an app that is
    // not running.
    EXPECT_EQ(target(QStringLiteral("note")), QStringLiteral("Notes"));
    EXPECT_EQ(target(QStringLiteral("Not Running App")), QStringLiteral("Not Running App"));
}

// The table shows the pinned rows by the list's own rule, the one the view model shows them by: the
// query as an entry holds it (one line, trimmed), against each entry without regard to case.
TEST(ProcessTableRows, VisiblePinnedAppsFollowThePinnedListAtOnce) {
    // The trailing space and the tab test the clean-up of a query: "Mail " must meet the entry
    // "Mail", and the tab must count as the space in "Fire fox".
    const std::vector<ZQWatchedAppInfo> watched{pinnedApp(QStringLiteral("Mail "), QStringLiteral("Mail"), {1}),
                                                pinnedApp(QStringLiteral("Slack"), QString(), {}),
                                                pinnedApp(QStringLiteral("Fire\tfox"), QString(), {})};
    const auto visible = ProcessTableRows::visiblePinnedApps(watched, {QStringLiteral("slack"), QStringLiteral("Mail")});
    ASSERT_EQ(visible.size(), 2u);
    EXPECT_EQ(ProcessTableRows::visiblePinnedApps(watched, {QStringLiteral("SLACK")}).front().query, QStringLiteral("Slack"));
    EXPECT_TRUE(ProcessTableRows::visiblePinnedApps(watched, {}).empty());
    const QStringList lists[] = {{"Fire fox"}, {" slack"}, {"mail", "FIRE FOX"}, {}};
    for (const QStringList& list : lists) {
        const auto shown = ProcessTableRows::visiblePinnedApps(watched, list);
        const auto byTheList = PinnedAppsLogic::stillPinned(watched, list);
        ASSERT_EQ(shown.size(), byTheList.size()) << list.join(u',').toStdString();
        for (size_t i = 0; i < shown.size(); ++i) EXPECT_EQ(shown[i].query, byTheList[i].query);
    }
    EXPECT_EQ(ProcessTableRows::visiblePinnedApps(watched, {QStringLiteral("Fire fox")}).size(), 1u);
}

TEST(ProcessTableRows, CellTextsPerSortAndState) {
    Languages zh;
    ZQProcessInfo p = family(77, QStringLiteral("Idle"), 80.0, 2048);
    // A total of 5 MB without a current rate: under the disk sort the column shows the total,
    // under another sort the rate of zero. With no total either, the disk sort shows the zero rate
    // too.
    p.diskCumulativeBytes = 5 * 1048576;
    EXPECT_EQ(ProcessTableRows::processCells(p, ProcessSortKey::disk).disk, QStringLiteral("5.0 MB"));
    EXPECT_EQ(ProcessTableRows::processCells(p, ProcessSortKey::cpu).disk, QStringLiteral("0 KB/s"));
    p.diskCumulativeBytes = 0;
    EXPECT_EQ(ProcessTableRows::processCells(p, ProcessSortKey::disk).disk, QStringLiteral("0 KB/s"));
    EXPECT_EQ(ProcessTableRows::processCells(p, ProcessSortKey::cpu).cpu, QStringLiteral("80.0"));
    EXPECT_EQ(ProcessTableRows::processCells(p, ProcessSortKey::cpu).activateHelp,
              QStringLiteral("切换至该应用 · 用户: user · PID 77"));
    EXPECT_EQ(ProcessTableRows::oneDecimal(std::nan("")), QStringLiteral("0.0"));

    // An empty display name and no PIDs make an app that is not running: its name falls back to
    // the query and the four figures become dashes. Disk and network still have a help text,
    // memory has none.
    ZQWatchedAppInfo off = pinnedApp(QStringLiteral("Slack"), QString(), {});
    const auto offCells = ProcessTableRows::pinnedCells(off, ProcessSortKey::disk);
    EXPECT_EQ(offCells.name, QStringLiteral("Slack"));
    EXPECT_EQ(offCells.state, QStringLiteral("未运行"));
    for (const QString& v : {offCells.cpu, offCells.memory, offCells.disk, offCells.network}) EXPECT_EQ(v, QStringLiteral("–"));
    EXPECT_FALSE(offCells.diskHelp.isEmpty());
    EXPECT_FALSE(offCells.networkHelp.isEmpty());
    EXPECT_TRUE(offCells.memoryHelp.isEmpty());

    ZQWatchedAppInfo on = pinnedApp(QStringLiteral("firefox"), QStringLiteral("Firefox"), {9}, 230.55);
    on.totalDiskCumulativeBytes = 5 * 1048576;
    EXPECT_EQ(ProcessTableRows::pinnedCells(on, ProcessSortKey::disk).disk, QStringLiteral("5.0 MB"));
    EXPECT_EQ(ProcessTableRows::pinnedCells(on, ProcessSortKey::memory).disk, QStringLiteral("0 KB/s"));
    EXPECT_EQ(ProcessTableRows::pinnedCells(on, ProcessSortKey::cpu).cpu, QStringLiteral("230.6"));
    EXPECT_EQ(ProcessTableRows::pinnedCells(on, ProcessSortKey::cpu).state, QStringLiteral("（1 个进程）"));
    // A second language guard over the first: from here on the same cells resolve in English. The
    // number of family PIDs chooses between singular and plural, so a PID is added between the two
    // reads.
    Languages en(AppLanguage::en);
    const QString one = ProcessTableRows::pinnedCells(on, ProcessSortKey::cpu).state;
    on.familyPIDs = {9, 10};
    const QString two = ProcessTableRows::pinnedCells(on, ProcessSortKey::cpu).state;
    EXPECT_EQ(one, QStringLiteral("(1 process)"));
    EXPECT_EQ(two, QStringLiteral("(2 processes)"));
}

// --- rows as widgets ------------------------------------------------------------------------

void hover(QWidget* w) {
    // A synthetic enter event, delivered at once by sendEvent. The real pointer does not move and
    // no leave event follows, so the widget stays hovered until something else clears it.
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QApplication::sendEvent(w, &enter);
}

TEST(ProcessRowWidget, EmphasisColoursHoverAndTheMenuActions) {
    Languages zh;
    ProcessRow row;
    // CPU 30.0 is drawn in the warning colour and 29.9, set further down, is not, so the two
    // values sit on either side of the threshold.
    ZQProcessInfo p = family(42, QStringLiteral("Renderer & Co"), 30.0, 512);
    row.setContent(p, ProcessSortKey::cpu, true);
    EXPECT_EQ(row.cpuCell()->color(), DashPalette::warning());
    EXPECT_EQ(row.cpuCell()->font().weight(), QFont::Medium);
    EXPECT_EQ(row.memoryCell()->font().weight(), QFont::Normal);
    EXPECT_NEAR(row.memoryCell()->color().light().alphaF(), 0.8, 0.01);
    EXPECT_EQ(row.backgroundColor(), DashPalette::rowAlt().resolved());
    EXPECT_EQ(row.firstButton()->opacity(), ProcessRowBase::restingActionOpacity);
    hover(&row);
    EXPECT_EQ(row.backgroundColor(), DashPalette::rowHover().resolved());  // hover beats the stripe
    EXPECT_EQ(row.firstButton()->opacity(), 1.0);

    p.cpu = 29.9;
    row.setContent(p, ProcessSortKey::memory, true);
    EXPECT_EQ(row.cpuCell()->color().light().rgb(), DashPalette::primaryText().light().rgb());
    EXPECT_EQ(row.memoryCell()->font().weight(), QFont::Medium);
    EXPECT_TRUE(row.hovered());  // a new report keeps the hover

    QStringList log;
    QObject::connect(&row, &ProcessRow::activateRequested, [&](const ZQProcessInfo& x) { log << "activate " + x.displayName; });
    QObject::connect(&row, &ProcessRow::pinRequested, [&](const QString& n) { log << "pin " + n; });
    QObject::connect(&row, &ProcessRow::revealRequested, [&](const ZQProcessInfo& x) { log << "reveal " + x.displayName; });
    QObject::connect(&row, &ProcessRow::contextMenuRequested, [&](const ZQProcessInfo& x) { log << "menu " + x.displayName; });
    p.displayName = QStringLiteral("Renderer 2");
    row.setContent(p, ProcessSortKey::memory, true);
    EXPECT_EQ(menutest::rightClick(&row), nullptr) << "the table opens the menu, not the row";
    row.firstButton()->click();
    row.secondButton()->click();
    // No "activate" entry appears: the right click and the two buttons must not count as a click
    // on the row itself. The names show that each signal carries the latest content, set after the
    // connections were made.
    EXPECT_EQ(log, (QStringList{"menu Renderer 2", "pin Renderer 2", "reveal Renderer 2"}));
}

TEST(PinnedAppRowWidget, RunningAndNotRunning) {
    Languages zh;
    PinnedAppRow row;
    row.setContent(pinnedApp(QStringLiteral("Slack"), QString(), {}), ProcessSortKey::cpu);
    EXPECT_EQ(row.nameLabel()->text(), QStringLiteral("Slack"));
    EXPECT_EQ(row.stateLabel()->text(), QStringLiteral("未运行"));
    EXPECT_FALSE(row.secondButton()->isEnabled());
    EXPECT_TRUE(row.firstButton()->isEnabled());
    EXPECT_NEAR(row.backgroundColor().alphaF(), PinnedAppRow::tintOpacity, 0.002);

    int activations = 0;
    std::vector<QString> unpinned;
    QObject::connect(&row, &PinnedAppRow::activateRequested, [&] { ++activations; });
    QObject::connect(&row, &PinnedAppRow::unpinRequested, [&](const QString& q) { unpinned.push_back(q); });
    row.firstButton()->click();
    EXPECT_EQ(unpinned, std::vector<QString>{QStringLiteral("Slack")});

    // The same widget goes from not running to running. A row is refilled, not rebuilt, so
    // whatever the first content switched off has to be switched on again.
    row.setContent(pinnedApp(QStringLiteral("firefox"), QStringLiteral("Firefox"), {1, 2, 3}, 12.5), ProcessSortKey::cpu);
    EXPECT_EQ(row.nameLabel()->text(), QStringLiteral("Firefox"));
    EXPECT_EQ(row.stateLabel()->text(), QStringLiteral("（3 个进程）"));
    EXPECT_TRUE(row.secondButton()->isEnabled());
    std::vector<ZQWatchedAppInfo> menus;
    QObject::connect(&row, &PinnedAppRow::contextMenuRequested, [&](const ZQWatchedAppInfo& a) { menus.push_back(a); });
    menutest::rightClick(&row);
    ASSERT_EQ(menus.size(), 1u);
    EXPECT_EQ(menus[0].query, QStringLiteral("firefox"));
    EXPECT_EQ(activations, 0);
    EXPECT_EQ(row.memoryCell()->toolTip(), QStringLiteral("常驻 RSS: 910.0 MB"));
}

// --- the section ----------------------------------------------------------------------------

struct SectionLog {
    std::vector<QString> pins;
    std::vector<QString> filters;
    std::vector<ProcessSortKey> sorts;

    // The lambdas hold this object's address and are connected without a context object, so the
    // log must not be copied or moved, and it has to stay alive for as long as the section may
    // emit.
    explicit SectionLog(ProcessTableSection& s) {
        QObject::connect(&s, &ProcessTableSection::pinRequested, [this](const QString& n) { pins.push_back(n); });
        QObject::connect(&s, &ProcessTableSection::filterEdited, [this](const QString& f) { filters.push_back(f); });
        QObject::connect(&s, &ProcessTableSection::sortRequested, [this](ProcessSortKey k) { sorts.push_back(k); });
    }
};

TEST(ProcessTableSectionWidget, UpdatesRowsInPlaceKeepingHoverAndScroll) {
    Languages zh;
    ProcessTableSection section;
    section.resize(900, 400);
    section.show();
    HealthReport report = dashtest::busyTableReport();
    section.setState(report, dashtest::busyPins, ProcessSortKey::cpu, QString());
    uitest::drainEvents();
    ASSERT_EQ(section.pinnedRows().size(), 2u);
    ASSERT_EQ(section.processRows().size(), 20u);
    // Two pinned rows: the stripes run on, so the second process row is the first striped.
    EXPECT_FALSE(section.processRows().at(0)->striped());
    EXPECT_TRUE(section.processRows().at(1)->striped());
    EXPECT_FALSE(section.skeleton()->isVisibleTo(&section));

    QScrollBar* bar = section.scrollArea()->verticalScrollBar();
    bar->setValue(bar->maximum() / 2);
    const int scrolled = bar->value();
    ASSERT_GT(scrolled, 0);
    ProcessRow* third = section.processRows().at(2);
    const int64_t thirdPID = third->process().pid;
    hover(third);

    // The next report: every value changes, the order stays.
    for (auto* list : {&report.topCPU, &report.topMEM})
        for (ZQProcessInfo& p : *list) p.footprintMB += 1;
    // Adding 1 to each footprint changes every row but not the CPU order in use, so the section
    // has to refill the rows where they stand.
    section.setReport(report);
    uitest::drainEvents();
    EXPECT_EQ(section.processRows().at(2), third);
    EXPECT_EQ(third->process().pid, thirdPID);
    EXPECT_TRUE(third->hovered());
    EXPECT_EQ(bar->value(), scrolled);

    // A re-sort reorders the same widgets.
    const std::vector<ProcessRow*> before = section.processRows();
    section.setSort(ProcessSortKey::memory);
    const std::vector<ProcessRow*> after = section.processRows();
    EXPECT_EQ(std::set<ProcessRow*>(before.begin(), before.end()).size(), 20u);
    int reused = 0;
    for (ProcessRow* r : after) reused += std::count(before.begin(), before.end(), r);
    // The first 20 by memory need not be the same families as the first 20 by CPU, so the test
    // asks that a good part of the widgets return, not all.
    EXPECT_GT(reused, 10);
    EXPECT_TRUE(section.columnHeader(ProcessSortKey::memory)->current());
    EXPECT_FALSE(section.columnHeader(ProcessSortKey::cpu)->current());
    EXPECT_EQ(section.sortPicker()->selectedIndex(), 1);
}

// Looks through topCPU first, since the merge keeps the first list's row for a PID that is in
// both. The pointer leads into the report's own vector, so a later push_back or erase on that list
// may leave it dangling. A PID in neither list gives null, which the callers here do not check.
ZQProcessInfo* familyIn(HealthReport& report, int64_t pid) {
    for (auto* list : {&report.topCPU, &report.topMEM})
        for (ZQProcessInfo& p : *list)
            if (p.pid == pid) return &p;
    return nullptr;
}

// A section on screen, tall enough for every row, over `report`.
struct TableOnScreen {
    explicit TableOnScreen(const HealthReport& report) {
        // The height matters to the paint checks: a row scrolled out of view gets no paint event
        // and would pass for unchanged.
        section.resize(900, 700);
        section.show();
        section.setState(report, {}, ProcessSortKey::cpu, QString());
        uitest::drainEvents();
    }
    // Members are built in this order and destroyed in reverse, so the language is set before the
    // section makes its texts and stays set until the section is gone.
    Languages zh;
    ProcessTableSection section;
};

// Shows, hides and paints of the widgets it watches.
class WidgetEvents : public QObject {
public:
    // Counting starts here, so build this after draining the queue and just before the change
    // under test. Rows created later are not watched, and Qt drops the filter when this object is
    // destroyed.
    explicit WidgetEvents(const std::vector<ProcessRow*>& rows) {
        for (ProcessRow* row : rows) row->installEventFilter(this);
    }
    std::map<QObject*, int> shows, hides, paints;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) ++shows[watched];
        if (event->type() == QEvent::Hide) ++hides[watched];
        if (event->type() == QEvent::Paint) ++paints[watched];
        // Passes the event on: the rows must still show, hide and paint as usual while they are
        // counted.
        return false;
    }
};

// A family that leaves hands its row, where it stands, to one that comes: no row is hidden or
// shown (each costs the window system a round trip), and rows that keep their place and figures
// are not painted. A list that grows paints the new row only.
TEST(ProcessTableSectionWidget, FamiliesComeAndGoWithoutRowsShownOrHidden) {
    HealthReport report = dashtest::busyTableReport(12);
    TableOnScreen table(report);
    ProcessTableSection& section = table.section;
    const std::vector<ProcessRow*> before = section.processRows();
    ASSERT_EQ(before.size(), 12u);
    // Asks the section for its rows on each call, so it finds the widget that holds the PID at
    // that moment. The cast in the last line gives both returns the type ProcessRow*, as a lambda
    // with a deduced return type needs.
    const auto rowOf = [&](int64_t pid) {
        for (ProcessRow* row : section.processRows())
            if (row->process().pid == pid) return row;
        return static_cast<ProcessRow*>(nullptr);
    };
    ProcessRow* leaving = rowOf(1060);
    ASSERT_TRUE(leaving);

    // The family of PID 1060 exits, a quieter one comes last, and the third and fourth trade places.
    for (auto* list : {&report.topCPU, &report.topMEM})
        std::erase_if(*list, [](const ZQProcessInfo& p) { return p.pid == 1060; });
    report.topCPU.push_back(family(5000, QStringLiteral("Newcomer"), 1, 10));
    // Done after the push_back, because growing topCPU may move its elements and invalidate
    // pointers taken earlier.
    std::swap(familyIn(report, 1020)->cpu, familyIn(report, 1030)->cpu);
    WidgetEvents events(before);
    section.setReport(report);
    uitest::drainEvents();

    const std::vector<ProcessRow*> after = section.processRows();
    EXPECT_EQ(std::set<ProcessRow*>(after.begin(), after.end()), std::set<ProcessRow*>(before.begin(), before.end()));
    EXPECT_EQ(rowOf(5000), leaving);
    EXPECT_TRUE(events.shows.empty());
    EXPECT_TRUE(events.hides.empty());
    // These places keep both their family and its figures. Place 2 now shows one of the two
    // families that traded places, so it has to be painted.
    for (const size_t place : {0u, 1u, 4u, 5u}) EXPECT_FALSE(events.paints.count(after[place])) << place;
    EXPECT_TRUE(events.paints.count(after[2]));

    // One more family, last: only its row is painted.
    report.topCPU.push_back(family(5010, QStringLiteral("Later"), 0.5, 10));
    // Watches the twelve rows that were already there. The new family's CPU of 0.5 sorts below the
    // others, so no old row moves and none may be painted.
    WidgetEvents grown(after);
    section.setReport(report);
    uitest::drainEvents();
    ASSERT_EQ(section.processRows().size(), 13u);
    EXPECT_TRUE(grown.paints.empty());
    EXPECT_TRUE(grown.hides.empty());
}

// The row under the pointer is not handed on when its family leaves: it goes, so the hover passes
// to the row that takes its place, as the pointer would find it.
TEST(ProcessTableSectionWidget, AHoveredRowWhoseFamilyLeavesIsNotHandedOn) {
    HealthReport report = dashtest::busyTableReport(6);
    TableOnScreen table(report);
    ProcessTableSection& section = table.section;
    ProcessRow* hovered = section.processRows().at(1);
    const int64_t pid = hovered->process().pid;
    hover(hovered);
    for (auto* list : {&report.topCPU, &report.topMEM})
        std::erase_if(*list, [pid](const ZQProcessInfo& p) { return p.pid == pid; });
    report.topCPU.push_back(family(5000, QStringLiteral("Newcomer"), 1, 10));
    section.setReport(report);
    uitest::drainEvents();
    const std::vector<ProcessRow*> rows = section.processRows();
    // The row is out of the list but is still read below, so the section must not delete it
    // outright during the refresh.
    EXPECT_EQ(std::find(rows.begin(), rows.end(), hovered), rows.end());
    EXPECT_FALSE(hovered->isVisible());
    EXPECT_FALSE(hovered->hovered());
}

// A row at the bottom of the list reaches the card's rounded corners: repainted alone, it looks as
// the whole card drawn.
TEST(ProcessTableSectionWidget, ARowRepaintedAtTheCardsCornersLooksAsTheWholeCard) {
    Languages zh;
    ProcessTableSection section;
    section.resize(700, 300);
    section.setState(dashtest::busyTableReport(), {}, ProcessSortKey::cpu, QString());
    section.show();
    uitest::drainEvents();
    QWidget* card = section.scrollArea()->parentWidget();
    QImage whole(card->size(), QImage::Format_ARGB32_Premultiplied);
    whole.fill(Qt::transparent);
    card->render(&whole);
    const QRect viewport = section.scrollArea()->geometry();
    // The first area is the bottom 26 pixel rows at full width, corners included; it starts at
    // bottom - 25 because QRect::bottom() is itself the last row. The second lies away from the
    // corners and shows that a partial paint matches there too.
    for (const QRect& area : {QRect(viewport.left(), viewport.bottom() - 25, viewport.width(), 26),
                              QRect(viewport.left() + 40, viewport.top() + 30, 200, 26)}) {
        QImage part(card->size(), QImage::Format_ARGB32_Premultiplied);
        part.fill(Qt::transparent);
        // render places the region's top left corner at the given offset, so passing the same
        // point lines the two images up. Both start transparent, so a pixel left unpainted shows
        // as a difference.
        card->render(&part, area.topLeft(), QRegion(area));
        EXPECT_EQ(part.copy(area), whole.copy(area)) << area.y();
    }
}

TEST(ProcessTableSectionWidget, RowMenusListTheFamilysAndThePinnedAppsCommands) {
    Languages zh;
    ProcessTableSection section;
    section.show();
    section.setState(dashtest::busyTableReport(), dashtest::busyPins, ProcessSortKey::cpu, QString());
    std::vector<QString> unpinned;
    QObject::connect(&section, &ProcessTableSection::unpinRequested, [&](const QString& q) { unpinned.push_back(q); });
    ASSERT_EQ(section.pinnedRows().size(), 2u);
    const struct {
        QWidget* row;
        QStringList titles;
    } cases[] = {
        {section.processRows().front(), {"切换至该应用", "关注此应用", "在文件管理器中显示"}},
        {section.pinnedRows().front(), {"解除关注", "切换至该应用", "在文件管理器中显示"}},
        {section.pinnedRows().back(), {"解除关注"}},  // Slack, not running
    };
    for (const auto& c : cases) {
        QMenu* menu = menutest::rightClick(c.row);
        ASSERT_TRUE(menu);
        EXPECT_EQ(menu->parent(), nullptr) << "a refresh may take the row away or give it to another family";
        EXPECT_EQ(menutest::titles(*menu), c.titles);
        menutest::closePopups();
    }
    menutest::rightClick(section.pinnedRows().back())->actions().front()->trigger();
    EXPECT_EQ(unpinned, std::vector<QString>{QStringLiteral("Slack")});
    menutest::closePopups();
}

TEST(ProcessTableSectionWidget, SearchingFiltersAtOnceAndReturnPinsAndClears) {
    Languages zh;
    ProcessTableSection section;
    SectionLog log(section);
    section.setState(dashtest::busyTableReport(), dashtest::busyPins, ProcessSortKey::cpu, QString());
    // The section is not shown in this test, so isVisibleTo asks whether the widget would be
    // visible if the section were.
    EXPECT_FALSE(section.pinButton()->isVisibleTo(&section));

    section.searchField()->setText(QStringLiteral("helper-1"));
    // QLineEdit emits textEdited for the user's changes and not for setText, so the test emits it
    // to stand for typing.
    emit section.searchField()->textEdited(QStringLiteral("helper-1"));
    EXPECT_EQ(log.filters.back(), QStringLiteral("helper-1"));
    EXPECT_TRUE(section.pinButton()->isVisibleTo(&section));
    EXPECT_TRUE(section.clearButton()->isVisibleTo(&section));
    // helper-1, helper-10 … helper-19 (all typed at once: no refresh needed).
    EXPECT_EQ(section.processRows().size(), 11u);
    emit section.searchField()->returnPressed();
    // The search text is a member's name, so the pin takes the name of the family found first, App
    // 1. Return then empties the field, and the empty filter is announced as an edit would be.
    EXPECT_EQ(log.pins, std::vector<QString>{QStringLiteral("App 1")});
    EXPECT_EQ(section.searchField()->text(), QString());
    EXPECT_EQ(log.filters.back(), QString());
    EXPECT_EQ(section.processRows().size(), 20u);

    // Nothing found: the not-found line, and Return pins the text itself.
    section.setFilter(QStringLiteral("  Zed  "));
    EXPECT_TRUE(section.notFound()->isVisibleTo(&section));
    EXPECT_FALSE(section.skeleton()->isVisibleTo(&section));
    section.pinButton()->click();
    EXPECT_EQ(log.pins.back(), QStringLiteral("Zed"));

    // Spaces only: the buttons show, Return does nothing, the list is as without a search.
    section.setFilter(QStringLiteral("   "));
    EXPECT_TRUE(section.pinButton()->isVisibleTo(&section));
    emit section.searchField()->returnPressed();
    EXPECT_EQ(log.pins.size(), 2u);
    EXPECT_EQ(section.searchField()->text(), QStringLiteral("   "));
    section.clearButton()->click();
    EXPECT_EQ(section.filter(), QString());
}

// The columns where a label drew ink, in its own coordinates.
std::pair<int, int> inkColumns(QWidget& widget) {
    // Starts transparent and renders with DrawChildren alone, without the window background; a
    // filled background would otherwise count as ink.
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    // Starting values that the first inked pixel replaces. A label without ink gives them back as
    // they are, with first beyond last, and then fails the caller's upper limit for the left edge.
    int first = image.width(), last = -1;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(line[x]) == 0) continue;
            first = std::min(first, x);
            last = std::max(last, x);
        }
    }
    return {first, last};
}

TEST(ProcessTableSectionWidget, NotFoundLineKeepsTheRowPaddingOnBothSides) {
    for (const AppLanguage language : {AppLanguage::zhHans, AppLanguage::en}) {
        Languages languages(language);
        ProcessTableSection section;
        section.setState(dashtest::busyTableReport(), {}, ProcessSortKey::cpu, QStringLiteral("Zed"));
        const QString name = QStringLiteral("dashboard-table-not-found-") + (language == AppLanguage::en ? "en" : "zh");
        dashtest::screenshots(section, QSize(620, 200), name);
        TextLabel* line = section.notFound();
        ASSERT_TRUE(line->isVisibleTo(&section));
        const auto [first, last] = inkColumns(*line);
        EXPECT_GE(first, ProcessTableLayout::horizontalPadding);
        EXPECT_LT(first, ProcessTableLayout::horizontalPadding + 4);
        // Too narrow for the whole text: it ends in "…" inside the right padding.
        line->resize(200, line->height());
        EXPECT_TRUE(line->shownText().endsWith(u'…'));
        EXPECT_LE(inkColumns(*line).second, line->width() - ProcessTableLayout::horizontalPadding);
        EXPECT_GE(inkColumns(*line).first, ProcessTableLayout::horizontalPadding);
    }
}

TEST(ProcessTableSectionWidget, EmptyTableShowsThePlaceholderAndSortControlsAgree) {
    Languages zh;
    ProcessTableSection section;
    SectionLog log(section);
    HealthReport report;
    // Before the first processes: rows to come.
    section.setState(report, {QStringLiteral("Busy")}, ProcessSortKey::cpu, QString());
    EXPECT_TRUE(section.skeleton()->isVisibleTo(&section));
    // The pinned app that runs is the list: nothing stands in for rows under it.
    report.watchedApps = {pinnedApp(QStringLiteral("Busy"), QStringLiteral("Busy"), {1})};
    report.topCPU = {family(1, QStringLiteral("Busy"), 90, 1)};
    section.setState(report, {QStringLiteral("Busy")}, ProcessSortKey::cpu, QString());
    EXPECT_TRUE(section.processRows().empty());
    EXPECT_EQ(section.pinnedRows().size(), 1u);
    EXPECT_FALSE(section.skeleton()->isVisibleTo(&section));

    // Unpinning takes the row away at once and the family returns among the process rows.
    section.setPinnedQueries({});
    EXPECT_TRUE(section.pinnedRows().empty());
    ASSERT_EQ(section.processRows().size(), 1u);
    EXPECT_FALSE(section.processRows().front()->striped());

    section.columnHeader(ProcessSortKey::disk)->click();
    EXPECT_EQ(section.sortPicker()->selectedIndex(), 2);
    // Asking for the sort already in use is still passed on, so the log below holds disk twice.
    section.columnHeader(ProcessSortKey::disk)->click();
    EXPECT_EQ(section.sort(), ProcessSortKey::disk);
    emit section.sortPicker()->segmentChosen(3);
    EXPECT_TRUE(section.columnHeader(ProcessSortKey::network)->current());
    EXPECT_EQ(log.sorts, (std::vector<ProcessSortKey>{ProcessSortKey::disk, ProcessSortKey::disk, ProcessSortKey::network}));
}

TEST(DashboardWindowTable, ScreenshotsOfABusyMachine) {
    for (const AppLanguage language : {AppLanguage::zhHans, AppLanguage::en}) {
        Languages languages(language);
        popovertest::PopoverState state(dashtest::healthyReport());
        dashtest::FakeDesktop desktop;
        DashboardWindow window(state.menuBarState, languages.controller, desktop.actions());
        const HealthReport report = dashtest::busyTableReport();
        window.setPinnedApps(dashtest::busyPins);
        window.setReport(report, report.netApps);
        window.show();
        uitest::drainEvents();
        ProcessTableSection* table = window.content()->processTable();
        ASSERT_GE(table->processRows().size(), 3u);
        hover(table->processRows().at(1));
        dashtest::screenshots(window, DashboardWindow::defaultWindowSize,
                              QStringLiteral("dashboard-busy-") + (language == AppLanguage::en ? "en" : "zh"));
        // The name column never shrinks below its minimum; the value columns keep their widths.
        window.resize(DashboardWindow::minimumWindowSize);
        uitest::drainEvents();
        ProcessRow* row = table->processRows().front();
        EXPECT_EQ(row->cpuCell()->width(), ProcessTableLayout::cpuWidth);
        EXPECT_EQ(row->diskCell()->width(), ProcessTableLayout::diskWidth);
    }
}

}  // namespace
