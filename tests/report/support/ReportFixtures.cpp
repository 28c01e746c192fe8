/*
 * Supplies the fixed inputs and file helpers that make report pages reproducible on any machine.
 * The process time zone is set during static initialisation, and a LanguageScope then installs its
 * own L10n engine as the shared one for as long as it lives. The report, events, snapshot and
 * machine builders return fresh values on each call, so a test may change its copy freely.
 * Expected texts and golden files depend on these exact numbers, so changing one here means
 * updating them too.
 */
#include "report/support/ReportFixtures.h"

#include "metrics/ThermalMetrics.h"

#include <algorithm>
#include <cmath>

#include <QDir>
#include <QFile>
#include <QTimeZone>
#include <cstdlib>
#include <ctime>

namespace report_testing {

namespace {

// Runs before the tests as a side effect of initialising the constant. tzset() makes the C library
// take up the new value.
const bool zoneSet = [] {
    qputenv("TZ", "Asia/Shanghai");
    ::tzset();
    return true;
}();

}  // namespace

// The three members build on one another: the engine needs the defaults and the scope needs the
// engine, so their declaration order must stay the same.
LanguageScope::LanguageScope(AppLanguage language)
    : defaults_(platform::makeMemoryDefaults()),
      engine_(std::make_unique<L10n>(*defaults_, [] { return QStringList{QStringLiteral("en-US")}; },
                                     QStringLiteral(VANTORIX_RESOURCES))),
      scope_(std::make_unique<L10n::ScopedShared>(*engine_)) {
    // Overrides the en-US preference passed above, so every test states its own language.
    engine_->select(language);
}

namespace {

// The names are UTF-8 and are copied into the row. The two rates default to 0 because only the
// disk and network rows need them.
ZQProcessInfo row(int64_t pid, const char* user, const char* name, double cpu, double mem, double footprintMB,
                  double diskRate = 0, double netRate = 0) {
    ZQProcessInfo r;
    r.pid = pid;
    r.user = QString::fromUtf8(user);
    r.displayName = QString::fromUtf8(name);
    r.cpu = cpu;
    r.mem = mem;
    r.footprintMB = footprintMB;
    r.rssMB = footprintMB;
    r.diskBytesPerSec = diskRate;
    r.netBytesPerSec = netRate;
    return r;
}

}  // namespace

HealthReport fixtureReport() {
    HealthReport r;
    r.cpuScore = 88;
    r.memScore = 72;
    r.swapScore = 100;
    r.diskScore = 64;
    r.total = 81;
    // The two spaces are part of the text, and the tests match them exactly.
    r.grade = QStringLiteral("B  (良好)");
    r.timestamp = QStringLiteral("2026-12-14 21:05:30");
    r.cpu = CPUSnapshot{2.5, 3.25, 4.0, 8, 42.0, 30.5, 11.5};
    r.mem = MemorySnapshot{16, 11.2, 2.5, 2048, 1.25, 4, 70, MemoryPressureLevel::warning};
    r.disk.dataPath = QStringLiteral("/");
    r.disk.totalGB = 476.8;
    r.disk.usedGB = 320.4;
    r.disk.freeGB = 156.4;
    r.disk.percent = 67.2;
    r.disk.ioRate = DiskIORate(1.5 * 1048576, 300 * 1024);
    r.gpu = GPUSnapshot(35, 1536, QStringLiteral("AMD Radeon RX 6600"));
    r.net = NetRate{2.5 * 1048576, 120 * 1024};
    // The "#system-services" entry is a marker that the page replaces with a translated name. Its
    // rates add up to 0.4 * 1048576 + 20 * 1024 = 439910.4 bytes per second, or about 430 KB/s.
    r.netApps = {AppNetUsage{QStringLiteral("Firefox"), 2.0 * 1048576, 80 * 1024},
                 AppNetUsage{QStringLiteral("#system-services"), 0.4 * 1048576, 20 * 1024}};
    BatteryStatus battery;
    battery.chargePercent = 76;
    battery.cycleCount = 312;
    battery.state = ChargingState::charging;
    battery.healthLevel = BatteryHealthLevel::good;
    r.battery = battery;
    r.thermal = ThermalMetrics::status(ThermalPressureLevel::fair);
    // The temporary behind constData() lives until the end of this statement, long enough for
    // row() to copy the name.
    r.topCPU = {row(4211, "alice", "Firefox", 63.4, 9.8, 1605.5), row(5120, "alice & bob", hostileName.toUtf8().constData(), 12.25, 1.2, 196.6),
                row(1, "root", "systemd", 0.4, 0.1, 12.0)};
    r.topMEM = {row(4211, "alice", "Firefox", 63.4, 9.8, 1605.5), row(3301, "alice", "Code", 8.0, 5.1, 835.2),
                row(880, "root", "Xorg", 2.1, 0.9, 0.5)};
    r.topDISK = {row(7001, "alice", "rsync", 4.5, 0.3, 50, 12.0 * 1048576)};
    r.topNET = {row(4211, "alice", "Firefox", 63.4, 9.8, 1605.5, 0, 2.0 * 1048576),
                row(6001, "alice", "Spotify", 1.5, 1.1, 180, 0, 300)};
    return r;
}

QDateTime local(int year, int month, int day, int hour, int minute, int second) {
    // Midnight on 11 December in Shanghai becomes 16:00 UTC on the 10th, so fixtures hold absolute
    // times whatever the host's zone.
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second), QTimeZone(QByteArrayLiteral("Asia/Shanghai")))
        .toUTC();
}

