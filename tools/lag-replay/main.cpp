// lag-replay: runs recorded samples (and optionally the app families of the machine) through the
// lag detector and the event builder, and prints each event with its headline, culprits and JSON.
// With --days it drives the whole lag monitor instead, over a data folder, with generated samples
// and a fake process list, and prints the events it publishes, its saves and three range queries.
//
//   lag-replay SAMPLES.csv [--families FAMILIES.json] [--lang CODE] [--resources DIR] [--tz ZONE]
//   lag-replay --days N [--interval S] [--data DIR] [--spikes-per-day K] [--swap-jumps-per-day K] [--tz ZONE]

#include "LagReplay.h"
#include "LagReplayMonitor.h"
#include "ToolLanguage.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QTextStream>
#include <QTimeZone>
#include <type_traits>

namespace {

// Parses the command line and then takes one of two paths that share the language and time zone
// setup. With --days, the number options are gathered into the monitor's Options, and the
// monitor's result becomes the exit code. Otherwise the samples file and the optional families
// file are both read and parsed before the detector runs, so bad input ends the program before any
// event is printed. Results go to stdout and complaints to stderr. On the file path, exit code 1
// means a file could not be read or parsed; 2 is for a command line mistake.
QTextStream out(stdout);
QTextStream err(stderr);

// Prints the reason itself when the file cannot be opened, so a caller that gets nullopt only has
// to choose the exit code. An empty file is not a failure here: it comes back as an empty byte
// array.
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
    const QCommandLineOption daysOption(QStringLiteral("days"),
                                        QStringLiteral("Drive the lag monitor through N days of generated samples (0.25: six hours)."),
                                        QStringLiteral("N"));
    const QCommandLineOption intervalOption(QStringLiteral("interval"),
                                            QStringLiteral("Seconds between generated samples (default 10)."),
                                            QStringLiteral("S"));
    const QCommandLineOption dataOption(
        QStringLiteral("data"), QStringLiteral("Data folder of the history (default: a new temporary one, kept)."),
        QStringLiteral("DIR"));
    const QCommandLineOption spikesOption(QStringLiteral("spikes-per-day"),
                                          QStringLiteral("CPU spikes injected per day (default 3)."), QStringLiteral("K"));
    const QCommandLineOption swapOption(QStringLiteral("swap-jumps-per-day"),
                                        QStringLiteral("Swap jumps injected per day (default 1)."), QStringLiteral("K"));
    ToolLanguage language;
    parser.addOptions({familiesOption, tzOption, daysOption, intervalOption, dataOption, spikesOption, swapOption});
    // Has to come before process(), which prints an error and exits on an option it has not been
    // told about.
    language.addOptionsTo(parser);
    parser.process(app);

    const bool monitorMode = parser.isSet(daysOption);
    // The samples come from a file or from the generator, not both: "a.csv b.csv" fails with 2
    // against 1, and "--days 1 a.csv" fails with 1 against 0.
    if (parser.positionalArguments().size() != (monitorMode ? 0 : 1)) {
        err << (monitorMode ? "lag-replay: --days takes no samples file\n" : "lag-replay: give one samples file\n");
        return 2;
    }

    if (!language.install(parser, QStringLiteral("lag-replay"))) return 2;
    QTimeZone timeZone = QTimeZone::systemTimeZone();
    if (parser.isSet(tzOption)) {
        // An unknown zone name gives an invalid QTimeZone rather than an exception, so isValid()
        // is the only sign of a typing error.
        timeZone = QTimeZone(parser.value(tzOption).toUtf8());
        if (!timeZone.isValid()) {
            err << "lag-replay: unknown time zone " << parser.value(tzOption) << "\n";
            return 2;
        }
    }

    if (monitorMode) {
        LagReplayMonitor::Options options;
        bool ok = true;
        // Copies an option into its field only when it was given, so the defaults written in
        // Options stay in force for the rest.
        const auto number = [&](const QCommandLineOption& option, auto& field) {
            if (!parser.isSet(option)) return;
            bool parsed = false;
            using Field = std::remove_reference_t<decltype(field)>;
            // The type of the field picks the parser: "--days 0.25" is read as a double, while
            // "--spikes-per-day 2.5" fails because that field is an int. The reference has to be
            // stripped first, since decltype(field) is a reference type and would not match
            // double.
            if constexpr (std::is_same_v<Field, double>)
                field = parser.value(option).toDouble(&parsed);
            else
                field = parser.value(option).toInt(&parsed);
            if (!parsed) {
                err << "lag-replay: --" << option.names().constFirst() << " takes a number\n";
                // Recorded rather than returned at once, so one run reports each bad number. A
                // failed conversion has already put 0 in the field, which is why the monitor must
                // not start after this.
                ok = false;
            }
        };
        number(daysOption, options.days);
        number(intervalOption, options.intervalSeconds);
        number(spikesOption, options.spikesPerDay);
        number(swapOption, options.swapJumpsPerDay);
        if (!ok) return 2;
        if (parser.isSet(dataOption)) options.dataFolder = parser.value(dataOption);
        options.timeZone = timeZone;
        return LagReplayMonitor::run(options, out, err);
    }

    const auto csv = readFile(parser.positionalArguments().constFirst());
    if (!csv) return 1;
    const LagReplay::Samples samples = LagReplay::readSamples(*csv);
    // A parse failure is reported through the error text; empty means the samples can be used.
    if (!samples.error.isEmpty()) {
        err << "lag-replay: " << parser.positionalArguments().constFirst() << ": " << samples.error << "\n";
        return 1;
    }
    // Stays empty without --families, and the detector run is then given an empty list.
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
        // Events are numbered from 1 in the output, so fired[0] is described as event 1.
        for (const QString& line : LagReplay::describe(fired[i], i + 1, timeZone)) out << line << "\n";
        // The closing summary counts plain events, so they are collected here out of their Fired
        // wrappers.
        events.push_back(fired[i].event);
    }
    out << samples.samples.size() << " samples, " << fired.size() << " events: "
        << LagEventCounts(events).text().resolved() << "\n";
    return 0;
}
