// The popover as a person meets it: the settings menu, the quick controls, the app list with its
// placeholders and awkward names, the icon buttons' hover, and screenshots in both appearances.

#include "ui/MenuTestSupport.h"
#include "ui/PopoverTestSupport.h"
#include "ui/common/AppListPlaceholders.h"
#include "ui/common/TextLabel.h"
#include "ui/common/UsageBar.h"
#include "ui/common/Widgets.h"
#include "ui/popover/DiagnosticControls.h"
#include "ui/popover/MenuBarPopoverView.h"
#include "ui/popover/PopoverProcessRow.h"
#include "ui/popover/PopoverSections.h"
#include "ui_style/DashPalette.h"
#include "ui_style/LocalizedRoot.h"
#include "ui_style/support/UiTestSupport.h"

#include <QApplication>
#include <QCursor>
#include <QDeadlineTimer>
#include <QHelpEvent>
#include <QToolTip>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

using popovertest::busyReport;
using popovertest::idleReport;
using popovertest::Languages;
using popovertest::PopoverState;
using popovertest::process;
using uitest::drainEvents;
using uitest::hover;
using uitest::useAppearance;

// The popover wired as the view model wires it: the chips and the style switch change the label's
// selection through the label state.
struct Popover {
    // The view is handed the snapshot, the label state and the language controller, so those
    // members have to exist first. Members are built in declaration order, whatever this list
    // says, and `languages` is default-built before both.
    explicit Popover(HealthReport report) : state(std::move(report)), view(state.snap, state.menuBarState, languages.controller) {
        // The view doubles as the context object, so the connection ends with it. The lambda
        // captures `this`, which holds because the view is itself a member of the fixture and is
        // destroyed before the state it reaches.
        QObject::connect(&view, &MenuBarPopoverView::metricToggleRequested, &view, [this](MenuBarMetric m) {
            state.menuBarState.toggleMetric(m, state.snap.report());
        });
        // Without this connection a click on the style switch would emit a request and change
        // nothing; the lone view in StyleSwitchHasNoSegmentForMinimal shows exactly that.
        QObject::connect(&view, &MenuBarPopoverView::styleRequested, &view, [this](MenuBarStyle s) {
            state.menuBarState.setStyle(s, state.snap.report());
        });
    }
    // Keep this order: `view` uses the two members above it, and reverse destruction takes it down
    // before them.
    Languages languages;
    PopoverState state;
    MenuBarPopoverView view;
};

// The darkest and the lightest grey `widget` draws over a mid-grey ground.
std::pair<int, int> inkRange(QWidget& widget) {
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    // The ground has grey 128, so any pixel left bare counts as 128 in both results. Ink darker
    // than the ground shows only in the first number, lighter ink only in the second.
    image.fill(QColor(128, 128, 128));
    // Passing DrawChildren alone leaves out the window background, which would otherwise cover the
    // grey ground and be measured as ink.
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    // The two start at the opposite extremes so that the first pixel replaces both. A widget of
    // zero size has no pixels and gives back {255, 0}.
    int darkest = 255;
    int lightest = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            darkest = std::min(darkest, qGray(image.pixel(x, y)));
            lightest = std::max(lightest, qGray(image.pixel(x, y)));
        }
    }
    return {darkest, lightest};
}

// A plain copy of what a menu item shows, so that expectations survive later changes to the menu's
// actions.
struct MenuRow {
    QString title;
    bool checkable;
    bool checked;
};

// Takes the items in menu order, with a separator as the title "---". A submenu appears as one row
// with its own title; its items need a second call on the result of submenuAt.
std::vector<MenuRow> rows(const QMenu& menu) {
    std::vector<MenuRow> out;
    for (const QAction* a : menu.actions())
        out.push_back({a->isSeparator() ? QStringLiteral("---") : a->text(), a->isCheckable(), a->isChecked()});
    return out;
}

// `index` counts separators too and must lie within the menu. An action without a submenu yields
// null, and the callers dereference the result at once, so they pass only 6, 7 and 8, the three
// submenu rows of the settings menu.
QMenu* submenuAt(const QMenu& menu, int index) {
    return menu.actions().at(index)->menu();
}

