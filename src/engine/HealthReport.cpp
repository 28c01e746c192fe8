/*
 * Words a report from its stored fields. Levels, verdict and advice are worked out anew on each
 * call and nothing is cached, so they follow the fields as they are. The verdict and the advice go
 * through the same three steps: the pending text, then insight(), then the wording of the worst
 * level. They therefore speak of the same situation as long as both are given the same live list.
 */
#include "engine/HealthReport.h"

#include "engine/HealthAdvice.h"
#include "metrics/MetricThresholds.h"
#include "processes/NettopParser.h"

#include <QSet>
#include <cmath>

MetricLevel HealthReport::cpuLevel() const { return MetricThresholds::cpuLevel(cpu.percent); }

MetricLevel HealthReport::memLevel() const {
    return MetricThresholds::memoryLevel(mem.pressure, mem.swapUsedGB, mem.totalGB);
}

MetricLevel HealthReport::diskLevel() const { return MetricThresholds::diskLevel(disk.freeGB, disk.totalGB); }

// The order of the rows decides: the front one is taken as the top consumer, and no rows at all
// are passed on as a null pointer.
std::optional<TopConsumer> HealthReport::consumer(const std::vector<ZQProcessInfo>& rows) {
    return topConsumer(rows.empty() ? nullptr : &rows.front());
}

namespace {

std::optional<QString> firstName(const std::vector<ZQProcessInfo>& rows) {
    if (rows.empty()) return std::nullopt;
    return rows.front().displayName;
}

// The first pass has no CPU rates yet: every row reads 0 %, and the first is no culprit.
std::optional<QString> busiestName(const std::vector<ZQProcessInfo>& rows) {
    // Written as !(cpu > 0) so that NaN is turned away too, since every comparison with NaN is
    // false; isfinite then removes infinity.
    if (rows.empty() || !(rows.front().cpu > 0) || !std::isfinite(rows.front().cpu)) return std::nullopt;
    return firstName(rows);
}

}  // namespace

LocalizedText HealthReport::conclusion(const std::vector<AppNetUsage>& liveNetApps) const {
    if (pending) return LocalizedText::key(QStringLiteral("正在读取本机状态…"));
    if (const auto special = insight(liveNetApps)) return special->headline;
    return DashboardHeadline::conclusion(total, cpuLevel(), memLevel(), diskLevel(), consumer(topCPU),
                                         consumer(topMEM), disk.freeGB);
}

LocalizedText HealthReport::advice(const std::vector<AppNetUsage>& liveNetApps) const {
    if (pending) return LocalizedText::key(QStringLiteral("读完即显示第一份报告。"));
    if (const auto special = insight(liveNetApps)) return special->advice;
    // The CPU name passes the zero-rate check of busiestName, while the memory name needs none, as
    // it does not rest on a rate.
    return PlainAdvice::advice(total, cpuLevel(), memLevel(), diskLevel(), busiestName(topCPU), firstName(topMEM));
}

QString HealthReport::technicalDetails() const {
    // Before the first report the scores are zeros nobody read: a dash each, as the figures show.
    const auto score = [this](int64_t value) {
        return LocalizedArg::string(pending ? QStringLiteral("–") : QString::number(value));
    };
    // Resolved to plain text at once, unlike the verdict and advice, so a text kept across a
    // language change has to be asked for again.
    const QString breakdown = L(QStringLiteral("评分构成：CPU %@ · 内存压力 %@ · Swap %@ · 磁盘 %@"),
                                {score(cpuScore), score(memScore), score(swapScore), score(diskScore)});
    if (!issue) return breakdown;
    return issue->resolved() + QLatin1Char('\n') + breakdown;
}

std::optional<Insight> HealthReport::insight(const std::vector<AppNetUsage>& liveNetApps) const {
    const bool baseIsNormal = worst({cpuLevel(), memLevel(), diskLevel()}) == MetricLevel::normal;
    // Binds to one of two existing lists without copying. A live list that is not empty replaces
    // the report's own entirely; the two are never merged.
    const std::vector<AppNetUsage>& list = liveNetApps.empty() ? netApps : liveNetApps;
    std::optional<QString> topNetApp;
    if (!list.empty()) topNetApp = NettopParser::displayText(list.front().name).resolved();
    const QStringList names = energyChoice().names;
    std::optional<QString> topEnergy;
    if (!names.isEmpty()) topEnergy = names.front();
    return Insights::override(baseIsNormal, battery, topEnergy, net, topNetApp);
}

std::vector<EnergyConsumer> HealthReport::energyConsumers() const {
    std::vector<CPUUse> uses;
    // Tracks processes by pid, since one may stand in both lists: pid 40 at 30 % in each adds 30,
    // not 60. Names would not do, as two processes sharing a name must both count.
    QSet<int64_t> counted;
    for (const ZQProcessInfo& row : topCPU) {
        uses.push_back(CPUUse{row.displayName, row.cpu});
        counted.insert(row.pid);
    }
    for (const ZQProcessInfo& row : topMEM) {
        if (!counted.contains(row.pid)) uses.push_back(CPUUse{row.displayName, row.cpu});
    }
    return Insights::energyConsumers(uses, 3);
}

// The estimate is an argument, so it is computed on each call, also when a measured list is there.
EnergyChoice HealthReport::energyChoice() const { return EnergyImpact::choose(energyApps, energyConsumers()); }
