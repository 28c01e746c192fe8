// Menus a person can trust: one choice among several is marked as one (an exclusive group, drawn
// as radio items), a menu opened at the pointer never opens under it (a double click would choose
// the item there), and a window that hides takes its popups with it.

#include "ui/DashboardTestSupport.h"
#include "ui/FakeTimeline.h"
#include "ui/MenuTestSupport.h"
#include "ui/PopoverTestSupport.h"
#include "ui/common/DetachedMenu.h"
#include "ui/dashboard/HeaderControls.h"
#include "ui/dashboard/PinnedAppRow.h"
#include "ui/dashboard/ProcessTableSection.h"
#include "ui/popover/PopoverSettingsMenu.h"
#include "ui/timeline/CustomRangeEditor.h"
#include "ui/timeline/LagTimelineWindow.h"
#include "ui_style/LanguageMenuItems.h"
#include "ui_style/support/UiTestSupport.h"

#include <QActionGroup>
#include <QCursor>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

using popovertest::Languages;
using popovertest::PopoverState;
using timelinetest::FakeTimeline;

// Checks popup menus in three ways: how choices are marked, where a menu lands relative to the
// pointer, and whether popups go when their window does. The mark helpers read a filled menu's
// actions without drawing it, and the tables of cases compare that with what each menu should
// show. Placement is checked first as plain arithmetic on rectangles, then with real menus on the
// primary screen. Tests that open popups close them through the shared helper, so that none is
// left open for the next test.
enum class Mark { none, checkBox, oneOf };

// How a style draws the marks of `menu`'s items: the same for all its choosable items, or none.
Mark marks(const QMenu& menu) {
    // Empty until the first checkable item, so a menu with separators and plain commands alone
    // also ends as none.
    std::optional<Mark> seen;
    for (const QAction* item : menu.actions()) {
        if (item->isSeparator() || !item->isCheckable()) continue;
        const QActionGroup* group = item->actionGroup();
        // Belonging to a group is not enough: a group that lets several items be checked together
        // still counts as check boxes.
        const Mark mark = group && group->isExclusive() ? Mark::oneOf : Mark::checkBox;
        if (seen && *seen != mark) return Mark::none;
        seen = mark;
    }
    return seen.value_or(Mark::none);
}

int marked(const QMenu& menu) {
    int count = 0;
    for (const QAction* item : menu.actions()) count += item->isChecked();
    return count;
}

// Looks the menu up by object name, at any depth below the given one. A name that is not found
// gives null, so the result has to be checked before use.
QMenu* submenu(const QMenu& menu, const QString& key) {
    return menu.findChild<QMenu*>(key);
}

