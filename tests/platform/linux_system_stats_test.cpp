// LinuxSystemStats on the fixture trees of tests/fixtures/platform: what each reader gives on a
// well-formed machine, and its failure value when the file is missing or malformed.

#include "platform/linux/LinuxSystemStats.h"

#include <gtest/gtest.h>
#include <unistd.h>

using namespace platform;

namespace {

// Runs each reader of LinuxSystemStats against a recorded directory tree instead of the live
// machine, by giving the constructor a root under which it looks up its files. One tree holds a
// full set of figures, one makes the readers fall back on other sources, one is malformed and one
// does not exist. The tests share only constants and build their own reader, so they can run in
// any order. Page size and file system figures still come from the machine running the suite.
const std::string kRoot = VANTORIX_FIXTURES "/platform/";

// Multiplies before dividing, so only the final result is rounded down: with 4096-byte pages, 400
// 000 kB gives 100 000 pages. The page size is asked for at run time so that the expected counts
// hold on machines with larger pages too.
uint64_t pages(uint64_t kb) { return kb * 1024 / static_cast<uint64_t>(::sysconf(_SC_PAGESIZE)); }

}  // namespace

TEST(LinuxSystemStats, DesktopCpuTicksAndProcessorCount) {
    LinuxSystemStats stats(kRoot + "desktop");
    auto ticks = stats.cpuTicks();
    // ASSERT rather than EXPECT: it ends the test here, since reading through an empty optional
    // below would be undefined.
    ASSERT_TRUE(ticks);
    EXPECT_EQ(ticks->user, 10132153u);
    // Four figures are summed into system, 3 110 021 in all, and two into idle, while user and
    // nice stay apart.
    EXPECT_EQ(ticks->system, 3084719u + 100 + 25195 + 7);
    EXPECT_EQ(ticks->idle, 46828483u + 16683);
    EXPECT_EQ(ticks->nice, 290696u);
    EXPECT_EQ(stats.processorCount(), 4);
}

TEST(LinuxSystemStats, DesktopMemory) {
    LinuxSystemStats stats(kRoot + "desktop");
    EXPECT_EQ(stats.physicalMemoryBytes(), 16000000ull * 1024);
    EXPECT_EQ(stats.pageSize(), static_cast<uint64_t>(::sysconf(_SC_PAGESIZE)));
    auto counts = stats.vmPageCounts();
    ASSERT_TRUE(counts);
    // used 7 000 000 kB; wired 100 000 + 220 000 + 20 000 + 60 000; compressed Zswap 50 000 + zram 60 000.
    EXPECT_EQ(counts->wired, pages(400000));
    EXPECT_EQ(counts->compressed, pages(110000));
    // The subtraction is done in kB and rounded once, 6 490 000 kB here. Subtracting page counts
    // rounded one by one could differ by a page: with 64 kB pages, 109375 - 6250 - 1718 is 101407,
    // not 101406.
    EXPECT_EQ(counts->active, pages(7000000 - 400000 - 110000));
    EXPECT_EQ(counts->inactive, pages(5000000));
    EXPECT_EQ(counts->free, pages(2000000));
    // Overlaps the other counts, so adding it to them would count memory twice: they come to 14
    // 000 000 kB already, and these 8 100 000 would pass the 16 000 000 installed.
    EXPECT_EQ(counts->fileBacked, pages(3500000 + 4600000));

    auto swap = stats.swapUsage();
    ASSERT_TRUE(swap);
    // The inner parentheses keep the commas in the braces from splitting the macro's arguments.
    EXPECT_EQ(*swap, (SwapUsage{4000000ull * 1024, 1000000ull * 1024, 3000000ull * 1024}));
}

TEST(LinuxSystemStats, DesktopPressureComesFromPsi) {
    // PSI some avg10 12.5 ≥ 10 gives warning although MemAvailable (56 %) alone would say normal.
    LinuxSystemStats stats(kRoot + "desktop");
    EXPECT_EQ(stats.memoryPressure(), PressureLevel::warning);
}

TEST(LinuxSystemStats, DesktopLoadUptimeHostAndOs) {
    LinuxSystemStats stats(kRoot + "desktop");
    auto loads = stats.loadAverages();
    ASSERT_TRUE(loads);
    EXPECT_EQ(loads->values, (std::array<double, 3>{0.52, 1.25, 2.0}));
    EXPECT_DOUBLE_EQ(stats.uptimeSeconds(), 12345.67);
    EXPECT_EQ(stats.hostName(), QStringLiteral("desk-01"));
    EXPECT_EQ(stats.osName(), QStringLiteral("Debian GNU/Linux"));
    EXPECT_EQ(stats.osVersion(), QStringLiteral("12"));
}

