// Every menu and popup of the popover, the main window and the lag timeline window, opened while the
// app refreshes underneath it: a report or an answer that removes or reuses the row it was opened on,
// or a language change that replaces the whole content. The user then chooses an item. Nothing may
// crash (these run under the sanitizers), and the choice acts on what the menu was opened for or on
// nothing at all.

#include "ui/DashboardTestSupport.h"
#include "ui/FakeTimeline.h"
#include "ui/MenuTestSupport.h"
#include "ui/PopoverTestSupport.h"
#include "ui/common/Widgets.h"
#include "ui/dashboard/DashboardHeader.h"
#include "ui/dashboard/DashboardWindow.h"
#include "ui/dashboard/HeaderControls.h"
#include "ui/dashboard/PinnedAppRow.h"
#include "ui/dashboard/ProcessRow.h"
#include "ui/dashboard/ProcessTableSection.h"
#include "ui/popover/MenuBarPopoverView.h"
#include "ui/popover/PopoverProcessRow.h"
#include "ui/timeline/CustomRangeEditor.h"
#include "ui/timeline/LagTimelineWindow.h"
#include "ui/timeline/TimelineRows.h"
#include "ui_style/LanguagePickerButton.h"
#include "ui_style/LocalizedRoot.h"

#include <QAbstractButton>
#include <QPointer>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

using popovertest::Languages;

// The report is taken by value, so the caller's own report keeps its rows. The pid goes from all
// four lists because a process left in any one of them could still earn a row in the popover.
HealthReport withoutPID(HealthReport report, int64_t pid) {
    // The loop walks pointers so that it edits the members of `report` in place; a braced list of
    // the lists themselves would hold copies, and the erased entries would still be in the result.
    for (auto* list : {&report.topCPU, &report.topMEM, &report.topDISK, &report.topNET})
        std::erase_if(*list, [pid](const ZQProcessInfo& p) { return p.pid == pid; });
    return report;
}

// Appends one family per pair to the CPU list, in the order given and with falling CPU, so the
// first name is also the busiest and its row can be expected in front.
HealthReport families(std::initializer_list<std::pair<int64_t, const char*>> list) {
    HealthReport report = dashtest::healthyReport();
    double cpu = 90;
    // The subtraction happens before the value is passed on: {1, Alpha}, {2, Beta} get 80 and 70,
    // not 90 and 80.
    for (const auto& [pid, name] : list) report.topCPU.push_back(dashtest::family(pid, QString::fromUtf8(name), cpu -= 10, 100));
    return report;
}

// The popover in a localized root as the tray's panel holds it, the main window and the timeline
// window, each made on first use; every request they make is noted in `log`.
struct Scene {
    // The order of these members matters. They are destroyed in reverse, so the timeline window,
    // the main window and the panel go before the fake, the desktop, the state and the languages
    // they were built with.
    Languages languages;
    // The checks compare this list as a whole, so a request too many, or one in the wrong order,
    // fails a case just as a missing one does.
    QStringList log;
    popovertest::PopoverState state{popovertest::busyReport()};
    dashtest::FakeDesktop desktop;
    std::unique_ptr<LocalizedRoot> panel;
    std::unique_ptr<DashboardWindow> dashboard;
    timelinetest::FakeTimeline fake;
    std::unique_ptr<LagTimelineWindow> timeline;

    // Gives the view of the moment. A language change replaces the root's content, so steps call
    // this again after a refresh and do not hold on to an earlier pointer.
    MenuBarPopoverView* popover() {
        if (!panel) {
            panel = std::make_unique<LocalizedRoot>(
                [this]() -> QWidget* {
                    // The root runs this factory again for each rebuild, so the connections are
                    // made here, on every new view. Connected once from outside, the log would
                    // fall silent after the first language change.
                    auto* view = new MenuBarPopoverView(state.snap, state.menuBarState, languages.controller);
                    QObject::connect(view, &MenuBarPopoverView::activateProcessRequested,
                                     [this](const ZQProcessInfo& p) { log << "activate " + QString::number(p.pid); });
                    QObject::connect(view, &MenuBarPopoverView::refreshRequested, [this] { log << "refresh"; });
                    return view;
                },
                languages.controller);
            panel->show();
            uitest::drainEvents();
        }
        // The cast yields null if the content is of another type, and callers use the result
        // without testing it.
        return qobject_cast<MenuBarPopoverView*>(panel->content());
    }

