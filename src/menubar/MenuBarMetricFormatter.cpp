#include "menubar/MenuBarMetricFormatter.h"

#include "localization/ByteText.h"

#include <QStringList>
#include <algorithm>
#include <cmath>
#include <iterator>

namespace MenuBarMetricFormatter {
namespace {

using Metrics = std::vector<MenuBarMetric>;

bool has(const Metrics& metrics, MenuBarMetric metric) {
    return std::find(metrics.begin(), metrics.end(), metric) != metrics.end();
}

QString cpuNumber(const MenuBarValues& v) { return MenuBarDisplayModes::clampedPercentNumber(v.cpuPercent); }
QString memNumber(const MenuBarValues& v) { return MenuBarDisplayModes::clampedPercentNumber(v.memUsedPercent); }
QString compactPercent(double percent) { return MenuBarDisplayModes::clampedPercentNumber(percent) + u'%'; }
QString scoreText(const MenuBarValues& v) { return QString::number(std::clamp<int64_t>(v.healthScore, 0, 100)); }
QString rate(double bytesPerSec) { return MenuBarDisplayModes::formatCompactRate(bytesPerSec); }
QString batteryText(int64_t percent) { return QString::number(percent) + u'%'; }

const QString kCpuIcon = QStringLiteral("waveform.path.ecg");

// Where a battery item has no charge to show, the CPU reading takes its place.
MenuBarRenderItem batteryItem(const MenuBarValues& v, const QString& chargingSuffix) {
    if (!v.batteryPercent) return MenuBarRenderItem::single(kCpuIcon, compactPercent(v.cpuPercent));
    return MenuBarRenderItem::single(iconName(MenuBarMetric::battery, v.isCharging, v.batteryPercent),
                                     batteryText(*v.batteryPercent) + (v.isCharging ? chargingSuffix : QString()));
}

std::vector<MenuBarRenderItem> renderStacked(const Metrics& ordered, const MenuBarValues& v) {
    std::vector<MenuBarRenderItem> items;
    const bool cpu = has(ordered, MenuBarMetric::cpu);
    const bool memory = has(ordered, MenuBarMetric::memory);
    if (cpu && memory)
        items.push_back(MenuBarRenderItem::stacked(kCpuIcon, QStringLiteral("C:") + cpuNumber(v) + u'%',
                                                   QStringLiteral("M:") + memNumber(v) + u'%'));
    else if (cpu)
        items.push_back(MenuBarRenderItem::single(kCpuIcon, QStringLiteral("CPU ") + cpuNumber(v) + u'%'));
    else if (memory)
        items.push_back(MenuBarRenderItem::single(iconName(MenuBarMetric::memory),
                                                  QStringLiteral("MEM ") + memNumber(v) + u'%'));
    if (has(ordered, MenuBarMetric::network))
        items.push_back(MenuBarRenderItem::stacked(std::nullopt, QStringLiteral("↑ ") + rate(v.uploadBytesPerSec),
                                                   QStringLiteral("↓ ") + rate(v.downloadBytesPerSec)));
    if (has(ordered, MenuBarMetric::disk))
        items.push_back(MenuBarRenderItem::stacked(iconName(MenuBarMetric::disk),
                                                   QStringLiteral("R ") + rate(v.diskReadBytesPerSec),
                                                   QStringLiteral("W ") + rate(v.diskWriteBytesPerSec)));
    if (has(ordered, MenuBarMetric::battery)) items.push_back(batteryItem(v, QStringLiteral(" ⚡")));
    if (has(ordered, MenuBarMetric::healthScore))
        items.push_back(MenuBarRenderItem::single(iconName(MenuBarMetric::healthScore), scoreText(v)));
    return items;
}

std::vector<MenuBarRenderItem> renderMinimal(const Metrics& ordered, const MenuBarValues& v) {
    std::vector<MenuBarRenderItem> items;
    // The battery leads: its symbol is the only one this style draws.
    if (has(ordered, MenuBarMetric::battery)) items.push_back(batteryItem(v, QString()));
    for (const MenuBarMetric metric : ordered) {
        switch (metric) {
        case MenuBarMetric::cpu:
            items.push_back(MenuBarRenderItem::single(std::nullopt, compactPercent(v.cpuPercent)));
            break;
        case MenuBarMetric::memory:
            items.push_back(MenuBarRenderItem::single(std::nullopt, compactPercent(v.memUsedPercent)));
            break;
        case MenuBarMetric::network:
            items.push_back(MenuBarRenderItem::single(
                std::nullopt, QStringLiteral("↑") + rate(v.uploadBytesPerSec) + QStringLiteral(" ↓") +
                                  rate(v.downloadBytesPerSec)));
            break;
        case MenuBarMetric::disk:
            items.push_back(MenuBarRenderItem::single(std::nullopt, QStringLiteral("R:") + rate(v.diskReadBytesPerSec)));
            break;
        case MenuBarMetric::healthScore:
            items.push_back(MenuBarRenderItem::single(std::nullopt, QStringLiteral("❤") + scoreText(v)));
            break;
        case MenuBarMetric::battery: break;
        }
    }
    return items;
}

MenuBarDisplayMode modeOf(MenuBarMetric metric) {
    switch (metric) {
    case MenuBarMetric::cpu:
    case MenuBarMetric::memory: break;
    case MenuBarMetric::network: return MenuBarDisplayMode::networkSpeed;
    case MenuBarMetric::disk: return MenuBarDisplayMode::diskIO;
    case MenuBarMetric::battery: return MenuBarDisplayMode::battery;
    case MenuBarMetric::healthScore: return MenuBarDisplayMode::healthScore;
    }
    return MenuBarDisplayMode::cpuOnly;
}

}  // namespace

Metrics ordered(const Metrics& metrics) {
    Metrics result;
    for (const MenuBarMetric metric : allMenuBarMetrics)
        if (has(metrics, metric)) result.push_back(metric);
    return result;
}

MenuBarLabel formatMulti(const Metrics& metrics, const MenuBarValues& v) {
    const Metrics selection = ordered(metrics);
    if (selection.empty()) return {kCpuIcon, compactPercent(v.cpuPercent)};
    if (selection.size() == 1) {
        if (selection.front() == MenuBarMetric::memory)
            return {iconName(MenuBarMetric::memory), compactPercent(v.memUsedPercent)};
        return MenuBarDisplayModes::format(modeOf(selection.front()), v);
    }
    const bool cpu = has(selection, MenuBarMetric::cpu);
    const bool memory = has(selection, MenuBarMetric::memory);
    if (selection.size() == 2 && cpu && memory) return MenuBarDisplayModes::format(MenuBarDisplayMode::cpuAndMemory, v);

    QStringList parts;
    for (const MenuBarMetric metric : selection) {
        switch (metric) {
        case MenuBarMetric::cpu: parts << (memory ? QStringLiteral("C:") : QStringLiteral("CPU ")) + cpuNumber(v) + u'%'; break;
        case MenuBarMetric::memory: parts << (cpu ? QStringLiteral("M:") : QStringLiteral("MEM ")) + memNumber(v) + u'%'; break;
        case MenuBarMetric::network:
        case MenuBarMetric::disk: parts << MenuBarDisplayModes::format(modeOf(metric), v).text; break;
        case MenuBarMetric::battery:
            if (v.batteryPercent) parts << batteryText(*v.batteryPercent) + (v.isCharging ? QStringLiteral("⚡") : QString());
            break;
        case MenuBarMetric::healthScore: parts << scoreText(v); break;
        }
    }
    const QString icon = cpu ? kCpuIcon : iconName(selection.front(), v.isCharging, v.batteryPercent);
    return {icon, parts.join(QStringLiteral("  "))};
}

std::vector<MenuBarRenderItem> formatItems(MenuBarStyle style, const Metrics& metrics, const MenuBarValues& v) {
    const Metrics selection = ordered(metrics);
    if (selection.empty()) return {MenuBarRenderItem::single(kCpuIcon, compactPercent(v.cpuPercent))};
    switch (style) {
    case MenuBarStyle::inline_: {
        const MenuBarLabel label = formatMulti(selection, v);
        return {MenuBarRenderItem::single(label.icon, label.text)};
    }
    case MenuBarStyle::stacked: return renderStacked(selection, v);
    case MenuBarStyle::minimal: return renderMinimal(selection, v);
    }
    return renderStacked(selection, v);
}

MenuBarRenderItem formatTrayItem(const Metrics& metrics, const MenuBarValues& v) {
    // A few pixels high, a letter reads where a line drawing blurs; the battery's outline and the
    // bolt stay legible and say more.
    const auto marked = [](const QString& mark, QString value) {
        return MenuBarRenderItem::stacked(std::nullopt, mark, std::move(value));
    };
    const Metrics selection = ordered(metrics);
    switch (selection.empty() ? MenuBarMetric::cpu : selection.front()) {
    case MenuBarMetric::cpu: break;
    case MenuBarMetric::memory: return marked(QStringLiteral("M"), compactPercent(v.memUsedPercent));
    case MenuBarMetric::network: {
        // The busier direction; a tie (idle above all) reads as download.
        const bool up = v.uploadBytesPerSec > v.downloadBytesPerSec;
        return marked(up ? QStringLiteral("↑") : QStringLiteral("↓"),
                      trayRate(up ? v.uploadBytesPerSec : v.downloadBytesPerSec));
    }
    case MenuBarMetric::disk: {
        const bool writes = v.diskWriteBytesPerSec > v.diskReadBytesPerSec;
        return marked(writes ? QStringLiteral("W") : QStringLiteral("R"),
                      trayRate(writes ? v.diskWriteBytesPerSec : v.diskReadBytesPerSec));
    }
    case MenuBarMetric::battery:
        if (!v.batteryPercent) break;
        return MenuBarRenderItem::single(iconName(MenuBarMetric::battery, v.isCharging, v.batteryPercent),
                                         batteryText(*v.batteryPercent));
    case MenuBarMetric::healthScore: return marked(QStringLiteral("♥"), scoreText(v));
    }
    return marked(QStringLiteral("C"), compactPercent(v.cpuPercent));
}

QString trayRate(double bytesPerSec) {
    // No reading (NaN, infinity) says as little as a negative or sub-kilobyte rate.
    if (!std::isfinite(bytesPerSec) || bytesPerSec < 1024.0) return QStringLiteral("0K");
    static constexpr char16_t units[] = {u'K', u'M', u'G', u'T'};
    double value = bytesPerSec / 1024.0;
    size_t unit = 0;
    // 999.5 would round to four digits: the next unit says it in fewer.
    while (value >= 999.5 && unit + 1 < std::size(units)) {
        value /= 1024.0;
        ++unit;
    }
    const QString figure = value < 9.95 ? localization::fixedText(value, 1) : localization::fixedText(value, 0);
    return figure + QChar(units[unit]);
}

}  // namespace MenuBarMetricFormatter
