#include "metrics/DiskIOSampler.h"
#include "metrics/EngineSamplers.h"
#include "platform/fake/FakePlatform.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using platform::CpuTicks;
constexpr uint64_t kGiB = 1024ull * 1024 * 1024;

class CpuSampling : public testing::Test {
protected:
    platform::FakePlatform fake;
    EngineSamplerState state;
    std::vector<std::chrono::microseconds> sleeps;

    CpuSampling() {
        fake.system->setProcessorCount(8);
        fake.system->setLoadAverages(platform::LoadAverages{{1.5, 1.25, 1.0}});
        state.sleep = [this](std::chrono::microseconds pause) { sleeps.push_back(pause); };
    }
    CPUSnapshot collect() { return ZQViviviEngine::collectCPU(fake.view(), state); }
    // The first call of a state: the second reading is the one taken after the pause.
    CPUSnapshot collectFirst(CpuTicks first, std::optional<CpuTicks> second) {
        fake.system->setCpuTicks(first);
        state.sleep = [this, second](std::chrono::microseconds pause) {
            sleeps.push_back(pause);
            fake.system->setCpuTicks(second);
        };
        return collect();
    }
};

TEST_F(CpuSampling, FirstCallTakesTwoReadings150msApart) {
    const CPUSnapshot cpu = collectFirst({100, 100, 100, 100}, CpuTicks{110, 110, 160, 120});
    EXPECT_EQ(sleeps, (std::vector<std::chrono::microseconds>{std::chrono::microseconds(150000)}));
    EXPECT_EQ(fake.system->cpuTicksCalls(), 2);
    EXPECT_DOUBLE_EQ(cpu.percent, 40);
    EXPECT_DOUBLE_EQ(cpu.userPercent, 10);
    EXPECT_DOUBLE_EQ(cpu.sysPercent, 10);
    EXPECT_EQ(cpu.cores, 8);
    EXPECT_EQ(cpu.load1, 1.5);
    EXPECT_EQ(cpu.load5, 1.25);
    EXPECT_EQ(cpu.load15, 1.0);
    EXPECT_EQ(state.prevCPUTicks, (CpuTicks{110, 110, 160, 120}));

    // Later calls measure since the previous one and never pause.
    fake.system->setCpuTicks(CpuTicks{190, 110, 180, 120});
    const CPUSnapshot later = collect();
    EXPECT_EQ(sleeps.size(), 1u);
    EXPECT_DOUBLE_EQ(later.percent, 80);
    EXPECT_DOUBLE_EQ(later.userPercent, 80);
    EXPECT_DOUBLE_EQ(later.sysPercent, 0);
}

TEST_F(CpuSampling, DeltasAndTheirEdges) {
    const uint64_t max = std::numeric_limits<uint64_t>::max();
    const uint64_t half = uint64_t{1} << 63;
    struct Row {
        const char* name;
        CpuTicks prev, cur;
        double percent, user, sys;
    };
    const Row rows[] = {
        {"user 10, system 10, nice 20, idle 60", {0, 0, 0, 0}, {10, 10, 60, 20}, 40, 10, 10},
        // The counters wrap modulo 2^64: from 5 below the top to 5 is 11 ticks.
        {"a wrapped counter", {max - 5, 0, 0, 0}, {5, 0, 11, 0}, 50, 50, 0},
        {"no tick in between", {7, 7, 7, 7}, {7, 7, 7, 7}, 0, 0, 0},
        {"all idle", {0, 0, 0, 0}, {0, 0, 500, 0}, 0, 0, 0},
        // Deltas whose 64-bit sum would wrap to a small number.
        {"huge deltas", {0, 0, 0, 0}, {half - 1, half - 1, half - 1, 0}, 200.0 / 3, 100.0 / 3, 100.0 / 3},
        // iowait, counted as idle, can step back: that counter adds nothing.
        {"idle stepped back", {100, 100, 1000, 0}, {150, 150, 990, 0}, 100, 50, 50},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        state.prevCPUTicks = r.prev;
        fake.system->setCpuTicks(r.cur);
        const CPUSnapshot cpu = collect();
        EXPECT_DOUBLE_EQ(cpu.percent, r.percent);
        EXPECT_DOUBLE_EQ(cpu.userPercent, r.user);
        EXPECT_DOUBLE_EQ(cpu.sysPercent, r.sys);
    }
    EXPECT_TRUE(sleeps.empty());
}