    // The connections are made to the window and not to its content, so they hold when a language
    // change replaces the header and the table inside it.
    DashboardWindow& mainWindow() {
        if (!dashboard) {
            dashboard = std::make_unique<DashboardWindow>(state.menuBarState, languages.controller, desktop.actions());
            DashboardWindow* w = dashboard.get();
            QObject::connect(w, &DashboardWindow::activateProcessRequested,
                             [this](const ZQProcessInfo& p) { log << "activate " + p.displayName; });
            QObject::connect(w, &DashboardWindow::pinRequested, [this](const QString& name) { log << "pin " + name; });
            QObject::connect(w, &DashboardWindow::unpinRequested, [this](const QString& q) { log << "unpin " + q; });
            QObject::connect(w, &DashboardWindow::activateWatchedAppRequested,
                             [this](const ZQWatchedAppInfo& a) { log << "activate pinned " + a.query; });
            QObject::connect(w, &DashboardWindow::metricToggleRequested,
                             [this](MenuBarMetric m) { log << "toggle " + rawValue(m); });
            w->show();
            uitest::drainEvents();
        }
        return *dashboard;
    }
    // Both lookups start from the window's current content on each call, so a step that runs after
    // a rebuild gets the new table or header. The first call also creates and shows the window.
    ProcessTableSection& table() { return *mainWindow().content()->processTable(); }
    DashboardHeader& header() { return *mainWindow().content()->header(); }

    LagTimelineWindow& timelineWindow() {
        if (!timeline) {
            timeline = std::make_unique<LagTimelineWindow>(fake, languages.controller);
            // The fake gets its window before the first range is chosen below, so it is already
            // known when that choice is made.
            fake.window = timeline.get();
            timeline->resize(900, 800);
            timeline->show();
            // Seven days is a starting point that none of the cases chooses again: they move on to
            // 24 hours, 30 days or a custom range, so a change can be told from the initial state.
            timeline->choose({TimelineRangePreset::days7, std::nullopt, std::nullopt});
            uitest::drainEvents();
        }
        return *timeline;
    }
    // The newest card with an app among its culprits, and that app's row.
    std::pair<const LagEventCard*, CulpritProcessRow*> appCulprit() {
        for (const LagEventCard* card : timelineWindow().cards()) {
            for (CulpritProcessRow* row : card->findChildren<CulpritProcessRow*>()) {
                if (row->culprit().isApp) return {card, row};
            }
        }
        // Two nulls mean that no card has an app culprit. The setups of the culprit cases assert
        // on the row, which also creates the window before the menu is opened.
        return {nullptr, nullptr};
    }
    // The range's answer again, without the event `id`.
    void answerWithout(const QUuid& id) {
        // Works on a copy of the window's present state, so the answer shown next differs from the
        // last one only by the missing event.
        LagTimelineState next = timelineWindow().state();
        std::erase_if(next.snapshot.events, [&id](const LagEvent& e) { return e.id == id; });
        timelineWindow().display(next);
    }
};

using Step = std::function<void(Scene&)>;
using Pick = std::function<void(Scene&, QWidget* popup)>;

// The main window with "Slack" pinned and running.
void showPinnedSlack(Scene& s) {
    // The pinned app carries pid 7, the same as the Slack family in this report, which ties the
    // pin to a running process.
    HealthReport report = families({{7, "Slack"}});
    report.watchedApps = {dashtest::pinnedApp(QStringLiteral("Slack"), QStringLiteral("Slack"), {7})};
    s.mainWindow().setPinnedApps({QStringLiteral("Slack")});
    s.mainWindow().setReport(report, {});
    uitest::drainEvents();
}

// Makes a step that sends the keys to the popup one at a time. Cases split a choice in two with
// it: the arrow keys go in `hover`, before the refresh, and Return in `choose`, after it.
Pick keys(std::initializer_list<int> list) {
    // The list is copied because the array behind an initializer_list ends with the call, while
    // the returned step runs much later from exercise().
    const std::vector<int> pressed(list);
    return [pressed](Scene&, QWidget* popup) {
        for (const int key : pressed) menutest::press(popup, {key});
    };
}

