// The fast read path of the Linux process source: one sweep over a fixture /proc and over the live
// machine agrees with reading each process on its own; kept descriptors see new values, stay within
// their budget and close with the process; a reused PID starts afresh.

#include "platform/linux/LinuxProcessSource.h"
#include "platform/linux/ProcSweep.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

namespace {

using platform::kDiskIo;
using platform::kMemory;
using platform::kStat;
using platform::ProcessRecord;
using platform::ProcSweeper;

constexpr unsigned kHot = kStat | kMemory | kDiskIo;

// The record without its reading time, which no two reads share.
std::optional<ProcessRecord> untimed(std::optional<ProcessRecord> record) {
    if (record) record->readAt.reset();
    return record;
}

// A writable copy of tests/fixtures/procpass.
class FixtureCopy {
public:
    FixtureCopy() {
        std::filesystem::copy(VANTORIX_FIXTURES "/procpass", root(), std::filesystem::copy_options::recursive);
        procFd_ = ::open((root() + "/proc").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    ~FixtureCopy() {
        if (procFd_ >= 0) ::close(procFd_);
    }
    std::string root() const { return dir_.path().toStdString(); }
    int procFd() const { return procFd_; }
    // Rewrites a file in place, as the kernel's files change under an open descriptor.
    void rewrite(const char* rel, const QByteArray& text) const {
        QFile file(QString::fromStdString(root() + "/proc/") + QLatin1String(rel));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite | QIODevice::Truncate));
        file.write(text);
    }
    void remove(const char* rel) const { std::filesystem::remove_all(root() + "/proc/" + rel); }

private:
    QTemporaryDir dir_;
    int procFd_ = -1;
};

QByteArray statLine(int pid, const char* name, int utime, int startTime) {
    return QByteArray::number(pid) + " (" + name + ") S 1 1 1 0 -1 0 0 0 0 0 " + QByteArray::number(utime) +
           " 0 0 0 20 0 1 0 " + QByteArray::number(startTime) + " 1000 10 0\n";
}

// How many of this program's descriptors are open on files of /proc/<pid>/.
int descriptorsInto(pid_t pid) {
    const std::string prefix = "/proc/" + std::to_string(pid) + "/";
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const auto target = std::filesystem::read_symlink(entry.path(), error);
        if (!error && target.string().starts_with(prefix)) ++count;
    }
    return count;
}

const ProcessRecord* find(const std::vector<ProcessRecord>& records, int32_t pid) {
    const auto it = std::find_if(records.begin(), records.end(), [&](const ProcessRecord& r) { return r.pid == pid; });
    return it == records.end() ? nullptr : &*it;
}

TEST(ProcSweep, FixtureAgreesWithReadingOneByOne) {
    FixtureCopy tree;
    platform::LinuxProcessSource source(tree.root());
    const platform::ProcessSweep sweep = source.readAll(kHot);
    EXPECT_EQ(sweep.listed, 3u);
    ASSERT_EQ(sweep.records.size(), 3u);
    for (const ProcessRecord& r : sweep.records) EXPECT_EQ(untimed(r), untimed(source.readProcess(r.pid, kHot))) << r.pid;

    const ProcessRecord* web = find(sweep.records, 4242);
    ASSERT_NE(web, nullptr);
    EXPECT_EQ(web->name, "Web Content) (x");
    EXPECT_EQ(web->ppid, 42);
    EXPECT_EQ(web->startTime, 5000u);
    EXPECT_EQ(web->footprintBytes, (150000u + 1024u) * 1024u);
    EXPECT_EQ(web->residentBytes, 200000u * 1024u);
    EXPECT_EQ(web->diskReadBytes, 1048576u);
    EXPECT_EQ(find(sweep.records, 1)->diskReadBytes, std::nullopt);  // no io file
}

