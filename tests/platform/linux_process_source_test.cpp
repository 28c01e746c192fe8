// LinuxProcessSource on the fixture trees: the PID list, each part of a record, the field mask, and
// the processes that vanish or cannot be read.

#include "platform/linux/LinuxProcessSource.h"

#include <gtest/gtest.h>
#include <unistd.h>

using namespace platform;

namespace {

const std::string kRoot = VANTORIX_FIXTURES "/platform/";

uint64_t ticksToNs(uint64_t ticks) { return ticks * 1'000'000'000ull / static_cast<uint64_t>(::sysconf(_SC_CLK_TCK)); }

}  // namespace

TEST(LinuxProcessSource, ListsNumericDirectoriesInOrder) {
    LinuxProcessSource source(kRoot + "desktop");
    // "self", "net", "sys", "pressure" are not processes.
    EXPECT_EQ(source.listPids(), (std::vector<int32_t>{1, 2, 1234, 1300, 1301, 1400, 1401, 1402, 1403, 1404}));
}

TEST(LinuxProcessSource, NameWithParenthesesAndSpaces) {
    LinuxProcessSource source(kRoot + "desktop");
    auto p = source.readProcess(1234);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->pid, 1234);
    EXPECT_EQ(p->ppid, 1);
    EXPECT_EQ(p->uid, 1000u);
    EXPECT_EQ(p->name, QStringLiteral("my) proc (x) y"));
    EXPECT_EQ(p->executablePath, QStringLiteral("/opt/My App/bin/my app"));  // " (deleted)" removed
    EXPECT_EQ(p->startTime, 98765u);
    EXPECT_EQ(p->cpuTimeNanos, ticksToNs(250 + 50));
    EXPECT_EQ(p->residentBytes, 50000ull * 1024);            // VmRSS
    EXPECT_EQ(p->footprintBytes, (30000ull + 2000) * 1024);  // RssAnon + VmSwap
    EXPECT_EQ(p->diskReadBytes, 4096u);
    EXPECT_EQ(p->diskWriteBytes, 8192u);
}

TEST(LinuxProcessSource, FieldMaskReadsOnlyWhatIsAsked) {
    LinuxProcessSource source(kRoot + "desktop");
    auto p = source.readProcess(1234, kStat);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->name, QStringLiteral("my) proc (x) y"));
    EXPECT_EQ(p->cpuTimeNanos, ticksToNs(300));
    EXPECT_EQ(p->residentBytes, 0u);
    EXPECT_EQ(p->uid, 0u);
    EXPECT_TRUE(p->executablePath.isEmpty());
    EXPECT_FALSE(p->diskReadBytes);

    p = source.readProcess(1234, kMemory | kPath);
    ASSERT_TRUE(p);
    EXPECT_TRUE(p->name.isEmpty());
    EXPECT_EQ(p->cpuTimeNanos, 0u);
    EXPECT_EQ(p->residentBytes, 50000ull * 1024);
    EXPECT_EQ(p->executablePath, QStringLiteral("/opt/My App/bin/my app"));
}

TEST(LinuxProcessSource, EffectiveUidAndMissingIo) {
    LinuxProcessSource source(kRoot + "desktop");
    auto p = source.readProcess(1300);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->uid, 0u);  // Uid: 1000 0 0 0 (set-user-ID): the effective one
    EXPECT_EQ(p->name, QStringLiteral("no io here"));
    EXPECT_EQ(p->residentBytes, 3000ull * 1024);
    EXPECT_EQ(p->executablePath, QStringLiteral("/usr/bin/bash"));
    // No io file: only the disk figures are absent.
    EXPECT_FALSE(p->diskReadBytes);
    EXPECT_FALSE(p->diskWriteBytes);
}