// One scenario as data. exercise() runs setup and open, then hover, refresh and choose from a
// timer, and check last. Only `hover` may be null; the others are called without a test.
struct MenuCase {
    const char* name;
    Step setup;    // builds what the menu opens on
    Step open;     // as the user opens it; may run the menu's own event loop until it closes
    Pick hover;    // in the open popup, before the refresh
    Step refresh;  // what the app does meanwhile
    Pick choose;   // in whatever is still open after the refresh
    Step check;
};

// Opens the case's popup, lets the refresh and its deferred deletions run while it is open, then
// chooses. A popup that went away with its owner is not chosen from.
void exercise(const MenuCase& c) {
    SCOPED_TRACE(c.name);
    Scene scene;
    c.setup(scene);
    bool opened = false;
    bool done = false;
    // The timer is set before the popup is opened because `open` may not return until the menu
    // closes. The zero timeout then fires inside the menu's own loop, while the menu is up.
    QTimer::singleShot(0, [&] {
        // A QPointer turns null when the refresh deletes the popup, so the test before `choose`
        // never touches a dead widget.
        QPointer<QWidget> popup = QApplication::activePopupWidget();
        // Noted before the refresh, so a popup that is deleted later still counts as opened and is
        // not reported as one that never appeared.
        opened = popup;
        if (popup && c.hover) c.hover(scene, popup);
        c.refresh(scene);
        uitest::drainEvents();
        if (popup && popup->isVisible()) c.choose(scene, popup);
        done = true;
    });
    c.open(scene);
    // Where `open` returned at once, as with QMenu::popup(), the timer has yet to fire and these
    // rounds let it. The limit of twenty makes a stuck case fail at `done` instead of hanging the
    // run.
    for (int i = 0; i < 20 && !done; ++i) QCoreApplication::processEvents();
    // Whatever is still open is closed before the check, so that it cannot take the input or the
    // active popup of this check or of the next case.
    menutest::closePopups();
    EXPECT_TRUE(opened) << "nothing opened";
    EXPECT_TRUE(done);
    c.check(scene);
}

const Step nothing = [](Scene&) {};

// Right-clicks the first popover row, marks the first item, refreshes and presses Return.
// `expected` is the complete log afterwards; an empty list says that the choice must have no
// effect.
MenuCase popoverRow(const char* name, Step refresh, QStringList expected) {
    return {name,
            [](Scene& s) { s.popover(); },
            [](Scene& s) { menutest::rightClick(s.popover()->processRows().front()); },
            keys({Qt::Key_Down}),
            std::move(refresh),
            keys({Qt::Key_Return}),
            [expected](Scene& s) { EXPECT_EQ(s.log, expected); }};
}

// The same pattern for the menu behind the popover's button, which is found by object name because
// its text changes with the language.
MenuCase settingsMenu(const char* name, Step refresh, QStringList expected) {
    return {name,
            [](Scene& s) { s.popover(); },
            [](Scene& s) { s.popover()->findChild<QAbstractButton*>(QStringLiteral("popover.menu"))->click(); },
            keys({Qt::Key_Down, Qt::Key_Down}),  // "刷新"
            std::move(refresh),
            keys({Qt::Key_Return}),
            [expected](Scene& s) { EXPECT_EQ(s.log, expected); }};
}

// The scene starts in Chinese, so selecting English is a real change and makes the popover's root
// and the windows rebuild their content.
const Step languageChange = [](Scene& s) { s.languages.controller.select(AppLanguage::en); };

