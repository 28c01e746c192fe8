/*
 * Drives the report engine through whole reports and checks what it keeps between calls: process
 * rows, battery reading, network baseline and the release of process data. The fixture supplies a
 * fake platform and a clock that moves only when a test adds to it, so each time limit is met
 * exactly. The first argument of buildReport selects an active call, which runs a process pass, or
 * a background call, which reuses cached rows if there are any. The last tests run the same engine
 * on a captured Linux tree and on the real machine, where only bounds and consistency can be
 * checked.
 */
#include "engine/ReportEngine.h"
#include "metrics/HealthScoring.h"
#include "platform/fake/FakePlatform.h"
#include "platform/linux/LinuxMachine.h"
#include "processes/ProcessPass.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QLocale>
#include <QRegularExpression>
#include <atomic>
#include <thread>

namespace {

using namespace std::chrono_literals;
constexpr uint64_t kGiB = 1024ull * 1024 * 1024;

// The start time follows from the pid, pid 10 giving 110, so putting the same pid back yields the
// same process identity. Shifting by 20 bits turns megabytes into bytes, for the resident size and
// the footprint alike.
platform::ProcessRecord process(int32_t pid, const char* name, uint64_t footprintMB, uint64_t cpuNanos = 0) {
    platform::ProcessRecord r;
    r.pid = pid;
    r.ppid = 1;
    r.uid = 1000;
    r.name = QString::fromUtf8(name);
    r.startTime = 100 + static_cast<uint64_t>(pid);
    r.cpuTimeNanos = cpuNanos;
    r.residentBytes = footprintMB << 20;
    r.footprintBytes = footprintMB << 20;
    return r;
}

// With a maximum of 100 the current capacity reads directly as the charge percentage, so
// battery(40) is expected as 40.
platform::SmartBatteryProperties battery(int64_t percent) {
    platform::SmartBatteryProperties p;
    p.batteryInstalled = true;
    p.currentCapacity = percent;
    p.maxCapacity = 100;
    return p;
}

// The two figures are running byte totals, not rates; the engine derives a rate from the
// difference between two calls.
platform::NetworkInterface wifi(uint64_t in, uint64_t out) {
    return platform::NetworkInterface{QStringLiteral("wlan0"), true, false, true, in, out};
}

// Keeps the order of the rows, so it serves both for lookups and for comparing a whole list.
QStringList names(const std::vector<ZQProcessInfo>& rows) {
    QStringList result;
    for (const auto& row : rows) result << row.displayName;
    return result;
}

// A small machine: 16 GB, a 500 GB disk, a battery, Wi-Fi and two processes.
class ReportEngineTest : public testing::Test {
protected:
    platform::FakePlatform fake;
    // Members are initialised in declaration order, and each of the next ones depends on an
    // earlier one: the view on the fake, the pass on the view, the engine on both. Reordering them
    // would hand out references to objects not yet built.
    const platform::Platform view = fake.view();
    ProcessPass pass{view};
    ReportEngine::Clock::time_point now{};
    // The clock function reads the fixture's `now` at every call, so a test moves time by adding
    // to that member.
    ReportEngine engine{view, pass, nullptr, [this] { return now; }};

