/*
 * Turns one set of readings and the user's chosen metrics into label text, drawable items and tray
 * tiles. The public formatters first pass the selection through ordered(), so the code behind them
 * works on a list without repeats, and an empty selection falls back to the CPU reading. From
 * there formatMulti builds one line, formatItems hands over to a helper per style, and
 * formatTrayTiles builds its tiles from the short values of trayValue. No state is kept between
 * calls; the results depend on the arguments alone.
 */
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

// The number comes without its sign because callers put their own prefix before it and add '%'
// themselves.
QString cpuNumber(const MenuBarValues& v) { return MenuBarDisplayModes::clampedPercentNumber(v.cpuPercent); }
QString memNumber(const MenuBarValues& v) { return MenuBarDisplayModes::clampedPercentNumber(v.memUsedPercent); }
QString compactPercent(double percent) { return MenuBarDisplayModes::clampedPercentNumber(percent) + u'%'; }
// Limited to 0 through 100, so a score of 130 reads "100" and -5 reads "0"; three digits at most
// also fit a tray tile.
QString scoreText(const MenuBarValues& v) { return QString::number(std::clamp<int64_t>(v.healthScore, 0, 100)); }
QString rate(double bytesPerSec) { return MenuBarDisplayModes::formatCompactRate(bytesPerSec); }
QString batteryText(int64_t percent) { return QString::number(percent) + u'%'; }

const QString kCpuIcon = QStringLiteral("waveform.path.ecg");

// Where a battery item has no charge to show, the CPU reading takes its place.
MenuBarRenderItem batteryItem(const MenuBarValues& v, const QString& chargingSuffix) {
    // This return also protects the dereference below, which needs a charge to be present.
    if (!v.batteryPercent) return MenuBarRenderItem::single(kCpuIcon, compactPercent(v.cpuPercent));
    return MenuBarRenderItem::single(iconName(MenuBarMetric::battery, v.isCharging, v.batteryPercent),
                                     batteryText(*v.batteryPercent) + (v.isCharging ? chargingSuffix : QString()));
}

// Only membership counts here: the items come out in the order of the checks below, whatever the
// order of the list.
std::vector<MenuBarRenderItem> renderStacked(const Metrics& ordered, const MenuBarValues& v) {
    std::vector<MenuBarRenderItem> items;
    const bool cpu = has(ordered, MenuBarMetric::cpu);
    const bool memory = has(ordered, MenuBarMetric::memory);
    // CPU and memory share one two-line item, so cpu, memory and network together give two items,
    // not three. Alone, either one has room for its longer prefix on a single line.
    if (cpu && memory)
        items.push_back(MenuBarRenderItem::stacked(kCpuIcon, QStringLiteral("C:") + cpuNumber(v) + u'%',
                                                   QStringLiteral("M:") + memNumber(v) + u'%'));
    else if (cpu)
        items.push_back(MenuBarRenderItem::single(kCpuIcon, QStringLiteral("CPU ") + cpuNumber(v) + u'%'));
    else if (memory)
        items.push_back(MenuBarRenderItem::single(iconName(MenuBarMetric::memory),
                                                  QStringLiteral("MEM ") + memNumber(v) + u'%'));
    // No icon is passed, as the arrows already tell the two directions apart.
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
    // The remaining metrics follow in the order of the list, each as bare text without an icon.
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
        // Already placed ahead of the loop; adding it here would draw it twice.
        case MenuBarMetric::battery: break;
        }
    }
    return items;
}

// Memory has no mode of its own here and would come out as cpuOnly, so formatMulti deals with a
// lone memory before it calls this.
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

// Walks the canonical list and asks whether each metric was chosen, instead of walking the input.
// That sorts and removes repeats in one pass: network, cpu, network comes back as two entries.
// Running it again on its own result changes nothing, so formatItems can pass its ordered list to
// formatMulti.
Metrics ordered(const Metrics& metrics) {
    Metrics result;
    for (const MenuBarMetric metric : allMenuBarMetrics)
        if (has(metrics, metric)) result.push_back(metric);
    return result;
}

