// The network tool's output: parsing captured runs and odd lines, the system-process rule, and the
// per-app ranking.

#include "processes/NettopParser.h"

#include <gtest/gtest.h>

#include <QFile>
#include <cmath>
#include <limits>

namespace {

QString fixture(const char* name) {
    QFile file(QStringLiteral(VANTORIX_FIXTURES "/nettop/") + QLatin1String(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return QString::fromUtf8(file.readAll());
}

const QString header = NettopParser::headerLine + QLatin1Char('\n');

TEST(NettopParse, CapturedRunYieldsTheSecondBlockOnly) {
    const std::vector<NettopRow> expected{
        {"launchd", 1, 0, 0},
        {"mDNSResponder", 312, 1520, 880},
        {"Safari", 4242, 30210, 4410},
        {"com.apple.WebKit.Networking", 4301, 812345, 20110},
        {"Slack Helper", 5120, 12000, 3000},
        {"Slack Helper (GPU)", 5121, 500, 100},
        // Unquoted "," in the name: the counts are the last two fields.
        {"Acme, Inc. Sync", 6060, 7000, 1000},
        {"idle-agent", 7007, 0, 0},
        {"syncd", 8080, 2048, 1024},
        // ".9090" (empty name), a line without its trailing comma and the truncated last line are
        // skipped; "Only In First Block" belongs to the first sample.
    };
    EXPECT_EQ(NettopParser::parse(fixture("two-samples.csv")), expected);
}

TEST(NettopParse, LinesOneByOne) {
    struct Case {
        const char* line;
        std::optional<NettopRow> row;
    };
    const Case cases[] = {
        {"a.b.c.12,1,2,", NettopRow{"a.b.c", 12, 1, 2}},      // splits at the last dot
        {"x.12,1,2,", NettopRow{"x", 12, 1, 2}},
        {"  x.12,1,2,  ", NettopRow{"x", 12, 1, 2}},          // the line is trimmed...
        {"x.12, 1,2,", std::nullopt},                         // ...its fields are not
        {"x.12,1,2,3,", NettopRow{"x", 12, 1, 2}},            // fields after the third are ignored
        {"x.12,1,", std::nullopt},                            // too few fields
        {"x.12,1,2", std::nullopt},                           // no trailing comma
        {"x12,1,2,", std::nullopt},                           // no dot
        {".12,1,2,", std::nullopt},                           // empty name
        {"x.,1,2,", std::nullopt},                            // empty PID
        {"x.2147483648,1,2,", std::nullopt},                  // PID out of range
        {"x.-7,1,2,", NettopRow{"x", -7, 1, 2}},              // a signed PID as printed
        {"x.12,-1,2,", std::nullopt},                         // negative count
        {"x.12,18446744073709551615,0,", NettopRow{"x", 12, std::numeric_limits<uint64_t>::max(), 0}},
        {"x.12,18446744073709551616,0,", std::nullopt},       // count out of range
        {"x.12,1e3,2,", std::nullopt},
        {"x.12,,2,", std::nullopt},
        {",bytes_in,bytes_out,", std::nullopt},               // a third header line is not a row
    };
    for (const Case& c : cases) {
        const auto rows = NettopParser::parse(header + QString::fromUtf8(c.line) + QLatin1Char('\n'));
        if (c.row) {
            EXPECT_EQ(rows, std::vector<NettopRow>{*c.row}) << c.line;
        } else {
            EXPECT_TRUE(rows.empty()) << c.line;
        }
    }
}

TEST(NettopParse, WithoutAHeaderNothingIsRead) {
    EXPECT_TRUE(NettopParser::parse(QString()).empty());
    EXPECT_TRUE(NettopParser::parse(QStringLiteral("x.12,1,2,\n")).empty());
    // A header with other columns is not the header.
    EXPECT_TRUE(NettopParser::parse(QStringLiteral(",bytes_in,bytes_out,rx_dupe,\nx.12,1,2,\n")).empty());
    // Blank lines around a header with surrounding blanks still count.
    EXPECT_EQ(NettopParser::parse(QStringLiteral("\n  ,bytes_in,bytes_out,  \n\nx.1,2,3,\n")),
              (std::vector<NettopRow>{{"x", 1, 2, 3}}));
}

TEST(NettopSystemProcess, Rule) {
    struct Case {
        const char* name;
        bool system;
    };
    const Case cases[] = {
        {"mDNSResponder", true},           // listed, though it does not end in "d"
        {"bird", true},
        {"com.apple.Safari", true},
        {"com.apple.", true},
        {"com.applex", false},
        {"cd", false},                     // two characters
        {"xyd", true},                     // three
        {"abcdefghijklmnopqrstuvwxyzabcded", true},   // 32
        {"abcdefghijklmnopqrstuvwxyzabcdeed", false}, // 33
        {"Syncd", false},                  // upper-case first letter
        {"sync d", false},                 // a space
        {"1syncd", false},
        {"syncD", false},
        {"élan-d", true},                  // a lower-case letter beyond ASCII
        {"sy\u0301d", true},               // a combining accent: three characters
        {"sync", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NettopParser::isSystemProcess(QString::fromUtf8(c.name)), c.system) << c.name;
}

TEST(NettopTopApps, CapturedRunRankedPerApp) {
    const auto rows = NettopParser::parse(fixture("two-samples.csv"));
    // The report's owner index names Safari's networking service (a system-looking name).
    const auto owners = [](int32_t pid) -> std::optional<QString> {
        if (pid == 4301) return QStringLiteral("Safari");
        return std::nullopt;
    };
    const auto apps = NettopParser::topApps(rows, 2.0, 50, owners);
    const std::vector<AppNetUsage> expected{
        {"Safari", (812345.0 + 30210) / 2, (20110.0 + 4410) / 2},
        {"Slack", 12500.0 / 2, 3100.0 / 2},
        {"Acme, Inc. Sync", 7000.0 / 2, 1000.0 / 2},
        // mDNSResponder (listed) and syncd (looks like a daemon) share the system bucket.
        {"#system-services", (1520.0 + 2048) / 2, (880.0 + 1024) / 2},
        // launchd and idle-agent moved no bytes.
    };
    EXPECT_EQ(apps, expected);
    EXPECT_EQ(NettopParser::topApps(rows, 2.0, 2, owners),
              (std::vector<AppNetUsage>{expected[0], expected[1]}));
}

TEST(NettopTopApps, OwnerNameWinsOverTheSystemBucket) {
    const std::vector<NettopRow> rows{{"trustd", 50, 100, 0}, {"trustd", 51, 100, 0}};
    const auto apps = NettopParser::topApps(rows, 1.0, 10, [](int32_t pid) -> std::optional<QString> {
        return pid == 50 ? std::optional<QString>(QStringLiteral("Mail")) : std::nullopt;
    });
    EXPECT_EQ(apps, (std::vector<AppNetUsage>{{"#system-services", 100, 0}, {"Mail", 100, 0}}));
}

TEST(NettopTopApps, EqualTotalsGoByName) {
    const std::vector<NettopRow> rows{{"zeta", 1, 10, 0}, {"Éclair", 2, 0, 10}, {"alpha", 3, 5, 5}};
    const auto apps = NettopParser::topApps(rows, 1.0, 10, {});
    ASSERT_EQ(apps.size(), 3u);
    EXPECT_EQ(apps[0].name, "alpha");
    EXPECT_EQ(apps[1].name, "zeta");
    EXPECT_EQ(apps[2].name, QString::fromUtf8("Éclair"));  // code points: "É" is above "z"
}

TEST(NettopTopApps, NothingForAnEmptyRequest) {
    const std::vector<NettopRow> rows{{"x", 1, 10, 10}};
    EXPECT_TRUE(NettopParser::topApps(rows, 1.0, 0, {}).empty());
    EXPECT_TRUE(NettopParser::topApps(rows, 0.0, 5, {}).empty());
    EXPECT_TRUE(NettopParser::topApps(rows, -1.0, 5, {}).empty());
    EXPECT_TRUE(NettopParser::topApps(rows, std::nan(""), 5, {}).empty());
    EXPECT_TRUE(NettopParser::topApps(rows, std::numeric_limits<double>::infinity(), 5, {}).empty());
    EXPECT_TRUE(NettopParser::topApps({}, 1.0, 5, {}).empty());
    EXPECT_TRUE(NettopParser::topApps({{"x", 1, 0, 0}}, 1.0, 5, {}).empty());
}

TEST(NettopDisplayText, OnlyTheSystemBucketIsLookedUp) {
    EXPECT_EQ(NettopParser::displayText(QStringLiteral("#system-services")),
              LocalizedText::key(QStringLiteral("macOS 系统服务")));
    for (const char* name : {"Safari", "com.apple.WebKit", "#unknown-process", "macOS 系统服务", ""})
        EXPECT_EQ(NettopParser::displayText(QString::fromUtf8(name)), LocalizedText::verbatim(QString::fromUtf8(name)))
            << name;
}

}  // namespace
