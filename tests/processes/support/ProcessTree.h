#pragma once
// Loads a process tree fixture (tests/fixtures/processes/*.tree) into the fake platform.

#include "platform/fake/FakeAppRegistry.h"
#include "platform/fake/FakeProcessSource.h"
#include "processes/ProcIdentityCache.h"

#include <QString>
#include <vector>

namespace testing_processes {

struct ProcessTree {
    platform::FakeProcessSource processes;
    platform::FakeAppRegistry apps;
};

// Fills `tree` from the fixture file `name` under tests/fixtures/processes; fails the test on a
// malformed line.
void loadTree(const QString& name, ProcessTree& tree);

// One raw record per listed process, as the process pass builds them; the CPU percent treats each
// process's CPU time as spent over the last second.
std::vector<ProcIdentityCache::RawRecord> rawRecords(platform::ProcessSource& processes);

constexpr uint64_t kMiB = 1024 * 1024;

// The group or family of that name in a result list, or null.
template <class Grouping>
const Grouping* findByName(const std::vector<Grouping>& list, const QString& name) {
    for (const Grouping& g : list)
        if (g.name == name) return &g;
    return nullptr;
}

}  // namespace testing_processes