TEST(LinuxProcessSource, UnreadableIoLeavesOnlyTheDiskFiguresAbsent) {
    LinuxProcessSource source(kRoot + "desktop");
    auto p = source.readProcess(1301);  // io is a directory: open succeeds, read fails
    ASSERT_TRUE(p);
    EXPECT_EQ(p->name, QStringLiteral("sleeper"));
    EXPECT_EQ(p->residentBytes, 2000ull * 1024);
    EXPECT_FALSE(p->diskReadBytes);
    EXPECT_FALSE(p->diskWriteBytes);
}

TEST(LinuxProcessSource, KernelThreadHasNoMemoryAndNoPath) {
    LinuxProcessSource source(kRoot + "desktop");
    auto p = source.readProcess(2);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->name, QStringLiteral("kthreadd"));
    EXPECT_EQ(p->ppid, 0);
    EXPECT_EQ(p->residentBytes, 0u);
    EXPECT_EQ(p->footprintBytes, 0u);
    EXPECT_TRUE(p->executablePath.isEmpty());
    EXPECT_EQ(p->diskReadBytes, 0u);
}

TEST(LinuxProcessSource, VanishedAndMalformedProcessesAreAbsent) {
    LinuxProcessSource source(kRoot + "desktop");
    EXPECT_EQ(source.readProcess(1400), std::nullopt);  // listed, no stat
    EXPECT_EQ(source.readProcess(1401), std::nullopt);  // empty stat
    EXPECT_EQ(source.readProcess(1402), std::nullopt);  // no ")"
    EXPECT_EQ(source.readProcess(1403), std::nullopt);  // too few fields
    EXPECT_EQ(source.readProcess(1404), std::nullopt);  // status without Uid
    EXPECT_TRUE(source.readProcess(1404, kStat));       // ... which the stat-only read never opens
    EXPECT_EQ(source.readProcess(9999), std::nullopt);  // not listed at all
    EXPECT_EQ(source.readProcess(9999, kPath), std::nullopt);
    EXPECT_EQ(source.readProcess(9999, kDiskIo), std::nullopt);
    auto pathOnly = source.readProcess(1400, kPath);    // the directory is still there
    ASSERT_TRUE(pathOnly);
    EXPECT_TRUE(pathOnly->executablePath.isEmpty());
    EXPECT_EQ(source.readProcess(0), std::nullopt);
    EXPECT_EQ(source.readProcess(-1), std::nullopt);
}

TEST(LinuxProcessSource, UserNamesFromTheRootsPasswd) {
    LinuxProcessSource source(kRoot + "desktop");
    EXPECT_EQ(source.userName(1000), QStringLiteral("alice"));
    EXPECT_EQ(source.userName(0), QStringLiteral("root"));
    EXPECT_EQ(source.userName(4242), QString());
    EXPECT_EQ(source.userName(1000), QStringLiteral("alice"));  // cached
}

TEST(LinuxProcessSource, MalformedFilesGiveTheFailureValues) {
    LinuxProcessSource source(kRoot + "broken");
    EXPECT_EQ(source.listPids(), (std::vector<int32_t>{1}));
    EXPECT_EQ(source.readProcess(1), std::nullopt);
    EXPECT_EQ(source.readProcess(1, kStat), std::nullopt);
    EXPECT_EQ(source.readProcess(1, kMemory), std::nullopt);
    auto io = source.readProcess(1, kDiskIo);  // the directory is there; its io says nothing
    ASSERT_TRUE(io);
    EXPECT_FALSE(io->diskReadBytes);
    EXPECT_EQ(source.userName(0), QString());  // no /etc/passwd
}

TEST(LinuxProcessSource, MissingProcGivesNothing) {
    LinuxProcessSource source(kRoot + "no-such-machine");
    EXPECT_TRUE(source.listPids().empty());
    EXPECT_EQ(source.readProcess(1), std::nullopt);
    LinuxProcessSource empty(kRoot + "server");  // /proc without processes
    EXPECT_TRUE(empty.listPids().empty());
}
