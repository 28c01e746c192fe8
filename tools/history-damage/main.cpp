// history-damage: the lag history under damage and sudden death.
//
// Builds an archive of N whole days, then runs two loops against the real lag monitor:
//  - damage rounds: while a monitor is running and saving a new day, a day file or the index is
//    truncated, has bytes flipped or is deleted; the running monitor and a fresh start must answer
//    every day whose files were left alone exactly as saved, flag a day whose minutes were cut or
//    removed, and keep saving;
//  - kill rounds: a child process runs the monitor and saves continuously; it is killed (SIGKILL) at
//    a random moment, and a fresh start must hold every whole day built before and every minute
//    the child had reported saved;
//  - clock jumps: the wall clock jumps back 90 s, 2 h, a day and a year and ahead 3 h and 400 days
//    (through the samples' times, the monotonic clock running on steadily) over a history that
//    already holds the minutes the jump leads into; nothing stored may change, minutes must go on
//    closing, and the monitor, stopped as by a crash, may lose only the last 10 minutes;
//  - a full disk (a writer that fails as a full disk does): saves fail and say so, nothing is lost,
//    and once space is back everything is saved and the error clears;
//  - quit rounds: a child records and builds lag events and is sent SIGTERM in the middle of them;
//    it must quit by the application's path (shutDown) with status 0, having saved every event and
//    every closed minute it handled.
// Exit status 0 when nothing was lost; each loss is printed.
//
//   history-damage [--days 30] [--step 10] [--rounds 40] [--kills 20] [--quits 10] [--seed 1] [--folder DIR]

#include "lag/LagMonitor.h"
#include "lag/LagTimelineStore.h"
#include "lag/TimelineHistoryArchive.h"
#include "lag/TimelineSnapshot.h"
#include "platform/fake/FakePlatform.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimeZone>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Archive = TimelineHistoryArchive;

// 2026-01-01T00:00:00Z: the first built day.
constexpr int64_t kFirstDay = 20454;

QDateTime minuteTime(int64_t minute) { return QDateTime::fromSecsSinceEpoch(minute * 60, QTimeZone::utc()); }

// Every minute's values follow from its number, so any reader can tell what a minute must hold. The
// CPU stays below any lag threshold: the monitor records minutes and builds no events of its own.
MinuteBucket expectedMinute(int64_t minute) {
    const double cpu = 10 + static_cast<double>(minute % 47);
    const auto pressure = minute % 13 == 0 ? MemoryPressureLevel::warning : MemoryPressureLevel::normal;
    return MinuteBucket(minuteTime(minute), cpu, cpu, pressure, static_cast<double>(minute % 5) * 0.25,
                        40 + static_cast<double>(minute % 50));
}

LagEvent expectedEvent(int64_t day, int k) {
    const QUuid id(static_cast<uint>(day), static_cast<ushort>(k), 0x4000, 0x80, 0, 0, 0, 0, 0, 0, 1);
    return LagEvent(id, minuteTime(day * 1440 + 300 + k * 600), LagEventKind::cpuSpike, 2, 97,
                    MemoryPressureLevel::normal, 0.5, 0, 45, {}, 96.0);
}

