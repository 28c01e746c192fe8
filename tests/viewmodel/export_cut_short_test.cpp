// An export the quit gives up on, whose disk answers only as the program ends (a frozen disk whose
// calls come back once the process is on its way out; here the platform layer's disk seam holds the
// write on a pipe nobody answers): the program quits, and nothing of the export stays in the folder
// the user chose. Where the file system has no files without a name, its staging file is left, and
// the next export into that folder removes it.

#include "platform/OwnFiles.h"
#include "platform/fake/FakeWorkspace.h"
#include "report/ReportSaving.h"
#include "viewmodel/ReportExport.h"
#include "viewmodel/fake/FakeReportSavePanel.h"
#include "viewmodel/support/ViewModelHarness.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include <unistd.h>

namespace {

using namespace std::chrono_literals;

const char* const quitDuringExport = "--quit-during-export";

// The program the test runs: an export into `path`, held on its disk, and a quit.
int quitWhileExporting(const QString& path, bool unnamed) {
    ensureApplication();
    int never[2];
    if (::pipe(never) != 0) return 2;
    static std::atomic<bool> held = false;
    platform::setDiskStepHook([unnamed, never = never[0]](platform::DiskStep step, const QString&) {
        if (step == platform::DiskStep::createUnnamed && !unnamed) return EOPNOTSUPP;
        if (step != platform::DiskStep::write) return 0;
        held = true;
        char byte = 0;
        [[maybe_unused]] const ssize_t got = ::read(never, &byte, 1);
        return 0;
    });
    fake::FakeReportSavePanel panel;
    platform::FakeWorkspace workspace;
    ReportExport exporter(panel, workspace, [](bool, LocalizedText) {});
    exporter.start({}, QDateTime::currentDateTime());
    if (!panel.answer(path)) return 3;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!held && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
    if (!held) return 4;
    exporter.shutDown(std::chrono::steady_clock::now() + 200ms);
    return 0;  // as main returns, the write still held
}

QStringList namesIn(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

TEST(ExportCutShort, NothingStaysOfAnExportItsProgramDidNotOutlive) {
    for (const bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "without a name until whole" : "under a staging name");
        QTemporaryDir dir;
        ASSERT_TRUE(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QProcess program;
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        char self[4096] = {};
        ASSERT_GT(::readlink("/proc/self/exe", self, sizeof self - 1), 0);
        program.start(QString::fromLocal8Bit(self),
                      {quitDuringExport, dir.filePath("r2.html"), unnamed ? QStringLiteral("unnamed") : QStringLiteral("named")});
        ASSERT_TRUE(program.waitForFinished(60000));
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0);
        const QStringList left = namesIn(dir.path());
        if (unnamed) {
            EXPECT_EQ(left.join(u'|').toStdString(), "");
            continue;
        }
        ASSERT_EQ(left.size(), 1) << left.join(u'|').toStdString();
        EXPECT_TRUE(platform::isStagingName(left[0]) && left[0].startsWith(".r2.html.")) << left[0].toStdString();
        // A minute later, the next export into the folder.
        QFile leftover(dir.filePath(left[0]));
        ASSERT_TRUE(leftover.open(QIODevice::ReadWrite));
        ASSERT_TRUE(leftover.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-90), QFileDevice::FileModificationTime));
        leftover.close();
        EXPECT_TRUE(ReportSaving::write(dir.filePath("r3.html"), QStringLiteral("<html></html>")).written);
        EXPECT_EQ(namesIn(dir.path()), QStringList{"r3.html"});
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], quitDuringExport) == 0)
        return quitWhileExporting(QString::fromLocal8Bit(argv[2]), std::strcmp(argv[3], "unnamed") == 0);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
