// The process pass on the live machine: a busy child's CPU share on the second pass is what the
// kernel's own account of the child says of that interval, whatever share of a core the machine
// gives it; the search text and a pinned name find it, and the CPU top list ranks it.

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
#include <optional>
#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

// A child spinning on one core under a name of its own; killed when the test ends. The
// constructor returns once the child has taken its name. The name carries this program's PID: a
// copy of the suite running beside this one has a busy child too, and children of one name are
// rightly one app.
class BusyChild {
public:
    BusyChild() : name_("busy-" + std::to_string(::getpid())) {
        int named[2];
        if (::pipe(named) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::prctl(PR_SET_NAME, name_.c_str());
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
    // Under the 15 bytes of a name the kernel keeps, whatever the PID.
    QString name() const { return QString::fromStdString(name_); }

private:
    std::string name_;
    pid_t pid_ = -1;
};

// The kernel's account of a process's CPU time (utime + stime of its stat, in clock ticks) and when
// it was read.
struct CpuAccount {
    uint64_t ticks = 0;
    std::chrono::steady_clock::time_point at;
};
std::optional<CpuAccount> cpuAccount(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    uint64_t utime = 0, stime = 0;
    // state is field 3; utime and stime are 14 and 15.
    for (int at = 3; at <= 15 && fields >> field; ++at) {
        if (at == 14) utime = std::stoull(field);
        if (at == 15) stime = std::stoull(field);
    }
    return CpuAccount{utime + stime, std::chrono::steady_clock::now()};
}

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
    args.watchedQueries = {child.name().toUpper()};

    const auto beforeFirst = cpuAccount(child.pid());
    const ProcessPassResult first = pass.collectProcesses(args);
    const auto afterFirst = cpuAccount(child.pid());
    const ZQProcessInfo* before = rowWithMember(first.filtered, child.pid());
    ASSERT_NE(before, nullptr) << "the PID search finds the child";
    EXPECT_EQ(before->cpu, 0) << "no rate on the first pass";

    std::this_thread::sleep_for(1s);
    const auto beforeSecond = cpuAccount(child.pid());
    const ProcessPassResult second = pass.collectProcesses(args);
    const auto afterSecond = cpuAccount(child.pid());
    ASSERT_TRUE(beforeFirst && afterFirst && beforeSecond && afterSecond);

    ASSERT_EQ(second.filtered.size(), 1u);
    const ZQProcessInfo& busy = second.filtered[0];
    EXPECT_EQ(busy.pid, child.pid());
    EXPECT_EQ(busy.displayName, child.name());
    EXPECT_EQ(busy.memberPIDs, std::vector<int64_t>{child.pid()});
    // The pass read the child once during each pass, as the kernel counted then: between the ticks
    // counted from the end of the first pass to the start of the second and those from the start of
    // the first to the end of the second, over an interval between those two.
    const double hz = static_cast<double>(::sysconf(_SC_CLK_TCK));
    const auto seconds = [](const CpuAccount& from, const CpuAccount& to) {
        return std::chrono::duration<double>(to.at - from.at).count();
    };
    const double lowest =
        static_cast<double>(beforeSecond->ticks - afterFirst->ticks) / hz / seconds(*beforeFirst, *afterSecond) * 100;
    const double highest =
        static_cast<double>(afterSecond->ticks - beforeFirst->ticks) / hz / seconds(*afterFirst, *beforeSecond) * 100;
    EXPECT_GE(busy.cpu, lowest * (1 - 1e-9));
    EXPECT_LE(busy.cpu, highest * (1 + 1e-9));

    // Ranked among the ten busiest apps, or the ten are at least as busy.
    if (const ZQProcessInfo* ranked = rowWithMember(second.topCPU, child.pid())) {
        EXPECT_EQ(ranked->cpu, busy.cpu);
    } else {
        ASSERT_EQ(second.topCPU.size(), 10u);
        for (const ZQProcessInfo& row : second.topCPU) EXPECT_GE(row.cpu, busy.cpu) << row.displayName.toStdString();
    }

    ASSERT_EQ(second.watched.size(), 1u);
    const ZQWatchedAppInfo& pinned = second.watched[0];
    EXPECT_TRUE(pinned.isRunning);
    EXPECT_EQ(pinned.primaryPID, child.pid());
    EXPECT_EQ(pinned.appName, child.name());
    EXPECT_EQ(pinned.totalCPU, busy.cpu);
    EXPECT_GT(pinned.totalRSSMB, 0);

    // The owner index names the child after its group.
    std::lock_guard lock(pass.reportLock());
    EXPECT_EQ(pass.lastOwnerIndex().value(child.pid()), child.name());
    EXPECT_EQ(pass.lastOwnerIndex().value(::getpid()).isEmpty(), false);
}

}  // namespace
