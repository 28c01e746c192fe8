// Texts polled through a kept descriptor: each reading is the file as it is now, a descriptor that
// stopped reading is opened afresh, and the sources that poll this way see every change.

#include "platform/linux/KeptFile.h"
#include "platform/linux/LinuxDeviceStats.h"
#include "platform/linux/LinuxSystemStats.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <sys/prctl.h>

#include <filesystem>
#include <fstream>

using namespace platform;
using procfs::KeptFile;

namespace {

// Rewrites the file in place, as the kernel's texts change: the same file, new content.
void overwrite(const std::string& path, const std::string& text) {
    // Truncating keeps the inode, so a descriptor already open sees the new text; removing and
    // recreating the file would leave it on the old one.
    std::ofstream(path, std::ios::trunc) << text;
}

std::string copyOfFixture(const QTemporaryDir& dir, const char* name) {
    const std::string root = dir.path().toStdString() + "/" + name;
    // Links stay links, because a device is told to be virtual by the path it lies under, which a
    // copy of the link's target would lose.
    std::filesystem::copy(VANTORIX_FIXTURES "/platform/" + std::string(name), root,
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks);
    return root;
}

}  // namespace

TEST(KeptFile, TheKernelWritesTheTextAfreshForEachReading) {
    char before[16] = {};
    ASSERT_EQ(::prctl(PR_GET_NAME, before), 0);
    // thread-self is the calling thread, the one whose name PR_SET_NAME changes; the newline
    // expected below is added by the kernel.
    KeptFile comm("/proc/thread-self/comm");
    ::prctl(PR_SET_NAME, "kept-first");
    EXPECT_EQ(comm.read(), "kept-first\n");
    ::prctl(PR_SET_NAME, "kept-second");
    EXPECT_EQ(comm.read(), "kept-second\n");
    ::prctl(PR_SET_NAME, before);
}

TEST(KeptFile, ReadsLongTextsWholeAndSharesARecentReading) {
    QTemporaryDir dir;
    const std::string path = dir.path().toStdString() + "/list";
    // More than two pages of 4096 bytes, so a reading that stopped after one page would come up
    // short.
    const std::string longText(10000, 'x');
    overwrite(path, longText);
    KeptFile file(path);
    EXPECT_EQ(file.read(), longText);

    overwrite(path, "short\n");
    // The last reading is younger than an hour, so its text is returned although the file has
    // changed; an age of 0 forces a new reading. That one must also drop the rest of the 10000
    // bytes.
    EXPECT_EQ(file.readRecent(std::chrono::hours(1)), longText);
    EXPECT_EQ(file.readRecent(std::chrono::milliseconds(0)), "short\n");
    EXPECT_EQ(file.read(), "short\n");
}

TEST(KeptFile, ADescriptorThatStoppedReadingIsOpenedAfresh) {
    QTemporaryDir dir;
    const std::string path = dir.path().toStdString() + "/node";
    KeptFile file(path);
    EXPECT_FALSE(file.read());  // not there yet

    std::filesystem::create_directory(path);  // there, but not a text
    // A directory can be opened read-only but not read, so the open succeeds and the reading
    // fails; the second call checks that the failure repeats.
    EXPECT_FALSE(file.read());
    EXPECT_FALSE(file.read());

    std::filesystem::remove(path);
    overwrite(path, "1\n");
    // The path now names a different file, so only a fresh open can find this text.
    EXPECT_EQ(file.read(), "1\n");
}

TEST(KeptFile, SourcesThatPollSeeEveryChange) {
    QTemporaryDir dir;
    const std::string root = copyOfFixture(dir, "desktop");
    LinuxSystemStats system(root);
    LinuxDeviceStats devices(root);
    // Read once before anything changes, so that whatever the sources keep holds the old values.
    const auto ticks = system.cpuTicks();
    const auto nics = devices.networkInterfaces();
    const auto disks = devices.blockDevices();
    ASSERT_TRUE(ticks);
    ASSERT_EQ(nics.size(), 4u);
    ASSERT_EQ(disks.size(), 2u);

    // A moment later: more ticks, more bytes, eth0 down.
    overwrite(root + "/proc/stat", "cpu  20000 0 0 0 0 0 0 0 0 0\ncpu0 20000 0 0 0 0 0 0 0 0 0\n");
    // veth1a2b3c and docker0 are left out here and nothing else of theirs is removed: the later
    // count of 2 shows that the list follows this file.
    overwrite(root + "/proc/net/dev",
              "Inter-|   Receive |  Transmit\n"
              " face |bytes packets errs drop fifo frame compressed multicast|bytes packets\n"
              "    lo: 200 1 0 0 0 0 0 0 300 1 0 0 0 0 0 0\n"
              "  eth0: 4000 1 0 0 0 0 0 0 5000 1 0 0 0 0 0 0\n");
    // The IFF_UP bit (0x1) and the IFF_LOOPBACK bit (0x8) are both clear in 0x1002, hence the
    // first two false values expected for eth0.
    overwrite(root + "/sys/class/net/eth0/flags", "0x1002\n");
    overwrite(root + "/proc/diskstats", "   8       0 sda 1 0 100 0 1 0 200 0 0 0 0 0 0 0 0 0 0\n");

    const auto later = system.cpuTicks();
    ASSERT_TRUE(later);
    EXPECT_EQ(later->user, 20000u);
    const auto laterNics = devices.networkInterfaces();
    ASSERT_EQ(laterNics.size(), 2u);
    EXPECT_EQ(laterNics[1], (NetworkInterface{"eth0", false, false, true, 4000, 5000}));
    // Sectors become bytes: 100 * 512 = 51200 read and 200 * 512 = 102400 written. nvme0n1 is gone
    // with its line.
    EXPECT_EQ(devices.blockDevices(), (std::vector<BlockDevice>{{"sda", 100ull * 512, 200ull * 512}}));
}
