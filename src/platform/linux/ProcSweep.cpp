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
    // The rest of the program keeps half a small limit, and 1,024 of a large one, while thousands
    // of processes keep their files open.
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

// ---- the sweep ----------------------------------------------------------------------------------

ProcessSweep ProcSweeper::sweep(unsigned fields, const StopToken& stop) {
    std::lock_guard lock(mutex_);
    const std::vector<int32_t> gone = relist();
    SweepState state;
    state.fields = fields;
    state.begun = std::chrono::steady_clock::now();
    if (fields & kMemory) {
        state.swapUsed = swapInUse();
        state.reclaimed = reclaimCount();
    }
    // Whether every process may keep all it reads open (status too, while swap is in use), beside
    // what the other sweepers of the program keep.
    const size_t perProcess = kHotFiles - (state.swapUsed ? 0 : 1);
    tight_ = keptEverywhere.load() - openFds_ + pids_.size() * perProcess > fdBudget_;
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
    if (quiet) record.readAt = std::chrono::steady_clock::now();
    // Its stat is read even when not asked for: it tells the kernel threads apart.
    const bool statRead = quiet || readStat(pid, entry, state, record);
    if (!statRead && (fields & kStat)) return;  // gone before it was read

    // Only its stat (or schedstat) is kept open: nothing else of a kernel thread is shown.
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
    if ((fields & kDiskIo) && !entry.ioUnreadable) readIo(pid, entry, quiet, record);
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
        closeAll(it->second);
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

std::string_view ProcSweeper::readHot(int32_t pid, Entry& entry, Hot file, bool keep, bool* fromKept,
                                      int* errnoOut) {
    int& fd = entry.fds[file];
    if (fromKept) *fromKept = false;
    if (errnoOut) *errnoOut = 0;
    const uint8_t bit = static_cast<uint8_t>(1u << file);
    if (fd >= 0) {
        const ssize_t n = preadAll(fd, text_, sizeof text_);
        if (n > 0) {
            if (fromKept) *fromKept = true;
            return {text_, static_cast<size_t>(n)};
        }
        // The process behind this descriptor is gone (a PID in use again is another process).
        release(fd);
    }
    // Kept from its second reading on: a kept file holds a page of the kernel's memory, and most
    // processes sleep, their stat, statm and io read once. Its schedstat alone tells at the next
    // sweep that it has not run.
    const bool worthKeeping = keep && (file == kSchedstatFile || (entry.readBefore & bit));
    char path[48];
    const int fresh = openAt(procFd_, processPath(path, pid, kHotNames[file]), O_RDONLY);
    if (fresh < 0) {
        if (errnoOut) *errnoOut = errno;
        return {};
    }
    const ssize_t n = preadAll(fresh, text_, sizeof text_);
    if (n < 0 && errnoOut) *errnoOut = errno;
    if (n > 0) entry.readBefore |= bit;
    if (n > 0 && worthKeeping && keptEverywhere.load() < fdBudget_) {
        fd = fresh;
        ++openFds_;
        ++keptEverywhere;
    } else {
        ::close(fresh);
    }
    return n > 0 ? std::string_view(text_, static_cast<size_t>(n)) : std::string_view();
}

// ---- one reader per file of a process ----------------------------------------------------------

bool ProcSweeper::readStat(int32_t pid, Entry& entry, SweepState& state, ProcessRecord& record) {
    const std::string_view text = readHot(pid, entry, kStatFile, keepsHotFiles(entry));
    record.readAt = std::chrono::steady_clock::now();
    const auto stat = text.empty() ? std::nullopt : parseProcStat(text);
    if (!stat) {
        if (entry.statKnown) state.exited.push_back(pid);
        closeAll(entry);
        entry = Entry{};
        return false;
    }
    // Read through a fresh descriptor, it may be a new process under an old PID: start over.
    if (entry.statKnown && entry.startTime != stat->startTime) {
        state.exited.push_back(pid);
        const int keep = std::exchange(entry.fds[kStatFile], -1);
        closeAll(entry);
        entry = Entry{};
        entry.fds[kStatFile] = keep;
    }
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
    const std::string_view text = readHot(pid, entry, kStatFile, keepsHotFiles(entry));
    const auto stat = text.empty() ? std::nullopt : parseProcStat(text);
    if (!stat || stat->startTime != entry.startTime) return std::nullopt;
    return stat->ppid;
}

std::optional<std::pair<uint64_t, uint64_t>> ProcSweeper::readSchedstat(int32_t pid, Entry& entry, bool& fromKept) {
    // Short of room, one that runs opens it afresh (isQuiet).
    const std::string_view text =
        readHot(pid, entry, kSchedstatFile, !(entry.lean && entry.busyChecks > 0), &fromKept);
    const auto sched = text.empty() ? std::nullopt : parseProcSchedstat(text);
    if (!sched) return std::nullopt;
    return std::pair{sched->runtimeNs, sched->timesRun};
}

std::optional<ProcStatm> ProcSweeper::readStatm(int32_t pid, Entry& entry) {
    const std::string_view text = readHot(pid, entry, kStatmFile);
    return text.empty() ? std::nullopt : parseProcStatm(text);
}

std::optional<ProcStatus> ProcSweeper::readStatus(int32_t pid, Entry& entry, bool keep) {
    const std::string_view text = readHot(pid, entry, kStatusFile, keep);
    auto status = text.empty() ? std::nullopt : parseProcStatus(text);
    if (status) {
        entry.uid = status->effectiveUid;
        entry.swapKb = status->vmSwapKb;
    }
    return status;
}

void ProcSweeper::readIo(int32_t pid, Entry& entry, bool quiet, ProcessRecord& record) {
    // One that has not run since keeps the io read after its last stat.
    if (!quiet || !entry.ioFresh) {
        entry.io.reset();
        int error = 0;
        const std::string_view text = readHot(pid, entry, kIoFile, keepsHotFiles(entry), nullptr, &error);
        if (!text.empty()) {
            entry.io = parseProcIo(text);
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
    // A process that ran whenever it was asked most likely ran again: the next sweeps (1, 2, 4, then
    // 8 of them) read its stat straight away.
    if (entry.unaskedSweeps > 0) {
        --entry.unaskedSweeps;
        return false;
    }
    // Room runs short: a process that mostly sleeps keeps its schedstat and statm open rather
    // than its stat and io, which it rarely needs.
    if (entry.fds[kSchedstatFile] < 0 && !entry.lean && budgetTight()) makeLean(entry);
    bool fromKept = false;
    const auto reading = readSchedstat(pid, entry, fromKept);
    // Read through the descriptor kept since that stat: the same process, as a reused PID reads
    // nothing there.
    if (entry.statKnown && fromKept && reading && reading == entry.schedstat && entry.state != 'R') {
        entry.busyChecks = 0;
        if (budgetTight()) makeLean(entry);  // others may need the room: no stat or io while it sleeps
        return true;
    }
    // It ran (or runs now). Read afresh, only a reading that moved tells: the stat read next tells
    // a reused PID apart.
    if (entry.statKnown && reading && entry.schedstat && (fromKept || reading != entry.schedstat)) {
        // Short of room, one that runs keeps the files it reads at every sweep (stat, statm, io)
        // and opens its schedstat afresh at the few sweeps that ask it; also one that has run all
        // along, or those beyond the budget would open all their files every sweep.
        if (!entry.lean && budgetTight()) entry.lean = true;
        if (entry.lean) release(entry.fds[kSchedstatFile]);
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
    // Not all fit: from half used on, every process is to keep at least what it reads at every
    // sweep (a sleeper its schedstat and statm).
    return tight_ && keptEverywhere.load() >= fdBudget_ / 2;
}

bool ProcSweeper::swapInUse() const {
    char text[4096];
    const ssize_t n = readInto(procFd_, "meminfo", text, sizeof text - 1);
    if (n <= 0) return true;
    const MemInfo info = parseMemInfo({text, static_cast<size_t>(n)});
    return !info.swapTotal || !info.swapFree || *info.swapFree < *info.swapTotal;
}

std::chrono::steady_clock::duration ProcSweeper::dueIn() {
    // xorshift64: cheap, and spread enough for due times.
    random_ ^= random_ << 13;
    random_ ^= random_ >> 7;
    random_ ^= random_ << 17;
    const auto half = std::chrono::duration_cast<std::chrono::steady_clock::duration>(memoryStaleness) / 2;
    return half + half * static_cast<int64_t>(random_ >> 54) / 1024;
}

std::optional<uint64_t> ProcSweeper::reclaimCount() const {
    const auto text = readWhole(procFd_, "vmstat", 64 * 1024);
    return text ? parseReclaimCount(*text) : std::nullopt;
}

bool ProcSweeper::readMemory(int32_t pid, Entry& entry, const SweepState& state, bool quiet, ProcessRecord& record) {
    const unsigned fields = state.fields;
    const bool memory = fields & kMemory;
    // One that has not run, with nothing reclaimed since it was read, keeps its figures until they
    // are due: others can change its memory too (see ProcSweep.h). One that ran is read whatever
    // its stat shows: writing to a private mapping of a file turns file pages into its own one for
    // one, leaving size and resident count as they were.
    if (memory && quiet && state.reclaimed && entry.memory && entry.memory->reclaimed == *state.reclaimed &&
        state.begun < entry.memory->due && (!(fields & kUser) || entry.uid)) {
        record.residentBytes = entry.memory->resident;
        record.footprintBytes = entry.memory->footprint;
        if (fields & kUser) record.uid = *entry.uid;
        return true;
    }
    std::optional<ProcStatus> status;
    if (((fields & kUser) && !entry.uid) || (memory && state.swapUsed)) {
        // Kept open only while it is read every sweep.
        status = readStatus(pid, entry, state.swapUsed);
        if (!status) return false;
    } else if (entry.fds[kStatusFile] >= 0) {
        release(entry.fds[kStatusFile]);  // swap no longer in use
    }
    if (!state.swapUsed) entry.swapKb = 0;
    if (fields & kUser) record.uid = *entry.uid;
    if (!memory) return true;

    if (const auto statm = readStatm(pid, entry)) {
        record.residentBytes = statm->residentPages * pageSize_;
        record.footprintBytes = (statm->residentPages - statm->sharedPages) * pageSize_ + entry.swapKb * 1024;
    } else {
        // No statm (a captured tree, an old kernel): status has every figure.
        if (!status) status = readStatus(pid, entry, state.swapUsed);
        if (!status) return false;
        record.residentBytes = status->vmRssKb * 1024;
        record.footprintBytes = (status->rssAnonKb + status->vmSwapKb) * 1024;
    }
    if (state.reclaimed) {
        entry.memory = Entry::Memory{*state.reclaimed, state.begun + dueIn(), record.residentBytes,
                                     record.footprintBytes};
    } else {
        entry.memory.reset();
    }
    return true;
}

}  // namespace platform