// Walks the whole menu by position: the top level first, then each submenu, and last a second
// filling after the language has changed. The steps build on each other, since every triggered
// item alters the state that the next checks read.
TEST(PopoverSettingsMenuTest, ItemsChecksAndActions) {
    Popover p(busyReport());
    // Both choices differ from the defaults, cpu and stacked, so the checks found below must come
    // from the state and not from a fixed initial look.
    p.state.menuBarState.setMetrics({MenuBarMetric::memory}, p.state.snap.report());
    p.state.menuBarState.setStyle(MenuBarStyle::minimal, p.state.snap.report());
    QStringList requests;
    // A factory for slots: each call returns a lambda that appends its own name to the shared
    // list. The inner lambda copies the pointer, which stays valid because the callers pass string
    // literals.
    const auto record = [&requests](const char* name) { return [&requests, name] { requests << QString::fromLatin1(name); }; };
    QObject::connect(&p.view, &MenuBarPopoverView::openMainWindowRequested, record("main"));
    QObject::connect(&p.view, &MenuBarPopoverView::refreshRequested, record("refresh"));
    QObject::connect(&p.view, &MenuBarPopoverView::exportReportRequested, record("export"));
    QObject::connect(&p.view, &MenuBarPopoverView::openTimelineRequested, record("timeline"));

    QMenu menu;
    p.view.fillSettingsMenu(menu);
    // Each row pairs a title with the request it must raise. The null entries are the separators,
    // the three submenus and the quit item, which are compared by title but not triggered;
    // quitting has a test of its own.
    const std::vector<std::pair<QString, const char*>> main{
        {QStringLiteral("打开 Vantorix 主窗口"), "main"}, {QStringLiteral("刷新"), "refresh"}, {QStringLiteral("---"), nullptr},
        {QStringLiteral("导出报告"), "export"}, {QStringLiteral("卡顿时间线 · 过去 24 小时"), "timeline"},
        {QStringLiteral("---"), nullptr}, {QStringLiteral("托盘显示"), nullptr}, {QStringLiteral("托盘排版样式"), nullptr},
        {QStringLiteral("语言"), nullptr}, {QStringLiteral("---"), nullptr}, {QStringLiteral("退出 Vantorix"), nullptr}};
    const auto top = rows(menu);
    // This must stop the test on a mismatch, because the loop indexes both lists with the same
    // counter.
    ASSERT_EQ(top.size(), main.size());
    for (size_t i = 0; i < main.size(); ++i) {
        EXPECT_EQ(top[i].title, main[i].first);
        EXPECT_FALSE(top[i].checkable) << i;
        EXPECT_TRUE(menu.actions()[int(i)]->isEnabled()) << i;
        if (!main[i].second) continue;
        // The signal is delivered directly within trigger(), so the request is already the last
        // entry on the next line.
        menu.actions()[int(i)]->trigger();
        EXPECT_EQ(requests.last(), QString::fromLatin1(main[i].second));
    }
    // Eleven rows, four with a request: the total shows that no item raised a second one or
    // reached another item's signal.
    EXPECT_EQ(requests.size(), 4);

    // Metrics: all six, only the selected one on; choosing one asks to toggle it.
    const auto metrics = rows(*submenuAt(menu, 6));
    ASSERT_EQ(metrics.size(), 6u);
    const char* metricTitles[] = {"CPU 使用率", "内存使用率", "实时网速 (上下行)", "磁盘读写", "电池电量", "系统健康分"};
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(metrics[i].title, QString::fromUtf8(metricTitles[i]));
        EXPECT_EQ(metrics[i].checked, i == 1) << i;
    }
    // Item 5 is the health score. The request goes through the fixture's connection into the label
    // state, which adds it to memory, the metric already selected.
    submenuAt(menu, 6)->actions()[5]->trigger();
    EXPECT_EQ(p.state.selection.activeMetrics(),
              (std::vector<MenuBarMetric>{MenuBarMetric::memory, MenuBarMetric::healthScore}));

    // Styles: all three, minimal on although the popover's switch has no segment for it.
    const auto styles = rows(*submenuAt(menu, 7));
    ASSERT_EQ(styles.size(), 3u);
    EXPECT_EQ(styles[0].title, QStringLiteral("堆叠 (双行)"));
    EXPECT_EQ(styles[2].title, QStringLiteral("极简"));
    EXPECT_TRUE(styles[2].checked);
    EXPECT_FALSE(styles[0].checked || styles[1].checked);
    // Item 1 is the inline style; unlike the metrics, choosing it replaces minimal.
    submenuAt(menu, 7)->actions()[1]->trigger();
    EXPECT_EQ(p.state.selection.activeStyle(), MenuBarStyle::inline_);

    // Languages: the choice, not the language in effect, is checked; then a separator and relaunch.
    const auto languages = rows(*submenuAt(menu, 8));
    // Nine choices at 0 to 8, the separator at 9 and the relaunch item at 10.
    ASSERT_EQ(languages.size(), 11u);
    EXPECT_EQ(languages[0].title, QStringLiteral("跟随系统（自动）"));
    EXPECT_EQ(languages[5].title, QStringLiteral("Deutsch"));
    EXPECT_TRUE(languages[2].checked);  // 中文（简体）, chosen by the fixture
    EXPECT_EQ(languages[9].title, QStringLiteral("---"));
    EXPECT_EQ(languages[10].title, QStringLiteral("重新打开 Vantorix"));
    // This switches the controller to German. The titles in `menu` were written by the earlier
    // filling, so the new language is looked for in a fresh menu.
    submenuAt(menu, 8)->actions()[5]->trigger();
    EXPECT_EQ(p.languages.controller.selection(), AppLanguage::de);

    // The next opening shows the new language and the new checks; native names stay.
    QMenu again;
    // Titles and checks are worked out during the filling, so this call picks up both the German
    // texts and the inline style chosen above.
    p.view.fillSettingsMenu(again);
    EXPECT_EQ(rows(again)[0].title, QStringLiteral("Vantorix-Hauptfenster öffnen"));
    const auto german = rows(*submenuAt(again, 8));
    EXPECT_EQ(german[0].title, QStringLiteral("Systemsprache (automatisch)"));
    EXPECT_TRUE(german[5].checked);
    EXPECT_EQ(german[2].title, QStringLiteral("中文（简体）"));
    EXPECT_TRUE(rows(*submenuAt(again, 7))[1].checked);
    // Filling again replaces the items instead of adding to them.
    p.view.fillSettingsMenu(again);
    // Eleven again, the same count as at the first opening; appended items would have made it
    // twenty-two.
    EXPECT_EQ(again.actions().size(), 11);
}

