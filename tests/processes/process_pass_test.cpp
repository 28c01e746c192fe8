// The process pass on a fake machine with a hand-driven clock: rates against the previous pass,
// the CPU cap, reused PIDs, missing disk counters, the fallback to running apps, the log line and
// the owner index.

#include "processes/ProcessPass.h"

#include "localization/L10n.h"
#include "platform/DefaultsStore.h"
#include "platform/StopToken.h"
#include "platform/fake/FakePlatform.h"
#include "processes/ProcIdentityCache.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <algorithm>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
constexpr uint64_t kMiB = 1024 * 1024;
constexpr uint64_t kSecond = 1'000'000'000;

class ProcessPassTest : public ::testing::Test {
protected:
    ProcessPassTest() {
        fake.system->setPhysicalMemoryBytes(1024 * kMiB);
        fake.system->setProcessorCount(4);
    }

    // A process named `name` with `cpuSeconds` of CPU time and its own start time.
    void setProcess(int32_t pid, const QString& name, double cpuSeconds, uint64_t startTime = 1,
                    std::optional<uint64_t> diskBytes = 0, int32_t ppid = 1) {
        platform::ProcessRecord r;
        r.pid = pid;
        r.ppid = ppid;
        r.name = name;
        r.startTime = startTime;
        r.cpuTimeNanos = static_cast<uint64_t>(cpuSeconds * kSecond);
        r.footprintBytes = 64 * kMiB;
        r.residentBytes = 128 * kMiB;
        if (diskBytes) {
            r.diskReadBytes = *diskBytes;
            r.diskWriteBytes = 0;
        }
        fake.processes->setProcess(r);
    }

    ProcessPassResult runPass(ProcessPassArgs args = {}) {
        args.limit = 50;
        return pass.collectProcesses(args);
    }
    // The pass `after` the previous one.
    ProcessPassResult runPassAfter(std::chrono::milliseconds after, ProcessPassArgs args = {}) {
        now += after;
        return runPass(std::move(args));
    }

    static const ZQProcessInfo* row(const std::vector<ZQProcessInfo>& rows, const QString& name) {
        const auto it = std::find_if(rows.begin(), rows.end(), [&](const ZQProcessInfo& r) { return r.displayName == name; });
        return it == rows.end() ? nullptr : &*it;
    }

    std::unique_ptr<platform::DefaultsStore> defaults = platform::makeMemoryDefaults();
    L10n engine{*defaults, [] { return QStringList{QStringLiteral("zh-Hans")}; }, std::nullopt};
    L10n::ScopedShared scope{engine};
    platform::FakePlatform fake;
    Clock::time_point now = Clock::time_point{} + 1h;
    platform::StopSource quit;
    ProcessPass pass{fake.view(), nullptr, [this] { return now; }, quit.token()};
};

TEST_F(ProcessPassTest, FirstPassReportsNoRates) {
    setProcess(10, "worker", 50.0, 1, 4096);
    const auto first = runPass();
    ASSERT_EQ(first.topCPU.size(), 1u);
    EXPECT_EQ(first.topCPU[0].cpu, 0);
    EXPECT_EQ(first.topCPU[0].diskBytesPerSec, 0);
    EXPECT_EQ(first.topCPU[0].diskReadBytes, 4096u);
    EXPECT_DOUBLE_EQ(first.topCPU[0].mem, 6.25);
    EXPECT_DOUBLE_EQ(first.topCPU[0].rssMB, 128);
}

TEST_F(ProcessPassTest, RatesOverTheTimeBetweenPasses) {
    setProcess(10, "worker", 0.0, 1, 0);
    runPass();
    // Ten minutes later, 300 s of CPU and 600 MiB of disk: averaged over the ten minutes.
    setProcess(10, "worker", 300.0, 1, 600 * kMiB);
    auto r = runPassAfter(10min);
    EXPECT_DOUBLE_EQ(r.topCPU[0].cpu, 50.0);
    EXPECT_DOUBLE_EQ(r.topCPU[0].diskBytesPerSec, static_cast<double>(kMiB));

    // 20 ms later: divided by the 0.1 s floor.
    setProcess(10, "worker", 300.05, 1, 600 * kMiB + 1000);
    r = runPassAfter(20ms);
    EXPECT_NEAR(r.topCPU[0].cpu, 50.0, 1e-6);
    EXPECT_DOUBLE_EQ(r.topCPU[0].diskBytesPerSec, 10000);

    // The clock is monotonic: a pass "before" the previous one also takes the floor.
    setProcess(10, "worker", 300.06, 1, 600 * kMiB + 1000);
    r = runPassAfter(-5s);
    EXPECT_NEAR(r.topCPU[0].cpu, 10.0, 1e-6);
}

