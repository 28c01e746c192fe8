// What assistive technology reads of the popover, the main window with a busy table and the lag
// timeline, in Chinese and in English: the tree is walked as a screen reader walks it (visible nodes
// from the window down), and every identifier, label, combined element and hidden view of a table
// of cases is looked for in it; every text a person sees on screen must be readable there too.

#include "ui/DashboardTestSupport.h"
#include "ui/FakeTimeline.h"
#include "ui/PopoverTestSupport.h"
#include "ui/common/TextLabel.h"
#include "ui/common/UsageBar.h"
#include "ui/dashboard/CardBlocks.h"
#include "ui/dashboard/PinnedAppRow.h"
#include "ui/dashboard/ProcessRow.h"
#include "ui/dashboard/ProcessTableSection.h"
#include "ui/popover/MenuBarPopoverView.h"
#include "ui/popover/PopoverProcessRow.h"
#include "ui/timeline/LagTimelineWindow.h"
#include "ui/timeline/TimelineRows.h"
#include "localization/LocalizedText.h"
#include "menubar/MenuBarMetric.h"
#include "ui_style/support/UiTestSupport.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QLabel>
#include <QSet>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

using popovertest::Languages;

struct Node {
    QObject* object;
    QAccessible::Role role;
    QString name;
    QString description;
    int childCount;
};

// The visible nodes under `iface`, depth first, as a screen reader reaches them.
void walk(QAccessibleInterface* iface, std::vector<Node>& out) {
    if (!iface || !iface->isValid() || iface->state().invisible || out.size() > 50000) return;
    out.push_back({iface->object(), iface->role(), iface->text(QAccessible::Name), iface->text(QAccessible::Description),
                   iface->childCount()});
    for (int i = 0; i < iface->childCount(); ++i) walk(iface->child(i), out);
}

std::vector<Node> tree(QWidget& window) {
    std::vector<Node> nodes;
    walk(QAccessible::queryAccessibleInterface(&window), nodes);
    return nodes;
}

const Node* nodeOf(const std::vector<Node>& nodes, const QObject* object) {
    for (const Node& n : nodes)
        if (n.object == object) return &n;
    return nullptr;
}

QString plain(QString text) {
    return text.remove(QLatin1Char('&')).simplified();
}

bool readable(const std::vector<Node>& nodes, const QString& text) {
    const QString wanted = plain(text);
    for (const Node& n : nodes)
        if (plain(n.name).contains(wanted) || plain(n.description).contains(wanted)) return true;
    return false;
}

// The texts `widget` shows a person, whatever draws them.
QStringList shownTexts(const QWidget* widget) {
    if (const auto* label = qobject_cast<const QLabel*>(widget)) return {label->text()};
    if (const auto* label = qobject_cast<const TextLabel*>(widget)) return {label->text()};
    if (const auto* heading = qobject_cast<const CardHeading*>(widget)) return {heading->title(), heading->value()};
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) return {button->text()};
    return {};
}

enum class Kind { present, labelled, combined, hidden };

struct Case {
    QString id;                       // objectName
    Kind kind;
    std::function<QString()> label;   // for labelled and combined: the expected name, or none
};

Case present(const char* id) { return {QString::fromLatin1(id), Kind::present, {}}; }
Case labelled(const char* id, const char* key) {
    return {QString::fromLatin1(id), Kind::labelled, [key] { return L(QString::fromUtf8(key)); }};
}
Case combined(const char* id, std::function<QString()> label = {}) {
    return {QString::fromLatin1(id), Kind::combined, std::move(label)};
}
Case hidden(const char* id) { return {QString::fromLatin1(id), Kind::hidden, {}}; }

// Whether `widget` lies in one of `roots`: a view left out of the tree, or one read as a single
// element under a label of its own (whose texts are then not read one by one).
bool inside(const QWidget* widget, const QList<const QWidget*>& roots) {
    for (const QWidget* w = widget; w; w = w->parentWidget())
        if (roots.contains(w)) return true;
    return false;
}

