// LinuxDeviceStats on the fixture trees: interface counters and flags, whole physical disks only.

#include "platform/linux/LinuxDeviceStats.h"

#include <gtest/gtest.h>

using namespace platform;

namespace {
// VANTORIX_FIXTURES must be a string literal, as it is joined to the next one at compile time.
const std::string kRoot = VANTORIX_FIXTURES "/platform/";
}

TEST(LinuxDeviceStats, InterfacesWithFlagsAndDevice) {
    LinuxDeviceStats devices(kRoot + "desktop");
    const auto nics = devices.networkInterfaces();
    ASSERT_EQ(nics.size(), 4u);
    // name, up, loopback, physical, in, out
    EXPECT_EQ(nics[0], (NetworkInterface{"lo", true, true, false, 123456, 123456}));
    EXPECT_EQ(nics[1], (NetworkInterface{"eth0", true, false, true, 987654321, 12345678}));
    // Up but not physical: the two values are independent, as eth0 in the next test shows the
    // other way round.
    EXPECT_EQ(nics[2], (NetworkInterface{"veth1a2b3c", true, false, false, 5000, 6000}));
    EXPECT_EQ(nics[3], (NetworkInterface{"docker0", false, false, false, 0, 0}));
}

TEST(LinuxDeviceStats, UnreadableFlagsMeanNeitherUpNorLoopback) {
    LinuxDeviceStats devices(kRoot + "server");
    const auto nics = devices.networkInterfaces();
    ASSERT_EQ(nics.size(), 2u);
    // Only the two values taken from the flags fall back to false; the physical mark and the byte
    // counts remain. A caller cannot tell this from an interface that is down.
    EXPECT_EQ(nics[1], (NetworkInterface{"eth0", false, false, true, 5000, 7000}));
}

TEST(LinuxDeviceStats, WholePhysicalDisksOnly) {
    LinuxDeviceStats devices(kRoot + "desktop");
    const auto disks = devices.blockDevices();
    // Not sda1/nvme0n1p1 (partitions: not in /sys/block), not loop0/dm-0/zram0 (under /devices/virtual/).
    ASSERT_EQ(disks.size(), 2u);
    // diskstats counts in units of 512 bytes whatever the disk's own block size: 20000 * 512 =
    // 10240000 bytes read.
    EXPECT_EQ(disks[0], (BlockDevice{"sda", 20000ull * 512, 40000ull * 512}));
    EXPECT_EQ(disks[1], (BlockDevice{"nvme0n1", 60000ull * 512, 80000ull * 512}));
}

TEST(LinuxDeviceStats, MalformedFilesGiveEmptyLists) {
    LinuxDeviceStats devices(kRoot + "broken");
    EXPECT_TRUE(devices.networkInterfaces().empty());
    EXPECT_TRUE(devices.blockDevices().empty());
}

TEST(LinuxDeviceStats, MissingFilesGiveEmptyLists) {
    LinuxDeviceStats server(kRoot + "server");  // no /proc/diskstats
    // The same tree lists two interfaces above, so a missing diskstats empties only the disk list.
    EXPECT_TRUE(server.blockDevices().empty());
    // Building on a root that does not exist succeeds; the absence shows only as empty lists.
    LinuxDeviceStats none(kRoot + "no-such-machine");
    EXPECT_TRUE(none.networkInterfaces().empty());
    EXPECT_TRUE(none.blockDevices().empty());
}
