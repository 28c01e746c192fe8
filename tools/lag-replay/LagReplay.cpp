/*
 * Turns recorded lag samples (CSV) and process families (JSON) into events and printable text.
 * Both readers work all or nothing: a bad line or element leaves the list empty and fills the
 * error, so a caller must look at the error before using the list. The samples then go in order
 * through one detector, whose state carries over from sample to sample, and each trigger is built
 * into an event with the families ranked for it. The last step formats one such event as lines for
 * a terminal.
 */
#include "LagReplay.h"

#include "lag/LagNarrative.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QLocale>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <optional>

namespace LagReplay {

namespace {

// A plain number wins over a date, so "20240101" means seconds after 1970, not a day. The C locale
// keeps the decimal point a dot whatever the user's settings are.
std::optional<QDateTime> readTime(const QString& field) {
    bool ok = false;
    const double seconds = QLocale::c().toDouble(field, &ok);
    if (ok) {
        // The bound keeps seconds * 1000 within 9e15, well inside int64_t, so llround has a
        // defined result; 1.5 becomes 1500 ms.
        if (!std::isfinite(seconds) || std::fabs(seconds) > 9e12) return std::nullopt;
        return QDateTime::fromMSecsSinceEpoch(std::llround(seconds * 1000), Qt::UTC);
    }
    // Qt takes a date without an offset as local time, so the same file can give other instants in
    // another time zone; a trailing Z or an offset fixes the instant.
    const QDateTime time = QDateTime::fromString(field, Qt::ISODateWithMs);
    if (!time.isValid()) return std::nullopt;
    return time.toUTC();
}

std::optional<MemoryPressureLevel> readPressure(const QString& field) {
    if (field == u"normal") return MemoryPressureLevel::normal;
    if (field == u"warning") return MemoryPressureLevel::warning;
    if (field == u"critical") return MemoryPressureLevel::critical;
    bool ok = false;
    const int raw = field.toInt(&ok);
    // The lookup of a raw level can itself come back empty; the caller reports that as an
    // unreadable pressure, like any other bad text.
    return ok ? fromRawMemoryPressureLevel(raw) : std::nullopt;
}

// "nan" and "inf" are read as such: the sample cleans them, as it does for a live reading.
std::optional<double> readNumber(const QString& field) {
    bool ok = false;
    const double value = QLocale::c().toDouble(field, &ok);
    if (ok) return value;
    const QString lower = field.toLower();
    if (lower == u"nan") return std::nan("");
    if (lower == u"inf" || lower == u"+inf") return HUGE_VAL;
    if (lower == u"-inf") return -HUGE_VAL;
    return std::nullopt;
}

QString lineError(int line, const QString& what) { return QStringLiteral("line %1: %2").arg(line).arg(what); }

// Sorts its own copy, so the caller's order stays. Families equal in both CPU and footprint keep
// their input order, which makes a replay repeatable.
std::vector<AppFamily> ranked(std::vector<AppFamily> families, bool byCPU) {
    std::stable_sort(families.begin(), families.end(), [byCPU](const AppFamily& a, const AppFamily& b) {
        if (byCPU && a.cpuPercent != b.cpuPercent) return a.cpuPercent > b.cpuPercent;
        if (a.footprintBytes != b.footprintBytes) return a.footprintBytes > b.footprintBytes;
        // Reached with equal footprints. With byCPU the CPU values are equal as well, and the
        // answer must be false: a comparator that puts equal items before each other breaks the
        // sort.
        return !byCPU && a.cpuPercent > b.cpuPercent;
    });
    // Cut after sorting, so the top families stay rather than the first ones read.
    if (families.size() > kFamiliesPerEvent) families.resize(kFamiliesPerEvent);
    return families;
}

// Names come from other programs: a terminal must not take their control characters as commands.
QString printable(QString text) {
    // Newlines and tabs count as control characters too, so a name cannot split its output line.
    for (QChar& c : text)
        if (c.category() == QChar::Other_Control) c = QChar::ReplacementCharacter;
    return text;
}

}  // namespace

Samples readSamples(const QByteArray& csv) {
    Samples result;
    QString text = QString::fromUtf8(csv);
    if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);  // a byte-order mark from a spreadsheet
    const QStringList lines = text.split(u'\n');
    bool seenData = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // Skipped lines count too, so the number in an error matches a text editor's.
        const int number = static_cast<int>(i + 1);
        // This also takes off the carriage return of a CRLF line end.
        const QString line = lines[i].trimmed();
        if (line.isEmpty() || line.startsWith(u'#')) continue;
        QStringList fields = line.split(u',');
        for (QString& field : fields) field = field.trimmed();
        if (fields.size() != 5) {
            result.samples.clear();
            result.error = lineError(number, QStringLiteral("want 5 fields (time, cpu, pressure, swap GB, memory %), got %1")
                                                 .arg(fields.size()));
            return result;
        }
        const auto time = readTime(fields[0]);
        const auto cpu = readNumber(fields[1]);
        // Only the first line with content can be a header, and only if neither its time nor its
        // CPU can be read: "time,cpu,pressure,swap,memory" is skipped, while
        // "yesterday,12,normal,0,50" is an error for its time. The field count was checked before,
        // so a header needs five fields too.
        const bool header = !seenData && !time && !cpu;
        seenData = true;
        if (header) continue;
        const auto pressure = readPressure(fields[2]);
        const auto swap = readNumber(fields[3]);
        const auto memory = readNumber(fields[4]);
        const char* bad = !time ? "time" : !cpu ? "cpu" : !pressure ? "pressure" : !swap ? "swap" : !memory ? "memory" : nullptr;
        if (bad) {
            result.samples.clear();
            result.error = lineError(number, QStringLiteral("unreadable %1").arg(QString::fromUtf8(bad)));
            return result;
        }
        result.samples.emplace_back(*time, *cpu, *pressure, *swap, *memory);
    }
    return result;
}

