#include "platform/linux/LinuxGpuStats.h"

#include <gtest/gtest.h>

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
    EXPECT_TRUE(LinuxGpuStats(fixture("does-not-exist")).accelerators().empty());
}

}  // namespace
