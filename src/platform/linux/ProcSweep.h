#pragma once
// The hot path of a process pass over <root>/proc: per process, as few reads as the figures allow.
//
// - A single-threaded process that has not run since its stat was read (its schedstat, read before
//   that stat, is unchanged) has the same stat and io; its stat is read again only when its parent
//   exited (the new parent). One found to have run has its stat read at the next sweeps without
//   asking (1, 2, 4, 8, then 16 of them), as it most likely runs on.
// - Memory (statm; status while swap is in use) changes by the process's own faults, mappings and
//   frees, which its stat shows (fault counts, size, resident pages), and by others: a process
//   truncating a file it maps or writing into it, paging it out, a sibling sharing its memory
//   (CLONE_VM), and frees smaller than the kernel's per-CPU batch, which stat's resident count does
//   not show yet. So it is read again when its stat moved, when the machine reclaimed or swapped
//   pages since, and in any case once its last reading is a few seconds old (memoryStaleness),
//   each process at its own moment, so that the re-readings spread over the sweeps.
// - io of a process that runs is read again once its last reading is a few seconds old; the pass
//   takes its rate over the longer span (ProcessRecord::diskReadAt).
// - A kept descriptor holds a page of the kernel's memory (its text buffer) and saves the open and
//   close of a read. Each process keeps at most the one file it reads at every sweep (its stat while
//   it runs or has several threads, its schedstat while it sleeps), and all sweepers of the program
//   keep at most `keptBudget`; the rest is opened afresh. A descriptor of a process that exited
//   reads nothing, so a reused PID is always opened afresh.
// Names are decoded only when their bytes change. Kernel threads other than kthreadd are read for
// their stat alone and only add their CPU time to kthreadd's record.

#include "platform/ProcessSource.h"

#include <QString>
#include <chrono>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace platform {

namespace procfs {
struct ProcStat;
struct ProcStatus;
}  // namespace procfs

class ProcSweeper {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // `procFd`: <root>/proc, owned by the caller and open for the sweeper's life. `keptBudget`: no
    // descriptor is kept while this many are kept by the sweepers of the program. `clock`: when
    // readings are taken and fall due (steady_clock::now by default).
    ProcSweeper(int procFd, uint64_t ticksPerSecond, size_t keptBudget, Clock clock = {});
    ~ProcSweeper();
    ProcSweeper(const ProcSweeper&) = delete;
    ProcSweeper& operator=(const ProcSweeper&) = delete;

    // Reads `fields` (kStat, kMemory, kDiskIo; kPath once per program it runs) of every listed
    // process, kernel threads folded into kthreadd (ProcText.h). Sweeps from several threads run
    // one after the other. Once `stop` says so, no more processes are read: the result is dropped.
    ProcessSweep sweep(unsigned fields, const StopToken& stop = {});
    // Closes every kept descriptor and forgets the processes no longer listed; costs one listing of
    // <root>/proc. For a program that stops sweeping for a while: the next sweep opens afresh.
    void releaseKept();

    // The kept descriptors' kernel memory stays a few MiB, and within the soft descriptor limit but
    // 1,024 (half of it, when that leaves more).
    static size_t defaultKeptBudget();
    // The oldest the memory (a process that has not run, or whose stat has not moved) and the disk
    // counters (a process that runs) of a process may be when a sweep begins: at a sweep that finds
    // them older, they are read afresh. Each reading is given between three quarters of this and
    // all of it, at random, so that readings taken at one sweep come due at different ones.
    static constexpr std::chrono::milliseconds memoryStaleness{4000};
    static constexpr std::chrono::milliseconds ioStaleness = memoryStaleness;
    // Kept by this sweeper.
    size_t openDescriptors() const;

private:
    enum Hot { kStatFile, kStatmFile, kIoFile, kStatusFile, kSchedstatFile };
    using TimePoint = std::chrono::steady_clock::time_point;
    // What stat tells of a process's memory: its own faults, mappings and larger frees move it.
    struct Shape {
        uint64_t faults = 0;  // minor + major
        std::optional<uint64_t> vsize;
        std::optional<uint64_t> rssPages;
        bool operator==(const Shape&) const = default;
    };
    struct Entry {
        uint64_t startTime = 0;
        int fd = -1;  // the one kept descriptor, of `keptFile`
        Hot keptFile = kStatFile;
        bool ioUnreadable = false;  // another user's process: not asked again
        std::optional<uint32_t> uid;  // from status, read when the uid was first asked for
        std::string rawName;
        QString name;
        std::optional<QString> path;  // the exe link's target, read once per program (empty: unreadable)
        // The last stat read, which a process that has not run since still shows.
        bool statKnown = false;
        char state = 0;
        int32_t ppid = 0;
        bool kernelThread = false;
        int64_t threads = 0;
        uint64_t ticks = 0;
        Shape shape;
        // Read before that stat (just before, or before the stat of the sweep before, which leaves
        // the same answer: both figures only grow while it runs).
        std::optional<std::pair<uint64_t, uint64_t>> schedstat;
        // How many schedstat readings in a row found it run (at most 5), and how many sweeps are
        // still to read its stat without asking; the reading from before is kept to compare with.
        uint8_t busyChecks = 0;
        uint8_t unaskedSweeps = 0;
        struct Io {
            std::pair<uint64_t, uint64_t> bytes;  // read_bytes, write_bytes
            TimePoint at;   // when read
            TimePoint due;  // read again, while it runs, at the first sweep from then
        };
        std::optional<Io> io;  // the last reading
        bool ioSinceRun = false;  // that reading was taken after its last stat showed it ran
        struct Memory {
            uint64_t reclaimed = 0;  // the machine's reclaim count when it was read
            TimePoint due;           // read again at the first sweep from then
            Shape shape;             // its stat's then
            uint64_t resident = 0;
            uint64_t footprint = 0;
        };
        std::optional<Memory> memory;  // the last reading
    };

