/*
 * Answers questions about CPU, memory, load, disks and the machine's identity by reading small
 * text files under root_ and passing the text to the parsers in procfs. Files polled often go
 * through kept readers, while the identity files are read afresh at each call. A value that can't
 * be read comes back absent, empty or 0, and Qt or sysconf fills in for a host name, system name,
 * version or processor count only when root_ is the live system. mutex_ covers the zram list and
 * the processor count, so zramBytes must not be called with it held.
 */
#include "platform/linux/LinuxSystemStats.h"

#include "platform/linux/ProcText.h"

#include <QSysInfo>
#include <dirent.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>

namespace platform {

using namespace procfs;

namespace {

QString toQString(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

}  // namespace

namespace {

// Readers of one report (memory, swap, pressure) come within a few milliseconds of each other.
constexpr std::chrono::milliseconds kOneReport{250};

}  // namespace

LinuxSystemStats::LinuxSystemStats(const std::filesystem::path& root)
    : root_(root),
      stat_(root_("/proc/stat")),
      memInfo_(root_("/proc/meminfo")),
      pressure_(root_("/proc/pressure/memory")),
      loadAvg_(root_("/proc/loadavg")) {}

// The readers of meminfo all come through here, so figures asked for together can rest on one
// text.
std::optional<std::string> LinuxSystemStats::memInfoText() { return memInfo_.readRecent(kOneReport); }

std::optional<CpuTicks> LinuxSystemStats::cpuTicks() {
    // Always read now: two readings a moment apart measure the time between them.
    auto text = stat_.read();
    if (!text) return std::nullopt;
    return parseCpuTicks(*text);
}

// The device list is rebuilt only when its timer is due, but each device's usage is read at every
// call.
uint64_t LinuxSystemStats::zramBytes() {
    std::lock_guard guard(mutex_);
    if (listZram_.due()) {
        // Cleared before the directory is opened: if that fails, the list stays empty and the
        // total is 0 until the timer is next due.
        zramStats_.clear();
        const std::string blockDir = root_("/sys/block");
        if (DIR* dir = ::opendir(blockDir.c_str())) {
            while (const dirent* entry = ::readdir(dir)) {
                const std::string_view name = entry->d_name;
                if (name.starts_with("zram"))
                    zramStats_.push_back(std::make_unique<KeptFile>(blockDir + "/" + std::string(name) + "/mm_stat"));
            }
            ::closedir(dir);
        }
    }
    uint64_t total = 0;
    // A device whose mm_stat can't be read or parsed adds 0 instead of failing the whole sum.
    for (const auto& stats : zramStats_)
        if (auto text = stats->read()) total += parseZramMemUsed(*text).value_or(0);
    return total;
}

std::optional<VmPageCounts> LinuxSystemStats::vmPageCounts() {
    auto text = memInfoText();
    if (!text) return std::nullopt;
    const MemInfo info = parseMemInfo(*text);
    // Counts made from half the figures would mislead, so both are required before the zram
    // devices are read.
    if (!info.memTotal || !info.memAvailable) return std::nullopt;
    return pageCounts(info, zramBytes(), pageSize());
}

// Comes from the running kernel whatever the root is; 0 when sysconf gives no size.
uint64_t LinuxSystemStats::pageSize() {
    const long size = ::sysconf(_SC_PAGESIZE);
    return size > 0 ? static_cast<uint64_t>(size) : 0;
}

uint64_t LinuxSystemStats::physicalMemoryBytes() {
    auto text = memInfoText();
    if (!text) return 0;
    // meminfo counts in units of 1024 bytes: 16384000 there becomes 16777216000 bytes. A result of
    // 0 means unknown.
    return parseMemInfo(*text).memTotal.value_or(0) * 1024;
}

std::optional<SwapUsage> LinuxSystemStats::swapUsage() {
    auto text = memInfoText();
    if (!text) return std::nullopt;
    const MemInfo info = parseMemInfo(*text);
    // A machine without swap still reports a total of 0, which yields a usage of zeros; absent
    // means the fields were missing.
    if (!info.swapTotal || !info.swapFree) return std::nullopt;
    SwapUsage swap;
    swap.totalBytes = *info.swapTotal * 1024;
    // Capped at the total so that the unsigned subtraction below can't wrap: a total of 1000 with
    // 1200 free counts as 1000 free and 0 used.
    swap.freeBytes = std::min(*info.swapFree, *info.swapTotal) * 1024;
    swap.usedBytes = swap.totalBytes - swap.freeBytes;
    return swap;
}

// The two inputs are gathered independently, and either may be absent: a kernel without pressure
// accounting has no such file, and the available share still reaches pressureLevel.
std::optional<PressureLevel> LinuxSystemStats::memoryPressure() {
    std::optional<Psi> psi;
    if (auto text = pressure_.read()) psi = parsePsi(*text);
    std::optional<double> available;
    if (auto text = memInfoText()) {
        const MemInfo info = parseMemInfo(*text);
        // The check for a total above 0 keeps the division defined. With 4000000 available of
        // 16000000 the share is 0.25.
        if (info.memTotal && info.memAvailable && *info.memTotal > 0)
            available = static_cast<double>(*info.memAvailable) / static_cast<double>(*info.memTotal);
    }
    return pressureLevel(psi, available);
}

std::optional<LoadAverages> LinuxSystemStats::loadAverages() {
    auto text = loadAvg_.read();
    if (!text) return std::nullopt;
    return parseLoadAvg(*text);
}

std::optional<FileSystemStats> LinuxSystemStats::fileSystem(const QString& path) {
    std::string rel = path.toStdString();
    // Makes the path absolute before it is put under the root: "home" becomes "/home", and an
    // empty path becomes "/".
    if (rel.empty() || rel.front() != '/') rel.insert(rel.begin(), '/');
    struct statvfs info {};
    if (::statvfs(root_(rel).c_str(), &info) != 0) return std::nullopt;
    // statvfs counts blocks in f_frsize units, with f_bsize standing in where that is 0. At 4096
    // bytes, 1000 blocks make 4096000.
    const uint64_t unit = info.f_frsize ? info.f_frsize : info.f_bsize;
    FileSystemStats fs;
    fs.totalBytes = static_cast<uint64_t>(info.f_blocks) * unit;
    fs.freeBytes = static_cast<uint64_t>(info.f_bfree) * unit;
    // Leaves out the blocks reserved for privileged users, so it can be lower than freeBytes.
    fs.availableBytes = static_cast<uint64_t>(info.f_bavail) * unit;
    return fs;
}

QString LinuxSystemStats::hostName() {
    for (const char* rel : {"/proc/sys/kernel/hostname", "/etc/hostname"}) {
        if (auto text = readFile(root_(rel))) {
            std::string_view name = trim(*text);
            // Keeps the first line only; without a line break find returns npos and the whole name
            // stays.
            name = name.substr(0, name.find('\n'));
            if (!name.empty()) return toQString(name);
        }
    }
    // Under another root the running machine's name would be the wrong answer, so the result is
    // empty.
    return root_.isLive() ? QSysInfo::machineHostName() : QString();
}

namespace {

// Keys are tried in the order given, so callers put the preferred one first.
std::optional<std::string> osRelease(const RootPath& root, std::initializer_list<std::string_view> keys) {
    for (const char* rel : {"/etc/os-release", "/usr/lib/os-release"}) {
        auto text = readFile(root(rel));
        if (!text) continue;
        for (std::string_view key : keys)
            if (auto value = osReleaseValue(*text, key)) return value;
        return std::nullopt;  // the first file found decides
    }
    return std::nullopt;
}

bool hasOsRelease(const RootPath& root) {
    return ::access(root("/etc/os-release").c_str(), R_OK) == 0 ||
           ::access(root("/usr/lib/os-release").c_str(), R_OK) == 0;
}

}  // namespace

QString LinuxSystemStats::osName() {
    if (auto name = osRelease(root_, {"NAME", "PRETTY_NAME"})) return toQString(*name);
    // An os-release that merely lacks a name does not lead to Qt; the name is then "Linux".
    if (root_.isLive() && !hasOsRelease(root_)) {
        const QString type = QSysInfo::productType();
        if (!type.isEmpty() && type != u"unknown") return type;
    }
    return QStringLiteral("Linux");
}

QString LinuxSystemStats::osVersion() {
    // A distribution may give no version, as rolling ones do. The result is then empty, since the
    // kernel's version beside the distribution's name would be misleading.
    if (hasOsRelease(root_)) {
        auto version = osRelease(root_, {"VERSION_ID", "VERSION"});
        return version ? toQString(*version) : QString();
    }
    // Without os-release the name is "Linux" and the version the kernel's.
    if (auto text = readFile(root_("/proc/sys/kernel/osrelease"))) {
        const std::string_view release = trim(*text);
        if (!release.empty()) return toQString(release);
    }
    return root_.isLive() ? QSysInfo::kernelVersion() : QString();
}

double LinuxSystemStats::uptimeSeconds() {
    auto text = readFile(root_("/proc/uptime"));
    if (!text) return 0;
    return parseUptime(*text).value_or(0);
}

int LinuxSystemStats::processorCount() {
    // Asked at every refresh; processors come and go far more rarely.
    std::lock_guard guard(mutex_);
    // Until the timer is due the last count is returned, even one that came from a fallback.
    if (!countProcessors_.due() && processorCount_) return *processorCount_;
    int count = 0;
    if (auto text = stat_.read()) count = countCpuLines(*text);
    if (count <= 0 && root_.isLive()) {
        const long n = ::sysconf(_SC_NPROCESSORS_ONLN);
        if (n > 0) count = static_cast<int>(n);
    }
    // At least 1, so a caller may divide by the count even when nothing could be read.
    processorCount_ = std::max(count, 1);
    return *processorCount_;
}

}  // namespace platform