// A source that reads the disk counters less often than the CPU time says when it read them: the
// rate runs from one reading to the next, over their whole span, and stands between them.
TEST_F(ProcessPassTest, DiskRatesRunFromReadingToReading) {
    const auto setDisk = [&](uint64_t bytes, std::optional<Clock::time_point> readAt) {
        platform::ProcessRecord r;
        r.pid = 10;
        r.name = QStringLiteral("worker");
        r.startTime = 1;
        r.diskReadBytes = bytes;
        r.diskWriteBytes = 0;
        r.diskReadAt = readAt;
        fake.processes->setProcess(r);
    };
    const auto diskRate = [&](std::chrono::milliseconds after) { return runPassAfter(after).topCPU[0].diskBytesPerSec; };
    setDisk(0, std::nullopt);
    runPass();
    const Clock::time_point first = now;
    setDisk(0, first);  // the same reading
    EXPECT_DOUBLE_EQ(diskRate(1s), 0);
    setDisk(4 * kMiB, std::nullopt);  // read at this pass: 4 MiB over 2 s, not over the last one
    EXPECT_DOUBLE_EQ(diskRate(1s), 2.0 * kMiB);
    const Clock::time_point second = now;
    setDisk(4 * kMiB, second);
    EXPECT_DOUBLE_EQ(diskRate(1s), 2.0 * kMiB);
    EXPECT_DOUBLE_EQ(diskRate(1s), 2.0 * kMiB);
    setDisk(5 * kMiB, now + 1s);  // read during the next pass, 3 s after the one before
    EXPECT_DOUBLE_EQ(diskRate(1s), static_cast<double>(kMiB / 3));
}

TEST_F(ProcessPassTest, EachProcessIsRatedOverItsOwnReadingTime) {
    // A first sweep that takes half a second (2,000 processes at 250 µs each), then a quick one: a
    // busy loop read last in both measures from its own reads, not from when each pass began.
    constexpr int32_t kBusy = 2000;
    for (int32_t pid = 1; pid <= kBusy; ++pid) setProcess(pid, pid == kBusy ? QStringLiteral("busy") : QStringLiteral("sleeper"), 0.0);
    const Clock::time_point start = now;
    std::chrono::microseconds perRead{250};
    fake.processes->setClock([&] {
        now += perRead;
        // One core's worth of CPU time and 1 MiB written per second since `start`.
        const double seconds = std::chrono::duration<double>(now - start).count();
        setProcess(kBusy, QStringLiteral("busy"), seconds, 1, static_cast<uint64_t>(seconds * kMiB));
        return now;
    });
    runPass();
    perRead = std::chrono::microseconds(5);
    const auto r = runPassAfter(1s);
    const ZQProcessInfo* busy = row(r.topCPU, QStringLiteral("busy"));
    ASSERT_NE(busy, nullptr);
    EXPECT_NEAR(busy->cpu, 100.0, 1e-3);
    EXPECT_NEAR(busy->diskBytesPerSec, static_cast<double>(kMiB), 2);
    fake.processes->setClock(nullptr);
}

TEST_F(ProcessPassTest, CpuCappedAtEveryCoreBusy) {
    setProcess(10, "render", 0.0);
    runPass();
    setProcess(10, "render", 10.0);  // ten cores' worth in one second, on four cores
    EXPECT_DOUBLE_EQ(runPassAfter(1s).topCPU[0].cpu, 400.0);

    // Sixteen cores: 1000 % stands (not cut at 800).
    platform::FakePlatform big;
    big.system->setProcessorCount(16);
    big.processes->setProcess(*fake.processes->readProcess(10));
    ProcessPass bigPass(big.view(), nullptr, [this] { return now; });
    bigPass.collectProcesses({});
    platform::ProcessRecord later = *big.processes->readProcess(10);
    later.cpuTimeNanos += 10 * kSecond;
    big.processes->setProcess(later);
    now += 1s;
    EXPECT_DOUBLE_EQ(bigPass.collectProcesses({}).topCPU[0].cpu, 1000.0);
}

