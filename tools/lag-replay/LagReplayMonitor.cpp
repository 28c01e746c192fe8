/*
 * Drives a real LagMonitor through days of synthetic load in seconds and checks that its stored
 * history adds up. A run starts where the history in the data folder ends, or one span before now
 * for a new folder. Each step computes the load for the time of day, moves the fake machine along,
 * sets the shared sample time that serves as the monitor's clock, ingests one sample and waits
 * until the monitor is idle. After a final flush the history is queried and compared with what the
 * callbacks and the loop counted. The exit code is 0 when all agrees, 1 on a failure and 2 for bad
 * options.
 */
#include "LagReplayMonitor.h"

#include "lag/LagMonitor.h"
#include "lag/TimelineHistoryArchive.h"
#include "lag/TimelineSnapshot.h"
#include "platform/fake/FakePlatform.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimeZone>
#include <algorithm>
#include <cmath>
#include <future>
#include <map>
#include <numbers>
#include <set>

namespace LagReplayMonitor {

namespace {

constexpr uint64_t kGiB = uint64_t{1} << 30;
// In seconds, and a double, so that dividing it by a number of spikes or jumps keeps the fraction.
constexpr double kDay = 86400;

QString when(const QDateTime& t) { return t.toUTC().toString(Qt::ISODate); }

QString reasonText(LagMonitor::SaveReason reason) {
    switch (reason) {
    case LagMonitor::SaveReason::event: return QStringLiteral("event");
    case LagMonitor::SaveReason::interval: return QStringLiteral("600 s");
    case LagMonitor::SaveReason::flush: return QStringLiteral("flush");
    }
    return {};
}

// The machine the samples describe: a few processes whose CPU time and footprint follow the load.
class Machine {
public:
    Machine() {
        fake_.system->setUptimeSeconds(uptime_);
        add(100, 1, "firefox", 2.5);
        add(101, 100, "firefox", 0.9);  // a content process of the app
        add(200, 1, "cc1plus", 0.8);
        add(300, 1, "postgres", 0.6);
        add(301, 300, "postgres", 0.3);
        add(400, 1, "Xorg", 0.4);
        platform::RunningApp firefox;
        firefox.pid = 100;
        firefox.localizedName = QStringLiteral("Firefox");
        fake_.apps->setApps({firefox});
    }

    platform::Platform view() const { return fake_.view(); }

    // `seconds` pass; during a spike the compiler takes 3.6 cores, during a swap episode the browser
    // holds 1.2 GB more.
    void advance(double seconds, bool spike, bool swapEpisode) {
        uptime_ += seconds;
        fake_.system->setUptimeSeconds(uptime_);
        // CPU time is cumulative and footprint absolute: a 10 s step in a spike adds 36 CPU
        // seconds to the compiler and sets it to 1.2 GiB, and the next step without a spike sets
        // it back to 0.8.
        bump(200, spike ? 3.6 * seconds : 0.01 * seconds, 0.8 + (spike ? 0.4 : 0));
        bump(100, 0.08 * seconds, 2.5 + (swapEpisode ? 1.2 : 0));
        bump(300, 0.05 * seconds, 0.6);
    }

private:
    void add(int32_t pid, int32_t ppid, const char* name, double gb) {
        platform::ProcessRecord r;
        r.pid = pid;
        r.ppid = ppid;
        r.name = QString::fromUtf8(name);
        r.footprintBytes = static_cast<uint64_t>(gb * kGiB);
        fake_.processes->setProcess(r);
    }
    // The pid must have been added before, as the record read is used unchecked. The record is a
    // copy, so it has to be stored again to take effect.
    void bump(int32_t pid, double cpuSeconds, double gb) {
        auto r = *fake_.processes->readProcess(pid);
        r.cpuTimeNanos += static_cast<uint64_t>(cpuSeconds * 1e9);
        r.footprintBytes = static_cast<uint64_t>(gb * kGiB);
        fake_.processes->setProcess(r);
    }