// Runs a real event loop and lets the menu's last item end it. If that item did not quit, exec()
// would not return.
TEST(PopoverSettingsMenuTest, QuitEndsTheEventLoopThroughTheNormalPath) {
    Popover p(idleReport());
    QMenu menu;
    p.view.fillSettingsMenu(menu);
    bool aboutToQuit = false;
    // The lambda refers to a local variable while the application object outlives this test, hence
    // the stored connection and the explicit disconnect at the end.
    const auto connection = QObject::connect(qApp, &QCoreApplication::aboutToQuit, [&] { aboutToQuit = true; });
    // The trigger is queued for the first pass of the loop. Called directly here it would come
    // before exec(), when there is no loop to quit.
    QTimer::singleShot(0, menu.actions().last(), &QAction::trigger);
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_TRUE(aboutToQuit);
    QObject::disconnect(connection);
}

TEST(PopoverQuickControls, ChipsChangeTheLabelSelection) {
    Popover p(busyReport());
    // Valid only for metrics that have a chip, since the pointer is used unchecked; for the health
    // score chip() returns null, as checked just below.
    const auto active = [&p](MenuBarMetric m) { return p.view.chip(m)->isChecked(); };
    ASSERT_EQ(p.state.selection.activeMetrics(), std::vector<MenuBarMetric>{MenuBarMetric::cpu});
    EXPECT_TRUE(active(MenuBarMetric::cpu));
    EXPECT_EQ(p.view.chip(MenuBarMetric::healthScore), nullptr);
    EXPECT_EQ(p.view.chip(MenuBarMetric::network)->objectName(), QStringLiteral("popover.metric.network"));
    EXPECT_EQ(p.view.chip(MenuBarMetric::network)->toolTip(), QStringLiteral("实时网速 (上下行)"));

    // The only active chip stays on: the selection is never empty.
    p.view.chip(MenuBarMetric::cpu)->click();
    EXPECT_TRUE(active(MenuBarMetric::cpu));
    EXPECT_EQ(p.state.selection.activeMetrics(), std::vector<MenuBarMetric>{MenuBarMetric::cpu});

    // Two more clicks add to the selection rather than replace it, and cpu stays at the front.
    p.view.chip(MenuBarMetric::memory)->click();
    p.view.chip(MenuBarMetric::battery)->click();
    EXPECT_TRUE(active(MenuBarMetric::memory));
    EXPECT_TRUE(active(MenuBarMetric::battery));
    EXPECT_EQ(p.state.selection.activeMetrics(),
              (std::vector<MenuBarMetric>{MenuBarMetric::cpu, MenuBarMetric::memory, MenuBarMetric::battery}));

    // A health score chosen in the menu has no chip, and clicking chips never removes it.
    p.state.menuBarState.setMetrics({MenuBarMetric::healthScore}, p.state.snap.report());
    for (const MenuBarMetric m : PopoverModel::quickMetrics) EXPECT_FALSE(active(m));
    // The first click adds disk and the second removes it, which leaves the health score as the
    // only metric and no chip checked.
    p.view.chip(MenuBarMetric::disk)->click();
    p.view.chip(MenuBarMetric::disk)->click();
    EXPECT_EQ(p.state.selection.activeMetrics(), std::vector<MenuBarMetric>{MenuBarMetric::healthScore});
    EXPECT_FALSE(active(MenuBarMetric::disk));
}

TEST(PopoverQuickControls, StyleSwitchHasNoSegmentForMinimal) {
    Popover p(busyReport());
    // Segment 0 stands for inline and segment 1 for stacked; minimal maps to neither and can be
    // set only from the menu.
    SegmentedPicker* picker = p.view.stylePicker();
    EXPECT_EQ(picker->objectName(), QStringLiteral("popover.style"));
    EXPECT_EQ(picker->accessibleName(), QStringLiteral("托盘样式"));
    ASSERT_EQ(picker->count(), 2);
    EXPECT_EQ(picker->segment(0)->text(), QStringLiteral("紧凑单行"));
    EXPECT_EQ(picker->segment(1)->text(), QStringLiteral("双轨堆叠"));
    EXPECT_EQ(picker->selectedIndex(), 1);  // stacked by default

    // With minimal in effect the picker holds no index at all, and neither button may keep an old
    // check.
    p.state.menuBarState.setStyle(MenuBarStyle::minimal, p.state.snap.report());
    EXPECT_EQ(picker->selectedIndex(), std::nullopt);
    EXPECT_FALSE(picker->segment(0)->isChecked() || picker->segment(1)->isChecked());

    // Leaving the no-selection state must work by a plain click: the request sets the style, and
    // the picker then reads 0 from it.
    picker->segment(0)->click();
    EXPECT_EQ(p.state.selection.activeStyle(), MenuBarStyle::inline_);
    EXPECT_EQ(picker->selectedIndex(), 0);
    EXPECT_TRUE(picker->segment(0)->isChecked());

    // A click that nobody answers selects nothing.
    MenuBarPopoverView lone(p.state.snap, p.state.menuBarState, p.languages.controller);
    lone.stylePicker()->segment(1)->click();
    EXPECT_EQ(lone.stylePicker()->selectedIndex(), 0);
}

// Goes from empty to full and back, so that both the appearance and the removal of rows are
// covered on one view.
TEST(PopoverAppListView, EmptyReportShowsTheEmptyStateAndNoRows) {
    Popover p(idleReport());
    ASSERT_NE(p.view.emptyState(), nullptr);
    // The view is not shown in this test, so isVisible() would be false for every child.
    // isHidden() tells whether the widget itself was hidden, which is what the popover controls.
    EXPECT_FALSE(p.view.emptyState()->isHidden());
    EXPECT_TRUE(p.view.processRows().empty());
    EXPECT_EQ(p.view.emptyState()->accessibleName(), QStringLiteral("正在监控系统资源，暂无显著资源消耗应用"));
    EXPECT_EQ(p.view.sortPicker()->objectName(), QStringLiteral("popover.sort"));

    p.state.snap.setReport(busyReport());
    EXPECT_TRUE(p.view.emptyState()->isHidden());
    EXPECT_EQ(p.view.processRows().size(), 5u);
    p.state.snap.setReport(idleReport());
    EXPECT_FALSE(p.view.emptyState()->isHidden());
    // The empty state has to be back at once, while the rows are looked at only after pending
    // events have run.
    drainEvents();
    EXPECT_TRUE(p.view.processRows().empty());
}

