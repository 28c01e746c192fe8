// The process pass on the live machine: a busy child shows up in the CPU top list with a
// plausible percentage on the second pass, and the search text and a pinned name find it.

#include "processes/ProcessPass.h"

#include "localization/L10n.h"
#include "platform/DefaultsStore.h"
#include "platform/Platform.h"
#include "platform/SystemStats.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

namespace {

using namespace std::chrono_literals;

constexpr char kBusyName[] = "vtx-busy-loop";

// A child spinning on one core under a name of its own; killed when the test ends. The
// constructor returns once the child has taken its name.
class BusyChild {
public:
    BusyChild() {
        int named[2];
        if (::pipe(named) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::prctl(PR_SET_NAME, kBusyName);
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            const char ready = 'n';
            if (::write(named[1], &ready, 1) != 1) ::_exit(1);
            volatile unsigned long spin = 0;
            for (;;) spin = spin + 1;
        }
        ::close(named[1]);
        char ready = 0;
        if (pid_ > 0 && ::read(named[0], &ready, 1) != 1) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
        ::close(named[0]);
    }
    ~BusyChild() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

const ZQProcessInfo* rowWithMember(const std::vector<ZQProcessInfo>& rows, int64_t pid) {
    const auto it = std::find_if(rows.begin(), rows.end(), [&](const ZQProcessInfo& r) {
        return std::find(r.memberPIDs.begin(), r.memberPIDs.end(), pid) != r.memberPIDs.end();
    });
    return it == rows.end() ? nullptr : &*it;
}

TEST(ProcessPassLive, BusyChildInTheCpuTopListOnTheSecondPass) {
    auto defaults = platform::makeMemoryDefaults();
    L10n engine(*defaults, [] { return QStringList{QStringLiteral("en")}; }, std::nullopt);
    L10n::ScopedShared scope(engine);

    BusyChild child;
    ASSERT_GT(child.pid(), 0) << "the child started and took its name";

    ProcessPass pass(platform::livePlatform());
    ProcessPassArgs args;
    args.limit = 10;
    args.filterQuery = QString::number(child.pid());
    args.watchedQueries = {QString::fromLatin1(kBusyName).toUpper()};

    const ProcessPassResult first = pass.collectProcesses(args);
    const ZQProcessInfo* before = rowWithMember(first.filtered, child.pid());
    ASSERT_NE(before, nullptr) << "the PID search finds the child";
    EXPECT_EQ(before->cpu, 0) << "no rate on the first pass";

    std::this_thread::sleep_for(1s);
    const ProcessPassResult second = pass.collectProcesses(args);

    const ZQProcessInfo* busy = rowWithMember(second.topCPU, child.pid());
    ASSERT_NE(busy, nullptr) << "the busy child is among the 10 busiest apps";
    EXPECT_EQ(busy->displayName, kBusyName);
    EXPECT_EQ(busy->memberPIDs, std::vector<int64_t>{child.pid()});
    // One thread on one core; the machine may be busy with other work.
    EXPECT_GE(busy->cpu, 25.0);
    EXPECT_LE(busy->cpu, 105.0);

    ASSERT_EQ(second.filtered.size(), 1u);
    EXPECT_EQ(second.filtered[0].pid, child.pid());

    ASSERT_EQ(second.watched.size(), 1u);
    const ZQWatchedAppInfo& pinned = second.watched[0];
    EXPECT_TRUE(pinned.isRunning);
    EXPECT_EQ(pinned.primaryPID, child.pid());
    EXPECT_EQ(pinned.appName, kBusyName);
    EXPECT_GE(pinned.totalCPU, 25.0);
    EXPECT_GT(pinned.totalRSSMB, 0);

    // The owner index names the child after its group.
    std::lock_guard lock(pass.reportLock());
    EXPECT_EQ(pass.lastOwnerIndex().value(child.pid()), kBusyName);
    EXPECT_EQ(pass.lastOwnerIndex().value(::getpid()).isEmpty(), false);
}

}  // namespace
