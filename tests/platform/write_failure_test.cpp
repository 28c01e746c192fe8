// What the file system says about a write that failed: a read-only mount, no room, no permission.

#include "platform/WriteFailure.h"

#include "common/AsUser.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <gtest/gtest.h>

#include <limits>

#include <sys/stat.h>
#include <unistd.h>

using platform::WriteFailure;

namespace {

TEST(WriteFailure, RoomAndOtherCausesOfAWritableFolder) {
    QTemporaryDir dir;
    EXPECT_EQ(platform::diagnoseWriteFailure(dir.path(), 10), WriteFailure::other);
    // More than any disk holds.
    EXPECT_EQ(platform::diagnoseWriteFailure(dir.path(), std::numeric_limits<int64_t>::max() / 2), WriteFailure::noSpace);
    // A folder that is not there tells nothing.
    EXPECT_EQ(platform::diagnoseWriteFailure(dir.filePath("missing/deeper"), 10), WriteFailure::other);
}

// A system mount that is read-only (/sys or /proc/sys in many containers), found in the mount table;
// only looked at, never written.
TEST(WriteFailure, AReadOnlyMount) {
    QFile mounts(QStringLiteral("/proc/self/mounts"));
    ASSERT_TRUE(mounts.open(QIODevice::ReadOnly));
    QString readOnly;
    QTextStream in(&mounts);
    for (QString line = in.readLine(); !line.isNull() && readOnly.isEmpty(); line = in.readLine()) {
        const QStringList fields = line.split(u' ');
        const bool system = fields.size() >= 4 && (fields[1] == u"/sys" || fields[1].startsWith(u"/sys/") ||
                                                   fields[1] == u"/proc/sys");
        if (system && fields[3].split(u',').contains(QStringLiteral("ro"))) readOnly = fields[1];
    }
    if (readOnly.isEmpty()) GTEST_SKIP() << "no read-only mount on this machine";
    EXPECT_EQ(platform::diagnoseWriteFailure(readOnly, 10), WriteFailure::readOnly) << readOnly.toStdString();
}

// The superuser may write anywhere: where the tests run as root, an unprivileged user looks.
TEST(WriteFailure, AFolderWithoutWritePermission) {
    const TestUser user = testUsers().back();
    QTemporaryDir dir;
    giveTo(dir.path(), user);
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0500), 0);
    runAs(user, [&] { EXPECT_EQ(platform::diagnoseWriteFailure(dir.path(), 10), WriteFailure::permission); });
    ::chmod(QFile::encodeName(dir.path()).constData(), 0700);
}

}  // namespace
