// LinuxProcessSource on the fixture trees: the PID list, each part of a record, the field mask, and
// the processes that vanish or cannot be read.

#include "platform/linux/LinuxProcessSource.h"
#include "platform/linux/ProcSweep.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

using namespace platform;

namespace {

const std::string kRoot = VANTORIX_FIXTURES "/platform/";

uint64_t ticksToNs(uint64_t ticks) { return ticks * 1'000'000'000ull / static_cast<uint64_t>(::sysconf(_SC_CLK_TCK)); }

// The desktop tree's kernel threads: kthreadd (0 + 3 ticks), cpuhp/0 (0 + 7), kworker/3:1H (40 + 25).
constexpr uint64_t kKthreaddTicks = 3;
constexpr uint64_t kCpuhpTicks = 7;
constexpr uint64_t kKworkerTicks = 65;

const ProcessRecord* find(const std::vector<ProcessRecord>& records, int32_t pid) {
    const auto it = std::find_if(records.begin(), records.end(), [&](const ProcessRecord& r) { return r.pid == pid; });
    return it == records.end() ? nullptr : &*it;
}

// The record without its reading time, which no two reads share.
ProcessRecord untimed(ProcessRecord record) {
    record.readAt.reset();
    record.diskReadAt.reset();
    return record;
}

// How many of this program's descriptors are open on files under `dir`.
int descriptorsUnder(const std::filesystem::path& dir) {
    const std::string prefix = std::filesystem::canonical(dir).string() + "/";
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const auto target = std::filesystem::read_symlink(entry.path(), error);
        if (!error && target.string().starts_with(prefix)) ++count;
    }
    return count;
}

}  // namespace

