// What assistive technology reads of the popover, the main window with a busy table and the lag
// timeline, in Chinese and in English: the tree is walked as a screen reader walks it (visible nodes
// from the window down), and every identifier, label, combined element and hidden view of a table
// of cases is looked for in it; every text a person sees on screen must be readable there too.

#include "ui/DashboardTestSupport.h"
#include "ui/FakeTimeline.h"
#include "ui/PopoverTestSupport.h"
#include "ui/common/TextLabel.h"
#include "ui/common/Widgets.h"
#include "ui/common/UsageBar.h"
#include "ui/dashboard/CardBlocks.h"
#include "ui/dashboard/DashboardHeader.h"
#include "ui/dashboard/HeaderControls.h"
#include "ui/dashboard/PinnedAppRow.h"
#include "ui/dashboard/ProcessRow.h"
#include "ui/dashboard/ProcessTableSection.h"
#include "ui/popover/MenuBarPopoverView.h"
#include "ui/popover/PopoverModel.h"
#include "ui/popover/PopoverProcessRow.h"
#include "ui/timeline/LagTimelineChart.h"
#include "ui/timeline/LagTimelineWindow.h"
#include "ui/timeline/TimelineRows.h"
#include "localization/LocalizedText.h"
#include "menubar/MenuBarMetric.h"
#include "ui_style/LanguageController.h"
#include "ui_style/LanguageMenuItems.h"
#include "ui_style/LanguagePickerButton.h"
#include "ui_style/support/UiTestSupport.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QSet>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

using popovertest::Languages;

// A copy of what one node answered at the moment of the walk. The object is a bare pointer used
// for identity, and is null for a node no QObject stands behind. A list of nodes goes stale once
// events rebuild widgets, so take a new one after such a step.
struct Node {
    QObject* object;
    QAccessible::Role role;
    QString name;
    QString description;
    // The interface's own count, which includes children the walk leaves out as invisible. Zero
    // therefore means the element exposes no child at all.
    int childCount;
    QAccessible::State state;
};

// The visible nodes under `iface`, depth first, as a screen reader reaches them.
void walk(QAccessibleInterface* iface, std::vector<Node>& out) {
    // An invisible node ends the walk for everything under it, so hiding a container hides its
    // whole subtree. The size limit keeps a tree that loops back on itself from recursing without
    // end: at most 50001 nodes are collected.
    if (!iface || !iface->isValid() || iface->state().invisible || out.size() > 50000) return;
    out.push_back({iface->object(), iface->role(), iface->text(QAccessible::Name), iface->text(QAccessible::Description),
                   iface->childCount(), iface->state()});
    for (int i = 0; i < iface->childCount(); ++i) walk(iface->child(i), out);
}

// Without an interface for the window the walk adds nothing and the list is empty, which check()
// reports before it looks at any case.
std::vector<Node> tree(QWidget& window) {
    std::vector<Node> nodes;
    walk(QAccessible::queryAccessibleInterface(&window), nodes);
    return nodes;
}

// The pointer leads into the caller's vector and lasts only as long as that vector does, so tree()
// must not be passed in as a temporary when the result is kept.
const Node* nodeOf(const std::vector<Node>& nodes, const QObject* object) {
    for (const Node& n : nodes)
        if (n.object == object) return &n;
    return nullptr;
}

// Strips the mnemonic marks of button texts and folds runs of white space, line breaks included,
// to single spaces: "&Export  now" becomes "Export now". Works on its own copy of the text. Both
// sides of a comparison must go through it, since a literal ampersand is dropped as well.
QString plain(QString text) {
    return text.remove(QLatin1Char('&')).simplified();
}

// One node must hold the whole text, in its name or in its description; a text spread over two
// nodes does not count. Being part of a longer name is enough, so "12%" is found in "CPU, 12%". An
// empty text is found in any node, which is why callers skip blank ones.
bool readable(const std::vector<Node>& nodes, const QString& text) {
    const QString wanted = plain(text);
    for (const Node& n : nodes)
        if (plain(n.name).contains(wanted) || plain(n.description).contains(wanted)) return true;
    return false;
}

