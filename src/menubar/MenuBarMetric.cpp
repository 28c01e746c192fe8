/*
 * Turns the label's enums into text, localized titles and symbol names, reads that text back, and
 * formats the values of one report as a symbol plus one line. The enum functions are plain
 * switches, and reading back searches the header's case arrays with them, so both directions share
 * one spelling. Formatting goes from the mode to its symbol and then through the percent and rate
 * helpers for the text. Nothing here keeps state; each result depends on the arguments alone,
 * apart from the localization calls.
 */
#include "menubar/MenuBarMetric.h"

#include "localization/ByteText.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace {

// Compares the text with each listed case's own rawValue, so no second table of names has to be
// kept in step. A new enumerator must also enter its array in the header, or its text will never
// be read back.
template <typename Enum, size_t N>
std::optional<Enum> fromRaw(const std::array<Enum, N>& cases, const QString& raw) {
    for (const Enum value : cases)
        if (rawValue(value) == raw) return value;
    // An empty text ends here too, since no listed case has an empty raw value.
    return std::nullopt;
}

}  // namespace

QString rawValue(MenuBarMetric metric) {
    switch (metric) {
    case MenuBarMetric::cpu: return QStringLiteral("cpu");
    case MenuBarMetric::memory: return QStringLiteral("memory");
    case MenuBarMetric::network: return QStringLiteral("network");
    case MenuBarMetric::disk: return QStringLiteral("disk");
    case MenuBarMetric::battery: return QStringLiteral("battery");
    case MenuBarMetric::healthScore: return QStringLiteral("healthScore");
    }
    // Reached only by a value outside the enumerators, such as one made by a cast. The switch has
    // no default, which lets compilers warn when a new metric lacks a case.
    return {};
}

std::optional<MenuBarMetric> fromRawMenuBarMetric(const QString& raw) { return fromRaw(allMenuBarMetrics, raw); }

// The Chinese text is itself the key handed to LocalizedText, so editing a literal here changes
// the key as well as the wording.
LocalizedText title(MenuBarMetric metric) {
    switch (metric) {
    case MenuBarMetric::cpu: return LocalizedText::key(QStringLiteral("CPU 使用率"));
    case MenuBarMetric::memory: return LocalizedText::key(QStringLiteral("内存使用率"));
    case MenuBarMetric::network: return LocalizedText::key(QStringLiteral("实时网速 (上下行)"));
    case MenuBarMetric::disk: return LocalizedText::key(QStringLiteral("磁盘读写"));
    case MenuBarMetric::battery: return LocalizedText::key(QStringLiteral("电池电量"));
    case MenuBarMetric::healthScore: return LocalizedText::key(QStringLiteral("系统健康分"));
    }
    return {};
}

QString iconName(MenuBarMetric metric, bool isCharging, std::optional<int64_t> batteryPercent) {
    switch (metric) {
    case MenuBarMetric::cpu: return QStringLiteral("waveform.path.ecg");
    case MenuBarMetric::memory: return QStringLiteral("memorychip");
    case MenuBarMetric::network: return QStringLiteral("arrow.up.arrow.down");
    case MenuBarMetric::disk: return QStringLiteral("internaldrive");
    case MenuBarMetric::battery:
        // Charging is tested first and hides the level: charging at 30 percent gives the bolt, not
        // "battery.50".
        if (isCharging) return QStringLiteral("bolt.fill");
        // Must come before the dereference below, which is undefined for an empty optional.
        if (!batteryPercent) return QStringLiteral("battery.100");
        return MenuBarDisplayModes::batteryIconName(*batteryPercent);
    case MenuBarMetric::healthScore: return QStringLiteral("heart.text.square");
    }
    return {};
}

QString rawValue(MenuBarStyle style) {
    switch (style) {
    case MenuBarStyle::stacked: return QStringLiteral("stacked");
    // The enumerator has a trailing underscore because inline is a C++ keyword; the text goes
    // without it.
    case MenuBarStyle::inline_: return QStringLiteral("inline");
    case MenuBarStyle::minimal: return QStringLiteral("minimal");
    }
    return {};
}

std::optional<MenuBarStyle> fromRawMenuBarStyle(const QString& raw) { return fromRaw(allMenuBarStyles, raw); }