MenuBarLabel formatMulti(const Metrics& metrics, const MenuBarValues& v) {
    const Metrics selection = ordered(metrics);
    // With nothing selected the label still shows the CPU percentage under the CPU icon.
    if (selection.empty()) return {kCpuIcon, compactPercent(v.cpuPercent)};
    if (selection.size() == 1) {
        // Has to come before the modeOf call, which would turn memory into the CPU-only mode.
        if (selection.front() == MenuBarMetric::memory)
            return {iconName(MenuBarMetric::memory), compactPercent(v.memUsedPercent)};
        return MenuBarDisplayModes::format(modeOf(selection.front()), v);
    }
    const bool cpu = has(selection, MenuBarMetric::cpu);
    const bool memory = has(selection, MenuBarMetric::memory);
    // Only the exact pair takes this path; with a third metric beside them, both are written as
    // separate parts below.
    if (selection.size() == 2 && cpu && memory) return MenuBarDisplayModes::format(MenuBarDisplayMode::cpuAndMemory, v);

    QStringList parts;
    for (const MenuBarMetric metric : selection) {
        switch (metric) {
        // The prefix depends on the partner: at 42% CPU and 63% memory, both selected beside the
        // network, the parts begin "C:42%" and "M:63%"; without memory the first reads "CPU 42%".
        case MenuBarMetric::cpu: parts << (memory ? QStringLiteral("C:") : QStringLiteral("CPU ")) + cpuNumber(v) + u'%'; break;
        case MenuBarMetric::memory: parts << (cpu ? QStringLiteral("M:") : QStringLiteral("MEM ")) + memNumber(v) + u'%'; break;
        case MenuBarMetric::network:
        case MenuBarMetric::disk: parts << MenuBarDisplayModes::format(modeOf(metric), v).text; break;
        case MenuBarMetric::battery:
            // A battery without a charge adds no part. The line can't end up empty, since at least
            // two metrics are selected by this point and the others each add one.
            if (v.batteryPercent) parts << batteryText(*v.batteryPercent) + (v.isCharging ? QStringLiteral("⚡") : QString());
            break;
        case MenuBarMetric::healthScore: parts << scoreText(v); break;
        }
    }
    // One icon stands for the whole line: the CPU's if it is selected, else that of the first
    // metric. The battery's state goes along because that first metric may be the battery.
    const QString icon = cpu ? kCpuIcon : iconName(selection.front(), v.isCharging, v.batteryPercent);
    return {icon, parts.join(QStringLiteral("  "))};
}

std::vector<MenuBarRenderItem> formatItems(MenuBarStyle style, const Metrics& metrics, const MenuBarValues& v) {
    const Metrics selection = ordered(metrics);
    // Handled before the style is looked at, so an empty selection gives the same single item in
    // each style.
    if (selection.empty()) return {MenuBarRenderItem::single(kCpuIcon, compactPercent(v.cpuPercent))};
    switch (style) {
    case MenuBarStyle::inline_: {
        const MenuBarLabel label = formatMulti(selection, v);
        return {MenuBarRenderItem::single(label.icon, label.text)};
    }
    case MenuBarStyle::stacked: return renderStacked(selection, v);
    case MenuBarStyle::minimal: return renderMinimal(selection, v);
    }
    // Reached only by a style value that none of the cases names; it is drawn as stacked.
    return renderStacked(selection, v);
}

namespace {

// A metric's value in at most four characters and the mark that names it.
struct TrayValue {
    // Empty for a battery with a charge, which has no letter or arrow here.
    QString mark;
    QString value;
};

TrayValue trayValue(MenuBarMetric metric, const MenuBarValues& v) {
    // The busier direction of a rate; a tie (idle above all) reads as download, or read.
    const auto busier = [](const QString& first, double a, const QString& second, double b) {
        // Strictly greater, so equal rates keep the first direction. With 1024 down and 2048 up
        // the result is "↑" and "2.0K"; with both at 0 it is "↓" and "0K".
        return b > a ? TrayValue{second, trayRate(b)} : TrayValue{first, trayRate(a)};
    };
    switch (metric) {
    // Leaves the switch for the CPU return at the end, which a battery without a charge reaches as
    // well.
    case MenuBarMetric::cpu: break;
    case MenuBarMetric::memory: return {QStringLiteral("M"), compactPercent(v.memUsedPercent)};
    case MenuBarMetric::network:
        return busier(QStringLiteral("↓"), v.downloadBytesPerSec, QStringLiteral("↑"), v.uploadBytesPerSec);
    case MenuBarMetric::disk:
        return busier(QStringLiteral("R"), v.diskReadBytesPerSec, QStringLiteral("W"), v.diskWriteBytesPerSec);
    case MenuBarMetric::battery:
        if (v.batteryPercent) return {QString(), batteryText(*v.batteryPercent)};
        break;  // no charge to show: the CPU reading takes its place, as in the label
    case MenuBarMetric::healthScore: return {QStringLiteral("♥"), scoreText(v)};
    }
    return {QStringLiteral("C"), compactPercent(v.cpuPercent)};
}

// The metric a tray value stands for: a battery without a charge shows the CPU.
MenuBarMetric shownMetric(MenuBarMetric metric, const MenuBarValues& v) {
    // Must follow the same rule as trayValue, or a CPU percentage would be tagged as the battery
    // and take the wrong colour.
    return metric == MenuBarMetric::battery && !v.batteryPercent ? MenuBarMetric::cpu : metric;
}

// Needs batteryPercent to be set, as it is dereferenced without a check; callers test `charge`
// first. Charging shows through the icon alone, as the text gets no suffix.
MenuBarTrayTile batteryTile(const MenuBarValues& v) {
    return {MenuBarRenderItem::single(iconName(MenuBarMetric::battery, v.isCharging, v.batteryPercent),
                                      batteryText(*v.batteryPercent)),
            std::nullopt, false};
}

}  // namespace

