// The fast read path of the Linux process source: one sweep over a fixture /proc and over the live
// machine agrees with reading each process on its own; each process keeps at most the one file it
// reads at every sweep, within a budget, and lets go of it with the process; a reused PID starts
// afresh; a process that has not run since the last sweep keeps its figures, and its new parent;
// memory and disk counters not read at a sweep are never older than their bound.

#include "platform/linux/LinuxProcessSource.h"
#include "platform/linux/ProcSweep.h"

#include "common/ProcessExit.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using platform::kDiskIo;
using platform::kMemory;
using platform::kStat;
using platform::ProcessRecord;
using platform::ProcSweeper;

constexpr unsigned kHot = kStat | kMemory | kDiskIo;

// A child that only waits, killed and reaped when the test ends, however it ends; its figures
// stand still between two reads, unlike those of a test runner starting other tests.
struct WaitingChild {
    pid_t pid = -1;
    // Returns once the child sleeps in pause(): until then it still faults in pages, and its memory
    // may differ between two reads.
    WaitingChild() {
        int ready[2];
        if (::pipe2(ready, O_CLOEXEC) != 0) return;
        pid = ::fork();
        if (pid == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            const char byte = 1;
            if (::write(ready[1], &byte, 1) != 1) ::_exit(1);
            ::pause();
            ::_exit(0);
        }
        ::close(ready[1]);
        char byte = 0;
        ssize_t n;
        do {
            n = ::read(ready[0], &byte, 1);
        } while (n < 0 && errno == EINTR);
        ::close(ready[0]);
        if (pid > 0 && n == 1) waitUntilAsleep();
    }
    ~WaitingChild() { end(); }
    void end() {
        if (pid <= 0) return;
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        pid = 0;
    }
    WaitingChild(const WaitingChild&) = delete;
    WaitingChild& operator=(const WaitingChild&) = delete;

private:
    // Only pause() is left once it has written: asleep, it is in there.
    void waitUntilAsleep() const {
        const std::string path = "/proc/" + std::to_string(pid) + "/stat";
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            std::ifstream file(path);
            const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
            const size_t close = text.rfind(')');
            if (close == std::string::npos || close + 2 >= text.size()) return;  // gone
            if (text[close + 2] == 'S') return;
            ::usleep(1000);
        }
    }
};

// The record without its reading times, which no two reads share.
std::optional<ProcessRecord> untimed(std::optional<ProcessRecord> record) {
    if (record) {
        record->readAt.reset();
        record->diskReadAt.reset();
    }
    return record;
}

// A clock the test moves: when readings are taken and fall due.
struct HandClock {
    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    ProcSweeper::Clock clock() {
        return [this] { return now; };
    }
};

// How many of this program's descriptors are open on each file name under `dir`.
std::map<std::string, int> keptFiles(const std::filesystem::path& dir) {
    std::map<std::string, int> kept;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
        if (!error && target.starts_with(dir.string() + "/")) ++kept[target.substr(target.rfind('/') + 1)];
    }
    return kept;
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

// Quitting drops the pass's result: a sweep then reads no more processes, so a machine of
// thousands of them does not hold the quit.
TEST(ProcSweep, ASweepReadsNoMoreProcessesOnceTheProgramQuits) {
    FixtureCopy tree;
    platform::LinuxProcessSource source(tree.root());
    EXPECT_EQ(source.readAll(kHot).records.size(), 3u);
    platform::StopSource quit;
    quit.requestStop();
    const platform::ProcessSweep sweep = source.readAll(kHot, quit.token());
    EXPECT_EQ(sweep.records.size(), 0u);
    EXPECT_EQ(source.readAll(kHot).records.size(), 3u);  // and a sweep not told to stop reads them all
}

