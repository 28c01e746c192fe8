#pragma once
// What the lag timeline window shows, worked out from the view model's timeline fields: the preset
// titles, the count badge, the range dates, which status rows show, and the custom range's checks.
// Pure functions of plain values, with the locale and time zone passed in.

#include "lag/LagEvent.h"
#include "lag/TimelineSnapshot.h"
#include "localization/LocalizedText.h"

#include <QDateTime>
#include <QLocale>
#include <QTimeZone>
#include <optional>
#include <utility>

// The view model's timeline fields the window reads.
struct LagTimelineState {
    TimelineRangeSelection selection;
    TimelineSnapshot snapshot;
    bool isLoading = false;
    std::optional<LocalizedText> loadError;
    LocalizedText statusMessage = LocalizedText::verbatim(QString());
    bool isSuccessStatus = true;
};

// What the window asks of the view model. Every call comes on the main thread.
class LagTimelineActions {
public:
    virtual ~LagTimelineActions() = default;
    // Ignored when the selection yields no range; otherwise the view model stores it, publishes an
    // empty snapshot of the new range with loading set, queries, and publishes the answer.
    virtual void selectTimelineRange(const TimelineRangeSelection& selection) = 0;
    virtual void exportTimelineReport() = 0;
    virtual void activateApp(const LagCulprit& culprit) = 0;
    virtual void inspectInDashboard(const LagCulprit& culprit, LagEventCategory category) = 0;
    virtual void revealInFileManager(const LagCulprit& culprit) = 0;
};

namespace LagTimeline {

QString presetTitle(TimelineRangePreset preset);

bool querySucceeded(const LagTimelineState& state);
bool hasRecordedCoverage(const TimelineSnapshot& snapshot);

// The counts of the range's events, or "—" while the query has not succeeded.
QString countText(const LagTimelineState& state);
enum class BadgeTone { orange, green, purple, secondary };
BadgeTone countTone(const LagTimelineState& state);

// Medium date style of the locale (its long date without the weekday, months abbreviated).
QString dateText(const QDateTime& date, const QLocale& locale, const QTimeZone& zone);
// Medium date and short time.
QString eventDateText(const QDateTime& date, const QLocale& locale, const QTimeZone& zone);
// A custom range by its days (the end as picked, or the day before the range's end); any other
// range by date and time at both ends.
QString rangeDateText(const LagTimelineState& state, const QLocale& locale, const QTimeZone& zone);

// The dates the custom-range editor starts with: the stored ones, else the range in force (its end
// a millisecond back, and never after now).
std::pair<QDateTime, QDateTime> customDefaults(const LagTimelineState& state, const QDateTime& now);
// Valid unless the start's day comes after the end's day.
bool isCustomRangeValid(const QDateTime& start, const QDateTime& end, const QTimeZone& zone);

enum class ErrorRow { none, loadError, storageError };
ErrorRow errorRow(const LagTimelineState& state);

enum class EventsRow { none, emptyCovered, emptyUncovered, list };
EventsRow eventsRow(const LagTimelineState& state);

// "（3 个进程）" from two processes on; empty below.
QString processCountText(int64_t processCount);
// "CPU 12%" ("CPU 12 %" where the language spaces it) from 1 % on; empty below or when not finite.
QString culpritCpuText(double cpuPercent);
// The culprit's footprint against the largest of its event; 0 when that is 0.
double memoryFraction(uint64_t footprint, uint64_t maxFootprint);
uint64_t largestFootprint(const LagEvent& event);

}  // namespace LagTimeline
