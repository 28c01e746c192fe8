/*
 * Turns the text of a process-statistics run into apps ranked by power and picks what to present.
 * resultFromOutput passes the text to parseTop, then the rows to topApps, which sums them per
 * owner name or cleaned command. choose takes a measured list or falls back to the CPU estimate,
 * and the EnergySource it reports selects the wording in headlineText and sourceNote. No result is
 * kept between calls, so the caller of shouldSample has to remember when it last sampled.
 */
#include "processes/EnergyImpact.h"

#include "processes/NameOrder.h"
#include "processes/NettopParser.h"
#include "processes/ProcessFamilies.h"
#include "processes/TextNumbers.h"
#include "processes/TextRules.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>

namespace EnergyImpact {

namespace {

// Spaces and tabs only; a run counts as one separator.
QStringList tokens(const QString& trimmedLine) {
    static const QRegularExpression blanks(QStringLiteral("[ \\t]+"));
    return trimmedLine.split(blanks, Qt::SkipEmptyParts);
}

// PID has to be the first word but POWER may stand anywhere after it, both in exact case, so a
// change in column order behind PID still counts as a header.
bool isHeaderLine(const QString& line) {
    const QString trimmed = line.trimmed();
    if (trimmed.isEmpty()) return false;
    const QStringList words = tokens(trimmed);
    return !words.isEmpty() && words.first() == QLatin1String("PID") && words.contains(QStringLiteral("POWER"));
}

std::optional<EnergyRow> parseEnergyRow(const QString& line) {
    const QString trimmed = line.trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    const QStringList words = tokens(trimmed);
    // A PID, at least one command word and a power value; with fewer, the first and last words
    // could not be told from the command.
    if (words.size() < 3) return std::nullopt;
    const auto pid = TextNumbers::parseInt32(words.first());
    if (!pid || *pid <= 0) return std::nullopt;
    const auto power = TextNumbers::parseDouble(words.last());
    if (!power || !std::isfinite(*power) || *power < 0) return std::nullopt;
    // Commands may hold spaces, so everything between the first and last word belongs to them:
    // "412 Google Chrome 3.5" has 4 words, and mid(1, 2) gives "Google Chrome" with PID 412 and
    // power 3.5.
    return EnergyRow{*pid, words.mid(1, words.size() - 2).join(QLatin1Char(' ')), *power};
}

std::optional<QString> fallbackKey(const QString& command) {
    // Both tests see the raw command, before cleanName can change it.
    if (excludedCommands.contains(command) || NettopParser::isSystemProcess(command)) return std::nullopt;
    return ProcessFamilies::cleanName(command);
}

}  // namespace

std::vector<EnergyRow> parseTop(const QString& text) {
    // CR and LF each split on their own, so CRLF yields an extra empty line, which parseEnergyRow
    // rejects.
    static const QRegularExpression newlines(QStringLiteral("[\\x{000A}-\\x{000D}\\x{0085}\\x{2028}\\x{2029}]"));
    const QStringList lines = text.split(newlines);

    qsizetype header = -1;
    // Searching from the end finds the last sample block at once; without a header nothing is
    // parsed, even if lines look like rows.
    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
        if (isHeaderLine(lines[i])) {
            header = i;
            break;
        }
    }
    std::vector<EnergyRow> rows;
    if (header < 0) return rows;
    rows.reserve(static_cast<size_t>(lines.size() - header - 1));
    for (qsizetype i = header + 1; i < lines.size(); ++i) {
        if (auto row = parseEnergyRow(lines[i])) rows.push_back(std::move(*row));
    }
    return rows;
}