std::vector<MenuBarTrayTile> formatTrayTiles(MenuBarStyle style, const Metrics& metrics, const MenuBarValues& v) {
    Metrics selection = ordered(metrics);
    // An empty selection becomes a plain CPU one, so the loops below need no special case for it.
    if (selection.empty()) selection = {MenuBarMetric::cpu};
    const bool charge = v.batteryPercent.has_value();
    std::vector<MenuBarTrayTile> tiles;
    switch (style) {
    case MenuBarStyle::stacked:
        for (const MenuBarMetric metric : selection) {
            if (metric == MenuBarMetric::battery && charge) {
                tiles.push_back(batteryTile(v));
                continue;
            }
            // Metrics other than a charged battery put their mark on the upper line and the value
            // on the lower. A battery without a charge comes through here too and reads as "C"
            // with the CPU percentage.
            const TrayValue shown = trayValue(metric, v);
            tiles.push_back({MenuBarRenderItem::stacked(std::nullopt, shown.mark, shown.value), std::nullopt, false});
        }
        break;
    case MenuBarStyle::minimal:
        // The battery leads under its symbol (or, without a charge, the CPU in its place); every
        // other value is named by its colour alone.
        if (has(selection, MenuBarMetric::battery)) {
            // Moves the battery to the front whatever place the canonical order gave it; the
            // others keep theirs. Without the erase it would get two tiles.
            std::erase(selection, MenuBarMetric::battery);
            selection.insert(selection.begin(), MenuBarMetric::battery);
        }
        for (const MenuBarMetric metric : selection) {
            if (metric == MenuBarMetric::battery && charge) {
                tiles.push_back(batteryTile(v));
                continue;
            }
            // Like the label, the disk's read rate alone.
            const QString value =
                metric == MenuBarMetric::disk ? trayRate(v.diskReadBytesPerSec) : trayValue(metric, v).value;
            // trayValue is passed over for the disk because it may pick the write rate, and
            // without a mark nobody could tell. Reading at 1024 and writing at 5120 bytes per
            // second shows "1.0K" here, where stacked shows "W" over "5.0K".
            tiles.push_back({MenuBarRenderItem::single(std::nullopt, value), shownMetric(metric, v), false});
        }
        break;
    case MenuBarStyle::inline_:
        // The first tile holds the symbol and no text. It comes from formatMulti, so the tray and
        // the one-line label agree on the icon.
        tiles.push_back({MenuBarRenderItem::single(formatMulti(selection, v).icon, QString()), std::nullopt, false});
        for (const MenuBarMetric metric : selection) {
            // Among other metrics, a battery without a charge adds nothing to the line, as in the label.
            if (metric == MenuBarMetric::battery && !charge && selection.size() > 1) continue;
            // A lone battery without a charge does get this far: its tile holds the CPU
            // percentage, tagged as cpu.
            tiles.push_back({MenuBarRenderItem::single(std::nullopt, trayValue(metric, v).value), shownMetric(metric, v),
                             true});
        }
        break;
    }
    return tiles;
}

// Divides by 1024 until the figure has at most three digits or the units run out, then picks the
// decimals. 1536 gives "1.5K" and 10240 gives "10K". 1023488 is 999.5 K, so it moves up a unit to
// about 0.98 and reads "1.0M".
QString trayRate(double bytesPerSec) {
    // No reading (NaN, infinity) says as little as a negative or sub-kilobyte rate.
    if (!std::isfinite(bytesPerSec) || bytesPerSec < 1024.0) return QStringLiteral("0K");
    // Ordered by size, a factor of 1024 apart. The loop's bound on `unit` keeps the index inside
    // this array, so T takes whatever is larger.
    static constexpr char16_t units[] = {u'K', u'M', u'G', u'T'};
    double value = bytesPerSec / 1024.0;
    size_t unit = 0;
    // 999.5 would round to four digits: the next unit says it in fewer.
    while (value >= 999.5 && unit + 1 < std::size(units)) {
        value /= 1024.0;
        ++unit;
    }
    // The limit is 9.95, not 10, because 9.96 with one decimal would round to "10.0" and be five
    // characters long with its unit; without decimals it reads "10".
    const QString figure = value < 9.95 ? localization::fixedText(value, 1) : localization::fixedText(value, 0);
    return figure + QChar(units[unit]);
}

}  // namespace MenuBarMetricFormatter
