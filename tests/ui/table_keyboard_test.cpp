// The process table, the popover's app list and the timeline's culprit rows from the keyboard:
// Tab into the list, arrows between rows, Return and the menu key on the focused row's app, and the
// focus kept across refreshes.

#include "ui/DashboardTestSupport.h"
#include "ui/FakeTimeline.h"
#include "ui/MenuTestSupport.h"
#include "ui/PopoverTestSupport.h"
#include "ui/common/Widgets.h"
#include "ui/dashboard/PinnedAppRow.h"
#include "ui/dashboard/ProcessRow.h"
#include "ui/dashboard/ProcessTableSection.h"
#include "ui/popover/MenuBarPopoverView.h"
#include "ui/popover/PopoverProcessRow.h"
#include "ui/timeline/LagTimelineWindow.h"
#include "ui_style/support/UiTestSupport.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollArea>
#include <gtest/gtest.h>

namespace {

using popovertest::Languages;

// A key pressed where the focus is, as the window system delivers it.
void key(int k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* target = QApplication::focusWidget();
    ASSERT_TRUE(target) << "nothing has the focus";
    QKeyEvent down(QEvent::KeyPress, k, modifiers);
    QApplication::sendEvent(target, &down);
    QKeyEvent up(QEvent::KeyRelease, k, modifiers);
    QApplication::sendEvent(target, &up);
    uitest::drainEvents();
}

QWidget* focus() {
    return QApplication::focusWidget();
}

struct BusyWindow {
    explicit BusyWindow(HealthReport r) : state(dashtest::healthyReport()), window(state.menuBarState, zh.controller, desktop.actions()), report(std::move(r)) {
        window.setPinnedApps(dashtest::busyPins);
        refresh();
        window.resize(DashboardWindow::defaultWindowSize);
        window.show();
        window.activateWindow();
        uitest::drainEvents();
        table = window.content()->processTable();
        QObject::connect(table, &ProcessTableSection::activateProcessRequested, table,
                         [this](const ZQProcessInfo& p) { activated << p.displayName; });
        QObject::connect(table, &ProcessTableSection::pinRequested, table, [this](const QString& name) { pinned << name; });
    }
    void refresh() {
        window.setReport(report, report.netApps);
        uitest::drainEvents();
    }
    ProcessRow* rowOf(const QString& name) const {
        for (ProcessRow* row : table->processRows())
            if (row->process().displayName == name) return row;
        return nullptr;
    }
    ZQProcessInfo* familyOf(const QString& name) {
        for (auto* list : {&report.topCPU, &report.topMEM})
            for (ZQProcessInfo& p : *list)
                if (p.displayName == name) return &p;
        return nullptr;
    }