// This program run again as a child (`self MODE FOLDER FROM`), its output read line by line.
class ChildRun {
public:
    ChildRun(const QString& self, const char* mode, const QString& folder, int64_t from) {
        int pipeFds[2];
        if (pipe(pipeFds) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(pipeFds[1], STDOUT_FILENO);
            close(pipeFds[0]);
            const std::string program = self.toStdString(), where = folder.toStdString(), start = std::to_string(from);
            execl(program.c_str(), program.c_str(), mode, where.c_str(), start.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(pipeFds[1]);
        out_ = pipeFds[0];
    }
    ~ChildRun() { finish(SIGKILL); }
    bool started() const { return pid_ > 0; }
    bool ended() const { return ended_; }
    void signal(int number) const { kill(pid_, number); }

    // The next whole line, waiting at most until `deadline`; nothing then, or at the end of output.
    std::optional<std::string> readLine(std::chrono::steady_clock::time_point deadline) {
        for (;;) {
            if (const size_t eol = pending_.find('\n'); eol != std::string::npos) {
                std::string line = pending_.substr(0, eol);
                pending_.erase(0, eol + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (ended_ || left.count() <= 0) return std::nullopt;
            pollfd p{out_, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            char buf[4096];
            const ssize_t n = read(out_, buf, sizeof buf);
            if (n <= 0) ended_ = true;
            else pending_.append(buf, static_cast<size_t>(n));
        }
    }

    // Sends `number` unless the child was reaped already, and waits for it; its wait status.
    int finish(int number) {
        if (pid_ > 0 && status_ < 0) kill(pid_, number);
        return wait();
    }
    // Waits for the child to end by itself; its wait status.
    int wait() {
        if (pid_ <= 0) return -1;
        if (status_ < 0) {
            int status = 0;
            waitpid(pid_, &status, 0);
            status_ = status;
            close(out_);
        }
        return status_;
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string pending_;
    bool ended_ = false;
    int status_ = -1;
};

struct Options {
    int days = 30;
    int step = 10;  // minutes between the built minutes
    int rounds = 40;
    int kills = 20;
    int quits = 10;
    unsigned seed = 1;
    QString folder;
};

struct Child {
    int64_t from = 0;  // the first minute it records
};

class Run {
public:
    Run(const Options& o, QTextStream& out) : o_(o), out_(out), random_(o.seed) {
        file_ = QDir(o.folder).filePath(QStringLiteral("lag_timeline.json"));
        liveStart_ = (kFirstDay + o.days) * 1440;
    }

    bool build();
    bool damageRounds();
    bool killRounds(const QString& self);
    bool clockJumps();
    bool fullDisk();
    bool quitRounds(const QString& self);

private:
    QString dayFile(int64_t day, DayFileKind kind) const {
        return QDir(o_.folder + QStringLiteral("/lag_timeline.history"))
            .filePath(QString::number(day) + u'.' + rawValue(kind) + QStringLiteral(".json"));
    }
    QString indexFile() const { return QDir(o_.folder + QStringLiteral("/lag_timeline.history")).filePath(Archive::indexName); }

    std::unique_ptr<LagMonitor> startMonitor(int64_t atMinute) {
        auto monitor = std::make_unique<LagMonitor>(std::make_unique<LagTimelineStore>(file_), fake_.view());
        monitor->start(minuteTime(atMinute));
        return monitor;
    }
    // Six samples of the minute, all with its values: the closed minute is exactly expectedMinute.
    static void feed(LagMonitor& monitor, int64_t minute) {
        const MinuteBucket m = expectedMinute(minute);
        for (int s = 0; s < 60; s += 10)
            monitor.ingest(LagSample(m.start.addSecs(s), m.cpuAvg, m.pressure, m.swapUsedGB, m.memUsedPercent));
    }
    static TimelineSnapshot query(LagMonitor& monitor, const TimelineRangeSelection& selection, int64_t nowMinute) {
        std::promise<TimelineSnapshot> answer;
        monitor.query(selection, [&](TimelineSnapshot s) { answer.set_value(std::move(s)); }, minuteTime(nowMinute));
        return answer.get_future().get();
    }
    static TimelineRangeSelection dayRange(int64_t day) {
        TimelineRangeSelection s;
        s.preset = TimelineRangePreset::custom;
        s.customStart = minuteTime(day * 1440 + 1);
        s.customEnd = minuteTime(day * 1440 + 1);
        return s;
    }
    std::vector<MinuteBucket> builtMinutes(int64_t day) const {
        std::vector<MinuteBucket> out;
        for (int64_t m = day * 1440; m < (day + 1) * 1440; m += o_.step) out.push_back(expectedMinute(m));
        return out;
    }
    // Checks one built day through `monitor`. `flagged`: the answer must carry the storage flag.
    bool checkBuiltDay(LagMonitor& monitor, int64_t day, int64_t nowMinute, const char* when, bool mustBeWhole,
                       bool mustFlag);
    // The whole history at day steps, which reads the summaries: each built day other than `skip`
    // counts all its minutes.
    bool checkAllDays(LagMonitor& monitor, int64_t nowMinute, std::optional<int64_t> skip, const char* when);
    bool checkLive(LagMonitor& monitor, int64_t nowMinute, int64_t savedFrom, int64_t savedUntil, const char* when);
    bool fail(const QString& what) {
        out_ << "LOST: " << what << "\n";
        out_.flush();
        return false;
    }

    const Options o_;
    QTextStream& out_;
    std::mt19937 random_;
    platform::FakePlatform fake_;
    QString file_;
    int64_t liveStart_ = 0;
    int64_t damageEnd_ = 0;  // the damage rounds' last minute
};

bool Run::build() {
    Archive archive(file_);
    for (int64_t day = kFirstDay; day < kFirstDay + o_.days; ++day) {
        for (const MinuteBucket& m : builtMinutes(day)) archive.stage(m);
        for (int k = 0; k < 2; ++k) archive.stage(expectedEvent(day, k));
        if (!archive.save()) return fail(QStringLiteral("the archive could not be built"));
    }
    out_ << "built " << o_.days << " days, a minute every " << o_.step << " min\n";
    out_.flush();
    return true;
}

bool Run::checkBuiltDay(LagMonitor& monitor, int64_t day, int64_t nowMinute, const char* when, bool mustBeWhole,
                        bool mustFlag) {
    const TimelineSnapshot s = query(monitor, dayRange(day), nowMinute);
    if (mustFlag && !s.storageError)
        return fail(QStringLiteral("%1: day %2 lost its minutes without the storage flag").arg(when).arg(day));
    if (!mustBeWhole) return true;
    const std::vector<MinuteBucket> expected = builtMinutes(day);
    bool same = s.buckets.size() == expected.size() && s.events.size() == 2;
    for (size_t i = 0; same && i < expected.size(); ++i) {
        const TimelineChartBucket& b = s.buckets[i];
        same = b.start == expected[i].start && b.cpuAvg == expected[i].cpuAvg && b.cpuMax == expected[i].cpuMax &&
               b.swapUsedGB == expected[i].swapUsedGB && b.memUsedPercent == expected[i].memUsedPercent;
    }
    if (!same)
        return fail(QStringLiteral("%1: day %2 answers %3 minutes and %4 events, saved whole with %5 and 2")
                        .arg(when).arg(day).arg(s.buckets.size()).arg(s.events.size()).arg(expected.size()));
    return true;
}

bool Run::checkAllDays(LagMonitor& monitor, int64_t nowMinute, std::optional<int64_t> skip, const char* when) {
    TimelineRangeSelection all;
    all.preset = TimelineRangePreset::all;
    const TimelineSnapshot s = query(monitor, all, nowMinute);
    std::map<int64_t, int64_t> counts;
    for (const TimelineChartBucket& b : s.buckets) counts[b.start.toSecsSinceEpoch() / 86400] += b.sampleCount;
    const int64_t perDay = (1440 + o_.step - 1) / o_.step;
    for (int64_t day = kFirstDay; day < kFirstDay + o_.days; ++day) {
        if (day != skip && counts[day] != perDay)
            return fail(QStringLiteral("%1: the whole history counts %2 minutes on day %3, saved whole with %4")
                            .arg(when).arg(counts[day]).arg(day).arg(perDay));
    }
    return true;
}

bool Run::checkLive(LagMonitor& monitor, int64_t nowMinute, int64_t savedFrom, int64_t savedUntil, const char* when) {
    if (savedUntil <= savedFrom) return true;
    std::set<int64_t> present;
    for (int64_t day = savedFrom / 1440; day <= (savedUntil - 1) / 1440; ++day) {
        const TimelineSnapshot s = query(monitor, dayRange(day), nowMinute);
        for (const TimelineChartBucket& b : s.buckets) {
            const int64_t m = b.start.toSecsSinceEpoch() / 60;
            const MinuteBucket e = expectedMinute(m);
            if (b.cpuAvg == e.cpuAvg && b.swapUsedGB == e.swapUsedGB) present.insert(m);
        }
    }
    for (int64_t m = savedFrom; m < savedUntil; ++m) {
        if (!present.count(m))
            return fail(QStringLiteral("%1: minute %2 was reported saved and is gone").arg(when).arg(m));
    }
    return true;
}

bool Run::damageRounds() {
    QElapsedTimer timer;
    timer.start();
    int64_t now = liveStart_;
    auto monitor = startMonitor(now);
    int64_t liveSavedFrom = liveStart_;  // live minutes saved whole since the live day was last damaged
    int64_t liveSavedUntil = liveStart_;
    const char* actions[] = {"truncate", "flip", "delete"};
    for (int round = 0; round < o_.rounds; ++round) {
        // The app keeps recording and saving.
        for (int i = 0; i < 5; ++i) feed(*monitor, now++);
        if (monitor->flushAndWait(std::chrono::seconds(10)) == LagMonitor::FlushResult::saved) liveSavedUntil = now - 1;

        const int action = static_cast<int>(random_() % 3);
        const int what = static_cast<int>(random_() % 8);  // 0–5 a built day's files, 6 the index, 7 the live day
        const int64_t day = kFirstDay + static_cast<int64_t>(random_() % static_cast<unsigned>(o_.days));
        const DayFileKind kind = std::array{DayFileKind::minutes, DayFileKind::events, DayFileKind::summary}[size_t(what % 3)];
        const QString path = what < 6 ? dayFile(day, kind) : what == 6 ? indexFile() : dayFile(now / 1440, kind);
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) continue;
        const QByteArray original = file.readAll();
        file.close();
        QByteArray damaged = original;
        if (action == 0) {
            damaged.truncate(static_cast<qsizetype>(random_() % static_cast<unsigned>(std::max<qsizetype>(1, original.size()))));
        } else if (action == 1) {
            for (int k = 0, n = 1 + static_cast<int>(random_() % 8); k < n && !damaged.isEmpty(); ++k)
                damaged[static_cast<qsizetype>(random_() % static_cast<uint64_t>(damaged.size()))] ^= static_cast<char>(1 << (random_() % 8));
        }
        if (action == 2) QFile::remove(path);
        else {
            QFile out(path);
            out.open(QIODevice::WriteOnly | QIODevice::Truncate);
            out.write(damaged);
        }
        const QString label = QStringLiteral("round %1 (%2 %3)").arg(round).arg(actions[action]).arg(QDir(path).dirName());
        const std::string when = label.toStdString();

        // Keep recording after the damage; the save after it must not take anything else down.
        for (int i = 0; i < 5; ++i) feed(*monitor, now++);
        // Only the live day's own minutes file may take its earlier minutes with it.
        const bool liveHit = what == 7 && kind == DayFileKind::minutes;
        if (liveHit) liveSavedFrom = now - 5;
        if (monitor->flushAndWait(std::chrono::seconds(10)) == LagMonitor::FlushResult::saved) liveSavedUntil = now - 1;

        const bool builtHit = what < 6 && kind != DayFileKind::summary;
        const bool minutesCut = what < 6 && kind == DayFileKind::minutes && action != 1;
        for (int restart = 0; restart < 2; ++restart) {
            if (restart == 1) {
                monitor.reset();
                monitor = startMonitor(now);
            }
            for (int64_t d = kFirstDay; d < kFirstDay + o_.days; ++d) {
                const bool hit = builtHit && d == day;
                if (!checkBuiltDay(*monitor, d, now, when.c_str(), !hit, hit && minutesCut)) return false;
            }
            if (!checkLive(*monitor, now, liveSavedFrom, liveSavedUntil, when.c_str())) return false;
            // A summary with flipped bytes may still read as a summary of the same minutes file.
            const bool summaryFlipped = what < 6 && kind == DayFileKind::summary && action == 1;
            if (!checkAllDays(*monitor, now, builtHit || summaryFlipped ? std::optional(day) : std::nullopt, when.c_str()))
                return false;
        }
        // A built day's file is put back as it was saved; the live day goes on from its damage.
        if (what < 7) {
            QFile back(path);
            back.open(QIODevice::WriteOnly | QIODevice::Truncate);
            back.write(original);
        }
    }
    monitor.reset();
    damageEnd_ = now;
    out_ << "damage: " << o_.rounds << " rounds in " << double(timer.elapsed()) / 1000.0 << " s, nothing saved whole was lost\n";
    out_.flush();
    return true;
}

bool Run::killRounds(const QString& self) {
    QElapsedTimer timer;
    timer.start();
    // A new day after the damage rounds': a day they left without its minutes file has lost
    // minutes, and the kills should be measured on days that hold all of theirs.
    const int64_t killStart = (damageEnd_ / 1440 + 1) * 1440;
    int64_t from = killStart;  // where the history ends: each child records on from there
    int64_t confirmedUntil = killStart;
    int midSave = 0;
    int duringStart = 0;
    for (int round = 0; round < o_.kills; ++round) {
        ChildRun child(self, "--child", o_.folder, from);
        if (!child.started()) return fail(QStringLiteral("no child"));
        // One kill in eight lands while the child starts (loading the history); the others a
        // random moment after its first save began, most of them in the middle of a save.
        const bool atStart = random_() % 8 == 0;
        const int delayMs = static_cast<int>(random_() % (atStart ? 150 : 400));
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(atStart ? delayMs : 30000);
        int64_t saved = -1;
        bool saving = false;
        bool armed = atStart;
        while (std::chrono::steady_clock::now() < deadline && !child.ended()) {
            const std::optional<std::string> line = child.readLine(deadline);
            if (!line) continue;
            if (line->rfind("saved ", 0) == 0) {
                saved = std::stoll(line->substr(6));
                saving = false;
            } else if (*line == "saving") {
                saving = true;
                if (!armed) {
                    armed = true;
                    deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(delayMs);
                }
            }
        }
        child.finish(SIGKILL);
        if (saving) ++midSave;
        if (saved < 0) ++duringStart;
        confirmedUntil = std::max(confirmedUntil, saved);

        // The next start: every built day whole, every minute the child reported saved.
        const int64_t now = std::max(from, confirmedUntil) + 1;
        auto monitor = startMonitor(now);
        const QString label = QStringLiteral("kill %1").arg(round);
        const std::string when = label.toStdString();
        if (!checkAllDays(*monitor, now, std::nullopt, when.c_str())) return false;
        if (round % 10 == 0) {
            for (int64_t d = kFirstDay; d < kFirstDay + o_.days; ++d) {
                if (!checkBuiltDay(*monitor, d, now, when.c_str(), true, false)) return false;
            }
        }
        if (!checkLive(*monitor, now, killStart, confirmedUntil, when.c_str())) return false;
        TimelineRangeSelection all;
        all.preset = TimelineRangePreset::all;
        const TimelineSnapshot s = query(*monitor, all, now + 2 * 1440);
        if (!s.coverage.empty()) from = std::max<int64_t>(from, s.coverage.back().end.toSecsSinceEpoch() / 60);
    }
    out_ << "kill: " << o_.kills << " kills in " << double(timer.elapsed()) / 1000.0 << " s (" << midSave
         << " in the middle of a save, " << duringStart << " before the first save ended), "
         << confirmedUntil - killStart << " minutes reported saved, nothing lost\n";
    return true;
}

// The monotonic clock of a monitor driven faster than time: it moves only when told.
struct SteadyClock {
    std::chrono::steady_clock::time_point now{};
    void advance(std::chrono::milliseconds by) { now += by; }
    LagMonitor::MonotonicClock function() {
        return [this] { return now; };
    }
};

// Real files, until the disk is "full": then every write fails as it would on a full disk.
class FillingWriter final : public HistoryFileWriter {
public:
    std::atomic<bool> full = false;
    bool makeDirectory(const QString& path) override { return real_->makeDirectory(path); }
    bool write(const QString& path, const QByteArray& bytes) override { return !full && real_->write(path, bytes); }
    bool rename(const QString& from, const QString& to) override { return real_->rename(from, to); }
    platform::WriteCause diagnose(int error, const QString& file, const QString& folder, int64_t bytes) override {
        return full ? platform::WriteCause{platform::WriteFailure::noSpace, {}} : real_->diagnose(error, file, folder, bytes);
    }

private:
    std::shared_ptr<HistoryFileWriter> real_ = atomicFileWriter();
};

// Minute start (seconds since 1970) to its CPU, as the archive in `folder` answers for the UTC day
// holding `time`.
std::map<int64_t, double> storedMinutes(const QString& folder, const QDateTime& time) {
    TimelineHistoryArchive archive(QDir(folder).filePath(QStringLiteral("lag_timeline.json")));
    TimelineRangeSelection day;
    day.preset = TimelineRangePreset::custom;
    day.customStart = time;
    day.customEnd = time;
    std::map<int64_t, double> out;
    for (const TimelineChartBucket& b : archive.query(day, time.addDays(2), QTimeZone::utc()).buckets)
        out[b.start.toSecsSinceEpoch()] = b.cpuAvg;
    return out;
}

bool Run::clockJumps() {
    QElapsedTimer timer;
    timer.start();
    constexpr int64_t kDaySeconds = 86400;
    const std::pair<const char*, int64_t> jumps[] = {
        {"back 90 s", -90},           {"back 2 h", -7200},         {"back a day", -kDaySeconds},
        {"back a year", -365 * kDaySeconds}, {"ahead 3 h", 3 * 3600}, {"ahead 400 days", 400 * kDaySeconds},
    };
    // Well after the built days, on a whole minute.
    const int64_t base = (kFirstDay + o_.days + 40) * kDaySeconds + 10 * 3600;
    int n = 0;
    for (const auto& [label, jump] : jumps) {
        const QString folder = QDir(o_.folder).filePath(QStringLiteral("jump-%1").arg(n++));
        QDir().mkpath(folder);
        const QString file = QDir(folder).filePath(QStringLiteral("lag_timeline.json"));
        // An earlier run recorded the ten minutes the jump leads into (those of the run itself when
        // the jump is 90 s).
        const int64_t into = (base + 300 + jump) / 60;
        std::map<int64_t, double> earlier;
        if (jump != -90) {
            Archive archive(file);
            for (int64_t m = into; m < into + 10; ++m) {
                archive.stage(expectedMinute(m));
                earlier[m * 60] = expectedMinute(m).cpuAvg;
            }
            if (!archive.save()) return fail(QStringLiteral("%1: the earlier run could not be saved").arg(label));
        }

        SteadyClock steady;
        std::mutex mutex;
        std::map<int64_t, double> closed;  // every minute published as closed, by start
        std::set<int64_t> loaded;          // published at start, from the earlier run
        std::set<int64_t> closedAtLastSave;
        bool twice = false;
        bool started = false;
        int saves = 0;
        auto monitor = std::make_unique<LagMonitor>(std::make_unique<LagTimelineStore>(file), fake_.view(),
                                                    LagEventDetector(), steady.function());
        monitor->setOnUpdate([&](std::vector<MinuteBucket> buckets, std::vector<LagEvent>) {
            std::lock_guard lock(mutex);
            std::set<int64_t> inList;
            for (const MinuteBucket& b : buckets) {
                const int64_t start = b.start.toSecsSinceEpoch();
                twice = twice || !inList.insert(start).second || (closed.count(start) && closed[start] != b.cpuAvg);
                closed[start] = b.cpuAvg;
                if (!started) loaded.insert(start);
            }
            started = true;
        });
        // Called before the save's minute is published: what is known closed then was saved.
        monitor->setSaveObserver([&](LagMonitor::SaveReason, bool ok) {
            std::lock_guard lock(mutex);
            if (!ok) return;
            ++saves;
            closedAtLastSave.clear();
            for (const auto& [start, cpu] : closed) closedAtLastSave.insert(start);
        });
        monitor->start(QDateTime::fromSecsSinceEpoch(base, QTimeZone::utc()));
        // Five minutes at 60 % CPU, then the jump and 25 minutes at 70 %, a sample every 10 s.
        for (int64_t t = 0; t < 1800; t += 10) {
            const int64_t wall = base + t + (t >= 300 ? jump : 0);
            monitor->ingest(LagSample(QDateTime::fromSecsSinceEpoch(wall, QTimeZone::utc()), t < 300 ? 60 : 70,
                                      MemoryPressureLevel::normal, 0.5, 50));
            monitor->waitUntilIdle();
            steady.advance(std::chrono::seconds(10));
        }
        monitor.reset();  // as a crash would: nothing more is saved

        std::map<int64_t, double> stored = storedMinutes(folder, QDateTime::fromSecsSinceEpoch(base, QTimeZone::utc()));
        for (const auto& [start, cpu] :
             storedMinutes(folder, QDateTime::fromSecsSinceEpoch(base + 300 + jump, QTimeZone::utc())))
            stored[start] = cpu;
        for (const auto& [start, cpu] : earlier) {
            if (stored[start] != cpu)
                return fail(QStringLiteral("%1: the stored minute at %2 changed from %3 to %4")
                                .arg(label).arg(start).arg(cpu).arg(stored[start]));
        }
        if (twice) return fail(QStringLiteral("%1: a minute closed twice").arg(label));
        int before = 0, after = 0, afterSaved = 0;
        for (const auto& [start, cpu] : closed) {
            if (loaded.count(start)) continue;
            if (earlier.count(start)) return fail(QStringLiteral("%1: the stored minute at %2 was reopened").arg(label).arg(start));
            const bool saved = closedAtLastSave.count(start) > 0;
            (cpu == 60 ? before : after) += 1;
            if (cpu == 70 && saved) ++afterSaved;
            if (saved && stored[start] != cpu)
                return fail(QStringLiteral("%1: the minute at %2 was saved and is gone").arg(label).arg(start));
        }
        // After the jump 25 minutes pass: the ten recorded before are skipped (the two the run
        // itself closed, when it is 90 s), and the last is still open. Saves run 600 s apart on the
        // steady clock, so at most the last 10 closed minutes are unsaved at the crash.
        // The five minutes before the jump were all saved long before the end (the last one closes
        // at the jump, and may be pruned from the live list at once when the jump is far ahead).
        for (int64_t start = base; start < base + 300; start += 60) {
            if (stored[start] != 60) return fail(QStringLiteral("%1: the minute at %2 before the jump is gone").arg(label).arg(start));
        }
        const int expectedAfter = jump == -90 ? 22 : 14;
        if (before < 4 || after < expectedAfter || after - afterSaved > 10 || saves < 3)
            return fail(QStringLiteral("%1: %2 minutes before the jump, %3 after it (%4 saved), %5 saves")
                            .arg(label).arg(before).arg(after).arg(afterSaved).arg(saves));
        out_ << "clock " << label << ": 5 minutes before, " << after << " after (" << afterSaved
             << " saved before the crash), nothing stored changed\n";
    }
    out_ << "clock jumps: " << std::size(jumps) << " in " << double(timer.elapsed()) / 1000.0 << " s\n";
    out_.flush();
    return true;
}

bool Run::fullDisk() {
    const QString folder = QDir(o_.folder).filePath(QStringLiteral("full-disk"));
    QDir().mkpath(folder);
    const QString file = QDir(folder).filePath(QStringLiteral("lag_timeline.json"));
    const int64_t from = (kFirstDay + o_.days + 50) * 1440;
    auto writer = std::make_shared<FillingWriter>();
    auto monitor = std::make_unique<LagMonitor>(
        std::make_unique<LagTimelineStore>(file, LagTimelineStore::defaultRetention, LagTimelineStore::defaultMaxEvents,
                                           writer),
        fake_.view());
    monitor->start(minuteTime(from));
    const auto storageState = [&](int64_t now) {
        const TimelineSnapshot s = query(*monitor, TimelineRangeSelection{}, now);
        return std::pair{s.storageError, s.saveFailure};
    };
    // Saved, or saved already (a rise of memory pressure among the minutes saves at once).
    const auto savedAll = [&] {
        const LagMonitor::FlushResult result = monitor->flushAndWait(std::chrono::seconds(10));
        return result == LagMonitor::FlushResult::saved || result == LagMonitor::FlushResult::clean;
    };
    int64_t m = from;
    for (; m < from + 10; ++m) feed(*monitor, m);
    if (!savedAll()) return fail(QStringLiteral("full disk: the first minutes were not saved"));
    writer->full = true;
    for (; m < from + 40; ++m) feed(*monitor, m);
    if (monitor->flushAndWait(std::chrono::seconds(10)) != LagMonitor::FlushResult::failed)
        return fail(QStringLiteral("full disk: a save on a full disk did not fail"));
    if (storageState(m) != std::pair{true, std::optional(HistorySaveFailure::noSpace)})
        return fail(QStringLiteral("full disk: the timeline does not say the disk is full"));
    writer->full = false;
    for (; m < from + 45; ++m) feed(*monitor, m);
    if (!savedAll()) return fail(QStringLiteral("full disk: nothing was saved once there was space again"));
    if (storageState(m) != std::pair{false, std::optional<HistorySaveFailure>()})
        return fail(QStringLiteral("full disk: the error stayed after saving worked again"));
    monitor.reset();
    // Every minute that closed (all but the last fed) is on disk as it was recorded.
    const std::map<int64_t, double> stored = storedMinutes(folder, minuteTime(from));
    for (int64_t k = from; k < m - 1; ++k) {
        const auto it = stored.find(k * 60);
        if (it == stored.end() || it->second != expectedMinute(k).cpuAvg)
            return fail(QStringLiteral("full disk: minute %1 was lost").arg(k));
    }
    out_ << "full disk: 30 minutes recorded while full, saved once there was space, nothing lost\n";
    out_.flush();
    return true;
}

bool Run::quitRounds(const QString& self) {
    QElapsedTimer timer;
    timer.start();
    int64_t from = (kFirstDay + o_.days + 60) * 1440;
    int eventsChecked = 0;
    for (int round = 0; round < o_.quits; ++round) {
        ChildRun child(self, "--quit-child", o_.folder, from);
        if (!child.started()) return fail(QStringLiteral("no child"));
        // SIGTERM once the child has begun its second or third event, a moment later.
        const unsigned afterEvents = 2 + random_() % 2;
        const int delayMs = static_cast<int>(random_() % 20);
        std::vector<int64_t> events;   // times of the events it was about to build
        std::vector<int64_t> minutes;  // minutes it closed
        std::string quitLine;
        bool sent = false;
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!child.ended() && std::chrono::steady_clock::now() < giveUp) {
            const std::optional<std::string> line = child.readLine(giveUp);
            if (!line) continue;
            if (line->rfind("event ", 0) == 0) events.push_back(std::stoll(line->substr(6)));
            else if (line->rfind("closed ", 0) == 0) minutes.push_back(std::stoll(line->substr(7)));
            else if (line->rfind("quit ", 0) == 0) quitLine = *line;
            if (!sent && events.size() >= afterEvents) {
                std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
                child.signal(SIGTERM);
                sent = true;
            }
        }
        // A child that quits closes its output; one that does not is ended.
        const int status = sent && child.ended() ? child.wait() : child.finish(SIGKILL);
        const QString label = QStringLiteral("quit %1").arg(round);
        if (!sent) return fail(label + QStringLiteral(": the child built no events"));
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return fail(label + QStringLiteral(": the child did not quit cleanly (status %1)").arg(status));
        if (quitLine != "quit saved" && quitLine != "quit clean")
            return fail(label + QStringLiteral(": the child said \"%1\" as it quit").arg(QString::fromStdString(quitLine)));

        // Everything it handled is on disk: the events and the closed minutes.
        auto monitor = startMonitor(minutes.empty() ? from : minutes.back() + 2);
        for (int64_t t : events) {
            TimelineRangeSelection day = dayRange(t / 1440);
            const TimelineSnapshot s = query(*monitor, day, minutes.empty() ? from : minutes.back() + 2);
            if (std::none_of(s.events.begin(), s.events.end(), [&](const LagEvent& e) { return e.t == minuteTime(t).addSecs(20); }))
                return fail(label + QStringLiteral(": the event at minute %1 is gone").arg(t));
            ++eventsChecked;
        }
        monitor.reset();
        std::map<int64_t, double> stored;
        for (int64_t day = from / 1440; !minutes.empty() && day <= minutes.back() / 1440; ++day)
            stored.merge(storedMinutes(o_.folder, minuteTime(day * 1440)));
        for (int64_t m : minutes)
            if (!stored.count(m * 60)) return fail(label + QStringLiteral(": minute %1 was closed and is gone").arg(m));
        from = (minutes.empty() ? from : minutes.back() + 2);
    }
    out_ << "quit: " << o_.quits << " SIGTERMs amid lag events in " << double(timer.elapsed()) / 1000.0 << " s, "
         << eventsChecked << " events and every closed minute saved, every exit clean\n";
    out_.flush();
    return true;
}

std::atomic<bool> quitRequested = false;

// The child of a quit round: records from `from` on, a CPU spike every sixth minute, until SIGTERM;
// then quits as the application does and says how the last save went.
int quitChild(const QString& folder, int64_t from) {
    struct sigaction action {};
    action.sa_handler = [](int) { quitRequested = true; };
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    platform::FakePlatform fake;
    SteadyClock steady;
    LagMonitor monitor(std::make_unique<LagTimelineStore>(QDir(folder).filePath(QStringLiteral("lag_timeline.json"))),
                       fake.view(), LagEventDetector(), steady.function());
    monitor.start(minuteTime(from));
    for (int64_t m = from; !quitRequested; ++m) {
        const MinuteBucket e = expectedMinute(m);
        const bool spike = (m - from) % 6 == 3;
        if (spike) {
            // 95 % from 10 s on: the spike fires 10 s later, at 20 s.
            std::printf("event %lld\n", static_cast<long long>(m));
            std::fflush(stdout);
        }
        for (int s = 0; s < 60; s += 10) {
            monitor.ingest(LagSample(e.start.addSecs(s), spike && s >= 10 && s <= 30 ? 95 : e.cpuAvg, e.pressure,
                                     e.swapUsedGB, e.memUsedPercent));
            steady.advance(std::chrono::seconds(10));
            if (s == 0 && m > from) {
                std::printf("closed %lld\n", static_cast<long long>(m - 1));
                std::fflush(stdout);
            }
        }
        monitor.waitUntilIdle();
    }
    const LagMonitor::FlushResult result = monitor.shutDown();
    std::printf("quit %s\n", result == LagMonitor::FlushResult::saved   ? "saved"
                             : result == LagMonitor::FlushResult::clean ? "clean"
                                                                        : "FAILED");
    std::fflush(stdout);
    return 0;
}

// The child of a kill round: records from `from` on, saving after every minute, and says what it
// saved. Runs until killed.
int child(const QString& folder, int64_t from) {
    platform::FakePlatform fake;
    LagMonitor monitor(std::make_unique<LagTimelineStore>(QDir(folder).filePath(QStringLiteral("lag_timeline.json"))),
                       fake.view());
    monitor.start(minuteTime(from));
    for (int64_t m = from;; ++m) {
        const MinuteBucket e = expectedMinute(m);
        for (int s = 0; s < 60; s += 10)
            monitor.ingest(LagSample(e.start.addSecs(s), e.cpuAvg, e.pressure, e.swapUsedGB, e.memUsedPercent));
        std::printf("saving\n");
        std::fflush(stdout);
        // The minute `m` closes with the next minute's first sample; everything before it is saved.
        if (monitor.flushAndWait(std::chrono::seconds(10)) != LagMonitor::FlushResult::failed) {
            std::printf("saved %lld\n", static_cast<long long>(m));
            std::fflush(stdout);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    setenv("TZ", "UTC", 1);
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 4 && args[1] == u"--child") return child(args[2], args[3].toLongLong());
    if (args.size() == 4 && args[1] == u"--quit-child") return quitChild(args[2], args[3].toLongLong());

    Options o;
    QTemporaryDir scratch;
    o.folder = scratch.path();
    for (qsizetype i = 1; i + 1 < args.size(); i += 2) {
        const QString& key = args[i];
        const QString& value = args[i + 1];
        if (key == u"--days") o.days = value.toInt();
        else if (key == u"--step") o.step = std::max(1, value.toInt());
        else if (key == u"--rounds") o.rounds = value.toInt();
        else if (key == u"--kills") o.kills = value.toInt();
        else if (key == u"--quits") o.quits = value.toInt();
        else if (key == u"--seed") o.seed = value.toUInt();
        else if (key == u"--folder") o.folder = value;
        else {
            std::fprintf(stderr, "history-damage: unknown option %s\n", qPrintable(key));
            return 2;
        }
    }
    QDir().mkpath(o.folder);
    QTextStream out(stdout);
    Run run(o, out);
    const QString self = QCoreApplication::applicationFilePath();
    const bool ok = run.build() && run.damageRounds() && run.killRounds(self) && run.clockJumps() && run.fullDisk() &&
                    run.quitRounds(self);
    out << (ok ? "history-damage: nothing lost\n" : "history-damage: FAILED\n");
    return ok ? 0 : 1;
}