TEST(LinuxSystemStats, FileSystemIsMeasuredUnderTheRoot) {
    LinuxSystemStats stats(kRoot + "desktop");
    auto fs = stats.fileSystem(QStringLiteral("/"));
    ASSERT_TRUE(fs);
    // The sizes are those of the real disk holding the fixtures, so only their order can be
    // checked; available may be below free because a file system can reserve blocks.
    EXPECT_GT(fs->totalBytes, 0u);
    EXPECT_LE(fs->availableBytes, fs->freeBytes);
    EXPECT_LE(fs->freeBytes, fs->totalBytes);
    EXPECT_TRUE(stats.fileSystem(QStringLiteral("proc")));  // relative to the root as well
    EXPECT_FALSE(stats.fileSystem(QStringLiteral("/no/such/volume")));
}

TEST(LinuxSystemStats, ServerWithoutPsiUsesMemAvailable) {
    LinuxSystemStats stats(kRoot + "server");
    // MemAvailable 1 000 000 of 8 000 000 kB = 12.5 %: below 15 %, above 5 %.
    EXPECT_EQ(stats.memoryPressure(), PressureLevel::warning);
    auto counts = stats.vmPageCounts();
    ASSERT_TRUE(counts);
    EXPECT_EQ(counts->wired, pages(150000));
    EXPECT_EQ(counts->compressed, 0u);  // no Zswap line, no zram
    EXPECT_EQ(counts->active, pages(7000000 - 150000));
    // Comparing the optional with a plain value also fails when it is empty, so no separate check
    // is needed.
    EXPECT_EQ(stats.swapUsage(), (SwapUsage{0, 0, 0}));  // no swap configured is not a failure
}

TEST(LinuxSystemStats, ServerFallbacks) {
    LinuxSystemStats stats(kRoot + "server");
    auto ticks = stats.cpuTicks();
    ASSERT_TRUE(ticks);
    EXPECT_EQ(*ticks, (CpuTicks{100, 50, 850, 0}));
    EXPECT_EQ(stats.processorCount(), 2);
    EXPECT_EQ(stats.loadAverages(), std::nullopt);              // no /proc/loadavg
    EXPECT_EQ(stats.hostName(), QStringLiteral("server-02"));   // from /etc/hostname
    EXPECT_EQ(stats.osName(), QStringLiteral("Linux"));         // no os-release
    EXPECT_EQ(stats.osVersion(), QStringLiteral("5.4.0-150-generic"));  // the kernel's
    EXPECT_DOUBLE_EQ(stats.uptimeSeconds(), 3600.0);
}

TEST(LinuxSystemStats, MalformedFilesGiveTheFailureValues) {
    LinuxSystemStats stats(kRoot + "broken");
    EXPECT_EQ(stats.cpuTicks(), std::nullopt);
    // The fallback is 1, not 0, so an unreadable count still works as a divisor.
    EXPECT_EQ(stats.processorCount(), 1);
    EXPECT_EQ(stats.vmPageCounts(), std::nullopt);
    EXPECT_EQ(stats.physicalMemoryBytes(), 0u);
    EXPECT_EQ(stats.swapUsage(), std::nullopt);       // SwapTotal without SwapFree
    EXPECT_EQ(stats.memoryPressure(), std::nullopt);  // PSI and meminfo both malformed
    EXPECT_EQ(stats.loadAverages(), std::nullopt);
    EXPECT_EQ(stats.uptimeSeconds(), 0.0);
    EXPECT_EQ(stats.hostName(), QString());
    EXPECT_EQ(stats.osName(), QStringLiteral("Linux"));  // os-release without NAME
    EXPECT_EQ(stats.osVersion(), QString());             // nor VERSION_ID
}

TEST(LinuxSystemStats, MissingFilesGiveTheFailureValues) {
    LinuxSystemStats stats(kRoot + "no-such-machine");
    EXPECT_EQ(stats.cpuTicks(), std::nullopt);
    EXPECT_EQ(stats.processorCount(), 1);
    EXPECT_EQ(stats.vmPageCounts(), std::nullopt);
    EXPECT_EQ(stats.physicalMemoryBytes(), 0u);
    EXPECT_EQ(stats.swapUsage(), std::nullopt);
    EXPECT_EQ(stats.memoryPressure(), std::nullopt);
    EXPECT_EQ(stats.loadAverages(), std::nullopt);
    // Even "/" fails, which shows that the live machine's root is not used in place of a missing
    // one.
    EXPECT_EQ(stats.fileSystem(QStringLiteral("/")), std::nullopt);
    EXPECT_EQ(stats.uptimeSeconds(), 0.0);
    EXPECT_EQ(stats.hostName(), QString());
    EXPECT_EQ(stats.osName(), QStringLiteral("Linux"));
    EXPECT_EQ(stats.osVersion(), QString());
}

TEST(LinuxSystemStats, RootWithTrailingSlash) {
    LinuxSystemStats stats(kRoot + "desktop/");
    EXPECT_EQ(stats.hostName(), QStringLiteral("desk-01"));
}