std::vector<AppEnergyUse> topApps(const std::vector<EnergyRow>& rows, const OwnerNameForPID& ownerNameForPID,
                                  int64_t limit, double minImpact) {
    // Beyond saving work, this keeps a negative limit from turning into a huge unsigned number in
    // the cut at the end.
    if (limit <= 0) return {};

    QHash<QString, double> totals;
    totals.reserve(static_cast<qsizetype>(rows.size()));
    for (const EnergyRow& row : rows) {
        std::optional<QString> name;
        if (ownerNameForPID) {
            if (const auto owner = ownerNameForPID(row.pid)) {
                if (QString trimmed = owner->trimmed(); !trimmed.isEmpty()) name = std::move(trimmed);
            }
        }
        // The exclusions apply only to processes no app owns.
        if (!name) name = fallbackKey(row.command);
        if (!name) continue;
        totals[*name] += row.power;
    }

    std::vector<AppEnergyUse> ranked;
    for (auto it = totals.constBegin(); it != totals.constEnd(); ++it) {
        // The threshold applies to the sum, not to single rows: with minImpact 1.0, two processes
        // of 0.6 under one name reach 1.2 and stay.
        if (it.value() >= minImpact) ranked.push_back(AppEnergyUse{it.key(), it.value()});
    }
    // QHash iterates in no fixed order, so the name tie-break is what makes equal impacts come out
    // the same each time. Names are unique here, being hash keys.
    std::sort(ranked.begin(), ranked.end(), [](const AppEnergyUse& a, const AppEnergyUse& b) {
        if (a.impact != b.impact) return a.impact > b.impact;
        return NameOrder::compareCodePoints(a.name, b.name) < 0;
    });
    if (ranked.size() > static_cast<uint64_t>(limit)) ranked.resize(static_cast<size_t>(limit));
    return ranked;
}

bool shouldSample(bool onBattery, bool uiVisible, const std::optional<QDateTime>& lastSample, const QDateTime& now,
                  double interval) {
    if (!onBattery || !uiVisible) return false;
    if (!lastSample) return true;
    if (now < *lastSample) return true;  // the clock went back
    // Milliseconds keep the fraction: at an interval of 60, 59.999 seconds is too early and 60.000
    // is enough.
    return static_cast<double>(lastSample->msecsTo(now)) / 1000.0 >= interval;
}

EnergyChoice choose(const std::optional<std::vector<AppEnergyUse>>& measured,
                    const std::vector<EnergyConsumer>& estimated) {
    EnergyChoice choice;
    // A measurement that succeeded but ranked nobody also gives way to the estimate.
    if (measured && !measured->empty()) {
        for (const AppEnergyUse& use : *measured) choice.names.push_back(use.name);
        choice.source = EnergySource::measured;
        return choice;
    }
    for (const EnergyConsumer& consumer : estimated) choice.names.push_back(consumer.name);
    choice.source = EnergySource::estimated;
    return choice;
}

std::optional<LocalizedText> headlineText(const std::optional<QString>& topName, EnergySource source) {
    std::optional<QString> name = TextRules::presentName(topName);
    if (!name) return std::nullopt;
    const QString key = source == EnergySource::measured ? QStringLiteral("最耗电的应用：%@")
                                                         : QStringLiteral("可能比较耗电：%@");
    return LocalizedText::key(key, {LocalizedArg::string(std::move(*name))});
}

LocalizedText sourceNote(EnergySource source) {
    return LocalizedText::key(source == EnergySource::measured
                                  ? QStringLiteral("根据系统统计的耗电情况，使用电池时每分钟更新")
                                  : QStringLiteral("按 CPU 占用估算，仅供参考"));
}

}  // namespace EnergyImpact

namespace EnergySampler {

std::optional<std::vector<AppEnergyUse>> sample(const QHash<int32_t, QString>& owners, int64_t limit) {
    // No unprivileged per-process power figure exists on Linux: the estimate applies.
    (void)owners;
    (void)limit;
    return std::nullopt;
}

std::optional<std::vector<AppEnergyUse>> resultFromOutput(const QString& output, const QHash<int32_t, QString>& owners,
                                                          int64_t limit) {
    const auto rows = EnergyImpact::parseTop(output);
    // Absent means nothing could be parsed. Rows that parse but all get excluded or stay under the
    // threshold give an empty list instead; choose treats both alike.
    if (rows.empty()) return std::nullopt;
    const auto owner = [&owners](int32_t pid) -> std::optional<QString> {
        const auto it = owners.constFind(pid);
        if (it == owners.constEnd()) return std::nullopt;
        return it.value();
    };
    return EnergyImpact::topApps(rows, owner, limit);
}

}  // namespace EnergySampler
