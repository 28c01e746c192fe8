/*
 * Builds events from detector triggers and turns stored events into a headline. makeEvent picks
 * the kind, severity and culprits from the trigger's alternative, taking the other readings from
 * the sample. headline works from the event's fields alone, so the same record can be told again
 * in another language or time zone. Both rely on the culprits being ordered, since only the first
 * one is named.
 */
#include "lag/LagNarrative.h"

#include <QLocale>
#include <algorithm>
#include <utility>

namespace LagNarrative {

namespace {

// Sorts pointers, so only the chosen families are turned into culprits. With CPU values 5, 40, 40
// and 1, the result is the two 40s in the order they came, then the 5. Fewer than kMaxCulprits
// families are all kept, and none gives an empty list.
std::vector<LagCulprit> topCulprits(const std::vector<AppFamily>& families, bool byCPU) {
    std::vector<const AppFamily*> order;
    order.reserve(families.size());
    for (const AppFamily& family : families) order.push_back(&family);
    const size_t count = std::min(kMaxCulprits, order.size());
    // Stable: equal values keep the order in which the families came.
    if (byCPU)
        std::stable_sort(order.begin(), order.end(),
                         [](const AppFamily* a, const AppFamily* b) { return a->cpuPercent > b->cpuPercent; });
    else
        std::stable_sort(order.begin(), order.end(),
                         [](const AppFamily* a, const AppFamily* b) { return a->footprintBytes > b->footprintBytes; });
    std::vector<LagCulprit> culprits;
    culprits.reserve(count);
    for (size_t i = 0; i < count; ++i) culprits.emplace_back(*order[i]);
    return culprits;
}

int64_t severityWhen(bool severe) { return severe ? 2 : 1; }

LocalizedArg nameOf(const LagCulprit& culprit) { return LocalizedArg::text(culprit.displayText()); }

}  // namespace

LagEvent makeEvent(const LagTrigger& trigger, const LagSample& sample, const std::vector<AppFamily>& families,
                   double swapDeltaGB, const QTimeZone&) {
    // Severity goes by the episode's average, not by this sample: an average of 95 is severe, 94.9
    // is not. Both numbers are stored, the sample's as cpuPercent and the average as avgCPU.
    if (const auto* spike = std::get_if<LagTrigger::CpuSpike>(&trigger.value))
        return LagEvent(sample.t, LagEventKind::cpuSpike, severityWhen(spike->avgCPU >= 95), sample.cpuPercent,
                        sample.pressure, sample.swapUsedGB, swapDeltaGB, spike->seconds, topCulprits(families, true),
                        spike->avgCPU);
    // The level comes from the trigger, not from the sample, so severity and stored pressure
    // agree. The duration is 0, as the trigger's length is only used for CPU spikes.
    if (const auto* rise = std::get_if<LagTrigger::MemoryPressure>(&trigger.value))
        return LagEvent(sample.t, LagEventKind::memoryPressure,
                        severityWhen(rise->level == MemoryPressureLevel::critical), sample.cpuPercent, rise->level,
                        sample.swapUsedGB, swapDeltaGB, 0, topCulprits(families, false));
    // Taken without a test as the last alternative; std::get throws if the trigger holds anything
    // else. The growth is the jump's own, and swapDeltaGB is ignored.
    const auto& jump = std::get<LagTrigger::SwapJump>(trigger.value);
    return LagEvent(sample.t, LagEventKind::swapJump, severityWhen(sample.pressure == MemoryPressureLevel::critical),
                    sample.cpuPercent, sample.pressure, sample.swapUsedGB, jump.deltaGB, 0,
                    topCulprits(families, false));
}

// Event times are UTC and are converted first: 23:30 UTC reads 07:30 in a zone eight hours ahead.
QString clock(const QDateTime& time, const QTimeZone& timeZone) {
    return QLocale::c().toString(time.toTimeZone(timeZone), QStringLiteral("HH:mm"));
}

LocalizedText headline(const LagEvent& event, const QTimeZone& timeZone) {
    const LocalizedArg when = LocalizedArg::string(clock(event.t, timeZone));
    const LagCulprit* first = event.culprits.empty() ? nullptr : &event.culprits.front();
    switch (event.kind) {
    // The average falls back to the sample's CPU when the event has none. A first culprit at 0.6 %
    // is treated like no culprit, and the text says no app was found.
    case LagEventKind::cpuSpike: {
        const LocalizedText opening =
            LocalizedText::key(QStringLiteral("%@ 卡顿：CPU 持续 %.0f 秒满载（平均 %.0f%%）"),
                               {when, LocalizedArg::real(event.durationSeconds),
                                LocalizedArg::real(event.avgCPU.value_or(event.cpuPercent))});
        // NaN fails the test too: no app is named.
        const LocalizedText blame =
            first && first->cpuPercent >= 1
                ? LocalizedText::key(QStringLiteral("，主要是 %@（CPU %.0f%%）"),
                                     {nameOf(*first), LocalizedArg::real(first->cpuPercent)})
                : LocalizedText::key(QStringLiteral("，未能定位到具体应用"));
        return opening + blame;
    }
    case LagEventKind::memoryPressure: {
        // Both notes may be empty but are still passed, because each key has three placeholders.
        // They bring their own commas, so an empty one leaves no stray punctuation.
        const LocalizedText culpritNote =
            first ? LocalizedText::key(QStringLiteral("%@ 共 %@，"),
                                       {nameOf(*first), LocalizedArg::bytes(first->footprintBytes)})
                  : LocalizedText::verbatim(QString());
        const LocalizedText swapNote = event.swapDeltaGB >= 0.5
                                           ? LocalizedText::key(QStringLiteral("，系统开始用硬盘当内存"))
                                           : LocalizedText::verbatim(QString());
        // For an event at 09:30 in the memoryTight category, with no culprits and a swap growth of
        // 0.2, both notes are empty and the key reads "09:30 内存吃紧：内存压力变黄".
        const QString key = event.category() == LagEventCategory::slowdown
                                ? QStringLiteral("%@ 卡顿：%@内存压力变红%@")
                                : QStringLiteral("%@ 内存吃紧：%@内存压力变黄%@");
        return LocalizedText::key(key, {when, LocalizedArg::text(culpritNote), LocalizedArg::text(swapNote)});
    }
    case LagEventKind::swapJump: {
        const LocalizedText opening = LocalizedText::key(
            QStringLiteral("%@ 系统开始用硬盘当内存：几分钟内 Swap 增加 %.1fGB"), {when, LocalizedArg::real(event.swapDeltaGB)});
        if (!first) return LocalizedText::joined({opening}, QString());
        return opening + LocalizedText::key(QStringLiteral("，最占内存的是 %@ 共 %@"),
                                            {nameOf(*first), LocalizedArg::bytes(first->footprintBytes)});
    }
    }
    // Reached only by a kind outside the three enumerators; the time alone is shown.
    return LocalizedText::verbatim(clock(event.t, timeZone));
}

}  // namespace LagNarrative

LocalizedText LagEvent::headlineText(const QTimeZone& timeZone) const { return LagNarrative::headline(*this, timeZone); }
