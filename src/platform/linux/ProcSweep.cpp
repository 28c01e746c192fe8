#include "platform/linux/ProcSweep.h"

#include "platform/linux/ProcText.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <charconv>
#include <climits>
#include <cstring>
#include <iterator>
#include <optional>
#include <string_view>
#include <utility>

namespace platform {

using namespace procfs;

namespace {

constexpr const char* kHotNames[] = {"stat", "statm", "io", "status", "schedstat"};
constexpr size_t kMaxBudget = 1u << 16;
constexpr size_t kReserve = 4096;

// Descriptors kept by every sweeper of the program: the budget bounds them all together.
std::atomic<size_t> keptEverywhere{0};

int openAt(int dirFd, const char* path, int flags) {
    int fd;
    do {
        fd = ::openat(dirFd, path, flags | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

ssize_t preadAll(int fd, char* buf, size_t cap) {
    ssize_t n;
    do {
        n = ::pread(fd, buf, cap, 0);
    } while (n < 0 && errno == EINTR);
    return n;
}

// "<pid>/<file>" into `path`.
const char* processPath(char (&path)[48], int32_t pid, const char* file) {
    char* end = std::to_chars(path, path + 16, pid).ptr;
    *end++ = '/';
    std::strcpy(end, file);
    return path;
}

}  // namespace

std::string_view ProcSweeper::readExeLink(int32_t pid, char (&target)[PATH_MAX]) const {
    char path[48];
    const ssize_t n = ::readlinkat(procFd_, processPath(path, pid, "exe"), target, sizeof target);
    return n > 0 && static_cast<size_t>(n) < sizeof target ? std::string_view(target, static_cast<size_t>(n))
                                                           : std::string_view();
}

ProcSweeper::ProcSweeper(int procFd, uint64_t ticksPerSecond, size_t fdBudget)
    : procFd_(procFd),
      ticksPerSecond_(ticksPerSecond),
      fdBudget_(fdBudget),
      pageSize_(static_cast<uint64_t>(std::max(::sysconf(_SC_PAGESIZE), 1L))) {
    dirBuffer_.resize(32768);
}

ProcSweeper::~ProcSweeper() {
    for (auto& [pid, entry] : entries_) closeAll(entry);
    if (listFd_ >= 0) ::close(listFd_);
}

size_t ProcSweeper::defaultFdBudget() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 512;
    // The rest of the program keeps half a small limit, and 4,096 of a large one: far more than a
    // desktop program opens, while thousands of processes keep their three files open.
    const size_t soft = static_cast<size_t>(limit.rlim_cur);
    return std::min<size_t>(std::max(soft / 2, soft > kReserve ? soft - kReserve : 0), kMaxBudget);
}

size_t ProcSweeper::openDescriptors() const {
    std::lock_guard lock(mutex_);
    return openFds_;
}

void ProcSweeper::release(int& fd) {
    if (fd < 0) return;
    ::close(fd);
    fd = -1;
    --openFds_;
    --keptEverywhere;
}

void ProcSweeper::closeAll(Entry& entry) {
    for (int& fd : entry.fds) release(fd);
}

void ProcSweeper::listPids() {
    pids_.clear();
    if (listFd_ < 0) listFd_ = openAt(procFd_, ".", O_RDONLY | O_DIRECTORY);
    if (listFd_ < 0 || ::lseek(listFd_, 0, SEEK_SET) != 0) return;
    for (;;) {
        const long n = ::syscall(SYS_getdents64, listFd_, dirBuffer_.data(), dirBuffer_.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        for (long at = 0; at < n;) {
            // linux_dirent64: ino (8), off (8), reclen (2), type (1), name.
            unsigned short reclen;
            std::memcpy(&reclen, dirBuffer_.data() + at + 16, sizeof reclen);
            const unsigned char type = static_cast<unsigned char>(dirBuffer_[static_cast<size_t>(at) + 18]);
            const char* name = dirBuffer_.data() + at + 19;
            at += reclen;
            if ((type != DT_DIR && type != DT_UNKNOWN) || name[0] < '1' || name[0] > '9') continue;
            int32_t pid = 0;
            const char* end = name + std::strlen(name);
            const auto [ptr, ec] = std::from_chars(name, end, pid);
            if (ec == std::errc() && ptr == end && pid > 0) pids_.push_back(pid);
        }
    }
    std::sort(pids_.begin(), pids_.end());
}

ssize_t ProcSweeper::readHot(int32_t pid, Entry& entry, Hot file, char* buf, size_t cap, int& errnoOut, bool keep,
                             bool* fromKept) {
    int& fd = entry.fds[file];
    if (fromKept) *fromKept = false;
    if (fd >= 0) {
        const ssize_t n = preadAll(fd, buf, cap);
        if (n > 0) {
            if (fromKept) *fromKept = true;
            return n;
        }
        // The process behind this descriptor is gone (a PID in use again is another process).
        release(fd);
    }
    char path[48];
    const int fresh = openAt(procFd_, processPath(path, pid, kHotNames[file]), O_RDONLY);
    if (fresh < 0) {
        errnoOut = errno;
        return -1;
    }
    const ssize_t n = preadAll(fresh, buf, cap);
    errnoOut = n < 0 ? errno : 0;
    if (n > 0 && keep && keptEverywhere.load() < fdBudget_) {
        fd = fresh;
        ++openFds_;
        ++keptEverywhere;
    } else {
        ::close(fresh);
    }
    return n;
}

bool ProcSweeper::isQuiet(int32_t pid, Entry& entry, char* buf, size_t cap) {
    // Another thread's running shows in no schedstat of the main thread; and a running thread's
    // runtime may stand still between ticks. A new process is read whole, but its schedstat first,
    // so that the next sweep can tell.
    if (entry.statKnown && entry.threads != 1) {
        entry.schedstat.reset();
        return false;
    }
    // A process that ran whenever it was asked most likely ran again: the next sweeps (1, 2, 4, then
    // 8 of them) read its stat straight away.
    if (entry.unaskedSweeps > 0) {
        --entry.unaskedSweeps;
        return false;
    }
    // Room runs short: a process that mostly sleeps keeps its schedstat and statm open rather
    // than its stat and io, which it rarely needs.
    if (entry.fds[kSchedstatFile] < 0 && !entry.lean && budgetTight()) makeLean(entry);
    int error = 0;
    bool fromKept = false;
    const ssize_t n = readHot(pid, entry, kSchedstatFile, buf, cap, error, true, &fromKept);
    const auto sched = n > 0 ? parseProcSchedstat({buf, static_cast<size_t>(n)}) : std::nullopt;
    std::optional<std::pair<uint64_t, uint64_t>> reading;
    if (sched) reading.emplace(sched->runtimeNs, sched->timesRun);
    // Read through the descriptor kept since that stat: the same process, as a reused PID reads
    // nothing there.
    if (entry.statKnown && fromKept && reading && reading == entry.schedstat && entry.state != 'R') {
        entry.busyChecks = 0;
        if (budgetTight()) makeLean(entry);  // others may need the room: no stat or io while it sleeps
        return true;
    }
    if (entry.statKnown && fromKept && reading && entry.schedstat) {
        // It ran. Short of room, one that runs keeps its stat and io rather than its statm (opened
        // afresh at each sweep), and its schedstat, which alone proves at the next asking that
        // it is still the same process; also one that has run all along, or those beyond the
        // budget would open all their files every sweep.
        if (!entry.lean && budgetTight()) entry.lean = true;
        if (entry.lean && entry.busyChecks == 0) release(entry.fds[kStatmFile]);
        entry.busyChecks = static_cast<uint8_t>(std::min(entry.busyChecks + 1, 4));
        entry.unaskedSweeps = static_cast<uint8_t>(1u << (entry.busyChecks - 1));
    } else {
        entry.busyChecks = 0;
    }
    entry.schedstat = reading;  // the stat read next goes with it
    return false;
}

void ProcSweeper::makeLean(Entry& entry) {
    entry.lean = true;
    release(entry.fds[kStatFile]);
    release(entry.fds[kIoFile]);
}

bool ProcSweeper::keepsHotFiles(const Entry& entry) { return !entry.lean || entry.busyChecks > 0; }

bool ProcSweeper::budgetTight() const {
    // Half used: from here on every process is to keep at least its schedstat and statm.
    return keptEverywhere.load() >= fdBudget_ / 2;
}

bool ProcSweeper::swapInUse() const {
    char text[4096];
    const ssize_t n = readInto(procFd_, "meminfo", text, sizeof text - 1);
    if (n <= 0) return true;
    const MemInfo info = parseMemInfo({text, static_cast<size_t>(n)});
    return !info.swapTotal || !info.swapFree || *info.swapFree < *info.swapTotal;
}

std::optional<uint64_t> ProcSweeper::reclaimCount() const {
    const auto text = readWhole(procFd_, "vmstat", 64 * 1024);
    return text ? parseReclaimCount(*text) : std::nullopt;
}

bool ProcSweeper::readMemory(int32_t pid, Entry& entry, unsigned fields, bool swapUsed, bool quiet,
                             std::optional<uint64_t> reclaimed, char* buf, size_t cap, ProcessRecord& record) {
    const bool memory = fields & kMemory;
    // Its memory changes by its own running or by the machine's reclaim: one that has not run, with
    // nothing reclaimed since it was read, keeps its figures. One that ran is read whatever its stat
    // shows: writing to a private mapping of a file turns file pages into its own one for one,
    // leaving size and resident count as they were.
    if (memory && quiet && reclaimed && entry.memory && entry.memory->reclaimed == *reclaimed &&
        (!(fields & kUser) || entry.uid)) {
        record.residentBytes = entry.memory->resident;
        record.footprintBytes = entry.memory->footprint;
        if (fields & kUser) record.uid = *entry.uid;
        return true;
    }
    int error = 0;
    std::optional<ProcStatus> status;
    const auto readStatus = [&] {
        // Kept open only while it is read every sweep.
        const ssize_t n = readHot(pid, entry, kStatusFile, buf, cap, error, swapUsed);
        status = n > 0 ? parseProcStatus({buf, static_cast<size_t>(n)}) : std::nullopt;
        if (!status) return false;
        entry.uid = status->effectiveUid;
        entry.swapKb = status->vmSwapKb;
        return true;
    };
    if (((fields & kUser) && !entry.uid) || (memory && swapUsed)) {
        if (!readStatus()) return false;
    } else if (entry.fds[kStatusFile] >= 0) {
        release(entry.fds[kStatusFile]);  // swap no longer in use
    }
    if (!swapUsed) entry.swapKb = 0;
    if (fields & kUser) record.uid = *entry.uid;
    if (!memory) return true;

    const ssize_t n = readHot(pid, entry, kStatmFile, buf, cap, error, !(entry.lean && entry.busyChecks > 0));
    if (const auto statm = n > 0 ? parseProcStatm({buf, static_cast<size_t>(n)}) : std::nullopt) {
        record.residentBytes = statm->residentPages * pageSize_;
        record.footprintBytes = (statm->residentPages - statm->sharedPages) * pageSize_ + entry.swapKb * 1024;
    } else {
        // No statm (a captured tree, an old kernel): status has every figure.
        if (!status && !readStatus()) return false;
        record.residentBytes = status->vmRssKb * 1024;
        record.footprintBytes = (status->rssAnonKb + status->vmSwapKb) * 1024;
    }
    if (reclaimed) {
        entry.memory = Entry::Memory{*reclaimed, record.residentBytes, record.footprintBytes};
    } else {
        entry.memory.reset();
    }
    return true;
}

void ProcSweeper::releaseExited() {
    std::lock_guard lock(mutex_);
    if (entries_.empty()) return;
    listPids();
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (std::binary_search(pids_.begin(), pids_.end(), it->first)) {
            ++it;
        } else {
            // The next sweep still learns of it: its children have another parent now.
            if (it->second.statKnown) released_.push_back(it->first);
            closeAll(it->second);
            it = entries_.erase(it);
        }
    }
}

ProcessSweep ProcSweeper::sweep(unsigned fields) {
    std::lock_guard lock(mutex_);
    ProcessSweep result;
    // Every kept entry is of a process the listing before this one showed: those missing now are
    // the ones to let go, found without a walk over all entries.
    std::swap(previousPids_, pids_);
    listPids();
    std::vector<int32_t> gone;
    std::set_difference(previousPids_.begin(), previousPids_.end(), pids_.begin(), pids_.end(),
                        std::back_inserter(gone));
    result.listed = pids_.size();
    result.records.reserve(pids_.size());

    const bool swapUsed = (fields & kMemory) && swapInUse();
    const std::optional<uint64_t> reclaimed = (fields & kMemory) ? reclaimCount() : std::nullopt;
    size_t foldedThreads = 0;
    uint64_t foldedTicks = 0;
    std::optional<size_t> kernelProcessAt;  // kthreadd's record, when it is a kernel thread
    uint64_t kernelProcessTicks = 0;

    char buf[8192];
    std::vector<int32_t> exited;                      // their children have another parent now
    std::vector<std::pair<size_t, int32_t>> unread;   // records of quiet processes, their stat not read
    for (const int32_t pid : pids_) {
        Entry& entry = entries_[pid];
        ProcessRecord record;
        record.pid = pid;
        int error = 0;

        const bool quiet = isQuiet(pid, entry, buf, sizeof buf);
        bool statRead = quiet;  // the entry's stat fields hold this sweep's stat
        if (quiet) record.readAt = std::chrono::steady_clock::now();
        if (!quiet) {
            // Read even when not asked for: it tells the kernel threads apart.
            const ssize_t statBytes = readHot(pid, entry, kStatFile, buf, sizeof buf, error, keepsHotFiles(entry));
            record.readAt = std::chrono::steady_clock::now();
            const auto stat = statBytes > 0 ? parseProcStat({buf, static_cast<size_t>(statBytes)}) : std::nullopt;
            if (!stat) {
                if (entry.statKnown) exited.push_back(pid);
                closeAll(entry);
                entry = Entry{};
                if (fields & kStat) continue;  // gone before it was read
            } else {
                // Read through a fresh descriptor, it may be a new process under an old PID: start over.
                if (entry.statKnown && entry.startTime != stat->startTime) {
                    exited.push_back(pid);
                    const int keep = std::exchange(entry.fds[kStatFile], -1);
                    closeAll(entry);
                    entry = Entry{};
                    entry.fds[kStatFile] = keep;
                }
                statRead = true;
                entry.startTime = stat->startTime;
                entry.statKnown = true;
                entry.state = stat->state;
                entry.ppid = stat->ppid;
                entry.kernelThread = stat->kernelThread;
                entry.threads = stat->threads;
                entry.ticks = stat->utime + stat->stime;
                entry.ioFresh = false;
                if (stat->threads != 1) {
                    entry.schedstat.reset();
                    entry.lean = false;
                    entry.busyChecks = 0;
                    entry.unaskedSweeps = 0;
                    release(entry.fds[kSchedstatFile]);
                }
                if (stat->state == 'Z' || stat->state == 'X') exited.push_back(pid);
                if ((fields & kStat) &&
                    (entry.rawName != stat->name || (entry.name.isEmpty() && !stat->name.empty()))) {
                    entry.rawName.assign(stat->name);
                    entry.path.reset();  // a new name: most likely another program (exec)
                    if ((fields & kPath) && mayBeCut(stat->name)) {
                        // The exe link completes a cut name and is the path: read once for both.
                        char target[PATH_MAX];
                        const std::string_view exe = readExeLink(pid, target);
                        entry.path = executableFromLink(exe);
                        entry.name = readProcessName(procFd_, pid, stat->name, exe);
                    } else {
                        entry.name = readProcessName(procFd_, pid, stat->name);
                    }
                }
            }
        }
        // Only its stat (or schedstat) is kept open: nothing else of a kernel thread is shown.
        if (statRead && entry.kernelThread && pid != kKernelProcessPid) {
            ++foldedThreads;
            foldedTicks += entry.ticks;
            continue;
        }

        if (statRead && (fields & kStat)) {
            record.ppid = entry.ppid;
            record.startTime = entry.startTime;
            record.cpuTimeNanos = ticksToNanos(entry.ticks, ticksPerSecond_);
            record.name = entry.name;
            if (quiet) unread.emplace_back(result.records.size(), pid);
        }

        if (!(fields & kMemory)) entry.memory.reset();  // it may run unseen: its last figures prove nothing
        if ((fields & (kMemory | kUser)) && !readMemory(pid, entry, fields, swapUsed, quiet, reclaimed, buf, sizeof buf, record))
            continue;

        if ((fields & kDiskIo) && !entry.ioUnreadable) {
            if (!quiet || !entry.ioFresh) {
                entry.io.reset();
                const ssize_t n = readHot(pid, entry, kIoFile, buf, sizeof buf, error, keepsHotFiles(entry));
                if (n > 0) {
                    entry.io = parseProcIo({buf, static_cast<size_t>(n)});
                } else if (error == EACCES || error == EPERM) {
                    entry.ioUnreadable = true;
                }
                entry.ioFresh = true;
            }
            if (entry.io) {
                record.diskReadBytes = entry.io->first;
                record.diskWriteBytes = entry.io->second;
            }
        }

        if ((fields & kPath) && !entry.path) {
            char target[PATH_MAX];
            entry.path = executableFromLink(readExeLink(pid, target));
        }
        if (fields & kPath) record.executablePath = *entry.path;

        if (statRead && entry.kernelThread && (fields & kStat)) {
            kernelProcessAt = result.records.size();
            kernelProcessTicks = entry.ticks;
        }
        result.records.push_back(std::move(record));
    }
    result.listed -= foldedThreads;
    if (kernelProcessAt)
        result.records[*kernelProcessAt].cpuTimeNanos = ticksToNanos(kernelProcessTicks + foldedTicks, ticksPerSecond_);

    // A parent that exited handed its children to another without their running: their stat says which.
    for (const int32_t pid : gone) {
        const auto it = entries_.find(pid);
        if (it == entries_.end()) continue;
        if (it->second.statKnown) exited.push_back(pid);
        closeAll(it->second);
        entries_.erase(it);
    }
    exited.insert(exited.end(), released_.begin(), released_.end());
    released_.clear();
    if (!exited.empty() && !unread.empty()) {
        std::sort(exited.begin(), exited.end());
        for (const auto& [index, pid] : unread) {
            ProcessRecord& record = result.records[index];
            if (!std::binary_search(exited.begin(), exited.end(), record.ppid)) continue;
            Entry& entry = entries_[pid];
            int error = 0;
            const ssize_t n = readHot(pid, entry, kStatFile, buf, sizeof buf, error, keepsHotFiles(entry));
            const auto stat = n > 0 ? parseProcStat({buf, static_cast<size_t>(n)}) : std::nullopt;
            if (stat && stat->startTime == entry.startTime) record.ppid = entry.ppid = stat->ppid;
        }
    }
    return result;
}

}  // namespace platform
