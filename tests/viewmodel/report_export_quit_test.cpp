// A quit waits for an export being written only so long: a write that does not come back (a frozen
// or dead disk holds it in the kernel; here the platform layer's disk seam holds it on a pipe) is
// abandoned, the exports not begun are dropped, and no report is ever left half written, under its
// name or beside it.

#include "common/Watchdog.h"
#include "platform/OwnFiles.h"
#include "platform/fake/FakeWorkspace.h"
#include "viewmodel/ReportExport.h"
#include "viewmodel/fake/FakeReportSavePanel.h"
#include "viewmodel/support/ViewModelHarness.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include <unistd.h>

namespace {

using namespace std::chrono_literals;

bool waitFor(const std::atomic<bool>& flag, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!flag && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
    return flag;
}

// A disk that answers a write only when the test says so: the write waits in a system call until
// then, in the middle of the real writer's work, with its new file made.
struct StuckDisk {
    int ends[2] = {-1, -1};
    std::atomic<bool> started = false;
    std::atomic<bool> finished = false;
    explicit StuckDisk(bool unnamed) {
        EXPECT_EQ(::pipe(ends), 0);
        platform::setDiskStepHook([this, unnamed](platform::DiskStep step, const QString&) {
            if (step == platform::DiskStep::createUnnamed && !unnamed) return EOPNOTSUPP;
            if (step != platform::DiskStep::write || started.exchange(true)) return 0;
            char byte = 0;
            [[maybe_unused]] const ssize_t got = ::read(ends[0], &byte, 1);
            return 0;
        });
    }
    ~StuckDisk() {
        platform::setDiskStepHook({});
        for (int end : ends) ::close(end);
    }
    void answer() { EXPECT_EQ(::write(ends[1], "x", 1), 1); }
};

TEST(ReportExportQuit, AWriteThatDoesNotComeBackIsAbandonedAndLeavesNoFile) {
    ensureApplication();
    // Where the file system has files without a name, and where the write has a staging name.
    for (const bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "without a name until whole" : "under a staging name");
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        auto disk = std::make_shared<StuckDisk>(unnamed);
        fake::FakeReportSavePanel panel;
        platform::FakeWorkspace workspace;
        int finishedCalls = 0;
        auto exporter = std::make_unique<ReportExport>(
            panel, workspace, [&](bool, LocalizedText) { ++finishedCalls; }, nullptr,
            [disk](const QString& path, const ReportExport::Contents& contents, const platform::StopToken& stop) {
                HTMLReportSaveResult result = ReportExport::writeReport(path, contents, stop);
                disk->finished = true;
                return result;
            });
        exporter->start({}, QDateTime::currentDateTime());
        exporter->start({}, QDateTime::currentDateTime());
        ASSERT_TRUE(panel.answer(dir.filePath("first.html")));
        ASSERT_TRUE(panel.answer(dir.filePath("second.html")));
        ASSERT_TRUE(waitFor(disk->started, 10s));

        {
            Watchdog watchdog("a quit with an export stuck on its disk", 20s);
            exporter->shutDown(std::chrono::steady_clock::now() + 200ms);
        }
        exporter.reset();  // the abandoned write holds nothing of it
        EXPECT_FALSE(disk->finished);
        // What holds the disk now: this test and the stuck write. The second export was dropped.
        EXPECT_EQ(disk.use_count(), 2);

        // The disk answers again: the write hears it was abandoned, leaves nothing, and lets go.
        disk->answer();
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (disk.use_count() > 1 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
        EXPECT_TRUE(disk->finished);
        EXPECT_EQ(disk.use_count(), 1);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{});
        ViewModelHarness::processEvents();
        EXPECT_EQ(finishedCalls, 0);  // its outcome goes nowhere
    }
}

// Within the bound the export is written whole, and its thread joined.
TEST(ReportExportQuit, AWriteThatEndsInTimeIsKept) {
    ensureApplication();
    QTemporaryDir dir;
    fake::FakeReportSavePanel panel;
    platform::FakeWorkspace workspace;
    ReportExport exporter(panel, workspace, [](bool, LocalizedText) {});
    exporter.start({}, QDateTime::currentDateTime());
    ASSERT_TRUE(panel.answer(dir.filePath("report.html")));
    exporter.shutDown(std::chrono::steady_clock::now() + 20s);
    EXPECT_TRUE(QFileInfo(dir.filePath("report.html")).size() > 0);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"report.html"});
}

}  // namespace
