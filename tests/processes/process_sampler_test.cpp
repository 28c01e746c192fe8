/*
 * Checks how two process snapshots become CPU percentages, using a fake process source and a fake
 * system clock. A snapshot pairs the machine's uptime with one entry per readable PID, and a
 * second step turns the current snapshot and an optional earlier one into rows. CPU time is
 * cumulative, so a percentage needs both snapshots: the CPU time gained is divided by the uptime
 * gained. Most rate tests build snapshots by hand to control both numbers, and the last one runs
 * the whole path through the fakes.
 */
#include "platform/fake/FakeProcessSource.h"
#include "platform/fake/FakeSystemStats.h"
#include "processes/ProcessSampler.h"

#include <gtest/gtest.h>

#include <map>

namespace {

constexpr uint64_t kSecond = 1'000'000'000;

platform::ProcessRecord proc(int32_t pid, const char* name, uint64_t cpuNanos, int32_t ppid = 1,
                             uint64_t footprint = 4096) {
    platform::ProcessRecord r;
    r.pid = pid;
    r.ppid = ppid;
    r.name = QString::fromUtf8(name);
    r.cpuTimeNanos = cpuNanos;
    r.footprintBytes = footprint;
    // Twice the footprint, so a snapshot that picked up resident memory instead would fail the
    // comparison: 8192 is expected for PID 42, not 16384.
    r.residentBytes = footprint * 2;
    r.executablePath = QStringLiteral("/usr/bin/") + r.name;
    return r;
}

// Lets tests look rows up by PID without relying on their order. For a repeated PID, emplace keeps
// the first row.
std::map<int32_t, ProcEntry> byPid(const std::vector<ProcEntry>& rows) {
    std::map<int32_t, ProcEntry> out;
    for (const ProcEntry& e : rows) out.emplace(e.pid, e);
    return out;
}

TEST(ProcessSamplerSnapshot, ReadsEveryListedProcessCheaply) {
    platform::FakeProcessSource processes;
    platform::FakeSystemStats system;
    system.setUptimeSeconds(1234.5);
    processes.setProcess(proc(0, "kernel", 0));
    processes.setProcess(proc(42, "bash", 3 * kSecond, 7, 8192));
    processes.setProcess(proc(43, "", 0, 0));
    processes.addVanishedPid(44);

    const ProcSnapshot snap = ProcessSampler::snapshot(processes, system);
    EXPECT_EQ(snap.uptime, 1234.5);
    ASSERT_EQ(snap.entries.size(), 2u);  // no PID 0, nothing for the vanished one
    EXPECT_EQ(snap.entries.at(42), (ProcSnapshot::Entry{42, 7, QStringLiteral("bash"), 3 * kSecond, 8192}));
    // An empty name does not drop the process; it stays in the snapshot unnamed.
    EXPECT_EQ(snap.entries.at(43).name, QString());
    // No paths and no disk counters.
    EXPECT_EQ(processes.readsWith(platform::kPath), 0);
    EXPECT_EQ(processes.readsWith(platform::kDiskIo), 0);
}

TEST(ProcessSamplerSnapshot, SamplesOnlyTheFirstListedSlots) {
    platform::FakeProcessSource processes;
    platform::FakeSystemStats system;
    // Ten more processes than slots, with PIDs counting up from 1, so the first PID past the limit
    // must be missing below.
    for (int32_t pid = 1; pid <= ProcessSampler::kPidSlots + 10; ++pid) processes.setProcess(proc(pid, "p", 0));
    const ProcSnapshot snap = ProcessSampler::snapshot(processes, system);
    EXPECT_EQ(snap.entries.size(), static_cast<size_t>(ProcessSampler::kPidSlots));
    EXPECT_FALSE(snap.entries.contains(ProcessSampler::kPidSlots + 1));
}

TEST(ProcessSamplerEntries, WithoutPreviousEverythingButCpuIsFilled) {
    // Nine seconds of CPU time are already on the counter, yet the row shows 0 %: a total without
    // an earlier reading gives no rate.
    ProcSnapshot now{10.0, {{5, {5, 2, QStringLiteral("x"), 9 * kSecond, 77}}}};
    const auto rows = ProcessSampler::entries(now, std::nullopt);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], (ProcEntry{5, 2, QStringLiteral("x"), 0.0, 77}));
}

