// The process table, the popover's app list and the timeline's culprit rows from the keyboard:
// Tab into the list, the same row keys on all three, and the focus kept on its app across refreshes:
// it moves only when the user moves it.

#include "ui/MenuTestSupport.h"
#include "ui/TableTestSupport.h"
#include "ui/common/Widgets.h"
#include "ui/popover/MenuBarPopoverView.h"
#include "ui/popover/PopoverProcessRow.h"

#include <QContextMenuEvent>
#include <QCursor>
#include <QLineEdit>
#include <QScrollArea>
#include <functional>
#include <memory>

namespace {

using popovertest::Languages;
using tabletest::focus;
using tabletest::key;

// The shared fixtures in Chinese; the language is made first and outlives the window.
struct Chinese {
    Languages zh;
};
struct BusyWindow : Chinese, tabletest::BusyWindow {
    explicit BusyWindow(HealthReport r) : tabletest::BusyWindow(std::move(r), zh) {}
};
struct ShownTimeline : Chinese, tabletest::ShownTimeline {
    ShownTimeline() : tabletest::ShownTimeline(zh) {}
};
// The popover on screen with a busy machine's apps.
struct ShownPopover : Chinese {
    ShownPopover() {
        view.show();
        view.activateWindow();
        uitest::drainEvents();
    }
    popovertest::PopoverState state{popovertest::busyReport()};
    MenuBarPopoverView view{state.snap, state.menuBarState, zh.controller};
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
    ProcessRow* row = w.focusOn(name);
    ASSERT_TRUE(row);

    // New figures move the family to the top: the same widget, still focused, still showing it.
    w.familyOf(name)->cpu = 900;
    w.refresh();
    ASSERT_EQ(w.table->processRows().front(), row);
    EXPECT_EQ(focus(), row);
    EXPECT_EQ(row->process().displayName, name);