TEST_F(CpuSampling, UnreadableCountersGiveZeroAndKeepThePreviousReading) {
    state.prevCPUTicks = CpuTicks{100, 100, 100, 100};
    fake.system->setCpuTicks(std::nullopt);
    const CPUSnapshot cpu = collect();
    EXPECT_EQ(cpu.percent, 0);
    EXPECT_EQ(cpu.cores, 8);
    EXPECT_EQ(cpu.load1, 1.5);
    EXPECT_EQ(state.prevCPUTicks, (CpuTicks{100, 100, 100, 100}));

    fake.system->setCpuTicks(CpuTicks{150, 100, 150, 100});
    EXPECT_DOUBLE_EQ(collect().percent, 50);  // measured from the kept reading
}

TEST_F(CpuSampling, FirstCallWhoseSecondReadingFailsGivesZero) {
    const CPUSnapshot cpu = collectFirst({100, 100, 100, 100}, std::nullopt);
    EXPECT_EQ(cpu.percent, 0);
    EXPECT_EQ(cpu.userPercent, 0);
    EXPECT_EQ(state.prevCPUTicks, (CpuTicks{100, 100, 100, 100}));
}

TEST_F(CpuSampling, MissingLoadsAndCoresFallBack) {
    fake.system->setLoadAverages(std::nullopt);
    fake.system->setProcessorCount(0);
    state.prevCPUTicks = CpuTicks{};
    fake.system->setCpuTicks(CpuTicks{});
    const CPUSnapshot cpu = collect();
    EXPECT_EQ(cpu.load1, 0);
    EXPECT_EQ(cpu.load15, 0);
    EXPECT_EQ(cpu.cores, 1);
}

class MemorySampling : public testing::Test {
protected:
    platform::FakePlatform fake;
    MemorySnapshot collect() { return ZQViviviEngine::collectMemory(fake.view()); }
};

TEST_F(MemorySampling, PagesToGigabytes) {
    fake.system->setPhysicalMemoryBytes(16 * kGiB);
    fake.system->setPageSize(16384);
    // 6 GiB active, 2 GiB wired, 512 MiB compressed; inactive, free and file-backed pages do not count.
    const uint64_t perGiB = kGiB / 16384;
    fake.system->setVmPageCounts(platform::VmPageCounts{6 * perGiB, 2 * perGiB, perGiB / 2, 3 * perGiB, 4 * perGiB, perGiB});
    fake.system->setSwapUsage(platform::SwapUsage{4 * kGiB, kGiB, 3 * kGiB});
    fake.system->setMemoryPressure(platform::PressureLevel::warning);

    const MemorySnapshot mem = collect();
    EXPECT_DOUBLE_EQ(mem.totalGB, 16);
    EXPECT_DOUBLE_EQ(mem.usedGB, 8.5);
    EXPECT_DOUBLE_EQ(mem.wiredGB, 2);
    EXPECT_DOUBLE_EQ(mem.compressedMB, 512);
    EXPECT_DOUBLE_EQ(mem.usedPercent, 8.5 / 16 * 100);
    EXPECT_DOUBLE_EQ(mem.swapTotalGB, 4);
    EXPECT_DOUBLE_EQ(mem.swapUsedGB, 1);
    EXPECT_EQ(mem.pressure, MemoryPressureLevel::warning);
}

TEST_F(MemorySampling, UsedNeverExceedsTotal) {
    fake.system->setPhysicalMemoryBytes(4 * kGiB);
    fake.system->setPageSize(4096);
    fake.system->setVmPageCounts(platform::VmPageCounts{8 * kGiB / 4096, 0, 0, 0, 0, 0});
    const MemorySnapshot mem = collect();
    EXPECT_DOUBLE_EQ(mem.usedGB, 4);
    EXPECT_DOUBLE_EQ(mem.usedPercent, 100);
}