TEST(ProcessSamplerEntries, CpuPercentOverTheInterval) {
    struct Case {
        const char* what;
        double interval;
        uint64_t before;
        uint64_t after;
        const char* nameAfter;
        double percent;
    };
    const Case cases[] = {
        {"quarter core", 2.0, 10 * kSecond, 10 * kSecond + kSecond / 2, "app", 25.0},
        {"two cores, no cap", 2.0, 0, 4 * kSecond, "app", 200.0},
        {"interval of 0.2 s is too short", 0.2, 0, kSecond, "app", 0.0},
        {"interval of 0.21 s counts", 0.21, 0, 21 * kSecond / 100, "app", 100.0},
        {"negative interval", -5.0, 0, kSecond, "app", 0.0},
        {"name changed: a reused PID", 2.0, 0, kSecond, "other", 0.0},
        {"CPU time went back", 2.0, 5 * kSecond, kSecond, "app", 0.0},
    };
    for (const Case& c : cases) {
        // The earlier uptime is 0, so the current uptime is the interval itself. For the first
        // case, 0.5 s of CPU time over 2 s gives 25 %.
        const ProcSnapshot previous{0.0, {{9, {9, 1, QStringLiteral("app"), c.before, 1}}}};
        const ProcSnapshot current{c.interval,
                                   {{9, {9, 1, QString::fromUtf8(c.nameAfter), c.after, 1}}}};
        const auto rows = ProcessSampler::entries(current, previous);
        ASSERT_EQ(rows.size(), 1u) << c.what;
        EXPECT_NEAR(rows[0].cpuPercent, c.percent, 1e-9) << c.what;
    }
}

TEST(ProcessSamplerEntries, NewAndExitedProcesses) {
    const ProcSnapshot previous{1.0, {{1, {1, 0, QStringLiteral("a"), 0, 1}}, {2, {2, 0, QStringLiteral("gone"), 0, 1}}}};
    // Two seconds after the first snapshot: PID 1 gained 1 s of CPU time, hence 50 %. PID 2 is
    // absent here and gets no row.
    const ProcSnapshot current{3.0, {{1, {1, 0, QStringLiteral("a"), kSecond, 1}}, {3, {3, 1, QStringLiteral("new"), kSecond, 1}}}};
    const auto rows = byPid(ProcessSampler::entries(current, previous));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_NEAR(rows.at(1).cpuPercent, 50.0, 1e-9);
    EXPECT_EQ(rows.at(3).cpuPercent, 0.0);  // no earlier reading
}

TEST(ProcessSamplerEntries, TwoSnapshotsOfTheFakeMachine) {
    platform::FakeProcessSource processes;
    platform::FakeSystemStats system;
    system.setUptimeSeconds(50.0);
    processes.setProcess(proc(10, "busy", 2 * kSecond));
    processes.setProcess(proc(11, "idle", kSecond));
    const ProcSnapshot first = ProcessSampler::snapshot(processes, system);
    // Uptime and CPU time must both move before the second snapshot is taken: 4 s more CPU over 4
    // s of uptime makes 100 %, while the untouched process stays at 0.
    system.setUptimeSeconds(54.0);
    processes.setProcess(proc(10, "busy", 6 * kSecond));
    const auto rows = byPid(ProcessSampler::entries(ProcessSampler::snapshot(processes, system), first));
    EXPECT_NEAR(rows.at(10).cpuPercent, 100.0, 1e-9);
    EXPECT_EQ(rows.at(11).cpuPercent, 0.0);
}

}  // namespace
