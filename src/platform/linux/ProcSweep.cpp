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
// Left to the rest of the program: far more than a desktop program opens.
constexpr size_t kReserve = 1024;
// Each kept descriptor holds a page of the kernel's memory: 1,024 of them hold 4 MiB, and save the
// open and close of a read (about as dear as the read itself) for as many processes.
constexpr size_t kKeptAllowance = 1024;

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

// What one sweep learns beside its records.
struct ProcSweeper::SweepState {
    unsigned fields = 0;
    std::chrono::steady_clock::time_point begun;
    bool swapUsed = false;              // without, every process's VmSwap is 0
    std::optional<uint64_t> reclaimed;  // the machine's reclaim count, when memory is asked for
    size_t foldedThreads = 0;           // kernel threads folded into kthreadd's record
    uint64_t foldedTicks = 0;
    std::optional<size_t> kernelProcessAt;  // kthreadd's record, when it is a kernel thread
    uint64_t kernelProcessTicks = 0;
    std::vector<int32_t> exited;                     // their children have another parent now
    std::vector<std::pair<size_t, int32_t>> unread;  // records of quiet processes, their stat not read
};

std::string_view ProcSweeper::readExeLink(int32_t pid, char (&target)[PATH_MAX]) const {
    char path[48];
    const ssize_t n = ::readlinkat(procFd_, processPath(path, pid, "exe"), target, sizeof target);
    return n > 0 && static_cast<size_t>(n) < sizeof target ? std::string_view(target, static_cast<size_t>(n))
                                                           : std::string_view();
}

ProcSweeper::ProcSweeper(int procFd, uint64_t ticksPerSecond, size_t keptBudget, Clock clock)
    : procFd_(procFd),
      ticksPerSecond_(ticksPerSecond),
      keptBudget_(keptBudget),
      pageSize_(static_cast<uint64_t>(std::max(::sysconf(_SC_PAGESIZE), 1L))),
      clock_(clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); })) {
    dirBuffer_.resize(32768);
}

ProcSweeper::~ProcSweeper() {
    for (auto& [pid, entry] : entries_) release(entry);
    if (listFd_ >= 0) ::close(listFd_);
}

size_t ProcSweeper::defaultKeptBudget() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 512;
    // The rest of the program keeps half a small limit, and 1,024 of a large one.
    const size_t soft = static_cast<size_t>(limit.rlim_cur);
    const size_t room = std::min<size_t>(std::max(soft / 2, soft > kReserve ? soft - kReserve : 0), kMaxBudget);
    return std::min(room, kKeptAllowance);
}

size_t ProcSweeper::openDescriptors() const {
    std::lock_guard lock(mutex_);
    return openFds_;
}

