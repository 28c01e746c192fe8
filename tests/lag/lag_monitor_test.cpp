// The lag monitor on a fake machine: priming and culprits, the save cadence, publishing, queries
// and flushing on its serial queue.

#include "lag/LagMonitor.h"
#include "platform/StopToken.h"
#include "platform/fake/FakePlatform.h"
#include "lag/TimelineHistoryArchive.h"
#include "processes/AppNames.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <map>
#include <future>
#include <condition_variable>
#include <mutex>
#include <pthread.h>
#include <thread>

namespace {

using SaveReason = LagMonitor::SaveReason;
using Level = MemoryPressureLevel;

const QDateTime kBase = QDateTime::fromSecsSinceEpoch(1797156000, Qt::UTC);
QDateTime at(double seconds) { return kBase.addMSecs(static_cast<int64_t>(seconds * 1000)); }

constexpr uint64_t kSecondNs = 1'000'000'000;
constexpr uint64_t kGiB = uint64_t{1} << 30;

platform::ProcessRecord proc(int32_t pid, const char* name, uint64_t cpuNanos, uint64_t footprint) {
    platform::ProcessRecord r;
    r.pid = pid;
    r.ppid = 1;
    r.name = QString::fromUtf8(name);
    r.cpuTimeNanos = cpuNanos;
    r.footprintBytes = footprint;
    return r;
}

// A monitor over a temporary data folder and a fake machine, recording what it publishes and saves.
struct Harness {
    QTemporaryDir dir;
    platform::FakePlatform fake;
    std::atomic<int> snapshots{0};
    std::mutex mutex;
    int updates = 0;
    std::vector<LagEvent> lastEvents;
    std::vector<MinuteBucket> lastBuckets;
    std::vector<std::pair<SaveReason, bool>> saves;
    platform::StopSource quit;  // the program quitting
    std::unique_ptr<LagMonitor> monitor;

    explicit Harness(bool withFolder = true) {
        fake.system->setUptimeSeconds(1000);
        fake.processes->setProcess(proc(10, "small", 0, 1 * kGiB));
        fake.processes->setProcess(proc(11, "big", 0, 3 * kGiB));
        fake.processes->setProcess(proc(12, "busy", 0, 2 * kGiB));
        monitor = makeMonitor(withFolder ? std::optional(dir.filePath(QStringLiteral("lag_timeline.json")))
                                         : std::nullopt);
    }

    std::unique_ptr<LagMonitor> makeMonitor(std::optional<QString> file) {
        auto m = std::make_unique<LagMonitor>(
            std::make_unique<LagTimelineStore>(std::move(file)),
            [this] {
                ++snapshots;
                return ProcessSampler::snapshot(*fake.processes, *fake.system);
            },
            AppNames::regularAppNameCallback(*fake.apps), LagEventDetector(), [this] { return monotonic; },
            quit.token());
        m->setOnUpdate([this](std::vector<MinuteBucket> buckets, std::vector<LagEvent> events) {
            std::lock_guard lock(mutex);
            ++updates;
            lastBuckets = std::move(buckets);
            lastEvents = std::move(events);
        });
        m->setSaveObserver([this](SaveReason reason, bool ok) {
            std::lock_guard lock(mutex);
            saves.emplace_back(reason, ok);
        });
        return m;
    }

