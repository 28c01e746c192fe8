/*
 * Estimates energy use per app from CPU figures, and picks at most one situation that outranks the
 * usual verdict. Both functions work from their arguments alone and keep nothing. In override()
 * the first rule that matches returns, so the order of the blocks is their priority, and moving
 * one changes what the user is told.
 */
#include "engine/Insights.h"

#include "processes/NameOrder.h"
#include "processes/ProcessFamilies.h"
#include "processes/TextRules.h"

#include <QHash>
#include <algorithm>
#include <cmath>

namespace Insights {

namespace {

LocalizedText key(const char* text, std::vector<LocalizedArg> args = {}) {
    return LocalizedText::key(QString::fromUtf8(text), std::move(args));
}

// Without an app name, downloads and uploads share one general text, and the two keys passed in go
// unused.
Insight busyNetwork(const std::optional<QString>& app, const char* namedHeadline, const char* namedAdvice) {
    if (app) return {key(namedHeadline, {LocalizedArg::string(*app)}), key(namedAdvice)};
    return {key("网络正忙"), key("如果网页打开变慢，可能有应用在后台下载或上传")};
}

}  // namespace

std::vector<EnergyConsumer> energyConsumers(const std::vector<CPUUse>& uses, int64_t limit) {
    // Also protects the cast to size_t further down, where a negative limit would turn into a huge
    // one.
    if (limit < 1) return {};
    QHash<QString, double> totals;
    // Keeps names in the order first seen, because a QHash has no dependable order to walk in.
    std::vector<QString> order;
    for (const CPUUse& use : uses) {
        // NaN, infinite and negative readings count as 0 and are skipped; a single NaN would spoil
        // its family's sum and break the ordering the sort relies on.
        const double cpu = std::isfinite(use.cpuPercent) && use.cpuPercent > 0 ? use.cpuPercent : 0;
        if (cpu == 0) continue;
        const QString name = ProcessFamilies::cleanName(use.name);
        auto it = totals.find(name);
        if (it == totals.end()) {
            totals.insert(name, cpu);
            order.push_back(name);
        } else {
            *it += cpu;
        }
    }
    std::vector<EnergyConsumer> result;
    for (const QString& name : order) {
        const double total = totals.value(name);
        // The threshold applies to the sum, not to each process: three helpers at 0.4 % make 1.2 %
        // and stay, while a lone app at 0.9 % is dropped.
        if (total >= 1) result.push_back(EnergyConsumer{name, total});
    }
    std::sort(result.begin(), result.end(), [](const EnergyConsumer& a, const EnergyConsumer& b) {
        if (a.cpuPercent != b.cpuPercent) return a.cpuPercent > b.cpuPercent;
        return NameOrder::less(a.name, b.name);
    });
    if (result.size() > static_cast<size_t>(limit)) result.resize(static_cast<size_t>(limit));
    return result;
}

std::optional<Insight> override(bool baseIsNormal, const std::optional<BatteryStatus>& battery,
                                const std::optional<QString>& topEnergy, const NetRate& net,
                                const std::optional<QString>& topNetApp) {
    const std::optional<QString> energy = TextRules::presentName(topEnergy);
    const std::optional<QString> app = TextRules::presentName(topNetApp);

    // At 15 % on battery this speaks if the base is normal, but gives way to a CPU, memory or disk
    // problem, where the limit is 10 %.
    if (battery && battery->state == ChargingState::onBattery &&
        battery->chargePercent <= (baseIsNormal ? 20 : 10)) {
        return Insight{key("电量只剩 %@%%", {LocalizedArg::integer(battery->chargePercent)}), key("记得尽快接上电源")};
    }
    if (!baseIsNormal) return std::nullopt;
    if (battery && BatteryMetrics::isDrainingFast(*battery)) {
        if (energy) {
            return Insight{key("掉电较快，主要是 %@", {LocalizedArg::string(*energy)}),
                           key("可以关掉不用的标签页，或先退出 %@", {LocalizedArg::string(*energy)})};
        }
        return Insight{key("掉电较快"), key("可以调低屏幕亮度，退出暂时不用的应用")};
    }
    // Download is tested before upload, so when both are busy the download is reported. The limit
    // itself counts as busy.
    if (net.downloadBytesPerSec >= busyDownloadBytesPerSec) {
        return busyNetwork(app, "%@ 正在大量下载", "如果网速变慢，可以先暂停它的下载");
    }
    if (net.uploadBytesPerSec >= busyUploadBytesPerSec) {
        return busyNetwork(app, "%@ 正在大量上传", "如果网速变慢，可以先暂停它的上传");
    }
    if (battery && battery->healthLevel == BatteryHealthLevel::service) {
        return Insight{key("电池老化明显"),
                       key("电池最大容量只剩 %@%%，建议到 Apple 检查",
                           {LocalizedArg::integer(battery->healthPercent.value_or(0))})};
    }
    // An empty result tells the caller to fall back on the usual verdict and advice.
    return std::nullopt;
}

}  // namespace Insights