TEST_F(MemorySampling, MissingFiguresBecomeZeros) {
    // No page counts: nothing used, but swap and pressure are still read.
    fake.system->setPhysicalMemoryBytes(8 * kGiB);
    fake.system->setPageSize(4096);
    fake.system->setSwapUsage(platform::SwapUsage{2 * kGiB, kGiB, kGiB});
    fake.system->setMemoryPressure(platform::PressureLevel::critical);
    MemorySnapshot mem = collect();
    EXPECT_EQ(mem.totalGB, 8);
    EXPECT_EQ(mem.usedGB, 0);
    EXPECT_EQ(mem.wiredGB, 0);
    EXPECT_EQ(mem.compressedMB, 0);
    EXPECT_EQ(mem.usedPercent, 0);
    EXPECT_EQ(mem.swapUsedGB, 1);
    EXPECT_EQ(mem.pressure, MemoryPressureLevel::critical);

    // No physical memory figure: no percent (and no division by zero); no swap, no pressure.
    platform::FakePlatform bare;
    bare.system->setPageSize(4096);
    bare.system->setVmPageCounts(platform::VmPageCounts{1000, 1000, 0, 0, 0, 0});
    mem = ZQViviviEngine::collectMemory(bare.view());
    EXPECT_EQ(mem.totalGB, 0);
    EXPECT_EQ(mem.usedGB, 0);
    EXPECT_EQ(mem.usedPercent, 0);
    EXPECT_EQ(mem.swapTotalGB, 0);
    EXPECT_EQ(mem.pressure, MemoryPressureLevel::normal);
}

class DiskSampling : public testing::Test {
protected:
    platform::FakePlatform fake;
    DiskIOSampler io{*fake.devices};
    DiskSnapshot collect() { return ZQViviviEngine::collectDisk(fake.view(), io); }
};

TEST_F(DiskSampling, UsedAsDfCountsItFreeAsUsersSeeIt) {
    struct Case {
        const char* what;
        platform::FileSystemStats fs;  // total, free to root, available to users
        double usedGB, freeGB;
    };
    const Case cases[] = {
        // The blocks reserved for root are neither used nor free to the user.
        {"reserve", {500 * kGiB, 40 * kGiB, 30 * kGiB}, 460, 30},
        // A volume that keeps far more back than its reserve (as the report that found this had):
        // df says 20 used, 76 available.
        {"large reserve", {252 * kGiB, 232 * kGiB, 76 * kGiB}, 20, 76},
        {"no reserve", {100 * kGiB, 25 * kGiB, 25 * kGiB}, 75, 25},
        // More free than the total (a file system that misreports): used stays at 0.
        {"misreported", {kGiB, 2 * kGiB, 2 * kGiB}, 0, 2},
    };
    for (const Case& c : cases) {
        fake.system->setFileSystem(QStringLiteral("/"), c.fs);
        const DiskSnapshot disk = collect();
        EXPECT_EQ(disk.dataPath, QStringLiteral("/")) << c.what;
        EXPECT_DOUBLE_EQ(disk.totalGB, static_cast<double>(c.fs.totalBytes) / kGiB) << c.what;
        EXPECT_DOUBLE_EQ(disk.usedGB, c.usedGB) << c.what;
        EXPECT_DOUBLE_EQ(disk.freeGB, c.freeGB) << c.what;
        EXPECT_DOUBLE_EQ(disk.percent, disk.totalGB > 0 ? c.usedGB / disk.totalGB * 100 : 0) << c.what;
    }
}

TEST_F(DiskSampling, UnmeasurableVolumeStillSamplesThroughput) {
    fake.devices->setBlockDevices({{QStringLiteral("sda"), 1000, 1000}});
    const DiskSnapshot disk = collect();
    EXPECT_EQ(disk.dataPath, QStringLiteral("/"));
    EXPECT_EQ(disk.totalGB, 0);
    EXPECT_EQ(disk.percent, 0);
    EXPECT_EQ(disk.ioRate, DiskIORate::zero);
    // collectDisk set the I/O baseline: the next sample has a rate.
    fake.devices->setBlockDevices({{QStringLiteral("sda"), 3000, 1000}});
    const DiskIORate rate = io.sample(DiskIOSampler::Clock::now() + std::chrono::seconds(10));
    EXPECT_GT(rate.readBytesPerSec, 0);
    EXPECT_EQ(rate.writeBytesPerSec, 0);
}

}  // namespace