// The texts `widget` shows a person, whatever draws them.
QStringList shownTexts(const QWidget* widget) {
    // A selectable TextLabel's text view shows the label's text, which the label reads.
    if (qobject_cast<const TextLabel*>(widget->parentWidget())) return {};
    if (const auto* label = qobject_cast<const QLabel*>(widget)) return {label->text()};
    if (const auto* label = qobject_cast<const TextLabel*>(widget)) return {label->text()};
    // Title and value are given as two texts, each looked for on its own, so the tree may read
    // them joined or apart.
    if (const auto* heading = qobject_cast<const CardHeading*>(widget)) return {heading->title(), heading->value()};
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) return {button->text()};
    if (const auto* badge = qobject_cast<const ThermalBadge*>(widget)) return {badge->title()};
    // Other classes count as showing no text. A new widget that paints its own text needs a branch
    // above before check() looks for that text.
    return {};
}

// What check() asks of an identifier. present: at least one widget of that name is in the tree.
// labelled: the first one has exactly the expected name, even while off screen. combined: the
// element has no children and reads for them. hidden: neither the widgets of that name nor
// anything inside them is reached.
enum class Kind { present, labelled, combined, hidden };

struct Case {
    QString id;                       // objectName
    Kind kind;
    // Called while checking, not when the table is built, so the text comes out in the language in
    // force then. Must be set for labelled. Left empty for combined, it makes check() compare the
    // name with the texts the children show.
    std::function<QString()> label;   // for labelled and combined: the expected name, or none
};

Case present(const char* id) { return {QString::fromLatin1(id), Kind::present, {}}; }
// The lambda keeps the bare pointer to the key, so pass a string literal or something else that
// outlives the case. Keys are Chinese source texts and are decoded as UTF-8, while identifiers are
// plain Latin-1.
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
    // Starts at the widget itself, so a root counts as lying inside itself.
    for (const QWidget* w = widget; w; w = w->parentWidget())
        if (roots.contains(w)) return true;
    return false;
}

// Takes one picture of the tree, holds each case against it, then goes over the window's widgets
// for two general rules: a Tab stop has a name, and a shown text can be read. Let events settle
// before the call, since none are processed in here. A failed ASSERT leaves this function only;
// the calling test goes on.
void check(QWidget& window, const std::vector<Case>& cases, const std::string& where) {
    const std::vector<Node> nodes = tree(window);
    // A nearly empty tree would let the hidden cases pass for the wrong reason, as nothing in it
    // is reached.
    ASSERT_GT(nodes.size(), 3u) << where;
    QSet<const QObject*> reached;
    for (const Node& n : nodes) reached.insert(n.object);
    QList<const QWidget*> exempt;
    for (const Case& c : cases) {
        // Exempt are the hidden views and the combined elements with a label of their own, whose
        // inner texts are replaced by that label. A combined element without a label stays subject
        // to the rules below, because its name has to contain those texts.
        if (c.kind != Kind::hidden && !(c.kind == Kind::combined && c.label)) continue;
        for (const QWidget* w : window.findChildren<QWidget*>(c.id)) exempt << w;
    }

    for (const Case& c : cases) {
        SCOPED_TRACE(where + " " + c.id.toStdString());
        QList<QWidget*> widgets = window.findChildren<QWidget*>(c.id);
        // findChildren looks only below the window, so a case that names the window itself would
        // otherwise find no widget.
        if (window.objectName() == c.id) widgets.prepend(&window);
        ASSERT_FALSE(widgets.isEmpty()) << "no widget";
        if (c.kind == Kind::hidden) {
            // Unlike the other kinds, hidden is held against each widget of the name, along with
            // its descendants: a single one that is reached fails the case.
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
        // Visible as far as the window goes: no ancestor up to it is hidden. One such widget among
        // several of the same name is enough.
        const bool onScreen = std::any_of(widgets.begin(), widgets.end(), [&](QWidget* w) { return w->isVisibleTo(&window); });
        // A labelled control that is off screen is done once its name has been compared. For
        // present and combined there is no such way out: off screen they fail below as missing
        // from the tree.
        if (!onScreen && c.kind == Kind::labelled) continue;
        const Node* node = nullptr;
        // Takes the first widget that is in the tree, which need not be the first one found: a
        // hidden twin earlier in the list does no harm.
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
                // The node was matched by a QWidget's address, so the cast gives back that widget.
                // Children out of sight, or inside an exempt view, are not expected in the
                // combined name.
                for (const QWidget* child : owner->findChildren<QWidget*>()) {
                    if (!child->isVisibleTo(&window) || inside(child, exempt)) continue;
                    for (const QString& text : shownTexts(child))
                        if (!text.isEmpty()) { EXPECT_TRUE(plain(node->name).contains(plain(text))) << text.toStdString(); }
                }
            }
        }
    }

    // Every control the keyboard reaches says what it is.
    for (const QWidget* w : window.findChildren<QWidget*>()) {
        // The test is for the Tab bit, so StrongFocus and WheelFocus count too, while ClickFocus
        // and NoFocus do not.
        if (!w->isVisibleTo(&window) || inside(w, exempt) || !(w->focusPolicy() & Qt::TabFocus)) continue;
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(const_cast<QWidget*>(w));
        ASSERT_TRUE(iface);
        EXPECT_FALSE(iface->text(QAccessible::Name).trimmed().isEmpty())
            << where << ": " << w->metaObject()->className() << " " << w->objectName().toStdString() << " has no name";
    }

    // Every text on screen is readable.
    for (const QWidget* w : window.findChildren<QWidget*>()) {
        // Wider than the table of cases: a text added to the window is held to the rule without
        // anyone listing it.
        if (!w->isVisibleTo(&window) || inside(w, exempt)) continue;
        for (const QString& text : shownTexts(w)) {
            if (text.trimmed().isEmpty()) continue;
            EXPECT_TRUE(readable(nodes, text)) << where << ": \"" << text.toStdString() << "\" of "
                                               << w->metaObject()->className() << " "
                                               << w->objectName().toStdString();
        }
    }
}

