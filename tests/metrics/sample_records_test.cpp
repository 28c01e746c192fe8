/*
 * Pins the display texts and the identity rules of the records for single processes and for
 * watched apps. Most tests fill in a few numeric fields and compare the formatted string, with
 * values placed on unit boundaries and on idle or invalid rates. Where both record types offer the
 * same text, they get the same input and must agree. The last test covers equality and hashing,
 * which have to match each other for the records to work in a QSet.
 */
#include "metrics/SampleRecords.h"

#include <gtest/gtest.h>

#include <QSet>
#include <limits>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The initializer is positional. One value fills two neighbouring size fields, so tests using this
// helper cannot tell which of the two a text was made from.
ZQProcessInfo row(double footprintMB, double mem) {
    return ZQProcessInfo{42, QStringLiteral("user"), 1.5, mem, footprintMB, footprintMB, QStringLiteral("Editor")};
}

TEST(ProcessRowText, IdleRatesReadZero) {
    // Negative and NaN rates must read exactly like a true zero, on both record types.
    for (double rate : {0.0, -10.0, kNaN}) {
        ZQProcessInfo info = row(1, 0);
        info.diskBytesPerSec = rate;
        info.netBytesPerSec = rate;
        EXPECT_EQ(info.formattedDisk(), QStringLiteral("0 KB/s")) << rate;
        EXPECT_EQ(info.formattedNet(), QStringLiteral("0 KB/s")) << rate;
        ZQWatchedAppInfo app;
        app.totalDiskBytesPerSec = rate;
        app.totalNetBytesPerSec = rate;
        EXPECT_EQ(app.formattedDisk(), QStringLiteral("0 KB/s")) << rate;
        EXPECT_EQ(app.formattedNet(), QStringLiteral("0 KB/s")) << rate;
    }
    // Busy rows use the two rate texts, which step differently.
    ZQProcessInfo info = row(1, 0);
    info.diskBytesPerSec = 512;
    info.netBytesPerSec = 512;
    // Half a kilobyte per second disappears in the disk text, which shows whole kilobytes here,
    // while the network text keeps one decimal for small rates.
    EXPECT_EQ(info.formattedDisk(), QStringLiteral("0 KB/s"));
    EXPECT_EQ(info.formattedNet(), QStringLiteral("0.5 KB/s"));
}

TEST(ProcessRowText, CumulativeDisk) {
    // The unit is chosen from the byte count before rounding, so one byte short of a megabyte
    // reads "1024 KB" and not "1.0 MB". GB is the largest unit: 2^64 - 1 bytes divided by 2^30
    // rounds to 17179869184.0.
    const std::pair<uint64_t, const char*> rows[] = {
        {0, "0 B"},
        {1023, "1023 B"},
        {1024, "1 KB"},
        {1048575, "1024 KB"},
        {1048576, "1.0 MB"},
        {1073741823, "1024.0 MB"},
        {1073741824, "1.0 GB"},
        {std::numeric_limits<uint64_t>::max(), "17179869184.0 GB"},
    };
    for (const auto& [bytes, text] : rows) {
        ZQProcessInfo info = row(1, 0);
        info.diskCumulativeBytes = bytes;
        EXPECT_EQ(info.shortCumulativeDisk(), QString::fromLatin1(text)) << bytes;
        ZQWatchedAppInfo app;
        app.totalDiskCumulativeBytes = bytes;
        EXPECT_EQ(app.shortCumulativeDisk(), QString::fromLatin1(text)) << bytes;
    }
}

TEST(ProcessRowText, MemoryTexts) {
    struct Row {
        double footprintMB, mem;
        const char* formatted;
        const char* shortText;
    };
    // With a footprint of zero or less there is no size to show, and both texts fall back to the
    // percentage alone. Otherwise the short text is the long one without its percentage. 0.5 MB
    // becomes 512 KB, and 1536 / 1024 gives 1.50 GB. 1023.99 stays in MB and rounds to 1024.0,
    // since the unit is picked first.
    const Row rows[] = {
        {0, 0, "0.0%", "0.0%"},
        {0, 3.26, "3.3%", "3.3%"},
        {-1, 2, "2.0%", "2.0%"},
        {0.5, 0.01, "512 KB (0.0%)", "512 KB"},
        {1, 0.1, "1.0 MB (0.1%)", "1.0 MB"},
        {1023.99, 6.4, "1024.0 MB (6.4%)", "1024.0 MB"},
        {1536, 9.375, "1.50 GB (9.4%)", "1.50 GB"},
        {2048, 12.5, "2.00 GB (12.5%)", "2.00 GB"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.footprintMB);
        const ZQProcessInfo info = row(r.footprintMB, r.mem);
        EXPECT_EQ(info.formattedMem(), QString::fromLatin1(r.formatted));
        EXPECT_EQ(info.shortMem(), QString::fromLatin1(r.shortText));
    }
}

