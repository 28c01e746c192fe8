/*
 * Checks the memory pressure levels and the number helpers used beside them. The first group
 * follows a level from the kernel or platform value through its raw value, ordering and hashing to
 * its translated label. The second group pins byte formatting and the conversion of clock ticks to
 * nanoseconds, mainly at rounding and overflow edges.
 */
#include "metrics/MemoryMetrics.h"
#include "localization/L10n.h"
#include "platform/DefaultsStore.h"
#include "platform/fake/FakeSystemStats.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <QSet>
#include <unordered_set>

namespace {

TEST(MemoryPressureLevel, KernelValuesMapToLevels) {
    struct Row { int64_t kernel; MemoryPressureLevel level; };
    // Only 2 and 4 raise the level. Other values, including 3, which has the warning bit set, read
    // as normal instead of failing.
    const Row rows[] = {
        {0, MemoryPressureLevel::normal},   {1, MemoryPressureLevel::normal},
        {2, MemoryPressureLevel::warning},  {3, MemoryPressureLevel::normal},
        {4, MemoryPressureLevel::critical}, {-4, MemoryPressureLevel::normal},
        {INT64_MAX, MemoryPressureLevel::normal},
    };
    for (const auto& row : rows) EXPECT_EQ(fromKernelMemoryPressureValue(row.kernel), row.level) << row.kernel;
}

TEST(MemoryPressureLevel, RawValuesRoundTripAndOthersAreRejected) {
    for (auto level : allMemoryPressureLevels) EXPECT_EQ(fromRawMemoryPressureLevel(rawValue(level)), level);
    // Unlike the kernel mapping, this conversion is strict: an unknown number gives nullopt, not
    // normal.
    for (int64_t raw : {0, 3, 5, -1, 8}) EXPECT_EQ(fromRawMemoryPressureLevel(raw), std::nullopt) << raw;
    EXPECT_EQ(rawValue(MemoryPressureLevel::normal), 1);
    EXPECT_EQ(rawValue(MemoryPressureLevel::warning), 2);
    EXPECT_EQ(rawValue(MemoryPressureLevel::critical), 4);
}

TEST(MemoryPressureLevel, OrdersAndHashesByRawValue) {
    EXPECT_LT(MemoryPressureLevel::normal, MemoryPressureLevel::warning);
    EXPECT_LT(MemoryPressureLevel::warning, MemoryPressureLevel::critical);
    std::unordered_set<MemoryPressureLevel> std_set(allMemoryPressureLevels.begin(), allMemoryPressureLevels.end());
    QSet<MemoryPressureLevel> qt_set(allMemoryPressureLevels.begin(), allMemoryPressureLevels.end());
    // Three entries in each set show that the list holds three distinct levels and that both hash
    // functions work with the enum.
    EXPECT_EQ(std_set.size(), 3u);
    EXPECT_EQ(qt_set.size(), 3);
}

TEST(MemoryPressureLevel, LabelsAreLookupKeys) {
    auto defaults = platform::makeMemoryDefaults();
    L10n english(*defaults, [] { return QStringList{"en"}; }, QStringLiteral(VANTORIX_FIXTURES "/l10n/resources"));
    // resolved() is given no translator, so the shared one is replaced for this test. The scope is
    // declared after english and is therefore destroyed first.
    L10n::ScopedShared scope(english);
    EXPECT_EQ(label(MemoryPressureLevel::normal).resolved(), QStringLiteral("Normal"));
    // A key without a translation resolves to its own text.
    EXPECT_EQ(label(MemoryPressureLevel::warning).resolved(), QStringLiteral("偏高（黄）"));  // not in the table

    EXPECT_EQ(label(MemoryPressureLevel::normal), LocalizedText::key(QStringLiteral("正常")));
    EXPECT_EQ(label(MemoryPressureLevel::warning), LocalizedText::key(QStringLiteral("偏高（黄）")));
    EXPECT_EQ(label(MemoryPressureLevel::critical), LocalizedText::key(QStringLiteral("紧张（红）")));
}

TEST(MemoryPressureLevel, CurrentComesFromThePlatformAndDefaultsToNormal) {
    platform::FakeSystemStats system;
    system.setMemoryPressure(std::nullopt);
    // No reading is reported as normal, not as an error.
    EXPECT_EQ(currentMemoryPressureLevel(system), MemoryPressureLevel::normal);
    system.setMemoryPressure(platform::PressureLevel::warning);
    EXPECT_EQ(currentMemoryPressureLevel(system), MemoryPressureLevel::warning);
    system.setMemoryPressure(platform::PressureLevel::critical);
    EXPECT_EQ(currentMemoryPressureLevel(system), MemoryPressureLevel::critical);
    system.setMemoryPressure(platform::PressureLevel::normal);
    EXPECT_EQ(currentMemoryPressureLevel(system), MemoryPressureLevel::normal);
    // The live machine answers with one of the three levels whatever it reads.
    const auto live = currentMemoryPressureLevel();
    // The real pressure is unknown here, so only membership in the known levels can be checked.
    EXPECT_TRUE(fromRawMemoryPressureLevel(rawValue(live)).has_value());
}

TEST(MemoryMetrics, FormatBytesSwitchesUnitAtOneGibibyte) {
    struct Row { uint64_t bytes; const char* text; };
    // The unit is chosen from the byte count before rounding, so one byte under 1 GiB prints as
    // 1024MB. UINT64_MAX is just under 2^64, and 2^64 / 2^30 = 17179869184.
    const Row rows[] = {
        {0, "0MB"},
        {524287, "0MB"},             // just under half a MiB rounds down
        // Exact halves go to the even neighbour, as printf's "%.0f" and "%.1f" do.
        {524288, "0MB"},
        {2621440, "2MB"},
        {3670016, "4MB"},
        {1342177280, "1.2GB"},       // 1.25 GiB
        {1879048192, "1.8GB"},       // 1.75 GiB
        {1048576, "1MB"},
        {1073741823, "1024MB"},
        {1073741824, "1.0GB"},
        {1610612736, "1.5GB"},
        {UINT64_MAX, "17179869184.0GB"},
    };
    for (const auto& row : rows) EXPECT_EQ(MemoryMetrics::formatBytes(row.bytes), QString::fromUtf8(row.text)) << row.bytes;
}

TEST(MemoryMetrics, FormatBytesIgnoresTheProcessLocale) {
    const QLocale saved;
    // German writes a decimal comma, so locale-aware formatting would give 1,5GB.
    QLocale::setDefault(QLocale(QLocale::German));
    EXPECT_EQ(MemoryMetrics::formatBytes(1610612736), QStringLiteral("1.5GB"));
    // The default locale is process-wide and would otherwise leak into later tests.
    QLocale::setDefault(saved);
}

TEST(MemoryMetrics, MachTimeToNanos) {
    EXPECT_EQ(MemoryMetrics::machTimeToNanos(3, 125, 3), 125u);
    // 4 * 125 / 3 = 166.67, cut to 166.
    EXPECT_EQ(MemoryMetrics::machTimeToNanos(4, 125, 3), 166u);  // truncates
    EXPECT_EQ(MemoryMetrics::machTimeToNanos(123456789, 1, 1), 123456789u);
    // Has to come back exact; a detour through double would lose the low bits.
    EXPECT_EQ(MemoryMetrics::machTimeToNanos(UINT64_MAX), UINT64_MAX);
    EXPECT_EQ(MemoryMetrics::machTimeToNanos(7, 0, 0), 7u);  // a zero timebase counts as 1/1
    // The product overflows 64 bits: computed in floating point.
    const uint64_t big = uint64_t{1} << 62;
    // 2^62 * 8 = 2^65 no longer fits, while the result 2^65 / 16 = 2^61 is a power of two that a
    // double holds exactly, so strict equality is valid.
    EXPECT_EQ(MemoryMetrics::machTimeToNanos(big, 8, 16), big / 2);
    // Past 2^64 ns saturates rather than wrapping.
    EXPECT_EQ(MemoryMetrics::machTimeToNanos(UINT64_MAX, 125, 3), UINT64_MAX);
}

}  // namespace