Families readFamilies(const QByteArray& json) {
    Families result;
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        result.error = QStringLiteral("families: %1 at offset %2").arg(parseError.errorString()).arg(parseError.offset);
        return result;
    }
    if (!document.isArray()) {
        result.error = QStringLiteral("families: want a JSON array");
        return result;
    }
    const QJsonArray array = document.array();
    for (qsizetype i = 0; i < array.size(); ++i) {
        const auto culprit = LagCulprit::fromJson(array[i]);
        if (!culprit) {
            result.families.clear();
            result.error = QStringLiteral("families: element %1 is not an object").arg(i);
            return result;
        }
        result.families.push_back(AppFamily{culprit->name, culprit->rootPID, culprit->processCount,
                                            culprit->cpuPercent, culprit->footprintBytes, culprit->isApp});
    }
    return result;
}

std::vector<Fired> run(const std::vector<LagSample>& samples, const std::vector<AppFamily>& families,
                       const LagDetectorConfig& config) {
    LagEventDetector detector(config);
    std::vector<Fired> fired;
    for (size_t i = 0; i < samples.size(); ++i) {
        const std::vector<LagTrigger> triggers = detector.process(samples[i]);
        if (triggers.empty()) continue;
        // Taken right after process() for this sample, before the next one changes the detector.
        double swapDelta = detector.recentSwapDeltaGB();
        for (const LagTrigger& trigger : triggers) {
            // A jump's own delta replaces the detector's for all events of this sample: if a CPU
            // spike and a 1.4 GB jump fire together, both events are built with 1.4.
            if (const auto* jump = std::get_if<LagTrigger::SwapJump>(&trigger.value)) {
                swapDelta = jump->deltaGB;
                break;
            }
        }
        for (const LagTrigger& trigger : triggers) {
            const bool byCPU = std::holds_alternative<LagTrigger::CpuSpike>(trigger.value);
            fired.push_back(
                {i, trigger, LagNarrative::makeEvent(trigger, samples[i], ranked(families, byCPU), swapDelta)});
        }
    }
    return fired;
}

QStringList describe(const Fired& fired, size_t number, const QTimeZone& timeZone) {
    const LagEvent& event = fired.event;
    QStringList lines;
    // The two-text arg() fills %2 and %3 in one pass, so a percent sign in the first text is not
    // taken for a place marker. The sample number counts the samples read, not the lines of the
    // file.
    lines << QStringLiteral("event %1: %2 at %3 (sample %4), severity %5")
                 .arg(number)
                 .arg(rawValue(event.kind), event.t.toString(Qt::ISODateWithMs))
                 .arg(fired.sampleIndex + 1)
                 .arg(event.severity);
    lines << QStringLiteral("  ") + printable(event.headlineText(timeZone).resolved());
    for (const LagCulprit& culprit : event.culprits)
        lines << QStringLiteral("  - ") + printable(culprit.summary()) +
                     (culprit.isApp ? QStringLiteral(" [app]") : QString());
    const auto json = event.toJson();
    lines << QStringLiteral("  ") +
                 (json ? QString::fromUtf8(QJsonDocument(*json).toJson(QJsonDocument::Compact))
                       : QStringLiteral("(no JSON form: a number is not finite)"));
    return lines;
}

}  // namespace LagReplay
