// history-damage: the lag history under damage and sudden death.
//
// Builds an archive of N whole days, then runs two loops against the real lag monitor:
//  - damage rounds: while a monitor is running and saving a new day, a day file or the index is
//    truncated, has bytes flipped or is deleted; the running monitor and a fresh start must answer
//    every day whose files were left alone exactly as saved, flag a day whose minutes were cut or
//    removed, and keep saving;
//  - kill rounds: a child process runs the monitor and saves continuously; it is killed (SIGKILL) at
//    a random moment, and a fresh start must hold every whole day built before and every minute
//    the child had reported saved.
// Exit status 0 when nothing was lost; each loss is printed.
//
//   history-damage [--days 30] [--step 10] [--rounds 40] [--kills 20] [--seed 1] [--folder DIR]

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
#include <chrono>
#include <csignal>
#include <cstdio>
#include <future>
#include <map>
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

struct Options {
    int days = 30;
    int step = 10;  // minutes between the built minutes
    int rounds = 40;
    int kills = 20;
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
        const DayFileKind kind = std::array{DayFileKind::minutes, DayFileKind::events, DayFileKind::summary}[what % 3];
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
                damaged[random_() % damaged.size()] ^= static_cast<char>(1 << (random_() % 8));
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
    out_ << "damage: " << o_.rounds << " rounds in " << timer.elapsed() / 1000.0 << " s, nothing saved whole was lost\n";
    out_.flush();
    return true;
}

bool Run::killRounds(const QString& self) {
    QElapsedTimer timer;
    timer.start();
    // A new day after the damage rounds': a day they left without its minutes file is never saved
    // again, and the kills should be measured on days that can be.
    const int64_t killStart = (damageEnd_ / 1440 + 1) * 1440;
    int64_t from = killStart;  // where the history ends: each child records on from there
    int64_t confirmedUntil = killStart;
    int midSave = 0;
    int duringStart = 0;
    for (int round = 0; round < o_.kills; ++round) {
        int pipeFds[2];
        if (pipe(pipeFds) != 0) return fail(QStringLiteral("no pipe"));
        const pid_t pid = fork();
        if (pid == 0) {
            dup2(pipeFds[1], STDOUT_FILENO);
            close(pipeFds[0]);
            const std::string program = self.toStdString(), folder = o_.folder.toStdString(), start = std::to_string(from);
            execl(program.c_str(), program.c_str(), "--child", folder.c_str(), start.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(pipeFds[1]);
        // One kill in eight lands while the child starts (loading the history); the others a
        // random moment after its first save began, most of them in the middle of a save.
        const bool atStart = random_() % 8 == 0;
        const int delayMs = static_cast<int>(random_() % (atStart ? 150 : 400));
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(atStart ? delayMs : 30000);
        std::string pending;
        int64_t saved = -1;
        bool saving = false;
        bool armed = atStart;
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd p{pipeFds[0], POLLIN, 0};
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (poll(&p, 1, static_cast<int>(std::max<int64_t>(0, left.count()))) <= 0) continue;
            char buf[4096];
            const ssize_t n = read(pipeFds[0], buf, sizeof buf);
            if (n <= 0) break;
            pending.append(buf, static_cast<size_t>(n));
            size_t eol;
            while ((eol = pending.find('\n')) != std::string::npos) {
                const std::string line = pending.substr(0, eol);
                pending.erase(0, eol + 1);
                if (line.rfind("saved ", 0) == 0) {
                    saved = std::stoll(line.substr(6));
                    saving = false;
                } else if (line == "saving") {
                    saving = true;
                    if (!armed) {
                        armed = true;
                        deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(delayMs);
                    }
                }
            }
        }
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        close(pipeFds[0]);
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
    out_ << "kill: " << o_.kills << " kills in " << timer.elapsed() / 1000.0 << " s (" << midSave
         << " in the middle of a save, " << duringStart << " before the first save ended), "
         << confirmedUntil - killStart << " minutes reported saved, nothing lost\n";
    return true;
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
    const bool ok = run.build() && run.damageRounds() && run.killRounds(QCoreApplication::applicationFilePath());
    out << (ok ? "history-damage: nothing lost\n" : "history-damage: FAILED\n");
    return ok ? 0 : 1;
}
