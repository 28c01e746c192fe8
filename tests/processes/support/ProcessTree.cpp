/*
 * Reads a tab-separated text fixture into the fake process source and app registry, and turns the
 * listed processes into raw records for tests that start from those. The first field of a line
 * picks its kind, which fixes how many fields it must have. Processes and helpers are stored as
 * their lines are read, the apps together at the end.
 */
#include "processes/support/ProcessTree.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QStringList>
#include <QTextStream>
#include <cmath>

namespace testing_processes {

void loadTree(const QString& name, ProcessTree& tree) {
    QFile file(QStringLiteral(VANTORIX_FIXTURES "/processes/") + name);
    // A failed ASSERT returns from this function only; the caller carries on with whatever the
    // tree holds by then.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text)) << name.toStdString();
    QTextStream in(&file);
    std::vector<platform::RunningApp> apps;
    int lineNo = 0;
    while (!in.atEnd()) {
        const QString line = in.readLine();
        ++lineNo;
        if (line.isEmpty() || line.startsWith(u'#')) continue;
        // Empty fields are kept, so two tabs in a row still count towards the sizes checked below.
        const QStringList f = line.split(u'\t');
        const QString where = QStringLiteral("%1:%2").arg(name).arg(lineNo);
        if (f[0] == u"proc") {
            ASSERT_EQ(f.size(), 8) << where.toStdString();
            platform::ProcessRecord r;
            r.pid = f[1].toInt();
            r.ppid = f[2].toInt();
            r.startTime = f[3].toULongLong();
            // Seconds to nanoseconds: 1.5 becomes 1,500,000,000. Rounding keeps a decimal that
            // lands just under a whole number from losing a nanosecond.
            r.cpuTimeNanos = static_cast<uint64_t>(std::llround(f[4].toDouble() * 1e9));
            r.footprintBytes = f[5].toULongLong() * kMiB;
            r.residentBytes = r.footprintBytes;
            r.name = f[6];
            r.executablePath = f[7] == u"-" ? QString() : f[7];
            tree.processes.setProcess(r);
        } else if (f[0] == u"app") {
            ASSERT_EQ(f.size(), 6) << where.toStdString();
            platform::RunningApp app;
            app.pid = f[1].toInt();
            app.activationPolicy = f[2] == u"regular"     ? platform::ActivationPolicy::regular
                                   : f[2] == u"accessory" ? platform::ActivationPolicy::accessory
                                                           : platform::ActivationPolicy::prohibited;
            app.bundlePath = f[3];
            app.localizedName = f[4];
            app.bundleIdentifier = f[5];
            apps.push_back(app);
        } else if (f[0] == u"unit") {
            ASSERT_EQ(f.size(), 3) << where.toStdString();
            tree.apps.addHelper(f[1].toInt(), f[2].toInt());
        } else {
            FAIL() << "unknown line kind at " << where.toStdString();
        }
    }
    tree.apps.setApps(apps);
}

std::vector<ProcIdentityCache::RawRecord> rawRecords(platform::ProcessSource& processes) {
    std::vector<ProcIdentityCache::RawRecord> raw;
    for (int32_t pid : processes.listPids()) {
        const auto r = processes.readProcess(pid, platform::kStat | platform::kMemory);
        if (!r) continue;
        // Dividing nanoseconds by 1e7 gives percent of one second: 250,000,000 ns is 25.
        raw.push_back({r->pid, r->ppid, r->name, static_cast<double>(r->cpuTimeNanos) / 1e7, r->footprintBytes,
                       r->startTime, std::nullopt});
    }
    return raw;
}

}  // namespace testing_processes