LocalizedText title(MenuBarStyle style) {
    switch (style) {
    case MenuBarStyle::stacked: return LocalizedText::key(QStringLiteral("堆叠 (双行)"));
    case MenuBarStyle::inline_: return LocalizedText::key(QStringLiteral("单行 (标准)"));
    case MenuBarStyle::minimal: return LocalizedText::key(QStringLiteral("极简"));
    }
    return {};
}

QString rawValue(MenuBarDisplayMode mode) {
    switch (mode) {
    case MenuBarDisplayMode::cpuOnly: return QStringLiteral("cpuOnly");
    case MenuBarDisplayMode::cpuAndMemory: return QStringLiteral("cpuAndMemory");
    case MenuBarDisplayMode::networkSpeed: return QStringLiteral("networkSpeed");
    case MenuBarDisplayMode::battery: return QStringLiteral("battery");
    case MenuBarDisplayMode::healthScore: return QStringLiteral("healthScore");
    case MenuBarDisplayMode::diskIO: return QStringLiteral("diskIO");
    }
    return {};
}

std::optional<MenuBarDisplayMode> fromRawMenuBarDisplayMode(const QString& raw) {
    return fromRaw(allMenuBarDisplayModes, raw);
}

// A mode that shows one metric borrows that metric's title, so the two wordings can't drift apart.
// Only the double mode has a key of its own.
LocalizedText title(MenuBarDisplayMode mode) {
    switch (mode) {
    case MenuBarDisplayMode::cpuOnly: return title(MenuBarMetric::cpu);
    case MenuBarDisplayMode::cpuAndMemory: return LocalizedText::key(QStringLiteral("CPU · 内存双显"));
    case MenuBarDisplayMode::networkSpeed: return title(MenuBarMetric::network);
    case MenuBarDisplayMode::battery: return title(MenuBarMetric::battery);
    case MenuBarDisplayMode::healthScore: return title(MenuBarMetric::healthScore);
    case MenuBarDisplayMode::diskIO: return title(MenuBarMetric::disk);
    }
    return {};
}

