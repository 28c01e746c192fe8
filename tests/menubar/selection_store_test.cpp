// The stored label selection: reading and normalising the metric list, migrating the older mode,
// the style, toggling, and the INI file's two forms of a comma-separated value.

#include "menubar/MenuBarMetricsSelection.h"
#include "platform/DefaultsStore.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace {

using M = MenuBarMetric;
using Metrics = std::vector<M>;

// Takes the label selection from raw values in a key-value store to metrics, style and display
// mode, and back again. Most tests put a value under one of three keys, ask the selection what it
// makes of it, then look at the raw store to tell a pure read from one that also wrote. Reading,
// migrating and toggling share the items key, so a toggle starts from whatever a read yields. The
// last test uses a file instead of memory.
const QString kItems = MenuBarMetricsSelection::storageKey;
const QString kStyle = MenuBarMetricsSelection::styleKey;
const QString kLegacy = MenuBarMetricsSelection::legacyKey;

// The selection is built from the dereferenced pointer and members are initialised in declaration
// order, so defaults must stay above it.
struct Store {
    std::unique_ptr<platform::DefaultsStore> defaults = platform::makeMemoryDefaults();
    MenuBarMetricsSelection selection{*defaults};

    // Goes past the selection to the raw value. An absent key gives nullopt, which keeps "nothing
    // written" apart from a stored empty string.
    std::optional<QVariant> stored(const QString& key) const { return defaults->value(key); }
};

TEST(MenuBarSelection, KeysAreTheStoredOnes) {
    EXPECT_EQ(kItems, "zq_vantorix_menubar_items");
    EXPECT_EQ(kStyle, "zq_vantorix_menubar_style");
    EXPECT_EQ(kLegacy, "zq_vantorix_menubar_mode");
}

TEST(MenuBarSelection, NothingStoredReadsDefaultsAndWritesNothing) {
    Store s;
    EXPECT_EQ(s.selection.activeMetrics(), Metrics{M::cpu});
    EXPECT_EQ(s.selection.activeStyle(), MenuBarStyle::stacked);
    EXPECT_FALSE(s.stored(kItems));
    EXPECT_FALSE(s.stored(kStyle));
}

TEST(MenuBarSelection, ItemsAreParsedAndNormalisedWithoutWriting) {
    // Results follow a fixed metric order, not the stored one: "memory,cpu,memory" gives cpu, then
    // memory once. Names match exactly, so "CPU" and " cpu" with its leading space are dropped
    // without spoiling the rest of the list.
    const struct {
        QVariant stored;
        Metrics metrics;
    } rows[] = {
        {QStringLiteral("memory,cpu,memory"), {M::cpu, M::memory}},
        {QStringLiteral("cpu,,network,"), {M::cpu, M::network}},
        {QStringLiteral(",healthScore,battery"), {M::battery, M::healthScore}},
        {QStringLiteral("CPU,network"), {M::network}},
        {QStringLiteral(" cpu,disk"), {M::disk}},
        // The list an INI file gives back for an unquoted comma-separated value.
        {QStringList{QStringLiteral("disk"), QStringLiteral("cpu"), QString()}, {M::cpu, M::disk}},
    };
    for (const auto& row : rows) {
        Store s;
        s.defaults->setValue(kItems, row.stored);
        EXPECT_EQ(s.selection.activeMetrics(), row.metrics) << row.stored.toString().toStdString();
        EXPECT_EQ(s.stored(kItems), row.stored);  // read only
    }
}

TEST(MenuBarSelection, OlderModeMigratesOnlyWhenNoItemIsUsable) {
    // "gpu" names no known metric, so beside "diskIO" the older mode takes over and "disk"
    // replaces it. An older value that is not recognised, such as "memory" or "DiskIO", gives cpu,
    // and the items key keeps what it had.
    const struct {
        std::optional<QVariant> items;
        std::optional<QVariant> legacy;
        Metrics metrics;
        std::optional<QVariant> itemsAfter;
    } rows[] = {
        {QString(), QStringLiteral("networkSpeed"), {M::network}, QStringLiteral("network")},
        {std::nullopt, QStringLiteral("cpuAndMemory"), {M::cpu, M::memory}, QStringLiteral("cpu,memory")},
        {QStringLiteral("gpu"), QStringLiteral("diskIO"), {M::disk}, QStringLiteral("disk")},
        {QStringLiteral("gpu"), std::nullopt, {M::cpu}, QStringLiteral("gpu")},
        {QStringLiteral("gpu"), QStringLiteral("memory"), {M::cpu}, QStringLiteral("gpu")},
        {std::nullopt, QStringLiteral("DiskIO"), {M::cpu}, std::nullopt},
        // A value of another type counts as missing.
        {QVariant(42), QStringLiteral("battery"), {M::battery}, QStringLiteral("battery")},
        {std::nullopt, QVariant(3), {M::cpu}, std::nullopt},
        {std::nullopt, QStringList{QStringLiteral("battery")}, {M::cpu}, std::nullopt},
        // Usable items win; the older mode is then ignored.
        {QStringLiteral("healthScore"), QStringLiteral("battery"), {M::healthScore}, QStringLiteral("healthScore")},
    };
    for (const auto& row : rows) {
        Store s;
        if (row.items) s.defaults->setValue(kItems, *row.items);
        if (row.legacy) s.defaults->setValue(kLegacy, *row.legacy);
        // This read is what performs the migration, so it has to come before the checks of the raw
        // keys.
        EXPECT_EQ(s.selection.activeMetrics(), row.metrics);
        EXPECT_EQ(s.stored(kItems), row.itemsAfter);
        EXPECT_EQ(s.stored(kLegacy), row.legacy);  // never written or removed
    }
}