    // The family leaves: the focus passes to the row now in its place, which shows another app,
    // straight from the row that had it: no other widget of the window holds it in between.
    tabletest::FocusLog log;
    w.drop(name);
    w.refresh();
    auto* now = qobject_cast<ProcessRow*>(focus());
    ASSERT_TRUE(now) << "the focus stays in the list";
    EXPECT_EQ(now, w.table->processRows().front());
    EXPECT_NE(now->process().displayName, name);
    EXPECT_EQ(w.table->currentRow(), now);
    ASSERT_EQ(log.landed.size(), 1u) << "one move";
    EXPECT_EQ(log.landed.front(), now);
}

TEST(PopoverKeyboard, TheAppListTakesTheFocusAndTheArrowsWalkIt) {
    ShownPopover popover;
    MenuBarPopoverView& view = popover.view;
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


TEST(TimelineKeyboard, TheArrowsWalkTheCardsAndTheirAppRows) {
    ShownTimeline shown;
    std::vector<QWidget*> stops;
    for (const LagEventCard* card : shown.window.cards()) card->appendKeyStops(stops);
    ASSERT_GE(stops.size(), 3u);
    // Cards and their rows are built in the list's order, top to bottom; each card comes before its
    // apps' rows.
    ASSERT_TRUE(qobject_cast<LagEventCard*>(stops.front()));
    stops.front()->setFocus(Qt::TabFocusReason);
    key(Qt::Key_Down);
    EXPECT_EQ(focus(), stops.at(1));
    key(Qt::Key_Down);
    EXPECT_EQ(focus(), stops.at(2));
    key(Qt::Key_Up);
    EXPECT_EQ(focus(), stops.at(1));
    key(Qt::Key_Up);
    key(Qt::Key_Up);
    EXPECT_EQ(focus(), stops.front()) << "the first card stays";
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

// One list as the row keys meet it: its rows' focus widgets top to bottom, and what its rows did.
struct KeyedList {
    std::string name;
    std::function<std::vector<QWidget*>()> stops;
    // The primary actions (Return, Space) and the menus' first items run so far, each as the name of
    // what it acted on, and the name the row of `stop` acts on.
    std::function<QStringList()> actions;
    std::function<QString(QWidget* stop)> target;
    std::shared_ptr<void> owner;  // keeps the window and its fixture alive
    size_t acting = 0;            // the first stop whose action and menu act on its app as above
};

KeyedList processTable() {
    auto w = std::make_shared<BusyWindow>(dashtest::busyTableReport(22));
    return {"process table",
            [w] {
                std::vector<QWidget*> stops;
                for (QWidget* row : w->table->pinnedRows()) stops.push_back(row);
                for (QWidget* row : w->table->processRows()) stops.push_back(row);
                return stops;
            },
            [w] { return w->activated; },
            [](QWidget* stop) { return qobject_cast<ProcessRow*>(stop)->process().displayName; },
            w,
            w->table->pinnedRows().size()};
}

KeyedList popoverList() {
    struct Popover : ShownPopover {
        QStringList activated;
    };
    auto p = std::make_shared<Popover>();
    QObject::connect(&p->view, &MenuBarPopoverView::activateProcessRequested, &p->view,
                     [q = p.get()](const ZQProcessInfo& process) { q->activated << process.displayName; });
    return {"popover",
            [p] {
                std::vector<QWidget*> stops;
                for (PopoverProcessRow* row : p->view.processRows()) stops.push_back(row->activateButton());
                return stops;
            },
            [p] { return p->activated; },
            [](QWidget* stop) { return static_cast<PopoverProcessRow*>(stop->parentWidget())->process().displayName; },
            p};
}

KeyedList timelineCulprits() {
    auto t = std::make_shared<ShownTimeline>();
    auto acted = std::make_shared<QStringList>();
    KeyedList list{"timeline",
            [t, acted] {
                // The list makes cards as the focus moves: each is watched from when it is first seen.
                for (const LagEventCard* card : t->window.cards()) {
                    if (card->property("rowKeysWatched").toBool()) continue;
                    const_cast<LagEventCard*>(card)->setProperty("rowKeysWatched", true);
                    QObject::connect(card, &LagEventCard::selectRequested, &t->window,
                                     [acted](const QUuid& id) { *acted << QStringLiteral("select ") + id.toString(); });
                }
                std::vector<QWidget*> stops;
                for (const LagEventCard* card : t->window.cards()) card->appendKeyStops(stops);
                return stops;
            },
            [t, acted] {
                // Return selects the row's event; the menu's first item switches to its app.
                QStringList all = *acted;
                for (const QString& call : t->fake.calls) all << call;
                return all;
            },
            [](QWidget* stop) {
                if (const auto* card = qobject_cast<LagEventCard*>(stop)) return QStringLiteral("select ") + card->id().toString();
                auto* row = static_cast<CulpritProcessRow*>(stop);
                const LagEventCard* card = nullptr;
                for (QWidget* up = row->parentWidget(); up && !card; up = up->parentWidget())
                    card = qobject_cast<LagEventCard*>(up);
                return QStringLiteral("select ") + card->id().toString() + QStringLiteral("|activate ") + row->culprit().name;
            },
            t};
    // The acts and menus checked are those of an event's first two apps: a card has no menu.
    const std::vector<QWidget*> stops = list.stops();
    for (size_t k = 0; k + 2 < stops.size(); ++k) {
        if (qobject_cast<CulpritProcessRow*>(stops[k + 1]) && qobject_cast<CulpritProcessRow*>(stops[k + 2])) {
            list.acting = k;
            break;
        }
    }
    return list;
}

// Where the focus is among `stops`, or -1.
int at(const std::vector<QWidget*>& stops) {
    const auto it = std::find(stops.begin(), stops.end(), focus());
    return it == stops.end() ? -1 : int(it - stops.begin());
}

// Every row key in `list`; a failure ends the list's check, not the others'. A list may build and
// retire rows as the focus moves (the timeline's), so its rows are asked for afresh after each key.
void checkRowKeys(const KeyedList& list) {
    SCOPED_TRACE(list.name);
    const std::vector<QWidget*> initial = list.stops();
    ASSERT_GE(initial.size(), list.acting + 4);
    initial[1]->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(at(initial), 1);

    // A page is a screenful of stops, however the stops fall: a page back may end a stop short of
    // the top, where a card's own stop stands above its rows.
    constexpr int furtherThanNext = -2, lastRow = -3, furtherThanPrevious = -4;
    const struct {
        int key;
        Qt::KeyboardModifiers modifiers;
        int expected;
    } moves[] = {
        {Qt::Key_Down, Qt::NoModifier, 2}, {Qt::Key_Up, Qt::NoModifier, 1},   {Qt::Key_End, Qt::NoModifier, lastRow},
        {Qt::Key_Down, Qt::NoModifier, lastRow}, {Qt::Key_Home, Qt::NoModifier, 0}, {Qt::Key_Up, Qt::NoModifier, 0},
        {Qt::Key_PageDown, Qt::NoModifier, furtherThanNext}, {Qt::Key_PageUp, Qt::NoModifier, furtherThanPrevious},
    };
    for (const auto& move : moves) {
        QWidget* const from = focus();
        key(move.key, move.modifiers);
        const std::vector<QWidget*> now = list.stops();
        ASSERT_GE(now.size(), 2u);
        if (move.expected == furtherThanNext) {
            const auto was = std::find(now.begin(), now.end(), from);
            ASSERT_NE(was, now.end());
            const int next = int(was - now.begin()) + 1;
            EXPECT_GT(at(now), std::min(next, int(now.size()) - 2)) << "a page down from " << next - 1;
        } else if (move.expected == furtherThanPrevious) {
            const auto was = std::find(now.begin(), now.end(), from);
            ASSERT_NE(was, now.end());
            const int previous = int(was - now.begin()) - 1;
            EXPECT_LT(at(now), std::max(previous, 2)) << "a page up from " << previous + 1;
        } else {
            EXPECT_EQ(at(now), move.expected == lastRow ? int(now.size()) - 1 : move.expected) << "key " << std::hex << move.key;
        }
    }
    const std::vector<QWidget*> stops = list.stops();

    // One ring for the focused row in every list: a picture to look at.
    const QString picture = popovertest::outputPath(QStringLiteral("row_focus_%1.png").arg(QString::fromStdString(list.name).replace(u' ', u'_')));
    EXPECT_TRUE(focus()->window()->grab().save(picture)) << picture.toStdString();

    // Return and Space run the row's action once per press, not while held; each way of asking
    // for the menu opens one for the row, under it.
    QWidget* const acting = stops[list.acting + 1];
    QWidget* const withMenu = stops[list.acting + 2];
    acting->setFocus(Qt::OtherFocusReason);
    const QStringList before = list.actions();
    key(Qt::Key_Return);
    key(Qt::Key_Space);
    QKeyEvent held(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(focus(), &held);
    const QStringList after = list.actions();
    ASSERT_EQ(after.size(), before.size() + 2);
    const QString target = list.target(acting);
    for (qsizetype i = before.size(); i < after.size(); ++i)
        EXPECT_TRUE(target.contains(after[i])) << after[i].toStdString() << " for " << target.toStdString();

    const std::function<void()> menuKeys[] = {
        [] { key(Qt::Key_Menu); },
        [] { key(Qt::Key_F10, Qt::ShiftModifier); },
        // The menu key on a real display: a context menu from the keyboard, at the pointer.
        [] {
            QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(-500, -500), QPoint(-500, -500));
            QApplication::sendEvent(focus(), &event);
            uitest::drainEvents();
        },
    };
    // The pointer away from the rows: a menu never opens under it (DetachedMenu).
    QCursor::setPos(0, 0);
    for (const auto& openMenu : menuKeys) {
        withMenu->setFocus(Qt::OtherFocusReason);
        const QStringList acted = list.actions();
        // Where the row stands as the key opens the menu (a list may still be scrolling to a card).
        const QWidget* row = withMenu;
        const int anchor = row->mapToGlobal(QPoint(0, row->height())).y();
        openMenu();
        QMenu* menu = menutest::openMenu();
        ASSERT_TRUE(menu);
        // At the row, not at the pointer: under it, or over it where the screen ends.
        EXPECT_GE(anchor, menu->geometry().top() - row->height()) << "at the row";
        EXPECT_LE(anchor, menu->geometry().bottom() + row->height()) << "at the row";
        menu->actions().front()->trigger();
        menutest::closePopups();
        ASSERT_EQ(list.actions().size(), acted.size() + 1);
        EXPECT_TRUE(list.target(withMenu).contains(list.actions().back())) << "for the row's app";
    }
}

TEST(RowKeys, TheSameKeysOnAllThreeLists) {
    for (const auto& make : {processTable, popoverList, timelineCulprits}) checkRowKeys(make());
}

TEST(TableFocus, TheFocusStaysOnOneAppThroughRefreshesWhereOthersLeave) {
    BusyWindow w(dashtest::busyTableReport(40));
    const QString name = QStringLiteral("App 6");
    ASSERT_TRUE(w.focusOn(name));
    tabletest::FocusLog log;
    for (int refresh = 0; refresh < 5; ++refresh) {
        SCOPED_TRACE(refresh);
        // The apps above it leave one by one and another climbs past it: rows pass between apps.
        w.drop(w.table->processRows().front()->process().displayName == name
                   ? w.table->processRows().at(1)->process().displayName
                   : w.table->processRows().front()->process().displayName);
        const int climber[] = {30, 32, 33, 34, 35};
        w.familyOf(QStringLiteral("App %1").arg(climber[refresh]))->cpu = 500;
        w.familyOf(name)->cpu += 1;
        w.refresh();
        auto* now = qobject_cast<ProcessRow*>(focus());
        ASSERT_TRUE(now);
        EXPECT_EQ(now->process().displayName, name);
    }
    EXPECT_TRUE(log.landed.empty()) << "the focus never moved";
}

TEST(TableFocus, TheFocusGoesStraightToTheRowAtTheSamePlace) {
    BusyWindow w(dashtest::busyTableReport(22));
    ProcessRow* row = w.table->processRows().at(4);
    const QString name = row->process().displayName;
    row->setFocus(Qt::MouseFocusReason);
    uitest::drainEvents();
    const int top = row->mapTo(&w.window, QPoint(0, 0)).y();
    tabletest::FocusLog log;
    w.drop(name);
    w.refresh();
    auto* now = qobject_cast<ProcessRow*>(focus());
    ASSERT_TRUE(now);
    EXPECT_NE(now->process().displayName, name);
    EXPECT_EQ(now->mapTo(&w.window, QPoint(0, 0)).y(), top) << "where the row stood";
    ASSERT_EQ(log.landed.size(), 1u);
    EXPECT_EQ(log.landed.front(), now);

    // The same in the popover's list.
    ShownPopover popover;
    MenuBarPopoverView& view = popover.view;
    PopoverProcessRow* second = view.processRows().at(1);
    second->activateButton()->setFocus(Qt::TabFocusReason);
    tabletest::FocusLog popoverLog;
    HealthReport report = popovertest::busyReport();
    const int64_t gone = second->process().pid;
    for (auto* list : {&report.topCPU, &report.topMEM, &report.topDISK, &report.topNET})
        list->erase(std::remove_if(list->begin(), list->end(), [&](const ZQProcessInfo& p) { return p.pid == gone; }), list->end());
    popover.state.snap.setReport(report);
    uitest::drainEvents();
    ASSERT_EQ(popoverLog.landed.size(), 1u);
    EXPECT_EQ(popoverLog.landed.front(), view.processRows().at(1)->activateButton());
}

TEST(TableFocus, PinningOrUnpinningFromTheKeyboardMenuKeepsTheFocusOnTheApp) {
    BusyWindow w(dashtest::busyTableReport(22));
    ProcessRow* row = w.focusOn(QStringLiteral("App 4"));
    ASSERT_TRUE(row);
    key(Qt::Key_Menu);
    QMenu* menu = menutest::openMenu();
    ASSERT_TRUE(menu);
    menu->actions().at(1)->trigger();  // pin
    menutest::closePopups();
    ASSERT_EQ(w.pinned, QStringList{QStringLiteral("App 4")});
    EXPECT_EQ(focus(), row) << "the menu gives the focus back";

    // What the view model does: the name joins the pinned list at once, and the next report counts
    // the family as the pinned app's.
    tabletest::FocusLog log;
    w.pins << QStringLiteral("App 4");
    w.window.setPinnedApps(w.pins);
    w.report.watchedApps.push_back(dashtest::pinnedApp(QStringLiteral("App 4"), QStringLiteral("App 4"), {1040, 1041, 1042}, 40));
    w.refresh();
    auto* pinned = qobject_cast<PinnedAppRow*>(focus());
    ASSERT_TRUE(pinned) << "on the app's pinned row";
    EXPECT_EQ(pinned->app().query, QStringLiteral("App 4"));
    EXPECT_EQ(log.landed.size(), 1u);

    // Unpinning: back to the family's row.
    key(Qt::Key_Menu);
    menu = menutest::openMenu();
    ASSERT_TRUE(menu);
    menu->actions().front()->trigger();  // unpin
    menutest::closePopups();
    w.pins.removeAll(QStringLiteral("App 4"));
    w.report.watchedApps.pop_back();
    w.window.setPinnedApps(w.pins);
    w.refresh();
    auto* family = qobject_cast<ProcessRow*>(focus());
    ASSERT_TRUE(family);
    EXPECT_EQ(family->process().displayName, QStringLiteral("App 4"));
}

TEST(TableFocus, TabEntersAtTheRowItLeftWhileItsAppIsListedElseAtTheFirst) {
    BusyWindow w(dashtest::busyTableReport(40));
    QLineEdit* field = w.table->searchField();
    const auto enterFromField = [&] {
        field->setFocus(Qt::TabFocusReason);
        key(Qt::Key_Tab);
        auto* row = qobject_cast<ProcessRowBase*>(focus());
        EXPECT_TRUE(row) << "the list takes the focus";
        return row;
    };
    // Never entered: the first row, also after the app that stood first moved down.
    w.familyOf(w.table->processRows().front()->process().displayName)->cpu = 1;
    w.refresh();
    EXPECT_EQ(enterFromField(), w.table->pinnedRows().front());

    // Left at an app: back at it while it is listed, wherever it now stands.
    const QString name = QStringLiteral("App 7");
    ASSERT_TRUE(w.focusOn(name));
    key(Qt::Key_Tab);
    ASSERT_FALSE(qobject_cast<ProcessRowBase*>(focus()));
    w.familyOf(name)->cpu = 400;
    w.drop(QStringLiteral("App 2"));
    w.refresh();
    ProcessRowBase* back = enterFromField();
    ASSERT_TRUE(qobject_cast<ProcessRow*>(back));
    EXPECT_EQ(static_cast<ProcessRow*>(back)->process().displayName, name);

    // Its app gone, and its row handed to an app that came: the first row.
    key(Qt::Key_Tab);
    w.drop(name);
    w.report.topCPU.push_back(dashtest::family(9990, QStringLiteral("Newcomer"), 399, 10, {9990}));
    w.refresh();
    EXPECT_EQ(enterFromField(), w.table->pinnedRows().front());
}

}  // namespace