TEST(PopoverAppListView, EmptyStateWrapsCentredWhenNarrow) {
    // This object must live as long as the view, which takes its texts from the language in
    // effect; the German one gives the second line enough to wrap.
    Languages de(AppLanguage::de);
    AppListEmptyStateView view;
    // heightForWidth() gives -1 when a layout has no width-dependent height, so the size hint
    // serves as the fallback instead of a negative height.
    view.resize(150, view.heightForWidth(150) > 0 ? view.heightForWidth(150) : view.sizeHint().height());
    const auto labels = view.findChildren<TextLabel*>();
    ASSERT_EQ(labels.size(), 2);
    for (const TextLabel* label : labels) {
        EXPECT_EQ(label->maxLines(), TextLabel::anyLines);
        EXPECT_TRUE(label->alignment() & Qt::AlignHCenter);
    }
    EXPECT_GT(view.heightForWidth(150), view.heightForWidth(600));  // the second line wraps
}

// Checks the placeholder bars by arithmetic alone, then the point at which their animation starts.
TEST(PopoverAppListView, SkeletonGeometryAndFading) {
    for (int row = 0; row < AppListSkeletonView::rowCount; ++row) {
        // At a width of 300 the leading bars measure 90, 115, 140 and so on, 25 more per row,
        // while the trailing bar keeps its 36 and always ends at the given width.
        const auto [leading, trailing] = AppListSkeletonView::capsules(row, 300);
        EXPECT_EQ(leading.width(), 90 + 25 * row);
        EXPECT_EQ(trailing.width(), 36);
        EXPECT_EQ(leading.height(), 12);
        EXPECT_EQ(trailing.height(), 12);
        EXPECT_EQ(trailing.right(), 300);
    }
    AppListSkeletonView skeleton;
    // The sum is 80, and it must hold before the view is shown.
    EXPECT_EQ(skeleton.height(), 4 + 3 * 20 + 2 * 6 + 4);
    // Until it is shown the view rests at this opacity with no animation running; show() is what
    // starts the fade.
    EXPECT_EQ(skeleton.contentOpacity(), 0.85);
    EXPECT_FALSE(skeleton.isFading());
    skeleton.show();
    EXPECT_TRUE(skeleton.isFading());
}

// Rows are matched to apps by pid, so a new order moves widgets instead of rebuilding them. The
// second half checks that buttons and context menu name the right process.
TEST(PopoverAppListView, RowsAreKeptByPidAndAskForTheirApp) {
    Popover p(busyReport());
    // `auto` makes this a copy of the pointers, so it still holds the old order after the next
    // report and can be compared with the new one.
    const auto first = p.view.processRows();
    ASSERT_EQ(first.size(), 5u);
    EXPECT_EQ(first[0]->process().displayName, QStringLiteral("Firefox"));
    EXPECT_EQ(first[0]->valueText(), QStringLiteral("143%"));
    EXPECT_DOUBLE_EQ(first[0]->fraction(), 1.0);

    // The same apps in another order: the same widgets, moved.
    HealthReport next = busyReport();
    // Only the cpu figures of the first two apps change places; the pids stay with their names.
    // The two therefore trade ranks, and the old second widget must now come first.
    std::swap(next.topCPU[0].cpu, next.topCPU[1].cpu);
    p.state.snap.setReport(next);
    const auto second = p.view.processRows();
    EXPECT_EQ(second[0], first[1]);
    EXPECT_EQ(second[1], first[0]);

    // Sorting by memory re-sorts at once and shows the memory values.
    p.view.sortPicker()->segment(1)->click();
    EXPECT_EQ(p.state.snap.sort(), ProcessSortKey::memory);
    EXPECT_EQ(p.view.processRows()[0]->process().displayName, QStringLiteral("Firefox"));
    EXPECT_EQ(p.view.processRows()[0]->valueText(), p.view.processRows()[0]->process().shortMem());

    std::vector<std::pair<QString, int64_t>> asked;
    QObject::connect(&p.view, &MenuBarPopoverView::activateProcessRequested,
                     [&asked](const ZQProcessInfo& info) { asked.emplace_back(QStringLiteral("activate"), info.pid); });
    QObject::connect(&p.view, &MenuBarPopoverView::inspectProcessRequested,
                     [&asked](const ZQProcessInfo& info) { asked.emplace_back(QStringLiteral("inspect"), info.pid); });
    PopoverProcessRow* row = p.view.processRows()[0];
    // The buttons are used in the order activate, inspect and the menu items in the reverse order,
    // so the expected list would show up two actions wired the wrong way round.
    row->activateButton()->click();
    row->inspectButton()->click();
    QMenu* context = menutest::rightClick(row);
    ASSERT_TRUE(context);
    EXPECT_EQ(context->parent(), nullptr) << "the list may drop the row while its menu is open";
    ASSERT_EQ(context->actions().size(), 2);
    EXPECT_EQ(context->actions()[0]->text(), QStringLiteral("切换至该应用"));
    EXPECT_EQ(context->actions()[1]->text(), QStringLiteral("查看实时指标"));
    context->actions()[1]->trigger();
    context->actions()[0]->trigger();
    // The menu has no parent that would take it down with the row, so it is closed here before the
    // test ends.
    menutest::closePopups();
    const std::vector<std::pair<QString, int64_t>> expected{{QStringLiteral("activate"), 4210},
                                                            {QStringLiteral("inspect"), 4210},
                                                            {QStringLiteral("inspect"), 4210},
                                                            {QStringLiteral("activate"), 4210}};
    EXPECT_EQ(asked, expected);
    EXPECT_EQ(row->activateButton()->objectName(), QStringLiteral("popover.process.activate"));
    EXPECT_EQ(row->inspectButton()->objectName(), QStringLiteral("popover.process.inspect"));
}

