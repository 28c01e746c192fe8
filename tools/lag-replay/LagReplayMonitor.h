#pragma once
// lag-replay's monitor mode: days of generated samples through the real lag monitor over a data
// folder, on a fake machine whose processes become the culprits.

#include <QString>
#include <QTextStream>
#include <QTimeZone>
#include <optional>

namespace LagReplayMonitor {

struct Options {
    double days = 1;  // 0.25: six hours
    double intervalSeconds = 10;
    int spikesPerDay = 3;     // CPU held at 96 % for 90 s
    int swapJumpsPerDay = 1;  // swap +1.4 GB at once, pressure warning for 5 minutes
    // The data folder; a new temporary one (kept, and printed) when absent.
    std::optional<QString> dataFolder;
    QTimeZone timeZone = QTimeZone::systemTimeZone();  // of the headlines' clock texts
};

// Runs and prints; the process exit code.
int run(const Options& options, QTextStream& out, QTextStream& err);

}  // namespace LagReplayMonitor
