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
#include <optional>
#include <string_view>
#include <utility>

namespace platform {

using namespace procfs;

namespace {

constexpr const char* kHotNames[] = {"stat", "statm", "io", "status"};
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

ssize_t ProcSweeper::readHot(int32_t pid, Entry& entry, Hot file, char* buf, size_t cap, int& errnoOut, bool keep) {
    int& fd = entry.fds[file];
    if (fd >= 0) {
        const ssize_t n = preadAll(fd, buf, cap);
        if (n > 0) return n;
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

bool ProcSweeper::swapInUse() const {
    char text[4096];
    const ssize_t n = readInto(procFd_, "meminfo", text, sizeof text - 1);
    if (n <= 0) return true;
    const MemInfo info = parseMemInfo({text, static_cast<size_t>(n)});
    return !info.swapTotal || !info.swapFree || *info.swapFree < *info.swapTotal;
}

bool ProcSweeper::readMemory(int32_t pid, Entry& entry, unsigned fields, bool swapUsed, char* buf, size_t cap,
                             ProcessRecord& record) {
    const bool memory = fields & kMemory;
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

    const ssize_t n = readHot(pid, entry, kStatmFile, buf, cap, error);
    if (const auto statm = n > 0 ? parseProcStatm({buf, static_cast<size_t>(n)}) : std::nullopt) {
        record.residentBytes = statm->residentPages * pageSize_;
        record.footprintBytes = (statm->residentPages - statm->sharedPages) * pageSize_ + entry.swapKb * 1024;
    } else {
        // No statm (a captured tree, an old kernel): status has every figure.
        if (!status && !readStatus()) return false;
        record.residentBytes = status->vmRssKb * 1024;
        record.footprintBytes = (status->rssAnonKb + status->vmSwapKb) * 1024;
    }
    return true;
}

ProcessSweep ProcSweeper::sweep(unsigned fields) {
    std::lock_guard lock(mutex_);
    ProcessSweep result;
    listPids();
    result.listed = pids_.size();
    result.records.reserve(pids_.size());
    for (auto& [pid, entry] : entries_) entry.seen = false;

    const bool swapUsed = (fields & kMemory) && swapInUse();
    size_t foldedThreads = 0;
    uint64_t foldedTicks = 0;
    std::optional<size_t> kernelProcessAt;  // kthreadd's record, when it is a kernel thread
    uint64_t kernelProcessTicks = 0;

    char buf[8192];
    for (const int32_t pid : pids_) {
        auto [it, added] = entries_.try_emplace(pid);
        Entry& entry = it->second;
        entry.seen = true;
        ProcessRecord record;
        record.pid = pid;
        int error = 0;

        // Read even when not asked for: it tells the kernel threads apart.
        const ssize_t statBytes = readHot(pid, entry, kStatFile, buf, sizeof buf, error);
        record.readAt = std::chrono::steady_clock::now();
        const auto stat = statBytes > 0 ? parseProcStat({buf, static_cast<size_t>(statBytes)}) : std::nullopt;
        if (!stat) {
            closeAll(entry);
            entry = Entry{};
            entry.seen = true;
            if (fields & kStat) continue;  // gone before it was read
        } else {
            // Read through a fresh descriptor, it may be a new process under an old PID: start over.
            if (!added && entry.startTime != stat->startTime) {
                const int keep = std::exchange(entry.fds[kStatFile], -1);
                closeAll(entry);
                entry = Entry{};
                entry.fds[kStatFile] = keep;
                entry.seen = true;
            }
            entry.startTime = stat->startTime;
            // Only its stat is kept open: nothing else of a kernel thread is shown.
            if (isFoldedKernelThread(pid, *stat)) {
                ++foldedThreads;
                foldedTicks += stat->utime + stat->stime;
                continue;
            }
        }

        if (stat && (fields & kStat)) {
            record.ppid = stat->ppid;
            record.startTime = stat->startTime;
            record.cpuTimeNanos = ticksToNanos(stat->utime + stat->stime, ticksPerSecond_);
            if (entry.rawName != stat->name || (entry.name.isEmpty() && !stat->name.empty())) {
                entry.rawName.assign(stat->name);
                entry.name = readProcessName(procFd_, pid, stat->name);
                entry.path.reset();  // a new name: most likely another program (exec)
            }
            record.name = entry.name;
        }

        if ((fields & (kMemory | kUser)) && !readMemory(pid, entry, fields, swapUsed, buf, sizeof buf, record))
            continue;

        if ((fields & kDiskIo) && !entry.ioUnreadable) {
            const ssize_t n = readHot(pid, entry, kIoFile, buf, sizeof buf, error);
            if (n > 0) {
                if (auto io = parseProcIo({buf, static_cast<size_t>(n)})) {
                    record.diskReadBytes = io->first;
                    record.diskWriteBytes = io->second;
                }
            } else if (error == EACCES || error == EPERM) {
                entry.ioUnreadable = true;
            }
        }

        if ((fields & kPath) && !entry.path) {
            char path[48];
            char target[PATH_MAX];
            const ssize_t n = ::readlinkat(procFd_, processPath(path, pid, "exe"), target, sizeof target);
            entry.path = n > 0 && static_cast<size_t>(n) < sizeof target
                             ? executableFromLink({target, static_cast<size_t>(n)})
                             : QString();
        }
        if (fields & kPath) record.executablePath = *entry.path;

        if (stat && stat->kernelThread && (fields & kStat)) {
            kernelProcessAt = result.records.size();
            kernelProcessTicks = stat->utime + stat->stime;
        }
        result.records.push_back(std::move(record));
    }
    result.listed -= foldedThreads;
    if (kernelProcessAt)
        result.records[*kernelProcessAt].cpuTimeNanos = ticksToNanos(kernelProcessTicks + foldedTicks, ticksPerSecond_);

    for (auto it = entries_.begin(); it != entries_.end();) {
        if (it->second.seen) {
            ++it;
        } else {
            closeAll(it->second);
            it = entries_.erase(it);
        }
    }
    return result;
}

}  // namespace platform