namespace MenuBarDisplayModes {

// Each mode has a different set of metrics, which is what lets from() find its way back to the
// same mode. A new mode that repeated a set would be shadowed by whichever comes first in the
// order there.
std::vector<MenuBarMetric> metrics(MenuBarDisplayMode mode) {
    switch (mode) {
    case MenuBarDisplayMode::cpuOnly: return {MenuBarMetric::cpu};
    case MenuBarDisplayMode::cpuAndMemory: return {MenuBarMetric::cpu, MenuBarMetric::memory};
    case MenuBarDisplayMode::networkSpeed: return {MenuBarMetric::network};
    case MenuBarDisplayMode::battery: return {MenuBarMetric::battery};
    case MenuBarDisplayMode::healthScore: return {MenuBarMetric::healthScore};
    case MenuBarDisplayMode::diskIO: return {MenuBarMetric::disk};
    }
    return {MenuBarMetric::cpu};
}

MenuBarDisplayMode from(const std::vector<MenuBarMetric>& metrics) {
    // As a set, order and repeats in the selection don't matter: memory, cpu, cpu reads as
    // cpuAndMemory.
    const std::set<MenuBarMetric> given(metrics.begin(), metrics.end());
    // Tried in this order; the first equal set wins.
    constexpr MenuBarDisplayMode order[] = {MenuBarDisplayMode::cpuOnly,     MenuBarDisplayMode::cpuAndMemory,
                                            MenuBarDisplayMode::networkSpeed, MenuBarDisplayMode::diskIO,
                                            MenuBarDisplayMode::battery,     MenuBarDisplayMode::healthScore};
    for (const MenuBarDisplayMode mode : order) {
        // The qualified name is needed because the parameter `metrics` hides the function of the
        // same name.
        const auto own = MenuBarDisplayModes::metrics(mode);
        if (given == std::set<MenuBarMetric>(own.begin(), own.end())) return mode;
    }
    // An empty selection and a mix without a mode, such as cpu with disk, both end here.
    return MenuBarDisplayMode::cpuOnly;
}

QString clampedPercentNumber(double percent) {
    // A reading that is not finite says nothing about the machine: showing it as 0 or 100 would lie.
    if (!std::isfinite(percent)) return QStringLiteral("--");
    // The finite check has to come first, because clamping alone would turn an infinite reading
    // into 100 or 0. Here -3 gives "0" and 61.7 gives "62".
    return localization::fixedText(std::clamp(percent, 0.0, 100.0), 0);
}

// The units are tried from the largest down, so the first test that holds picks the unit: 1572864
// gives "1.5 M/s". The choice is made before rounding, so 1048575 still counts as K and reads
// "1024 K/s".
QString formatCompactRate(double bytesPerSec) {
    const double x = std::max(0.0, bytesPerSec);  // NaN stays NaN and fails every test below
    if (x >= 1073741824.0) return localization::fixedText(x / 1073741824.0, 1) + QStringLiteral(" G/s");
    if (x >= 1048576.0) return localization::fixedText(x / 1048576.0, 1) + QStringLiteral(" M/s");
    if (x >= 1024.0) return localization::fixedText(x / 1024.0, 0) + QStringLiteral(" K/s");
    // Rates under one K land here without a fraction, so 1023 bytes per second also shows as zero.
    return QStringLiteral("0 K/s");
}

QString batteryIconName(int64_t percent) {
    if (percent >= 75 && percent <= 100) return QStringLiteral("battery.100");
    if (percent >= 50 && percent <= 74) return QStringLiteral("battery.75");
    if (percent >= 25 && percent <= 49) return QStringLiteral("battery.50");
    // Takes everything the ranges above leave over: 0 to 24, but also values below 0 or above 100.
    return QStringLiteral("battery.25");
}

MenuBarLabel format(MenuBarDisplayMode mode, const MenuBarValues& values) {
    const QString cpu = clampedPercentNumber(values.cpuPercent);
    // Built before the switch because the battery mode without a percent and the final fallback
    // use it as well as cpuOnly.
    const QString cpuOnly = cpu + u'%';
    switch (mode) {
    case MenuBarDisplayMode::cpuOnly: return {iconName(MenuBarMetric::cpu), cpuOnly};
    case MenuBarDisplayMode::cpuAndMemory:
        // The double mode names its symbol directly; it differs from the one iconName gives for
        // the cpu metric. With a cpu reading that is not finite and memory at 61.7 the text is
        // "C:--% M:62%".
        return {QStringLiteral("cpu"),
                QStringLiteral("C:") + cpu + QStringLiteral("% M:") + clampedPercentNumber(values.memUsedPercent) +
                    u'%'};
    case MenuBarDisplayMode::networkSpeed:
        // Download comes first, then upload, each choosing its own unit: 2621440 down and 512 up
        // give "↓ 2.5 M/s  ↑ 0 K/s".
        return {iconName(MenuBarMetric::network), QStringLiteral("↓ ") + formatCompactRate(values.downloadBytesPerSec) +
                                                      QStringLiteral("  ↑ ") +
                                                      formatCompactRate(values.uploadBytesPerSec)};
    case MenuBarDisplayMode::battery:
        // Without a battery percent the label falls back to the cpu reading, symbol included, and
        // the line below can then dereference the percent.
        if (!values.batteryPercent) return {iconName(MenuBarMetric::cpu), cpuOnly};
        return {values.isCharging ? QStringLiteral("bolt.fill") : batteryIconName(*values.batteryPercent),
                QString::number(*values.batteryPercent) + u'%'};
    case MenuBarDisplayMode::healthScore:
        // The score is limited to 0...100 and carries no percent sign, so 130 shows as "100". The
        // explicit int64_t is needed because the bounds are int literals and template deduction
        // would otherwise fail on mixed types.
        return {iconName(MenuBarMetric::healthScore),
                QString::number(std::clamp<int64_t>(values.healthScore, 0, 100))};
    case MenuBarDisplayMode::diskIO:
        return {iconName(MenuBarMetric::disk), QStringLiteral("R ") + formatCompactRate(values.diskReadBytesPerSec) +
                                                   QStringLiteral("  W ") +
                                                   formatCompactRate(values.diskWriteBytesPerSec)};
    }
    return {iconName(MenuBarMetric::cpu), cpuOnly};
}

}  // namespace MenuBarDisplayModes
