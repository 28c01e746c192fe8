/*
 * Checks LinuxGpuStats against fixture trees laid out like a machine's root, with the cards under
 * sys/class/drm. Each test builds a reader on such a root, calls accelerators() and compares names
 * and optional statistics. The last one works on a temporary copy, because it rewrites the
 * driver's files between calls on the same reader.
 */
#include "platform/linux/LinuxGpuStats.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <filesystem>
#include <fstream>

namespace {

using platform::GpuAccelerator;
using platform::GpuPerformanceStatistics;
using platform::LinuxGpuStats;

std::string fixture(const char* name) { return std::string(VANTORIX_FIXTURES) + "/gpu/" + name; }

TEST(LinuxGpuStats, ListsCardsInNumericOrderWithStatisticsWhereTheDriverHasThem) {
    // Connectors (card0-eDP-1) and render nodes are not cards; card10 comes after card2.
    const std::vector<GpuAccelerator> expected = {
        {QStringLiteral("GPU 0x8086:0x46a6"), std::nullopt},
        {QStringLiteral("AMD GPU 0x73bf"), GpuPerformanceStatistics{37, 536870912, std::nullopt}},  // empty product_name
        {QStringLiteral("Radeon RX 7900 XTX"), GpuPerformanceStatistics{88, 1073741824, std::nullopt}},
    };
    EXPECT_EQ(LinuxGpuStats(fixture("amdgpu")).accelerators(), expected);
}

TEST(LinuxGpuStats, CardsWithoutBusyPercentHaveNoStatistics) {
    const std::vector<GpuAccelerator> expected = {{QStringLiteral("GPU 0x1af4:0x1050"), std::nullopt}};
    EXPECT_EQ(LinuxGpuStats(fixture("absent")).accelerators(), expected);
    // A root that is not there gives an empty list, not an exception.
    EXPECT_TRUE(LinuxGpuStats(fixture("does-not-exist")).accelerators().empty());
}

// The cards are looked up once in a while; their load is read at each call.
TEST(LinuxGpuStats, EachCallReadsTheLoadAsItIsNow) {
    QTemporaryDir dir;
    const std::string root = dir.path().toStdString();
    std::filesystem::copy(fixture("amdgpu"), root, std::filesystem::copy_options::recursive);
    const std::string device = root + "/sys/class/drm/card10/device/";
    LinuxGpuStats gpu(root);
    // card10 is the third entry, so index 2; at() throws if the list is shorter, which fails the
    // test.
    ASSERT_EQ(gpu.accelerators().at(2).performanceStatistics, (GpuPerformanceStatistics{88, 1073741824, std::nullopt}));
    // The temporary stream is closed at the end of the statement, so the new text is in the file
    // before the next accelerators() call.
    std::ofstream(device + "gpu_busy_percent", std::ios::trunc) << "5\n";
    std::ofstream(device + "mem_info_vram_used", std::ios::trunc) << "2048\n";
    EXPECT_EQ(gpu.accelerators().at(2).performanceStatistics, (GpuPerformanceStatistics{5, 2048, std::nullopt}));
    std::ofstream(device + "gpu_busy_percent", std::ios::trunc) << "\n";  // a sleeping device answers nothing
    // mem_info_vram_used still says 2048, yet the statistics are absent as a whole, while the card
    // keeps its place and name.
    EXPECT_EQ(gpu.accelerators().at(2), (GpuAccelerator{QStringLiteral("Radeon RX 7900 XTX"), std::nullopt}));
}

}  // namespace
