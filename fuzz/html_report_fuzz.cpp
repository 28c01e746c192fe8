// The HTML report fed hostile names: process, user, app, culprit, battery and GPU names, the host
// and system. Whatever they hold, the page must have the same tags and attributes, in the same
// order, as with plain names: no name may open a tag or an attribute. Input: names cut at NULs.
#include "FuzzInput.h"
#include "report/HtmlReport.h"
#include "report/support/ReportFixtures.h"

#include <QStringList>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// Every tag in document order as "name attr attr…", and whether all markup was well formed: each
// "<" opens a tag, a comment or a declaration, attribute values are quoted and closed, and the
// style sheet's content runs to its end tag.
struct Markup {
    QStringList tags;
    bool wellFormed = true;
};

bool nameChar(QChar c) { return c.isLetterOrNumber() || c == u'-' || c == u':' || c == u'_'; }

Markup scan(const QString& html) {
    Markup out;
    qsizetype i = 0;
    const qsizetype n = html.size();
    while (i < n) {
        if (html[i] != u'<') {
            if (html[i] == u'>') out.wellFormed = false;  // a ">" in text: escaped everywhere we write
            ++i;
            continue;
        }
        if (html.mid(i, 4) == u"<!--") {
            const qsizetype end = html.indexOf(QStringLiteral("-->"), i + 4);
            if (end < 0) return {out.tags, false};
            i = end + 3;
            continue;
        }
        qsizetype j = i + 1;
        if (j < n && html[j] == u'!') {
            const qsizetype end = html.indexOf(u'>', j);
            if (end < 0) return {out.tags, false};
            out.tags << html.mid(i, end - i + 1);
            i = end + 1;
            continue;
        }
        QString tag;
        if (j < n && html[j] == u'/') tag += html[j++];
        const qsizetype nameStart = j;
        while (j < n && nameChar(html[j])) ++j;
        if (j == nameStart) return {out.tags, false};
        tag += html.mid(nameStart, j - nameStart).toLower();
        while (true) {
            while (j < n && html[j].isSpace()) ++j;
            if (j >= n) return {out.tags, false};
            if (html[j] == u'>') break;
            if (html[j] == u'/' && j + 1 < n && html[j + 1] == u'>') { ++j; break; }
            const qsizetype attrStart = j;
            while (j < n && nameChar(html[j])) ++j;
            if (j == attrStart) return {out.tags, false};
            tag += u' ' + html.mid(attrStart, j - attrStart).toLower();
            if (j < n && html[j] == u'=') {
                ++j;
                if (j >= n || (html[j] != u'"' && html[j] != u'\'')) return {out.tags, false};
                const QChar quote = html[j];
                const qsizetype close = html.indexOf(quote, j + 1);
                if (close < 0) return {out.tags, false};
                j = close + 1;
            }
        }
        out.tags << tag;
        i = j + 1;
        if (tag == u"style" || tag.startsWith(u"style ")) {
            const qsizetype end = html.indexOf(QStringLiteral("</style>"), i);
            if (end < 0) return {out.tags, false};
            i = end;
        }
    }
    return out;
}

struct Fed {
    QStringList names;
    QString at(qsizetype i) const { return QStringLiteral("n") + names[i % names.size()]; }
};

QString page(const Fed& fed) {
    HealthReport report = report_testing::fixtureReport();
    qsizetype k = 0;
    for (auto* table : {&report.topCPU, &report.topMEM, &report.topDISK, &report.topNET}) {
        for (ZQProcessInfo& row : *table) {
            row.displayName = fed.at(k++);
            row.user = fed.at(k++);
        }
    }
    for (AppNetUsage& app : report.netApps) app = AppNetUsage{fed.at(k++), app.downloadBytesPerSec, app.uploadBytesPerSec};
    report.energyApps = std::vector<AppEnergyUse>{AppEnergyUse{fed.at(k++), 12.5}, AppEnergyUse{fed.at(k++), 3}};
    report.peripherals = {PeripheralBatteryItem{fed.at(k++), 40, false}};
    report.gpu = GPUSnapshot(35, 1536, fed.at(k++));
    report.disk.dataPath = fed.at(k++);
    report.filterQuery = fed.at(k++);
    std::vector<LagEvent> events = report_testing::fixtureEvents();
    TimelineSnapshot snapshot = report_testing::fixtureSnapshot();
    for (auto* list : {&events, &snapshot.events}) {
        for (LagEvent& event : *list) {
            for (LagCulprit& culprit : event.culprits) culprit.name = fed.at(k++);
        }
    }
    const ReportMachine machine{fed.at(k++), fed.at(k++)};
    return ZQViviviEngine::generateHTMLReport(report, events, snapshot, machine);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static report_testing::LanguageScope language(AppLanguage::en);
    static const Markup plain = scan(page(Fed{{QString()}}));

    Fed fed;
    for (const QByteArray& part : fuzzing::parts(data, size, 24)) fed.names << QString::fromUtf8(part);
    const Markup markup = scan(page(fed));
    if ((plain.wellFormed && !markup.wellFormed) || markup.tags != plain.tags) {
        std::fprintf(stderr, "a fed name changed the page's markup\n");
        std::abort();
    }
    return 0;
}