    // The monotonic clock keeps pace with the samples' times unless a test sets the wall clock apart.
    void feed(double t, double cpu, Level pressure = Level::normal, double swap = 0.5) { feed(t, t, cpu, pressure, swap); }
    void feed(double wall, double steady, double cpu, Level pressure = Level::normal, double swap = 0.5) {
        monotonic = std::chrono::steady_clock::time_point(std::chrono::milliseconds(std::llround(steady * 1000)));
        monitor->ingest(LagSample(at(wall), cpu, pressure, swap, 50));
        monitor->waitUntilIdle();
    }
    std::chrono::steady_clock::time_point monotonic{};  // read as each sample is ingested
    // The machine moves on: `pid` used `cpuSeconds` more over `seconds` of uptime.
    void advance(double seconds, int32_t pid, double cpuSeconds) {
        auto record = *fake.processes->readProcess(pid);
        record.cpuTimeNanos += static_cast<uint64_t>(cpuSeconds * kSecondNs);
        fake.processes->setProcess(record);
        uptime += seconds;
        fake.system->setUptimeSeconds(uptime);
    }
    double uptime = 1000;
};

TEST(LagMonitorCadence, QuietSamplesPublishEachMinuteAndSaveEveryTenMinutes) {
    Harness h;
    h.monitor->start(at(0));
    h.monitor->waitUntilIdle();
    EXPECT_EQ(h.updates, 1);  // once after loading

    h.feed(0, 10);
    EXPECT_EQ(h.updates, 1);  // the first sample closes nothing
    EXPECT_TRUE(h.saves.empty());

    for (int t = 10; t <= 1800; t += 10) h.feed(t, 10);
    // Minute boundaries at 60, 120, … 1800; saves at the first with changes, then ≥ 600 s apart.
    EXPECT_EQ(h.updates, 1 + 30);
    EXPECT_EQ(h.saves, (std::vector<std::pair<SaveReason, bool>>{
                           {SaveReason::interval, true}, {SaveReason::interval, true}, {SaveReason::interval, true}}));
    EXPECT_EQ(h.lastBuckets.size(), 30u);
}

TEST(LagMonitorCadence, SavesSurviveARestartAndTheOpenMinuteDoesNot) {
    Harness h;
    h.monitor->start(at(0));
    for (int t = 0; t <= 1300; t += 10) h.feed(t, 10);
    // Saved at 60, 660 and 1260 s: the minutes up to the one starting at 1200 s are on disk; the
    // open one (1260–1300 s) is lost with the process.
    h.monitor.reset();
    auto again = h.makeMonitor(h.dir.filePath(QStringLiteral("lag_timeline.json")));
    again->start(at(1400));
    again->waitUntilIdle();
    EXPECT_EQ(h.lastBuckets.size(), 21u);
    EXPECT_EQ(h.lastBuckets.back().start, at(1200));
}

TEST(LagMonitorEvents, SpikeAndSwapJumpInOneSampleStoreTwoEventsSaveOncePublishOnce) {
    Harness h;
    h.monitor->start(at(0));
    h.feed(0, 90, Level::normal, 1.0);
    EXPECT_EQ(h.snapshots, 1);  // primed: the episode is building
    h.feed(5, 90, Level::normal, 1.0);
    EXPECT_EQ(h.snapshots, 1);
    h.advance(12, 12, 6);  // "busy" used 6 s of CPU over 12 s
    h.feed(12, 90, Level::normal, 2.5);
    EXPECT_EQ(h.snapshots, 2);

    ASSERT_EQ(h.lastEvents.size(), 2u);
    EXPECT_EQ(h.lastEvents[0].kind, LagEventKind::cpuSpike);
    EXPECT_EQ(h.lastEvents[1].kind, LagEventKind::swapJump);
    for (const LagEvent& e : h.lastEvents) EXPECT_DOUBLE_EQ(e.swapDeltaGB, 1.5);
    // The spike's culprits by CPU over the episode; the swap jump's by footprint.
    ASSERT_FALSE(h.lastEvents[0].culprits.empty());
    EXPECT_EQ(h.lastEvents[0].culprits[0].name, QStringLiteral("busy"));
    EXPECT_NEAR(h.lastEvents[0].culprits[0].cpuPercent, 50, 1e-9);
    EXPECT_EQ(h.lastEvents[1].culprits[0].name, QStringLiteral("big"));
    EXPECT_EQ(h.saves, (std::vector<std::pair<SaveReason, bool>>{{SaveReason::event, true}}));
    EXPECT_EQ(h.updates, 2);
}

TEST(LagMonitorEvents, PressureWithoutAnEpisodeBlamesTheLargestAtZeroCpu) {
    Harness h;
    h.monitor->start(at(0));
    h.feed(0, 20);
    EXPECT_EQ(h.snapshots, 0);
    h.feed(3, 20, Level::warning);
    EXPECT_EQ(h.snapshots, 1);
    ASSERT_EQ(h.lastEvents.size(), 1u);
    const auto& culprits = h.lastEvents[0].culprits;
    ASSERT_EQ(culprits.size(), 3u);
    EXPECT_EQ(culprits[0].name, QStringLiteral("big"));
    EXPECT_EQ(culprits[1].name, QStringLiteral("busy"));
    EXPECT_EQ(culprits[2].name, QStringLiteral("small"));
    for (const auto& c : culprits) EXPECT_EQ(c.cpuPercent, 0);
}

TEST(LagMonitorEvents, PrimingFollowsTheEpisode) {
    Harness h;
    h.monitor->start(at(0));
    h.feed(0, 90);  // building: snapshot
    h.feed(3, 50);  // ended below 75 without firing: dropped
    h.feed(6, 90);  // a new episode: a new snapshot
    EXPECT_EQ(h.snapshots, 2);
    // A pressure trigger while building uses the primed snapshot up; the next sample primes again.
    h.feed(9, 90, Level::warning);
    EXPECT_EQ(h.snapshots, 3);
    h.feed(12, 90, Level::warning);
    EXPECT_EQ(h.snapshots, 4);
    // In the band (75–85) with no episode: nothing taken, nothing dropped.
    Harness band;
    band.monitor->start(at(0));
    band.feed(0, 80);
    EXPECT_EQ(band.snapshots, 0);
    // Quitting: no later sample will close an episode, so none is primed (every process read would
    // hold the save); an event still reads them for its culprits.
    Harness quitting;
    quitting.monitor->start(at(0));
    quitting.quit.requestStop();
    quitting.feed(0, 90);
    const int primed = quitting.snapshots;
    quitting.feed(3, 90, Level::critical);
    EXPECT_EQ(primed, 0);
    EXPECT_EQ(quitting.snapshots, 1);
    EXPECT_EQ(quitting.lastEvents.size(), 1u);
}

// Built on a platform: processes from its source, names only from regular apps of its registry.
TEST(LagMonitorEvents, PlatformMonitorNamesOnlyRegularApps) {
    QTemporaryDir dir;
    platform::FakePlatform fake;
    fake.system->setUptimeSeconds(100);
    fake.processes->setProcess(proc(20, "firefox-bin", 0, 3 * kGiB));
    fake.processes->setProcess(proc(30, "tray-helper", 0, 2 * kGiB));
    platform::RunningApp browser;
    browser.pid = 20;
    browser.localizedName = QStringLiteral("Firefox");
    platform::RunningApp helper = browser;
    helper.pid = 30;
    helper.localizedName = QStringLiteral("Tray Helper");
    helper.activationPolicy = platform::ActivationPolicy::accessory;
    fake.apps->setApps({browser, helper});

    std::promise<std::vector<LagEvent>> published;
    LagMonitor monitor(std::make_unique<LagTimelineStore>(dir.filePath(QStringLiteral("lag_timeline.json"))),
                       fake.view());
    int calls = 0;
    monitor.setOnUpdate([&](std::vector<MinuteBucket>, std::vector<LagEvent> events) {
        if (++calls == 2) published.set_value(std::move(events));
    });
    monitor.start(at(0));
    monitor.ingest(LagSample(at(0), 20, Level::critical, 0.5, 80));
    const std::vector<LagEvent> events = published.get_future().get();
    ASSERT_EQ(events.size(), 1u);
    ASSERT_EQ(events[0].culprits.size(), 2u);
    EXPECT_EQ(events[0].culprits[0].name, QStringLiteral("Firefox"));
    EXPECT_TRUE(events[0].culprits[0].isApp);
    EXPECT_EQ(events[0].culprits[1].name, QStringLiteral("tray-helper"));
    EXPECT_FALSE(events[0].culprits[1].isApp);
}

TEST(LagMonitorLifecycle, StartTwiceLoadsAndPublishesOnce) {
    Harness h;
    h.monitor->start(at(0));
    h.monitor->start(at(0));
    h.monitor->waitUntilIdle();
    EXPECT_EQ(h.updates, 1);
}

TEST(LagMonitorLifecycle, FlushSavesOnlyWhenDirty) {
    Harness h;
    h.monitor->start(at(0));
    EXPECT_EQ(h.monitor->flushAndWait(), LagMonitor::FlushResult::nothingToSave);
    h.feed(0, 10);
    h.feed(60, 10);  // closes a minute and saves (first boundary)
    h.feed(120, 10);  // closes another: dirty, not yet due
    h.monitor->flush();
    h.monitor->waitUntilIdle();
    EXPECT_EQ(h.saves.back(), std::make_pair(SaveReason::flush, true));
    EXPECT_EQ(h.monitor->flushAndWait(), LagMonitor::FlushResult::clean);
    // A flush does not move the cadence: the boundary at 660 s (600 s after the save at 60 s) saves.
    for (int t = 130; t <= 660; t += 10) h.feed(t, 10);
    EXPECT_EQ(h.saves.back(), std::make_pair(SaveReason::interval, true));
    EXPECT_EQ(h.saves.size(), 3u);
}

TEST(LagMonitorLifecycle, FailedSavesRetryAtEveryBoundary) {
    Harness h(/*withFolder=*/false);
    h.monitor->start(at(0));
    h.feed(0, 20);
    h.feed(3, 20, Level::critical);  // event: save fails
    h.feed(60, 20);                  // boundary: retried
    h.feed(120, 20);                 // and again: lastSave never moved
    EXPECT_EQ(h.saves, (std::vector<std::pair<SaveReason, bool>>{
                           {SaveReason::event, false}, {SaveReason::interval, false}, {SaveReason::interval, false}}));
    EXPECT_EQ(h.monitor->flushAndWait(), LagMonitor::FlushResult::failed);
}

// Holds the monitor's queue with a query that waits until open() is called.
class QueueGate {
public:
    explicit QueueGate(LagMonitor& monitor) {
        monitor.query(TimelineRangeSelection{}, [this](TimelineSnapshot) {
            std::unique_lock lock(mutex_);
            opened_.wait(lock, [this] { return open_; });
        });
    }
    void open() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        opened_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
};

TEST(LagMonitorQueue, QueriesRunOnTheMonitorQueueAfterQueuedSamples) {
    Harness h;
    h.monitor->start(at(0));
    for (int t = 0; t < 600; ++t) h.monitor->ingest(LagSample(at(t), 10, Level::normal, 0.5, 50));

    std::promise<std::pair<TimelineSnapshot, std::string>> answer;
    h.monitor->query(
        TimelineRangeSelection{},
        [&answer](TimelineSnapshot snapshot) {
            char name[32] = {};
            pthread_getname_np(pthread_self(), name, sizeof name);
            answer.set_value({std::move(snapshot), name});
        },
        at(600));
    // More samples keep arriving while the query waits its turn.
    std::thread producer([&] {
        for (int t = 600; t < 1200; ++t) h.monitor->ingest(LagSample(at(t), 10, Level::normal, 0.5, 50));
    });
    auto result = answer.get_future().get();
    producer.join();
    EXPECT_EQ(result.first.buckets.size(), 9u);  // the minutes closed by the 600 samples queued before it
    EXPECT_EQ(result.second, LagMonitor::queueLabel.left(15).toStdString());
}

// Quitting: the application waits for the save, bounded, and a save cut short by the limit still
// runs before the monitor goes away.
TEST(LagMonitorQueue, FlushAndWaitIsBoundedAndTheQueuedSaveStillRuns) {
    Harness h;
    h.monitor->start(at(0));
    h.feed(0, 20);
    h.feed(60, 20);
    h.feed(120, 20);  // dirty: 10:01 closed after the save at 60 s

    QueueGate gate(*h.monitor);
    EXPECT_EQ(h.monitor->flushAndWait(std::chrono::milliseconds(50)), LagMonitor::FlushResult::timedOut);
    gate.open();
    h.monitor.reset();  // runs the queued flush, then stops
    EXPECT_EQ(h.saves.back(), std::make_pair(SaveReason::flush, true));

    auto again = h.makeMonitor(h.dir.filePath(QStringLiteral("lag_timeline.json")));
    again->start(at(180));
    again->waitUntilIdle();
    EXPECT_EQ(h.lastBuckets.size(), 2u);
}

// Quitting: the history queries still queued are dropped (nobody waits for their answers), so the
// save queued behind them runs at once.
TEST(LagMonitorQueue, OnceTheProgramQuitsQueuedQueriesAreDroppedAndTheSaveRuns) {
    Harness h;
    h.monitor->start(at(0));
    h.feed(0, 20);
    h.feed(60, 20);
    h.feed(120, 20);  // dirty

    QueueGate gate(*h.monitor);
    std::atomic<int> answered{0};
    for (int i = 0; i < 20; ++i) h.monitor->query(TimelineRangeSelection{}, [&](TimelineSnapshot) { ++answered; });
    h.quit.requestStop();
    gate.open();
    const LagMonitor::FlushResult result = h.monitor->flushAndWait(std::chrono::seconds(20));
    EXPECT_EQ(result, LagMonitor::FlushResult::saved);
    EXPECT_EQ(answered, 0);
}

TEST(LagMonitorQueue, FlushAndWaitFromTheQueueItselfDoesNotDeadlock) {
    Harness h;
    h.monitor->start(at(0));
    std::promise<LagMonitor::FlushResult> inner;
    h.monitor->query(TimelineRangeSelection{}, [&](TimelineSnapshot) { inner.set_value(h.monitor->flushAndWait()); });
    EXPECT_EQ(inner.get_future().get(), LagMonitor::FlushResult::nothingToSave);
}

// Quitting: what is queued is handled and saved, the queue's thread is joined before shutDown
// returns, and whatever arrives later (a report still in flight) is dropped, not handled during the
// process's exit.
TEST(LagMonitorQueue, ShutDownSavesWhatIsQueuedJoinsAndDropsLaterWork) {
    Harness h;
    h.monitor->start(at(0));
    for (int t = 0; t <= 125; t += 5)  // an event at 50 s, and 10:00 and 10:01 close unsaved after it
        h.monitor->ingest(LagSample(at(t), 20, t == 50 ? Level::critical : Level::normal, 0.5, 50));
    EXPECT_EQ(h.monitor->shutDown(), LagMonitor::FlushResult::saved);
    const int updates = h.updates;
    const size_t saves = h.saves.size();
    h.monitor->ingest(LagSample(at(200), 20, Level::normal, 0.5, 50));
    bool answered = false;
    h.monitor->query(TimelineRangeSelection{}, [&](TimelineSnapshot) { answered = true; });
    h.monitor->start();
    EXPECT_EQ(h.monitor->flushAndWait(std::chrono::milliseconds(10)), LagMonitor::FlushResult::clean);
    EXPECT_EQ(h.monitor->shutDown(), LagMonitor::FlushResult::clean);  // again: nothing left
    EXPECT_FALSE(answered);
    EXPECT_EQ(h.updates, updates);
    EXPECT_EQ(h.saves.size(), saves);
    h.monitor.reset();

    auto again = h.makeMonitor(h.dir.filePath(QStringLiteral("lag_timeline.json")));
    again->start(at(300));
    again->waitUntilIdle();
    EXPECT_EQ(h.lastBuckets.size(), 2u);  // 10:00 and 10:01; 10:02 was still open
    ASSERT_EQ(h.lastEvents.size(), 1u);
    EXPECT_EQ(h.lastEvents[0].t, at(50));
}

// What the application says as it quits: a history saved earlier in the run, or none yet.
TEST(LagMonitorQueue, ShutDownTellsNothingToSaveFromSavedBefore) {
    Harness h;
    h.monitor->start(at(0));
    h.feed(0, 10);
    h.feed(45, 10);  // no minute closed
    EXPECT_EQ(h.monitor->shutDown(), LagMonitor::FlushResult::nothingToSave);

    Harness saved;
    saved.monitor->start(at(0));
    saved.feed(0, 10);
    saved.feed(60, 10);  // closes 10:00 and saves it
    EXPECT_EQ(saved.monitor->shutDown(), LagMonitor::FlushResult::clean);
}

// The quit's last save that fails says which file (here the folder itself) and why, for the quit
// line; one that works leaves nothing to say.
TEST(LagMonitorQueue, AFailedLastSaveIsNamedForTheQuitLine) {
    Harness h;
    ASSERT_TRUE(QFile(h.dir.filePath(QStringLiteral("lag_timeline.history"))).open(QIODevice::WriteOnly));
    h.monitor->start(at(0));
    h.feed(0, 10);
    testing::internal::CaptureStderr();
    h.feed(60, 10);  // closes 10:00; its save fails
    EXPECT_EQ(h.monitor->shutDown(), LagMonitor::FlushResult::failed);
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(h.monitor->shutDownFailure().endsWith(h.dir.filePath(QStringLiteral("lag_timeline.history")) +
                                                      QStringLiteral(" cannot be written")))
        << h.monitor->shutDownFailure().toStdString();

    Harness saved;
    saved.monitor->start(at(0));
    saved.feed(0, 10);
    saved.feed(60, 10);
    EXPECT_EQ(saved.monitor->shutDown(), LagMonitor::FlushResult::clean);
    EXPECT_EQ(saved.monitor->shutDownFailure(), QString());
}

// The wall clock jumps while samples arrive every 10 s and the monotonic clock runs steadily. The
// open minute closes at the jump and minutes go on closing and publishing each minute; the save
// cadence keeps to the monotonic clock, so a crash loses at most the usual 10 minutes; no minute
// closed before the jump is changed; the history answers both stretches.
TEST(LagMonitorCadence, TheTimelineFollowsTheWallClockThroughJumps) {
    constexpr double kDay = 86400;
    struct Case {
        const char* what;
        double jump;
    };
    const Case cases[] = {
        {"back 90 s", -90},         {"back 2 h", -7200},     {"back a day", -kDay},
        {"back a year", -365 * kDay}, {"ahead 3 h", 3 * 3600}, {"ahead 400 days", 400 * kDay},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Harness h;
        h.monitor->start(at(0));
        for (int t = 0; t < 300; t += 10) h.feed(t, 10);  // 10:00 … 10:04, 10:04 open
        const int before = h.updates;
        const size_t savesBefore = h.saves.size();
        h.feed(300 + c.jump, 300, 30);
        EXPECT_EQ(h.updates, before + 1) << "the open minute closes at the jump";
        for (int t = 310; t < 1800; t += 10) h.feed(t + c.jump, t, 30);
        // 25 minutes of monotonic time after the jump: a publish for each minute that closed, and
        // saves 600 s apart.
        EXPECT_GE(h.updates - before, 24);
        EXPECT_GE(h.saves.size() - savesBefore, 2u);
        for (const auto& [reason, ok] : h.saves) EXPECT_TRUE(ok);
        h.monitor.reset();  // as a crash would: nothing more is saved

        TimelineHistoryArchive archive(h.dir.filePath(QStringLiteral("lag_timeline.json")));
        const auto minutesOfDay = [&](double wall) {
            const TimelineRangeSelection day{TimelineRangePreset::custom, at(wall), at(wall)};
            std::map<int64_t, double> cpu;  // minute (seconds after 10:00) to its CPU
            for (const TimelineChartBucket& b : archive.query(day, at(wall + 2 * kDay), QTimeZone::utc()).buckets)
                cpu[kBase.secsTo(b.start)] = b.cpuAvg;
            return cpu;
        };
        std::map<int64_t, double> first = minutesOfDay(0);
        for (int64_t m = 0; m < 300; m += 60) EXPECT_EQ(first[m], 10) << "minute " << m << " is kept as it closed";
        // The minutes closed after the jump: from the one it led into (past those closed before,
        // when it is 90 s back).
        const int64_t from = c.jump == -90 ? 300 : static_cast<int64_t>(std::floor((300 + c.jump) / 60) * 60);
        int afterJump = 0;
        for (const auto& [minute, cpu] : minutesOfDay(300 + c.jump)) {
            if (minute < from || (minute >= 0 && minute < 300)) continue;
            EXPECT_EQ(cpu, 30) << minute;
            ++afterJump;
        }
        // 24 minutes closed after the jump (23 when it is 90 s back); the last save, at most 600 s
        // before the end, took all but the last 10 of them.
        EXPECT_GE(afterJump, (c.jump == -90 ? 23 : 24) - 10);
    }
}

}  // namespace
