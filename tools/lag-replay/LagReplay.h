#pragma once
// lag-replay's workings, shared with its tests: reading recorded samples and families, and running
// them through the detector and the event builder the way the lag monitor does.

#include "lag/LagDetector.h"
#include "lag/LagEvent.h"
#include "lag/LagSample.h"
#include "processes/ProcessFamilies.h"

#include <QByteArray>
#include <QString>
#include <QTimeZone>
#include <vector>

namespace LagReplay {

// One sample a line: time, CPU percent, pressure, swap GB, memory used percent. The time is
// seconds since 1970 or an ISO 8601 date; the pressure "normal", "warning", "critical" or 1, 2, 4.
// Blank lines, lines starting with "#" and a header line are skipped.
struct Samples {
    std::vector<LagSample> samples;
    QString error;  // "line N: …" when the text could not be read; the samples are then empty
};
Samples readSamples(const QByteArray& csv);

// A JSON array of family objects with the keys of a culprit; missing keys take a culprit's defaults.
struct Families {
    std::vector<AppFamily> families;
    QString error;
};
Families readFamilies(const QByteArray& json);

// At most this many families reach the event builder, as in the lag monitor.
inline constexpr size_t kFamiliesPerEvent = 8;

struct Fired {
    size_t sampleIndex = 0;  // zero-based
    LagTrigger trigger;
    LagEvent event;
};

// Every sample through one detector; each trigger becomes an event built from the families ranked
// for its kind (by CPU for a CPU spike, by footprint otherwise) and the sample's swap delta.
std::vector<Fired> run(const std::vector<LagSample>& samples, const std::vector<AppFamily>& families,
                       const LagDetectorConfig& config = {});

// The lines printed for one event: headline, culprit summaries and the compact JSON, resolved in
// the language in effect. Control characters in names are shown as U+FFFD.
QStringList describe(const Fired& fired, size_t number, const QTimeZone& timeZone);

}  // namespace LagReplay