TEST(MenuBarSelection, WritesAreNormalisedAndNeverEmpty) {
    Store s;
    s.selection.setActiveMetrics({});
    EXPECT_EQ(s.stored(kItems), QVariant(QStringLiteral("cpu")));
    s.selection.setActiveMetrics({M::healthScore, M::cpu, M::cpu});
    EXPECT_EQ(s.stored(kItems), QVariant(QStringLiteral("cpu,healthScore")));
    EXPECT_TRUE(s.selection.contains(M::healthScore));
    EXPECT_FALSE(s.selection.contains(M::disk));
}

TEST(MenuBarSelection, Toggle) {
    // The last metric cannot be toggled off: a lone cpu stays. Duplicates collapse first, so one
    // toggle of network clears both entries of "network,cpu,network".
    const struct {
        const char* stored;
        M metric;
        Metrics result;
        const char* after;
    } rows[] = {
        {"cpu", M::cpu, {M::cpu}, "cpu"},
        {"cpu", M::memory, {M::cpu, M::memory}, "cpu,memory"},
        {"memory,cpu", M::cpu, {M::memory}, "memory"},
        {"healthScore", M::battery, {M::battery, M::healthScore}, "battery,healthScore"},
        {"network,cpu,network", M::network, {M::cpu}, "cpu"},
    };
    for (const auto& row : rows) {
        Store s;
        s.defaults->setValue(kItems, QString::fromUtf8(row.stored));
        EXPECT_EQ(s.selection.toggle(row.metric), row.result) << row.stored;
        EXPECT_EQ(s.stored(kItems), QVariant(QString::fromUtf8(row.after))) << row.stored;
    }
    // The older mode is resolved before the toggle: "diskIO" gives disk, and cpu is added to it.
    // Starting from the default instead would leave cpu alone.
    Store migrating;
    migrating.defaults->setValue(kLegacy, QStringLiteral("diskIO"));
    EXPECT_EQ(migrating.selection.toggle(M::cpu), (Metrics{M::cpu, M::disk}));
}

TEST(MenuBarSelection, Style) {
    // The stored word is "inline"; the enumerator carries an underscore because inline is a C++
    // keyword, and that spelling is not accepted from the store. Unknown words and other types
    // fall back to stacked.
    const struct {
        QVariant stored;
        MenuBarStyle style;
    } rows[] = {{QString(), MenuBarStyle::stacked},
                {QStringLiteral("Stacked"), MenuBarStyle::stacked},
                {QStringLiteral("minimal"), MenuBarStyle::minimal},
                {QStringLiteral("inline"), MenuBarStyle::inline_},
                {QStringLiteral("inline_"), MenuBarStyle::stacked},
                {QVariant(1), MenuBarStyle::stacked}};
    for (const auto& row : rows) {
        Store s;
        s.defaults->setValue(kStyle, row.stored);
        EXPECT_EQ(s.selection.activeStyle(), row.style) << row.stored.toString().toStdString();
    }
    Store s;
    s.selection.setActiveStyle(MenuBarStyle::inline_);
    EXPECT_EQ(s.stored(kStyle), QVariant(QStringLiteral("inline")));
}

TEST(MenuBarSelection, CurrentModeFollowsTheStoredMetrics) {
    // The mode is derived from the metrics, and memory alone reads as cpuOnly. Setting a mode goes
    // the other way and replaces the stored items.
    Store s;
    s.defaults->setValue(kItems, QStringLiteral("memory"));
    EXPECT_EQ(s.selection.currentMode(), MenuBarDisplayMode::cpuOnly);
    s.defaults->setValue(kItems, QStringLiteral("cpu,memory"));
    EXPECT_EQ(s.selection.currentMode(), MenuBarDisplayMode::cpuAndMemory);
    s.selection.setCurrentMode(MenuBarDisplayMode::diskIO);
    EXPECT_EQ(s.stored(kItems), QVariant(QStringLiteral("disk")));
}

// In the INI file a comma-separated value reads back as a list unless it was quoted: the hand-edited
// and the stored form name the same selection, and what the store writes survives a restart.
TEST(MenuBarSelection, IniFileFormsReadAlike) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("Vantorix.ini"));
    {
        // The enclosing scope closes the file, which flushes it before the store opens the same
        // path.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[General]\nzq_vantorix_menubar_items=network,cpu\nzq_vantorix_menubar_style=minimal\n"
                   "zq_vantorix_menubar_mode=battery\n");
    }
    {
        auto defaults = platform::makeSettingsDefaults(path);
        MenuBarMetricsSelection selection(*defaults);
        EXPECT_EQ(selection.activeMetrics(), (Metrics{M::cpu, M::network}));
        EXPECT_EQ(selection.activeStyle(), MenuBarStyle::minimal);
        EXPECT_EQ(selection.toggle(M::disk), (Metrics{M::cpu, M::network, M::disk}));
        selection.setActiveStyle(MenuBarStyle::inline_);
    }
    auto reopened = platform::makeSettingsDefaults(path);
    MenuBarMetricsSelection selection(*reopened);
    EXPECT_EQ(selection.activeMetrics(), (Metrics{M::cpu, M::network, M::disk}));
    EXPECT_EQ(selection.activeStyle(), MenuBarStyle::inline_);
    // The items were usable from the start, so the older mode was neither migrated nor removed.
    EXPECT_EQ(reopened->string(kLegacy), QStringLiteral("battery"));
}

}  // namespace