    Languages zh;
    popovertest::PopoverState state;
    dashtest::FakeDesktop desktop;
    DashboardWindow window;
    HealthReport report;
    ProcessTableSection* table = nullptr;
    QStringList activated;
    QStringList pinned;
};

TEST(TableKeyboard, TabEntersTheListOnceAndTheArrowsWalkItsRows) {
    BusyWindow w(dashtest::busyTableReport(22));
    ProcessTableSection* table = w.table;
    const std::vector<PinnedAppRow*> pinnedRows = table->pinnedRows();
    const std::vector<ProcessRow*> rows = table->processRows();
    ASSERT_EQ(pinnedRows.size(), 2u);
    ASSERT_EQ(rows.size(), size_t(ProcessTableLogic::defaultLimit));

    table->searchField()->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(focus(), table->searchField());
    key(Qt::Key_Tab);
    EXPECT_EQ(focus(), pinnedRows.front()) << "the list is entered at its first row";
    key(Qt::Key_Down);
    EXPECT_EQ(focus(), pinnedRows.back());
    key(Qt::Key_Down);
    EXPECT_EQ(focus(), rows.front()) << "from the pinned apps on to the families";
    key(Qt::Key_Up);
    EXPECT_EQ(focus(), pinnedRows.back());
    key(Qt::Key_End);
    EXPECT_EQ(focus(), rows.back());
    QWidget* viewport = table->scrollArea()->viewport();
    EXPECT_TRUE(viewport->rect().contains(QRect(rows.back()->mapTo(viewport, QPoint(0, 0)), rows.back()->size())))
        << "the focused row is scrolled into view";
    key(Qt::Key_Down);
    EXPECT_EQ(focus(), rows.back()) << "the last row stays";

    // Tab leaves the list in one step and Shift+Tab comes back to the row it left.
    key(Qt::Key_Tab);
    ASSERT_TRUE(focus());
    EXPECT_FALSE(qobject_cast<ProcessRowBase*>(focus())) << "one stop for the whole list";
    key(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(focus(), rows.back());
    key(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(focus(), table->searchField());

    // Before the field: the sort segments, each a stop; Space chooses one, the arrows move.
    key(Qt::Key_Backtab, Qt::ShiftModifier);
    SegmentedPicker* picker = table->sortPicker();
    EXPECT_EQ(focus(), picker->segment(picker->count() - 1));
    key(Qt::Key_Left);
    EXPECT_EQ(focus(), picker->segment(picker->count() - 2));
    std::vector<ProcessSortKey> sorts;
    QObject::connect(table, &ProcessTableSection::sortRequested, table, [&](ProcessSortKey s) { sorts.push_back(s); });
    key(Qt::Key_Space);
    EXPECT_EQ(sorts, std::vector<ProcessSortKey>{ProcessSortKey::disk});
}

TEST(TableKeyboard, ReturnAndTheMenuKeyActOnTheFocusedRowsApp) {
    BusyWindow w(dashtest::busyTableReport(22));
    ProcessRow* row = w.table->processRows().at(2);
    const QString name = row->process().displayName;
    row->setFocus(Qt::MouseFocusReason);
    key(Qt::Key_Return);
    EXPECT_EQ(w.activated, QStringList{name});

    // The menu key opens the row's menu; a refresh that hands the row to another app meanwhile
    // leaves the menu acting on the app it was opened for.
    key(Qt::Key_Menu);
    QMenu* menu = menutest::openMenu();
    ASSERT_TRUE(menu);
    EXPECT_EQ(menutest::titles(*menu).size(), 3);
    w.familyOf(name)->cpu = 0.01;
    w.report.topCPU.erase(std::remove_if(w.report.topCPU.begin(), w.report.topCPU.end(),
                                         [&](const ZQProcessInfo& p) { return p.displayName == name; }),
                          w.report.topCPU.end());
    w.report.topMEM.erase(std::remove_if(w.report.topMEM.begin(), w.report.topMEM.end(),
                                         [&](const ZQProcessInfo& p) { return p.displayName == name; }),
                          w.report.topMEM.end());
    w.refresh();
    ASSERT_EQ(menutest::openMenu(), menu);
    menu->actions().at(1)->trigger();  // pin
    EXPECT_EQ(w.pinned, QStringList{name});
    menutest::closePopups();

    // Shift+F10 does what the menu key does.
    w.table->processRows().front()->setFocus(Qt::MouseFocusReason);
    key(Qt::Key_F10, Qt::ShiftModifier);
    EXPECT_TRUE(menutest::openMenu());
    menutest::closePopups();
}

TEST(TableKeyboard, TheFocusStaysWithItsAppAcrossRefreshes) {
    BusyWindow w(dashtest::busyTableReport(22));
    const QString name = QStringLiteral("App 4");
    ProcessRow* row = w.rowOf(name);
    ASSERT_TRUE(row);
    row->setFocus(Qt::MouseFocusReason);

    // New figures move the family to the top: the same widget, still focused, still showing it.
    w.familyOf(name)->cpu = 900;
    w.refresh();
    ASSERT_EQ(w.table->processRows().front(), row);
    EXPECT_EQ(focus(), row);
    EXPECT_EQ(row->process().displayName, name);

    // The family leaves: the focus passes to the row now in its place, which shows another app.
    for (auto* list : {&w.report.topCPU, &w.report.topMEM})
        list->erase(std::remove_if(list->begin(), list->end(), [&](const ZQProcessInfo& p) { return p.displayName == name; }),
                    list->end());
    w.refresh();
    auto* now = qobject_cast<ProcessRow*>(focus());
    ASSERT_TRUE(now) << "the focus stays in the list";
    EXPECT_EQ(now, w.table->processRows().front());
    EXPECT_NE(now->process().displayName, name);
    EXPECT_EQ(w.table->currentRow(), now);
}

TEST(PopoverKeyboard, TheAppListTakesTheFocusAndTheArrowsWalkIt) {
    Languages zh;
    popovertest::PopoverState state(popovertest::busyReport());
    MenuBarPopoverView view(state.snap, state.menuBarState, zh.controller);
    view.show();
    view.activateWindow();
    uitest::drainEvents();
    QStringList activated;
    QObject::connect(&view, &MenuBarPopoverView::activateProcessRequested, &view,
                     [&](const ZQProcessInfo& p) { activated << p.displayName; });
    const std::vector<PopoverProcessRow*> rows = view.processRows();
    ASSERT_GE(rows.size(), 3u);
    rows.front()->activateButton()->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(focus(), rows.front()->activateButton());
    key(Qt::Key_Tab);
    EXPECT_EQ(focus(), rows.front()->inspectButton()) << "a row's \"View live metrics\" follows it";
    key(Qt::Key_Tab);
    EXPECT_EQ(focus(), rows.at(1)->activateButton()) << "the rows follow each other in the tab order";
    key(Qt::Key_Down);
    EXPECT_EQ(focus(), rows.at(2)->activateButton());
    key(Qt::Key_Up);
    EXPECT_EQ(focus(), rows.at(1)->activateButton());
    key(Qt::Key_Return);
    EXPECT_EQ(activated, QStringList{rows.at(1)->process().displayName});
    key(Qt::Key_Menu);
    QMenu* menu = menutest::openMenu();
    ASSERT_TRUE(menu);
    menu->actions().front()->trigger();
    EXPECT_EQ(activated.size(), 2);
    EXPECT_EQ(activated.back(), rows.at(1)->process().displayName);
    menutest::closePopups();
}

// The timeline on screen, showing the last 30 days of a year of events.
struct ShownTimeline {
    ShownTimeline() {
        fake.window = &window;
        window.resize(900, 800);
        window.show();
        window.activateWindow();
        window.choose(days30);
        uitest::drainEvents();
    }
    const TimelineRangeSelection days30{TimelineRangePreset::days30, std::nullopt, std::nullopt};
    Languages zh;
    timelinetest::FakeTimeline fake;
    LagTimelineWindow window{fake, zh.controller};
};

TEST(TimelineKeyboard, TheArrowsWalkTheAppRowsAcrossCards) {
    ShownTimeline shown;
    std::vector<CulpritProcessRow*> apps;
    for (const LagEventCard* card : shown.window.cards())
        for (CulpritProcessRow* row : card->findChildren<CulpritProcessRow*>())
            if (row->culprit().isApp) apps.push_back(row);
    ASSERT_GE(apps.size(), 3u);
    // Cards and their rows are built in the list's order, top to bottom.
    apps.front()->setFocus(Qt::TabFocusReason);
    key(Qt::Key_Down);
    EXPECT_EQ(focus(), apps.at(1));
    key(Qt::Key_Down);
    EXPECT_EQ(focus(), apps.at(2));
    key(Qt::Key_Up);
    EXPECT_EQ(focus(), apps.at(1));
    key(Qt::Key_Up);
    key(Qt::Key_Up);
    EXPECT_EQ(focus(), apps.front()) << "the first row stays";
}

TEST(TimelineKeyboard, TabWalksTheCardsInTheListsOrderWhenANewerOneArrives) {
    ShownTimeline shown;
    timelinetest::FakeTimeline& fake = shown.fake;
    LagTimelineWindow& window = shown.window;
    // A newer event than any, blaming the apps of the newest one: its card is built last, on top.
    const auto newest = std::max_element(fake.events.begin(), fake.events.end(),
                                         [](const LagEvent& a, const LagEvent& b) { return a.t < b.t; });
    const auto withApps = std::find_if(fake.events.rbegin(), fake.events.rend(), [](const LagEvent& e) {
        return std::any_of(e.culprits.begin(), e.culprits.end(), [](const LagCulprit& c) { return c.isApp; });
    });
    ASSERT_NE(withApps, fake.events.rend());
    LagEvent newer = *withApps;
    newer.id = QUuid::createUuid();
    newer.t = newest->t.addSecs(60);
    fake.events.push_back(newer);
    fake.selectTimelineRange(shown.days30);
    uitest::drainEvents();
    ASSERT_EQ(window.cards().front()->id(), newer.id);

    std::vector<QWidget*> stops;
    for (const LagEventCard* card : window.cards()) card->appendTabStops(stops);
    ASSERT_GE(stops.size(), 8u);
    stops.front()->setFocus(Qt::TabFocusReason);
    for (size_t i = 1; i < 8; ++i) {
        key(Qt::Key_Tab);
        EXPECT_EQ(focus(), stops[i]) << "stop " << i;
    }
}

}  // namespace
