// The windows' requests over a view model of fakes: what the user does in the main window, the
// popover and the lag timeline window reaches the view model, and what it publishes comes back.

#include "app/ExportAnnouncer.h"
#include "common/TestFonts.h"
#include "ui/common/TextLabel.h"
#include "ui/dashboard/DashboardStatusBar.h"
#include "ui/dashboard/DashboardWindow.h"
#include "ui/dashboard/DashboardWindowBinding.h"
#include "ui/popover/MenuBarPopoverView.h"
#include "ui/popover/PopoverWiring.h"
#include "ui/timeline/LagTimelineBinding.h"
#include "ui/timeline/LagTimelineWindow.h"
#include "ui_style/LanguageController.h"
#include "viewmodel/fake/ViewModelTestAccess.h"
#include "viewmodel/support/ViewModelHarness.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace {

// Widgets need a QApplication, made before the harness would make a plain QGuiApplication; so at
// start, listing the tests included, where no display is set. Destroyed after the tests, which
// frees the font caches the leak checker would report.
std::unique_ptr<QApplication>& application() {
    static std::unique_ptr<QApplication> instance;
    return instance;
}
[[maybe_unused]] const bool applicationFirst = [] {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "app_wiring_test";
    static char* argv[] = {name, nullptr};
    application() = std::make_unique<QApplication>(argc, argv);
    return true;
}();

class ApplicationTearDown : public testing::Environment {
public:
    void TearDown() override { application().reset(); }
};
[[maybe_unused]] testing::Environment* const tearDown = testing::AddGlobalTestEnvironment(new ApplicationTearDown);

class WiringTest : public testing::Test {
protected:
    ViewModelHarness h;
    ZQViviviViewModel& start() {
        ZQViviviViewModel& vm = h.start();
        h.finishBuilds();
        return vm;
    }
    std::unique_ptr<DashboardWindow> dashboard(ZQViviviViewModel& vm) {
        auto window = std::make_unique<DashboardWindow>(vm.menuBarState(), LanguageController::shared(),
                                                        viewModelReportFileActions(vm));
        bindDashboardWindow(*window, vm);
        return window;
    }
};

TEST_F(WiringTest, TheMainWindowsPinRequestsChangeTheViewModelsPins) {
    ZQViviviViewModel& vm = start();
    auto window = dashboard(vm);
    emit window->pinRequested(QStringLiteral("Editor"));
    EXPECT_EQ(vm.pinnedApps(), QStringList{QStringLiteral("Editor")});
    emit window->unpinRequested(QStringLiteral("EDITOR"));
    EXPECT_TRUE(vm.pinnedApps().isEmpty());
}

TEST_F(WiringTest, AnExportFromTheMainWindowReachesItsStatusBarAndLinks) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("report.html"));
    h.show({testwindows::mainWindow});  // so refreshes publish
    ZQViviviViewModel& vm = start();
    auto window = dashboard(vm);
    emit window->exportReportRequested();
    ASSERT_EQ(h.savePanel.open().size(), 1u);
    h.savePanel.answer(path);
    fake::ViewModelTestAccess::waitForReportExports(vm);
    ViewModelHarness::processEvents();

    DashboardStatusBar* bar = window->content()->statusBar();
    EXPECT_EQ(bar->shownStatus(), (DashboardStatus{vm.statusMessage(), true, path}));
    bar->revealLink()->click();
    EXPECT_EQ(h.workspace.revealed, std::vector<QString>{path});

    // A link the desktop refuses stays on the bar through later refreshes.
    h.workspace.openAccepted = false;
    bar->openLink()->click();
    const DashboardStatus failed = bar->shownStatus();
    ASSERT_FALSE(failed.success);
    h.clock.advance(5);
    vm.refresh();
    h.finishBuilds();
    EXPECT_EQ(bar->shownStatus(), failed);
}

