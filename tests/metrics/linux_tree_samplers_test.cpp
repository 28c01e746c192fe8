// The samplers on the Linux readers of a captured machine: a laptop whose Wi-Fi is busy, whose wired
// port comes up between the two readings, with Docker bridges, loop and device-mapper disks around.

#include "metrics/DiskIOSampler.h"
#include "metrics/EngineSamplers.h"
#include "platform/linux/LinuxPlatform.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <filesystem>

namespace {

namespace fs = std::filesystem;
using Clock = EngineSamplerState::Clock;

class LinuxTreeSampling : public testing::Test {
protected:
    QTemporaryDir dir;
    fs::path root;

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        root = fs::path(dir.path().toStdString()) / "machine";
        fs::copy(fs::path(VANTORIX_FIXTURES) / "metrics" / "laptop", root,
                 fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    }
    // Ten seconds later: the files that changed.
    void advance() {
        fs::copy(fs::path(VANTORIX_FIXTURES) / "metrics" / "laptop-later", root,
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    }
};

TEST_F(LinuxTreeSampling, RatesBetweenTwoReadings) {
    platform::LinuxPlatform machine(root);
    const platform::Platform view = machine.view();
    EngineSamplerState state;
    state.sleep = [](std::chrono::microseconds) {};
    DiskIOSampler io(*machine.devices);
    const Clock::time_point t0 = Clock::now();

    const CPUSnapshot idle = ZQViviviEngine::collectCPU(view, state);  // both first readings alike
    EXPECT_EQ(idle.percent, 0);
    EXPECT_EQ(ZQViviviEngine::sampleNetwork(view, state, t0).rate, NetRate::zero);
    EXPECT_EQ(io.sample(t0), DiskIORate::zero);

    advance();
    const CPUSnapshot cpu = ZQViviviEngine::collectCPU(view, state);
    EXPECT_EQ(cpu.cores, 4);
    EXPECT_EQ(cpu.load1, 2.5);
    EXPECT_EQ(cpu.load15, 1.2);
    // iowait counts as idle; irq and softirq as system.
    EXPECT_DOUBLE_EQ(cpu.percent, 60);
    EXPECT_DOUBLE_EQ(cpu.userPercent, 30);
    EXPECT_DOUBLE_EQ(cpu.sysPercent, 20);

    // Only the Wi-Fi counts: the wired port just came up, loopback, bridge and veth are not devices.
    const NetworkSample net = ZQViviviEngine::sampleNetwork(view, state, t0 + std::chrono::seconds(10));
    EXPECT_EQ(net.rate, (NetRate{100000, 20000}));
    EXPECT_EQ(net.history.buckets.size(), 1u);

    // Only the whole NVMe disk: no partitions, no loop or device-mapper devices.
    const DiskIORate disk = io.sample(t0 + std::chrono::seconds(10));
    EXPECT_DOUBLE_EQ(disk.readBytesPerSec, 1048576);
    EXPECT_DOUBLE_EQ(disk.writeBytesPerSec, 104857.6);
}

TEST_F(LinuxTreeSampling, MemoryAndDiskSpace) {
    platform::LinuxPlatform machine(root);
    const MemorySnapshot mem = ZQViviviEngine::collectMemory(machine.view());
    EXPECT_DOUBLE_EQ(mem.totalGB, 16);
    EXPECT_DOUBLE_EQ(mem.usedGB, 10);  // MemTotal - MemAvailable
    EXPECT_DOUBLE_EQ(mem.wiredGB, 0.5);
    EXPECT_DOUBLE_EQ(mem.compressedMB, 256);
    EXPECT_DOUBLE_EQ(mem.usedPercent, 62.5);
    EXPECT_DOUBLE_EQ(mem.swapTotalGB, 8);
    EXPECT_DOUBLE_EQ(mem.swapUsedGB, 1);
    EXPECT_EQ(mem.pressure, MemoryPressureLevel::warning);  // PSI some avg10 12.5

    // The tree lives on a real file system, so only the shape can be checked.
    DiskIOSampler io(*machine.devices);
    const DiskSnapshot disk = ZQViviviEngine::collectDisk(machine.view(), io);
    EXPECT_EQ(disk.dataPath, QStringLiteral("/"));
    EXPECT_GT(disk.totalGB, 0);
    // Used as df counts it: the root reserve is in neither figure.
    EXPECT_LE(disk.usedGB + disk.freeGB, disk.totalGB * (1 + 1e-9));
    EXPECT_GE(disk.percent, 0);
    EXPECT_LE(disk.percent, 100);
}

}  // namespace
