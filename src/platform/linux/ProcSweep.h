#pragma once
// The hot path of a process pass over <root>/proc. A process's hot files (stat, statm, io) stay
// open from their second reading on and are re-read with one pread each (a kept file holds a page
// of the kernel's memory, and most processes are read once and then sleep); status, ten times
// dearer to produce, is read once per process and again only while the machine has swap in use; a
// descriptor of a process that exited reads nothing, so a reused PID is always opened afresh. Names
// are decoded only when their bytes change. A single-threaded process that has not run since its
// stat was read (its schedstat, kept open from its first reading and read before that stat, is
// unchanged) has the same stat and io, and its stat is read again only when its parent exited (the
// new parent). Its memory changes by its own running or by reclaim, but also by others: a process
// truncating a file it maps or writing into it, paging it out, a sibling sharing its memory
// (CLONE_VM) allocating. So it is read again when the machine reclaimed or swapped pages since, and
// in any case once its last reading is a few seconds old (memoryStaleness), each process at its own
// moment, so that the re-readings spread over the sweeps instead of falling on one. The
// descriptors all sweepers keep open stay within a budget taken from the descriptor limit;
// processes beyond it are read with open, read, close. Kernel threads other than kthreadd are read
// for their stat alone and only add their CPU time to kthreadd's record.

#include "platform/ProcessSource.h"

#include <QString>
#include <chrono>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace platform {

namespace procfs {
struct ProcStatm;
struct ProcStatus;
}  // namespace procfs

class ProcSweeper {
public:
    // `procFd`: <root>/proc, owned by the caller and open for the sweeper's life. `fdBudget`: no
    // descriptor is kept while this many are kept by the sweepers of the program.
    ProcSweeper(int procFd, uint64_t ticksPerSecond, size_t fdBudget);
    ~ProcSweeper();
    ProcSweeper(const ProcSweeper&) = delete;
    ProcSweeper& operator=(const ProcSweeper&) = delete;

    // Reads `fields` (kStat, kMemory, kDiskIo; kPath once per program it runs) of every listed
    // process, kernel threads folded into kthreadd (ProcText.h). Sweeps from several threads run
    // one after the other. Once `stop` says so, no more processes are read: the result is dropped.
    ProcessSweep sweep(unsigned fields, const StopToken& stop = {});
    // Closes the descriptors kept for processes no longer listed; costs one listing of <root>/proc.
    void releaseExited();

    // The soft descriptor limit but 1,024 (half of it, when that leaves more), at most 65,536.
    static size_t defaultFdBudget();
    // The oldest the memory of a process that has not run may be when a sweep begins: at a
    // sweep that finds it older, it is read afresh. Each reading is given between half of this and
    // all of it, at random, so that readings taken at one sweep come due at different ones.
    static constexpr std::chrono::milliseconds memoryStaleness{4000};
    // Kept by this sweeper.
    size_t openDescriptors() const;

private:
    enum Hot { kStatFile, kStatmFile, kIoFile, kStatusFile, kSchedstatFile, kHotFiles };
    struct Entry {
        uint64_t startTime = 0;
        int fds[kHotFiles] = {-1, -1, -1, -1, -1};
        uint8_t readBefore = 0;  // a bit per file read already (Hot): kept open from then on
        bool ioUnreadable = false;  // another user's process: not asked again
        std::optional<uint32_t> uid;  // from status, read when the uid was first asked for
        uint64_t swapKb = 0;          // from status: VmSwap at its last reading
        std::string rawName;
        QString name;
        std::optional<QString> path;  // the exe link's target, read once per program (empty: unreadable)
        // The last stat and io read, which a process that has not run since still shows.
        bool statKnown = false;
        char state = 0;
        int32_t ppid = 0;
        bool kernelThread = false;
        int64_t threads = 0;
        uint64_t ticks = 0;
        std::optional<std::pair<uint64_t, uint64_t>> io;  // read_bytes, write_bytes
        bool ioFresh = false;  // io read after that stat
        // Read before that stat (just before, or before the stat of the sweep before, which leaves
        // the same answer: both figures only grow while it runs).
        std::optional<std::pair<uint64_t, uint64_t>> schedstat;
        // How many schedstat readings in a row found it run (at most 4), and how many sweeps are
        // still to read its stat without asking; the reading from before is kept to compare with.
        uint8_t busyChecks = 0;
        uint8_t unaskedSweeps = 0;
        // The budget is tight: while it sleeps, only schedstat and statm are kept open; while it
        // runs (busyChecks), stat, statm and io.
        bool lean = false;
        struct Memory {
            uint64_t reclaimed = 0;  // the machine's reclaim count when it was read
            std::chrono::steady_clock::time_point due;  // read again at the first sweep from then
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

