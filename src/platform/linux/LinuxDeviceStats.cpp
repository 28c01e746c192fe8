/*
 * Turns the kernel's network and disk counters into one record per interface or whole disk, in the
 * order of the counter file. Each call reads its counter file before taking the mutex, and gives
 * an empty list when that read fails. Under the mutex it adds what sysfs says of the device:
 * interface flags are read afresh, while the answer to whether a device is hardware is kept by
 * name until the shared timer empties the maps.
 */
#include "platform/linux/LinuxDeviceStats.h"

#include "platform/linux/ProcText.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>

namespace platform {

using namespace procfs;

namespace {

constexpr unsigned kIffUp = 0x1;
constexpr unsigned kIffLoopback = 0x8;

// Looks at the entry itself rather than its target, so a dangling link still counts as existing.
// Failure of any kind, a refused permission included, reads as absent.
bool existsNoFollow(const std::string& path) {
    struct stat st {};
    return ::fstatat(AT_FDCWD, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

}  // namespace

LinuxDeviceStats::LinuxDeviceStats(const std::filesystem::path& root)
    : root_(root),
      netDev_(root_("/proc/net/dev")),
      diskStats_(root_("/proc/diskstats")) {}

// One timer serves both public calls, so whichever finds it due must empty all three maps, not
// just its own. This also drops the kept files of interfaces that have gone.
void LinuxDeviceStats::forgetNowAndThen() {
    if (!forget_.due()) return;
    interfaceFlags_.clear();
    physicalInterfaces_.clear();
    physicalDisks_.clear();
}

std::vector<NetworkInterface> LinuxDeviceStats::networkInterfaces() {
    std::vector<NetworkInterface> result;
    auto text = netDev_.read();
    if (!text) return result;
    const auto lines = parseNetDev(*text);
    result.reserve(lines.size());
    std::lock_guard guard(mutex_);
    forgetNowAndThen();
    for (const NetDevLine& line : lines) {
        const auto dir = [&] { return root_("/sys/class/net/") + line.name; };
        // An interface's flags change (up, down), so they are read each time, through a kept
        // descriptor.
        auto& flagsFile = interfaceFlags_[line.name];
        // The lookup above inserts a null pointer for a name not in the map, so the file object is
        // made once and then reused until the maps are emptied.
        if (!flagsFile) flagsFile = std::make_unique<KeptFile>(dir() + "/flags");
        unsigned flags = 0;
        if (auto flagText = flagsFile->read()) flags = parseHexFlags(*flagText).value_or(0);
        // try_emplace leaves a known answer alone and reports an insertion only for a new name;
        // the false is a placeholder that the next line replaces.
        const auto [physical, added] = physicalInterfaces_.try_emplace(line.name, false);
        if (added) physical->second = existsNoFollow(dir() + "/device");
        NetworkInterface nic;
        nic.name = QString::fromStdString(line.name);
        nic.isUp = (flags & kIffUp) != 0;
        nic.isLoopback = (flags & kIffLoopback) != 0;
        nic.isPhysical = physical->second;
        nic.bytesIn = line.bytesIn;
        nic.bytesOut = line.bytesOut;
        result.push_back(std::move(nic));
    }
    return result;
}

bool LinuxDeviceStats::isPhysicalDisk(const std::string& name) const {
    if (name.empty() || name.front() == '.') return false;
    // sysfs spells "/" in a device name as "!" (cciss/c0d0 is /sys/block/cciss!c0d0).
    std::string sysName = name;
    std::replace(sysName.begin(), sysName.end(), '/', '!');
    const std::string entry = root_("/sys/block/") + sysName;
    struct stat st {};
    if (::fstatat(AT_FDCWD, entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;  // partition or gone
    if (!S_ISLNK(st.st_mode)) return true;
    char target[PATH_MAX];
    const ssize_t n = ::readlink(entry.c_str(), target, sizeof target);
    // readlink adds no terminator, and a completely filled buffer may hold a cut-off target. A
    // link that cannot be read in full counts as physical.
    if (n <= 0 || static_cast<size_t>(n) >= sizeof target) return true;
    return std::string_view(target, static_cast<size_t>(n)).find("/devices/virtual/") == std::string_view::npos;
}

std::vector<BlockDevice> LinuxDeviceStats::blockDevices() {
    std::vector<BlockDevice> result;
    auto text = diskStats_.read();
    if (!text) return result;
    std::lock_guard guard(mutex_);
    forgetNowAndThen();
    for (const DiskStatsLine& line : parseDiskStats(*text)) {
        const auto [physical, added] = physicalDisks_.try_emplace(line.name, false);
        if (added) physical->second = isPhysicalDisk(line.name);
        // Partitions and virtual disks are remembered as false too, so on later refreshes they
        // cost a map lookup and no sysfs call.
        if (!physical->second) continue;
        // The kernel counts these sectors in units of 512 bytes whatever the disk's own block
        // size: 2048 sectors are 1048576 bytes.
        result.push_back({QString::fromStdString(line.name), line.sectorsRead * 512, line.sectorsWritten * 512});
    }
    return result;
}

}  // namespace platform
