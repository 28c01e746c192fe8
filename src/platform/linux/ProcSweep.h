#pragma once
// The hot path of a process pass over <root>/proc. Each process's hot files (stat, statm, io)
// stay open from one sweep to the next and are re-read with one pread each; status, ten times
// dearer to produce, is read once per process and again only while the machine has swap in use; a descriptor of a
// process that exited reads nothing, so a reused PID is always opened afresh. Names are decoded
// only when their bytes change. A single-threaded process that has not run since its stat was read
// (its schedstat, read before that stat, is unchanged) has the same stat and io: only its memory is
// read again, and its stat when its parent exited (the new parent); not even its memory while the
// machine reclaimed and swapped nothing since it was read (a process's memory changes by its own
// running or by reclaim, short of rare cases such as another process truncating a file it maps,
// which show once it runs again). The descriptors all sweepers
// keep open stay within a budget taken from the descriptor limit; processes beyond it are read with
// open, read, close. Kernel threads other than kthreadd are read for their stat alone and only add
// their CPU time to kthreadd's record.

#include "platform/ProcessSource.h"

#include <QString>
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
    // one after the other.
    ProcessSweep sweep(unsigned fields);
    // Closes the descriptors kept for processes no longer listed; costs one listing of <root>/proc.
    void releaseExited();

    // The soft descriptor limit but 4,096 (half of it, when that leaves more), at most 65,536.
    static size_t defaultFdBudget();
    // Kept by this sweeper.
    size_t openDescriptors() const;

private:
    enum Hot { kStatFile, kStatmFile, kIoFile, kStatusFile, kSchedstatFile, kHotFiles };
    struct Entry {
        uint64_t startTime = 0;
        int fds[kHotFiles] = {-1, -1, -1, -1, -1};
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
        // runs (busyChecks), schedstat, stat and io.
        bool lean = false;
        struct Memory {
            uint64_t reclaimed = 0;  // the machine's reclaim count when it was read
            uint64_t resident = 0;
            uint64_t footprint = 0;
        };
        std::optional<Memory> memory;  // the last reading
    };

    void listPids();
    // The <pid>/exe link's target in `target`; empty when unreadable.
    std::string_view readExeLink(int32_t pid, char (&target)[PATH_MAX]) const;
    // The file's text in `buf`: pread on the kept descriptor, else a fresh open (kept when `keep`
    // and the budget allow). -1 when it cannot be read; `errnoOut` tells why.
    // `fromKept`: set when the kept descriptor answered.
    ssize_t readHot(int32_t pid, Entry& entry, Hot file, char* buf, size_t cap, int& errnoOut, bool keep = true,
                    bool* fromKept = nullptr);
    // Whether the process has not run since its stat was read; reads its schedstat.
    bool isQuiet(int32_t pid, Entry& entry, char* buf, size_t cap);
    // Whether the kept descriptors fill half the budget or more.
    bool budgetTight() const;
    // Keeps only schedstat and statm open for a process that mostly sleeps.
    void makeLean(Entry& entry);
    // Whether its stat and io stay open once read.
    static bool keepsHotFiles(const Entry& entry);
    // Whether any swap is in use (unknown counts as yes): without, every process's VmSwap is 0.
    bool swapInUse() const;
    // Resident and footprint (kMemory) and uid (kUser) into `record`; false when the process can't
    // be read.
    // `reclaimed`: the machine's reclaim count now, if known; a quiet process whose memory was read
    // at the same count keeps it.
    bool readMemory(int32_t pid, Entry& entry, unsigned fields, bool swapUsed, bool quiet,
                    std::optional<uint64_t> reclaimed, char* buf, size_t cap, ProcessRecord& record);
    std::optional<uint64_t> reclaimCount() const;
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
    std::vector<int32_t> released_;  // exited processes let go of between sweeps
};

}  // namespace platform