// The pointer rests on the first row while a refresh moves that row's app to the second: the row
// under the pointer is the lit one, whichever app it shows now, and the tooltip on show is its own.
TEST(PopoverAppListView, HoverAndTooltipFollowThePointerNotTheApp) {
    // Works with the real pointer on a shown window, because the case depends on the widgets
    // moving under a pointer that does not.
    Popover p(busyReport());
    p.view.move(300, 200);
    p.view.show();
    drainEvents();
    PopoverProcessRow* rested = p.view.processRows().front();
    ASSERT_EQ(rested->process().displayName, QStringLiteral("Firefox"));
    // Kept in screen coordinates, which stay fixed while the rows move. Every later lookup maps
    // this one point back into a row.
    const QPoint pointer = rested->mapToGlobal(rested->rect().center());
    QCursor::setPos(pointer);
    // Polls for up to five seconds, handling events in slices of at most 50 ms. The condition is
    // evaluated once more at the end, so success during the last slice still counts.
    const auto until = [](const std::function<bool()>& done) {
        QDeadlineTimer deadline(5000);
        while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        return done();
    };
    ASSERT_TRUE(until([&] { return rested->hovered(); })) << "the platform did not move the pointer";
    // The pointer rested long enough for the tooltip, which Qt asks of the widget under it.
    QWidget* button = rested->activateButton();
    // The event is sent straight to the button instead of waiting for the tooltip delay. It
    // carries the point in both the button's and the screen's coordinates.
    QHelpEvent help(QEvent::ToolTip, button->mapFromGlobal(pointer), pointer);
    QApplication::sendEvent(button, &help);
    ASSERT_TRUE(QToolTip::isVisible());
    EXPECT_TRUE(QToolTip::text().contains(QStringLiteral("Firefox")));

    for (int refresh = 0; refresh < 2; ++refresh) {
        HealthReport next = busyReport();
        // The first refresh swaps the top two apps, the second brings the original order back, so
        // the row under the pointer changes its app in both directions.
        if (refresh == 0) std::swap(next.topCPU[0].cpu, next.topCPU[1].cpu);
        p.state.snap.setReport(next);
        drainEvents();
        int lit = 0;
        PopoverProcessRow* under = nullptr;
        for (PopoverProcessRow* row : p.view.processRows()) {
            // The row is found by geometry alone, independent of its hover flag, so that the flag
            // can then be checked against it.
            if (row->rect().contains(row->mapFromGlobal(pointer))) under = row;
            if (row->hovered()) ++lit;
        }
        ASSERT_TRUE(under) << refresh;
        EXPECT_TRUE(under->hovered()) << under->process().displayName.toStdString() << ", refresh " << refresh;
        EXPECT_EQ(under->inspectButton()->opacity(), 1.0) << refresh;
        EXPECT_EQ(lit, 1) << "rows lit at once, refresh " << refresh;
        // The tooltip may have closed during the refresh, which is accepted; one that is still
        // open must belong to the row now under the pointer.
        if (QToolTip::isVisible()) {
            EXPECT_EQ(QToolTip::text(), under->activateButton()->toolTip()) << refresh;
        }
    }
    // The tooltip is shared by the whole application and would otherwise stay up for the next
    // test.
    QToolTip::hideText();
}

// Feeds names with markup, an ampersand, excess length, emoji, mixed scripts and no text at all
// through a row, a menu text and the metric column.
TEST(PopoverAppListView, HostileNamesStayPlainText) {
    Languages zh;
    // Two hundred wide letters cannot fit a row 312 pixels wide, so drawing has to cut the name
    // short while the accessible name and the tooltip keep it whole.
    const QString longName(200, QChar(u'W'));
    const struct {
        QString name;
    } cases[] = {{QStringLiteral("<b>x</b>")}, {QStringLiteral("a&b")}, {longName},
                 {QStringLiteral("🎵 Music 🎧")}, {QStringLiteral("视频剪辑 Pro 渲染器")}, {QString()}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.left(20).toStdString());
        PopoverProcessRow row;
        row.resize(312, 28);
        row.setContent(process(5, c.name, 12, 100), QStringLiteral("12%"), 0.5);
        EXPECT_EQ(row.activateButton()->accessibleName(), c.name);
        const QString tip = row.activateButton()->toolTip();
        // A tooltip that looks like markup is escaped, so it shows the name exactly.
        if (Qt::mightBeRichText(tip)) {
            // Reading the tip as HTML gives the text a person would see. For the name "<b>x</b>"
            // an unescaped tip would come out as a bare "x" and fail the comparison.
            QTextDocument doc;
            doc.setHtml(tip);
            EXPECT_EQ(doc.toPlainText(), QStringLiteral("切换至该应用 · ") + c.name);
        } else {
            EXPECT_EQ(tip, QStringLiteral("切换至该应用 · ") + c.name);
        }
        QImage image(row.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        row.render(&image);  // draws without trouble, whatever the name
    }
    // A menu takes a single & as the mark of a shortcut letter and swallows it; doubled, it is
    // drawn as one.
    EXPECT_EQ(UiText::menuText(QStringLiteral("a&b")), QStringLiteral("a&&b"));

    // Accessory names and other outside texts in the metric column are plain labels too: the name
    // is drawn as written, and any QLabel left takes no markup.
    Popover p(busyReport());
    HealthReport r = busyReport();
    // The name combines a tag with an ampersand, so either kind of interpretation would change the
    // stored text.
    r.peripherals = {PeripheralBatteryItem{QStringLiteral("<i>Pen</i> & Pad"), 60, false}};
    p.state.snap.setReport(r);
    const auto labels = p.view.findChildren<TextLabel*>();
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [](const TextLabel* label) {
        return label->text().contains(QStringLiteral("<i>Pen</i> & Pad"));
    }));
    for (const QLabel* label : p.view.findChildren<QLabel*>()) EXPECT_EQ(label->textFormat(), Qt::PlainText);
}

