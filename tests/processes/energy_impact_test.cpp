// Per-app energy: the process-statistics tool's output, the per-app ranking, the sampling gate, the
// choice between measured and estimated lists and their texts.

#include "processes/EnergyImpact.h"

#include <gtest/gtest.h>

#include <QFile>

namespace {

// Reads the recorded tool output; the directory macro is a string literal joined to the path at
// compile time. The check is EXPECT because gtest's fatal ASSERT macros cannot be used in a
// function that returns a value. If the file is missing, the text is empty and the callers fail on
// their row checks.
QString capturedRun() {
    QFile file(QStringLiteral(VANTORIX_FIXTURES "/top/two-samples.txt"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return QString::fromUtf8(file.readAll());
}

// Two PIDs share one owner, so their rows must add up to a single entry. Other PIDs in the capture
// have no owner here and are named by their command.
const QHash<int32_t, QString> chromeOwners{{8120, QStringLiteral("Google Chrome")},
                                           {8123, QStringLiteral("Google Chrome")}};

// Wraps a map as the lookup callback. The map is captured by copy, so the callback does not depend
// on the caller's map staying alive.
EnergyImpact::OwnerNameForPID lookUp(const QHash<int32_t, QString>& owners) {
    return [owners](int32_t pid) -> std::optional<QString> {
        // Searching with constFind keeps a missing PID (nullopt) apart from one mapped to a blank
        // name; value() would return an empty string for both.
        if (const auto it = owners.constFind(pid); it != owners.constEnd()) return it.value();
        return std::nullopt;
    };
}

TEST(EnergyParseTop, CapturedRunYieldsTheLastSampleOnly) {
    const auto rows = EnergyImpact::parseTop(capturedRun());
    // Parsing neither ranks nor merges: the rows keep the tool's order, launchd stays with 0.0,
    // and the cut-off "Google Chrome He" is left as it was printed.
    const std::vector<EnergyRow> last{
        {412, "WindowServer", 12.8},
        {8123, "Google Chrome He", 9.6},
        {8120, "Google Chrome", 4.1},
        {812, "Code Helper (Renderer)", 3.4},
        {377, "coreaudiod", 2.0},
        {1, "launchd", 0.0},
        {9001, "top", 1.9},
        {5555, "Spotify", 0.75},
        {5556, "Spotify Helper", 0.5},
        {6000, "Preview", 0.9},
        // kernel_task (PID 0) gives no row, nor does the truncated last line; "Only First" is in
        // the first sample.
    };
    EXPECT_EQ(rows, last);
}

// A header is recognised by its whole words: PID first and POWER last, in capitals, with any
// blanks between and around them. COMMAND may be absent.
TEST(EnergyParseTop, HeaderLines) {
    struct Case {
        const char* header;
        bool isHeader;
    };
    const Case cases[] = {
        {"PID COMMAND POWER", true},
        {"PID\t\tCOMMAND   \t POWER", true},
        {"  PID COMMAND POWER  ", true},
        {"PID POWER", true},
        {"pid command power", false},
        {"COMMAND PID POWER", false},
        {"PID COMMAND POWER%", false},
        {"PID COMMAND", false},
    };
    for (const Case& c : cases) {
        // The same valid row follows each header, so one row or none shows directly whether the
        // header was accepted.
        const QString text = QString::fromUtf8(c.header) + QStringLiteral("\n42 app 1.5\n");
        EXPECT_EQ(EnergyImpact::parseTop(text).size(), c.isHeader ? 1u : 0u) << c.header;
    }
}

// The first word is the PID, the last the power, and everything between is the command, with runs
// of blanks reduced to one space. The PID must be positive and fit 32 bits, so 2147483648, one
// past the maximum, is dropped. The power must be finite and not negative.
TEST(EnergyParseTop, Rows) {
    struct Case {
        const char* line;
        std::optional<EnergyRow> row;
    };
    const Case cases[] = {
        {"812  Code   Helper \t (Renderer)  3.4", EnergyRow{812, "Code Helper (Renderer)", 3.4}},
        {"7 app 0", EnergyRow{7, "app", 0.0}},
        {"+7 app 1e1", EnergyRow{7, "app", 10.0}},
        {"0 kernel_task 5.0", std::nullopt},
        {"-3 app 5.0", std::nullopt},
        {"3 app inf", std::nullopt},
        {"3 app nan", std::nullopt},
        {"3 app -1.0", std::nullopt},
        {"3 app 1,5", std::nullopt},   // never the locale's decimal comma
        {"3 app", std::nullopt},
        {"3x app 1.0", std::nullopt},
        {"2147483648 app 1.0", std::nullopt},
        {"   ", std::nullopt},
    };
    for (const Case& c : cases) {
        // The row has no newline after it, so this also shows that an unterminated last line is
        // parsed if it is complete.
        const auto rows = EnergyImpact::parseTop(QStringLiteral("PID COMMAND POWER\n") + QString::fromUtf8(c.line));
        if (c.row) {
            EXPECT_EQ(rows, std::vector<EnergyRow>{*c.row}) << c.line;
        } else {
            EXPECT_TRUE(rows.empty()) << c.line;
        }
    }
}

TEST(EnergyParseTop, EveryNewlineKindSeparatesLines) {
    // The separators are CRLF, CR, U+2028, U+0085, U+2029 and vertical tab, one before each of the
    // six rows. The literal is split after \x0b because a hex escape takes every hex digit that
    // follows and would swallow the 6.
    const QString text = QStringLiteral("PID COMMAND POWER\r\n1 a 1\r2 b 2\u20283 c 3\u00854 d 4\u20295 e 5\x0b" "6 f 6");
    EXPECT_EQ(EnergyImpact::parseTop(text).size(), 6u);
    // Rows without a header before them are ignored, however well formed they are.
    EXPECT_TRUE(EnergyImpact::parseTop(QStringLiteral("1 a 1\n2 b 2\n")).empty());
}

TEST(EnergyTopApps, CapturedRunRankedPerApp) {
    const auto rows = EnergyImpact::parseTop(capturedRun());
    // WindowServer, launchd and top are excluded, coreaudiod is a daemon, Preview stays under 1.0.
    const std::vector<AppEnergyUse> expected{
        {"Google Chrome", 9.6 + 4.1}, {"Code", 3.4}, {"Spotify", 1.25}};
    EXPECT_EQ(EnergyImpact::topApps(rows, lookUp(chromeOwners), 10), expected);
    EXPECT_EQ(EnergyImpact::topApps(rows, lookUp(chromeOwners), 2),
              (std::vector<AppEnergyUse>{expected[0], expected[1]}));
    // A limit of zero gives an empty list, not an unlimited one.
    EXPECT_TRUE(EnergyImpact::topApps(rows, lookUp(chromeOwners), 0).empty());
}

// The limit of 1.0 applies after adding up an app's rows. 0.6 + 0.5 passes although neither row
// would alone, 0.4 + 0.5 is dropped, and 0.5 + 0.5 passes because exactly 1.0 is enough.
TEST(EnergyTopApps, ThresholdOnTheSumPerApp) {
    const QHash<int32_t, QString> owners{{100, QStringLiteral("A")}, {101, QStringLiteral("A")}};
    struct Case {
        double first, second;
        std::optional<double> total;
    };
    const Case cases[] = {{0.6, 0.5, 1.1}, {0.4, 0.5, std::nullopt}, {0.5, 0.5, 1.0}};
    for (const Case& c : cases) {
        const auto apps = EnergyImpact::topApps({{100, "x", c.first}, {101, "y", c.second}}, lookUp(owners), 3);
        if (c.total) {
            ASSERT_EQ(apps.size(), 1u) << c.first << "+" << c.second;
            EXPECT_EQ(apps[0].name, "A");
            EXPECT_DOUBLE_EQ(apps[0].impact, *c.total);
        } else {
            EXPECT_TRUE(apps.empty()) << c.first << "+" << c.second;
        }
    }
}

TEST(EnergyTopApps, OwnerNamesBeforeExclusions) {
    // Two rows with the same command and power, so only the owner map can explain why one
    // survives.
    const std::vector<EnergyRow> rows{{412, "WindowServer", 5}, {413, "WindowServer", 5}, {500, "Mail", 2}};
    // Named by the owner map, WindowServer counts; unnamed, it is dropped. A blank owner name falls
    // back to the command; a name with blanks around it is trimmed.
    const QHash<int32_t, QString> owners{{412, QStringLiteral(" B ")}, {500, QStringLiteral("  ")}};
    EXPECT_EQ(EnergyImpact::topApps(rows, lookUp(owners), 5),
              (std::vector<AppEnergyUse>{{"B", 5}, {"Mail", 2}}));
}

TEST(EnergyTopApps, EqualTotalsByNameAndTheLargestFirst) {
    const std::vector<EnergyRow> rows{{1, "b", 2}, {2, "a", 2}, {3, "e", 9}, {4, "c", 5}, {5, "Z", 2}};
    // With an empty lookup the commands serve as names. Three apps tie at 2 for the last place,
    // and "Z" gets it because capitals sort before lowercase letters.
    EXPECT_EQ(EnergyImpact::topApps(rows, {}, 3), (std::vector<AppEnergyUse>{{"e", 9}, {"c", 5}, {"Z", 2}}));
    EXPECT_EQ(EnergyImpact::topApps(rows, {}, 5).back(), (AppEnergyUse{"b", 2}));
}

TEST(EnergyGate, ShouldSample) {
    // A fixed time keeps the results independent of the machine's clock.
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(1700000000000, Qt::UTC);
    struct Case {
        bool onBattery, uiVisible;
        // Time since the last sample; nullopt means there was none, and a negative value puts it
        // after now.
        std::optional<qint64> lastAgoMs;
        bool expected;
    };
    // Sampling needs battery power and a visible UI at once; elapsed time matters only then. The
    // default interval is 60 seconds, and exactly 60,000 ms is already enough.
    const Case cases[] = {
        {true, true, std::nullopt, true},
        {true, true, 59'900, false},
        {true, true, 60'000, true},
        {true, true, 3'600'000, true},
        {true, true, -5'000, true},  // in the future: the clock went back
        {true, true, 0, false},
        {false, true, std::nullopt, false},
        {false, true, 3'600'000, false},
        {true, false, std::nullopt, false},
        {false, false, 3'600'000, false},
    };
    for (const Case& c : cases) {
        std::optional<QDateTime> last;
        // Negating turns an age into a past time; -5,000 therefore lands five seconds in the
        // future.
        if (c.lastAgoMs) last = now.addMSecs(-*c.lastAgoMs);
        EXPECT_EQ(EnergyImpact::shouldSample(c.onBattery, c.uiVisible, last, now), c.expected)
            << c.onBattery << c.uiVisible << (c.lastAgoMs ? *c.lastAgoMs : -1);
    }
    // The last argument replaces the default interval, in seconds; ten seconds would be too soon
    // under the default.
    EXPECT_TRUE(EnergyImpact::shouldSample(true, true, now.addSecs(-10), now, 10));
}

// An absent and an empty measurement both lead to the estimate. The choice keeps only the names,
// in their given order, and with no data at all it is still marked as estimated.
TEST(EnergyChoose, MeasuredOnlyWhenItHasEntries) {
    const std::vector<EnergyConsumer> estimate{{"Xcode", 80}, {"Music", 12}};
    EXPECT_EQ(EnergyImpact::choose(std::vector<AppEnergyUse>{{"Chrome", 9}, {"Code", 3}}, estimate),
              (EnergyChoice{{"Chrome", "Code"}, EnergySource::measured}));
    EXPECT_EQ(EnergyImpact::choose(std::vector<AppEnergyUse>{}, estimate),
              (EnergyChoice{{"Xcode", "Music"}, EnergySource::estimated}));
    EXPECT_EQ(EnergyImpact::choose(std::nullopt, estimate), (EnergyChoice{{"Xcode", "Music"}, EnergySource::estimated}));
    EXPECT_EQ(EnergyImpact::choose(std::nullopt, {}), (EnergyChoice{{}, EnergySource::estimated}));
}

// The name is trimmed before it goes into the text, and a blank or absent one gives no headline.
// The Chinese strings are the lookup keys, so they must match the code character for character.
TEST(EnergyTexts, HeadlineAndNote) {
    EXPECT_EQ(EnergyImpact::headlineText(QStringLiteral("  Chrome \n"), EnergySource::measured),
              LocalizedText::key(QStringLiteral("最耗电的应用：%@"), {LocalizedArg::string(QStringLiteral("Chrome"))}));
    EXPECT_EQ(EnergyImpact::headlineText(QStringLiteral("Xcode"), EnergySource::estimated),
              LocalizedText::key(QStringLiteral("可能比较耗电：%@"), {LocalizedArg::string(QStringLiteral("Xcode"))}));
    EXPECT_EQ(EnergyImpact::headlineText(QStringLiteral(" \t "), EnergySource::measured), std::nullopt);
    EXPECT_EQ(EnergyImpact::headlineText(std::nullopt, EnergySource::estimated), std::nullopt);
    EXPECT_EQ(EnergyImpact::sourceNote(EnergySource::measured),
              LocalizedText::key(QStringLiteral("根据系统统计的耗电情况，使用电池时每分钟更新")));
    EXPECT_EQ(EnergyImpact::sourceNote(EnergySource::estimated), LocalizedText::key(QStringLiteral("按 CPU 占用估算，仅供参考")));
}

// Absent means the output held no usable row; empty means rows were read but no app qualified.
// EnergyImpact::choose answers both with the estimate.
TEST(EnergySampler, ToolOutputToResult) {
    // No row at all is absent, not empty.
    EXPECT_EQ(EnergySampler::resultFromOutput(QStringLiteral("Processes: 3 total\n"), chromeOwners), std::nullopt);
    EXPECT_EQ(EnergySampler::resultFromOutput(QStringLiteral("PID COMMAND POWER\n"), chromeOwners), std::nullopt);
    // Rows that all fall away give an empty list.
    EXPECT_EQ(EnergySampler::resultFromOutput(QStringLiteral("PID COMMAND POWER\n3 Preview 0.2\n"), chromeOwners),
              std::vector<AppEnergyUse>{});
    // Three entries by default; the owner map is looked up, never climbed.
    const auto result = EnergySampler::resultFromOutput(capturedRun(), chromeOwners);
    // Fatal, since the lines below dereference the result.
    ASSERT_TRUE(result);
    EXPECT_EQ(result->size(), 3u);
    EXPECT_EQ(result->front(), (AppEnergyUse{"Google Chrome", 9.6 + 4.1}));
}

// Linux yields an absent result, not an empty list, which leads the choice to the estimate.
TEST(EnergySampler, NoMeasurementOnLinux) {
    EXPECT_EQ(EnergySampler::sample(chromeOwners), std::nullopt);
}

}  // namespace
