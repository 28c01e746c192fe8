/*
 * Turns a health report into the localized strings, bar fractions and levels that the popover's
 * widgets display, keeping no state between calls. The status block, the metric lines and the
 * update time are each built from the whole report, and while it is pending they show dashes in
 * place of figures. The app list takes several steps: `appRows` picks the rows for a sort key,
 * then `valueText` and `relativeFraction` describe each row. All three need the same key, or the
 * values and bars would not match the order.
 */
#include "ui/popover/PopoverModel.h"

#include "localization/ByteText.h"
#include "localization/LocalizedText.h"
#include "metrics/NetworkMetrics.h"
#include "processes/NettopParser.h"
#include "ui/common/NetworkCard.h"
#include "ui_style/CardText.h"
#include "ui_style/DashPalette.h"

#include <algorithm>
#include <cmath>

namespace PopoverModel {
namespace {

// A value that is not finite comes out as "--%", since the sign is added after `number` has
// replaced it.
QString percent(double value) { return number(value, 0) + u'%'; }
QString gigabytes(double value) { return number(value, 0) + QStringLiteral(" GB"); }

// Needs a battery and at least one name. On battery power any source of names will do; in any
// other state only measured figures give a line.
std::optional<SubLine> batteryDrainLine(const HealthReport& report) {
    if (!report.battery) return std::nullopt;
    const EnergyChoice choice = report.energyChoice();
    if (choice.names.isEmpty()) return std::nullopt;
    const bool measured = choice.source == EnergySource::measured;
    if (report.battery->state != ChargingState::onBattery && !measured) return std::nullopt;
    // Only the first name is shown, and the heading says "may use" rather than "uses most" unless
    // the figures were measured.
    return SubLine{L(measured ? QStringLiteral("最耗电的应用") : QStringLiteral("可能比较耗电")),
                   CardText::cardName(choice.names.first()),
                   EnergyImpact::sourceNote(choice.source).resolved()};
}

}  // namespace

QString number(double value, int decimals) {
    if (!std::isfinite(value)) return QStringLiteral("--");
    return localization::fixedText(value, decimals);
}

QString SubLine::shownValue() const {
    return CardText::fit(value, maxValueUnits);
}

// Starts with the uncut value, so a name that `shownValue` shortened can still be read in full.
QString SubLine::toolTip() const {
    return help ? value + u'\n' + *help : value;
}

StatusBlock statusBlock(const HealthReport& report) {
    // Before the first report, no score rather than a failing one.
    const auto level = DashPalette::level(report.pending ? 100 : report.total);
    // Only the score gives way to a dash while pending; the verdict, advice and details still come
    // from the report.
    return StatusBlock{level, report.conclusion().resolved(), report.advice().resolved(),
                       report.pending ? QStringLiteral("–") : QString::number(report.total), report.technicalDetails()};
}

// Battery, drain, thermal, busiest app and accessory lines are filled only when the report has
// something for them; a pending report returns before any of them.
MetricLines metricLines(const HealthReport& r) {
    MetricLines lines;
    if (r.pending) {
        // Before the first report: each line's name and a dash, never a figure nobody read.
        const QString none = QStringLiteral("–");
        lines.cpu = BarLine{QStringLiteral("CPU"), none, 0, MetricLevel::normal, {}};
        lines.memory = BarLine{L(QStringLiteral("内存")), none, 0, MetricLevel::normal, {}};
        lines.disk = BarLine{L(QStringLiteral("磁盘")), none, 0, MetricLevel::normal, {}};
        lines.network = none;
        return lines;
    }
    // Text and bar share one number: 37 reads "37%" and fills 0.37 of the bar.
    lines.cpu = BarLine{QStringLiteral("CPU"), percent(r.cpu.percent), r.cpu.percent / 100, r.cpuLevel(),
                        L(QStringLiteral("用户: %@ · 系统: %@"),
                          {LocalizedArg::string(number(r.cpu.userPercent, 1) + u'%'),
                           LocalizedArg::string(number(r.cpu.sysPercent, 1) + u'%')})};
    lines.memory = BarLine{L(QStringLiteral("内存")), percent(r.mem.usedPercent), r.mem.usedPercent / 100, r.memLevel(),
                           L(QStringLiteral("已用 / 总计: %@"),
                             {LocalizedArg::string(number(r.mem.usedGB, 1) + QStringLiteral(" / ") +
                                                   number(r.mem.totalGB, 1) + QStringLiteral(" GB"))})};
    // Unlike CPU and memory, the text and the bar differ here: the text gives the free space, the
    // bar follows `disk.percent`.
    lines.disk = BarLine{L(QStringLiteral("磁盘")),
                         L(QStringLiteral("剩余 %@"), {LocalizedArg::string(gigabytes(r.disk.freeGB))}),
                         r.disk.percent / 100, r.diskLevel(),
                         L(QStringLiteral("还剩 %@ 可用（共 %@）"),
                           {LocalizedArg::string(gigabytes(r.disk.freeGB)),
                            LocalizedArg::string(gigabytes(r.disk.totalGB))})};
    lines.network = L(QStringLiteral("下载 %@ · 上传 %@"),
                      {LocalizedArg::string(NetworkMetrics::formatRate(r.net.downloadBytesPerSec)),
                       LocalizedArg::string(NetworkMetrics::formatRate(r.net.uploadBytesPerSec))});
    if (const auto app = NetworkCard::busiestApp(r.netApps)) {
        lines.busiestNetworkApp = SubLine{L(QStringLiteral("用网最多")),
                                          CardText::cardName(NettopParser::displayText(app->name).resolved()),
                                          std::nullopt};
    }
    if (r.battery) {
        const BatteryStatus& b = *r.battery;
        // The limit is inclusive and counts only on battery power: 20 warns, 21 does not, and 10
        // while charging does not.
        const bool low = b.state == ChargingState::onBattery && b.chargePercent <= 20;
        lines.battery = BarLine{L(QStringLiteral("电池")), QString::number(b.chargePercent) + u'%',
                                double(b.chargePercent) / 100, low ? MetricLevel::warning : MetricLevel::normal,
                                BatteryMetrics::stateText(b).resolved()};
        lines.batteryDrain = batteryDrainLine(r);
    }
    if (r.thermal.isElevated()) {
        lines.thermal = ThermalLine{r.thermal.title.resolved(), QStringLiteral("· ") + r.thermal.advice.resolved()};
    }
    for (const PeripheralBatteryItem& item : r.peripherals) {
        QString value = QString::number(item.percent) + u'%';
        if (item.isCharging) value += QStringLiteral(" ⚡");
        lines.accessories.push_back(SubLine{item.name, value, std::nullopt});
    }
    return lines;
}

QString metricShortName(MenuBarMetric metric) {
    switch (metric) {
    case MenuBarMetric::cpu: return QStringLiteral("CPU");
    case MenuBarMetric::memory: return L(QStringLiteral("内存"));
    case MenuBarMetric::network: return L(QStringLiteral("网速"));
    case MenuBarMetric::disk: return L(QStringLiteral("磁盘"));
    case MenuBarMetric::battery: return L(QStringLiteral("电池"));
    case MenuBarMetric::healthScore: return L(QStringLiteral("健康"));
    }
    return {};
}

// The accessors are matched by position. Several return plain numbers, so a swapped pair could
// still compile and sort by the wrong figure.
std::vector<ZQProcessInfo> appRows(const HealthReport& r, ProcessSortKey sort) {
    ProcessTableLogic::RowAccessors<ZQProcessInfo> get{
        [](const ZQProcessInfo& p) { return p.pid; },
        [](const ZQProcessInfo& p) { return p.displayName; },
        [](const ZQProcessInfo& p) { return p.cpu; },
        [](const ZQProcessInfo& p) { return p.footprintMB; },
        [](const ZQProcessInfo& p) { return p.diskBytesPerSec; },
        [](const ZQProcessInfo& p) { return double(p.diskCumulativeBytes); },
        [](const ZQProcessInfo& p) { return p.netBytesPerSec; },
    };
    // All four top lists go in whatever the key, so the candidates are not limited to the list of
    // the chosen metric.
    return ProcessTableLogic::rows<ZQProcessInfo>({r.topCPU, r.topMEM, r.topDISK, r.topNET}, sort, QString(),
                                                  listLimit, get);
}

QString valueText(const ZQProcessInfo& row, ProcessSortKey sort) {
    switch (sort) {
    case ProcessSortKey::cpu: return percent(row.cpu);
    case ProcessSortKey::memory: return row.shortMem();
    case ProcessSortKey::disk: return row.formattedDisk();
    case ProcessSortKey::network: return row.formattedNet();
    }
    return {};
}

// The number behind a row's bar. Negative and non-finite readings count as 0, which keeps the
// division in `relativeFraction` well defined.
double amount(const ZQProcessInfo& row, ProcessSortKey sort) {
    double value = 0;
    switch (sort) {
    case ProcessSortKey::cpu: value = row.cpu; break;
    case ProcessSortKey::memory: value = row.footprintMB; break;
    case ProcessSortKey::disk: value = row.diskBytesPerSec; break;
    case ProcessSortKey::network: value = row.netBytesPerSec; break;
    }
    return std::isfinite(value) ? std::max(value, 0.0) : 0.0;
}

// Scales against the largest amount shown, not a fixed maximum: amounts of 80, 40 and 20 give 1,
// 0.5 and 0.25.
double relativeFraction(const ZQProcessInfo& row, const std::vector<ZQProcessInfo>& shown, ProcessSortKey sort) {
    double top = 0;
    for (const ZQProcessInfo& other : shown) top = std::max(top, amount(other, sort));
    // With every amount at 0 the bars stay empty instead of dividing 0 by 0.
    if (!(top > 0)) return 0;
    // The cap matters only for a row that is not among `shown` and exceeds its top.
    return std::min(amount(row, sort) / top, 1.0);
}

// Labels both the sort picker's segments and the value column that assistive technology reads.
QString sortTitle(ProcessSortKey sort) {
    switch (sort) {
    case ProcessSortKey::cpu: return QStringLiteral("CPU");
    case ProcessSortKey::memory: return L(QStringLiteral("内存"));
    case ProcessSortKey::disk: return L(QStringLiteral("磁盘"));
    case ProcessSortKey::network: return L(QStringLiteral("网络"));
    }
    return {};
}

QString updateTimeText(const HealthReport& report) {
    // Keeps the last eight characters, so a timestamp ending in 14:05:09 shows just that; a
    // shorter one is kept whole.
    const QString time = report.pending ? QStringLiteral("–") : report.timestamp.right(8);
    return L(QStringLiteral("更新: %@"), {LocalizedArg::string(time)});
}

}  // namespace PopoverModel