// Labels failure messages only. Any language but English comes out as "zh", which fits the two
// languages the tests loop over.
const char* tag(AppLanguage language) {
    return language == AppLanguage::en ? "en" : "zh";
}

// The main window on screen with a table of `rows` busy apps (and the pinned ones, when `pins`).
struct MainWindowShown {
    // The window is built from the state and the desktop, so both are declared before it: members
    // are destroyed in reverse order, and the window goes first.
    popovertest::PopoverState state{dashtest::healthyReport()};
    dashtest::FakeDesktop desktop;
    DashboardWindow window;
    HealthReport report;

    MainWindowShown(LanguageController& language, int rows, bool pins = false)
        : window(state.menuBarState, language, desktop.actions()), report(dashtest::busyTableReport(rows)) {
        if (pins) window.setPinnedApps(dashtest::busyPins);
        window.setReport(report, report.netApps);
        // Sized before it is shown, so the first layout already has the default size. Events are
        // drained last, so that posted work has run before a test reads the tree.
        window.resize(DashboardWindow::defaultWindowSize);
        window.show();
        uitest::drainEvents();
    }
};

// The lag timeline on screen over thirty days of the fake history.
struct TimelineShown {
    // The fake and the window refer to each other. The fake is declared first because the window's
    // constructor needs it, and gets its pointer back once the window exists.
    timelinetest::FakeTimeline fake;
    LagTimelineWindow window;

    explicit TimelineShown(LanguageController& language) : window(fake, language) {
        fake.window = &window;
        window.resize(900, 800);
        window.show();
        // The range is chosen with the window already on screen, and the events that follow from
        // it run before the constructor returns.
        window.choose({TimelineRangePreset::days30, std::nullopt, std::nullopt});
        uitest::drainEvents();
    }
};

