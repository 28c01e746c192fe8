// vantorix-probe: prints the health report of this machine (or of a captured /proc and /sys tree) as
// readable text, for smoke checks by hand and from scripts.
//
//   vantorix-probe [--count N] [--interval S] [--no-processes] [--root DIR] [--lang CODE] [--resources DIR]

#include "ToolLanguage.h"
#include "engine/ReportEngine.h"
#include "metrics/DiskIOSampler.h"
#include "metrics/FixedText.h"
#include "metrics/MemoryMetrics.h"
#include "platform/linux/LinuxMachine.h"
#include "processes/NettopParser.h"
#include "processes/ProcessPass.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>
#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <thread>

namespace {

// Checks the command line, picks a report engine, then builds and prints one report per sample.
// With --root the engine is built over the given tree; otherwise the process-wide shared one is
// used. The same engine serves the whole loop, and the print functions only format the finished
// report, using the file-level output stream they share. Command line mistakes go to stderr and
// end with exit code 2 before the first report is built.
QTextStream out(stdout);
QTextStream err(stderr);

// The switch has no default, so a compiler that checks enum switches can point out a level added
// later. The empty string after it covers a value outside the named ones. These words are fixed
// English and do not follow the chosen language.
QString levelName(MetricLevel level) {
    switch (level) {
    case MetricLevel::normal: return QStringLiteral("normal");
    case MetricLevel::warning: return QStringLiteral("warning");
    case MetricLevel::critical: return QStringLiteral("critical");
    }
    return {};
}

QString percent(double value) { return fixedText(value, 1) + QStringLiteral(" %"); }
QString gb(double value) { return fixedText(value, 1) + QStringLiteral(" GB"); }

// Fills with spaces on the left and does not cut: "1234" at width 7 gets three spaces, while a
// text wider than its column is kept whole and pushes the rest of the row to the right.
QString padded(const QString& text, int width) { return text.rightJustified(width); }

void printRows(const char* title, const std::vector<ZQProcessInfo>& rows) {
    out << title << ":\n";
    if (rows.empty()) {
        out << "  (none)\n";
        return;
    }
    // The widths 7, 8, 9, 12, 12 and 6 are repeated in the row loop below; change both together or
    // the headings drift from their columns. The name comes last and unpadded, so its length
    // cannot disturb the others.
    out << "  " << padded(QStringLiteral("pid"), 7) << padded(QStringLiteral("cpu %"), 8)
        << padded(QStringLiteral("memory"), 9) << padded(QStringLiteral("disk"), 12)
        << padded(QStringLiteral("network"), 12) << padded(QStringLiteral("procs"), 6) << "  name\n";
    for (const ZQProcessInfo& row : rows) {
        out << "  " << padded(QString::number(row.pid), 7) << padded(fixedText(row.cpu, 1), 8)
            << padded(row.shortMem(), 9) << padded(row.formattedDisk(), 12) << padded(row.formattedNet(), 12)
            << padded(QString::number(row.processCount), 6) << "  " << row.displayName << "\n";
    }
}

// The index counts from 1. The includeProcesses flag does not change what is read here; it only
// picks the heading word and the explanation for a missing battery, so it must be the same value
// the report was built with.
void printReport(const HealthReport& r, int index, int count, bool includeProcesses) {
    out << "== sample " << index << " of " << count << " · " << r.timestamp << " · "
        << (includeProcesses ? "active" : "background") << " ==\n";
    out << "Health: " << r.total << "  " << LocalizedText::key(r.grade).resolved() << "  (CPU " << r.cpuScore << " · memory " << r.memScore
        << " · swap " << r.swapScore << " · disk " << r.diskScore << ")\n";
    out << "Primary issue: " << (r.issue ? r.issue->resolved() : QStringLiteral("none")) << "\n";
    out << "Verdict: " << r.conclusion().resolved() << "\n";
    out << "Advice: " << r.advice().resolved() << "\n";
    // Works on a copy because replace() edits the string in place. Line breaks become slashes, so
    // details of "a", newline, "b" print as "a / b" and the report keeps one labelled line for
    // them.
    out << "Details: " << QString(r.technicalDetails()).replace(QLatin1Char('\n'), QStringLiteral(" / ")) << "\n";

    out << "CPU: " << percent(r.cpu.percent) << " (user " << percent(r.cpu.userPercent) << ", system "
        << percent(r.cpu.sysPercent) << ") · load " << fixedText(r.cpu.load1, 2) << " " << fixedText(r.cpu.load5, 2)
        << " " << fixedText(r.cpu.load15, 2) << " · " << r.cpu.cores << " cores · " << levelName(r.cpuLevel())
        << "\n";
    out << "Memory: " << gb(r.mem.usedGB) << " of " << gb(r.mem.totalGB) << " (" << percent(r.mem.usedPercent)
        << ") · wired " << gb(r.mem.wiredGB) << " · compressed " << fixedText(r.mem.compressedMB, 0)
        << " MB · swap " << gb(r.mem.swapUsedGB) << " of " << gb(r.mem.swapTotalGB) << " · pressure "
        << label(r.mem.pressure).resolved() << " · " << levelName(r.memLevel()) << "\n";
    out << "Disk: " << r.disk.dataPath << " " << gb(r.disk.usedGB) << " of " << gb(r.disk.totalGB) << " used ("
        << percent(r.disk.percent) << "), " << gb(r.disk.freeGB) << " free · read "
        << DiskIOSampler::formatRate(r.disk.ioRate.readBytesPerSec) << " · write "
        << DiskIOSampler::formatRate(r.disk.ioRate.writeBytesPerSec) << " · " << levelName(r.diskLevel()) << "\n";
    out << "Network: down " << NetworkMetrics::formatRate(r.net.downloadBytesPerSec) << " · up "
        << NetworkMetrics::formatRate(r.net.uploadBytesPerSec) << " · history " << r.netHistory.buckets.size()
        << " minute(s)\n";

    out << "Battery: ";
    // An absent battery means two things: a full report looked and found none, while a background
    // report did not look. The wording keeps a script from taking the second for the first.
    if (!r.battery) {
        out << (includeProcesses ? "none" : "not read in the background") << "\n";
    } else {
        const BatteryStatus& b = *r.battery;
        out << b.chargePercent << " % · " << BatteryMetrics::stateText(b).resolved();
        // Remaining time, cycles and drain are left out when they have no value, whereas health is
        // always printed, with "unknown" in place of the percentage. A battery with none of these
        // therefore still gives charge, state and a health text.
        if (b.minutesRemaining) out << " · " << BatteryMetrics::durationText(*b.minutesRemaining).resolved();
        out << " · health " << (b.healthPercent ? QString::number(*b.healthPercent) + QStringLiteral(" %") : QStringLiteral("unknown"))
            << " (" << BatteryMetrics::healthText(b.healthLevel).resolved() << ")";
        if (b.cycleCount) out << " · " << *b.cycleCount << " of " << b.designCycleCount << " cycles";
        if (b.drainPercentPerHour) out << " · drain " << fixedText(*b.drainPercentPerHour, 1) << " %/h";
        out << "\n";
    }
    // Sits outside the battery branch, so accessories are listed even on a machine without a
    // battery of its own.
    for (const PeripheralBatteryItem& item : r.peripherals) {
        out << "  accessory: " << item.name << " " << item.percent << " %" << (item.isCharging ? " (charging)" : "")
            << "\n";
    }
    out << "Thermal: " << rawValue(r.thermal.level) << " · " << r.thermal.title.resolved() << " · "
        << r.thermal.advice.resolved() << "\n";
    out << "GPU: " << r.gpu.percent << " % · " << fixedText(r.gpu.memoryMB, 0) << " MB · "
        << (r.gpu.model.isEmpty() ? QStringLiteral("(no model)") : r.gpu.model) << "\n";

    // Asked for once and kept, so the source label and the names are taken from the same choice.
    const EnergyChoice energy = r.energyChoice();
    out << "Energy (" << (energy.source == EnergySource::measured ? "measured" : "estimated") << "): "
        << (energy.names.isEmpty() ? QStringLiteral("(none)") : energy.names.join(QStringLiteral(", "))) << "\n";
    printRows("Top CPU", r.topCPU);
    printRows("Top memory", r.topMEM);
    printRows("Top disk", r.topDISK);
    printRows("Top network", r.topNET);
    out << "Processes attributed: " << r.ownerIndex.size() << "\n\n";
    // Pushes each sample out before the loop sleeps; otherwise finished text could wait in the
    // stream's buffer and a script reading along would see it late.
    out.flush();
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vantorix-probe"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Prints the health report of this machine as text."));
    parser.addHelpOption();
    const QCommandLineOption countOption(QStringLiteral("count"), QStringLiteral("Number of samples (default 1)."),
                                         QStringLiteral("N"), QStringLiteral("1"));
    const QCommandLineOption intervalOption(QStringLiteral("interval"),
                                            QStringLiteral("Seconds between samples (default 1)."),
                                            QStringLiteral("S"), QStringLiteral("1"));
    const QCommandLineOption backgroundOption(QStringLiteral("no-processes"),
                                              QStringLiteral("The background report: no process pass after the "
                                                             "first, no batteries."));
    const QCommandLineOption rootOption(QStringLiteral("root"),
                                        QStringLiteral("Read a captured /proc and /sys tree under DIR."),
                                        QStringLiteral("DIR"));
    ToolLanguage language;
    parser.addOptions({countOption, intervalOption, backgroundOption, rootOption});
    language.addOptionsTo(parser);
    parser.process(app);

    // Both options carry the default "1", so value() gives a number to parse even when the option
    // was not typed.
    bool countOk = false;
    const int count = parser.value(countOption).toInt(&countOk);
    bool intervalOk = false;
    const double interval = parser.value(intervalOption).toDouble(&intervalOk);
    // "2.5" fails in toInt, while 0 and 100001 parse but fall outside the range of 1 to 100000.
    if (!countOk || count < 1 || count > 100000) {
        err << "vantorix-probe: --count wants a whole number from 1\n";
        return 2;
    }
    if (!intervalOk || !std::isfinite(interval) || interval < 0 || interval > 86400) {
        err << "vantorix-probe: --interval wants seconds from 0 to 86400\n";
        return 2;
    }

    if (!language.install(parser, QStringLiteral("vantorix-probe"))) return 2;

    const bool includeProcesses = !parser.isSet(backgroundOption);
    // The declaration order matters: locals are destroyed in reverse, so the engine goes first,
    // then the pass, and the machine behind their view goes last.
    std::unique_ptr<platform::LinuxMachine> machine;
    platform::Platform view;
    std::unique_ptr<ProcessPass> pass;
    std::unique_ptr<ReportEngine> ownEngine;
    if (parser.isSet(rootOption)) {
        machine = std::make_unique<platform::LinuxMachine>(parser.value(rootOption).toStdString());
        view = machine->view();
        pass = std::make_unique<ProcessPass>(view);
        ownEngine = std::make_unique<ReportEngine>(view, *pass);
    }
    // Without --root the pointers above stay null and the shared engine is taken. The reference
    // lets the loop treat both cases alike.
    ReportEngine& engine = ownEngine ? *ownEngine : ReportEngine::shared();

    for (int i = 1; i <= count; ++i) {
        // Waits between samples only, not before the first or after the last: a count of 3 with an
        // interval of 2 sleeps twice, 4 seconds in all plus the time to build the reports. The
        // double duration keeps fractions such as 0.5.
        if (i > 1) std::this_thread::sleep_for(std::chrono::duration<double>(interval));
        printReport(engine.buildReport(includeProcesses), i, count, includeProcesses);
    }
    return 0;
}