TEST(LinuxProcessSource, ListsNumericDirectoriesInOrder) {
    LinuxProcessSource source(kRoot + "desktop");
    // "self", "net", "sys", "pressure" are not processes; nor are the kernel threads 20 and 150.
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

TEST(LinuxProcessSource, KernelThreadsCountAsThreadsOfKthreadd) {
    LinuxProcessSource source(kRoot + "desktop");
    for (const unsigned fields : {unsigned(kAllFields), unsigned(kStat), kMemory | kPath, unsigned(kDiskIo)}) {
        EXPECT_EQ(source.readProcess(20, fields), std::nullopt) << fields;
        EXPECT_EQ(source.readProcess(150, fields), std::nullopt) << fields;
    }
    const auto kthreadd = source.readProcess(2);
    ASSERT_TRUE(kthreadd);
    EXPECT_EQ(kthreadd->cpuTimeNanos, ticksToNs(kKthreaddTicks + kCpuhpTicks + kKworkerTicks));
    EXPECT_EQ(kthreadd->startTime, 5u);

    const ProcessSweep sweep = source.readAll();
    EXPECT_EQ(sweep.listed, source.listPids().size());
    EXPECT_EQ(find(sweep.records, 20), nullptr);
    EXPECT_EQ(find(sweep.records, 150), nullptr);
    const ProcessRecord* swept = find(sweep.records, 2);
    ASSERT_NE(swept, nullptr);
    EXPECT_EQ(untimed(*swept), untimed(*kthreadd));
    // A sweep without CPU time still leaves the kernel threads out.
    EXPECT_EQ(find(source.readAll(kMemory).records, 150), nullptr);
}

TEST(LinuxProcessSource, SweepKeepsOnlyTheStatOfAKernelThreadOpen) {
    const std::filesystem::path proc = kRoot + "desktop/proc";
    const int procFd = ::open(proc.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(procFd, 0);
    {
        ProcSweeper sweeper(procFd, 100, 256);
        sweeper.sweep(kStat | kMemory | kDiskIo);  // files are kept from their second reading
        const ProcessSweep sweep = sweeper.sweep(kStat | kMemory | kDiskIo);
        ASSERT_NE(find(sweep.records, 2), nullptr);
        EXPECT_EQ(find(sweep.records, 2)->cpuTimeNanos, (kKthreaddTicks + kCpuhpTicks + kKworkerTicks) * 10'000'000);
        // Their status and io are there, and never read. A process keeps its stat too (read at
        // every sweep, as this tree has no schedstat); its status and io are read afresh.
        EXPECT_EQ(descriptorsUnder(proc / "20"), 1);
        EXPECT_EQ(descriptorsUnder(proc / "150"), 1);
        EXPECT_EQ(descriptorsUnder(proc / "1"), 1);
    }
    ::close(procFd);
}

TEST(LinuxProcessSource, KernelThreadThatExitsLeavesTheSum) {
    QTemporaryDir dir;
    const std::filesystem::path root = dir.path().toStdString();
    std::filesystem::copy(kRoot + "desktop/proc", root / "proc",
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks);
    LinuxProcessSource source(root);
    const ProcessSweep before = source.readAll();
    ASSERT_NE(find(before.records, 2), nullptr);
    EXPECT_EQ(find(before.records, 2)->cpuTimeNanos, ticksToNs(kKthreaddTicks + kCpuhpTicks + kKworkerTicks));

    // kworker/3:1H exits; cpuhp/0 exits and a user process gets its PID. Rewritten in place, as the
    // kept descriptors are.
    std::filesystem::remove_all(root / "proc/150");
    std::ofstream(root / "proc/20/stat", std::ios::trunc)
        << "20 (bash) S 1 20 20 0 -1 4194560 0 0 0 0 11 0 0 0 20 0 1 0 99999 1000 10 0\n";
    std::ofstream(root / "proc/20/status", std::ios::trunc) << "Name:\tbash\nUid:\t1000\t1000\t1000\t1000\nVmRSS:\t 8 kB\n";

    const ProcessSweep after = source.readAll();
    ASSERT_NE(find(after.records, 2), nullptr);
    EXPECT_EQ(find(after.records, 2)->cpuTimeNanos, ticksToNs(kKthreaddTicks));
    const ProcessRecord* bash = find(after.records, 20);
    ASSERT_NE(bash, nullptr);
    EXPECT_EQ(bash->name, QStringLiteral("bash"));
    EXPECT_EQ(bash->cpuTimeNanos, ticksToNs(11));
    EXPECT_EQ(bash->residentBytes, 8u * 1024);
    EXPECT_EQ(after.listed, before.listed + 1);
    EXPECT_EQ(untimed(*bash), untimed(*source.readProcess(20)));
    EXPECT_EQ(source.readProcess(2)->cpuTimeNanos, ticksToNs(kKthreaddTicks));
}

TEST(LinuxProcessSource, NamesAreWholeAndOneLineInSweepsAndReads) {
    // The laptop tree's processes 2001 … 2009 (fixtures README).
    const std::pair<int32_t, QString> expected[] = {
        {2001, QStringLiteral("verylongprocessname")},           // cut, completed by the exe
        {2002, QStringLiteral("a\u30c7\u30fc\u30bf\u540c\u671f\u30b5\u30fc\u30d3\u30b9")},  // by argv[0]
        {2003, QStringLiteral("a\u30c7\u30fc\u30bf\u540c")},  // the split character dropped
        {2004, QStringLiteral("evil name")},
        {2005, QStringLiteral("?[31mred?[0m")},
        {2006, QStringLiteral("verylongprocess-helper")},        // the exe is another program
        {2007, QStringLiteral("verylongprocess")},
        {2008, QStringLiteral("shortname")},
        {2009, QStringLiteral("?evil.exe?txt")},                 // direction overrides, shown as "?"
    };
    LinuxProcessSource source(kRoot + "laptop");
    for (int sweep = 0; sweep < 2; ++sweep) {  // the second from the names kept
        const ProcessSweep all = source.readAll();
        for (const auto& [pid, name] : expected) {
            const ProcessRecord* record = find(all.records, pid);
            ASSERT_NE(record, nullptr) << pid;
            EXPECT_EQ(record->name, name) << pid;
            EXPECT_TRUE(record->readAt) << pid;
        }
    }
    for (const auto& [pid, name] : expected) EXPECT_EQ(source.readProcess(pid, kStat)->name, name) << pid;
}

TEST(LinuxProcessSource, EachRecordCarriesItsReadingTime) {
    LinuxProcessSource source(kRoot + "laptop");
    const auto before = std::chrono::steady_clock::now();
    const ProcessSweep all = source.readAll();
    const auto after = std::chrono::steady_clock::now();
    ASSERT_FALSE(all.records.empty());
    std::optional<std::chrono::steady_clock::time_point> previous;
    for (const ProcessRecord& record : all.records) {
        ASSERT_TRUE(record.readAt);
        EXPECT_GE(*record.readAt, previous.value_or(before));  // in reading order
        EXPECT_LE(*record.readAt, after);
        previous = record.readAt;
    }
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