// A row's button Tab reaches, named by what it does to the app of its row.
Case whose(const char* id, const char* key, std::function<QString(const QWidget*)> appOf) {
    const QString name = QString::fromLatin1(id);
    // The lookup is put off until check() asks for the name, when the window and its rows exist.
    // It goes through all top-level widgets, so only one living window may hold buttons of this
    // name; with two, the app could be taken from the wrong one. The empty result is for no button
    // at all, which check() has reported by then.
    return {name, Kind::labelled, [name, key, appOf] {
                // The first such button, as check() takes it.
                for (QWidget* top : QApplication::topLevelWidgets())
                    if (const QList<QWidget*> buttons = top->findChildren<QWidget*>(name); !buttons.isEmpty())
                        return L(QString::fromUtf8(key), {LocalizedArg::string(appOf(buttons.front()))});
                return QString();
            }};
}

std::vector<Case> popoverCases() {
    std::vector<Case> cases{present("popover"), labelled("popover.style", "菜单栏样式"), present("popover.sort"),
                            present("popover.open"), combined("popover.status"), present("popover.network"),
                            labelled("popover.menu", "更多选项"), present("popover.process.activate"),
                            whose("popover.process.inspect", "查看「%@」的实时指标", [](const QWidget* button) {
                                // Relies on the inspect button being a direct child of its row:
                                // the cast is not checked, so a container put between the two
                                // would break it.
                                return static_cast<const PopoverProcessRow*>(button->parentWidget())->process().displayName;
                            })};
    // The identifiers are put together from the metric's raw value, and the expected name is the
    // metric's title, resolved again for each language.
    for (const MenuBarMetric m : {MenuBarMetric::cpu, MenuBarMetric::memory}) {
        const QString id = QStringLiteral("popover.metric.") + rawValue(m);
        cases.push_back({id, Kind::labelled, [m] { return title(m).resolved(); }});
    }
    return cases;
}