void ProcSweeper::release(Entry& entry) {
    if (entry.fd < 0) return;
    ::close(entry.fd);
    entry.fd = -1;
    --openFds_;
    --keptEverywhere;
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

void ProcSweeper::releaseKept() {
    std::lock_guard lock(mutex_);
    if (entries_.empty()) return;
    listPids();
    for (auto it = entries_.begin(); it != entries_.end();) {
        release(it->second);
        if (std::binary_search(pids_.begin(), pids_.end(), it->first)) {
            ++it;
        } else {
            // The next sweep still learns of it: its children have another parent now.
            if (it->second.statKnown) released_.push_back(it->first);
            it = entries_.erase(it);
        }
    }
}

// ---- the sweep ----------------------------------------------------------------------------------

ProcessSweep ProcSweeper::sweep(unsigned fields, const StopToken& stop) {
    std::lock_guard lock(mutex_);
    const std::vector<int32_t> gone = relist();
    SweepState state;
    state.fields = fields;
    state.begun = clock_();
    if (fields & kMemory) {
        state.swapUsed = swapInUse();
        state.reclaimed = reclaimCount();
    }
    ProcessSweep result;
    result.records.reserve(pids_.size());
    for (const int32_t pid : pids_) {
        // Its result is dropped, and a machine of thousands of processes would hold the quit for
        // seconds.
        if (stop.stopRequested()) break;
        sweepProcess(pid, state, result);
    }
    result.listed = pids_.size() - state.foldedThreads;
    if (state.kernelProcessAt)
        result.records[*state.kernelProcessAt].cpuTimeNanos =
            ticksToNanos(state.kernelProcessTicks + state.foldedTicks, ticksPerSecond_);
    letGo(gone, state.exited);
    readNewParents(state, result);
    return result;
}

std::vector<int32_t> ProcSweeper::relist() {
    // Every kept entry is of a process the listing before this one showed: those missing now are
    // the ones to let go, found without a walk over all entries.
    std::swap(previousPids_, pids_);
    listPids();
    std::vector<int32_t> gone;
    std::set_difference(previousPids_.begin(), previousPids_.end(), pids_.begin(), pids_.end(),
                        std::back_inserter(gone));
    return gone;
}

void ProcSweeper::sweepProcess(int32_t pid, SweepState& state, ProcessSweep& result) {
    const unsigned fields = state.fields;
    Entry& entry = entries_[pid];
    ProcessRecord record;
    record.pid = pid;
    const bool quiet = isQuiet(pid, entry);
    if (quiet) record.readAt = clock_();
    // Its stat is read even when not asked for: it tells the kernel threads apart.
    const bool statRead = quiet || readStat(pid, entry, state, record);
    if (!statRead && (fields & kStat)) return;  // gone before it was read

    // Nothing else of a kernel thread is shown.
    if (statRead && entry.kernelThread && pid != kKernelProcessPid) {
        ++state.foldedThreads;
        state.foldedTicks += entry.ticks;
        return;
    }
    if (statRead && (fields & kStat)) {
        record.ppid = entry.ppid;
        record.startTime = entry.startTime;
        record.cpuTimeNanos = ticksToNanos(entry.ticks, ticksPerSecond_);
        record.name = entry.name;
        if (quiet) state.unread.emplace_back(result.records.size(), pid);
    }
    if (!(fields & kMemory)) entry.memory.reset();  // it may run unseen: its last figures prove nothing
    if ((fields & (kMemory | kUser)) && !readMemory(pid, entry, state, quiet, record)) return;
    if (!(fields & kDiskIo)) entry.io.reset();
    if ((fields & kDiskIo) && !entry.ioUnreadable) readIo(pid, entry, state, quiet, record);
    if (fields & kPath) readPath(pid, entry, record);

    if (statRead && entry.kernelThread && (fields & kStat)) {
        state.kernelProcessAt = result.records.size();
        state.kernelProcessTicks = entry.ticks;
    }
    result.records.push_back(std::move(record));
}

void ProcSweeper::letGo(const std::vector<int32_t>& gone, std::vector<int32_t>& exited) {
    for (const int32_t pid : gone) {
        const auto it = entries_.find(pid);
        if (it == entries_.end()) continue;
        if (it->second.statKnown) exited.push_back(pid);
        release(it->second);
        entries_.erase(it);
    }
    exited.insert(exited.end(), released_.begin(), released_.end());
    released_.clear();
}

void ProcSweeper::readNewParents(SweepState& state, ProcessSweep& result) {
    // A parent that exited handed its children to another without their running: their stat says which.
    if (state.exited.empty() || state.unread.empty()) return;
    std::sort(state.exited.begin(), state.exited.end());
    for (const auto& [index, pid] : state.unread) {
        ProcessRecord& record = result.records[index];
        if (!std::binary_search(state.exited.begin(), state.exited.end(), record.ppid)) continue;
        Entry& entry = entries_[pid];
        if (const auto ppid = readParent(pid, entry)) record.ppid = entry.ppid = *ppid;
    }
}

std::string_view ProcSweeper::readHot(int32_t pid, Entry& entry, Hot file, bool keep, int* errnoOut) {
    if (errnoOut) *errnoOut = 0;
    if (entry.fd >= 0 && entry.keptFile == file) {
        const ssize_t n = preadAll(entry.fd, text_, sizeof text_);
        if (n > 0) return {text_, static_cast<size_t>(n)};
        // The process behind this descriptor is gone (a PID in use again is another process).
        release(entry);
    }
    char path[48];
    const int fresh = openAt(procFd_, processPath(path, pid, kHotNames[file]), O_RDONLY);
    if (fresh < 0) {
        if (errnoOut) *errnoOut = errno;
        return {};
    }
    const ssize_t n = preadAll(fresh, text_, sizeof text_);
    if (n < 0 && errnoOut) *errnoOut = errno;
    // Kept in place of the one it keeps of another file, which it no longer reads at every sweep.
    if (n > 0 && keep && (entry.fd >= 0 || keptEverywhere.load() < keptBudget_)) {
        if (entry.fd >= 0) release(entry);
        entry.fd = fresh;
        entry.keptFile = file;
        ++openFds_;
        ++keptEverywhere;
    } else {
        ::close(fresh);
    }
    return n > 0 ? std::string_view(text_, static_cast<size_t>(n)) : std::string_view();
}

// ---- one reader per file of a process ----------------------------------------------------------

bool ProcSweeper::readStat(int32_t pid, Entry& entry, SweepState& state, ProcessRecord& record) {
    const std::string_view text = readHot(pid, entry, kStatFile, readsStatEachSweep(entry));
    record.readAt = clock_();
    const auto stat = text.empty() ? std::nullopt : parseProcStat(text);
    if (!stat) {
        if (entry.statKnown) state.exited.push_back(pid);
        release(entry);
        entry = Entry{};
        return false;
    }
    // Read through a fresh descriptor, it may be a new process under an old PID: start over. What
    // it keeps was opened for the new one, or reads nothing.
    if (entry.statKnown && entry.startTime != stat->startTime) {
        state.exited.push_back(pid);
        const int kept = std::exchange(entry.fd, -1);
        const Hot keptFile = entry.keptFile;
        entry = Entry{};
        entry.fd = kept;
        entry.keptFile = keptFile;
    }
    entry.startTime = stat->startTime;
    entry.statKnown = true;
    entry.state = stat->state;
    entry.ppid = stat->ppid;
    entry.kernelThread = stat->kernelThread;
    entry.threads = stat->threads;
    entry.ticks = stat->utime + stat->stime;
    entry.shape = Shape{stat->faults, stat->vsize, stat->rssPages};
    entry.ioSinceRun = false;
    if (stat->threads != 1) {
        entry.schedstat.reset();
        entry.busyChecks = 0;
        entry.unaskedSweeps = 0;
    }
    if (stat->state == 'Z' || stat->state == 'X') state.exited.push_back(pid);
    if ((state.fields & kStat) && (entry.rawName != stat->name || (entry.name.isEmpty() && !stat->name.empty())))
        readName(pid, entry, stat->name, state.fields);
    return true;
}

void ProcSweeper::readName(int32_t pid, Entry& entry, std::string_view rawName, unsigned fields) {
    entry.rawName.assign(rawName);
    entry.path.reset();  // a new name: most likely another program (exec)
    if ((fields & kPath) && mayBeCut(rawName)) {
        // The exe link completes a cut name and is the path: read once for both.
        char target[PATH_MAX];
        const std::string_view exe = readExeLink(pid, target);
        entry.path = executableFromLink(exe);
        entry.name = readProcessName(procFd_, pid, rawName, exe);
    } else {
        entry.name = readProcessName(procFd_, pid, rawName);
    }
}

std::optional<int32_t> ProcSweeper::readParent(int32_t pid, Entry& entry) {
    const std::string_view text = readHot(pid, entry, kStatFile, false);
    const auto stat = text.empty() ? std::nullopt : parseProcStat(text);
    if (!stat || stat->startTime != entry.startTime) return std::nullopt;
    return stat->ppid;
}

std::optional<std::pair<uint64_t, uint64_t>> ProcSweeper::readSchedstat(int32_t pid, Entry& entry) {
    // Kept while it sleeps: then it is all that is read of it.
    const std::string_view text = readHot(pid, entry, kSchedstatFile, entry.busyChecks == 0);
    const auto sched = text.empty() ? std::nullopt : parseProcSchedstat(text);
    if (!sched) return std::nullopt;
    return std::pair{sched->runtimeNs, sched->timesRun};
}

std::optional<ProcStatus> ProcSweeper::readStatus(int32_t pid, Entry& entry) {
    const std::string_view text = readHot(pid, entry, kStatusFile, false);
    auto status = text.empty() ? std::nullopt : parseProcStatus(text);
    if (status) entry.uid = status->effectiveUid;
    return status;
}

void ProcSweeper::readIo(int32_t pid, Entry& entry, const SweepState& state, bool quiet, ProcessRecord& record) {
    // One that has not run since a reading has those counters still; one that runs has them read
    // again once they are due, its rate running over the longer span.
    const bool stands = entry.io && (quiet ? entry.ioSinceRun : state.begun < entry.io->due);
    if (!stands) {
        entry.io.reset();
        int error = 0;
        const std::string_view text = readHot(pid, entry, kIoFile, false, &error);
        const auto at = clock_();
        if (const auto bytes = text.empty() ? std::nullopt : parseProcIo(text)) {
            entry.io = Entry::Io{*bytes, at, at + dueIn(ioStaleness)};
        } else if (error == EACCES || error == EPERM) {
            entry.ioUnreadable = true;
        }
        entry.ioSinceRun = true;
    }
    if (!entry.io) return;
    record.diskReadBytes = entry.io->bytes.first;
    record.diskWriteBytes = entry.io->bytes.second;
    if (stands && !quiet) record.diskReadAt = entry.io->at;
}

void ProcSweeper::readPath(int32_t pid, Entry& entry, ProcessRecord& record) {
    if (!entry.path) {
        char target[PATH_MAX];
        entry.path = executableFromLink(readExeLink(pid, target));
    }
    record.executablePath = *entry.path;
}

// ---- what to read --------------------------------------------------------------------------------

bool ProcSweeper::isQuiet(int32_t pid, Entry& entry) {
    // Another thread's running shows in no schedstat of the main thread; and a running thread's
    // runtime may stand still between ticks. A new process is read whole, but its schedstat first,
    // so that the next sweep can tell.
    if (entry.statKnown && entry.threads != 1) {
        entry.schedstat.reset();
        return false;
    }
    // A process that ran whenever it was asked most likely ran again: the next sweeps (1, 2, 4, 8,
    // then 16 of them) read its stat straight away.
    if (entry.unaskedSweeps > 0) {
        --entry.unaskedSweeps;
        return false;
    }
    // Both figures only grow while it runs, to the nanosecond: a process under a reused PID, or one
    // that ran, cannot show the same.
    const auto reading = readSchedstat(pid, entry);
    if (entry.statKnown && reading && reading == entry.schedstat && entry.state != 'R') {
        entry.busyChecks = 0;
        return true;
    }
    if (entry.statKnown && reading && entry.schedstat) {
        entry.busyChecks = static_cast<uint8_t>(std::min(entry.busyChecks + 1, 5));
        entry.unaskedSweeps = static_cast<uint8_t>(1u << (entry.busyChecks - 1));
    } else {
        entry.busyChecks = 0;
    }
    entry.schedstat = reading;  // the stat read next goes with it
    return false;
}

bool ProcSweeper::readsStatEachSweep(const Entry& entry) {
    // Also one without scheduler statistics (a kernel without them, a captured tree).
    return entry.statKnown && (entry.threads != 1 || entry.busyChecks > 0 || !entry.schedstat);
}

bool ProcSweeper::swapInUse() const {
    char text[4096];
    const ssize_t n = readInto(procFd_, "meminfo", text, sizeof text - 1);
    if (n <= 0) return true;
    const MemInfo info = parseMemInfo({text, static_cast<size_t>(n)});
    return !info.swapTotal || !info.swapFree || *info.swapFree < *info.swapTotal;
}

std::chrono::steady_clock::duration ProcSweeper::dueIn(std::chrono::milliseconds staleness) {
    // xorshift64: cheap, and spread enough for due times.
    random_ ^= random_ << 13;
    random_ ^= random_ >> 7;
    random_ ^= random_ << 17;
    // Late in the span, as each re-reading costs a read; spread enough that the readings of one
    // sweep drift apart over a few rounds.
    const auto quarter = std::chrono::duration_cast<std::chrono::steady_clock::duration>(staleness) / 4;
    return 3 * quarter + quarter * static_cast<int64_t>(random_ >> 54) / 1024;
}

std::optional<uint64_t> ProcSweeper::reclaimCount() const {
    const auto text = readWhole(procFd_, "vmstat", 64 * 1024);
    return text ? parseReclaimCount(*text) : std::nullopt;
}

bool ProcSweeper::readMemory(int32_t pid, Entry& entry, const SweepState& state, bool quiet, ProcessRecord& record) {
    const unsigned fields = state.fields;
    const bool memory = fields & kMemory;
    // Its own faults, mappings and larger frees move its stat (a quiet one's stands); what others
    // do to its memory, and frees still counted per CPU, show once its figures are due. What the
    // machine reclaimed or swapped shows at once.
    if (memory && entry.memory && (quiet || entry.memory->shape == entry.shape) && state.reclaimed &&
        entry.memory->reclaimed == *state.reclaimed && state.begun < entry.memory->due &&
        (!(fields & kUser) || entry.uid)) {
        record.residentBytes = entry.memory->resident;
        record.footprintBytes = entry.memory->footprint;
        if (fields & kUser) record.uid = *entry.uid;
        return true;
    }
    // With swap in use, status alone holds every figure (VmSwap too).
    std::optional<ProcStatus> status;
    if (((fields & kUser) && !entry.uid) || (memory && state.swapUsed)) {
        status = readStatus(pid, entry);
        if (!status) return false;
    }
    if (fields & kUser) record.uid = *entry.uid;
    if (!memory) return true;

    const std::string_view statm = status ? std::string_view() : readHot(pid, entry, kStatmFile, false);
    if (const auto pages = statm.empty() ? std::nullopt : parseProcStatm(statm)) {
        record.residentBytes = pages->residentPages * pageSize_;
        record.footprintBytes = (pages->residentPages - pages->sharedPages) * pageSize_;
    } else {
        // No statm (a captured tree, an old kernel): status has every figure.
        if (!status) status = readStatus(pid, entry);
        if (!status) return false;
        record.residentBytes = status->vmRssKb * 1024;
        record.footprintBytes = (status->rssAnonKb + status->vmSwapKb) * 1024;
    }
    if (state.reclaimed) {
        entry.memory = Entry::Memory{*state.reclaimed, state.begun + dueIn(memoryStaleness), entry.shape,
                                     record.residentBytes, record.footprintBytes};
    } else {
        entry.memory.reset();
    }
    return true;
}

}  // namespace platform