void check(QWidget& window, const std::vector<Case>& cases, const std::string& where) {
    const std::vector<Node> nodes = tree(window);
    ASSERT_GT(nodes.size(), 3u) << where;
    QSet<const QObject*> reached;
    for (const Node& n : nodes) reached.insert(n.object);
    QList<const QWidget*> exempt;
    for (const Case& c : cases) {
        if (c.kind != Kind::hidden && !(c.kind == Kind::combined && c.label)) continue;
        for (const QWidget* w : window.findChildren<QWidget*>(c.id)) exempt << w;
    }

    for (const Case& c : cases) {
        SCOPED_TRACE(where + " " + c.id.toStdString());
        QList<QWidget*> widgets = window.findChildren<QWidget*>(c.id);
        if (window.objectName() == c.id) widgets.prepend(&window);
        ASSERT_FALSE(widgets.isEmpty()) << "no widget";
        if (c.kind == Kind::hidden) {
            for (const QWidget* w : widgets) {
                EXPECT_FALSE(reached.contains(w)) << "read although hidden";
                for (const QWidget* inside : w->findChildren<QWidget*>()) EXPECT_FALSE(reached.contains(inside));
            }
            continue;
        }
        if (c.kind == Kind::labelled) {
            // Also where the control is not on screen now (the pin button without a search text).
            QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widgets.front());
            ASSERT_TRUE(iface);
            EXPECT_EQ(iface->text(QAccessible::Name), c.label());
        }
        const bool onScreen = std::any_of(widgets.begin(), widgets.end(), [&](QWidget* w) { return w->isVisibleTo(&window); });
        if (!onScreen && c.kind == Kind::labelled) continue;
        const Node* node = nullptr;
        for (const QWidget* w : widgets)
            if (!node) node = nodeOf(nodes, w);
        ASSERT_TRUE(node) << "not in the tree";
        if (c.kind == Kind::combined) {
            EXPECT_EQ(node->childCount, 0) << "its children are read as one element";
            EXPECT_FALSE(node->name.isEmpty());
            if (c.label) {
                EXPECT_EQ(node->name, c.label());
            } else {
                // The element reads every text its children show.
                const auto* owner = static_cast<const QWidget*>(node->object);
                for (const QWidget* child : owner->findChildren<QWidget*>()) {
                    if (!child->isVisibleTo(&window) || inside(child, exempt)) continue;
                    for (const QString& text : shownTexts(child))
                        if (!text.isEmpty()) EXPECT_TRUE(plain(node->name).contains(plain(text))) << text.toStdString();
                }
            }
        }
    }

    // Every text on screen is readable.
    for (const QWidget* w : window.findChildren<QWidget*>()) {
        if (!w->isVisibleTo(&window) || inside(w, exempt)) continue;
        for (const QString& text : shownTexts(w)) {
            if (text.trimmed().isEmpty()) continue;
            EXPECT_TRUE(readable(nodes, text)) << where << ": \"" << text.toStdString() << "\" of "
                                               << w->metaObject()->className() << " "
                                               << w->objectName().toStdString();
        }
    }
}

const char* tag(AppLanguage language) {
    return language == AppLanguage::en ? "en" : "zh";
}

std::vector<Case> popoverCases() {
    std::vector<Case> cases{present("popover"), labelled("popover.style", "菜单栏样式"), present("popover.sort"),
                            present("popover.open"), present("popover.score"), present("popover.conclusion"),
                            present("popover.network"), present("popover.menu"), present("popover.process.activate"),
                            labelled("popover.process.inspect", "查看实时指标")};
    for (const MenuBarMetric m : {MenuBarMetric::cpu, MenuBarMetric::memory}) {
        const QString id = QStringLiteral("popover.metric.") + rawValue(m);
        cases.push_back({id, Kind::labelled, [m] { return title(m).resolved(); }});
    }
    return cases;
}

TEST(Accessibility, PopoverReadsItsControlsRowsAndPlaceholder) {
    for (const AppLanguage language : {AppLanguage::zhHans, AppLanguage::en}) {
        Languages languages(language);
        popovertest::PopoverState busy(popovertest::busyReport());
        MenuBarPopoverView view(busy.snap, busy.menuBarState, languages.controller);
        view.show();
        uitest::drainEvents();
        check(view, popoverCases(), std::string("popover ") + tag(language));
        // The list's bars are pictures of the figures beside them.
        for (const PopoverProcessRow* row : view.processRows())
            for (const Node& n : tree(view)) EXPECT_NE(n.object, static_cast<QObject*>(row->findChild<UsageBar*>()));

        popovertest::PopoverState idle(popovertest::idleReport());
        MenuBarPopoverView quiet(idle.snap, idle.menuBarState, languages.controller);
        quiet.show();
        uitest::drainEvents();
        check(quiet, {combined("popover.emptyState", [] { return L(QStringLiteral("正在监控系统资源，暂无显著资源消耗应用")); })},
              std::string("idle popover ") + tag(language));
    }
}

