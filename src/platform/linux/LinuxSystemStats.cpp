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

LinuxSystemStats::LinuxSystemStats(const std::filesystem::path& root) : root_(root) {}

std::optional<CpuTicks> LinuxSystemStats::cpuTicks() {
    auto text = readFile(root_("/proc/stat"));
    if (!text) return std::nullopt;
    return parseCpuTicks(*text);
}

uint64_t LinuxSystemStats::zramBytes() const {
    uint64_t total = 0;
    const std::string blockDir = root_("/sys/block");
    DIR* dir = ::opendir(blockDir.c_str());
    if (!dir) return 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (!name.starts_with("zram")) continue;
        if (auto text = readFile(blockDir + "/" + std::string(name) + "/mm_stat"))
            total += parseZramMemUsed(*text).value_or(0);
    }
    ::closedir(dir);
    return total;
}

std::optional<VmPageCounts> LinuxSystemStats::vmPageCounts() {
    auto text = readFile(root_("/proc/meminfo"));
    if (!text) return std::nullopt;
    const MemInfo info = parseMemInfo(*text);
    if (!info.memTotal || !info.memAvailable) return std::nullopt;
    return pageCounts(info, zramBytes(), pageSize());
}

uint64_t LinuxSystemStats::pageSize() {
    const long size = ::sysconf(_SC_PAGESIZE);
    return size > 0 ? static_cast<uint64_t>(size) : 0;
}

uint64_t LinuxSystemStats::physicalMemoryBytes() {
    auto text = readFile(root_("/proc/meminfo"));
    if (!text) return 0;
    return parseMemInfo(*text).memTotal.value_or(0) * 1024;
}

std::optional<SwapUsage> LinuxSystemStats::swapUsage() {
    auto text = readFile(root_("/proc/meminfo"));
    if (!text) return std::nullopt;
    const MemInfo info = parseMemInfo(*text);
    if (!info.swapTotal || !info.swapFree) return std::nullopt;
    SwapUsage swap;
    swap.totalBytes = *info.swapTotal * 1024;
    swap.freeBytes = std::min(*info.swapFree, *info.swapTotal) * 1024;
    swap.usedBytes = swap.totalBytes - swap.freeBytes;
    return swap;
}

std::optional<PressureLevel> LinuxSystemStats::memoryPressure() {
    std::optional<Psi> psi;
    if (auto text = readFile(root_("/proc/pressure/memory"))) psi = parsePsi(*text);
    std::optional<double> available;
    if (auto text = readFile(root_("/proc/meminfo"))) {
        const MemInfo info = parseMemInfo(*text);
        if (info.memTotal && info.memAvailable && *info.memTotal > 0)
            available = static_cast<double>(*info.memAvailable) / static_cast<double>(*info.memTotal);
    }
    return pressureLevel(psi, available);
}

std::optional<LoadAverages> LinuxSystemStats::loadAverages() {
    auto text = readFile(root_("/proc/loadavg"));
    if (!text) return std::nullopt;
    return parseLoadAvg(*text);
}

std::optional<FileSystemStats> LinuxSystemStats::fileSystem(const QString& path) {
    std::string rel = path.toStdString();
    if (rel.empty() || rel.front() != '/') rel.insert(rel.begin(), '/');
    struct statvfs info {};
    if (::statvfs(root_(rel).c_str(), &info) != 0) return std::nullopt;
    const uint64_t unit = info.f_frsize ? info.f_frsize : info.f_bsize;
    FileSystemStats fs;
    fs.totalBytes = static_cast<uint64_t>(info.f_blocks) * unit;
    fs.freeBytes = static_cast<uint64_t>(info.f_bfree) * unit;
    fs.availableBytes = static_cast<uint64_t>(info.f_bavail) * unit;
    return fs;
}

QString LinuxSystemStats::hostName() {
    for (const char* rel : {"/proc/sys/kernel/hostname", "/etc/hostname"}) {
        if (auto text = readFile(root_(rel))) {
            std::string_view name = trim(*text);
            name = name.substr(0, name.find('\n'));
            if (!name.empty()) return toQString(name);
        }
    }
    return root_.isLive() ? QSysInfo::machineHostName() : QString();
}

namespace {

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
    if (root_.isLive() && !hasOsRelease(root_)) {
        const QString type = QSysInfo::productType();
        if (!type.isEmpty() && type != u"unknown") return type;
    }
    return QStringLiteral("Linux");
}

QString LinuxSystemStats::osVersion() {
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
    if (auto text = readFile(root_("/proc/stat"))) {
        if (const int n = countCpuLines(*text); n > 0) return n;
    }
    if (root_.isLive()) {
        const long n = ::sysconf(_SC_NPROCESSORS_ONLN);
        if (n > 0) return static_cast<int>(n);
    }
    return 1;
}

}  // namespace platform
