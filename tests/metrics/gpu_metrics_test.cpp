/*
 * Checks how a list of accelerators is reduced to one GPU snapshot holding a percentage, a memory
 * figure in MB and a model name. Most cases go through a fake source with hand-written statistics;
 * the last test runs the same sampling on the Linux reader over fixture directories. The snapshot
 * constructor does the clamping, so it is tested by itself first.
 */
#include "metrics/GPUMetrics.h"
#include "platform/fake/FakeGpuStats.h"
#include "platform/linux/LinuxGpuStats.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using platform::GpuAccelerator;
using platform::GpuPerformanceStatistics;

GPUSnapshot sampleOf(std::vector<GpuAccelerator> accelerators) {
    platform::FakeGpuStats gpu;
    gpu.setAccelerators(std::move(accelerators));
    return GPUMetrics::sample(gpu);
}

TEST(GPUSnapshot, ConstructorClampsBothNumbers) {
    EXPECT_EQ(GPUSnapshot(), GPUSnapshot(0, 0, QString()));
    EXPECT_EQ(GPUSnapshot(135, 1.5, "m").percent, 100);
    // Memory is left out here and in the empty snapshot above, and defaults to 0.
    EXPECT_EQ(GPUSnapshot(-4).percent, 0);
    EXPECT_EQ(GPUSnapshot(50, -3).memoryMB, 0);
    EXPECT_EQ(GPUSnapshot(50, std::nan("")).memoryMB, 0);
    // Only the lower bound applies to memory, and fractions of a MB survive.
    EXPECT_EQ(GPUSnapshot(50, 12.25).memoryMB, 12.25);
}

TEST(GPUMetrics, FirstAcceleratorWithStatisticsDecides) {
    struct Case {
        const char* what;
        std::vector<GpuAccelerator> accelerators;
        GPUSnapshot expected;
    };
    // An entry without statistics is skipped together with its name, so a list of only such
    // entries equals the empty snapshot. Bytes are divided by 1048576: 536870912 becomes 512 MB.
    // When both memory figures exist, 2097152 wins over 1048576 and gives 2 MB.
    const Case cases[] = {
        {"no accelerator", {}, GPUSnapshot()},
        {"none has statistics", {{QStringLiteral("A"), std::nullopt}}, GPUSnapshot()},
        {"later one decides",
         {{QStringLiteral("Skipped"), std::nullopt},
          {QStringLiteral("Chosen"), GpuPerformanceStatistics{30, 536870912, std::nullopt}},
          {QStringLiteral("Ignored"), GpuPerformanceStatistics{90, 0, std::nullopt}}},
         GPUSnapshot(30, 512, QStringLiteral("Chosen"))},
        {"utilisation above 100", {{QStringLiteral("M"), GpuPerformanceStatistics{135, std::nullopt, std::nullopt}}},
         GPUSnapshot(100, 0, QStringLiteral("M"))},
        {"negative utilisation", {{QStringLiteral("M"), GpuPerformanceStatistics{-4, std::nullopt, std::nullopt}}},
         GPUSnapshot(0, 0, QStringLiteral("M"))},
        {"driver memory only", {{QStringLiteral("M"), GpuPerformanceStatistics{std::nullopt, std::nullopt, 1048576}}},
         GPUSnapshot(0, 1, QStringLiteral("M"))},
        {"system memory wins", {{QStringLiteral("M"), GpuPerformanceStatistics{5, 2097152, 1048576}}},
         GPUSnapshot(5, 2, QStringLiteral("M"))},
        {"no model", {{std::nullopt, GpuPerformanceStatistics{7, std::nullopt, std::nullopt}}},
         GPUSnapshot(7, 0, QStringLiteral("GPU"))},
    };
    for (const auto& c : cases) EXPECT_EQ(sampleOf(c.accelerators), c.expected) << c.what;
}

TEST(GPUMetrics, FromSysfsFixtures) {
    platform::LinuxGpuStats amd(std::string(VANTORIX_FIXTURES) + "/gpu/amdgpu");
    EXPECT_EQ(GPUMetrics::sample(amd), GPUSnapshot(37, 512, QStringLiteral("AMD GPU 0x73bf")));
    // A tree without a GPU must give the same empty snapshot as an empty accelerator list.
    platform::LinuxGpuStats none(std::string(VANTORIX_FIXTURES) + "/gpu/absent");
    EXPECT_EQ(GPUMetrics::sample(none), GPUSnapshot());
}

}  // namespace