// The first button runs without motion so that each colour is final at once; the second tests the
// fade itself.
TEST(PopoverIconButton, HoverTintsAndHighlights) {
    useAppearance(Appearance::light);
    // The button comes without a parent, so the pointer has to own it.
    std::unique_ptr<IconButton> owned(DiagnosticControls::iconButton(QStringLiteral("arrow.up.forward.square"), 10));
    IconButton& button = *owned;
    button.setReduceMotion(true);
    EXPECT_EQ(button.size(), QSize(26, 26));
    EXPECT_EQ(button.plateColor().alpha(), 0);
    EXPECT_EQ(button.symbolColor(), DashPalette::secondaryText().resolved());

    hover(&button, true);
    EXPECT_TRUE(button.hovered());
    EXPECT_EQ(button.symbolColor(), DashPalette::primaryText().resolved());
    const QColor hovered = button.plateColor();
    // The tolerance leaves room for the rounding of a stored alpha value.
    EXPECT_NEAR(hovered.alphaF(), 0.07, 0.01);
    button.setDown(true);  // pressing while hovered changes nothing visible
    EXPECT_EQ(button.plateColor(), hovered);
    // Pressed and hovered share one look, so taking the pointer away changes nothing until the
    // button is released as well.
    hover(&button, false);
    EXPECT_EQ(button.plateColor(), hovered);  // still pressed: shown at once
    button.setDown(false);
    EXPECT_EQ(button.plateColor().alpha(), 0);

    // With motion, the hover fades in rather than jumping; a desktop style that turns animations
    // off makes every change immediate.
    std::unique_ptr<IconButton> fading(DiagnosticControls::iconButton(QStringLiteral("macwindow"), 10));
    EXPECT_FALSE(fading->reduceMotion());
    fading->setReduceMotion(false);
    hover(fading.get(), true);
    // Read straight after the hover, before any events are handled; a jump would already show 1.0
    // here.
    EXPECT_LT(fading->hoverAmount(), 1.0);
    // The fade's own clock, moved along rather than waited for.
    auto* fade = fading->findChild<QVariantAnimation*>();
    ASSERT_NE(fade, nullptr);
    ASSERT_EQ(fade->state(), QAbstractAnimation::Running);
    // Halfway along, only a value strictly between the ends is required, so the shape of the
    // easing curve does not matter. At the full duration the value must be exactly 1.
    fade->setCurrentTime(fade->duration() / 2);
    EXPECT_GT(fading->hoverAmount(), 0.0);
    EXPECT_LT(fading->hoverAmount(), 1.0);
    fade->setCurrentTime(fade->duration());
    EXPECT_EQ(fading->hoverAmount(), 1.0);
}