    platform::FakePlatform fake_;
    double uptime_ = 5000;
};

// Deterministic load: a daily CPU wave, spikes and swap jumps at fixed times of each day.
struct Load {
    double cpu;
    MemoryPressureLevel pressure;
    double swapGB;
    double memPercent;
    bool spike;
    bool swapEpisode;
};

// Depends only on its arguments, so the same options give the same load at the same time of day.
// The base CPU runs from 10 to 40: 22 plus or minus 12 for the wave, plus 0 to 6 from the step
// number.
Load loadAt(double secondsIntoDay, int64_t step, const Options& o) {
    Load l{};
    l.cpu = 22 + 12 * std::sin(2 * std::numbers::pi * secondsIntoDay / kDay) + static_cast<double>(step % 7);
    l.swapGB = 0.5;
    l.pressure = MemoryPressureLevel::normal;
    for (int k = 0; k < o.spikesPerDay; ++k) {
        // Spikes sit in the middle of equal slices of the day: two a day start at 21600 s and
        // 64800 s, 06:00 and 18:00. With a count of zero the loop does not run, so nothing is
        // divided by zero.
        const double at = (k + 0.5) * kDay / o.spikesPerDay;
        if (secondsIntoDay >= at && secondsIntoDay < at + 90) l.spike = true;
    }
    for (int k = 0; k < o.swapJumpsPerDay; ++k) {
        // The 0.6 instead of 0.5 shifts the jumps against the spikes: with one of each a day, the
        // spike starts at 12:00 and the jump at 14:24. The swap stays up for an hour, but the
        // pressure warning lasts only the first five minutes.
        const double at = (k + 0.6) * kDay / o.swapJumpsPerDay;
        if (secondsIntoDay >= at && secondsIntoDay < at + 3600) {
            l.swapEpisode = true;
            l.swapGB = 1.9;
            if (secondsIntoDay < at + 300) l.pressure = MemoryPressureLevel::warning;
        }
    }
    // Set after the wave, so a spike replaces the base CPU instead of adding to it.
    if (l.spike) l.cpu = 96;
    // Follows the final swap value, so it must come after the jump loop: 59 % normally, 70.2 % in
    // an episode.
    l.memPercent = 55 + 8 * l.swapGB;
    return l;
}

// Where the history in the folder ends: just after its latest minute, or after the minute of its
// latest event when that minute was still open at the end (a machine's samples never come back, so
// a continuing run must not detect that event again); absent for a new folder.
std::optional<QDateTime> historyEnd(const QString& timelineFile) {
    const HistoryArchiveFiles files(timelineFile);
    const std::optional<QStringList> names = files.listNames();
    if (!names) return std::nullopt;
    std::optional<int64_t> lastDay;
    for (const QString& name : *names) {
        if (!name.endsWith(QStringLiteral(".minutes.json"))) continue;
        // The day number is the part of the file name before the first dot; names where it cannot
        // be read are passed over.
        const auto day = TimelineHistoryArchive::dayNumber(name.section(QLatin1Char('.'), 0, 0));
        if (day && (!lastDay || *day > *lastDay)) lastDay = day;
    }
    if (!lastDay) return std::nullopt;
    const QString key = QString::number(*lastDay);
    const FileBytes bytes = files.read(files.file(key, DayFileKind::minutes), TimelineHistoryArchive::maxDayFileBytes);
    const auto minutes = TimelineHistoryArchive::decodeMinutes(bytes.bytes);
    // If the latest day's minutes cannot be decoded or are empty, the start of that day stands in,
    // and the events below can still move the end forward.
    QDateTime end = minutes && !minutes->empty() ? TimelineHistoryArchive::merged(*minutes).back().start.addSecs(60)
                                                 : TimelineHistoryArchive::dayInterval(*lastDay).start;
    // The next day is read too, because the open minute may lie past midnight: with 23:59 as the
    // last stored minute and an event at 00:00:20, that event is in the next day's file and moves
    // the end from 00:00 to 00:01.
    for (const int64_t day : {*lastDay, *lastDay + 1}) {
        const FileBytes events =
            files.read(files.file(QString::number(day), DayFileKind::events), TimelineHistoryArchive::maxDayFileBytes);
        // An events file that cannot be decoded counts as empty. value_or returns the vector by
        // value, which keeps it alive for the whole loop; looping over the dereferenced temporary
        // optional would not.
        for (const LagEvent& event : TimelineHistoryArchive::decodeEvents(events.bytes).value_or(std::vector<LagEvent>{}))
            end = std::max(end, LagTimelineStore::minuteStart(event.t).addSecs(60));
    }
    return end;
}

// A bucket can span more than one minute, so the number of buckets does not tell how many minutes
// were recorded; the sum of their counts does.
int64_t minutesIn(const TimelineSnapshot& s) {
    int64_t minutes = 0;
    for (const auto& b : s.buckets) minutes += b.sampleCount;
    return minutes;
}

void printQuery(QTextStream& out, const char* label, const TimelineSnapshot& s) {
    const int64_t minutes = minutesIn(s);
    const LagEventCounts counts(s.events);
    out << "query " << label << ": " << when(s.interval.start) << " – " << when(s.interval.end) << ", "
        << rawValue(s.resolution) << " resolution, " << s.buckets.size() << " buckets of " << minutes
        << " minutes, covered " << std::lround(s.coveredSeconds / 60) << " min, " << s.events.size() << " events ("
        << counts.text().resolved() << "), first recorded "
        << (s.firstRecordedAt ? when(*s.firstRecordedAt) : QStringLiteral("never"))
        << (s.storageError ? ", STORAGE ERROR: " + storageErrorText(s).resolved() : QString()) << "\n";
}

}  // namespace

int run(const Options& o, QTextStream& out, QTextStream& err) {
    // From an hour to ten years.
    if (!(o.days >= 1.0 / 24 && o.days <= 3650) || !(o.intervalSeconds >= 0.5) || o.spikesPerDay < 0 ||
        o.swapJumpsPerDay < 0) {
        err << "lag-replay: --days must be at least 1/24 (an hour) and --interval at least 0.5 s\n";
        return 2;
    }
    QString folder;
    std::optional<QTemporaryDir> temporary;
    if (o.dataFolder) {
        folder = QDir(*o.dataFolder).absolutePath();
        if (!QDir().mkpath(folder)) {
            err << "lag-replay: cannot create " << folder << "\n";
            return 1;
        }
    } else {
        temporary.emplace(QDir::temp().filePath(QStringLiteral("lag-replay-XXXXXX")));
        temporary->setAutoRemove(false);  // a second run continues it
        folder = temporary->path();
    }
    const QString timelineFile = QDir(folder).filePath(QStringLiteral("lag_timeline.json"));

    // Read before the monitor is started on the same folder, so it sees only what earlier runs
    // left.
    const std::optional<QDateTime> previousEnd = historyEnd(timelineFile);
    const int64_t span = std::llround(o.days * kDay);
    // Both starts lie on a whole minute, so this run shares no minute with the earlier history;
    // the minute count at the end relies on that. A continuing run may reach into the future,
    // which is why the queries get their "now" passed in.
    const QDateTime start =
        previousEnd ? *previousEnd
                    : LagTimelineStore::minuteStart(QDateTime::currentDateTimeUtc().addSecs(-span));
    const QDateTime end = start.addSecs(span);
    out << "data folder " << folder << (previousEnd ? " (continuing its history)" : " (new history)") << "\n"
        << "samples every " << o.intervalSeconds << " s from " << when(start) << " to " << when(end) << "\n";
    if (o.intervalSeconds > LagDetectorConfig{}.maxSampleGapSeconds)
        out << "note: samples more than " << LagDetectorConfig{}.maxSampleGapSeconds
            << " s apart never build a CPU episode or a swap window\n";

    // The machine and the sample time are declared before the monitor, so they are destroyed after
    // it and its clock callback never reads a dead variable.
    Machine machine;
    QDateTime sampleTime = start;  // read by the callbacks, which run while the main thread waits
    // Replayed days pass in seconds: the monitor's monotonic clock follows the samples' times.
    LagMonitor monitor(std::make_unique<LagTimelineStore>(timelineFile), machine.view(), LagEventDetector(),
                       [&sampleTime] {
                           return std::chrono::steady_clock::time_point(
                               std::chrono::milliseconds(sampleTime.toMSecsSinceEpoch()));
                       });

    std::map<QUuid, QDateTime> known;  // every event seen: loaded or published
    int published = 0;
    int eventsPublished = 0;
    std::map<LagMonitor::SaveReason, int> saves;
    // The first update is taken as the loaded history: its events are remembered but not counted
    // as new. Later updates may repeat events, and the id tells which are new.
    monitor.setOnUpdate([&](std::vector<MinuteBucket> buckets, std::vector<LagEvent> events) {
        if (published++ == 0) {
            out << "loaded " << buckets.size() << " minutes and " << events.size() << " events of the last 24 h\n";
            for (const LagEvent& e : events) known.emplace(e.id, e.t);
            return;
        }
        for (const LagEvent& e : events) {
            if (!known.emplace(e.id, e.t).second) continue;
            ++eventsPublished;
            out << "event " << when(e.t) << " " << rawValue(e.kind) << " severity " << e.severity << ": "
                << e.headlineText(o.timeZone).resolved() << "\n";
            for (const LagCulprit& c : e.culprits)
                out << "    culprit " << c.summary() << " (pid " << c.rootPID << ", " << c.processCount
                    << (c.processCount == 1 ? " process" : " processes") << (c.isApp ? ", app" : "") << ")\n";
        }
    });
    monitor.setSaveObserver([&](LagMonitor::SaveReason reason, bool ok) {
        ++saves[reason];
        out << "save " << when(sampleTime) << " (" << reasonText(reason) << ")" << (ok ? "" : " FAILED") << "\n";
    });
    monitor.start(start);
    // Turns the monitor's callback into a plain call by blocking on a future. The promise is
    // captured by reference, which holds because this function does not return before the answer
    // is there; there is no timeout.
    const auto query = [&](TimelineRangePreset preset, const QDateTime& now) {
        std::promise<TimelineSnapshot> answer;
        monitor.query(TimelineRangeSelection{preset, std::nullopt, std::nullopt},
                      [&answer](TimelineSnapshot s) { answer.set_value(std::move(s)); }, now);
        return answer.get_future().get();
    };
    // Taken before the first sample, as the baseline for the check at the end.
    const TimelineSnapshot before = query(TimelineRangePreset::all, start);

    // Whole milliseconds, so the sample times do not drift by rounding over a long run.
    const auto stepMs = static_cast<int64_t>(std::llround(o.intervalSeconds * 1000));
    int64_t step = 0;
    std::set<int64_t> sampledMinutes;
    for (QDateTime t = start; t < end; t = t.addMSecs(stepMs), ++step) {
        // Counts the minutes that got a sample, not the minutes that passed: at 90 s apart,
        // samples at 10:00:00, 10:01:30 and 10:03:00 leave out 10:02.
        sampledMinutes.insert(LagTimelineStore::minuteStart(t).toMSecsSinceEpoch());
        // Seconds into the UTC day, not since the start of the run, so a continued run picks up
        // the daily wave where it stood.
        const double intoDay = std::fmod(static_cast<double>(t.toMSecsSinceEpoch()) / 1000.0, kDay);
        const Load load = loadAt(intoDay, step, o);
        // The machine and the clock move before the sample goes in, so work the monitor does for
        // this sample finds the matching state.
        machine.advance(o.intervalSeconds, load.spike, load.swapEpisode);
        sampleTime = t;
        monitor.ingest(LagSample(t, load.cpu, load.pressure, load.swapGB, load.memPercent));
        // Without this wait the next step would change the clock and the machine while the monitor
        // still worked on this sample, and the callbacks, which take no lock, would run beside the
        // loop.
        monitor.waitUntilIdle();
    }
    // Moves the clock to the end, so the flush is printed with that time and not the last
    // sample's.
    sampleTime = end;
    // A loaded machine may take its time; what counts here is that the save completes.
    const LagMonitor::FlushResult flushed = monitor.flushAndWait(std::chrono::minutes(2));
    monitor.waitUntilIdle();  // the save observer writes to `out` too
    if (flushed == LagMonitor::FlushResult::failed || flushed == LagMonitor::FlushResult::timedOut)
        err << "lag-replay: the final save did not complete\n";

    // A reason that never occurred has no entry yet; operator[] adds it with zero.
    out << step << " samples, " << eventsPublished << " new events, saves: " << saves[LagMonitor::SaveReason::event]
        << " event, " << saves[LagMonitor::SaveReason::interval] << " 600 s, " << saves[LagMonitor::SaveReason::flush]
        << " flush\n";
    const TimelineSnapshot day = query(TimelineRangePreset::hours24, end);
    const TimelineSnapshot all = query(TimelineRangePreset::all, end);
    printQuery(out, "24 hours", day);
    printQuery(out, "7 days", query(TimelineRangePreset::days7, end));
    printQuery(out, "all time", all);

    // The queries must tell what the run published and saved: every event seen in the last 24 h,
    // the history from before plus this run's events, and every minute this run closed (the one
    // still open at the end is never archived). A storage error, printed above, fails the run apart.
    const QDateTime dayStart = end.addSecs(-86400);
    // Loaded and new events both count here, within the same 24 hours that end at the query's
    // "now".
    const auto inLastDay = std::count_if(known.begin(), known.end(),
                                         [&](const auto& e) { return e.second >= dayStart && e.second < end; });
    // An hour from a new folder at 10 s gives 360 samples in 60 minutes; the last one is still
    // open, so 59 are expected.
    const auto expectedMinutes = minutesIn(before) + static_cast<int64_t>(sampledMinutes.size()) - 1;
    const bool agree = static_cast<size_t>(inLastDay) == day.events.size() &&
                       before.events.size() + static_cast<size_t>(eventsPublished) == all.events.size() &&
                       minutesIn(all) == expectedMinutes;
    out << "check: 24 h holds " << day.events.size() << " of " << inLastDay << " events seen there; all time holds "
        << all.events.size() << " events (" << before.events.size() << " before + " << eventsPublished << " new) and "
        << minutesIn(all) << " minutes (" << minutesIn(before) << " before + " << sampledMinutes.size() - 1
        << " closed): " << (agree ? "agrees" : "DISAGREES") << "\n";
    // Agreement alone is not enough: a storage error in the all-time query or a final save that
    // failed or timed out gives 1 as well.
    return agree && !all.storageError && flushed != LagMonitor::FlushResult::failed &&
                   flushed != LagMonitor::FlushResult::timedOut
               ? 0
               : 1;
}

}  // namespace LagReplayMonitor