    ReportEngineTest() {
        // Sampling would otherwise pause between readings; with an empty sleep the tests take no
        // real time.
        engine.samplerState().sleep = [](std::chrono::microseconds) {};
        fake.system->setProcessorCount(4);
        fake.system->setCpuTicks(platform::CpuTicks{100, 100, 800, 0});
        fake.system->setPageSize(4096);
        fake.system->setPhysicalMemoryBytes(16 * kGiB);
        fake.system->setVmPageCounts(platform::VmPageCounts{1u << 20, 1u << 18, 0, 0, 0, 0});
        // Total, used and free swap: 4 GiB with 1 GiB in use, which the score test later expects
        // as 1 GB used.
        fake.system->setSwapUsage(platform::SwapUsage{4 * kGiB, kGiB, 3 * kGiB});
        fake.system->setFileSystem(QStringLiteral("/"), platform::FileSystemStats{500 * kGiB, 200 * kGiB, 200 * kGiB});
        fake.power->setSmartBattery(battery(50));
        fake.devices->setNetworkInterfaces({wifi(1000, 1000)});
        fake.processes->setProcess(process(10, "editor", 300));
        fake.processes->setProcess(process(20, "shell", 20));
    }
};

// With nothing cached, even a background call has to run a pass, or the first report would have no
// rows. It still leaves out battery, peripherals and the search, so the filter text passed here
// does not come back in filterQuery.
TEST_F(ReportEngineTest, ABackgroundCallRunsAPassWhileNoneIsCached) {
    const HealthReport first = engine.buildReport(false, {}, QStringLiteral("  editor\n"));
    EXPECT_TRUE(names(first.topCPU).contains(QStringLiteral("editor")));
    EXPECT_TRUE(names(first.topMEM).contains(QStringLiteral("editor")));
    EXPECT_TRUE(first.filterQuery.isEmpty());
    EXPECT_FALSE(first.battery.has_value());
    EXPECT_TRUE(first.peripherals.empty());
    EXPECT_EQ(first.ownerIndex.value(10), QStringLiteral("editor"));
    EXPECT_EQ(first.ownerIndex, engine.ownerIndexSnapshot());

    // Later background calls reuse the rows, whatever changed and whatever is searched for.
    fake.processes->removeProcess(10);
    fake.processes->setProcess(process(30, "player", 900));
    const HealthReport second = engine.buildReport(false, {QStringLiteral("player")}, QStringLiteral("player"));
    // Process 10 is gone and 30 has arrived, yet the rows must equal the first report's; a
    // difference here would mean that the background call had read the processes again.
    EXPECT_EQ(second.topCPU, first.topCPU);
    EXPECT_EQ(second.topMEM, first.topMEM);
    EXPECT_EQ(second.topDISK, first.topDISK);
    EXPECT_EQ(second.topNET, first.topNET);
    EXPECT_EQ(second.watchedApps, first.watchedApps);
    EXPECT_TRUE(second.filterMatches.empty());
    EXPECT_TRUE(second.filterQuery.isEmpty());
    EXPECT_EQ(second.ownerIndex, first.ownerIndex);

    // An active call runs a pass and replaces the cache.
    const HealthReport active = engine.buildReport(true);
    EXPECT_TRUE(names(active.topMEM).contains(QStringLiteral("player")));
    EXPECT_FALSE(names(active.topMEM).contains(QStringLiteral("editor")));
    EXPECT_EQ(engine.buildReport(false).topMEM, active.topMEM);
}

// The cache counts as filled only once a pass has found rows. If an empty result were cached, the
// process added afterwards would stay invisible to background calls.
TEST_F(ReportEngineTest, AnEmptyPassLeavesTheCacheEmpty) {
    fake.processes->clear();
    EXPECT_TRUE(engine.buildReport(false).topCPU.empty());
    fake.processes->setProcess(process(10, "editor", 300));
    // Still nothing cached, so this background call runs a pass again.
    EXPECT_TRUE(names(engine.buildReport(false).topCPU).contains(QStringLiteral("editor")));
}

TEST_F(ReportEngineTest, TheSearchTextIsTrimmed) {
    const QString query = QString::fromUtf8(" \n\t\u3000editor \n");
    const HealthReport report = engine.buildReport(true, {}, query);
    EXPECT_EQ(report.filterQuery, QStringLiteral("editor"));
    EXPECT_EQ(names(report.filterMatches), QStringList{QStringLiteral("editor")});
}

TEST_F(ReportEngineTest, PinnedAppsReachThePass) {
    const HealthReport report = engine.buildReport(true, {QStringLiteral("shell"), QStringLiteral("absent")});
    // One entry comes back for each pinned name, in the order given, and a name without a process
    // stays in the list marked as not running. The size is asserted because the lines below index
    // into it.
    ASSERT_EQ(report.watchedApps.size(), 2u);
    EXPECT_EQ(report.watchedApps[0].query, QStringLiteral("shell"));
    EXPECT_TRUE(report.watchedApps[0].isRunning);
    EXPECT_FALSE(report.watchedApps[1].isRunning);
}

// The age limit is inclusive: at 29.999 s the old 50 is still returned, at 30 s the new 40 is
// read. The background call at that moment shows no battery and must not disturb the cached
// reading.
TEST_F(ReportEngineTest, TheBatteryIsReadAtMostEvery30Seconds) {
    EXPECT_EQ(engine.buildReport(true).battery->chargePercent, 50);
    fake.power->setSmartBattery(battery(40));
    now += 29'999ms;
    EXPECT_EQ(engine.buildReport(true).battery->chargePercent, 50);

    // Background calls neither read nor consult it.
    now += 1ms;
    EXPECT_FALSE(engine.buildReport(false).battery.has_value());
    EXPECT_EQ(engine.buildReport(true).battery->chargePercent, 40);

    // No battery is cached as such.
    fake.power->setSmartBattery(std::nullopt);
    // "No battery" is kept for 30 s like any other reading: the 90 set right after it is not seen
    // 10 s later, only after 20 s more.
    now += 30s;
    EXPECT_FALSE(engine.buildReport(true).battery.has_value());
    fake.power->setSmartBattery(battery(90));
    now += 10s;
    EXPECT_FALSE(engine.buildReport(true).battery.has_value());
    now += 20s;
    EXPECT_EQ(engine.buildReport(true).battery->chargePercent, 90);
}

// While only the tray shows no pass runs: the first background call after a pass has the source let
// go of all it keeps (nothing reads it until the next pass), and later ones have it forget the
// processes that exited every 30 s; none of them reads a process.
TEST_F(ReportEngineTest, BackgroundCallsLetGoOfWhatThePassKeeps) {
    struct Step {
        std::chrono::seconds wait;
        bool processes;
        int releases;  // so far
    };
    // Seen as a timeline, the passes are at 0 s and twice at 40 s. Releases fall at 10 s, at 40 s
    // just before those passes, and at 45 s. The last comes only 5 s after the one before, because
    // the first background call following a pass does not wait for the 30 s.
    const Step steps[] = {
        {0s, true, 0},   {10s, false, 1},  // the first background call after a pass
        {10s, false, 1}, {19s, false, 1}, {1s, false, 2},  // 30 s after the last release
        {0s, true, 2},   {0s, true, 2},    // a pass never lets go itself
        {5s, false, 3},  // the first after them, however soon
        {10s, false, 3},
    };
    // Holds the read count as of the latest pass; background steps leave it alone, so any read
    // they cause shows up as a mismatch.
    int reads = 0;
    for (size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        now += steps[i].wait;
        engine.buildReport(steps[i].processes);
        if (steps[i].processes) reads = fake.processes->readCount();
        EXPECT_EQ(fake.processes->releaseCount(), steps[i].releases);
        EXPECT_EQ(fake.processes->readCount(), reads);  // without reading a process
    }
}

TEST_F(ReportEngineTest, PeripheralsOnlyWithProcesses) {
    platform::PowerSourceDescription mouse;
    mouse.type = QStringLiteral("Accessory");
    mouse.name = QStringLiteral("Mouse");
    mouse.currentCapacity = 60;
    fake.power->setPowerSources({mouse});
    EXPECT_EQ(engine.buildReport(true).peripherals,
              (std::vector<PeripheralBatteryItem>{{QStringLiteral("Mouse"), 60, false}}));
    EXPECT_TRUE(engine.buildReport(false).peripherals.empty());
}

// A rate needs two readings, so the first call can only store a baseline and reports zero with no
// history bucket. The second sees 100000 more bytes over 2 s and reports 50000 per second.
TEST_F(ReportEngineTest, TheNetworkRateCoversTheTimeBetweenCalls) {
    const HealthReport first = engine.buildReport(false);
    EXPECT_EQ(first.net, NetRate::zero);
    EXPECT_TRUE(first.netHistory.buckets.empty());

    now += 2s;
    fake.devices->setNetworkInterfaces({wifi(1000 + 100000, 1000 + 50000)});
    const HealthReport second = engine.buildReport(false);
    EXPECT_DOUBLE_EQ(second.net.downloadBytesPerSec, 100000 / 2.0);
    EXPECT_DOUBLE_EQ(second.net.uploadBytesPerSec, 50000 / 2.0);
    EXPECT_EQ(second.netHistory.buckets.size(), 1u);

    // A call on the same tick measures nothing and leaves the baseline where it was.
    fake.devices->setNetworkInterfaces({wifi(1000 + 200000, 1000 + 50000)});
    // No time has passed, so there is nothing to divide by. Had this call moved the baseline to
    // the new total, the next one would report 0 instead of 100000 / 0.5 = 200000.
    EXPECT_EQ(engine.buildReport(false).net, NetRate::zero);
    now += 500ms;
    EXPECT_DOUBLE_EQ(engine.buildReport(false).net.downloadBytesPerSec, 100000 / 0.5);
}

TEST_F(ReportEngineTest, ScoresAndSnapshotsComeFromTheSamplers) {
    fake.system->setMemoryPressure(platform::PressureLevel::warning);
    const HealthReport r = engine.buildReport(true, {}, {}, {}, {}, {AppNetUsage{QStringLiteral("editor"), 5e6, 0}});
    // The inputs are rebuilt from the snapshots in the report and scored again. Equal results show
    // that the scores belong to the very figures the report displays.
    const HealthInputs inputs = ZQViviviEngine::healthInputs(r.cpu, r.mem, r.disk);
    EXPECT_EQ(inputs.cores, 4);
    EXPECT_DOUBLE_EQ(inputs.physicalMemGB, 16);
    EXPECT_DOUBLE_EQ(inputs.swapUsedGB, 1);
    EXPECT_EQ(inputs.pressure, MemoryPressureLevel::warning);
    EXPECT_DOUBLE_EQ(inputs.diskFreeGB, 200);
    EXPECT_DOUBLE_EQ(inputs.diskTotalGB, 500);
    EXPECT_DOUBLE_EQ(inputs.memUsedPercent, r.mem.usedPercent);
    EXPECT_DOUBLE_EQ(inputs.cpuPercent, r.cpu.percent);
    const HealthBreakdown expected = HealthScoring::evaluate(inputs);
    EXPECT_EQ(r.cpuScore, expected.cpu);
    EXPECT_EQ(r.memScore, expected.memory);
    EXPECT_EQ(r.swapScore, expected.swap);
    EXPECT_EQ(r.diskScore, expected.disk);
    EXPECT_EQ(r.total, expected.total);
    EXPECT_EQ(r.grade, expected.grade);
    EXPECT_EQ(r.issue, expected.primaryIssue);
    // Without this, the comparison above could pass with both issues absent.
    ASSERT_TRUE(r.issue.has_value());

    // The per-app lists are the view model's to fill, whatever was passed for the pass.
    EXPECT_TRUE(r.netApps.empty());
    EXPECT_FALSE(r.energyApps.has_value());
    // Sources this fake machine lacks give their defaults.
    EXPECT_EQ(r.thermal.level, ThermalPressureLevel::nominal);
    EXPECT_EQ(r.gpu, GPUSnapshot());
}

TEST_F(ReportEngineTest, TheTimestampIsGregorianWhateverTheLocale) {
    const QDateTime at(QDate(2024, 3, 5), QTime(7, 8, 9));
    // The default locale is shared by the whole process, so it is saved here and put back after
    // the loop; otherwise later tests would run under the last one set.
    const QLocale saved;
    for (const char* name : {"fa_IR", "th_TH", "ar_SA", "ja_JP", "de_DE"}) {
        SCOPED_TRACE(name);
        QLocale::setDefault(QLocale(QString::fromLatin1(name)));
        EXPECT_EQ(ZQViviviEngine::timestampText(at), QStringLiteral("2024-03-05 07:08:09"));
        const QString stamp = engine.buildReport(false).timestamp;
        // In QRegularExpression \d matches only ASCII digits unless Unicode properties are
        // switched on, so a stamp in a locale's own digits would fail here.
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$"))
                        .match(stamp)
                        .hasMatch())
            << stamp.toStdString();
        // A tolerance of one year covers a run across New Year, yet a year counted in another era,
        // such as the Thai one 543 years ahead, is far outside it.
        EXPECT_NEAR(stamp.left(4).toInt(), QDate::currentDate().year(), 1);
    }
    QLocale::setDefault(saved);
}

