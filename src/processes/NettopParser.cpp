/*
 * Reads per-process byte counts out of CSV text and folds them into a ranked list of rates per
 * app. parse keeps only the last sample block and hands back rows; topApps gives each row a key,
 * sums bytes under it, divides by the sample length and sorts. isSystemProcess decides which
 * unnamed processes share the system bucket, and EnergyImpact relies on the same test to leave
 * daemons out. displayText turns the bucket key into readable text at the end.
 */
#include "processes/NettopParser.h"

#include "processes/NameOrder.h"
#include "processes/ProcessFamilies.h"
#include "processes/TextNumbers.h"
#include "processes/TextRules.h"

#include <QHash>
#include <QStringList>
#include <algorithm>
#include <cmath>

namespace NettopParser {

const QSet<QString> knownSystemNames{
    QStringLiteral("mDNSResponder"),   QStringLiteral("nsurlsessiond"),     QStringLiteral("apsd"),
    QStringLiteral("cloudd"),          QStringLiteral("trustd"),            QStringLiteral("syslogd"),
    QStringLiteral("softwareupdated"), QStringLiteral("identityservicesd"), QStringLiteral("rapportd"),
    QStringLiteral("sharingd"),        QStringLiteral("airportd"),          QStringLiteral("netbiosd"),
    QStringLiteral("configd"),         QStringLiteral("symptomsd"),         QStringLiteral("networkd"),
    QStringLiteral("locationd"),       QStringLiteral("appstoreagentd"),    QStringLiteral("parsecd"),
    QStringLiteral("kernelmanagerd"),  QStringLiteral("remoted"),           QStringLiteral("installd"),
    QStringLiteral("fairplayd"),       QStringLiteral("nanomusicd"),        QStringLiteral("usbmuxd"),
    QStringLiteral("bird"),            QStringLiteral("diagnosticd"),       QStringLiteral("osascriptd"),
};

namespace {

// "<name>.<pid>", bytes in, bytes out; fields are not trimmed.
std::optional<NettopRow> rowFrom(const QString& first, const QString& in, const QString& out) {
    // The last dot separates the PID because names may hold dots themselves:
    // "com.example.helper.321" gives the name "com.example.helper" and PID 321.
    const qsizetype dot = first.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0) return std::nullopt;  // no dot, or an empty name
    const auto pid = TextNumbers::parseInt32(QStringView(first).mid(dot + 1));
    const auto bytesIn = TextNumbers::parseUInt64(in);
    const auto bytesOut = TextNumbers::parseUInt64(out);
    if (!pid || !bytesIn || !bytesOut) return std::nullopt;
    return NettopRow{first.left(dot), *pid, *bytesIn, *bytesOut};
}

}  // namespace

std::vector<NettopRow> parse(const QString& text) {
    std::vector<NettopRow> rows;
    if (text.isEmpty()) return rows;
    const QStringList lines = text.split(QLatin1Char('\n'));

    qsizetype header = -1;
    // Scanned backwards so that the first hit is the header of the last block.
    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
        if (lines[i].trimmed() == headerLine) {
            header = i;
            break;
        }
    }
    if (header < 0) return rows;

    for (qsizetype i = header + 1; i < lines.size(); ++i) {
        QString line = lines[i].trimmed();
        if (line.isEmpty() || !line.endsWith(QLatin1Char(','))) continue;
        // Drops just the closing comma, which would otherwise add an empty field at the end and
        // shift the "last two" byte counts used below.
        line.chop(1);
        const QStringList fields = line.split(QLatin1Char(','));
        if (fields.size() < 3) continue;
        auto row = rowFrom(fields[0], fields[1], fields[2]);
        // The tool does not quote names: a name holding "," spreads over several fields, and the
        // two byte counts are then the last two.
        if (!row && fields.size() > 3) {
            const qsizetype n = fields.size();
            row = rowFrom(fields.mid(0, n - 2).join(QLatin1Char(',')), fields[n - 2], fields[n - 1]);
        }
        if (row) rows.push_back(std::move(*row));
    }
    return rows;
}