TEST_F(ProcessPassTest, ReusedPidOrCounterGoingBackReportsZero) {
    setProcess(10, "old", 100.0, 1, 5000);
    setProcess(11, "resets", 100.0, 1, 5000);
    runPass();
    // A younger process under PID 10, with more CPU time than the old one had: still 0.
    setProcess(10, "young", 150.0, 2, 9000);
    setProcess(11, "resets", 50.0, 1, 10);
    auto r = runPassAfter(1s);
    EXPECT_EQ(row(r.topCPU, "young")->cpu, 0);
    EXPECT_EQ(row(r.topCPU, "young")->diskBytesPerSec, 0);
    EXPECT_EQ(row(r.topCPU, "resets")->cpu, 0);
    EXPECT_EQ(row(r.topCPU, "resets")->diskBytesPerSec, 0);
    // The new values are the baseline of the next pass.
    setProcess(10, "young", 151.0, 2, 9100);
    setProcess(11, "resets", 50.5, 1, 20);
    r = runPassAfter(1s);
    EXPECT_DOUBLE_EQ(row(r.topCPU, "young")->cpu, 100.0);
    EXPECT_DOUBLE_EQ(row(r.topCPU, "young")->diskBytesPerSec, 100);
    EXPECT_DOUBLE_EQ(row(r.topCPU, "resets")->cpu, 50.0);
}

TEST_F(ProcessPassTest, UnreadableDiskCountersHaveNoHistory) {
    setProcess(10, "sealed", 0.0, 1, std::nullopt);
    runPass();
    setProcess(10, "sealed", 0.0, 1, 1'000'000);
    auto r = runPassAfter(1s);
    EXPECT_EQ(r.topCPU[0].diskBytesPerSec, 0);  // no earlier counter to compare with
    EXPECT_EQ(r.topCPU[0].diskReadBytes, 1'000'000u);
    setProcess(10, "sealed", 0.0, 1, 1'000'500);
    EXPECT_EQ(runPassAfter(1s).topCPU[0].diskBytesPerSec, 500);
}

TEST_F(ProcessPassTest, EveryProcessIsExaminedAndLogged) {
    // More processes than the 2048 slots of a fixed PID buffer.
    for (int32_t pid = 100; pid < 2200; ++pid) setProcess(pid, QStringLiteral("p%1").arg(pid), 0.0);
    fake.processes->addVanishedPid(5000);
    testing::internal::CaptureStderr();
    ProcessPassArgs args;
    args.filterQuery = QStringLiteral(" 2199 ");
    const auto r = runPass(args);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log, "[Vantorix] collectProcesses: numPids=2101, rawList=2100, identities=2100, groups=2100\n");
    ASSERT_EQ(r.filtered.size(), 1u);
    EXPECT_EQ(r.filtered[0].pid, 2199);
}

// Quitting drops the pass's result: once the sweep has stopped, nothing is attributed or ranked, so
// the quit does not wait for it.
TEST_F(ProcessPassTest, APassOnceTheProgramQuitsStopsAfterTheSweep) {
    for (int32_t pid = 100; pid < 400; ++pid) setProcess(pid, QStringLiteral("p%1").arg(pid), 1.0);
    runPass();
    quit.requestStop();
    testing::internal::CaptureStderr();
    const ProcessPassResult quitting = runPassAfter(1s);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(quitting.topCPU.empty());
    EXPECT_TRUE(quitting.topMEM.empty());
    EXPECT_EQ(log, "");
}

TEST_F(ProcessPassTest, NoPidListedFallsBackToTheRunningApps) {
    std::vector<platform::RunningApp> apps(3);
    apps[0].pid = 40;
    apps[0].localizedName = QStringLiteral("Files");
    apps[1].pid = 41;  // not readable
    apps[1].localizedName = QStringLiteral("Gone");
    apps[2].pid = 42;
    apps[2].localizedName = QStringLiteral("Mail");
    fake.apps->setApps(apps);

    // Listed nowhere, yet readable: the source lists nothing at all.
    struct Unlisted : platform::ProcessSource {
        std::vector<int32_t> listPids() override { return {}; }
        std::optional<platform::ProcessRecord> readProcess(int32_t pid, unsigned) override {
            if (pid == 41) return std::nullopt;
            platform::ProcessRecord r;
            r.pid = pid;
            r.ppid = 1;
            r.name = pid == 40 ? QStringLiteral("nautilus") : QStringLiteral("thunderbird");
            r.footprintBytes = kMiB;
            return r;
        }
        QString userName(uint32_t) override { return {}; }
    } unlisted;
    platform::Platform view = fake.view();
    view.processes = &unlisted;
    ProcessPass fallback(view, nullptr, [this] { return now; });

    testing::internal::CaptureStderr();
    const auto r = fallback.collectProcesses({});
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[Vantorix] collectProcesses: numPids=3, rawList=2, identities=2, groups=2\n");
    EXPECT_EQ(r.topCPU.size(), 2u);

    // Nothing readable at all: the lists show the regular apps with zero figures.
    fake.apps->setApps({apps[1]});
    ProcessPass empty(view, nullptr, [this] { return now; });
    testing::internal::CaptureStderr();
    const auto none = empty.collectProcesses({});
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(none.topCPU.size(), 1u);
    EXPECT_EQ(none.topCPU[0].displayName, "Gone");
    EXPECT_EQ(none.topCPU[0].pid, 41);
}

