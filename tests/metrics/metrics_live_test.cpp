// The samplers on this machine: two rounds a moment apart, checked for plausibility and printed.

#include "metrics/DiskIOSampler.h"
#include "metrics/EngineSamplers.h"
#include "metrics/HealthScoring.h"
#include "platform/Platform.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <thread>

namespace {

// Both bounds are inclusive, and a NaN fails both because its comparisons are false. EXPECT rather
// than ASSERT lets the round go on, so the readings still get printed next to the failure; `what`
// tells the calls apart in the output.
void expectPercent(double value, const char* what) {
    EXPECT_GE(value, 0) << what;
    EXPECT_LE(value, 100) << what;
}

TEST(MetricsLive, TwoRoundsOnThisMachine) {
    const platform::Platform& live = platform::livePlatform();
    // ASSERT ends the test here, before any sampler is handed a platform without these two parts.
    ASSERT_NE(live.system, nullptr);
    ASSERT_NE(live.devices, nullptr);
    // Declared outside the loop because round 2 needs the baseline that round 1 leaves here. A
    // fresh state per round would make each network reading a first one, with no interval to
    // measure.
    EngineSamplerState state;

    for (int round = 1; round <= 2; ++round) {
        // Only round 2 waits. Rates are counter differences divided by elapsed time, so the two
        // readings need a real gap between them.
        if (round == 2) std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const CPUSnapshot cpu = ZQViviviEngine::collectCPU(live, state);
        const MemorySnapshot mem = ZQViviviEngine::collectMemory(live);
        const DiskSnapshot disk = ZQViviviEngine::collectDisk(live, DiskIOSampler::shared());
        const NetworkSample net = ZQViviviEngine::sampleNetwork(live, state);

        EXPECT_GE(cpu.cores, 1);
        expectPercent(cpu.percent, "cpu");
        expectPercent(cpu.userPercent, "user");
        expectPercent(cpu.sysPercent, "sys");
        EXPECT_GE(cpu.load1, 0);
        EXPECT_GT(mem.totalGB, 0);
        EXPECT_GE(mem.usedGB, 0);
        EXPECT_LE(mem.usedGB, mem.totalGB);
        expectPercent(mem.usedPercent, "memory");
        EXPECT_GE(mem.swapUsedGB, 0);
        EXPECT_LE(mem.swapUsedGB, mem.swapTotalGB);
        EXPECT_EQ(disk.dataPath, QStringLiteral("/"));
        EXPECT_GT(disk.totalGB, 0);
        expectPercent(disk.percent, "disk");
        EXPECT_GE(disk.ioRate.readBytesPerSec, 0);
        EXPECT_GE(disk.ioRate.writeBytesPerSec, 0);
        EXPECT_GE(net.rate.downloadBytesPerSec, 0);
        EXPECT_GE(net.rate.uploadBytesPerSec, 0);
        // Round 1 only sets the baseline and adds no history sample. Round 2 adds the first one,
        // so there is exactly one bucket even if the clock passes into a new minute during the
        // sleep.
        EXPECT_EQ(net.history.buckets.size(), round == 1 ? 0u : 1u);

        // The inputs are matched by position, so this list must follow the field order of
        // HealthInputs. Several neighbours are plain numbers, and swapping two of them could
        // compile and still give a total within 0 to 100.
        const HealthBreakdown health = HealthScoring::evaluate(HealthInputs{
            cpu.percent, cpu.load1, cpu.cores, mem.usedPercent, mem.pressure, mem.swapUsedGB, mem.totalGB,
            disk.freeGB, disk.totalGB});
        EXPECT_GE(health.total, 0);
        EXPECT_LE(health.total, 100);

        std::printf("round %d\n", round);
        std::printf("  cpu    %.1f%% (user %.1f%%, sys %.1f%%), load %.2f %.2f %.2f, %lld cores\n", cpu.percent,
                    cpu.userPercent, cpu.sysPercent, cpu.load1, cpu.load5, cpu.load15, (long long)cpu.cores);
        std::printf("  memory %.2f of %.2f GB (%.1f%%), wired %.2f GB, compressed %.0f MB, swap %.2f of %.2f GB, "
                    "pressure %d\n",
                    mem.usedGB, mem.totalGB, mem.usedPercent, mem.wiredGB, mem.compressedMB, mem.swapUsedGB,
                    mem.swapTotalGB, rawValue(mem.pressure));
        std::printf("  disk   %s: %.1f of %.1f GB used (%.1f%%), %.1f GB free, read %s, write %s\n",
                    qPrintable(disk.dataPath), disk.usedGB, disk.totalGB, disk.percent, disk.freeGB,
                    qPrintable(DiskIOSampler::formatRate(disk.ioRate.readBytesPerSec)),
                    qPrintable(DiskIOSampler::formatRate(disk.ioRate.writeBytesPerSec)));
        std::printf("  net    down %s, up %s\n", qPrintable(NetworkMetrics::formatRate(net.rate.downloadBytesPerSec)),
                    qPrintable(NetworkMetrics::formatRate(net.rate.uploadBytesPerSec)));
        // The issue is tested before it is dereferenced, since a round may have none. The
        // temporary strings behind qPrintable live until the whole printf statement ends, so the
        // pointers stay valid; storing one for later use would leave it dangling.
        std::printf("  health cpu %lld, memory %lld, swap %lld, disk %lld, total %lld, grade %s, issue: %s\n",
                    (long long)health.cpu, (long long)health.memory, (long long)health.swap, (long long)health.disk,
                    (long long)health.total, qPrintable(health.grade),
                    health.primaryIssue ? qPrintable(health.primaryIssue->resolved()) : "none");
    }
}

}  // namespace