    struct SweepState;  // what one sweep learns beside its records

    void listPids();
    // Lists anew; the PIDs of the listing before that are gone.
    std::vector<int32_t> relist();
    // One process's record into `result`, or a kernel thread's CPU time into kthreadd's.
    void sweepProcess(int32_t pid, SweepState& state, ProcessSweep& result);
    // Closes what is kept for processes gone since the last sweep, adding them to `exited`.
    void letGo(const std::vector<int32_t>& gone, std::vector<int32_t>& exited);
    // A quiet child of a process that exited has its parent read again.
    void readNewParents(SweepState& state, ProcessSweep& result);

    // The file's text (in text_): pread on the kept descriptor when it is of this file, else a
    // fresh open, kept when `keep` and the budget allow (letting go of one kept of another file).
    // Empty when it cannot be read; `errnoOut` tells why.
    std::string_view readHot(int32_t pid, Entry& entry, Hot file, bool keep, int* errnoOut = nullptr);
    // Its stat into `entry`, a new process under the PID starting afresh, and `record`'s reading
    // time; false when it cannot be read.
    bool readStat(int32_t pid, Entry& entry, SweepState& state, ProcessRecord& record);
    // Its name (and path, when the name may be cut) after its stat showed another name.
    void readName(int32_t pid, Entry& entry, std::string_view rawName, unsigned fields);
    // Its parent from its stat; none when unreadable or another process.
    std::optional<int32_t> readParent(int32_t pid, Entry& entry);
    // Runtime and times run.
    std::optional<std::pair<uint64_t, uint64_t>> readSchedstat(int32_t pid, Entry& entry);
    // Also keeps its uid in `entry`.
    std::optional<procfs::ProcStatus> readStatus(int32_t pid, Entry& entry);
    // Disk counters: one that has not run since a reading keeps it; one that runs, until it is due.
    void readIo(int32_t pid, Entry& entry, const SweepState& state, bool quiet, ProcessRecord& record);
    // The executable's path, read once per program.
    void readPath(int32_t pid, Entry& entry, ProcessRecord& record);
    // The <pid>/exe link's target in `target`; empty when unreadable.
    std::string_view readExeLink(int32_t pid, char (&target)[PATH_MAX]) const;
    // Whether the process has not run since its stat was read; reads its schedstat.
    bool isQuiet(int32_t pid, Entry& entry);
    // Whether its stat is read at every sweep for now: it has several threads, keeps running or
    // has no schedstat.
    static bool readsStatEachSweep(const Entry& entry);
    // Whether any swap is in use (unknown counts as yes): without, every process's VmSwap is 0.
    bool swapInUse() const;
    // Resident and footprint (kMemory) and uid (kUser) into `record`; false when the process can't
    // be read. Figures not due, of a process that has not run or whose stat has not moved, with
    // nothing reclaimed since, stand.
    bool readMemory(int32_t pid, Entry& entry, const SweepState& state, bool quiet, ProcessRecord& record);
    std::optional<uint64_t> reclaimCount() const;
    // How long from a reading it stands: from three quarters of `staleness` to all of it.
    std::chrono::steady_clock::duration dueIn(std::chrono::milliseconds staleness);
    void release(Entry& entry);  // closes its kept descriptor

    const int procFd_;
    const uint64_t ticksPerSecond_;
    const size_t keptBudget_;
    const uint64_t pageSize_;
    const Clock clock_;

    mutable std::mutex mutex_;  // guards everything below, for a whole sweep
    int listFd_ = -1;           // <root>/proc for getdents64, rewound each sweep
    std::vector<char> dirBuffer_;
    std::vector<int32_t> pids_;          // the latest listing, ascending
    std::vector<int32_t> previousPids_;  // the one before; it holds every PID of entries_
    std::unordered_map<int32_t, Entry> entries_;
    size_t openFds_ = 0;
    std::vector<int32_t> released_;  // exited processes let go of between sweeps
    uint64_t random_ = 0x9E3779B97F4A7C15ULL;  // spreads the due times
    char text_[8192];                // the text of the file read last
};

}  // namespace platform