TEST(PopoverFrame, TopBarFooterAndAppearance) {
    Popover p(busyReport());
    EXPECT_EQ(p.view.width(), 340);
    // Without an icon the title starts the row; with one the icon comes first.
    const auto title = [&p] {
        for (TextLabel* label : p.view.findChildren<TextLabel*>())
            if (label->text() == QStringLiteral("Vantorix")) return label;
        return static_cast<TextLabel*>(nullptr);
    };
    ASSERT_NE(title(), nullptr);
    // Grabbing brings the layout up to date even though the view is not shown, so the x position
    // read next is the real one. The same holds for the two grabs below.
    p.view.grab();
    EXPECT_EQ(title()->x(), 12);
    QPixmap icon(14, 14);
    icon.fill(Qt::red);
    p.view.setAppIcon(QIcon(icon));
    p.view.grab();
    // The left margin of 12, the icon's 14 and a gap of 6 put the title at 32; a null icon gives
    // the space back.
    EXPECT_EQ(title()->x(), 12 + 14 + 6);
    p.view.setAppIcon(QIcon());
    p.view.grab();
    EXPECT_EQ(title()->x(), 12);

    for (const char* symbol : {"arrow.clockwise", "chart.xyaxis.line", "macwindow"}) {
        IconButton* button = p.view.topBarButton(QString::fromLatin1(symbol));
        ASSERT_NE(button, nullptr) << symbol;
        EXPECT_TRUE(button->objectName().isEmpty());
        EXPECT_EQ(button->size(), QSize(26, 26));
    }
    EXPECT_EQ(p.view.topBarButton(QStringLiteral("arrow.clockwise"))->toolTip(), QStringLiteral("刷新"));
    EXPECT_EQ(p.view.topBarButton(QStringLiteral("ellipsis.circle"))->objectName(), QStringLiteral("popover.menu"));

    // The open button and the window icon lead to the same signal, so one counter has to reach
    // two.
    int opened = 0;
    QObject::connect(&p.view, &MenuBarPopoverView::openMainWindowRequested, [&opened] { ++opened; });
    p.view.findChild<QAbstractButton*>(QStringLiteral("popover.open"))->click();
    p.view.topBarButton(QStringLiteral("macwindow"))->click();
    EXPECT_EQ(opened, 2);

    // The footer shows the report's time of day, never its date.
    const auto labels = p.view.findChildren<TextLabel*>();
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(),
                            [](const TextLabel* l) { return l->text() == QStringLiteral("更新: 09:05:07"); }));
    EXPECT_NE(p.view.findChild<QWidget*>(QStringLiteral("popover.score")), nullptr);
    EXPECT_NE(p.view.findChild<QWidget*>(QStringLiteral("popover.conclusion")), nullptr);
    EXPECT_NE(p.view.findChild<QWidget*>(QStringLiteral("popover.network")), nullptr);

    // Switching to dark recolours what is already on screen: dark ink in light, light ink in dark.
    auto* advice = p.view.findChild<TextLabel*>(QStringLiteral("popover.conclusion"));
    ASSERT_NE(advice, nullptr);
    ASSERT_FALSE(advice->text().isEmpty());
    // The limits lie 48 to either side of the ground's 128: ink under 80 counts as dark, ink over
    // 176 as light.
    EXPECT_LT(inkRange(*advice).first, 80);
    useAppearance(Appearance::dark);
    p.view.grab();
    EXPECT_GT(inkRange(*advice).second, 176);
    // Nothing darker than the ground may remain in dark mode, which would betray a leftover of the
    // light colours. The light check below mirrors this with the other end of the range.
    EXPECT_GE(inkRange(*advice).first, 128);
    useAppearance(Appearance::light);
    p.view.grab();
    EXPECT_LT(inkRange(*advice).first, 80);
    EXPECT_LE(inkRange(*advice).second, 128);

    // Counts from here on, so the grabs above do not matter. Two shows with a hide between them
    // give two signals, and the hide gives none.
    int appeared = 0;
    QObject::connect(&p.view, &MenuBarPopoverView::appeared, [&appeared] { ++appeared; });
    p.view.show();
    p.view.hide();
    p.view.show();
    EXPECT_EQ(appeared, 2);
}

TEST(PopoverFrame, MetricColumnShowsOnlyWhatTheReportHas) {
    Popover p(busyReport());
    // The rows are checked with isHidden(), as the view stays unshown here and isVisible() would
    // be false throughout.
    auto* column = p.view.findChild<popover_detail::MetricRowsView*>();
    ASSERT_NE(column, nullptr);
    EXPECT_FALSE(column->networkAppRow()->isHidden());
    EXPECT_EQ(column->networkAppRow()->shownValue(), QStringLiteral("Firefox"));
    EXPECT_FALSE(column->barRow(3)->isHidden());
    EXPECT_FALSE(column->drainRow()->isHidden());
    EXPECT_FALSE(column->thermalRow()->isHidden());
    ASSERT_EQ(column->accessoryRows().size(), 2u);
    EXPECT_EQ(column->barRow(2)->bar()->color(), DashPalette::warning());
    const int busyHeight = p.view.height();

    // The idle report drops the optional rows on the same widgets, so this also covers hiding rows
    // that were already filled.
    p.state.snap.setReport(idleReport());
    EXPECT_TRUE(column->networkAppRow()->isHidden());
    EXPECT_TRUE(column->barRow(3)->isHidden());
    EXPECT_TRUE(column->drainRow()->isHidden());
    EXPECT_TRUE(column->thermalRow()->isHidden());
    EXPECT_TRUE(column->accessoryRows().empty());
    // The height is read without handling events first, so the view must have resized within
    // setReport().
    EXPECT_LT(p.view.height(), busyHeight);  // the panel shrinks with its content
}

