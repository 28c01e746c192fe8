// One smoke test on the live machine: the layer reads real figures and finds this test process.

#include "platform/DeviceStats.h"
#include "platform/Platform.h"
#include "platform/ProcessSource.h"
#include "platform/SystemStats.h"

#include <gtest/gtest.h>

#include <cstring>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

using namespace platform;

TEST(LivePlatform, ReadsTheMachineAndFindsItself) {
    const Platform& live = livePlatform();
    ASSERT_NE(live.system, nullptr);
    ASSERT_NE(live.processes, nullptr);
    ASSERT_NE(live.devices, nullptr);
    EXPECT_EQ(&live, &livePlatform());

    EXPECT_GT(live.system->physicalMemoryBytes(), 0u);
    EXPECT_TRUE(live.system->cpuTicks());
    EXPECT_TRUE(live.system->vmPageCounts());
    EXPECT_GE(live.system->processorCount(), 1);
    EXPECT_GT(live.system->uptimeSeconds(), 0.0);
    EXPECT_FALSE(live.system->osName().isEmpty());

    const int32_t self = static_cast<int32_t>(::getpid());
    const auto pids = live.processes->listPids();
    EXPECT_TRUE(std::binary_search(pids.begin(), pids.end(), self));

    auto me = live.processes->readProcess(self);
    ASSERT_TRUE(me);
    // The kernel's short name is cut to 15 bytes; the executable's name completes it.
    EXPECT_EQ(me->name, QString::fromLocal8Bit(program_invocation_short_name));
    ASSERT_GT(std::strlen(program_invocation_short_name), 15u);
    EXPECT_GT(me->residentBytes, 1ull << 20);
    EXPECT_LT(me->residentBytes, 4ull << 30);
    EXPECT_EQ(me->uid, static_cast<uint32_t>(::geteuid()));
    EXPECT_EQ(me->ppid, static_cast<int32_t>(::getppid()));
    EXPECT_TRUE(me->executablePath.endsWith(QString::fromLocal8Bit(program_invocation_short_name)));
    EXPECT_TRUE(me->diskReadBytes);  // our own io file is readable
    if (const passwd* pw = ::getpwuid(me->uid)) {  // a container's uid may have no name
        EXPECT_EQ(live.processes->userName(me->uid), QString::fromUtf8(pw->pw_name));
    }
}
