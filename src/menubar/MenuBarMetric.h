#pragma once
// The menu-bar label's value types: what it can show, how it is laid out, one drawn piece of it, and
// the older single-choice mode that still decides the label's throttling and formats a lone metric.
// Pure values and functions, usable from any thread.

#include "localization/LocalizedText.h"

#include <QString>
#include <array>
#include <optional>
#include <variant>
#include <vector>

// The declaration order is the canonical order of every stored selection and every label.
enum class MenuBarMetric { cpu, memory, network, disk, battery, healthScore };

inline constexpr std::array<MenuBarMetric, 6> allMenuBarMetrics{
    MenuBarMetric::cpu,     MenuBarMetric::memory,  MenuBarMetric::network,
    MenuBarMetric::disk,    MenuBarMetric::battery, MenuBarMetric::healthScore};

// "cpu", "memory", "network", "disk", "battery", "healthScore"; also the metric's id.
QString rawValue(MenuBarMetric metric);
// Exact, case-sensitive, untrimmed match; anything else is no metric.
std::optional<MenuBarMetric> fromRawMenuBarMetric(const QString& raw);
LocalizedText title(MenuBarMetric metric);
// The symbol of the metric. Only the battery looks at the charge: "bolt.fill" while charging,
// "battery.100" without a percent, else the symbol of the percent.
QString iconName(MenuBarMetric metric, bool isCharging = false, std::optional<int64_t> batteryPercent = std::nullopt);

enum class MenuBarStyle { stacked, inline_, minimal };

inline constexpr std::array<MenuBarStyle, 3> allMenuBarStyles{MenuBarStyle::stacked, MenuBarStyle::inline_,
                                                              MenuBarStyle::minimal};
inline constexpr MenuBarStyle defaultMenuBarStyle = MenuBarStyle::stacked;

// "stacked", "inline", "minimal".
QString rawValue(MenuBarStyle style);
std::optional<MenuBarStyle> fromRawMenuBarStyle(const QString& raw);
LocalizedText title(MenuBarStyle style);

// One drawn piece of the label: one line, or two small lines one above the other, each optionally
// led by a symbol (an absent icon draws none).
struct MenuBarRenderItem {
    struct Single {
        std::optional<QString> icon;
        QString text;
        bool operator==(const Single&) const = default;
    };
    struct Stacked {
        std::optional<QString> icon;
        QString top;
        QString bottom;
        bool operator==(const Stacked&) const = default;
    };

    static MenuBarRenderItem single(std::optional<QString> icon, QString text) {
        return {Single{std::move(icon), std::move(text)}};
    }
    static MenuBarRenderItem stacked(std::optional<QString> icon, QString top, QString bottom) {
        return {Stacked{std::move(icon), std::move(top), std::move(bottom)}};
    }

    std::variant<Single, Stacked> value;
    bool operator==(const MenuBarRenderItem&) const = default;
};

// One square of the tray. Its item says what the square holds: a stacked item's top line (a mark
// letter) over its bottom line (the value); a single item's symbol over its text, the symbol alone
// for an empty text, or the text alone without a symbol.
struct MenuBarTrayTile {
    MenuBarRenderItem item;
    // The metric whose colour the square takes: set where nothing drawn in it names the metric.
    std::optional<MenuBarMetric> tint;
    // Drawn at the height that the row's line values share, so that together they read as a line.
    bool onLine = false;
    bool operator==(const MenuBarTrayTile&) const = default;
};

// The values of one report that the label shows.
struct MenuBarValues {
    double cpuPercent = 0;
    double memUsedPercent = 0;
    double downloadBytesPerSec = 0;
    double uploadBytesPerSec = 0;
    std::optional<int64_t> batteryPercent;  // absent on a machine without a battery
    bool isCharging = false;
    int64_t healthScore = 0;
    double diskReadBytesPerSec = 0;
    double diskWriteBytesPerSec = 0;
};

// A symbol name and one line of text.
struct MenuBarLabel {
    QString icon;
    QString text;
    bool operator==(const MenuBarLabel&) const = default;
};

// The older single-choice setting of the label.
enum class MenuBarDisplayMode { cpuOnly, cpuAndMemory, networkSpeed, battery, healthScore, diskIO };

inline constexpr std::array<MenuBarDisplayMode, 6> allMenuBarDisplayModes{
    MenuBarDisplayMode::cpuOnly, MenuBarDisplayMode::cpuAndMemory, MenuBarDisplayMode::networkSpeed,
    MenuBarDisplayMode::battery, MenuBarDisplayMode::healthScore,  MenuBarDisplayMode::diskIO};

// The case name: "cpuOnly", "cpuAndMemory", "networkSpeed", "battery", "healthScore", "diskIO".
QString rawValue(MenuBarDisplayMode mode);
std::optional<MenuBarDisplayMode> fromRawMenuBarDisplayMode(const QString& raw);
LocalizedText title(MenuBarDisplayMode mode);

namespace MenuBarDisplayModes {

// The key under which older versions stored the mode.
inline const QString userDefaultsKey = QStringLiteral("zq_vantorix_menubar_mode");

std::vector<MenuBarMetric> metrics(MenuBarDisplayMode mode);
// The mode whose metric set equals the set of `metrics`; every other selection reads as cpuOnly.
MenuBarDisplayMode from(const std::vector<MenuBarMetric>& metrics);

// The one-line label of a lone mode.
MenuBarLabel format(MenuBarDisplayMode mode, const MenuBarValues& values);

// A rate in bytes per second, 1024-based: "%.1f G/s", "%.1f M/s", "%.0f K/s"; below 1 K/s, negative
// or not a number, "0 K/s".
QString formatCompactRate(double bytesPerSec);

// The battery symbol of a charge percent: "battery.100" (75...100), "battery.75" (50...74),
// "battery.50" (25...49), else "battery.25".
QString batteryIconName(int64_t percent);

// A percent limited to 0...100 as "%.0f" (no sign). A value that is not finite is no reading: "--".
QString clampedPercentNumber(double percent);

}  // namespace MenuBarDisplayModes
