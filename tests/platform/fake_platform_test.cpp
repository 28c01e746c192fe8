// The in-memory fakes: failure values until set, the values set, the field mask.

#include "platform/fake/FakePlatform.h"

#include <gtest/gtest.h>

using namespace platform;

TEST(FakePlatform, StartsAtTheFailureValues) {
    FakePlatform fake;
    // The view points at the very objects the fake holds, not at copies, so a value changed
    // through `fake` later is seen by code that already has the view.
    const Platform p = fake.view();
    EXPECT_EQ(p.system, fake.system.get());
    EXPECT_EQ(p.system->cpuTicks(), std::nullopt);
    EXPECT_EQ(p.system->vmPageCounts(), std::nullopt);
    // Memory has no absent value: 0 is the failure here, where the neighbours give nullopt.
    EXPECT_EQ(p.system->physicalMemoryBytes(), 0u);
    EXPECT_EQ(p.system->memoryPressure(), std::nullopt);
    EXPECT_EQ(p.system->fileSystem(QStringLiteral("/")), std::nullopt);
    // Unset, the count is 1 rather than 0, so a caller may divide by it unchecked.
    EXPECT_EQ(p.system->processorCount(), 1);
    EXPECT_TRUE(p.processes->listPids().empty());
    EXPECT_TRUE(p.devices->networkInterfaces().empty());
    EXPECT_TRUE(p.devices->blockDevices().empty());
}

TEST(FakePlatform, ReturnsWhatWasSet) {
    FakePlatform fake;
    fake.system->setCpuTicks(CpuTicks{1, 2, 3, 4});
    fake.system->setMemoryPressure(PressureLevel::critical);
    fake.system->setFileSystem(QStringLiteral("/"), FileSystemStats{100, 50, 40});
    fake.system->setProcessorCount(0);
    fake.devices->setBlockDevices({{QStringLiteral("sda"), 1, 2}});
    SystemStats& system = *fake.view().system;
    EXPECT_EQ(system.cpuTicks(), (CpuTicks{1, 2, 3, 4}));
    // Counts the single cpuTicks() read above; another read placed before this line would change
    // the figure.
    EXPECT_EQ(fake.system->cpuTicksCalls(), 1);
    EXPECT_EQ(system.memoryPressure(), PressureLevel::critical);
    EXPECT_EQ(system.fileSystem(QStringLiteral("/")), (FileSystemStats{100, 50, 40}));
    // File systems are looked up by the exact path: "/" does not answer for "/home", as the root
    // mount could on a real machine.
    EXPECT_EQ(system.fileSystem(QStringLiteral("/home")), std::nullopt);
    EXPECT_EQ(system.processorCount(), 1);  // at least 1
    EXPECT_EQ(fake.view().devices->blockDevices().size(), 1u);
}

TEST(FakePlatform, ProcessesHonourTheFieldMaskAndVanish) {
    FakePlatform fake;
    ProcessRecord r;
    r.pid = 42;
    r.ppid = 1;
    r.uid = 1000;
    r.name = QStringLiteral("worker");
    r.executablePath = QStringLiteral("/usr/bin/worker");
    r.cpuTimeNanos = 5;
    r.residentBytes = 10;
    r.footprintBytes = 8;
    r.diskReadBytes = 3;
    r.diskWriteBytes = 4;
    fake.processes->setProcess(r);
    // A vanished PID is listed but cannot be read, like a process that exits between the listing
    // and its reading.
    fake.processes->addVanishedPid(7);
    fake.processes->setUserName(1000, QStringLiteral("alice"));

    ProcessSource& source = *fake.view().processes;
    // Ascending by PID, though 42 was added before 7.
    EXPECT_EQ(source.listPids(), (std::vector<int32_t>{7, 42}));
    EXPECT_EQ(source.readProcess(7), std::nullopt);
    EXPECT_EQ(source.readProcess(42), r);
    auto cheap = source.readProcess(42, kStat | kMemory);
    ASSERT_TRUE(cheap);
    EXPECT_EQ(cheap->name, QStringLiteral("worker"));
    EXPECT_EQ(cheap->residentBytes, 10u);
    EXPECT_TRUE(cheap->executablePath.isEmpty());
    EXPECT_FALSE(cheap->diskReadBytes);
    // The failed read of PID 7 counts too: 7 and 42 with the default mask make 2, and the masked
    // read of 42 makes the total 3.
    EXPECT_EQ(fake.processes->readsWith(kPath), 2);  // the two full reads
    EXPECT_EQ(fake.processes->readCount(), 3);
    EXPECT_EQ(source.userName(1000), QStringLiteral("alice"));
    EXPECT_EQ(source.userName(0), QString());

    fake.processes->removeProcess(42);
    EXPECT_EQ(source.listPids(), (std::vector<int32_t>{7}));
}