// Four threads make ten calls each. Whether a call is active depends on i + t, so neighbouring
// threads mix active and background calls instead of all doing the same.
TEST_F(ReportEngineTest, OverlappingCallsEachGiveAWholeReport) {
    engine.buildReport(true, {QStringLiteral("shell")});  // the first CPU sample is behind us
    std::atomic<int> incomplete{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([this, t, &incomplete] {
            for (int i = 0; i < 10; ++i) {
                const HealthReport r = engine.buildReport((i + t) % 2 == 0, {QStringLiteral("shell")});
                if (r.topCPU.empty() || r.watchedApps.size() != 1 ||
                    r.timestamp.isEmpty() || r.ownerIndex.isEmpty())
                    ++incomplete;
            }
        });
    }
    // Joining comes before the counter is read and also keeps the locals captured by reference
    // alive for as long as the threads use them.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(incomplete.load(), 0);
}

// Runs the real Linux readers on a stored directory tree, so values written in its files, such as
// four cores, can be compared exactly.
TEST(ReportEngineOnATree, ACapturedDesktop) {
    platform::LinuxMachine machine(VANTORIX_FIXTURES "/platform/desktop");
    const platform::Platform view = machine.view();
    ProcessPass pass(view);
    ReportEngine engine(view, pass);
    engine.samplerState().sleep = [](std::chrono::microseconds) {};
    const HealthReport r = engine.buildReport(true);
    EXPECT_EQ(r.cpu.cores, 4);
    EXPECT_GT(r.mem.totalGB, 0);
    EXPECT_EQ(r.mem.pressure, MemoryPressureLevel::warning);  // PSI some avg10 12.5
    EXPECT_TRUE(names(r.topCPU).contains(QStringLiteral("systemd")));
    EXPECT_FALSE(r.battery.has_value());  // the tree has no power supply
    EXPECT_EQ(r.thermal.level, ThermalPressureLevel::nominal);
    EXPECT_GE(r.total, 0);
    EXPECT_LE(r.total, 100);
    EXPECT_FALSE(r.grade.isEmpty());
}

// Nothing about the host is known in advance, so only lower bounds are checked. The static calls
// must share state: the background report has to return the rows of the active one before it.
TEST(ReportEngineLive, TheLiveMachine) {
    const HealthReport r = ZQViviviEngine::buildReport(true);
    EXPECT_GE(r.cpu.cores, 1);
    EXPECT_GT(r.mem.totalGB, 0);
    EXPECT_FALSE(r.topCPU.empty());
    EXPECT_FALSE(r.ownerIndex.isEmpty());
    EXPECT_EQ(r.ownerIndex, ZQViviviEngine::ownerIndexSnapshot());
    const HealthReport background = ZQViviviEngine::buildReport(false);
    EXPECT_EQ(background.topCPU, r.topCPU);
}

}  // namespace