TEST(MenuChoices, OneOfSeveralIsMarkedAsOneAndTheMetricsAsCheckBoxes) {
    Languages zh;
    PopoverState state(popovertest::busyReport());
    // These two metrics are the 2 marks expected of the metrics menu below; the one style set next
    // is the 1 expected of the styles menu.
    state.menuBarState.setMetrics({MenuBarMetric::cpu, MenuBarMetric::memory}, state.snap.report());
    state.menuBarState.setStyle(MenuBarStyle::minimal, state.snap.report());
    QMenu settings;
    PopoverSettingsMenu::fill(settings, state.menuBarState, zh.controller, {});
    LanguageMenuItems picker(zh.controller);
    FakeTimeline fake;
    LagTimelineWindow timeline(fake, zh.controller);
    timeline.show();
    QMenu* ranges = static_cast<QToolButton*>(timeline.row(QStringLiteral("timeline.range")))->menu();

    struct Case {
        const char* what;
        const QMenu* menu;
        Mark mark;
        int marked;
    };
    const Case cases[] = {
        {"settings: metrics", submenu(settings, QStringLiteral("菜单栏显示")), Mark::checkBox, 2},
        {"settings: styles", submenu(settings, QStringLiteral("菜单栏排版样式")), Mark::oneOf, 1},
        {"settings: languages", submenu(settings, QStringLiteral("语言")), Mark::oneOf, 1},
        {"language picker", &picker, Mark::oneOf, 1},
        {"timeline ranges", ranges, Mark::oneOf, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Stops the test here when a submenu was not found, since the next two lines dereference
        // it.
        ASSERT_NE(c.menu, nullptr);
        EXPECT_EQ(marks(*c.menu), c.mark);
        EXPECT_EQ(marked(*c.menu), c.marked);
    }

    // Choosing another style moves the one mark.
    QMenu* styles = submenu(settings, QStringLiteral("菜单栏排版样式"));
    styles->actions().at(0)->trigger();
    // It takes both checks: the count alone would pass if the trigger did nothing, and the item's
    // own state alone would pass if the old mark had stayed as well.
    EXPECT_EQ(marked(*styles), 1);
    EXPECT_TRUE(styles->actions().at(0)->isChecked());

    const std::pair<const char*, const char*> pictures[] = {{"菜单栏显示", "metrics"}, {"菜单栏排版样式", "styles"}};
    for (const auto& [key, name] : pictures) {
        QMenu* menu = submenu(settings, QString::fromUtf8(key));
        // popup() returns at once, where exec() would block the test until the menu closed.
        menu->popup(QPoint(20, 20));
        uitest::drainEvents();
        ASSERT_TRUE(menu->grab().save(popovertest::outputPath(QStringLiteral("menu_marks_%1.png").arg(QLatin1String(name)))));
        menu->close();
    }
    menutest::closePopups();
}

TEST(MenuPlacement, AMenuQtWouldOpenUnderThePointerOpensBesideIt) {
    // A made-up screen, so the expected numbers hold on any display. Beside the pointer means one
    // pixel clear of it: at x 760 a menu goes to 761, while at x 1200 a 200 wide one would end
    // past 1280 and goes to 1200 - 200 = 1000.
    const QRect screen(0, 0, 1280, 800);
    struct Case {
        const char* what;
        QRect placed;
        QPoint pointer;
        QPoint expected;
    };
    const Case cases[] = {
        {"opened at the pointer, as Qt does where it fits", {400, 300, 200, 150}, {400, 300}, {400, 300}},
        {"away from the pointer (the keyboard opened it)", {400, 300, 200, 150}, {50, 50}, {400, 300}},
        // The tray at the top right: Qt moves the menu left, under the pointer.
        {"near the right edge: to the pointer's left", {1080, 12, 200, 150}, {1270, 12}, {1070, 12}},
        {"near the bottom, Qt's menu over the pointer: beside it", {700, 650, 200, 150}, {760, 700}, {761, 650}},
        {"on the right at the bottom: to the left", {1080, 650, 200, 150}, {1200, 790}, {1000, 650}},
        {"wider than either side: below the pointer", {0, 100, 1280, 150}, {640, 100}, {0, 101}},
        {"wider than either side near the bottom: above", {0, 650, 1280, 150}, {640, 700}, {0, 550}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QPoint to = DetachedMenu::clearOfPointer(c.placed, c.pointer, screen);
        EXPECT_EQ(to, c.expected);
        const QRect moved(to, c.placed.size());
        // A menu left in place is exempt because in the first case the pointer is on its top left
        // corner, which QRect::contains counts as inside.
        if (to != c.placed.topLeft()) { EXPECT_FALSE(moved.contains(c.pointer)); }
        EXPECT_TRUE(screen.contains(moved));
    }
}

TEST(MenuPlacement, ADetachedMenuAtThePointerByTheScreensRightEdgeStaysClearOfIt) {
    Languages zh;
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QPoint pointer(screen.right() - 10, screen.top() + 40);
    QCursor::setPos(pointer);
    // If the platform does not move the cursor, the checks below would say nothing about the
    // pointer, so the test stops.
    ASSERT_EQ(QCursor::pos(), pointer);
    QObject receiver;
    // Becomes null if the menu is deleted, which lets the check after opening test it before using
    // it.
    QPointer<QMenu> menu = DetachedMenu::create();
    for (const char* title : {"解除关注", "切换至该应用", "在访达中显示"})
        DetachedMenu::addCommand(*menu, L(QString::fromUtf8(title)), &receiver, [] {});
    DetachedMenu::open(menu, pointer);
    uitest::drainEvents();
    ASSERT_TRUE(menu && menu->isVisible());
    EXPECT_FALSE(menu->geometry().contains(pointer)) << "at " << menu->x() << "," << menu->y();
    EXPECT_EQ(menu->actionAt(menu->mapFromGlobal(pointer)), nullptr);
    // QRect::right() is the last column inside the menu, so with the pointer at x 1000 the menu's
    // last column is 999.
    EXPECT_EQ(menu->geometry().right(), pointer.x() - 1);
    menutest::closePopups();
}

// A maximised main window: a double right click at the right end of a pinned row. The first opens
// its menu, the second lands where the pointer is; "解除关注", the first item, must not run.
TEST(MenuPlacement, ADoubleRightClickOnAPinnedRowByTheRightEdgeUnpinsNothing) {
    Languages zh;
    ProcessTableSection table;
    table.setGeometry(QGuiApplication::primaryScreen()->availableGeometry());
    table.show();
    table.setState(dashtest::busyTableReport(), dashtest::busyPins, ProcessSortKey::cpu, QString());
    uitest::drainEvents();
    std::vector<QString> unpinned;
    QObject::connect(&table, &ProcessTableSection::unpinRequested, [&](const QString& q) { unpinned.push_back(q); });
    ASSERT_FALSE(table.pinnedRows().empty());
    QWidget* row = table.pinnedRows().front();
    // Six pixels from the row's right end, which leaves no room for a menu to the right of the
    // pointer.
    const QPoint at(row->width() - 6, row->height() / 2);
    const QPoint pointer = row->mapToGlobal(at);
    QCursor::setPos(pointer);

    QMenu* menu = menutest::rightClick(row, at);
    ASSERT_TRUE(menu);
    uitest::drainEvents();
    EXPECT_FALSE(menu->geometry().contains(pointer));
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        // The buttons argument is the state after the event: the right button is down after the
        // press, and none after the release.
        QMouseEvent click(type, menu->mapFromGlobal(QPointF(pointer)), QPointF(pointer), Qt::RightButton,
                          type == QEvent::MouseButtonPress ? Qt::RightButton : Qt::NoButton, Qt::NoModifier);
        // Asked again before the release, because the press may already have closed the menu.
        if (menutest::openMenu()) QApplication::sendEvent(menu, &click);
    }
    uitest::drainEvents();
    EXPECT_TRUE(unpinned.empty());
    menutest::closePopups();
}

TEST(PopupsOfAWindow, CloseWhenTheWindowHidesOrIsMinimised) {
    Languages zh;
    FakeTimeline fake;
    LagTimelineWindow timeline(fake, zh.controller);
    QWidget header;
    // The header owns the button, which goes with it at the end of the test.
    auto* about = new AboutButton(&header);

    struct Case {
        const char* what;
        QWidget* window;
        std::function<void()> open;
        std::function<bool()> isOpen;
    };
    const Case cases[] = {
        {"the custom-range editor", &timeline, [&] { timeline.chooseFromMenu(TimelineRangePreset::custom); },
         [&] { return timeline.customRangeEditor().isOpen(); }},
        {"the about popover", &header, [&] { about->click(); }, [&] { return about->isPopoverShown(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const bool minimise : {false, true}) {
            // The second round starts from a hidden window, so it has to be shown again before
            // anything can open over it.
            c.window->showNormal();
            uitest::drainEvents();
            c.open();
            ASSERT_TRUE(c.isOpen());
            if (minimise) c.window->showMinimized();
            else c.window->hide();
            uitest::drainEvents();
            EXPECT_FALSE(c.isOpen()) << (minimise ? "minimised" : "hidden");
            // Clears a popup that wrongly stayed open, so one failure does not carry over into the
            // next round.
            menutest::closePopups();
        }
        // Shown again, it opens them as before.
        c.window->showNormal();
        c.open();
        EXPECT_TRUE(c.isOpen());
        menutest::closePopups();
    }
}

}  // namespace