// The panel as the shell hosts it: a window that takes its content's size, around the localized
// root. A report whose verdict needs more lines and whose top app is new arrives while the panel
// is open, or while it is closed after it was open once; the panel grows and every section keeps
// the height it asks for.
TEST(PopoverFrame, AReportThatNeedsMoreRoomLaterGrowsThePanel) {
    HealthReport calm = idleReport();
    // Three apps in both reports keep the row count equal; only the verdict and the first row
    // differ between them.
    calm.topCPU = {process(11, QStringLiteral("Editor"), 3, 300), process(12, QStringLiteral("Terminal"), 2, 100),
                   process(13, QStringLiteral("Shell"), 1, 50)};
    HealthReport maxed = calm;
    maxed.total = 59;
    maxed.cpuScore = 20;
    maxed.cpu.percent = 98;
    // Words enough to need several lines at the panel's width in any font; a process just started,
    // so its row is new.
    maxed.topCPU[0] = process(21, QStringLiteral("Render Worker Helper Service Daemon Process Host"), 90, 300);

    for (const bool open : {true, false}) {
        SCOPED_TRACE(open ? "while open" : "while closed");
        // The languages and the state come before the window because the panel inside it refers to
        // both, and locals are destroyed in reverse order.
        Languages languages;
        PopoverState state(calm);
        QWidget window(nullptr, Qt::Window | Qt::FramelessWindowHint);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        // With this constraint the window follows its layout's size hint and cannot be resized
        // apart from it, so growth in the panel has to reach the window through the layout.
        layout->setSizeConstraint(QLayout::SetFixedSize);
        auto* root = new LocalizedRoot(
            [&]() -> QWidget* { return new MenuBarPopoverView(state.snap, state.menuBarState, languages.controller); },
            languages.controller);
        layout->addWidget(root);
        auto* view = qobject_cast<MenuBarPopoverView*>(root->content());
        ASSERT_NE(view, nullptr);
        auto* status = view->findChild<popover_detail::StatusBlockView*>();
        ASSERT_NE(status, nullptr);

        window.adjustSize();
        window.show();
        drainEvents();
        // Measured after the events have run, so that the comparison below starts from the settled
        // height.
        const int calmStatus = status->height();
        // The panel has been shown once by now, so its sizes are already laid out and could go
        // stale while it is hidden.
        if (!open) window.hide();
        state.snap.setReport(maxed);
        if (!open) {
            drainEvents();
            // The shell places the panel by the size it takes before it shows.
            window.adjustSize();
            // Checked while the window is still hidden: the size must be right before it shows,
            // not after a first frame.
            EXPECT_EQ(window.height(), view->height());
            window.show();
        }
        drainEvents();

        // Guards the rest of the test. If the status block had not grown, the height checks would
        // pass without having met the case.
        ASSERT_GT(status->height(), calmStatus) << "the verdict should wrap";
        const auto* sections = view->layout();
        for (int i = 0; i < sections->count(); ++i) {
            const QWidget* section = sections->itemAt(i)->widget();
            // Spacers in the layout have no widget, and a hidden section takes no room.
            if (section == nullptr || section->isHidden()) continue;
            // A section with wrapping text must be asked at the width it really has; its plain
            // size hint may assume another width and so another number of lines.
            const int wanted = section->hasHeightForWidth() ? section->heightForWidth(section->width())
                                                            : section->sizeHint().height();
            EXPECT_GE(section->height(), wanted) << "section " << i << " is squeezed";
        }
        ASSERT_EQ(view->processRows().size(), 3u);
        for (const PopoverProcessRow* row : view->processRows())
            EXPECT_EQ(row->height(), row->sizeHint().height()) << row->objectName().toStdString();
        // Nothing of the panel is cut off by the window around it.
        EXPECT_EQ(window.height(), view->height());
        // Mapping the panel's lower edge into the window also catches a shift: with equal heights
        // but a start 10 pixels down, this would give the height plus 10.
        EXPECT_EQ(view->mapTo(&window, QPoint(0, view->height())).y(), window.height());
    }
}

// One sheet per language: light and dark, a busy machine, the placeholders, and the panel before
// the first report.
TEST(PopoverScreenshots, LightAndDarkBusyAndIdle) {
    HealthReport reading;
    // Stands for the panel before any reading has arrived, the third state drawn beside busy and
    // idle.
    reading.pending = true;
    for (const auto& [language, name] : {std::pair{AppLanguage::zhHans, "zh"}, std::pair{AppLanguage::en, "en"},
                                         std::pair{AppLanguage::de, "de"}, std::pair{AppLanguage::fr, "fr"},
                                         std::pair{AppLanguage::es, "es"}, std::pair{AppLanguage::ja, "ja"}}) {
        std::vector<QImage> panels;
        for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
            useAppearance(appearance);
            // Each report is taken by value because the elements of the list are constant, and the
            // copy is then moved into the fixture.
            for (HealthReport report : {busyReport(), idleReport(), reading}) {
                Popover p(std::move(report));
                // The fixture's own view already exists by now, so the picture is taken from a
                // second view built after the language is selected.
                p.languages.controller.select(language);
                // A popover is built in the language in effect, as its localized root rebuilds it.
                MenuBarPopoverView view(p.state.snap, p.state.menuBarState, p.languages.controller);
                // Two active chips show the selected look more than once; a report without a
                // battery keeps the default selection.
                if (p.state.snap.report().battery) {
                    p.state.menuBarState.setMetrics({MenuBarMetric::cpu, MenuBarMetric::network},
                                                    p.state.snap.report());
                }
                if (!view.processRows().empty()) {
                    // The busy panel also shows the hover look of a row and of an icon button.
                    view.grab();
                    hover(view.processRows()[1], true);
                    IconButton* refresh = view.topBarButton(QStringLiteral("arrow.clockwise"));
                    // Without this the picture would catch the start of the fade, not the full
                    // tint.
                    refresh->setReduceMotion(true);
                    hover(refresh, true);
                }
                panels.push_back(view.grab().toImage());
            }
        }
        // Returns to light before the next language, and for whatever runs after this test.
        useAppearance(Appearance::light);
        int width = 0;
        int height = 0;
        for (const QImage& panel : panels) {
            // Six panels of 340 with 16 each make 2136; the extra 16 on the sheet adds the missing
            // margin at the far side, for 2152 in all.
            width += panel.width() + 16;
            height = std::max(height, panel.height());
        }
        QImage sheet(width + 16, height + 32, QImage::Format_ARGB32_Premultiplied);
        // Mid-grey sets off the edges of both the light and the dark panels.
        sheet.fill(QColor(128, 128, 128));
        QPainter painter(&sheet);
        // The first panel starts at 16 and the second at 372, one panel width and one gap further
        // on; shorter panels align at the top.
        int x = 16;
        for (const QImage& panel : panels) {
            painter.drawImage(x, 16, panel);
            x += panel.width() + 16;
        }
        // The painter must let go of the image before it is saved.
        painter.end();
        const QString path = popovertest::outputPath(QStringLiteral("popover_%1.png").arg(QString::fromLatin1(name)));
        EXPECT_TRUE(sheet.save(path)) << path.toStdString();
        for (const QImage& panel : panels) {
            // The width may not vary with the language or the report; longer texts can only make a
            // panel taller.
            EXPECT_EQ(panel.width(), 340);
            EXPECT_GT(panel.height(), 300);
        }
    }
}

}  // namespace
