// The per-app network sampler: the timed tool run (captured output, failures, a tool that hangs),
// the socket-statistics stand-in, and the climb from a process to its app.

#include "processes/NetworkAppSampler.h"
#include "processes/NettopParser.h"
#include "processes/TimedToolRun.h"

#include "platform/ChildProcess.h"
#include "platform/fake/FakeChildProcessSteps.h"
#include "platform/fake/FakePlatform.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <vector>

namespace {

using namespace std::chrono_literals;
using platform::ActivationPolicy;

// For tools that end on their own: a deadline no load reaches, which they never meet.
constexpr auto kEndsBefore = 60s;

QString tool(const char* name) { return QStringLiteral(VANTORIX_FIXTURES "/nettop/") + QLatin1String(name); }

NetworkAppSampler::Source toolSource(const char* name, std::chrono::milliseconds deadline = kEndsBefore) {
    return NetworkAppSampler::Source{tool(name), deadline};
}

NetworkAppSampler::Source noTool() { return NetworkAppSampler::Source{tool("missing-tool"), 6000ms}; }

void addProcess(platform::FakePlatform& fake, int32_t pid, int32_t ppid) {
    platform::ProcessRecord r;
    r.pid = pid;
    r.ppid = ppid;
    r.name = QStringLiteral("p%1").arg(pid);
    fake.processes->setProcess(r);
}

platform::RunningApp app(int32_t pid, std::optional<QString> name, ActivationPolicy policy = ActivationPolicy::regular) {
    platform::RunningApp a;
    a.pid = pid;
    a.localizedName = std::move(name);
    a.activationPolicy = policy;
    return a;
}

TEST(NetworkAppSampler, ToolOutputRankedPerApp) {
    platform::FakePlatform fake;
    const QHash<int32_t, QString> owners{{4301, QStringLiteral("Safari")}};
    const auto apps = NetworkAppSampler::sample(fake.view(), 50, owners, toolSource("tool-ok"));
    ASSERT_TRUE(apps);
    ASSERT_EQ(apps->size(), 4u);
    // One second of the tool's second sample, the WebKit service counted for its app.
    EXPECT_EQ(apps->at(0), (AppNetUsage{"Safari", 812345.0 + 30210, 20110.0 + 4410}));
    EXPECT_EQ(apps->at(3).name, NettopParser::systemFamily);
    EXPECT_EQ(fake.sockets->calls(), 0);  // the tool is there: no stand-in
    EXPECT_EQ(NetworkAppSampler::sample(fake.view(), 1, owners, toolSource("tool-ok"))->size(), 1u);
}

TEST(NetworkAppSampler, FailedToolRunsAreAbsent) {
    platform::FakePlatform fake;
    for (const char* name : {"tool-fails", "tool-not-utf8", "two-samples.csv" /* not executable */})
        EXPECT_EQ(NetworkAppSampler::sample(fake.view(), 50, {}, toolSource(name)), std::nullopt) << name;
}

TEST(NetworkAppSampler, HangingToolIsKilledAtTheDeadline) {
    platform::FakePlatform fake;
    // On a clock that moves only by the run's waits, from the tool's first output on: it is ignoring
    // SIGTERM by then, however long a loaded machine took to start it.
    platform::FakeChildProcessSteps steps(platform::FakeChildProcessSteps::Start::atFirstOutput);
    NetworkAppSampler::Source source = toolSource("tool-hangs", 3000ms);
    source.steps = &steps;
    EXPECT_EQ(NetworkAppSampler::sample(fake.view(), 50, {}, source), std::nullopt);
    // The tool ignores SIGTERM and leaves a child holding the pipe: SIGTERM at the deadline, SIGKILL
    // once the grace is over, and then no wait for either but the kernel's moment to reap them.
    const std::chrono::milliseconds grace = platform::ChildProcessOptions{}.killGrace;
    using Signal = platform::FakeChildProcessSteps::Signal;
    EXPECT_EQ(steps.sent(), (std::vector<Signal>{{3000ms, SIGTERM}, {3000ms + grace, SIGKILL}}));
    EXPECT_LE(steps.elapsed(), 3000ms + grace + 100ms);
}

TEST(TimedToolRun, OutputOnlyForACleanRun) {
    const auto shell = [](const char* script) {
        const QStringList arguments{QStringLiteral("-c"), QString::fromUtf8(script)};
        return TimedToolRun::run(QStringLiteral("/bin/sh"), arguments, kEndsBefore);
    };
    EXPECT_EQ(shell("printf 'ü,1\\n'"), QString::fromUtf8("ü,1\n"));
    EXPECT_EQ(shell("printf ok; exit 3"), std::nullopt);
    EXPECT_EQ(shell("kill -9 $$"), std::nullopt);
    // A UTF-8 sequence cut off at the end is not UTF-8.
    EXPECT_EQ(shell("printf 'a\\303'"), std::nullopt);
    EXPECT_EQ(TimedToolRun::run(tool("no-such-tool"), {}, kEndsBefore), std::nullopt);
    // Arguments are handed over as they are, never through a shell.
    EXPECT_EQ(TimedToolRun::run(QStringLiteral("/bin/echo"), {QStringLiteral("$(id) ; `id`")}, kEndsBefore),
              QStringLiteral("$(id) ; `id`\n"));
}

TEST(NetworkAppSampler, WithoutTheToolTheSocketStatisticsStandIn) {
    platform::FakePlatform fake;
    fake.sockets->setSample(platform::NetBytesSample{
        {{100, "firefox", 4000, 400}, {200, "Isolated Web Co", 2000, 0}, {300, "sshd", 10, 10}, {400, "idle", 0, 0}},
        2.0});
    // 200 is named by the owner map; 100 by climbing to its app; 300 looks like a daemon.
    addProcess(fake, 100, 50);
    addProcess(fake, 50, 1);
    fake.apps->setApps({app(50, QStringLiteral("Firefox"))});
    const QHash<int32_t, QString> owners{{200, QStringLiteral("Firefox")}};

    const auto apps = NetworkAppSampler::sample(fake.view(), 50, owners, noTool());
    ASSERT_TRUE(apps);
    // Rates over the interval the stand-in measured.
    EXPECT_EQ(*apps, (std::vector<AppNetUsage>{{"Firefox", 3000, 200}, {"#system-services", 5, 5}}));
    EXPECT_EQ(fake.sockets->calls(), 1);

    fake.sockets->setSample(std::nullopt);
    EXPECT_EQ(NetworkAppSampler::sample(fake.view(), 50, owners, noTool()), std::nullopt);
    platform::Platform noSockets = fake.view();
    noSockets.sockets = nullptr;
    EXPECT_EQ(NetworkAppSampler::sample(noSockets, 50, owners, noTool()), std::nullopt);
}

TEST(NetworkAppSampler, AppNameClimbsToTheNearestRegularApp) {
    platform::FakePlatform fake;
    // 20 → 19 → … → 11 → 1; regular apps at 12 (nine steps up from 20) and 16.
    for (int32_t pid = 11; pid <= 20; ++pid) addProcess(fake, pid, pid == 11 ? 1 : pid - 1);
    addProcess(fake, 30, 30);  // its own parent
    addProcess(fake, 31, 30);
    fake.apps->setApps({app(12, QStringLiteral("Deep")), app(16, QStringLiteral("Near")),
                        app(17, QStringLiteral("Tray"), ActivationPolicy::accessory), app(18, std::nullopt),
                        app(30, std::nullopt)});
    struct Case {
        int32_t pid;
        std::optional<QString> name;
    };
    const Case cases[] = {
        {16, QStringLiteral("Near")},
        {20, QStringLiteral("Near")},  // past a nameless app and an accessory app
        {15, QStringLiteral("Deep")},
        {13, QStringLiteral("Deep")},
        {11, std::nullopt},            // parent 1: the climb stops
        {31, std::nullopt},            // parent of itself
        {99, std::nullopt},            // no such process
    };
    for (const Case& c : cases) EXPECT_EQ(NetworkAppSampler::appName(fake.view(), c.pid), c.name) << c.pid;

    // Only the process and seven ancestors are tried.
    fake.apps->setApps({app(12, QStringLiteral("Deep"))});
    EXPECT_EQ(NetworkAppSampler::appName(fake.view(), 19), QStringLiteral("Deep"));
    EXPECT_EQ(NetworkAppSampler::appName(fake.view(), 20), std::nullopt);
}

}  // namespace