TEST(Accessibility, MainWindowReadsCardsAndTheTableAsRowsOfCells) {
    for (const AppLanguage language : {AppLanguage::zhHans, AppLanguage::en}) {
        Languages languages(language);
        popovertest::PopoverState state(dashtest::healthyReport());
        dashtest::FakeDesktop desktop;
        DashboardWindow window(state.menuBarState, languages.controller, desktop.actions());
        const HealthReport report = dashtest::busyTableReport(22);
        window.setPinnedApps(dashtest::busyPins);
        window.setReport(report, report.netApps);
        window.resize(DashboardWindow::defaultWindowSize);
        window.show();
        uitest::drainEvents();
        const std::string where = std::string("main window ") + tag(language);
        check(window,
              {present("vantorix.main"), combined("brand"), present("health.score"), present("health.conclusion"),
               present("health.breakdown"), present("about.button"), present("action.refresh"),
               present("menubar.mode.picker"), present("action.export"), present("status.message"),
               present("lag.counts"), combined("metric.cpu"), combined("metric.memory"),
               combined("metric.disk"), combined("metric.network"), combined("metric.battery"),
               present("timeline.open"), present("process.sort"), present("process.filter"),
               labelled("process.filter.pin", "关注此应用"), present("process.pinned"), present("process.activate"),
               hidden("appList.skeleton")},
              where);

        // Sparklines are pictures of the figures the cards read.
        const std::vector<Node> nodes = tree(window);
        for (const Sparkline* line : window.findChildren<Sparkline*>()) EXPECT_FALSE(nodeOf(nodes, line)) << where;

        // The table: a row of cells per app, the first reading the name and PID, then the figures
        // (the table itself has a suite of its own).
        ProcessTableSection* table = window.content()->processTable();
        const std::vector<ProcessRow*> rows = table->processRows();
        ASSERT_EQ(rows.size(), size_t(ProcessTableLogic::defaultLimit));
        int cellNodes = 0;
        for (const Node& n : nodes) cellNodes += n.role == QAccessible::Cell;
        EXPECT_EQ(cellNodes, 5 * (int(rows.size()) + 2)) << where << ": the process rows and the pinned ones";
        for (const ProcessRow* row : {rows.front(), rows.back()}) {
            const Node* node = nodeOf(nodes, row);
            ASSERT_TRUE(node) << where;
            EXPECT_EQ(node->role, QAccessible::Cell);
            EXPECT_EQ(node->name, row->nameLabel()->text() + QStringLiteral(", ") + row->pidLabel()->text());
            QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(const_cast<ProcessRow*>(row));
            QAccessibleTableInterface* grid = iface->parent()->tableInterface();
            ASSERT_TRUE(grid) << where;
            const int r = iface->tableCellInterface()->rowIndex();
            QStringList cells;
            for (int c = 0; c < grid->columnCount(); ++c) cells << grid->cellAt(r, c)->text(QAccessible::Name);
            const QString all = cells.join(u'|');
            for (const QString& text : {row->nameLabel()->text(), row->pidLabel()->text(), row->cpuCell()->text(),
                                        row->memoryCell()->text()})
                EXPECT_TRUE(all.contains(text)) << where << ": " << text.toStdString() << " in " << all.toStdString();
        }
    }
}

TEST(Accessibility, TimelineReadsItsHeaderChartAndCulprits) {
    for (const AppLanguage language : {AppLanguage::zhHans, AppLanguage::en}) {
        Languages languages(language);
        timelinetest::FakeTimeline fake;
        LagTimelineWindow window(fake, languages.controller);
        fake.window = &window;
        window.resize(900, 800);
        window.show();
        window.choose({TimelineRangePreset::days30, std::nullopt, std::nullopt});
        uitest::drainEvents();
        const std::string where = std::string("timeline ") + tag(language);
        check(window,
              {present("vantorix.timeline"), present("timeline.range"), combined("timeline.counts"),
               present("timeline.rangeDates"), present("timeline.chart"), present("timeline.legend"),
               present("timeline.events"), present("timeline.export"), present("timeline.culprit.select"),
               labelled("timeline.culprit.activate", "切换至该应用"), labelled("timeline.culprit.inspect", "查看实时指标"),
               labelled("timeline.culprit.reveal", "在访达中显示"), hidden("icon")},
              where);

        // An app's row reads as its summary and count; a bare process's as one element.
        const std::vector<Node> nodes = tree(window);
        bool sawApp = false;
        bool sawProcess = false;
        for (const CulpritProcessRow* row : window.findChildren<CulpritProcessRow*>()) {
            const Node* node = nodeOf(nodes, row);
            if (!node) continue;  // not built or scrolled away: still in the tree, but not shown
            if (row->culprit().isApp) {
                sawApp = true;
                EXPECT_EQ(node->name, row->culprit().summary() + row->processCountText()) << where;
            } else {
                sawProcess = true;
                EXPECT_EQ(node->childCount, 0) << where;
                EXPECT_TRUE(node->name.contains(row->culprit().displayName())) << where;
            }
        }
        EXPECT_TRUE(sawApp && sawProcess) << where;
    }
}

}  // namespace
