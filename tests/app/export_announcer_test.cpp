// An export's outcome where the desktop's word on its notifications comes later (a StatusNotifier
// tray, whose notification service is asked first): each outcome is told as it was when it came,
// the main window comes up where no notification would show, and an answer that finds the line on
// screen or the announcer gone adds nothing.

#include "app/ExportAnnouncer.h"
#include "ui/popover/PopoverWiring.h"
#include "viewmodel/fake/ViewModelTestAccess.h"
#include "viewmodel/support/ViewModelHarness.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace {

struct Notice {
    QString text;
    bool failed;
    std::optional<QString> report;
    bool operator==(const Notice&) const = default;
};

// A tray whose desktop answers only when the test says, in the order the test picks.
class LateDesktop : public testing::Test {
protected:
    ExportAnnouncer::Desktop desktop() {
        ExportAnnouncer::Desktop d;
        d.mainWindowOnScreen = [this] { return mainOnScreen; };
        d.hasTray = [] { return true; };
        d.askTrayNotifies = [this](std::function<void(bool)> answer) { pending.push_back(std::move(answer)); };
        d.notify = [this](const QString& text, bool failed, const std::optional<QString>& report) {
            notices.push_back({text, failed, report});
        };
        d.wakeMainWindow = [this] { ++wakes; };
        return d;
    }
    // Asked from the tray's menu.
    void exportFromTray(ZQViviviViewModel& vm) { settingsCommands(vm, [] {}).exportReport(); }
    // An export from the tray's menu, written to `path`.
    void exportWritten(ZQViviviViewModel& vm, const QString& path) {
        exportFromTray(vm);
        ASSERT_EQ(h.savePanel.open().size(), 1u);
        h.savePanel.answer(path);
        fake::ViewModelTestAccess::waitForReportExports(vm);
        ViewModelHarness::processEvents();
    }

    ViewModelHarness h;
    bool mainOnScreen = false;
    std::vector<std::function<void(bool)>> pending;
    std::vector<Notice> notices;
    int wakes = 0;
};

TEST_F(LateDesktop, EachOutcomeIsToldAsItCameWhereverItsAnswerLeadsAndInTheOrderTheAnswersCome) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("report.html"));
    ZQViviviViewModel& vm = h.startWithoutReport();
    ExportAnnouncer announcer(vm, desktop());

    // Refused before the first report, then done once it came: two questions, nothing told yet.
    exportFromTray(vm);
    const QString refusal = vm.statusMessage().resolved();
    h.finishBuilds();
    exportWritten(vm, path);
    const QString done = vm.statusMessage().resolved();
    ASSERT_NE(refusal, done);
    ASSERT_EQ(pending.size(), 2u);
    EXPECT_TRUE(notices.empty());
    EXPECT_EQ(wakes, 0);

    // The later export's answer first: each notification keeps its own outcome.
    pending[1](true);
    pending[0](true);
    EXPECT_EQ(notices, (std::vector<Notice>{{done, false, path}, {refusal, true, std::nullopt}}));
    EXPECT_EQ(wakes, 0);

    // No notification would show: the main window comes up, and no notification is sent.
    exportWritten(vm, path);
    ASSERT_EQ(pending.size(), 3u);
    pending[2](false);
    EXPECT_EQ(wakes, 1);
    EXPECT_EQ(notices.size(), 2u);
}

TEST_F(LateDesktop, AnAnswerThatFindsTheLineOnScreenOrTheAnnouncerGoneAddsNothing) {
    ZQViviviViewModel& vm = h.startWithoutReport();
    for (const bool notifies : {true, false}) {
        SCOPED_TRACE(notifies ? "notifications show" : "no notifications");
        pending.clear();
        {
            ExportAnnouncer announcer(vm, desktop());
            exportFromTray(vm);
            exportFromTray(vm);
            ASSERT_EQ(pending.size(), 2u);
            // The user opened the main window meanwhile: its line says it.
            mainOnScreen = true;
            pending[0](notifies);
            mainOnScreen = false;
        }
        // Answered after the announcer went (the app quitting).
        pending[1](notifies);
        EXPECT_TRUE(notices.empty());
        EXPECT_EQ(wakes, 0);
    }
}

}  // namespace