// One event of each of three kinds, with fixed ids so that pages stay identical between runs. The
// first has a culprit whose name is markup; the second has none.
std::vector<LagEvent> fixtureEvents() {
    const QString hostile = hostileName;
    return {
        LagEvent(QUuid::fromString(QStringLiteral("{6f1c2a3e-0000-4000-8000-000000000001}")), local(2026, 12, 11, 9, 5, 7),
                 LagEventKind::cpuSpike, 2, 97.5, MemoryPressureLevel::normal, 0.5, 0, 42, 
                 {LagCulprit(hostile, 5120, 3, 88.4, 734003200, false), LagCulprit(QStringLiteral("Firefox"), 4211, 12, 6.2, 2147483648ULL, true)},
                 96.0),
        LagEvent(QUuid::fromString(QStringLiteral("{6f1c2a3e-0000-4000-8000-000000000002}")), local(2026, 12, 12, 14, 30, 0),
                 LagEventKind::memoryPressure, 1, 35, MemoryPressureLevel::warning, 1.2, 0.2, 0, {}),
        LagEvent(QUuid::fromString(QStringLiteral("{6f1c2a3e-0000-4000-8000-000000000003}")), local(2026, 12, 13, 22, 45, 30),
                 LagEventKind::swapJump, 1, 20, MemoryPressureLevel::normal, 3.5, 1.5, 0,
                 {LagCulprit(QStringLiteral("Code"), 3301, 9, 0.5, 1610612736ULL, true)}),
    };
}

TimelineSnapshot fixtureSnapshot() {
    TimelineSnapshot snapshot;
    // Three whole local days, matching the 72 hourly buckets below.
    snapshot.interval = DateInterval(local(2026, 12, 11), local(2026, 12, 14));
    snapshot.resolution = TimelineResolution::hour;
    for (int hour = 0; hour < 72; ++hour) {
        const QDateTime start = snapshot.interval.start.addSecs(hour * 3600);
        const double wave = 25 + 20 * std::sin(hour / 4.0);
        // The wave stays between 5 and 45; hour 33, 09:00 on the 12th, stands out as a single
        // spike.
        const double avg = hour == 33 ? 97.5 : wave;
        // At hour 33 the peak would be 97.5 + 15 + 3 * 4 = 124.5, so it is capped at 100.
        TimelineChartBucket bucket(start, start.addSecs(3600), avg, std::min(100.0, avg + 15 + (hour % 5) * 4),
                                   MemoryPressureLevel::normal, 0.5, 60, 60, 3600);
        snapshot.buckets.push_back(bucket);
    }
    // Recorded from the start to 10:30 on the 12th, then from 11:30 to the end.
    snapshot.coverage = {DateInterval(local(2026, 12, 11), local(2026, 12, 12, 10, 30)),
                         DateInterval(local(2026, 12, 12, 11, 30), local(2026, 12, 14))};
    // 34.5 hours before the gap plus 36.5 after it.
    snapshot.coveredSeconds = 71 * 3600;
    snapshot.firstRecordedAt = local(2026, 12, 1);
    snapshot.events = fixtureEvents();
    return snapshot;
}

ReportMachine fixtureMachine() { return {QStringLiteral("studio-7"), QStringLiteral("Debian GNU/Linux 12")}; }

QString readText(const QString& path) {
    QFile file(path);
    // A missing file reads as empty text, so a golden comparison fails with a visible difference.
    if (!file.open(QIODevice::ReadOnly)) return QString();
    return QString::fromUtf8(file.readAll());
}

namespace {

void writeText(const QString& path, const QString& text) {
    QFile file(path);
    // No text mode, so line ends are written as they are on every platform.
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(text.toUtf8());
}

}  // namespace

QString writeOutput(const QString& name, const QString& text) {
    QDir().mkpath(QStringLiteral(VANTORIX_TEST_OUTPUT));
    const QString path = QStringLiteral(VANTORIX_TEST_OUTPUT "/") + name;
    writeText(path, text);
    return path;
}

QString golden(const QString& name, const QString& actual) {
    const QString path = QStringLiteral(VANTORIX_FIXTURES "/report/") + name;
    // The update has to come before the read, so the new text is what gets returned.
    if (qEnvironmentVariable("VANTORIX_UPDATE_GOLDEN") == u"1") writeText(path, actual);
    return readText(path);
}

}  // namespace report_testing