// An export refused before the first report, asked from the popover or the tray's menu, reaches the
// user: the tray's notification (offering no report) while the main window is off screen, the main
// window where the desktop shows no notifications, else the main window's status line, whose
// refusal goes once the first report has come.
TEST(ExportRefusal, BeforeTheFirstReportItIsToldWhereTheUserIsUntilTheReportComes) {
    struct Notice {
        QString text;
        bool failed;
        std::optional<QString> report;
        bool operator==(const Notice&) const = default;
    };
    struct Case {
        const char* what;
        bool mainOnScreen;
        bool notifies;
        bool noticed;
        bool woken;
    };
    const Case cases[] = {
        {"the main window off screen", false, true, true, false},
        {"no notifications on this desktop", false, false, false, true},
        {"the main window on screen", true, true, false, false},
    };
    using Ask = std::pair<const char*, std::function<void(ZQViviviViewModel&)>>;
    const Ask asks[] = {
        {"the popover", [](ZQViviviViewModel& vm) {
             std::unique_ptr<MenuBarPopoverView> view(makePopover(vm));
             emit view->exportReportRequested();
         }},
        {"the tray's menu", [](ZQViviviViewModel& vm) { settingsCommands(vm, [] {}).exportReport(); }},
    };
    for (const Case& c : cases) {
        for (const auto& [asked, ask] : asks) {
            SCOPED_TRACE(std::string(c.what) + ", asked from " + asked);
            ViewModelHarness h;
            ZQViviviViewModel& vm = h.startWithoutReport();
            DashboardWindow window(vm.menuBarState(), LanguageController::shared(), viewModelReportFileActions(vm));
            bindDashboardWindow(window, vm);
            std::vector<Notice> notices;
            int wakes = 0;
            ExportAnnouncer::Desktop desktop;
            desktop.mainWindowOnScreen = [&] { return c.mainOnScreen; };
            desktop.hasTray = [] { return true; };
            desktop.askTrayNotifies = [&](const std::function<void(bool)>& answer) { answer(c.notifies); };
            desktop.notify = [&](const QString& text, bool failed, const std::optional<QString>& report) {
                notices.push_back({text, failed, report});
            };
            desktop.wakeMainWindow = [&] { ++wakes; };
            ExportAnnouncer announcer(vm, std::move(desktop));
            // Where the line is what the user sees, a picture of it before the report and after.
            const bool pictured = c.mainOnScreen && asked == asks[0].first;
            const auto picture = [&](const char* name) {
                if (!pictured) return;
                QCoreApplication::processEvents();
                EXPECT_TRUE(window.grab().save(testfonts::outputPath(QString::fromUtf8(name))));
            };
            if (pictured) {
                window.resize(DashboardWindow::defaultWindowSize);
                window.show();
            }

            ask(vm);
            const QString refusal = L(QStringLiteral("本机状态仍在读取，请稍后再导出"));
            EXPECT_TRUE(h.savePanel.open().empty());
            std::vector<Notice> expected;
            if (c.noticed) expected.push_back({refusal, true, std::nullopt});
            EXPECT_EQ(notices, expected);
            EXPECT_EQ(wakes, c.woken ? 1 : 0);
            const TextLabel* line = window.content()->statusBar()->messageLabel();
            EXPECT_EQ(line->text(), refusal);
            picture("export_refused_before_report.png");

            h.finishBuilds();
            EXPECT_EQ(line->text(), L(QStringLiteral("系统状态正常 · 实时监控已就绪")));
            picture("export_refused_after_report.png");
        }
    }
}

// The popover's timeline button and its menu item "… 过去 24 小时" ask for the window and leave the
// range the user chose, in the view model and in the window that comes up.
TEST_F(WiringTest, ThePopoversTimelineRequestBringsTheWindowWithTheChosenRange) {
    ZQViviviViewModel& vm = start();
    const TimelineRangeSelection month{TimelineRangePreset::days30, std::nullopt, std::nullopt};
    vm.selectTimelineRange(month);
    ViewModelTimelineActions actions(vm);
    LagTimelineWindow window(actions);
    bindLagTimelineWindow(window, vm);
    QObject::connect(&vm, &ZQViviviViewModel::timelineWindowRequested, &window,
                     [&] { window.display(timelineState(vm)); });
    std::unique_ptr<MenuBarPopoverView> view(makePopover(vm));
    SignalCount requested(&vm, &ZQViviviViewModel::timelineWindowRequested);
    emit view->openTimelineRequested();
    EXPECT_EQ(requested.count, 1);
    EXPECT_EQ(vm.timelineSelection(), month);
    EXPECT_EQ(window.state().selection, month);
    EXPECT_EQ(h.defaults->value(ZQViviviViewModel::timelineSelectionKey)->toByteArray(), month.toJson());
}

TEST_F(WiringTest, TheTimelineWindowsRangeReachesTheViewModelAndItsAnswerComesBack) {
    ZQViviviViewModel& vm = start();
    ViewModelTimelineActions actions(vm);
    LagTimelineWindow window(actions);
    bindLagTimelineWindow(window, vm);
    window.show();
    window.choose(TimelineRangeSelection{TimelineRangePreset::days7, std::nullopt, std::nullopt});
    EXPECT_EQ(vm.timelineSelection().preset, TimelineRangePreset::days7);
    ASSERT_FALSE(h.lag.queries().empty());
    EXPECT_EQ(h.lag.queries().back().selection.preset, TimelineRangePreset::days7);
    EXPECT_TRUE(window.state().isLoading);

    TimelineSnapshot answer;
    answer.interval = DateInterval(h.clock.wallNow().addDays(-7), h.clock.wallNow());
    answer.coveredSeconds = 3600;
    h.lag.queries().back().completion(answer);
    ViewModelHarness::processEvents();
    EXPECT_FALSE(window.state().isLoading);
    EXPECT_EQ(window.state().snapshot.coveredSeconds, 3600);
}

}  // namespace
