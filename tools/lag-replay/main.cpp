// lag-replay: runs recorded samples (and optionally the app families of the machine) through the
// lag detector and the event builder, and prints each event with its headline, culprits and JSON.
//
//   lag-replay SAMPLES.csv [--families FAMILIES.json] [--lang CODE] [--resources DIR] [--tz ZONE]

#include "LagReplay.h"
#include "ToolLanguage.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QTextStream>
#include <QTimeZone>

namespace {

QTextStream out(stdout);
QTextStream err(stderr);

std::optional<QByteArray> readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        err << "lag-replay: cannot read " << path << ": " << file.errorString() << "\n";
        return std::nullopt;
    }
    return file.readAll();
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("lag-replay"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Replays lag samples through the detector and the event builder."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("samples"),
                                 QStringLiteral("CSV: time, CPU percent, pressure, swap GB, memory used percent."));
    const QCommandLineOption familiesOption(QStringLiteral("families"),
                                            QStringLiteral("JSON array of app families (culprit keys)."),
                                            QStringLiteral("FILE"));
    const QCommandLineOption tzOption(QStringLiteral("tz"), QStringLiteral("IANA time zone of the clock texts."),
                                      QStringLiteral("ZONE"));
    ToolLanguage language;
    parser.addOptions({familiesOption, tzOption});
    language.addOptionsTo(parser);
    parser.process(app);

    if (parser.positionalArguments().size() != 1) {
        err << "lag-replay: give one samples file\n";
        return 2;
    }

    if (!language.install(parser, QStringLiteral("lag-replay"))) return 2;
    QTimeZone timeZone = QTimeZone::systemTimeZone();
    if (parser.isSet(tzOption)) {
        timeZone = QTimeZone(parser.value(tzOption).toUtf8());
        if (!timeZone.isValid()) {
            err << "lag-replay: unknown time zone " << parser.value(tzOption) << "\n";
            return 2;
        }
    }

    const auto csv = readFile(parser.positionalArguments().constFirst());
    if (!csv) return 1;
    const LagReplay::Samples samples = LagReplay::readSamples(*csv);
    if (!samples.error.isEmpty()) {
        err << "lag-replay: " << parser.positionalArguments().constFirst() << ": " << samples.error << "\n";
        return 1;
    }
    LagReplay::Families families;
    if (parser.isSet(familiesOption)) {
        const auto json = readFile(parser.value(familiesOption));
        if (!json) return 1;
        families = LagReplay::readFamilies(*json);
        if (!families.error.isEmpty()) {
            err << "lag-replay: " << parser.value(familiesOption) << ": " << families.error << "\n";
            return 1;
        }
    }

    const std::vector<LagReplay::Fired> fired = LagReplay::run(samples.samples, families.families);
    std::vector<LagEvent> events;
    for (size_t i = 0; i < fired.size(); ++i) {
        for (const QString& line : LagReplay::describe(fired[i], i + 1, timeZone)) out << line << "\n";
        events.push_back(fired[i].event);
    }
    out << samples.samples.size() << " samples, " << fired.size() << " events: "
        << LagEventCounts(events).text().resolved() << "\n";
    return 0;
}