TEST(ProcSweep, KeptDescriptorsSeeNewValuesAndCloseWithTheProcess) {
    FixtureCopy tree;
    ProcSweeper sweeper(tree.procFd(), 100, 64);
    auto first = sweeper.sweep(kHot | platform::kUser);
    ASSERT_EQ(first.records.size(), 3u);
    // stat, statm and (swap being in use) status of three, io of two
    EXPECT_EQ(sweeper.openDescriptors(), 11u);

    tree.rewrite("42/stat", statLine(42, "bash-renamed", 500, 2000));
    tree.rewrite("42/io", "read_bytes: 5000\nwrite_bytes: 9000\n");
    tree.remove("4242");
    const auto second = sweeper.sweep(kHot);
    EXPECT_EQ(second.listed, 2u);
    const ProcessRecord* bash = find(second.records, 42);
    ASSERT_NE(bash, nullptr);
    EXPECT_EQ(bash->cpuTimeNanos, 5'000'000'000u);
    EXPECT_EQ(bash->name, "bash-renamed");
    EXPECT_EQ(bash->diskWriteBytes, 9000u);
    EXPECT_EQ(sweeper.openDescriptors(), 7u);  // 4242's four closed

    // No swap in use: status is not read again, and not kept; memory comes from statm alone.
    tree.rewrite("meminfo", "MemTotal: 16000000 kB\nSwapTotal: 2000000 kB\nSwapFree: 2000000 kB\n");
    tree.rewrite("42/statm", "50000 2000 500 10 0 3000 0\n");
    tree.rewrite("42/status", "Name:\tbash\n");  // would be rejected, were it read
    const auto third = sweeper.sweep(kHot | platform::kUser);
    bash = find(third.records, 42);
    ASSERT_NE(bash, nullptr);
    const uint64_t page = static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
    EXPECT_EQ(bash->residentBytes, 2000 * page);
    EXPECT_EQ(bash->footprintBytes, 1500 * page);
    EXPECT_EQ(bash->uid, 1000u);  // as first read
    EXPECT_EQ(sweeper.openDescriptors(), 5u);
}

TEST(ProcSweep, PathIsReadOncePerProgram) {
    FixtureCopy tree;
    ProcSweeper sweeper(tree.procFd(), 100, 64);
    const std::filesystem::path exe = tree.root() + "/proc/42/exe";
    std::filesystem::create_symlink("/usr/bin/bash", exe);
    const auto pathOf42 = [&] { return find(sweeper.sweep(kHot | platform::kPath).records, 42)->executablePath; };
    EXPECT_EQ(pathOf42(), "/usr/bin/bash");
    EXPECT_TRUE(find(sweeper.sweep(kHot | platform::kPath).records, 1)->executablePath.isEmpty());  // no link

    // Kept while the program is the same ...
    std::filesystem::remove(exe);
    std::filesystem::create_symlink("/usr/bin/zsh", exe);
    EXPECT_EQ(pathOf42(), "/usr/bin/bash");
    // ... and read again when the process runs another (its name changes with exec).
    tree.rewrite("42/stat", statLine(42, "zsh", 500, 2000));
    EXPECT_EQ(pathOf42(), "/usr/bin/zsh");
}

TEST(ProcSweep, MemoryFromStatmMatchesStatus) {
    // statm's resident is VmRSS and resident − shared is RssAnon: the same figures status gives,
    // on the live machine, for processes that don't change between the two reads (our own).
    platform::LinuxProcessSource oneByOne("/");
    const int procFd = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(procFd, 0);
    {
        ProcSweeper sweeper(procFd, static_cast<uint64_t>(::sysconf(_SC_CLK_TCK)), 64);
        sweeper.sweep(kHot | platform::kUser);
        const ProcessRecord* me = nullptr;
        const auto again = sweeper.sweep(kHot | platform::kUser);
        me = find(again.records, ::getppid());
        ASSERT_NE(me, nullptr);  // our parent sleeps while we run
        const auto reference = oneByOne.readProcess(::getppid(), kMemory | platform::kUser);
        ASSERT_TRUE(reference);
        EXPECT_EQ(me->residentBytes, reference->residentBytes);
        EXPECT_EQ(me->footprintBytes, reference->footprintBytes);
        EXPECT_EQ(me->uid, reference->uid);
    }
    ::close(procFd);
}

TEST(ProcSweep, BudgetBoundsTheKeptDescriptors) {
    FixtureCopy tree;
    ProcSweeper sweeper(tree.procFd(), 100, 2);
    platform::LinuxProcessSource reference(tree.root());
    for (int round = 0; round < 3; ++round) {
        const auto sweep = sweeper.sweep(kHot);
        ASSERT_EQ(sweep.records.size(), 3u);
        for (const ProcessRecord& r : sweep.records) EXPECT_EQ(untimed(r), untimed(reference.readProcess(r.pid, kHot))) << r.pid;
        EXPECT_EQ(sweeper.openDescriptors(), 2u);
        tree.rewrite("1/stat", statLine(1, "systemd", 300 + round, 10));
    }
}

TEST(ProcSweep, ReusedPidStartsAfresh) {
    FixtureCopy tree;
    // Without kept descriptors every sweep opens the files anew, as after a PID's reuse on /proc.
    ProcSweeper sweeper(tree.procFd(), 100, 0);
    sweeper.sweep(kHot);
    tree.rewrite("42/stat", statLine(42, "python3", 7, 9999));
    const auto sweep = sweeper.sweep(kHot);
    const ProcessRecord* reused = find(sweep.records, 42);
    ASSERT_NE(reused, nullptr);
    EXPECT_EQ(reused->startTime, 9999u);
    EXPECT_EQ(reused->name, "python3");
    EXPECT_EQ(reused->cpuTimeNanos, 70'000'000u);
}

TEST(ProcSweep, LiveMachine) {
    const int procFd = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(procFd, 0);
    {
        ProcSweeper sweeper(procFd, static_cast<uint64_t>(::sysconf(_SC_CLK_TCK)), ProcSweeper::defaultFdBudget());
        platform::LinuxProcessSource reference;

        const pid_t child = ::fork();
        if (child == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            ::pause();
            ::_exit(0);
        }
        ASSERT_GT(child, 0);
        // A failed assertion below must not leave the child waiting forever.
        struct Reaper {
            pid_t pid;
            ~Reaper() {
                if (pid <= 0) return;
                ::kill(pid, SIGKILL);
                int status = 0;
                ::waitpid(pid, &status, 0);
            }
        } reaper{child};
        const auto first = sweeper.sweep(kHot);
        EXPECT_GE(first.records.size(), 2u);
        const ProcessRecord* self = find(first.records, ::getpid());
        ASSERT_NE(self, nullptr);
        const auto alone = reference.readProcess(::getpid(), kHot);
        ASSERT_TRUE(alone);
        EXPECT_EQ(self->name, alone->name);
        EXPECT_EQ(self->ppid, alone->ppid);
        EXPECT_EQ(self->startTime, alone->startTime);
        EXPECT_LE(self->cpuTimeNanos, alone->cpuTimeNanos);
        EXPECT_TRUE(self->diskReadBytes.has_value());  // our own io file is readable
        ASSERT_NE(find(first.records, child), nullptr);
        const size_t open = sweeper.openDescriptors();
        EXPECT_GT(open, 0u);
        EXPECT_GT(descriptorsInto(child), 0);

        // A kept descriptor of a process that exited reads nothing: the process leaves the sweep.
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        reaper.pid = 0;  // reaped: nothing left for the guard
        const auto second = sweeper.sweep(kHot);
        EXPECT_EQ(find(second.records, child), nullptr);
        EXPECT_EQ(descriptorsInto(child), 0);  // its kept descriptors are closed
        EXPECT_GE(find(second.records, ::getpid())->cpuTimeNanos, self->cpuTimeNanos);
    }
    ::close(procFd);
}

}  // namespace