TEST_F(ProcessPassTest, GroupsNamesOwnerIndexAndPinnedApps) {
    fake.processes->clear();
    auto proc = [&](int32_t pid, int32_t ppid, const QString& name, const QString& path) {
        platform::ProcessRecord r;
        r.pid = pid;
        r.ppid = ppid;
        r.name = name;
        r.startTime = 7;
        r.footprintBytes = 10 * kMiB;
        r.executablePath = path;
        fake.processes->setProcess(r);
    };
    proc(500, 1, "Foo", "/opt/Foo.app/Contents/MacOS/Foo");
    proc(501, 500, "Foo Helper", "/opt/Foo.app/Contents/Frameworks/Foo Helper.app/Contents/MacOS/Foo Helper");
    proc(600, 1, "Bar", "/opt/Bar.app/Contents/MacOS/Bar");
    proc(700, 1, "bash", "/usr/bin/bash");

    ProcessPassArgs args;
    args.bundleNames = {{QStringLiteral("/opt/Foo.app"), QStringLiteral("Foo Studio")}};
    args.watchedQueries = {QStringLiteral(" foo studio "), QStringLiteral("FOO STUDIO"), QString(), QStringLiteral("bash")};
    args.netApps = {{"Foo Studio", 2048, 1024}};
    const auto r = runPass(args);

    // Names: the caller's bundle names first, the bundle's own name otherwise.
    const ZQProcessInfo* foo = row(r.topMEM, "Foo Studio");
    ASSERT_NE(foo, nullptr);
    EXPECT_EQ(foo->pid, 500);
    EXPECT_EQ(foo->memberPIDs, (std::vector<int64_t>{500, 501}));
    EXPECT_EQ(foo->netBytesPerSec, 3072);
    EXPECT_NE(row(r.topMEM, "Bar"), nullptr);
    EXPECT_EQ(r.topNET.front().displayName, "Foo Studio");

    // The pinned queries normalised: trimmed, blank and repeated ones dropped.
    ASSERT_EQ(r.watched.size(), 2u);
    EXPECT_EQ(r.watched[0].query, "foo studio");
    EXPECT_EQ(r.watched[0].familyPIDs, (std::vector<int32_t>{500, 501}));
    EXPECT_EQ(r.watched[1].primaryPID, 700);

    std::lock_guard lock(pass.reportLock());
    const QHash<int32_t, QString> expected{{500, "Foo Studio"}, {501, "Foo Studio"}, {600, "Bar"}, {700, "bash"}};
    EXPECT_EQ(pass.lastOwnerIndex(), expected);
}

TEST_F(ProcessPassTest, SharedIdentityCacheIsUsed) {
    ProcIdentityCache cache(*fake.processes, fake.apps.get());
    ProcessPass withCache(fake.view(), &cache, [this] { return now; });
    platform::ProcessRecord tool;
    tool.pid = 10;
    tool.ppid = 1;
    tool.name = QStringLiteral("tool");
    tool.startTime = 1;
    tool.executablePath = QStringLiteral("/usr/bin/tool");
    fake.processes->setProcess(tool);
    testing::internal::CaptureStderr();
    withCache.collectProcesses({});
    testing::internal::GetCapturedStderr();
    // The path came with the pass's own listing: the cache read nothing of its own ...
    EXPECT_EQ(fake.processes->readCount(), 1);
    // ... and it is this cache that remembers it: asked without a path, it still reads nothing.
    const auto ids = cache.identities({{10, 1, QStringLiteral("tool"), 0, 0, 1, std::nullopt}});
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_EQ(ids[0].executablePath, QStringLiteral("/usr/bin/tool"));
    EXPECT_EQ(fake.processes->readCount(), 1);
}

}  // namespace
