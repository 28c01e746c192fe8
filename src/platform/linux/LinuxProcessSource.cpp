#include "platform/linux/LinuxProcessSource.h"

#include "platform/linux/ProcText.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <charconv>
#include <climits>
#include <cstring>
#include <string_view>
#include <vector>

namespace platform {

using namespace procfs;

namespace {

int openDirAt(int dirFd, const char* path) {
    int fd;
    do {
        fd = ::openat(dirFd, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// The whole name must be a positive decimal that fits 32 bits: "12" gives 12, while "self", "012",
// "12a" and "99999999999" give nothing.
std::optional<int32_t> pidFromName(std::string_view name) {
    if (name.empty() || name.front() < '1' || name.front() > '9') return std::nullopt;
    int32_t pid = 0;
    auto [ptr, ec] = std::from_chars(name.data(), name.data() + name.size(), pid);
    if (ec != std::errc() || ptr != name.data() + name.size() || pid <= 0) return std::nullopt;
    return pid;
}

// Calls fn(pid) for each process directory under `procFd`.
template <typename Fn>
void forEachPid(int procFd, Fn&& fn) {
    // A descriptor of our own for the directory stream: closedir closes it.
    const int fd = openDirAt(procFd, ".");
    if (fd < 0) return;
    DIR* dir = ::fdopendir(fd);
    // fdopendir takes over the descriptor only when it succeeds, so on failure it has to be closed
    // by hand.
    if (!dir) {
        ::close(fd);
        return;
    }
    while (const dirent* entry = ::readdir(dir)) {
        // Some file systems report no entry type; there the numeric name alone decides.
        if (entry->d_type != DT_DIR && entry->d_type != DT_UNKNOWN) continue;
        if (auto pid = pidFromName(entry->d_name)) fn(*pid);
    }
    ::closedir(dir);
}

// <pid>/stat, its name a view into `buf`; absent when it cannot be read.
template <size_t N>
std::optional<ProcStat> readStat(int procFd, int32_t pid, char (&buf)[N]) {
    char path[32];
    // to_chars writes no terminator; strcpy brings it along with the suffix. Ten digits, "/stat"
    // and the terminator take 16 of the 32 bytes.
    std::strcpy(std::to_chars(path, path + 16, pid).ptr, "/stat");
    const ssize_t n = readInto(procFd, path, buf, N);
    if (n <= 0) return std::nullopt;
    return parseProcStat({buf, static_cast<size_t>(n)});
}

}  // namespace

LinuxProcessSource::LinuxProcessSource(const std::filesystem::path& root) : root_(root) {
    procFd_ = openDirAt(AT_FDCWD, root_("/proc").c_str());
    const long hz = ::sysconf(_SC_CLK_TCK);
    // When sysconf gives no usable value, the default of the member stays. This has to precede the
    // sweeper, which is handed the rate at construction.
    if (hz > 0) ticksPerSecond_ = static_cast<uint64_t>(hz);
    if (procFd_ >= 0) sweeper_ = std::make_unique<ProcSweeper>(procFd_, ticksPerSecond_, ProcSweeper::defaultKeptBudget());
}

LinuxProcessSource::~LinuxProcessSource() {
    sweeper_.reset();  // before the descriptor it reads under
    if (procFd_ >= 0) ::close(procFd_);
}

namespace {
// One delay for the whole process, atomic so that it can be set while another thread sweeps; 0
// means none.
std::atomic<long long> sweepDelayMs{0};
}  // namespace

void setLiveSweepDelay(std::chrono::milliseconds delay) { sweepDelayMs.store(delay.count()); }

ProcessSweep LinuxProcessSource::readAll(unsigned fields, const StopToken& stop) {
    if (!sweeper_) return {};
    // The delay ends early on a stop request; nothing is checked here afterwards, as the sweep
    // gets the same token.
    if (const long long delay = sweepDelayMs.load(); delay > 0) stop.pause(std::chrono::milliseconds(delay));
    return sweeper_->sweep(fields, stop);
}

void LinuxProcessSource::releaseKept() {
    if (sweeper_) sweeper_->releaseKept();
}

std::vector<int32_t> LinuxProcessSource::listPids() {
    std::vector<int32_t> pids;
    if (procFd_ < 0) return pids;
    pids.reserve(512);
    forEachPid(procFd_, [&](int32_t pid) {
        char buf[2048];
        // Unreadable: listed, as it may be a process that has just gone.
        const auto stat = pid == kKernelProcessPid ? std::nullopt : readStat(procFd_, pid, buf);
        if (!stat || !isFoldedKernelThread(pid, *stat)) pids.push_back(pid);
    });
    // readdir promises no order, and callers rely on ascending PIDs.
    std::sort(pids.begin(), pids.end());
    return pids;
}

// Costs a walk of the whole directory with one stat read per process, so readProcess calls it just
// for a kernel thread that is itself reported. A thread whose stat cannot be read adds nothing.
uint64_t LinuxProcessSource::foldedKernelTicks() const {
    uint64_t ticks = 0;
    forEachPid(procFd_, [&](int32_t pid) {
        char buf[2048];
        const auto stat = readStat(procFd_, pid, buf);
        if (stat && isFoldedKernelThread(pid, *stat)) ticks += stat->utime + stat->stime;
    });
    return ticks;
}

std::optional<ProcessRecord> LinuxProcessSource::readProcess(int32_t pid, unsigned fields) {
    if (pid <= 0 || procFd_ < 0) return std::nullopt;
    // "<pid>/" then the file name, relative to <root>/proc: one path walk per file, no descriptor
    // for the process directory (each costs two system calls more than it saves).
    char path[32];
    // Points at the slash after the PID, so that `at` rewrites the file name alone: for PID 42 the
    // buffer holds "42/status", then "42/io". Each call overwrites the path returned by the one
    // before.
    char* const file = std::to_chars(path, path + 16, pid).ptr;
    *file = '/';
    const auto at = [&](const char* name) {
        std::strcpy(file + 1, name);
        return path;
    };

    ProcessRecord record;
    record.pid = pid;

    // Read even when not asked for: it tells the kernel threads apart.
    char statBuf[2048];
    const auto stat = readStat(procFd_, pid, statBuf);
    // Taken right after the stat read, so that the CPU time is paired with the moment it was true;
    // the slower reads below would skew a rate computed from the two.
    record.readAt = std::chrono::steady_clock::now();
    if (stat) {
        if (isFoldedKernelThread(pid, *stat)) return std::nullopt;
        if (fields & kStat) {
            record.ppid = stat->ppid;
            record.name = readProcessName(procFd_, pid, stat->name);
            record.startTime = stat->startTime;
            uint64_t ticks = stat->utime + stat->stime;
            if (stat->kernelThread) ticks += foldedKernelTicks();
            record.cpuTimeNanos = ticksToNanos(ticks, ticksPerSecond_);
        }
    } else if (fields & kStat) {
        return std::nullopt;
    } else if (!(fields & (kMemory | kUser))) {
        // Nothing below tells a vanished process from an unreadable file: ask once.
        *file = '\0';
        // The path is now cut back to the bare PID, so this asks whether the process directory
        // still exists.
        if (::faccessat(procFd_, path, F_OK, 0) != 0) return std::nullopt;
    }

    if (fields & (kMemory | kUser)) {
        char buf[8192];
        const ssize_t n = readInto(procFd_, at("status"), buf, sizeof buf);
        // Unlike io and exe below, a status that cannot be read makes the whole record absent.
        if (n <= 0) return std::nullopt;
        auto status = parseProcStatus({buf, static_cast<size_t>(n)});
        if (!status) return std::nullopt;
        if (fields & kUser) record.uid = status->effectiveUid;
        if (fields & kMemory) {
            record.residentBytes = status->vmRssKb * 1024;
            // Anonymous resident pages plus swapped ones; file-backed pages are left out. With
            // 3000 kB and 1000 kB this gives 4000 * 1024 = 4096000 bytes.
            record.footprintBytes = (status->rssAnonKb + status->vmSwapKb) * 1024;
        }
    }

    if (fields & kDiskIo) {
        char buf[1024];
        const ssize_t n = readInto(procFd_, at("io"), buf, sizeof buf);
        // The kernel refuses io for processes the caller may not inspect, so a failure leaves the
        // disk fields unset and keeps the record.
        if (n > 0) {
            if (auto io = parseProcIo({buf, static_cast<size_t>(n)})) {
                record.diskReadBytes = io->first;
                record.diskWriteBytes = io->second;
            }
        }
    }

    if (fields & kPath) {
        char buf[PATH_MAX];
        const ssize_t n = ::readlinkat(procFd_, at("exe"), buf, sizeof buf);
        // readlinkat neither terminates the text nor reports truncation, so a result that fills
        // the buffer counts as cut off and is dropped.
        if (n > 0 && static_cast<size_t>(n) < sizeof buf) {
            record.executablePath = executableFromLink({buf, static_cast<size_t>(n)});
        }
    }

    return record;
}

QString LinuxProcessSource::userName(uint32_t uid) {
    {
        std::lock_guard lock(userMutex_);
        if (auto it = userNames_.find(uid); it != userNames_.end()) return it->second;
    }
    // Looked up outside the mutex: NSS may be slow. Two threads may both look up; both store the same.
    QString name = lookUpUserName(uid);
    std::lock_guard lock(userMutex_);
    // emplace keeps an entry that another thread stored meanwhile. Empty names are stored too, so
    // an unknown uid is not looked up again, and a later rename is not noticed.
    return userNames_.emplace(uid, std::move(name)).first->second;
}

QString LinuxProcessSource::lookUpUserName(uint32_t uid) const {
    if (root_.isLive()) {
        long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
        std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384);
        for (;;) {
            passwd entry{};
            passwd* result = nullptr;
            const int rc = ::getpwuid_r(uid, &entry, buf.data(), buf.size(), &result);
            // ERANGE means the buffer is too small: from 16384 bytes it doubles up to six times,
            // to 1 MiB, and then the lookup gives up with an empty name.
            if (rc == ERANGE && buf.size() < (1u << 20)) {
                buf.resize(buf.size() * 2);
                continue;
            }
            if (rc != 0 || !result || !result->pw_name) return {};
            // The entry's strings point into `buf`, so the name is copied out before that goes.
            return QString::fromUtf8(result->pw_name);
        }
    }
    // name:password:uid:...
    auto text = readFile(root_("/etc/passwd"));
    if (!text) return {};
    std::string_view rest = *text;
    while (!rest.empty()) {
        const size_t nl = rest.find('\n');
        const std::string_view line = rest.substr(0, nl);
        // A last line without a newline leaves `rest` empty, which ends the loop after that line.
        rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
        const size_t c1 = line.find(':');
        const size_t c2 = c1 == std::string_view::npos ? c1 : line.find(':', c1 + 1);
        const size_t c3 = c2 == std::string_view::npos ? c2 : line.find(':', c2 + 1);
        // The uid lies between the second and third colon: in "ada:x:1000:..." the colons are at
        // 3, 5 and 10, so the field is the 4 characters from 6. Lines with fewer colons or an
        // empty name are skipped.
        if (c3 == std::string_view::npos || c1 == 0) continue;
        uint32_t lineUid = 0;
        const std::string_view field = line.substr(c2 + 1, c3 - c2 - 1);
        auto [ptr, ec] = std::from_chars(field.data(), field.data() + field.size(), lineUid);
        // The field must be a number to its end, and the first matching line wins.
        if (ec == std::errc() && ptr == field.data() + field.size() && lineUid == uid)
            return QString::fromUtf8(line.data(), static_cast<qsizetype>(c1));
    }
    return {};
}

}  // namespace platform
