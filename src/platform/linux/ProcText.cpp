/*
 * Opens small Linux system files and turns their texts, mainly those of /proc, into numbers, names
 * and short records. Reading and parsing are kept apart: apart from the file functions and
 * readProcessName, which open files or links, the functions work on text the caller already holds.
 * The parsers share a few helpers that consume a view from its front, so the order of the calls
 * must follow the order of the columns. Nothing is remembered between calls. A text lacking a
 * required figure gives an empty optional, while a bad line in a device table is skipped and the
 * rest still counts.
 */
#include "platform/linux/ProcText.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <limits>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>

namespace platform::procfs {

namespace {

// Gives the descriptor to the caller, who must close it, or a negative value with errno set. An
// open interrupted by a signal is tried again, and O_CLOEXEC keeps the descriptor out of programs
// started meanwhile.
int openRead(int dirFd, const char* path) {
    int fd;
    do {
        fd = ::openat(dirFd, path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view skipBlanks(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && isBlank(s[i])) ++i;
    return s.substr(i);
}

// Calls fn(line) for each line of `text` until fn returns false.
template <typename Fn>
void forEachLine(std::string_view text, Fn&& fn) {
    // A last line without a line break is still passed on, and a text ending in a line break
    // yields no extra empty line: "a\nb" and "a\nb\n" both give two calls. Empty lines in between
    // are passed on too.
    while (!text.empty()) {
        const size_t nl = text.find('\n');
        const std::string_view line = text.substr(0, nl);
        if (!fn(line)) return;
        if (nl == std::string_view::npos) return;
        text.remove_prefix(nl + 1);
    }
}

// The next blank-separated token of `s`; advances `s` past it. Empty at the end.
std::string_view takeToken(std::string_view& s) {
    s = skipBlanks(s);
    size_t i = 0;
    while (i < s.size() && !isBlank(s[i]) && s[i] != '\n') ++i;
    const std::string_view token = s.substr(0, i);
    s.remove_prefix(i);
    return token;
}

// The whole token must be a number that fits T: "12" passes, while "12kB", an empty token and an
// overflowing value do not. takeU64, by contrast, accepts a number followed by something else.
template <typename T>
std::optional<T> wholeNumber(std::string_view token) {
    T value{};
    const char* end = token.data() + token.size();
    auto [ptr, ec] = std::from_chars(token.data(), end, value);
    if (ec != std::errc() || ptr != end || token.empty()) return std::nullopt;
    return value;
}

// The kernel marks a replaced or removed executable " (deleted)".
std::string_view withoutDeletedMark(std::string_view target) {
    constexpr std::string_view deleted = " (deleted)";
    if (target.ends_with(deleted)) target.remove_suffix(deleted.size());
    return target;
}

// "Key:   1234 kB" → 1234 when the line starts with `key` (which includes the colon).
std::optional<uint64_t> valueAfter(std::string_view line, std::string_view key) {
    // The colon in the key keeps similar names apart: "Inactive:" does not match a line starting
    // with "Inactive(file):". `line` is a copy, so the caller can try the next key on the
    // untouched line.
    if (!line.starts_with(key)) return std::nullopt;
    line.remove_prefix(key.size());
    return takeU64(line);
}

}  // namespace

// ---- files ---------------------------------------------------------------------------------------

std::optional<std::string> readFile(const std::string& path) {
    // AT_FDCWD resolves a relative path against the working directory, and the largest size_t
    // means that no length is refused.
    return readWhole(AT_FDCWD, path.c_str(), std::numeric_limits<size_t>::max());
}

// Makes one successful read only, so a text longer than `cap` is cut without a sign beyond a
// result equal to `cap`. Returns 0 for an empty file and -1 on failure; no terminating zero is
// written, so the caller must go by the returned length.
ssize_t readInto(int dirFd, const char* name, char* buf, size_t cap) {
    const int fd = openRead(dirFd, name);
    if (fd < 0) return -1;
    ssize_t n;
    do {
        n = ::read(fd, buf, cap);
    } while (n < 0 && errno == EINTR);
    ::close(fd);
    return n;
}

// Reads until end of file rather than asking for the size first, since files in /proc report a
// size of 0. A text longer than `cap` is refused as a whole, never cut.
std::optional<std::string> readWhole(int dirFd, const char* name, size_t cap) {
    const int fd = openRead(dirFd, name);
    if (fd < 0) return std::nullopt;
    std::string text;
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        // Checked before the append, so `text` never grows past `cap`. With a cap of 5000, a first
        // read of 4096 bytes passes; a second of 904 just fits, and one of 905 gives nullopt. The
        // max only keeps the cast from seeing a negative count.
        if (n < 0 || text.size() + static_cast<size_t>(std::max<ssize_t>(n, 0)) > cap) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        text.append(chunk, static_cast<size_t>(n));
    }
    ::close(fd);
    return text;
}

// ---- numbers -------------------------------------------------------------------------------------

std::optional<uint64_t> takeU64(std::string_view& s) {
    s = skipBlanks(s);
    uint64_t value = 0;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    // No digits, a minus sign or a value beyond 64 bits ends here, with only the leading blanks
    // consumed. On success the view starts at the first character after the digits: " 12 kB" gives
    // 12 and leaves " kB".
    if (ec != std::errc()) return std::nullopt;
    s.remove_prefix(static_cast<size_t>(ptr - s.data()));
    return value;
}

std::optional<double> takeDouble(std::string_view& s) {
    s = skipBlanks(s);
    double value = 0;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    // from_chars accepts "inf" and "nan" as well, so the finiteness check is what keeps them out
    // of the load, uptime and pressure figures. It always takes a point as the decimal sign,
    // whatever the locale.
    if (ec != std::errc() || !std::isfinite(value)) return std::nullopt;
    s.remove_prefix(static_cast<size_t>(ptr - s.data()));
    return value;
}

QString executableFromLink(std::string_view target) {
    target = withoutDeletedMark(target);
    return QString::fromUtf8(target.data(), static_cast<qsizetype>(target.size()));
}

// ---- process names -------------------------------------------------------------------------------

namespace {

// The last component of a path; empty when it cannot be a file name.
std::string_view fileNameOf(std::string_view path) {
    constexpr size_t kNameMax = 255;
    const size_t slash = path.rfind('/');
    if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
    // A longer result cannot be a Linux file name. Empty then makes completes() fail, so the
    // caller falls back to its next source.
    return path.size() <= kNameMax ? path : std::string_view();
}

std::string_view exeFileName(std::string_view target) { return fileNameOf(withoutDeletedMark(target)); }

// `full` is the whole of the cut name `comm`.
bool completes(std::string_view comm, std::string_view full) {
    // Strictly longer: a candidate equal to `comm` adds nothing, and an empty one never passes.
    return full.size() > comm.size() && full.starts_with(comm);
}

// `bytes` without a UTF-8 sequence left incomplete at its end.
std::string_view withoutCutCharacter(std::string_view bytes) {
    // Looks back at most three bytes for the last one that is not a continuation byte (10xxxxxx),
    // as a UTF-8 sequence has at most three of those after its lead.
    size_t lead = bytes.size();
    for (size_t back = 1; back <= 3 && back <= bytes.size(); ++back) {
        const auto c = static_cast<unsigned char>(bytes[bytes.size() - back]);
        if ((c & 0xC0) != 0x80) {
            lead = bytes.size() - back;
            break;
        }
    }
    if (lead == bytes.size()) return bytes;
    const auto c = static_cast<unsigned char>(bytes[lead]);
    // The lead byte tells how long its sequence should be. For "ab" followed by the lone byte
    // 0xC3, lead is 2 and length is 2, but only one byte is there, so "ab" is returned; with its
    // second byte present the text stays whole.
    const size_t length = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
    return bytes.size() - lead < length ? bytes.substr(0, lead) : bytes;
}

}  // namespace

// A name that may be cut is completed from the exe link first, then from the first argument, and
// otherwise only loses a broken last character. For example, "gnome-terminal-" with the link
// "/usr/libexec/gnome-terminal-server" becomes "gnome-terminal-server". Both sources must begin
// with `comm`, so a script's interpreter or a process that renamed itself does not get a wrong
// name.
QString processName(std::string_view comm, std::string_view exeTarget, std::string_view cmdline) {
    std::string_view name = comm;
    if (mayBeCut(comm)) {
        if (completes(comm, exeFileName(exeTarget)))
            name = exeFileName(exeTarget);
        else if (const auto arg = fileNameOf(cmdline.substr(0, cmdline.find('\0'))); completes(comm, arg))
            name = arg;
        else
            name = withoutCutCharacter(comm);
    }
    return oneLine(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
}

// Opens nothing when the name is not cut. An unset `exeTarget` has the link read here; a set but
// empty one counts as unreadable and leads straight to cmdline.
QString readProcessName(int procFd, int32_t pid, std::string_view comm, std::optional<std::string_view> exeTarget) {
    if (!mayBeCut(comm)) return processName(comm, {}, {});
    char path[32];
    // A 32-bit PID takes at most 11 characters, so the longest suffix, "/cmdline", fits the buffer
    // with its terminator. `file` points just after the digits, so each strcpy ends the path and
    // the second replaces the first suffix.
    char* const file = std::to_chars(path, path + 16, pid).ptr;
    char exe[PATH_MAX];
    if (!exeTarget) {
        std::strcpy(file, "/exe");
        const ssize_t exeBytes = ::readlinkat(procFd, path, exe, sizeof exe);
        // readlinkat adds no terminator and cuts silently, so a result that fills the buffer may
        // be incomplete and is treated as unreadable.
        exeTarget = exeBytes > 0 && static_cast<size_t>(exeBytes) < sizeof exe
                        ? std::string_view(exe, static_cast<size_t>(exeBytes))
                        : std::string_view();
    }
    if (completes(comm, exeFileName(*exeTarget))) return processName(comm, *exeTarget, {});
    // Another user's exe link is unreadable; their cmdline is not.
    std::strcpy(file, "/cmdline");
    char cmdline[4096];
    // A failed read returns -1 and becomes an empty command line, which leaves the cut name as the
    // answer.
    const ssize_t cmdBytes = readInto(procFd, path, cmdline, sizeof cmdline);
    return processName(comm, *exeTarget, {cmdline, cmdBytes > 0 ? static_cast<size_t>(cmdBytes) : 0});
}

std::string_view trim(std::string_view s) {
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
    return s;
}

// ---- machine-wide texts --------------------------------------------------------------------------

std::optional<CpuTicks> parseCpuTicks(std::string_view procStat) {
    // The blank after "cpu" tells the machine-wide line from the "cpu0" lines; it must be the
    // first line of the text.
    if (!procStat.starts_with("cpu ") && !procStat.starts_with("cpu\t")) return std::nullopt;
    std::string_view s = procStat.substr(3, procStat.find('\n') - 3);
    // user nice system idle [iowait irq softirq steal guest guest_nice]; the first four are required.
    uint64_t v[8] = {};
    for (int i = 0; i < 8; ++i) {
        auto n = takeU64(s);
        if (!n) {
            if (i < 4) return std::nullopt;
            break;
        }
        v[i] = *n;
    }
    CpuTicks t;
    t.user = v[0];
    t.nice = v[1];
    // Interrupt, soft interrupt and steal time count as system, and iowait counts as idle. "cpu
    // 100 5 30 800 20 1 4 0" gives user 100, nice 5, system 35, idle 820. The guest columns are
    // left out because the kernel already includes them in user and nice. Columns that are absent
    // stay 0.
    t.system = v[2] + v[5] + v[6] + v[7];
    t.idle = v[3] + v[4];
    return t;
}

int countCpuLines(std::string_view procStat) {
    int count = 0;
    forEachLine(procStat, [&](std::string_view line) {
        // The digit after "cpu" leaves out the machine-wide line, which would otherwise add one to
        // the count.
        if (line.size() > 3 && line.starts_with("cpu") && line[3] >= '0' && line[3] <= '9') ++count;
        return true;
    });
    return count;
}

MemInfo parseMemInfo(std::string_view meminfo) {
    MemInfo m;
    struct Key {
        std::string_view name;
        std::optional<uint64_t> MemInfo::*field;
    };
    // Each key is paired with the member it fills, so a new figure needs only a row here. A key
    // not found in the text leaves its member empty, which pageCounts treats as 0 except for the
    // total and the available memory.
    static constexpr Key keys[] = {
        {"MemTotal:", &MemInfo::memTotal},         {"MemFree:", &MemInfo::memFree},
        {"MemAvailable:", &MemInfo::memAvailable}, {"Inactive:", &MemInfo::inactive},
        {"Active(file):", &MemInfo::activeFile},   {"Inactive(file):", &MemInfo::inactiveFile},
        {"Unevictable:", &MemInfo::unevictable},   {"SUnreclaim:", &MemInfo::sUnreclaim},
        {"KernelStack:", &MemInfo::kernelStack},   {"PageTables:", &MemInfo::pageTables},
        {"Zswap:", &MemInfo::zswap},               {"SwapTotal:", &MemInfo::swapTotal},
        {"SwapFree:", &MemInfo::swapFree},
    };
    forEachLine(meminfo, [&](std::string_view line) {
        for (const Key& key : keys) {
            if (auto v = valueAfter(line, key.name)) {
                m.*key.field = *v;
                break;
            }
        }
        return true;
    });
    return m;
}

// Splits the used memory so that active, wired and compressed add up to it in bytes; each is then
// rounded down to pages. Inactive, free and file-backed come straight from their own counters and
// are not part of that sum.
std::optional<VmPageCounts> pageCounts(const MemInfo& info, uint64_t zramBytes, uint64_t pageSize) {
    if (!info.memTotal || !info.memAvailable || pageSize == 0) return std::nullopt;
    const auto kb = [](std::optional<uint64_t> v) { return v.value_or(0) * 1024; };
    const uint64_t total = *info.memTotal * 1024;
    // Capping at the total keeps the unsigned subtraction below from wrapping.
    const uint64_t available = std::min(*info.memAvailable, *info.memTotal) * 1024;
    const uint64_t used = total - available;
    const uint64_t wired =
        std::min(used, kb(info.unevictable) + kb(info.sUnreclaim) + kb(info.kernelStack) + kb(info.pageTables));
    // Each share is limited to what the ones before it left. With 600 kB used, 150 kB wired and
    // 500 kB compressed, compressed becomes 450 kB and active 0, instead of wrapping to a huge
    // number.
    const uint64_t compressed = std::min(used - wired, kb(info.zswap) + zramBytes);
    const uint64_t active = used - wired - compressed;

    VmPageCounts c;
    c.active = active / pageSize;
    c.wired = wired / pageSize;
    c.compressed = compressed / pageSize;
    c.inactive = kb(info.inactive) / pageSize;
    c.free = kb(info.memFree) / pageSize;
    c.fileBacked = (kb(info.activeFile) + kb(info.inactiveFile)) / pageSize;
    return c;
}

std::optional<Psi> parsePsi(std::string_view text) {
    std::optional<double> some, full;
    forEachLine(text, [&](std::string_view line) {
        const bool isSome = line.starts_with("some ");
        const bool isFull = line.starts_with("full ");
        if (!isSome && !isFull) return true;
        const size_t at = line.find("avg10=");
        if (at == std::string_view::npos) return true;
        std::string_view rest = line.substr(at + 6);
        auto v = takeDouble(rest);
        if (v && *v >= 0) (isSome ? some : full) = *v;
        return true;
    });
    // The "some" line is required, while a missing "full" line counts as 0.
    if (!some) return std::nullopt;
    return Psi{*some, full.value_or(0)};
}

std::optional<PressureLevel> pressureLevel(std::optional<Psi> psi, std::optional<double> availableFraction) {
    // A NaN compares false with every threshold, so without this a lone NaN would be reported as
    // normal instead of unknown.
    if (availableFraction && !std::isfinite(*availableFraction)) availableFraction.reset();
    if (!psi && !availableFraction) return std::nullopt;
    using namespace PressureThresholds;
    // Either signal alone is enough for a level, and an absent one has no say. Critical is tested
    // first, as figures that bad would usually meet the warning test too.
    if ((psi && psi->fullAvg10 >= psiFullCritical) || (availableFraction && *availableFraction < availableCritical))
        return PressureLevel::critical;
    if ((psi && psi->someAvg10 >= psiSomeWarning) || (availableFraction && *availableFraction < availableWarning))
        return PressureLevel::warning;
    return PressureLevel::normal;
}

std::optional<LoadAverages> parseLoadAvg(std::string_view text) {
    LoadAverages loads;
    // All the averages must be present and not negative; a partial set is never returned.
    for (double& value : loads.values) {
        auto v = takeDouble(text);
        if (!v || *v < 0) return std::nullopt;
        value = *v;
    }
    return loads;
}

std::optional<double> parseUptime(std::string_view text) {
    auto v = takeDouble(text);
    if (!v || *v < 0) return std::nullopt;
    return v;
}

std::optional<std::string> osReleaseValue(std::string_view text, std::string_view key) {
    std::optional<std::string> result;
    forEachLine(text, [&](std::string_view line) {
        line = trim(line);
        // The character after the key must be "=", so asking for "VERSION" does not match a
        // "VERSION_ID=" line.
        if (!line.starts_with(key) || line.size() <= key.size() || line[key.size()] != '=') return true;
        std::string_view value = line.substr(key.size() + 1);
        std::string out;
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
            const char quote = value.front();
            value = value.substr(1, value.size() - 2);
            for (size_t i = 0; i < value.size(); ++i) {
                // Within double quotes a backslash is dropped and the character after it kept as
                // it is, so \" gives a plain quote. Within single quotes a backslash stays.
                if (quote == '"' && value[i] == '\\' && i + 1 < value.size()) ++i;
                out += value[i];
            }
        } else {
            out = std::string(value);
        }
        if (!out.empty()) result = std::move(out);
        // The first line with the key settles the answer, even when its value is empty and the
        // result is therefore nullopt.
        return false;
    });
    return result;
}

// The wanted figure is the third column. The first result can be ignored because a failed read
// does not advance past the bad text, so the second read fails as well.
std::optional<uint64_t> parseZramMemUsed(std::string_view mmStat) {
    takeU64(mmStat);
    if (!takeU64(mmStat)) return std::nullopt;
    return takeU64(mmStat);
}

// ---- per process ---------------------------------------------------------------------------------

std::optional<ProcStat> parseProcStat(std::string_view text) {
    // Read for every process that ran, every pass: pointers and memrchr rather than string_view
    // searches, which walk the ~250 bytes after the name one at a time.
    if (text.empty()) return std::nullopt;
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    const auto* open = static_cast<const char*>(std::memchr(begin, '(', text.size()));
    const auto* close = static_cast<const char*>(::memrchr(begin, ')', text.size()));
    // The name is taken from the first "(" to the last ")", because a process may have blanks and
    // parentheses in its name: "7 (a) b) S 1" gives "a) b" and the state S.
    if (!open || !close || close < open) return std::nullopt;
    ProcStat st;
    st.name = std::string_view(open + 1, static_cast<size_t>(close - open - 1));

    // Blank-separated tokens after the name; a line break ends them.
    const char* at = close + 1;
    // 1: a blank, 2: a line break, 0: part of a token.
    static constexpr auto kind = [] {
        std::array<uint8_t, 256> table{};
        table[' '] = table['\t'] = 1;
        table['\n'] = 2;
        return table;
    }();
    // The cast matters where char is signed: a byte from 0x80 up would otherwise index before the
    // table.
    const auto of = [](char c) { return kind[static_cast<unsigned char>(c)]; };
    const auto next = [&] {
        while (at < end && of(*at) == 1) ++at;
        const char* start = at;
        while (at < end && of(*at) == 0) ++at;
        return std::string_view(start, static_cast<size_t>(at - start));
    };
    // Fields 3 … 22 of proc(5): state, ppid, …, flags (9), minflt (10), majflt (12), utime (14),
    // stime (15), …, starttime (22).
    std::string_view tokens[20];
    // A token's index is its field number less 3: flags, field 9, is tokens[6] and starttime,
    // field 22, is tokens[19]. A text that ends earlier is refused here.
    for (std::string_view& token : tokens) {
        token = next();
        if (token.empty()) return std::nullopt;
    }
    auto ppid = wholeNumber<int32_t>(tokens[1]);
    auto threads = wholeNumber<int64_t>(tokens[17]);
    auto flags = wholeNumber<uint64_t>(tokens[6]);
    auto utime = wholeNumber<uint64_t>(tokens[11]);
    auto stime = wholeNumber<uint64_t>(tokens[12]);
    auto start = wholeNumber<uint64_t>(tokens[19]);
    auto minorFaults = wholeNumber<uint64_t>(tokens[7]);
    auto majorFaults = wholeNumber<uint64_t>(tokens[9]);
    if (!ppid || !flags || !utime || !stime || !start || !threads || !minorFaults || !majorFaults) return std::nullopt;
    constexpr uint64_t kPfKthread = 0x00200000;
    st.state = tokens[0].front();
    st.ppid = *ppid;
    st.threads = *threads;
    st.kernelThread = (*flags & kPfKthread) != 0;
    st.utime = *utime;
    st.stime = *stime;
    st.startTime = *start;
    st.faults = *minorFaults + *majorFaults;
    // Fields 23 and 24 come right after the loop's last token, so `next` simply goes on. They are
    // optional: without them the rest of the record still stands.
    if (const std::string_view vsize = next(); !vsize.empty()) {
        st.vsize = wholeNumber<uint64_t>(vsize);
        if (const std::string_view rss = next(); !rss.empty()) st.rssPages = wholeNumber<uint64_t>(rss);
    }
    return st;
}

std::optional<ProcSchedstat> parseProcSchedstat(std::string_view text) {
    // sum_exec_runtime run_delay pcount
    const auto runtime = takeU64(text);
    const auto delay = takeU64(text);
    const auto times = takeU64(text);
    // A kernel without this accounting prints only zeros. Taken as a reading, they would look
    // unchanged for ever, as if the process never ran.
    if (!runtime || !delay || !times || (*runtime == 0 && *times == 0)) return std::nullopt;
    return ProcSchedstat{*runtime, *times};
}

std::optional<ProcStatus> parseProcStatus(std::string_view text) {
    ProcStatus st;
    bool haveUid = false;
    int found = 0;
    forEachLine(text, [&](std::string_view line) {
        if (line.starts_with("Uid:")) {
            std::string_view rest = line.substr(4);
            auto real = takeU64(rest);
            auto effective = takeU64(rest);
            // The Uid line lists the real uid first and the effective one second; the real one
            // serves only when the second cannot be read. "Uid: 1000 0 0 0" gives 0.
            if (effective && *effective <= UINT32_MAX) {
                st.effectiveUid = static_cast<uint32_t>(*effective);
                haveUid = true;
            } else if (real && *real <= UINT32_MAX) {
                st.effectiveUid = static_cast<uint32_t>(*real);
                haveUid = true;
            }
            ++found;
        } else if (auto rss = valueAfter(line, "VmRSS:")) {
            st.vmRssKb = *rss;
            ++found;
        } else if (auto anon = valueAfter(line, "RssAnon:")) {
            st.rssAnonKb = *anon;
            ++found;
        } else if (auto swap = valueAfter(line, "VmSwap:")) {
            st.vmSwapKb = *swap;
            ++found;
        }
        // Stops once all four lines are found, sparing the rest of the text. Kernel threads have
        // no memory lines, so theirs is read to the end.
        return found < 4;
    });
    if (!haveUid) return std::nullopt;
    return st;
}

// Meant for comparing two readings, not for counting pages: the counters starting with "pgsteal"
// break the same pages down in several ways, so a page can be added more than once. Nullopt means
// that none of the counters was found.
std::optional<uint64_t> parseReclaimCount(std::string_view vmstat) {
    std::optional<uint64_t> sum;
    forEachLine(vmstat, [&](std::string_view line) {
        const size_t space = line.find(' ');
        const std::string_view key = line.substr(0, space);
        // Swapped in or out, to a device or to zswap; huge pages made of a process's small ones
        // (filling its gaps) or split again dropping their unused parts.
        static constexpr std::string_view kOthers[] = {"pswpin", "pswpout", "zswpin", "zswpout",
                                                      "thp_collapse_alloc", "thp_underused_split_page"};
        if (space == std::string_view::npos ||
            !(key.starts_with("pgsteal") || std::find(std::begin(kOthers), std::end(kOthers), key) != std::end(kOthers)))
            return true;
        std::string_view rest = line.substr(space);
        if (const auto v = takeU64(rest)) sum = sum.value_or(0) + *v;  // wraps like the counters
        return true;
    });
    return sum;
}

std::optional<ProcStatm> parseProcStatm(std::string_view text) {
    if (!takeU64(text)) return std::nullopt;  // size
    const auto resident = takeU64(text);
    const auto shared = takeU64(text);
    if (!resident || !shared) return std::nullopt;
    // Shared is capped at resident, so subtracting it from resident cannot wrap.
    return ProcStatm{*resident, std::min(*shared, *resident)};
}

std::optional<std::pair<uint64_t, uint64_t>> parseProcIo(std::string_view text) {
    std::optional<uint64_t> read, write;
    forEachLine(text, [&](std::string_view line) {
        // Matching at the start of the line keeps "cancelled_write_bytes:" from being taken for
        // "write_bytes:".
        if (auto v = valueAfter(line, "read_bytes:")) read = v;
        else if (auto w = valueAfter(line, "write_bytes:")) write = w;
        return !(read && write);
    });
    if (!read || !write) return std::nullopt;
    return std::pair{*read, *write};
}

uint64_t ticksToNanos(uint64_t ticks, uint64_t ticksPerSecond) {
    if (ticksPerSecond == 0) return 0;
    constexpr uint64_t nanosPerSecond = 1'000'000'000;
    // Whole seconds and the remainder are converted apart, as multiplying all the ticks by a
    // billion first would overflow much sooner. 250 ticks at 100 per second give 2 s plus 50 ×
    // 1,000,000,000 / 100, so 2,500,000,000 ns.
    return ticks / ticksPerSecond * nanosPerSecond + ticks % ticksPerSecond * nanosPerSecond / ticksPerSecond;
}

// ---- devices -------------------------------------------------------------------------------------

std::vector<NetDevLine> parseNetDev(std::string_view text) {
    std::vector<NetDevLine> result;
    forEachLine(text, [&](std::string_view line) {
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos) return true;  // the two header lines
        const std::string_view name = trim(line.substr(0, colon));
        if (name.empty() || name.find('/') != std::string_view::npos || name.front() == '.') return true;
        std::string_view rest = line.substr(colon + 1);
        uint64_t v[9];
        for (uint64_t& n : v) {
            auto x = takeU64(rest);
            if (!x) return true;  // too few counters: skip the line
            n = *x;
        }
        // The receive side has eight columns, so v[0] is the bytes received and v[8], the first of
        // the send side, the bytes sent.
        result.push_back({std::string(name), v[0], v[8]});
        return true;
    });
    return result;
}

std::optional<uint64_t> parseTcpSegments(std::string_view snmp) {
    std::optional<std::string_view> names;
    std::optional<uint64_t> in;
    std::optional<uint64_t> out;
    forEachLine(snmp, [&](std::string_view line) {
        if (!line.starts_with("Tcp:")) return true;
        line.remove_prefix(4);
        // The first "Tcp:" line holds the column names and the second the values. Pairing them by
        // position finds the two counters wherever the kernel puts them.
        if (!names) {
            names = line;
            return true;
        }
        // The values line: each counter under its name (some, like MaxConn, may be negative).
        std::string_view name = *names;
        for (std::string_view value = line;;) {
            const std::string_view key = takeToken(name);
            std::string_view field = takeToken(value);
            if (key.empty() || field.empty()) break;
            if (key == "InSegs") in = takeU64(field);
            if (key == "OutSegs") out = takeU64(field);
        }
        return false;
    });
    if (!in || !out) return std::nullopt;
    return *in + *out;  // wraps like the counters
}

std::optional<unsigned> parseHexFlags(std::string_view text) {
    text = trim(text);
    // from_chars does not accept a "0x" prefix even in base 16, so "0x1003" has to become "1003"
    // first.
    if (text.starts_with("0x") || text.starts_with("0X")) text.remove_prefix(2);
    if (text.empty()) return std::nullopt;
    unsigned value = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
    return value;
}

std::vector<DiskStatsLine> parseDiskStats(std::string_view text) {
    std::vector<DiskStatsLine> result;
    forEachLine(text, [&](std::string_view line) {
        std::string_view rest = line;
        if (!takeU64(rest) || !takeU64(rest)) return true;  // major, minor
        const std::string_view name = takeToken(rest);
        if (name.empty()) return true;
        // reads, reads merged, sectors read, ms reading, writes, writes merged, sectors written
        uint64_t v[7];
        for (uint64_t& n : v) {
            auto x = takeU64(rest);
            if (!x) return true;
            n = *x;
        }
        // Both figures are in sectors, not bytes. A line with fewer than seven counters has been
        // skipped above.
        result.push_back({std::string(name), v[2], v[6]});
        return true;
    });
    return result;
}

}  // namespace platform::procfs