    // The file's text (in text_): pread on the kept descriptor, else a fresh open (kept when `keep`
    // and the budget allow). Empty when it cannot be read; `errnoOut` tells why. `fromKept`: set
    // when the kept descriptor answered.
    std::string_view readHot(int32_t pid, Entry& entry, Hot file, bool keep = true, bool* fromKept = nullptr,
                             int* errnoOut = nullptr);
    // Its stat into `entry`, a new process under the PID starting afresh, and `record`'s reading
    // time; false when it cannot be read.
    bool readStat(int32_t pid, Entry& entry, SweepState& state, ProcessRecord& record);
    // Its name (and path, when the name may be cut) after its stat showed another name.
    void readName(int32_t pid, Entry& entry, std::string_view rawName, unsigned fields);
    // Its parent from its stat; none when unreadable or another process.
    std::optional<int32_t> readParent(int32_t pid, Entry& entry);
    // Runtime and times run; `fromKept`: through the descriptor kept since the last reading.
    std::optional<std::pair<uint64_t, uint64_t>> readSchedstat(int32_t pid, Entry& entry, bool& fromKept);
    std::optional<procfs::ProcStatm> readStatm(int32_t pid, Entry& entry);
    // Also keeps its uid and VmSwap in `entry`.
    std::optional<procfs::ProcStatus> readStatus(int32_t pid, Entry& entry, bool keep);
    // Disk counters; one that has not run since (`quiet`) keeps those read after its last stat.
    void readIo(int32_t pid, Entry& entry, bool quiet, ProcessRecord& record);
    // The executable's path, read once per program.
    void readPath(int32_t pid, Entry& entry, ProcessRecord& record);
    // The <pid>/exe link's target in `target`; empty when unreadable.
    std::string_view readExeLink(int32_t pid, char (&target)[PATH_MAX]) const;
    // Whether the process has not run since its stat was read; reads its schedstat.
    bool isQuiet(int32_t pid, Entry& entry);
    // Whether this sweep's processes cannot keep all their files open within the budget, and the
    // kept descriptors fill half of it or more.
    bool budgetTight() const;
    // Keeps only schedstat and statm open for a process that mostly sleeps.
    void makeLean(Entry& entry);
    // Whether its stat and io stay open once read.
    static bool keepsHotFiles(const Entry& entry);
    // Whether any swap is in use (unknown counts as yes): without, every process's VmSwap is 0.
    bool swapInUse() const;
    // Resident and footprint (kMemory) and uid (kUser) into `record`; false when the process can't
    // be read. A quiet process whose memory was read at the sweep's reclaim count and is not due
    // keeps it.
    bool readMemory(int32_t pid, Entry& entry, const SweepState& state, bool quiet, ProcessRecord& record);
    std::optional<uint64_t> reclaimCount() const;
    // How long from its reading a quiet process's memory stands: from half memoryStaleness to all.
    std::chrono::steady_clock::duration dueIn();
    void release(int& fd);  // closes a kept descriptor
    void closeAll(Entry& entry);

    const int procFd_;
    const uint64_t ticksPerSecond_;
    const size_t fdBudget_;
    const uint64_t pageSize_;

    mutable std::mutex mutex_;  // guards everything below, for a whole sweep
    int listFd_ = -1;           // <root>/proc for getdents64, rewound each sweep
    std::vector<char> dirBuffer_;
    std::vector<int32_t> pids_;          // the latest listing, ascending
    std::vector<int32_t> previousPids_;  // the one before; it holds every PID of entries_
    std::unordered_map<int32_t, Entry> entries_;
    size_t openFds_ = 0;
    bool tight_ = false;  // this sweep's processes do not all fit in the budget
    std::vector<int32_t> released_;  // exited processes let go of between sweeps
    uint64_t random_ = 0x9E3779B97F4A7C15ULL;  // spreads the memory readings' due times
    char text_[8192];                // the text of the file read last
};

}  // namespace platform