// Exact names and the prefix are tested first, so the shape rule below cannot turn them away. That
// rule takes a name without spaces, 3 to 32 characters long, that starts in lower case and ends in
// a plain "d": "sshd" passes, "Sshd" and "cd" do not.
bool isSystemProcess(const QString& name) {
    if (name.isEmpty()) return false;
    if (knownSystemNames.contains(name)) return true;
    if (name.startsWith(QStringLiteral("com.apple."))) return true;
    if (name.contains(QLatin1Char(' '))) return false;

    // Lengths and the last character are user-perceived characters.
    const std::vector<qsizetype> starts = TextRules::characterStarts(name);
    if (starts.size() <= 2 || starts.size() > 32) return false;
    if (QStringView(name).mid(starts.back()) != u"d") return false;
    // A first letter past U+FFFF takes two UTF-16 units, and half of a pair would never test as
    // lower case.
    const char32_t first = name.at(0).isHighSurrogate() && name.size() > 1
                               ? QChar::surrogateToUcs4(name.at(0), name.at(1))
                               : name.at(0).unicode();
    return QChar::isLower(first);
}

std::vector<AppNetUsage> topApps(const std::vector<NettopRow>& rows, double seconds, int64_t limit,
                                 const AppNameForPID& appNameForPID) {
    // Rules out a division by zero or NaN below, and a negative limit that would become huge when
    // cast to unsigned.
    if (!std::isfinite(seconds) || seconds <= 0 || limit <= 0 || rows.empty()) return {};

    struct Totals {
        QString key;
        uint64_t in = 0;
        uint64_t out = 0;
    };
    std::vector<Totals> totals;  // in order of first appearance
    // Maps a key to its position in totals; positions stay valid while the vector grows, where
    // pointers would not.
    QHash<QString, size_t> index;
    index.reserve(static_cast<qsizetype>(rows.size()));
    for (const NettopRow& row : rows) {
        // The callback comes first: a system process that belongs to an app counts for the app.
        std::optional<QString> named = appNameForPID ? appNameForPID(row.pid) : std::nullopt;
        QString key = named ? *named
                      : isSystemProcess(row.name) ? systemFamily
                                                  : ProcessFamilies::cleanName(row.name);
        auto found = index.constFind(key);
        if (found == index.constEnd()) {
            // The index must copy the key, and totals.size() must be read, before the push_back:
            // that line moves the key away and makes the size one larger.
            found = index.insert(key, totals.size());
            totals.push_back(Totals{std::move(key), 0, 0});
        }
        Totals& t = totals[found.value()];
        t.in += row.bytesIn;
        t.out += row.bytesOut;
    }

    std::vector<AppNetUsage> usage;
    usage.reserve(totals.size());
    for (const Totals& t : totals) {
        // With 3000 bytes in and 1000 out over 2 seconds, this gives 1500 down and 500 up, and the
        // app ranks by their sum of 2000.
        const double down = static_cast<double>(t.in) / seconds;
        const double up = static_cast<double>(t.out) / seconds;
        if (down == 0 && up == 0) continue;
        usage.push_back(AppNetUsage{t.key, down, up});
    }
    std::stable_sort(usage.begin(), usage.end(), [](const AppNetUsage& a, const AppNetUsage& b) {
        const double sa = a.downloadBytesPerSec + a.uploadBytesPerSec;
        const double sb = b.downloadBytesPerSec + b.uploadBytesPerSec;
        if (sa != sb) return sa > sb;
        return NameOrder::less(a.name, b.name);
    });
    if (usage.size() > static_cast<uint64_t>(limit)) usage.resize(static_cast<size_t>(limit));
    return usage;
}

LocalizedText displayText(const QString& name) {
    if (name == systemFamily) return LocalizedText::key(QStringLiteral("macOS 系统服务"));
    return LocalizedText::verbatim(name);
}

}  // namespace NettopParser