// The steps hold no scene of their own: exercise() hands them a new one for each case. What one
// step must pass to a later one travels in shared pointers captured by that case alone.
std::vector<MenuCase> cases() {
    std::vector<MenuCase> list;
    list.push_back(popoverRow("popover row, its app leaves the list",
                              [](Scene& s) {
                                  s.state.snap.setReport(withoutPID(s.state.snap.report(), 4210));
                                  uitest::drainEvents();
                                  // The front row now stands for pid 9001. A menu that asked the
                                  // list for its process only when the item is chosen would log
                                  // 9001, while the expected 4210 is the one it was opened on.
                                  EXPECT_EQ(s.popover()->processRows().front()->process().pid, 9001);
                              },
                              {"activate 4210"}));
    list.push_back(popoverRow("popover row, the popover is rebuilt in another language", languageChange, {}));
    // A new report leaves the view that owns the menu in place, so the chosen item must still be
    // carried out.
    list.push_back(settingsMenu("popover settings menu, a new report",
                                [](Scene& s) { s.state.snap.setReport(withoutPID(s.state.snap.report(), 4210)); },
                                {"refresh"}));
    // Here the view itself is replaced while its menu is open, and the choice must not be passed
    // to the new view either, so nothing may be logged.
    list.push_back(settingsMenu("popover settings menu, the popover is rebuilt", languageChange, {}));
    // The tray's context menu is the same menu, but the tray owns it and fills it from the popover
    // of the moment, which a language change replaces while it is open.
    auto trayMenu = std::make_shared<std::unique_ptr<QMenu>>();
    // The menu sits in a unique_ptr inside a shared_ptr because std::function needs copyable
    // captures, and three steps have to reach the same menu.
    list.push_back({"tray menu, the popover it was filled from is rebuilt",
                    [trayMenu](Scene& s) {
                        *trayMenu = std::make_unique<QMenu>();
                        // The case fills the menu only here, so after the language change it can
                        // offer nothing but items that came from the replaced view.
                        s.popover()->fillSettingsMenu(**trayMenu);
                    },
                    [trayMenu](Scene&) { (*trayMenu)->popup(QPoint(400, 300)); },
                    keys({Qt::Key_Down, Qt::Key_Down}),  // "刷新"
                    languageChange,
                    keys({Qt::Key_Return}),
                    [trayMenu](Scene& s) {
                        EXPECT_TRUE(s.log.isEmpty());
                        // The captured holder lives as long as the case list. Resetting it
                        // destroys the menu now, while the scene still exists, and not after all
                        // the cases have run.
                        trayMenu->reset();
                    }});

    // Alpha leaves; on the next report Delta takes its spare row.
    list.push_back({"main-window process row, the row is reused",
                    [](Scene& s) {
                        s.mainWindow().setReport(families({{1, "Alpha"}, {2, "Beta"}}), {});
                        uitest::drainEvents();
                    },
                    [](Scene& s) { menutest::rightClick(s.table().processRows().front()); },
                    keys({Qt::Key_Down, Qt::Key_Down}),  // "关注此应用"
                    [](Scene& s) {
                        // The pointer is taken while the row still shows Alpha, so that the same
                        // widget can be examined after the two reports.
                        ProcessRow* alphas = s.table().processRows().front();
                        // The first report frees Alpha's row and the second hands it to Delta. The
                        // open menu must still pin Alpha, so it cannot read the name from its row
                        // at the moment of the choice.
                        s.mainWindow().setReport(families({{2, "Beta"}}), {});
                        s.mainWindow().setReport(families({{4, "Delta"}, {2, "Beta"}}), {});
                        EXPECT_EQ(alphas->process().displayName, QStringLiteral("Delta")) << "the spare row was not reused";
                    },
                    keys({Qt::Key_Return}),
                    [](Scene& s) { EXPECT_EQ(s.log, QStringList{"pin Alpha"}); }});
    list.push_back({"main-window pinned row, unpinned meanwhile",
                    showPinnedSlack,
                    [](Scene& s) { menutest::rightClick(s.table().pinnedRows().front()); },
                    keys({Qt::Key_Down, Qt::Key_Down}),  // "切换至该应用"
                    [](Scene& s) {
                        // Clearing the pins must remove the row at once: the next line looks
                        // before any event is processed. The menu opened on it still has to
                        // activate Slack.
                        s.mainWindow().setPinnedApps({});
                        EXPECT_TRUE(s.table().pinnedRows().empty());
                    },
                    keys({Qt::Key_Return}),
                    [](Scene& s) { EXPECT_EQ(s.log, QStringList{"activate pinned Slack"}); }});

    // The window manager closes the window under an open row menu: the menu goes with it, and an item
    // that something still presses (a screen reader, a queued key) does nothing.
    const auto closedUnder = [](const char* name, Step setup, Step open, std::function<QWidget&(Scene&)> window) {
        // Shared by four cases. `window` is a function and not a reference because the window does
        // not exist yet when the list is built; it is asked for only once the menu is open.
        return MenuCase{name, std::move(setup), std::move(open), keys({Qt::Key_Down}),
                        [window](Scene& s) {
                            QMenu* menu = menutest::openMenu();
                            ASSERT_TRUE(menu);
                            // The list is copied before the window closes. The items are triggered
                            // within this step, before exercise() drains events, so items that are
                            // only marked for deferred deletion still exist.
                            const QList<QAction*> items = menu->actions();
                            window(s).close();
                            EXPECT_FALSE(menu->isVisible()) << "the menu outlived its window";
                            for (QAction* item : items) item->trigger();
                        },
                        keys({Qt::Key_Return}), [](Scene& s) {
                            // Requests of the popover and the main window end up in `log`, those
                            // of the timeline in the fake's calls. Testing both lets one check
                            // serve every window.
                            EXPECT_TRUE(s.log.isEmpty()) << s.log.join(u',').toStdString();
                            EXPECT_TRUE(s.fake.calls.isEmpty()) << s.fake.calls.join(u',').toStdString();
                        }};
    };
    list.push_back(closedUnder(
        "main-window process row, the window is closed",
        [](Scene& s) {
            s.mainWindow().setReport(families({{1, "Alpha"}, {2, "Beta"}}), {});
            uitest::drainEvents();
        },
        [](Scene& s) { menutest::rightClick(s.table().processRows().front()); },
        [](Scene& s) -> QWidget& { return s.mainWindow(); }));
    list.push_back(closedUnder(
        "main-window pinned row, the window is closed",
        showPinnedSlack,
        [](Scene& s) { menutest::rightClick(s.table().pinnedRows().front()); },
        [](Scene& s) -> QWidget& { return s.mainWindow(); }));
    // The widget closed is the panel, the root that was shown, and not the view inside it.
    list.push_back(closedUnder(
        "popover row, the popover closes", [](Scene& s) { s.popover(); },
        [](Scene& s) { menutest::rightClick(s.popover()->processRows().front()); },
        [](Scene& s) -> QWidget& { return *s.panel; }));
    // Looking for the culprit in the setup also builds the timeline window, so the case needs no
    // separate step for it.
    list.push_back(closedUnder(
        "culprit row, the timeline window is closed", [](Scene& s) { ASSERT_TRUE(s.appCulprit().second); },
        [](Scene& s) { menutest::rightClick(s.appCulprit().second); },
        [](Scene& s) -> QWidget& { return s.timelineWindow(); }));

    const Step openDisplayMenu = [](Scene& s) { s.header().findChild<MenuBarModeButton*>()->showMenu(); };
    list.push_back({"header display menu, a new report and label",
                    [](Scene& s) { s.mainWindow(); }, openDisplayMenu,
                    keys({Qt::Key_Down}),  // the first metric
                    [](Scene& s) {
                        QMenu* menu = menutest::openMenu();
                        // Comparing the action pointers before and after shows that the menu kept
                        // the very same items; equal texts would not tell a rebuilt menu from an
                        // untouched one. Both the report and the chosen metrics change in between.
                        const QList<QAction*> before = menu->actions();
                        s.mainWindow().setReport(dashtest::strugglingReport(), {});
                        s.state.menuBarState.setMetrics({MenuBarMetric::memory}, dashtest::strugglingReport());
                        EXPECT_EQ(menu->actions(), before) << "rebuilt while open";
                    },
                    keys({Qt::Key_Return}),
                    [](Scene& s) { EXPECT_EQ(s.log, QStringList{"toggle cpu"}); }});
    // The button that owns the menu goes with the old header, so no metric may be toggled, though
    // the window and its connections remain.
    list.push_back({"header display menu, the header is rebuilt", [](Scene& s) { s.mainWindow(); }, openDisplayMenu,
                    keys({Qt::Key_Down}), languageChange, keys({Qt::Key_Return}),
                    [](Scene& s) { EXPECT_TRUE(s.log.isEmpty()); }});
    // The outcome is read from the language controller, because choosing a language is not among
    // the requests that the scene logs.
    list.push_back({"header language menu, a new report",
                    [](Scene& s) { s.mainWindow(); },
                    [](Scene& s) { s.header().findChild<LanguagePickerButton*>()->showMenu(); },
                    keys({Qt::Key_Down, Qt::Key_Down}),  // "English"
                    [](Scene& s) { s.mainWindow().setReport(dashtest::strugglingReport(), {}); },
                    keys({Qt::Key_Return}),
                    [](Scene& s) { EXPECT_EQ(s.languages.controller.selection(), AppLanguage::en); }});
    list.push_back({"about popover, the header is rebuilt",
                    [](Scene& s) { s.mainWindow(); },
                    [](Scene& s) { s.header().findChild<AboutButton*>()->click(); },
                    nullptr,
                    [](Scene& s) {
                        languageChange(s);
                        // Draining here lets the old header's deferred deletion run first. Without
                        // it the popup could still be up only because its former header had not
                        // been deleted yet.
                        uitest::drainEvents();
                        EXPECT_TRUE(QApplication::activePopupWidget()) << "it belongs to the window, not the header";
                    },
                    keys({Qt::Key_Escape}),
                    [](Scene& s) {
                        EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
                        // The new header has a new button, which must keep its own account of the
                        // popover: the first click opens it and the second closes it again.
                        AboutButton* fresh = s.header().findChild<AboutButton*>();
                        fresh->click();
                        EXPECT_TRUE(fresh->isPopoverShown());
                        fresh->click();
                        EXPECT_FALSE(fresh->isPopoverShown());
                    }});

    list.push_back({"timeline range menu, a new answer",
                    [](Scene& s) { s.timelineWindow(); },
                    [](Scene& s) { static_cast<QToolButton*>(s.timelineWindow().row("timeline.range"))->showMenu(); },
                    keys({Qt::Key_Down, Qt::Key_Down, Qt::Key_Down}),  // "过去 30 天"
                    [](Scene& s) {
                        QMenu* menu = menutest::openMenu();
                        const QList<QAction*> before = menu->actions();
                        // Called on the fake directly, this stands for an answer that arrives
                        // while the user is still in the menu with the 30-day item marked.
                        s.fake.selectTimelineRange({TimelineRangePreset::hours24, std::nullopt, std::nullopt});
                        EXPECT_EQ(menu->actions(), before) << "rebuilt while open";
                        // The mark has to survive as well, since Return acts on the marked item.
                        // It is identified by object name, which does not depend on the language.
                        ASSERT_TRUE(menu->activeAction());
                        EXPECT_EQ(menu->activeAction()->objectName(), QStringLiteral("days30"));
                    },
                    keys({Qt::Key_Return}),
                    [](Scene& s) {
                        ASSERT_FALSE(s.fake.selections.empty());
                        // The last selection is the one that counts, because the refresh also went
                        // through the fake's range selection, with 24 hours.
                        EXPECT_EQ(s.fake.selections.back().preset, TimelineRangePreset::days30);
                        // The answer that came while it was open is shown once it closed.
                        QMenu* menu = static_cast<QToolButton*>(s.timelineWindow().row("timeline.range"))->menu();
                        for (const QAction* item : menu->actions())
                            EXPECT_EQ(item->isChecked(), item->objectName() == QStringLiteral("days30"));
                    }});
    // Fixed dates in UTC make the comparison exact whatever time zone the machine is set to.
    const QDateTime start(QDate(2026, 12, 1), QTime(12, 0), Qt::UTC);
    const QDateTime end(QDate(2026, 12, 3), QTime(12, 0), Qt::UTC);
    list.push_back({"custom range popover, a new answer",
                    [](Scene& s) { s.timelineWindow(); },
                    [start, end](Scene& s) {
                        s.timelineWindow().chooseFromMenu(TimelineRangePreset::custom);
                        // The range is set after the editor has opened, as a user would do it. The
                        // 30-day answer that follows must not overwrite these two dates before
                        // Apply is clicked.
                        s.timelineWindow().customRangeEditor().setRange(start, end);
                    },
                    nullptr,
                    [](Scene& s) { s.fake.selectTimelineRange({TimelineRangePreset::days30, std::nullopt, std::nullopt}); },
                    [](Scene& s, QWidget*) { static_cast<QAbstractButton*>(s.timelineWindow().row("timeline.custom.apply"))->click(); },
                    [start, end](Scene& s) {
                        const TimelineRangeSelection& chosen = s.fake.selections.back();
                        // Apply is clicked only if the popover is still visible after the refresh,
                        // so this also depends on the new answer leaving the editor open.
                        EXPECT_EQ(chosen.preset, TimelineRangePreset::custom);
                        EXPECT_EQ(chosen.customStart, start);
                        EXPECT_EQ(chosen.customEnd, end);
                    }});

    // The name and the event id are stored as values in the setup, because the refresh may delete
    // both the card and the row. Each call makes its own pair, so cases do not mix.
    const auto culpritRow = [](const char* name, std::function<void(Scene&, const QUuid&)> refresh) {
        auto culprit = std::make_shared<QString>();
        auto event = std::make_shared<QUuid>();
        return MenuCase{name,
                        [culprit, event](Scene& s) {
                            const auto [card, row] = s.appCulprit();
                            ASSERT_TRUE(row);
                            *culprit = row->culprit().name;
                            *event = card->id();
                        },
                        [](Scene& s) { menutest::rightClick(s.appCulprit().second); },
                        keys({Qt::Key_Down}),  // "切换至该应用"
                        [refresh, event](Scene& s) { refresh(s, *event); },
                        keys({Qt::Key_Return}),
                        [culprit](Scene& s) { EXPECT_EQ(s.fake.calls, QStringList{"activate " + *culprit}); }};
    };
    list.push_back(culpritRow("culprit row, its event leaves the range", [](Scene& s, const QUuid& id) {
        s.answerWithout(id);
        uitest::drainEvents();
        EXPECT_EQ(s.timelineWindow().card(id), nullptr);
    }));
    // Unlike the popover's row menu, which must do nothing after a rebuild, this one is still
    // expected to activate the app it was opened on.
    list.push_back(culpritRow("culprit row, the window resets for another language",
                              [](Scene& s, const QUuid&) { languageChange(s); }));

    list.push_back(culpritRow("event card rebuilt with new culprits", [](Scene& s, const QUuid& id) {
        // The newcomer goes in at the front, which moves every earlier culprit down by one place.
        // A menu that remembered a position instead of an app would activate the wrong one.
        const LagCulprit newcomer(QStringLiteral("Newcomer"), 77, 1, 50, 1ull << 30, true);
        const LagEventCard* card = s.timelineWindow().card(id);
        // Watched, not compared by address: a new row may well take a deleted one's memory.
        std::vector<QPointer<CulpritProcessRow>> before;
        for (CulpritProcessRow* row : card->findChildren<CulpritProcessRow*>()) before.emplace_back(row);
        LagTimelineState next = s.timelineWindow().state();
        for (LagEvent& event : next.snapshot.events) {
            if (event.id == id) event.culprits.insert(event.culprits.begin(), newcomer);
        }
        s.timelineWindow().display(next);
        uitest::drainEvents();
        // The card object must be the same as before the new answer, while its rows, checked
        // below, must all be new.
        EXPECT_EQ(s.timelineWindow().card(id), card) << "the card keeps its identity";
        // An empty list would let the loop below pass without having looked at a single row.
        ASSERT_FALSE(before.empty());
        for (const QPointer<CulpritProcessRow>& row : before) EXPECT_TRUE(row.isNull()) << "an old row stayed";
    }));
    return list;
}

// Every case runs in a fresh scene, so no window, log or language carries over, and the trace set
// in exercise() names the case that failed.
TEST(MenusUnderRefresh, EveryMenuAndPopupSurvivesARefreshAndActsOnWhatItWasOpenedFor) {
    for (const MenuCase& c : cases()) exercise(c);
}

}  // namespace