TEST(WatchedAppText, SizesAndChildren) {
    ZQWatchedAppInfo app;
    EXPECT_EQ(app.formattedFootprint(), QStringLiteral("0 KB"));  // no percent form here
    app.totalFootprintMB = 1536;
    // RSS gets a very different size from the footprint, so the checks below show that
    // formattedMem follows the footprint: 1.50 GB, against 0.25 * 1024 = 256 KB for RSS.
    app.totalRSSMB = 0.25;
    EXPECT_EQ(app.formattedFootprint(), QStringLiteral("1.50 GB"));
    EXPECT_EQ(app.formattedMem(), QStringLiteral("1.50 GB"));
    EXPECT_EQ(app.formattedRSS(), QStringLiteral("256 KB"));

    EXPECT_EQ(app.childProcessCount(), 0);
    app.familyPIDs = {10};
    // One family member is the app itself, so the count is the list size minus one. The empty list
    // above must give 0, where a bare subtraction would go below zero or wrap.
    EXPECT_EQ(app.childProcessCount(), 0);
    app.familyPIDs = {10, 11, 12};
    EXPECT_EQ(app.childProcessCount(), 2);
}

TEST(ProcessRowText, HelpTextsCarryTheRatesAndByteCounts) {
    ZQProcessInfo info = row(1, 0);
    info.diskBytesPerSec = 2048;
    // 1610612736 is 1.5 * 2^30 and 536870912 is 512 * 2^20, which gives the round figures looked
    // for below. The checks use contains so that the wording around the numbers stays free.
    info.diskReadBytes = 1610612736;
    info.diskWriteBytes = 536870912;
    const QString disk = info.diskHelpText();
    EXPECT_TRUE(disk.contains(QStringLiteral("2 KB/s"))) << disk.toStdString();
    EXPECT_TRUE(disk.contains(QStringLiteral("1.5GB"))) << disk.toStdString();
    EXPECT_TRUE(disk.contains(QStringLiteral("512MB"))) << disk.toStdString();
    // A leftover "%@" would mean that a placeholder was never replaced by its value.
    EXPECT_FALSE(disk.contains(QStringLiteral("%@")));

    info.netBytesPerSec = 10240;
    const QString busy = info.netHelpText();
    EXPECT_TRUE(busy.contains(QStringLiteral("10 KB/s"))) << busy.toStdString();
    EXPECT_FALSE(busy.contains(QStringLiteral("%@")));
    info.netBytesPerSec = 0;
    EXPECT_NE(info.netHelpText(), busy);

    ZQWatchedAppInfo app;
    app.totalDiskBytesPerSec = 2048;
    app.totalDiskReadBytes = 1610612736;
    app.totalDiskWriteBytes = 536870912;
    EXPECT_EQ(app.diskHelpText(), disk);
}

TEST(ProcessRowIdentity, EqualityAndHashCoverEveryField) {
    ZQProcessInfo a = row(100, 1);
    a.memberPIDs = {42, 43};
    a.searchNames = {QStringLiteral("editor"), QStringLiteral("helper")};
    a.netBytesPerSec = 0.0;
    ZQProcessInfo b = a;
    // 0.0 and -0.0 compare equal but differ in their bits. A hash over the raw bytes would
    // separate them and break the rule that equal values hash alike.
    b.netBytesPerSec = -0.0;  // numerically equal
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    EXPECT_EQ(a.id(), 42);

    ZQProcessInfo lastField = a;
    lastField.netBytesPerSec = 1;
    ZQProcessInfo list = a;
    // Same PIDs in another order: the list is compared as a sequence, so this is a different
    // record.
    list.memberPIDs = {43, 42};
    ZQProcessInfo names = a;
    names.searchNames = {QStringLiteral("editor")};
    QSet<ZQProcessInfo> set{a, lastField, list, names, b};
    // Five records go in and four remain, because a and b are equal and collapse into one.
    EXPECT_EQ(set.size(), 4);

    ZQWatchedAppInfo w{QUuid::createUuid(), QStringLiteral("Editor"), QStringLiteral("Editor"), 42, {42, 43}, 1, 2, 3};
    ZQWatchedAppInfo same = w;
    EXPECT_EQ(w, same);
    EXPECT_EQ(qHash(w), qHash(same));
    // Flipping the flag, rather than setting a fixed value, guarantees a difference whatever its
    // default is.
    same.isRunning = !w.isRunning;
    EXPECT_NE(w, same);
    ZQWatchedAppInfo other = w;
    other.id = QUuid::createUuid();
    EXPECT_NE(w, other);
}

}  // namespace