TEST(Accessibility, PopoverReadsItsControlsRowsAndPlaceholder) {
    for (const AppLanguage language : {AppLanguage::zhHans, AppLanguage::en}) {
        // Built anew in each round and before the views, so a view is created in the language
        // under test and is gone before the language object is.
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
        // The busy popover is still alive here. That does not disturb the check, which walks from
        // the window it is given, and this case has a fixed label rather than one looked up with
        // whose().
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
        // With pinned apps, so that the pinned rows and their part in the cell count below are
        // covered as well.
        MainWindowShown shown(languages.controller, 22, true);
        DashboardWindow& window = shown.window;
        const std::string where = std::string("main window ") + tag(language);
        check(window,
              {present("vantorix.main"), combined("brand"), present("health.score"), present("health.conclusion"),
               present("health.breakdown"), labelled("about.button", "关于 Vantorix"), labelled("action.refresh", "刷新"),
               present("menubar.mode.picker"), present("action.export"), present("status.message"),
               present("lag.counts"), combined("metric.cpu"), combined("metric.memory"),
               combined("metric.disk"), combined("metric.network"), combined("metric.battery"),
               present("timeline.open"), present("process.sort"), labelled("process.filter", "搜索应用"),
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
        // Held to the table's limit and not to the 22 apps asked for above, because the cell count
        // below is worked out from the rows shown.
        ASSERT_EQ(rows.size(), size_t(ProcessTableLogic::defaultLimit));
        int cellNodes = 0;
        for (const Node& n : nodes) cellNodes += n.role == QAccessible::Cell;
        // Five cells for each row, with two pinned rows on top of the listed ones: for 20 listed
        // rows, 5 * (20 + 2) = 110. A new column or another number of pins changes this figure.
        EXPECT_EQ(cellNodes, 5 * (int(rows.size()) + 2)) << where << ": the process rows and the pinned ones";
        for (const ProcessRow* row : {rows.front(), rows.back()}) {
            const Node* node = nodeOf(nodes, row);
            ASSERT_TRUE(node) << where;
            EXPECT_EQ(node->role, QAccessible::Cell);
            // The row's widget is itself the first cell, so its name is compared exactly,
            // separator included.
            EXPECT_EQ(node->name, row->nameLabel()->text() + QStringLiteral(", ") + row->pidLabel()->text());
            QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(const_cast<ProcessRow*>(row));
            QAccessibleTableInterface* grid = iface->parent()->tableInterface();
            ASSERT_TRUE(grid) << where;
            // The cell is asked for its row, so the test need not know how many rows stand above
            // it in the grid.
            const int r = iface->tableCellInterface()->rowIndex();
            QStringList cells;
            for (int c = 0; c < grid->columnCount(); ++c) cells << grid->cellAt(r, c)->text(QAccessible::Name);
            // The separator keeps a text from matching across the border of two cells. The order
            // of the columns is left open: a figure may be in any cell of the row.
            const QString all = cells.join(u'|');
            for (const QString& text : {row->nameLabel()->text(), row->pidLabel()->text(), row->cpuCell()->text(),
                                        row->memoryCell()->text()})
                EXPECT_TRUE(all.contains(text)) << where << ": " << text.toStdString() << " in " << all.toStdString();
        }
    }
}

// Climbs as many levels as it takes to reach the row, so the button may sit in nested containers.
// Outside a culprit row the result is empty.
QString culpritOf(const QWidget* button) {
    for (const QWidget* w = button; w; w = w->parentWidget())
        if (const auto* row = qobject_cast<const CulpritProcessRow*>(w)) return row->culprit().displayName();
    return {};
}

TEST(Accessibility, TimelineReadsItsHeaderChartAndCulprits) {
    for (const AppLanguage language : {AppLanguage::zhHans, AppLanguage::en}) {
        Languages languages(language);
        TimelineShown shown(languages.controller);
        LagTimelineWindow& window = shown.window;
        const std::string where = std::string("timeline ") + tag(language);
        check(window,
              {present("vantorix.timeline"), present("timeline.range"), combined("timeline.counts"),
               present("timeline.rangeDates"), present("timeline.chart"), present("timeline.legend"),
               labelled("timeline.events", "事件（最新在前）"), present("timeline.export"), present("timeline.culprit.select"),
               whose("timeline.culprit.activate", "切换至「%@」", culpritOf), whose("timeline.culprit.inspect", "查看「%@」的实时指标", culpritOf),
               whose("timeline.culprit.reveal", "在访达中显示「%@」", culpritOf), hidden("icon")},
              where);

        // An app's row reads as its summary and count; a bare process's as one element.
        const std::vector<Node> nodes = tree(window);
        // Rows without a node are skipped below, so the loop alone could pass without comparing
        // anything. The two flags demand at least one row of each kind.
        bool sawApp = false;
        bool sawProcess = false;
        for (const CulpritProcessRow* row : window.findChildren<CulpritProcessRow*>()) {
            const Node* node = nodeOf(nodes, row);
            if (!node) continue;  // not built or scrolled away: still in the tree, but not shown
            if (row->culprit().isApp) {
                sawApp = true;
                // The two parts follow each other with nothing put in between, and the name must
                // be exactly that.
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

// Returns a value, so it has to use EXPECT: the fatal ASSERT macros compile only in functions
// returning void. A missing interface is reported with the widget's class, and the null is still
// handed back.
QAccessibleInterface* accessible(QWidget* widget) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget);
    EXPECT_TRUE(iface) << widget->metaObject()->className();
    return iface;
}

TEST(Accessibility, BadgesReadAndCheckedChoicesAreStates) {
    Languages languages(AppLanguage::en);
    MainWindowShown shown(languages.controller, 8);
    DashboardWindow& window = shown.window;
    const HealthReport& report = shown.report;

    // The thermal badge reads its title, its advice as the description.
    ThermalBadge* badge = window.content()->header()->thermalBadge();
    QAccessibleInterface* badgeNode = accessible(badge);
    EXPECT_EQ(badgeNode->role(), QAccessible::StaticText);
    EXPECT_EQ(badgeNode->text(QAccessible::Name), report.thermal.title.resolved());
    // The comparison above would also hold for two empty strings, so the title must have some
    // text.
    EXPECT_FALSE(badgeNode->text(QAccessible::Name).isEmpty());
    EXPECT_EQ(badgeNode->text(QAccessible::Description), report.thermal.advice.resolved());

    // The sort segments read as radio buttons, the chosen one checked: one choice of several.
    auto* sort = window.findChild<SegmentedPicker*>(QStringLiteral("process.sort"));
    ASSERT_TRUE(sort);
    int checked = 0;
    for (int i = 0; i < sort->count(); ++i) {
        QAccessibleInterface* segment = accessible(sort->segment(i));
        EXPECT_EQ(segment->role(), QAccessible::RadioButton);
        EXPECT_TRUE(segment->state().checkable);
        // The state's flags are bit fields; the conversion gives both sides the same type. Each
        // segment is compared, so a second checked one fails here as well as in the count below.
        EXPECT_EQ(bool(segment->state().checked), sort->selectedIndex() == i);
        checked += segment->state().checked;
    }
    EXPECT_EQ(checked, 1);

    // A symbol alone is named by what it does.
    ProcessTableSection* table = window.content()->processTable();
    EXPECT_EQ(accessible(table->clearButton())->text(QAccessible::Name), L(QStringLiteral("清除搜索")));
    EXPECT_EQ(accessible(table->searchField())->text(QAccessible::Name), L(QStringLiteral("搜索应用")));

    // The popover's chips: checked while their metric is in the label.
    popovertest::PopoverState busy(popovertest::busyReport());
    MenuBarPopoverView view(busy.snap, busy.menuBarState, languages.controller);
    view.show();
    uitest::drainEvents();
    // The expected states are read from the menu bar state itself, so the test holds whichever
    // metrics are active by default, and covers chips that are off as well as on.
    const std::vector<MenuBarMetric>& active = busy.menuBarState.activeMetrics();
    for (const MenuBarMetric m : PopoverModel::quickMetrics) {
        QAccessibleInterface* chip = accessible(view.chip(m));
        EXPECT_EQ(chip->role(), QAccessible::CheckBox);
        EXPECT_EQ(bool(chip->state().checked), std::find(active.begin(), active.end(), m) != active.end());
    }
}

TEST(Accessibility, TheChartReadsAsAListOfItsMarkersAndSelectingIsAState) {
    Languages languages(AppLanguage::en);
    TimelineShown shown(languages.controller);
    LagTimelineWindow& window = shown.window;

    LagTimelineChart* chart = window.chart();
    QAccessibleInterface* list = accessible(chart);
    EXPECT_EQ(list->role(), QAccessible::List);
    EXPECT_EQ(list->text(QAccessible::Name), L(QStringLiteral("卡顿时间线")));
    const LagChartDisplayList& drawn = chart->displayList();
    for (const QString& label : drawn.timeLabels) EXPECT_TRUE(list->text(QAccessible::Description).contains(label));
    // A copy, although the display list is a reference: the ids are compared again after events
    // that may have redrawn the chart.
    const std::vector<LagChartMarker> markers = drawn.markers;
    // The steps below use the first and the second marker, so a single one would not do.
    ASSERT_GE(markers.size(), 2u);
    ASSERT_EQ(list->childCount(), int(markers.size()));
    for (int i = 0; i < list->childCount(); ++i) {
        QAccessibleInterface* item = list->child(i);
        ASSERT_TRUE(item && item->isValid());
        EXPECT_EQ(item->role(), QAccessible::ListItem);
        EXPECT_EQ(item->text(QAccessible::Name), markers[size_t(i)].event->headline());
        // Index and parent must lead back: item i answers i when looked up, and its parent is the
        // very interface the list was queried as.
        EXPECT_EQ(list->indexOfChild(item), i);
        EXPECT_EQ(item->parent(), list);
        // An accessible rectangle is in screen coordinates, so its centre is mapped back to the
        // chart before it is compared with the chart's own area.
        EXPECT_TRUE(chart->rect().contains(chart->mapFromGlobal(item->rect().center())));
        EXPECT_FALSE(item->state().selected);
    }

    // Pressing a marker selects its event: the marker, the card and the badge tell it.
    QAccessibleInterface* first = list->child(0);
    // Goes through the action interface, as assistive technology does, without a mouse event or a
    // position.
    first->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    uitest::drainEvents();
    ASSERT_EQ(window.selectedEventID(), markers.front().id);
    // Asked for again after the events instead of reusing the earlier pointer, as are the items
    // under it.
    list = accessible(chart);
    EXPECT_TRUE(list->child(0)->state().selected);
    EXPECT_FALSE(list->child(1)->state().selected);
    // The loop proves that no other card is selected; the flag proves that the marker's card is
    // among the cards at all.
    bool cardSelected = false;
    for (const LagEventCard* card : window.cards()) {
        QAccessibleInterface* node = accessible(const_cast<LagEventCard*>(card));
        EXPECT_TRUE(node->state().selectable);
        EXPECT_EQ(bool(node->state().selected), card->id() == markers.front().id);
        cardSelected |= card->id() == markers.front().id && node->state().selected;
    }
    EXPECT_TRUE(cardSelected);
    EXPECT_TRUE(readable(tree(window), L(QStringLiteral("已定位"))));

    // From the keyboard: the chart is a stop, the arrows walk its markers, Return selects.
    ASSERT_EQ(chart->focusPolicy(), Qt::TabFocus);
    window.activateWindow();
    // activateWindow() only asks the window system, which may answer later or not at all. Setting
    // the active window inside Qt makes the focus take effect at once, which the next assertion
    // needs.
    QApplication::setActiveWindow(&window);
    chart->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(chart->hasFocus());
    EXPECT_EQ(chart->currentMarker(), markers.front().id) << "the selected one first";
    // With n markers the current one goes to n-1, n-2, n-1, 0 and 1. With just two it goes 1, 0,
    // 1, 0, 1, so the end is the second marker for any n the test admits.
    for (const int key : {int(Qt::Key_End), int(Qt::Key_Left), int(Qt::Key_Right), int(Qt::Key_Home), int(Qt::Key_Right)}) {
        QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(chart, &down);
    }
    EXPECT_EQ(chart->currentMarker(), markers[1].id);
    EXPECT_EQ(accessible(chart)->focusChild(), accessible(chart)->child(1));
    EXPECT_TRUE(accessible(chart)->child(1)->state().focused);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // Return goes to the current marker, the second, and so moves the selection away from the one
    // pressed before.
    QApplication::sendEvent(chart, &enter);
    uitest::drainEvents();
    EXPECT_EQ(window.selectedEventID(), markers[1].id);
}

// The widget's own name or its nearest named ancestor's: what a person would call the stop.
QString stopName(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget())
        if (!w->objectName().isEmpty()) return w->objectName();
    return {};
}

// A class that paints its own ring has to be listed here for tabWalk() to ask it; one that is not
// listed counts as showing a ring.
bool showsRing(const QWidget* widget) {
    if (const auto* b = qobject_cast<const HoverButton*>(widget)) return b->showsFocusRing();
    if (const auto* b = qobject_cast<const LanguagePickerButton*>(widget)) return b->showsFocusRing();
    if (const auto* b = qobject_cast<const MenuBarModeButton*>(widget)) return b->showsFocusRing();
    return true;  // Qt's own widgets draw theirs
}

// Tab pressed from the window's first stop until the focus comes round again: the stops in order,
// each checked for its ring.
QStringList tabWalk(QWidget& window, const std::string& where) {
    window.activateWindow();
    QApplication::setActiveWindow(&window);
    uitest::drainEvents();
    // With nothing focused, the first Tab is sent to the window itself and the walk begins at its
    // first stop, wherever the focus was before.
    if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
    QStringList names;
    QWidget* first = nullptr;
    // The limit ends a walk that never returns to its first stop, such as one caught between two
    // later widgets.
    for (int i = 0; i < 300; ++i) {
        QWidget* from = QApplication::focusWidget() ? QApplication::focusWidget() : &window;
        QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
        QApplication::sendEvent(from, &tab);
        QWidget* now = QApplication::focusWidget();
        // Ends when the focus is lost or back at the first stop, so that stop is listed once, at
        // the front.
        if (!now || now == first) break;
        if (!first) first = now;
        names << stopName(now);
        EXPECT_TRUE(showsRing(now)) << where << ": no ring on " << names.back().toStdString();
    }
    return names;
}

// The expected names must occur in this order, with any other stops in between. Each search starts
// after the last hit, so a repeated name needs a stop of its own: in "a b b c", the list "b b c"
// is found at 1, 2 and 3. A missing name is reported and the search for the next goes on from the
// same place.
void expectInOrder(const QStringList& walk, const QStringList& expected, const std::string& where) {
    qsizetype at = 0;
    for (const QString& name : expected) {
        const qsizetype found = walk.indexOf(name, at);
        EXPECT_GE(found, 0) << where << ": Tab never reaches " << name.toStdString() << " after "
                            << (at > 0 ? walk.at(at - 1).toStdString() : std::string("the start")) << " in "
                            << walk.join(u' ').toStdString();
        if (found >= 0) at = found + 1;
    }
}

TEST(Accessibility, TabReachesEveryControlInScreenOrderWithARing) {
    Languages languages(AppLanguage::en);
    {
        // Each window has a block of its own and is destroyed before the next is built, so only
        // one is alive during a walk.
        MainWindowShown shown(languages.controller, 8);
        expectInOrder(tabWalk(shown.window, "main window"),
                      {QStringLiteral("menubar.mode.picker"), QStringLiteral("settings.language"),
                       QStringLiteral("about.button"), QStringLiteral("action.export"), QStringLiteral("action.refresh"),
                       QStringLiteral("timeline.open"), QStringLiteral("process.sort"), QStringLiteral("process.filter")},
                      "main window");
    }
    {
        popovertest::PopoverState busy(popovertest::busyReport());
        MenuBarPopoverView view(busy.snap, busy.menuBarState, languages.controller);
        view.show();
        const QStringList walk = tabWalk(view, "popover");
        QStringList expected;
        // The three stops carry no name of their own, so stopName() gives the popover's for each,
        // and three separate stops are needed to match.
        for (int i = 0; i < 3; ++i) expected << QStringLiteral("popover");  // refresh, timeline, main window
        expected << QStringLiteral("popover.menu");
        for (const MenuBarMetric m : PopoverModel::quickMetrics) expected << QStringLiteral("popover.metric.") + rawValue(m);
        expected << QStringLiteral("popover.style") << QStringLiteral("popover.sort") << QStringLiteral("popover.process.activate")
                 << QStringLiteral("popover.process.inspect") << QStringLiteral("popover.open");
        expectInOrder(walk, expected, "popover");
    }
    {
        TimelineShown shown(languages.controller);
        expectInOrder(tabWalk(shown.window, "timeline"),
                      {QStringLiteral("timeline.range"), QStringLiteral("timeline.chartView"),
                       QStringLiteral("timeline.export"), QStringLiteral("timeline.culprit.select"),
                       QStringLiteral("timeline.culprit.activate")},
                      "timeline");
    }
}

TEST(Accessibility, ThePickerKeepsTheFocusWhenTheKeyboardChangesTheLanguage) {
    Languages languages(AppLanguage::en);
    MainWindowShown shown(languages.controller, 8);
    DashboardWindow& window = shown.window;
    window.activateWindow();
    QApplication::setActiveWindow(&window);
    uitest::drainEvents();
    // A QPointer turns null when its object is deleted, which is how the test can tell below that
    // the old picker is really gone.
    QPointer<LanguagePickerButton> picker = window.content()->header()->languagePicker();
    // The reason matters: with the Tab reason the ring shows, and the new picker has to show it
    // too.
    picker->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(picker->hasFocus());
    EXPECT_TRUE(picker->showsFocusRing());
    QAction* german = nullptr;
    // Found by the language stored in the action, not by its text, and triggered without opening
    // the menu.
    for (QAction* item : picker->languageMenu()->actions())
        if (item->data() == rawValue(AppLanguage::de)) german = item;
    ASSERT_TRUE(german);
    german->trigger();
    uitest::drainEvents();
    ASSERT_EQ(languages.controller.selection(), AppLanguage::de);
    EXPECT_TRUE(picker.isNull()) << "the header is built anew in the new language";
    auto* now = qobject_cast<LanguagePickerButton*>(QApplication::focusWidget());
    ASSERT_TRUE(now) << "the focus went to "
                     << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "nowhere");
    // Having the focus on some picker is not enough: it must be the one in the header now in the
    // window.
    EXPECT_EQ(now, window.content()->header()->languagePicker());
    EXPECT_TRUE(now->showsFocusRing());
}

}  // namespace
