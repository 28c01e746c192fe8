#pragma once
// Small readers and parsers of /proc and /sys texts, shared by the Linux sources. The parsers are pure
// functions on string views, so tests feed them texts directly; none of them throws or allocates
// beyond what its result needs.

#include "platform/SystemStats.h"
#include "platform/TextLine.h"

#include <QString>

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::procfs {

// ---- files ---------------------------------------------------------------------------------------

// The whole file; absent when it cannot be opened or read (a directory, a missing file).
std::optional<std::string> readFile(const std::string& path);

// One read of at most `cap` bytes of `name` relative to `dirFd` into `buf` (procfs files of one
// process hand over their whole text in one read). The byte count, or -1 when it cannot be read.
ssize_t readInto(int dirFd, const char* name, char* buf, size_t cap);
// The whole text of `name` relative to `dirFd`, read to its end: a kernel list of many records
// (vmstat, mountinfo, cgroup.procs) hands over at most a page per read, and ends a read short
// wherever its next record does not fit. Absent when unreadable or longer than `cap`, never cut.
std::optional<std::string> readWhole(int dirFd, const char* name, size_t cap);

// ---- numbers -------------------------------------------------------------------------------------

// The unsigned decimal number at the start of `s` after blanks; advances `s` past it.
std::optional<uint64_t> takeU64(std::string_view& s);
std::optional<double> takeDouble(std::string_view& s);
std::string_view trim(std::string_view s);
// The target of /proc/[pid]/exe as a path: the kernel marks a replaced or removed file " (deleted)".
QString executableFromLink(std::string_view target);

// ---- process names -------------------------------------------------------------------------------

// The kernel keeps the first 15 bytes of a process's name (TASK_COMM_LEN − 1): a name this long
// may have been cut, possibly inside a UTF-8 character.
inline constexpr size_t kCommBytes = 15;
inline bool mayBeCut(std::string_view comm) { return comm.size() == kCommBytes; }

// Names are made one line as every name shown is (TextLine.h).
using platform::oneLine;

// A process's name as shown. A cut `comm` is completed from the executable's file name (the exe
// link's target), else from argv[0]'s (the first field of `cmdline`), when that is longer and
// starts with it; a character the cut split in two is dropped. Always one line.
QString processName(std::string_view comm, std::string_view exeTarget, std::string_view cmdline);
// Same, reading <pid>/exe and <pid>/cmdline under `procFd` only when `comm` may have been cut.
// `exeTarget`: the exe link's target when the caller has read it (empty: unreadable).
QString readProcessName(int procFd, int32_t pid, std::string_view comm,
                        std::optional<std::string_view> exeTarget = std::nullopt);

// ---- machine-wide texts --------------------------------------------------------------------------

// /proc/stat: the first ("cpu ") line mapped as DESIGN.md says: user = user; system = system + irq +
// softirq + steal; idle = idle + iowait; nice = nice.
std::optional<CpuTicks> parseCpuTicks(std::string_view procStat);
// /proc/stat: the number of "cpuN" lines (0 when none).
int countCpuLines(std::string_view procStat);

// /proc/meminfo, the lines the layer uses, in kB.
struct MemInfo {
    std::optional<uint64_t> memTotal, memFree, memAvailable;
    std::optional<uint64_t> inactive, activeFile, inactiveFile;
    std::optional<uint64_t> unevictable, sUnreclaim, kernelStack, pageTables;
    std::optional<uint64_t> zswap;
    std::optional<uint64_t> swapTotal, swapFree;
};
MemInfo parseMemInfo(std::string_view meminfo);

// Page counts from meminfo (kB) plus zram's memory in use (bytes), in pages of `pageSize` bytes:
// used = MemTotal − MemAvailable; wired ≈ Unevictable + SUnreclaim + KernelStack + PageTables;
// compressed = Zswap + zram; active = used − wired − compressed, never below 0 (wired and compressed
// are capped so that the three add up to "used"). Absent without MemTotal and MemAvailable.
std::optional<VmPageCounts> pageCounts(const MemInfo& info, uint64_t zramBytes, uint64_t pageSize);

// /proc/pressure/memory: the avg10 of the "some" and "full" lines, in percent.
struct Psi {
    double someAvg10 = 0;
    double fullAvg10 = 0;
};
// Absent when the "some" line is missing or malformed; a missing "full" line reads 0.
std::optional<Psi> parsePsi(std::string_view text);

// The memory-pressure rule. Its thresholds live here and nowhere else (README "On Linux").
namespace PressureThresholds {
inline constexpr double psiFullCritical = 5.0;       // PSI memory "full" avg10, percent
inline constexpr double psiSomeWarning = 10.0;       // PSI memory "some" avg10, percent
inline constexpr double availableCritical = 0.05;    // MemAvailable / MemTotal below this
inline constexpr double availableWarning = 0.15;
}  // namespace PressureThresholds

// critical when PSI full ≥ 5 or available < 5 %; warning when PSI some ≥ 10 or available < 15 %;
// normal otherwise. Either input may be missing; absent when both are.
std::optional<PressureLevel> pressureLevel(std::optional<Psi> psi, std::optional<double> availableFraction);

// /proc/loadavg.
std::optional<LoadAverages> parseLoadAvg(std::string_view text);
// /proc/uptime: the first number, seconds.
std::optional<double> parseUptime(std::string_view text);
// os-release: the value of KEY (quotes removed), absent when missing or empty.
std::optional<std::string> osReleaseValue(std::string_view text, std::string_view key);
// zram's mm_stat: the third field, mem_used_total (bytes of memory the device holds).
std::optional<uint64_t> parseZramMemUsed(std::string_view mmStat);
// /proc/vmstat: pages reclaimed (every "pgsteal…" line), swapped in and out (also to zswap), and huge
// pages collapsed or split as unused, summed: what changes the memory of a process that does not
// run. Absent without any of them.
std::optional<uint64_t> parseReclaimCount(std::string_view vmstat);

// ---- per process ---------------------------------------------------------------------------------

// /proc/[pid]/stat. The name sits between the first "(" and the LAST ")"; the fields after it are
// counted from there (field 3, the state, is the first).
struct ProcStat {
    std::string_view name;
    char state = 0;             // R, S, D, Z …
    int32_t ppid = 0;
    bool kernelThread = false;  // PF_KTHREAD in the flags (field 9)
    uint64_t utime = 0;         // clock ticks
    uint64_t stime = 0;         // clock ticks
    uint64_t startTime = 0;     // clock ticks after boot
    int64_t threads = 0;        // field 20
    uint64_t faults = 0;        // minor and major page faults of all its threads (fields 10 and 12)
    // Fields 23 and 24, where the line has them: the address space's size (bytes) and the resident
    // pages (statm's resident, but without the counts still held per CPU: it may lag by a few
    // hundred pages).
    std::optional<uint64_t> vsize;
    std::optional<uint64_t> rssPages;
};
std::optional<ProcStat> parseProcStat(std::string_view text);

// /proc/[pid]/schedstat: the main thread's time on a CPU (ns) and how often it got one. Both only
// grow while it runs, so two equal readings mean it did not run in between. Absent unless both are
// there and one is above 0 (a kernel without scheduler statistics shows zeros).
struct ProcSchedstat {
    uint64_t runtimeNs = 0;
    uint64_t timesRun = 0;
    bool operator==(const ProcSchedstat&) const = default;
};
std::optional<ProcSchedstat> parseProcSchedstat(std::string_view text);

// kthreadd. The kernel shows as one process holding every kernel thread, so the kernel's CPU use
// fills one row rather than a hundred: kthreadd plays that process, and the other kernel threads
// are not processes of their own but add their CPU time to its record.
inline constexpr int32_t kKernelProcessPid = 2;
// A kernel thread folded into kthreadd's record rather than listed.
inline bool isFoldedKernelThread(int32_t pid, const ProcStat& stat) {
    return stat.kernelThread && pid != kKernelProcessPid;
}

// /proc/[pid]/status. Absent without a readable "Uid:" line (not a status text); the memory figures
// that are missing (kernel threads have none) read 0.
struct ProcStatus {
    uint32_t effectiveUid = 0;
    uint64_t vmRssKb = 0;
    uint64_t rssAnonKb = 0;
    uint64_t vmSwapKb = 0;
};
std::optional<ProcStatus> parseProcStatus(std::string_view text);

// /proc/[pid]/statm: resident and shared (file-backed and shmem) pages. Resident is VmRSS and
// resident − shared is RssAnon, as status shows them, from a far cheaper file.
struct ProcStatm {
    uint64_t residentPages = 0;
    uint64_t sharedPages = 0;
};
std::optional<ProcStatm> parseProcStatm(std::string_view text);

// /proc/[pid]/io: read_bytes and write_bytes; absent unless both are there.
std::optional<std::pair<uint64_t, uint64_t>> parseProcIo(std::string_view text);

// Clock ticks to nanoseconds without overflow for any realistic count.
uint64_t ticksToNanos(uint64_t ticks, uint64_t ticksPerSecond);

// ---- devices -------------------------------------------------------------------------------------

struct NetDevLine {
    std::string name;
    uint64_t bytesIn = 0;
    uint64_t bytesOut = 0;
};
// /proc/net/dev; malformed lines are skipped.
std::vector<NetDevLine> parseNetDev(std::string_view text);
// /proc/net/snmp: the TCP segments received and sent so far (InSegs + OutSegs, named on the first
// "Tcp:" line and counted on the next), IPv4 and IPv6 together. Absent without both.
std::optional<uint64_t> parseTcpSegments(std::string_view snmp);
// /sys/class/net/<if>/flags ("0x1003").
std::optional<unsigned> parseHexFlags(std::string_view text);

struct DiskStatsLine {
    std::string name;
    uint64_t sectorsRead = 0;
    uint64_t sectorsWritten = 0;
};
// /proc/diskstats; malformed lines are skipped.
std::vector<DiskStatsLine> parseDiskStats(std::string_view text);

}  // namespace platform::procfs