TEST(ProcSweep, KeptDescriptorsSeeNewValuesAndCloseWithTheProcess) {
    FixtureCopy tree;
    HandClock time;
    ProcSweeper sweeper(tree.procFd(), 100, 64, time.clock());
    auto first = sweeper.sweep(kHot | platform::kUser);
    ASSERT_EQ(first.records.size(), 3u);
    EXPECT_EQ(sweeper.openDescriptors(), 0u);  // read once: none kept yet
    sweeper.sweep(kHot | platform::kUser);
    // From the second reading each keeps its stat, which it reads at every sweep (this tree has no
    // schedstat to tell a process that did not run); status (swap being in use), statm and io are
    // read less often, and afresh.
    EXPECT_EQ(sweeper.openDescriptors(), 3u);
    EXPECT_EQ(keptFiles(tree.root() + "/proc"), (std::map<std::string, int>{{"stat", 3}}));

    tree.rewrite("42/stat", statLine(42, "bash-renamed", 500, 2000));
    tree.rewrite("42/io", "read_bytes: 5000\nwrite_bytes: 9000\n");
    tree.remove("4242");
    time.now += ProcSweeper::ioStaleness;  // the disk counters are due
    const auto second = sweeper.sweep(kHot);
    EXPECT_EQ(second.listed, 2u);
    const ProcessRecord* bash = find(second.records, 42);
    ASSERT_NE(bash, nullptr);
    EXPECT_EQ(bash->cpuTimeNanos, 5'000'000'000u);
    EXPECT_EQ(bash->name, "bash-renamed");
    EXPECT_EQ(bash->diskWriteBytes, 9000u);
    EXPECT_EQ(sweeper.openDescriptors(), 2u);  // 4242's closed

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
    EXPECT_EQ(sweeper.openDescriptors(), 2u);
}

// For a while without sweeps (only the tray shows) nothing is kept: each kept file holds a page of
// the kernel's memory. The sweeps after read as before, and keep again.
TEST(ProcSweep, ReleasingClosesEveryKeptDescriptorWithoutASweep) {
    FixtureCopy tree;
    ProcSweeper sweeper(tree.procFd(), 100, 64);
    sweeper.releaseKept();  // nothing kept yet
    sweeper.sweep(kHot | platform::kUser);
    sweeper.sweep(kHot | platform::kUser);
    EXPECT_EQ(sweeper.openDescriptors(), 3u);
    sweeper.releaseKept();
    EXPECT_EQ(sweeper.openDescriptors(), 0u);
    EXPECT_TRUE(keptFiles(tree.root() + "/proc").empty());

    const auto again = sweeper.sweep(kHot);
    ASSERT_EQ(again.records.size(), 3u);
    platform::LinuxProcessSource reference(tree.root());
    for (const ProcessRecord& r : again.records) EXPECT_EQ(untimed(r), untimed(reference.readProcess(r.pid, kHot))) << r.pid;
    EXPECT_EQ(sweeper.openDescriptors(), 3u);

    // One that exits meanwhile is forgotten, and the next sweep still learns that it did.
    tree.remove("4242");
    sweeper.releaseKept();
    const auto next = sweeper.sweep(kHot);
    EXPECT_EQ(next.records.size(), 2u);
    EXPECT_NE(find(next.records, 42), nullptr);
    EXPECT_EQ(sweeper.openDescriptors(), 2u);
}

// Whatever mix of sweeps and releases sees processes come and go, only the living keep descriptors.
TEST(ProcSweep, ProcessesComingAndGoingKeepDescriptorsOnlyForTheLiving) {
    FixtureCopy tree;
    ProcSweeper sweeper(tree.procFd(), 100, 64);
    sweeper.sweep(kHot);
    sweeper.sweep(kHot);
    EXPECT_EQ(sweeper.openDescriptors(), 3u);  // the stat of 1, 42 and 4242

    // One comes as another goes; the newcomer, read once, keeps none yet.
    std::filesystem::copy(tree.root() + "/proc/42", tree.root() + "/proc/77");
    tree.rewrite("77/stat", statLine(77, "newcomer", 5, 9000));
    tree.remove("4242");
    auto sweep = sweeper.sweep(kHot);
    EXPECT_EQ(sweep.listed, 3u);
    ASSERT_NE(find(sweep.records, 77), nullptr);
    EXPECT_EQ(find(sweep.records, 77)->name, "newcomer");
    EXPECT_EQ(find(sweep.records, 4242), nullptr);
    EXPECT_EQ(sweeper.openDescriptors(), 2u);
    sweep = sweeper.sweep(kHot);
    EXPECT_EQ(sweeper.openDescriptors(), 3u);

    // One goes before a release, another after it and before the next sweep.
    tree.remove("42");
    sweeper.releaseKept();
    EXPECT_EQ(sweeper.openDescriptors(), 0u);
    tree.remove("77");
    sweep = sweeper.sweep(kHot);
    EXPECT_EQ(sweep.listed, 1u);
    ASSERT_EQ(sweep.records.size(), 1u);
    EXPECT_EQ(sweep.records[0].pid, 1);
    EXPECT_EQ(sweeper.openDescriptors(), 1u);

    // The last one gone: nothing listed, nothing kept.
    tree.remove("1");
    EXPECT_TRUE(sweeper.sweep(kHot).records.empty());
    EXPECT_EQ(sweeper.openDescriptors(), 0u);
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
    // on the live machine, for a process that doesn't change between the reads (a child that only
    // waits; our parent may be a test runner starting other tests meanwhile).
    platform::LinuxProcessSource oneByOne("/");
    const WaitingChild sleeper;
    const pid_t child = sleeper.pid;
    ASSERT_GT(child, 0);
    const int procFd = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(procFd, 0);
    {
        ProcSweeper sweeper(procFd, static_cast<uint64_t>(::sysconf(_SC_CLK_TCK)), 64);
        sweeper.sweep(kHot | platform::kUser);
        const auto again = sweeper.sweep(kHot | platform::kUser);
        const ProcessRecord* waiting = find(again.records, child);
        const auto reference = oneByOne.readProcess(child, kMemory | platform::kUser);
        ASSERT_NE(waiting, nullptr);
        ASSERT_TRUE(reference);
        EXPECT_EQ(waiting->residentBytes, reference->residentBytes);
        EXPECT_EQ(waiting->footprintBytes, reference->footprintBytes);
        EXPECT_EQ(waiting->uid, reference->uid);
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
        EXPECT_EQ(sweeper.openDescriptors(), round == 0 ? 0u : 2u);  // kept from the second reading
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
        const size_t budget = ProcSweeper::defaultKeptBudget();
        ProcSweeper sweeper(procFd, static_cast<uint64_t>(::sysconf(_SC_CLK_TCK)), budget);
        platform::LinuxProcessSource reference;

        WaitingChild sleeper;
        const pid_t child = sleeper.pid;
        ASSERT_GT(child, 0);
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
        // A machine of more processes than the budget has the rest read afresh, the child perhaps
        // among them; below it, every process keeps one.
        if (open < budget) {
            EXPECT_EQ(descriptorsInto(child), 1);
        }

        // A kept descriptor of a process that exited reads nothing: the process leaves the sweep.
        sleeper.end();
        const auto second = sweeper.sweep(kHot);
        EXPECT_EQ(find(second.records, child), nullptr);
        EXPECT_EQ(descriptorsInto(child), 0);  // its kept descriptors are closed
        EXPECT_GE(find(second.records, ::getpid())->cpuTimeNanos, self->cpuTimeNanos);
    }
    ::close(procFd);
}

// ---- processes that have not run since the last sweep ----------------------------------------------

// A /proc of one parent (the first PID, 100 unless told) and its children (101 …), each with its
// schedstat, rewritten in place.
class QuietTree {
public:
    explicit QuietTree(std::vector<int32_t> pids = {100, 101})
        : proc_(std::filesystem::path(dir_.path().toStdString()) / "proc") {
        std::filesystem::create_directories(proc_);
        write("meminfo", "MemTotal: 1000 kB\nSwapTotal: 0 kB\nSwapFree: 0 kB\n");
        for (const int32_t pid : pids) {
            std::filesystem::create_directories(proc_ / std::to_string(pid));
            setStat(pid, pid == pids.front() ? 1 : pids.front(), 'S', 1, 10);
            setSchedstat(pid, "5000 10 7");
            write(std::to_string(pid) + "/statm", "100 20 5 1 0 30 0\n");
            write(std::to_string(pid) + "/io", "read_bytes: 4096\nwrite_bytes: 0\n");
        }
    }
    void write(const std::string& file, const std::string& text) { std::ofstream(proc_ / file, std::ios::trunc) << text; }
    // `rss`: resident pages, as statm's second figure should have them; `faults`: minor ones;
    // `vsize`: the address space's bytes.
    void setStat(int32_t pid, int32_t ppid, char state, int threads, uint64_t utime, uint64_t rss = 20,
                 uint64_t faults = 0, uint64_t vsize = 1000) {
        write(std::to_string(pid) + "/stat", std::to_string(pid) + " (p" + std::to_string(pid) + ") " + state + " " +
                                                 std::to_string(ppid) + " 1 1 0 -1 4194560 " + std::to_string(faults) +
                                                 " 0 0 0 " + std::to_string(utime) + " 0 0 0 20 0 " +
                                                 std::to_string(threads) + " 0 " + std::to_string(500 + pid) + " " +
                                                 std::to_string(vsize) + " " + std::to_string(rss) + " 0\n");
    }
    void setSchedstat(int32_t pid, const std::string& text) { write(std::to_string(pid) + "/schedstat", text + "\n"); }
    // One more run of `pid` since the last call: its schedstat moves.
    void run(int32_t pid) {
        runs_ += 1;
        setSchedstat(pid, std::to_string(5000 + 100 * runs_) + " 10 " + std::to_string(7 + runs_));
    }
    void setIo(int32_t pid, uint64_t readBytes) {
        write(std::to_string(pid) + "/io", "read_bytes: " + std::to_string(readBytes) + "\nwrite_bytes: 0\n");
    }
    const std::filesystem::path& proc() const { return proc_; }
    // A sweeper over this tree.
    std::unique_ptr<ProcSweeper> sweeper(size_t budget = 256, ProcSweeper::Clock clock = {}) {
        if (procFd_ < 0) procFd_ = ::open(proc_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        return std::make_unique<ProcSweeper>(procFd_, 100, budget, std::move(clock));
    }
    ~QuietTree() {
        if (procFd_ >= 0) ::close(procFd_);
    }

private:
    int procFd_ = -1;
    uint64_t runs_ = 0;
    QTemporaryDir dir_;
    std::filesystem::path proc_;
};

TEST(ProcSweep, OnlyAProcessThatHasNotRunIsTakenAsUnchanged) {
    struct Case {
        const char* what;
        char state;
        int threads;
        const char* schedstatAfter;
        bool newTimeSeen;
    };
    const Case cases[] = {
        {"asleep, schedstat unchanged", 'S', 1, "5000 10 7", false},
        {"its schedstat moved", 'S', 1, "5001 10 8", true},
        {"was running", 'R', 1, "5000 10 7", true},
        {"other threads may have run", 'S', 3, "5000 10 7", true},
        {"no scheduler statistics", 'S', 1, "0 0 0", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QuietTree tree;
        tree.setStat(101, 100, c.state, c.threads, 10);
        if (std::string_view(c.schedstatAfter) == "0 0 0") tree.setSchedstat(101, "0 0 0");
        const int procFd = ::open(tree.proc().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(procFd, 0);
        {
            ProcSweeper sweeper(procFd, 100, 256);
            sweeper.sweep(kHot);  // new: read whole
            sweeper.sweep(kHot);  // the schedstat that goes with its stat
            // It ran: more CPU time, more read; memory is read on every sweep (no vmstat here to
            // tell that nothing was reclaimed). Its disk counters stand until they are due, and
            // say when they were read.
            tree.setStat(101, 100, c.state, c.threads, 60);
            tree.write("101/io", "read_bytes: 8192\nwrite_bytes: 0\n");
            tree.write("101/statm", "100 40 5 1 0 30 0\n");
            tree.setSchedstat(101, c.schedstatAfter);
            const platform::ProcessSweep after = sweeper.sweep(kHot);
            const ProcessRecord* child = find(after.records, 101);
            ASSERT_NE(child, nullptr);
            EXPECT_EQ(child->cpuTimeNanos, (c.newTimeSeen ? 60u : 10u) * 10'000'000);
            EXPECT_EQ(child->diskReadBytes, 4096u);
            EXPECT_EQ(child->diskReadAt.has_value(), c.newTimeSeen);
            EXPECT_EQ(child->residentBytes, 40 * static_cast<uint64_t>(::sysconf(_SC_PAGESIZE)));
            EXPECT_TRUE(child->readAt);
        }
        ::close(procFd);
    }
}

// A process that ran when last asked has its stat read at the next sweep without its schedstat (at
// the next two, four, then eight, when it ran at every asking); the sweep after compares with the
// schedstat from before, which tells the same (both figures only grow), so one that stopped is
// again taken as unchanged.
TEST(ProcSweep, AProcessThatRanHasItsStatReadAtTheNextSweepsWithoutAsking) {
    QuietTree tree;
    const int procFd = ::open(tree.proc().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(procFd, 0);
    {
        ProcSweeper sweeper(procFd, 100, 256);
        const auto cpuTicks = [&](uint64_t utime, const char* schedstat) {
            tree.setStat(101, 100, 'S', 1, utime);
            if (schedstat) tree.setSchedstat(101, schedstat);
            const platform::ProcessSweep sweep = sweeper.sweep(kHot);
            const ProcessRecord* child = find(sweep.records, 101);
            return child ? child->cpuTimeNanos / 10'000'000 : 0;
        };
        EXPECT_EQ(cpuTicks(10, nullptr), 10u);
        EXPECT_EQ(cpuTicks(10, nullptr), 10u);
        EXPECT_EQ(cpuTicks(20, "6000 10 8"), 20u);  // it ran
        // Read without asking: a change its schedstat does not show is seen all the same.
        EXPECT_EQ(cpuTicks(30, nullptr), 30u);
        // Asked again, against the reading from before the last but one stat: unchanged.
        EXPECT_EQ(cpuTicks(40, nullptr), 30u);
        EXPECT_EQ(cpuTicks(50, nullptr), 30u);
        // It runs on: asked, then not for one sweep, asked (it ran since), not for two, asked, not
        // for four, for eight, for sixteen, and no more than sixteen after that.
        EXPECT_EQ(cpuTicks(60, "7000 10 9"), 60u);
        EXPECT_EQ(cpuTicks(70, "8000 10 10"), 70u);
        EXPECT_EQ(cpuTicks(80, nullptr), 80u);
        EXPECT_EQ(cpuTicks(90, nullptr), 90u);
        EXPECT_EQ(cpuTicks(100, nullptr), 100u);
        EXPECT_EQ(cpuTicks(110, "9000 10 11"), 110u);
        for (const uint64_t unasked : {120u, 130u, 140u, 150u}) EXPECT_EQ(cpuTicks(unasked, nullptr), unasked);
        EXPECT_EQ(cpuTicks(160, "9500 10 12"), 160u);
        for (uint64_t unasked = 170; unasked <= 240; unasked += 10) EXPECT_EQ(cpuTicks(unasked, nullptr), unasked);
        EXPECT_EQ(cpuTicks(250, "9700 10 13"), 250u);
        for (uint64_t unasked = 260; unasked <= 410; unasked += 10) EXPECT_EQ(cpuTicks(unasked, nullptr), unasked);
        EXPECT_EQ(cpuTicks(420, "9800 10 14"), 420u);
        for (uint64_t unasked = 430; unasked <= 580; unasked += 10) EXPECT_EQ(cpuTicks(unasked, nullptr), unasked);
        // Asked at last: it has not run since that asking, so the stat read since stands.
        EXPECT_EQ(cpuTicks(590, nullptr), 580u);
    }
    ::close(procFd);
}

// Each process keeps one descriptor at most, of the file it reads at every sweep: its stat while it
// runs, its schedstat while it sleeps. A process that changes its ways changes its file, and all of
// them together stay within the budget. The rows stay those of a full read.
TEST(ProcSweep, EachProcessKeepsOnlyTheFileItReadsAtEverySweep) {
    QuietTree tree({200, 201, 202, 203});
    std::map<int32_t, uint64_t> ticks{{200, 10}, {201, 10}, {202, 10}, {203, 10}};
    const auto sweepWith = [&](ProcSweeper& sweeper, std::vector<int32_t> running, int sweeps) {
        for (int i = 0; i < sweeps; ++i) {
            for (const int32_t pid : running) {
                tree.setStat(pid, 200, 'S', 1, ++ticks[pid]);
                tree.run(pid);
            }
            const auto sweep = sweeper.sweep(kStat | kMemory);
            ASSERT_EQ(sweep.records.size(), 4u);
            for (const ProcessRecord& r : sweep.records) EXPECT_EQ(r.cpuTimeNanos, ticks[r.pid] * 10'000'000) << r.pid;
        }
    };
    {
        const auto sweeper = tree.sweeper();
        sweepWith(*sweeper, {200, 201}, 3);
        EXPECT_EQ(keptFiles(tree.proc()), (std::map<std::string, int>{{"schedstat", 2}, {"stat", 2}}));
        // 200 goes to sleep and 202 starts running: found at the next asking of each.
        sweepWith(*sweeper, {201, 202}, 40);
        EXPECT_EQ(keptFiles(tree.proc()), (std::map<std::string, int>{{"schedstat", 2}, {"stat", 2}}));
        EXPECT_EQ(sweeper->openDescriptors(), 4u);
    }
    EXPECT_TRUE(keptFiles(tree.proc()).empty());
    const auto tight = tree.sweeper(3);
    sweepWith(*tight, {201, 202}, 5);
    EXPECT_EQ(tight->openDescriptors(), 3u);
    size_t kept = 0;
    for (const auto& [file, count] : keptFiles(tree.proc())) kept += static_cast<size_t>(count);
    EXPECT_EQ(kept, 3u);
}

// Its memory stands while it has not run, or its stat shows no fault and the same size and resident
// pages, and while the machine reclaimed nothing: writing to privately mapped pages of a file turns
// them into its own one for one, but each page so turned is a fault.
TEST(ProcSweep, AProcessKeepsItsMemoryOnlyWhileItsStatStandsAndNothingWasReclaimed) {
    const uint64_t page = static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
    struct Case {
        const char* what;
        const char* vmstatBefore;  // nullptr: no vmstat
        const char* vmstatAfter;
        const char* schedstatAfter;
        bool sameShape;  // its stat after shows the same size and resident pages as before
        bool faulted;    // and more faults
        bool kept;       // the figures of the sweep before stand
    };
    const char* calm = "nr_free_pages 100\npgsteal_kswapd 7\npgsteal_direct 0\npswpin 0\npswpout 3\n";
    const char* reclaimed = "nr_free_pages 90\npgsteal_kswapd 9\npgsteal_direct 0\npswpin 0\npswpout 3\n";
    const Case cases[] = {
        {"nothing reclaimed", calm, calm, "5000 10 7", false, false, true},
        {"it ran", calm, calm, "5001 10 8", false, false, false},
        {"it ran, its stat unmoved", calm, calm, "5001 10 8", true, false, true},
        {"it ran, the same shape after faults", calm, calm, "5001 10 8", true, true, false},
        {"it ran, its stat unmoved but pages reclaimed", calm, reclaimed, "5001 10 8", true, false, false},
        {"pages reclaimed", calm, reclaimed, "5000 10 7", false, false, false},
        {"pages swapped in", calm, "nr_free_pages 90\npgsteal_kswapd 7\npgsteal_direct 0\npswpin 1\npswpout 3\n",
         "5000 10 7", false, false, false},
        {"huge pages collapsed", calm,
         "nr_free_pages 90\npgsteal_kswapd 7\npgsteal_direct 0\npswpin 0\npswpout 3\nthp_collapse_alloc 1\n", "5000 10 7",
         false, false, false},
        {"no vmstat", nullptr, nullptr, "5000 10 7", false, false, false},
        {"no reclaim counters", "nr_free_pages 100\n", "nr_free_pages 100\n", "5000 10 7", false, false, false},
        {"garbled counters", "pgsteal_kswapd x\n", "pgsteal_kswapd x\n", "5000 10 7", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QuietTree tree;
        tree.setStat(101, 100, 'S', 1, 10, 40);
        tree.write("101/statm", "100 40 5 1 0 30 0\n");
        if (c.vmstatBefore) tree.write("vmstat", c.vmstatBefore);
        const int procFd = ::open(tree.proc().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(procFd, 0);
        {
            ProcSweeper sweeper(procFd, 100, 256);
            sweeper.sweep(kHot);
            sweeper.sweep(kHot);
            // Where statm is read, it shows: the same resident pages but less anonymous, or fewer.
            tree.write("101/statm", c.sameShape ? "100 40 25 1 0 30 0\n" : "100 30 10 1 0 30 0\n");
            tree.setStat(101, 100, 'S', 1, 12, c.sameShape ? 40 : 30, c.faulted ? 5 : 0);
            if (c.vmstatAfter) tree.write("vmstat", c.vmstatAfter);
            tree.setSchedstat(101, c.schedstatAfter);
            const platform::ProcessSweep after = sweeper.sweep(kHot);
            const ProcessRecord* child = find(after.records, 101);
            ASSERT_NE(child, nullptr);
            const uint64_t resident = c.kept || c.sameShape ? 40 : 30;
            const uint64_t footprint = c.kept ? 35 : c.sameShape ? 15 : 20;
            EXPECT_EQ(child->residentBytes, resident * page);
            EXPECT_EQ(child->footprintBytes, footprint * page);
        }
        ::close(procFd);
    }
}

// Whatever its stat does not show (a free the kernel still counts per CPU, others changing its
// memory) shows once its figures are due: never older than memoryStaleness at a sweep, at sweeps
// every half second as every three, while what its stat shows comes at the very next sweep.
TEST(ProcSweep, MemoryNotReadAtASweepIsNeverOlderThanTheBound) {
    using namespace std::chrono_literals;
    const uint64_t page = static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
    struct Case {
        const char* what;
        bool runs;
        uint64_t faults;
        uint64_t vsize;
        uint64_t rss;
        bool atOnce;
    };
    const Case cases[] = {
        {"it does not run", false, 0, 1000, 20, false},
        {"it runs, its stat unmoved", true, 0, 1000, 20, false},
        {"it runs and faults", true, 1, 1000, 20, true},
        {"it runs and its size changes", true, 0, 2000, 20, true},
        {"it runs and its resident pages change", true, 0, 1000, 30, true},
    };
    for (const std::chrono::milliseconds interval : {500ms, 3000ms}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", sweeps " + std::to_string(interval.count()) + " ms apart");
            QuietTree tree;
            tree.write("vmstat", "pgsteal_kswapd 7\npswpin 0\npswpout 3\n");  // nothing reclaimed, ever
            HandClock time;
            const auto sweeper = tree.sweeper(256, time.clock());
            sweeper->sweep(kHot);
            const auto readAt = time.now;
            // Its memory changes at once: 30 resident pages, 10 of them shared.
            tree.write("101/statm", "100 30 10 1 0 30 0\n");
            std::optional<std::chrono::milliseconds> shownAfter;
            uint64_t ticks = 10;
            while (!shownAfter && time.now - readAt <= ProcSweeper::memoryStaleness + interval) {
                time.now += interval;
                if (c.runs) {
                    tree.setStat(101, 100, 'S', 1, ++ticks, c.rss, c.faults, c.vsize);
                    tree.run(101);
                }
                const auto sweep = sweeper->sweep(kHot);
                const ProcessRecord* child = find(sweep.records, 101);
                ASSERT_NE(child, nullptr);
                if (child->residentBytes == 30 * page && child->footprintBytes == 20 * page) {
                    shownAfter = std::chrono::duration_cast<std::chrono::milliseconds>(time.now - readAt);
                } else {
                    EXPECT_EQ(child->residentBytes, 20 * page);
                    EXPECT_LT(time.now - readAt, ProcSweeper::memoryStaleness) << "older than the bound";
                }
            }
            ASSERT_TRUE(shownAfter) << "never read again";
            if (c.atOnce) {
                EXPECT_EQ(*shownAfter, interval);
            } else {
                EXPECT_GE(*shownAfter, ProcSweeper::memoryStaleness * 3 / 4) << "read before it was due";
            }
        }
    }
}

// The disk counters of a process that runs are read again once due, not at every sweep: each
// record carries the counters of its reading and when that was, never longer ago than ioStaleness.
// One that stops running has them read once more, and they stand from then on.
TEST(ProcSweep, DiskCountersOfARunningProcessAreReadOnceDue) {
    using namespace std::chrono_literals;
    QuietTree tree;
    HandClock time;
    const auto sweeper = tree.sweeper(256, time.clock());
    std::map<std::chrono::steady_clock::time_point, uint64_t> counter{{time.now, 4096}};
    const auto sweepOnce = [&] {
        const auto sweep = sweeper->sweep(kHot);
        const ProcessRecord* child = find(sweep.records, 101);
        return child ? std::optional<ProcessRecord>(*child) : std::nullopt;
    };
    sweepOnce();
    uint64_t bytes = 4096;
    int readings = 0;
    for (int i = 1; i <= 20; ++i) {
        SCOPED_TRACE(i);
        time.now += 500ms;
        tree.setStat(101, 100, 'S', 1, 10 + static_cast<uint64_t>(i));
        tree.run(101);
        tree.setIo(101, bytes += 1000);
        counter[time.now] = bytes;
        const auto child = sweepOnce();
        ASSERT_TRUE(child && child->readAt);
        const auto at = child->diskReadAt.value_or(*child->readAt);
        EXPECT_EQ(child->diskReadBytes, counter[at]) << "the counters of another moment";
        EXPECT_LE(time.now - at, ProcSweeper::ioStaleness);
        if (!child->diskReadAt) ++readings;
    }
    EXPECT_GE(readings, 2);  // over 10 s, every 3 to 4 s
    EXPECT_LE(readings, 4);

    // It stops: its schedstat stands from now on. Read without asking for a few more sweeps, then
    // asked and found quiet: its counters are read then, and stand.
    for (int i = 0; i < 40; ++i) {
        time.now += 500ms;
        counter[time.now] = bytes;
        const auto child = sweepOnce();
        ASSERT_TRUE(child && child->readAt);
        EXPECT_EQ(child->diskReadBytes, counter[child->diskReadAt.value_or(*child->readAt)]);
    }
    tree.setIo(101, bytes + 1);  // were it read, this would show
    time.now += 500ms;
    const auto quiet = sweepOnce();
    ASSERT_TRUE(quiet);
    EXPECT_EQ(quiet->diskReadBytes, bytes);
    EXPECT_FALSE(quiet->diskReadAt);
}

// A child holding 16 MiB mapped privately, from a file or anonymous, that on command reads ('r') or
// writes ('w') every page, or gives them all back ('f'), and answers once done. It sleeps between.
class MappingChild {
public:
    static constexpr size_t kBytes = size_t{16} << 20;

    explicit MappingChild(int file) {
        if (::pipe(commands_) != 0 || ::pipe(answers_) != 0) return;
        pid_ = ::fork();
        if (pid_ != 0) return;
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        void* mapped = ::mmap(nullptr, kBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | (file < 0 ? MAP_ANONYMOUS : 0),
                              file, 0);
        if (mapped == MAP_FAILED) ::_exit(1);
        volatile char* pages = static_cast<volatile char*>(mapped);
        const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
        char command = 0;
        while (::read(commands_[0], &command, 1) == 1) {
            if (command == 'f') {
                ::madvise(mapped, kBytes, MADV_DONTNEED);
            } else {
                for (size_t at = 0; at < kBytes; at += page) {
                    if (command == 'w') pages[at] = 1;
                    else (void)pages[at];
                }
            }
            if (::write(answers_[1], &command, 1) != 1) ::_exit(1);
        }
        ::_exit(0);
    }
    ~MappingChild() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        for (const int fd : {commands_[0], commands_[1], answers_[0], answers_[1]})
            if (fd >= 0) ::close(fd);
    }
    MappingChild(const MappingChild&) = delete;
    MappingChild& operator=(const MappingChild&) = delete;

    pid_t pid() const { return pid_; }
    // Whether the child did it; it sleeps again once this returns.
    bool tell(char command) {
        char answer = 0;
        return pid_ > 0 && ::write(commands_[1], &command, 1) == 1 && ::read(answers_[0], &answer, 1) == 1 &&
               answer == command;
    }

private:
    pid_t pid_ = -1;
    int commands_[2] = {-1, -1};
    int answers_[2] = {-1, -1};
};

// The memory of a process that ran since the last sweep is read afresh, even where its size and
// resident count stayed: writing to privately mapped pages of a file turns them into its own one
// for one, so its footprint grows by the mapping while its resident count holds.
TEST(ProcSweep, LiveMemoryOfAProcessThatRanIsReadAfresh) {
    QTemporaryDir dir;
    const std::string path = dir.path().toStdString() + "/mapped";
    std::ofstream(path, std::ios::binary) << std::string(MappingChild::kBytes, 'x');
    const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(file, 0);
    const int procFd = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(procFd, 0);
    struct Case {
        const char* what;
        bool fromFile;
        char before;  // what the child has done when its memory is first read
        char then;    // what it does just before the sweep that must show it
    };
    const Case cases[] = {
        {"writing every page of a file mapped privately", true, 'r', 'w'},
        {"giving its pages back (MADV_DONTNEED)", false, 'w', 'f'},
    };
    constexpr uint64_t kMost = MappingChild::kBytes / 10 * 9;
    // Both children through the same sweeps: each sweep of the live machine is dear.
    std::vector<std::unique_ptr<MappingChild>> children;
    for (const Case& c : cases) {
        children.push_back(std::make_unique<MappingChild>(c.fromFile ? file : -1));
        ASSERT_TRUE(children.back()->tell(c.before)) << c.what;
    }
    ProcSweeper sweeper(procFd, static_cast<uint64_t>(::sysconf(_SC_CLK_TCK)), ProcSweeper::defaultKeptBudget());
    const auto memoryOf = [](const platform::ProcessSweep& sweep, const MappingChild& child) {
        const ProcessRecord* record = find(sweep.records, child.pid());
        return record ? std::optional<ProcessRecord>(*record) : std::nullopt;
    };
    sweeper.sweep(kHot);  // new: its schedstat read with its stat
    const platform::ProcessSweep asleep = sweeper.sweep(kHot);  // it has not run since
    for (size_t i = 0; i < children.size(); ++i) ASSERT_TRUE(children[i]->tell(cases[i].then)) << cases[i].what;
    const platform::ProcessSweep ran = sweeper.sweep(kHot);
    for (size_t i = 0; i < children.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        const auto before = memoryOf(asleep, *children[i]);
        const auto after = memoryOf(ran, *children[i]);
        ASSERT_TRUE(before && after);
        if (cases[i].then == 'w') {
            EXPECT_GE(after->footprintBytes, before->footprintBytes + kMost);
        } else {
            EXPECT_LE(after->residentBytes + kMost, before->residentBytes);
        }
        // It sleeps again: the figures are those it has now.
        const auto alone = platform::LinuxProcessSource("/").readProcess(children[i]->pid(), kMemory);
        ASSERT_TRUE(alone);
        EXPECT_EQ(after->residentBytes, alone->residentBytes);
        EXPECT_EQ(after->footprintBytes, alone->footprintBytes);
    }
    children.clear();
    ::close(procFd);
    ::close(file);
}

// A child that sleeps from the moment it is ready, while others change its memory: it holds a
// file's 8 MiB mapped privately with every page read in, or shares its memory with a sibling
// (clone with CLONE_VM: another process, not a thread of it) that fills 8 MiB when told to.
class SleepingChild {
public:
    static constexpr size_t kBytes = size_t{8} << 20;
    enum class Kind { mapsFile, hasSibling };

    SleepingChild(Kind kind, int file) {
        int ready[2] = {-1, -1};
        for (int* ends : {asleep_, commands_, answers_, ready})
            if (::pipe(ends) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            Ready answer;
            if (kind == Kind::mapsFile) {
                void* mapped = ::mmap(nullptr, kBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE, file, 0);
                if (mapped == MAP_FAILED) ::_exit(1);
                const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
                for (size_t at = 0; at < kBytes; at += page) (void)static_cast<volatile char*>(mapped)[at];
                answer.mapping = reinterpret_cast<uintptr_t>(mapped);
            } else {
                alignas(16) static char stack[64 * 1024];
                answer.sibling = ::clone(&sibling, stack + sizeof stack, CLONE_VM | SIGCHLD, this);
                if (answer.sibling < 0) ::_exit(1);
            }
            if (::write(ready[1], &answer, sizeof answer) != sizeof answer) ::_exit(1);
            char never = 0;
            while (::read(asleep_[0], &never, 1) == 1) {
            }
            ::_exit(0);
        }
        if (pid_ < 0 || ::read(ready[0], &ready_, sizeof ready_) != sizeof ready_) ready_ = {};
        for (const int fd : ready) ::close(fd);
    }
    ~SleepingChild() {
        for (const pid_t pid : {ready_.sibling, pid_})
            if (pid > 0) ::kill(pid, SIGKILL);
        if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
        for (const int* ends : {asleep_, commands_, answers_})
            for (int i = 0; i < 2; ++i)
                if (ends[i] >= 0) ::close(ends[i]);
    }
    SleepingChild(const SleepingChild&) = delete;
    SleepingChild& operator=(const SleepingChild&) = delete;

    bool ok() const { return pid_ > 0 && (ready_.mapping != 0 || ready_.sibling > 0); }
    pid_t pid() const { return pid_; }
    uintptr_t mapping() const { return ready_.mapping; }
    // The sibling fills its memory, which is the child's too; the child goes on sleeping.
    bool siblingAllocates() {
        char answer = 0;
        return ::write(commands_[1], "a", 1) == 1 && ::read(answers_[0], &answer, 1) == 1 && answer == 'd';
    }

private:
    struct Ready {
        uintptr_t mapping = 0;
        pid_t sibling = 0;
    };
    // Runs on a stack of its own with the child's memory and thread-local storage: raw system
    // calls only, and nothing the sanitizers would track as a thread of theirs.
    __attribute__((no_sanitize("address", "undefined"))) static int sibling(void* self) {
        const auto* child = static_cast<const SleepingChild*>(self);
        char command = 0;
        while (::syscall(SYS_read, child->commands_[0], &command, 1) == 1) {
            const long filled = ::syscall(SYS_mmap, nullptr, kBytes, PROT_READ | PROT_WRITE,
                                          MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (filled == -1) return 1;
            for (size_t at = 0; at < kBytes; at += 4096) reinterpret_cast<volatile char*>(filled)[at] = 1;
            const char done = 'd';
            if (::syscall(SYS_write, child->answers_[1], &done, 1) != 1) return 1;
        }
        return 0;
    }

    pid_t pid_ = -1;
    int asleep_[2] = {-1, -1};    // the child blocks reading it, for good
    int commands_[2] = {-1, -1};  // to the sibling
    int answers_[2] = {-1, -1};   // from the sibling
    Ready ready_;
};

// The memory of a process that does not run is read afresh within memoryStaleness of others
// changing it, whatever else the machine does: its file truncated under it, written into by
// another process (process_vm_writev), paged out by another (process_madvise, as proactive
// reclaimers do; where this kernel or our privileges allow), or a sibling that shares its memory
// allocating. None of these runs it, and none moves the machine's reclaim counters.
TEST(ProcSweep, LiveMemoryOfAProcessThatDoesNotRunIsReadAfreshWithinTheStalenessBound) {
    QTemporaryDir dir;
    const auto mappedFile = [&](const char* name) {
        const std::string path = dir.path().toStdString() + "/" + name;
        std::ofstream(path, std::ios::binary) << std::string(SleepingChild::kBytes, 'x');
        const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        ::fsync(fd);  // clean pages: paging out never waits to write them
        return fd;
    };
    enum class Change { truncateFile, writeFromOutside, pageOut, siblingAllocates };
    struct Case {
        const char* what;
        Change change;
        int64_t residentMoves;   // in multiples of the 8 MiB, as the change makes it
        int64_t footprintMoves;
    };
    const Case cases[] = {
        {"its mapped file truncated", Change::truncateFile, -1, 0},
        {"written into by another process", Change::writeFromOutside, 0, +1},
        {"paged out by another process", Change::pageOut, -1, 0},
        {"its CLONE_VM sibling allocating", Change::siblingAllocates, +1, +1},
    };
    std::vector<int> files;
    std::vector<std::unique_ptr<SleepingChild>> children;
    for (const Case& c : cases) {
        const bool sibling = c.change == Change::siblingAllocates;
        files.push_back(sibling ? -1 : mappedFile(c.what));
        children.push_back(std::make_unique<SleepingChild>(
            sibling ? SleepingChild::Kind::hasSibling : SleepingChild::Kind::mapsFile, files.back()));
        ASSERT_TRUE(children.back()->ok()) << c.what;
    }
    const int procFd = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(procFd, 0);
    // On a clock the test moves: the bound is the sweeper's own time, however long a sweep of a
    // loaded machine takes.
    HandClock time;
    ProcSweeper sweeper(procFd, static_cast<uint64_t>(::sysconf(_SC_CLK_TCK)), ProcSweeper::defaultKeptBudget(),
                        time.clock());
    sweeper.sweep(kHot);                                  // new: read whole, its schedstat with its stat
    const platform::ProcessSweep asleep = sweeper.sweep(kHot);  // it has not run since
    const auto readBefore = time.now;

    // Each change from outside; the children sleep on.
    std::vector<bool> made;
    for (size_t i = 0; i < children.size(); ++i) {
        SleepingChild& child = *children[i];
        bool done = false;
        switch (cases[i].change) {
        case Change::truncateFile: done = ::ftruncate(files[i], 0) == 0; break;
        case Change::writeFromOutside: {
            std::vector<char> bytes(SleepingChild::kBytes, 'y');
            const iovec local{bytes.data(), bytes.size()};
            const iovec remote{reinterpret_cast<void*>(child.mapping()), bytes.size()};
            done = ::process_vm_writev(child.pid(), &local, 1, &remote, 1, 0) == static_cast<ssize_t>(bytes.size());
            break;
        }
        case Change::pageOut: {
            const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, child.pid(), 0));
            const iovec remote{reinterpret_cast<void*>(child.mapping()), SleepingChild::kBytes};
            done = pidfd >= 0 && ::syscall(SYS_process_madvise, pidfd, &remote, 1, MADV_PAGEOUT, 0) ==
                                     static_cast<long>(SleepingChild::kBytes);
            const int error = errno;
            if (pidfd >= 0) ::close(pidfd);
            // Paging out another's memory needs CAP_SYS_NICE: without it, the other cases stand.
            if (!done) std::printf("(process_madvise unavailable: %s)\n", std::strerror(error));
            break;
        }
        case Change::siblingAllocates: done = child.siblingAllocates(); break;
        }
        ASSERT_TRUE(done || cases[i].change == Change::pageOut) << cases[i].what;
        made.push_back(done);
    }

    // Swept as the app sweeps (more often, here), until each shows what it holds now or the readings
    // from before the change are past memoryStaleness.
    platform::LinuxProcessSource oneByOne("/");
    const auto truth = [&oneByOne](pid_t pid) { return oneByOne.readProcess(pid, kMemory); };
    std::vector<bool> shown(children.size(), false);
    std::optional<platform::ProcessSweep> last;
    while (std::count(shown.begin(), shown.end(), false) > 0 && time.now <= readBefore + ProcSweeper::memoryStaleness) {
        time.now += std::chrono::milliseconds(100);
        last = sweeper.sweep(kHot);
        for (size_t i = 0; i < children.size(); ++i) {
            const ProcessRecord* record = find(last->records, children[i]->pid());
            const auto now = truth(children[i]->pid());
            shown[i] = shown[i] || (record && now && record->residentBytes == now->residentBytes &&
                                    record->footprintBytes == now->footprintBytes);
        }
    }
    constexpr int64_t kMost = SleepingChild::kBytes / 10 * 9;
    for (size_t i = 0; i < children.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        if (!made[i]) continue;
        EXPECT_TRUE(shown[i]) << "still showing its figures from before the change";
        const ProcessRecord* before = find(asleep.records, children[i]->pid());
        const auto now = truth(children[i]->pid());
        ASSERT_TRUE(before && now);
        // The change happened as the case says, so the figures shown had to move.
        const auto moved = [](uint64_t from, uint64_t to) { return static_cast<int64_t>(to) - static_cast<int64_t>(from); };
        for (const auto& [expected, delta] : {std::pair{cases[i].residentMoves, moved(before->residentBytes, now->residentBytes)},
                                             std::pair{cases[i].footprintMoves, moved(before->footprintBytes, now->footprintBytes)}}) {
            if (expected > 0) { EXPECT_GE(delta, kMost); }
            if (expected < 0) { EXPECT_LE(delta, -kMost); }
            if (expected == 0) { EXPECT_LT(std::llabs(delta), SleepingChild::kBytes / 10); }
        }
    }
    children.clear();
    for (const int file : files)
        if (file >= 0) ::close(file);
    ::close(procFd);
}

TEST(ProcSweep, AChildThatHasNotRunShowsTheParentItGotWhenItsParentExited) {
    enum class Parent { zombie, gone, goneAndLetGo };
    for (const Parent parent : {Parent::zombie, Parent::gone, Parent::goneAndLetGo}) {
        const bool reaped = parent != Parent::zombie;
        SCOPED_TRACE(static_cast<int>(parent));
        QuietTree tree;
        const int procFd = ::open(tree.proc().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(procFd, 0);
        {
            ProcSweeper sweeper(procFd, 100, 256);
            sweeper.sweep(kStat | kMemory);
            sweeper.sweep(kStat | kMemory);
            EXPECT_EQ(find(sweeper.sweep(kStat | kMemory).records, 101)->ppid, 100);
            if (reaped) {
                std::filesystem::remove_all(tree.proc() / "100");
            } else {
                tree.setStat(100, 1, 'Z', 1, 10);
                tree.setSchedstat(100, "5200 10 8");
            }
            tree.setStat(101, 1, 'S', 1, 10);  // the kernel hands it to PID 1; it does not run
            // Letting go of the parent's descriptors between sweeps must not hide that it exited.
            if (parent == Parent::goneAndLetGo) sweeper.releaseKept();
            const platform::ProcessSweep after = sweeper.sweep(kStat | kMemory);
            ASSERT_NE(find(after.records, 101), nullptr);
            EXPECT_EQ(find(after.records, 101)->ppid, 1);
            EXPECT_EQ(find(after.records, 100) != nullptr, !reaped);
        }
        ::close(procFd);
    }
}

TEST(ProcSweep, LiveChildIsReadAgainOnceItRunsAndWhenItIsOrphaned) {
    // parent → child; the child spins when told and the parent exits when told.
    int toChild[2], toParent[2];
    ASSERT_EQ(::pipe(toChild), 0);
    ASSERT_EQ(::pipe(toParent), 0);
    int childPid[2];
    ASSERT_EQ(::pipe(childPid), 0);
    const pid_t parent = ::fork();
    ASSERT_GE(parent, 0);
    if (parent == 0) {
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(toChild[1]);  // so that the test's closing it ends the loop
            char command = 0;
            while (::read(toChild[0], &command, 1) == 1) {
                if (command != 's') continue;
                timespec start{}, now{};
                ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
                do {
                    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
                } while ((now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000 < 80);
                const char done = 'd';
                if (::write(childPid[1], &done, 1) != 1) ::_exit(1);
            }
            ::_exit(0);
        }
        if (::write(childPid[1], &child, sizeof child) != sizeof child) ::_exit(1);
        char command = 0;
        while (::read(toParent[0], &command, 1) == 1 && command != 'x') {
        }
        ::_exit(0);
    }
    pid_t child = 0;
    ASSERT_EQ(::read(childPid[0], &child, sizeof child), static_cast<ssize_t>(sizeof child));

    platform::LinuxProcessSource source("/");
    const auto childRecord = [&] {
        const platform::ProcessSweep sweep = source.readAll(kHot);
        const ProcessRecord* record = find(sweep.records, child);
        return record ? std::optional<ProcessRecord>(*record) : std::nullopt;
    };
    childRecord();
    childRecord();
    const auto asleep = childRecord();
    ASSERT_TRUE(asleep);
    EXPECT_EQ(asleep->ppid, parent);

    const char spin = 's';
    ASSERT_EQ(::write(toChild[1], &spin, 1), 1);
    char done = 0;
    ASSERT_EQ(::read(childPid[0], &done, 1), 1);
    const auto ran = childRecord();
    ASSERT_TRUE(ran);
    EXPECT_GE(ran->cpuTimeNanos, asleep->cpuTimeNanos + 50'000'000);

    childRecord();
    const char exitNow = 'x';
    ASSERT_EQ(::write(toParent[1], &exitNow, 1), 1);
    ASSERT_EQ(::waitpid(parent, nullptr, 0), parent);
    const auto orphan = childRecord();
    ASSERT_TRUE(orphan);
    EXPECT_NE(orphan->ppid, parent);
    EXPECT_EQ(orphan->cpuTimeNanos, ran->cpuTimeNanos);

    ::close(toChild[1]);  // the child's read ends: it exits
    for (const int fd : {toChild[0], toParent[0], toParent[1], childPid[0], childPid[1]}) ::close(fd);
    EXPECT_TRUE(waitForExit(child, std::chrono::minutes(1))) << "the orphan exits once its pipe closes";
}

}  // namespace
