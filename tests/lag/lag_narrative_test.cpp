// The event builder (fields and culprits per trigger) and the told texts: headlines in several
// languages and time zones, and the clock.

#include "lag/LagNarrative.h"
#include "lag/support/LagTestSupport.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <cmath>

using namespace lagtest;

namespace {

using Level = MemoryPressureLevel;

// Checks the path from a trigger to the sentence a user reads, in two halves. makeEvent is given a
// trigger, a sample, app families and a swap growth, and its fields and culprit ranking are
// compared. Headlines are then resolved mostly from events built by hand, so combinations can be
// tried without going through the builder, while the rounding test runs the whole path. Texts
// depend on which Language object is alive when they are resolved, so each test creates one before
// asking for a headline. Times depend only on the zone passed in, which is this one unless a test
// says otherwise.
const QTimeZone kUTC(QByteArrayLiteral("UTC"));

// Eight families, given in no particular order.
std::vector<AppFamily> eight() {
    // CPU and footprint rank these differently: Code, cc1plus, Music by CPU, but Firefox, Code,
    // Slack by memory. A builder sorting by the wrong key therefore fails. cc1plus must stay ahead
    // of Music, since their tie at 35 is what shows that the sort is stable.
    return {family("Slack", 3, 900 * kMiB), family("Code", 62, 3 * kGiB / 2),  family("cc1plus", 35, 400 * kMiB, false),
            family("Firefox", 22, 4 * kGiB), family("Mail", 0, 600 * kMiB),      family("Music", 35, 200 * kMiB),
            family("sshd", 0.5, 10 * kMiB, false), family("Terminal", 1, 120 * kMiB)};
}

// Keeps the culprits' order, so one comparison checks the ranking and the cut to three together.
std::vector<QString> names(const LagEvent& event) {
    std::vector<QString> out;
    for (const LagCulprit& culprit : event.culprits) out.push_back(culprit.name);
    return out;
}

std::vector<QString> names(std::initializer_list<const char*> list) {
    std::vector<QString> out;
    for (const char* name : list) out.push_back(QString::fromUtf8(name));
    return out;
}

TEST(LagEventBuilder, CpuSpike) {
    // The sample's 97 differs from the trigger's average of 95, so a mix-up of cpuPercent and
    // avgCPU would show.
    const LagSample at12 = sample(12, 97, Level::warning, 1.5, 70);
    const LagEvent event = LagNarrative::makeEvent(LagTrigger::cpuSpike(95, 12), at12, eight(), 0.25);
    EXPECT_EQ(event.t, at12.t);
    EXPECT_EQ(event.kind, LagEventKind::cpuSpike);
    EXPECT_EQ(event.severity, 2);  // exactly 95
    EXPECT_EQ(event.cpuPercent, 97);
    EXPECT_EQ(event.pressure, Level::warning);
    EXPECT_EQ(event.swapUsedGB, 1.5);
    EXPECT_EQ(event.swapDeltaGB, 0.25);
    EXPECT_EQ(event.durationSeconds, 12);
    // avgCPU is optional, and an empty one compares unequal to 95.0, so this also proves that it
    // is set.
    EXPECT_EQ(event.avgCPU, 95.0);
    // By CPU; cc1plus and Music tie at 35 and keep the order they came in.
    EXPECT_EQ(names(event), names({"Code", "cc1plus", "Music"}));
    EXPECT_EQ(event.culprits[0], LagCulprit(eight()[1]));

    // Just under the limit of 95, severity drops to 1 although the sample itself reads 97: the
    // trigger's average decides. The empty family list must be accepted too.
    EXPECT_EQ(LagNarrative::makeEvent(LagTrigger::cpuSpike(94.9, 12), at12, {}, 0).severity, 1);
    // The same inputs give another id, so an id marks one event and can't be derived from its
    // content.
    EXPECT_NE(event.id, LagNarrative::makeEvent(LagTrigger::cpuSpike(95, 12), at12, eight(), 0.25).id);
}

TEST(LagEventBuilder, MemoryPressureAndSwapJump) {
    const LagSample warning = sample(0, 30, Level::warning, 6, 90);
    const LagEvent critical =
        LagNarrative::makeEvent(LagTrigger::memoryPressure(Level::critical), warning, eight(), 0.7);
    EXPECT_EQ(critical.kind, LagEventKind::memoryPressure);
    EXPECT_EQ(critical.severity, 2);
    EXPECT_EQ(critical.pressure, Level::critical);  // the trigger's level, not the sample's
    EXPECT_EQ(critical.swapDeltaGB, 0.7);
    EXPECT_EQ(critical.durationSeconds, 0);
    // Only the CPU trigger carries an average; here it must be empty, not zero.
    EXPECT_FALSE(critical.avgCPU);
    EXPECT_EQ(names(critical), names({"Firefox", "Code", "Slack"}));  // by footprint

    EXPECT_EQ(LagNarrative::makeEvent(LagTrigger::memoryPressure(Level::warning), warning, {}, 0).severity, 1);

    // The 9.0 is a decoy: it must not reach the event, because a swap jump brings its own growth
    // of 1.25.
    const LagEvent jump = LagNarrative::makeEvent(LagTrigger::swapJump(1.25), sample(0, 30, Level::critical, 6), eight(),
                                                  9.0);
    EXPECT_EQ(jump.kind, LagEventKind::swapJump);
    EXPECT_EQ(jump.swapDeltaGB, 1.25);  // its own growth, not the argument
    EXPECT_EQ(jump.severity, 2);         // from the sample's pressure
    EXPECT_EQ(jump.pressure, Level::critical);
    EXPECT_EQ(names(jump), names({"Firefox", "Code", "Slack"}));
    // The same growth of 1.25 under a warning sample gives 1, so the pressure sets the severity
    // and not the size of the jump.
    EXPECT_EQ(LagNarrative::makeEvent(LagTrigger::swapJump(1.25), warning, {}, 0).severity, 1);

    // With fewer than three families all are kept, still sorted: b with 2 MiB comes before a with
    // 1 MiB.
    const std::vector<AppFamily> two{family("a", 1, kMiB), family("b", 2, 2 * kMiB)};
    EXPECT_EQ(names(LagNarrative::makeEvent(LagTrigger::swapJump(1), warning, two, 0)), names({"b", "a"}));
}

struct HeadlineRow {
    const char* what;
    LagEvent event;
    const char* chinese;
    const char* english;
};

// Fills in what the rows share: 88 percent CPU, 3 GB of swap in use and 12.4 seconds, which the
// headlines show as 12. Without avgCPU a spike's headline falls back to the 88.
LagEvent told(LagEventKind kind, Level pressure, int64_t severity, double swapDelta, std::vector<LagCulprit> culprits,
              std::optional<double> avgCPU = std::nullopt) {
    return LagEvent(at(0), kind, severity, 88, pressure, 3, swapDelta, 12.4, std::move(culprits), avgCPU);
}

TEST(LagHeadlines, EveryKindInChineseAndEnglish) {
    const LagCulprit code(QStringLiteral("Code"), 1, 3, 61.6, 3 * kGiB / 2, true);
    // At 0.8 percent CPU this culprit is too idle to blame. Placed first, it makes the headline
    // name no app, even with Code second at 61.6.
    const LagCulprit idle(QStringLiteral("Mail"), 2, 1, 0.8, 300 * kMiB, true);
    const LagCulprit web(QStringLiteral("com.apple.WebKit"), 3, 4, 20, 2 * kGiB, false);
    // The name holds format placeholders and markup. If it were put into a template before the
    // last substitution, they would be filled or lost, so the row expects them back unchanged.
    const LagCulprit hostile(QStringLiteral("%@ <img src=x> %1$@ %.1f"), 4, 1, 50, kGiB, false);
    using enum LagEventKind;
    // The rows pin the edges: a swap growth of 0.5 adds the disk note to a memory warning, while
    // 0.49 and NaN don't. Severity 2 reads as red even when the pressure says warning. Sizes show
    // one decimal, so 1.24 becomes 1.2GB.
    const HeadlineRow rows[] = {
        {"spike", told(cpuSpike, Level::normal, 1, 2, {code}, 90.4),
         "09:05 卡顿：CPU 持续 12 秒满载（平均 90%），主要是 Code（CPU 62%）",
         "09:05 Slowdown: CPU fully loaded for 12\u00a0s (average 90%), mainly Code (CPU 62%)"},
        {"spike read without avgCPU", told(cpuSpike, Level::normal, 1, 0, {}),
         "09:05 卡顿：CPU 持续 12 秒满载（平均 88%），未能定位到具体应用",
         "09:05 Slowdown: CPU fully loaded for 12\u00a0s (average 88%), no specific app could be identified"},
        {"spike whose top culprit idles", told(cpuSpike, Level::normal, 1, 0, {idle, code}, 99),
         "09:05 卡顿：CPU 持续 12 秒满载（平均 99%），未能定位到具体应用",
         "09:05 Slowdown: CPU fully loaded for 12\u00a0s (average 99%), no specific app could be identified"},
        {"warning with swap note", told(memoryPressure, Level::warning, 1, 0.5, {web}),
         "09:05 内存吃紧：WebKit 网页进程 共 2.0GB，内存压力变黄，系统开始用硬盘当内存",
         "09:05 Memory tight: WebKit web content uses 2.0GB, memory pressure turned yellow, the system started "
         "using the disk as memory"},
        {"warning without culprits, 0.49", told(memoryPressure, Level::warning, 1, 0.49, {}),
         "09:05 内存吃紧：内存压力变黄", "09:05 Memory tight: memory pressure turned yellow"},
        {"critical", told(memoryPressure, Level::critical, 2, 0, {code}),
         "09:05 卡顿：Code 共 1.5GB，内存压力变红", "09:05 Slowdown: Code uses 1.5GB, memory pressure turned red"},
        {"severity 2 alone reads as red", told(memoryPressure, Level::warning, 2, std::nan(""), {}),
         "09:05 卡顿：内存压力变红", "09:05 Slowdown: memory pressure turned red"},
        {"swap jump", told(swapJump, Level::critical, 2, 1.24, {code}),
         "09:05 系统开始用硬盘当内存：几分钟内 Swap 增加 1.2GB，最占内存的是 Code 共 1.5GB",
         "09:05 The system started using the disk as memory: Swap grew by 1.2GB within a few minutes, the largest "
         "memory user is Code with 1.5GB"},
        {"swap jump alone", told(swapJump, Level::normal, 1, 3, {}),
         "09:05 系统开始用硬盘当内存：几分钟内 Swap 增加 3.0GB",
         "09:05 The system started using the disk as memory: Swap grew by 3.0GB within a few minutes"},
        {"a hostile name stays text", told(cpuSpike, Level::normal, 1, 0, {hostile}, 90),
         "09:05 卡顿：CPU 持续 12 秒满载（平均 90%），主要是 %@ <img src=x> %1$@ %.1f（CPU 50%）",
         "09:05 Slowdown: CPU fully loaded for 12\u00a0s (average 90%), mainly %@ <img src=x> %1$@ %.1f (CPU 50%)"},
    };
    {
        // The inner braces end this object before the English one is created, so the two languages
        // never overlap. The same events serve both passes, which shows that an event stores no
        // finished text.
        Language chinese(AppLanguage::zhHans);
        for (const auto& row : rows)
            EXPECT_EQ(row.event.headlineText(kUTC).resolved().toStdString(), row.chinese) << row.what;
    }
    Language english(AppLanguage::en);
    for (const auto& row : rows)
        EXPECT_EQ(row.event.headlineText(kUTC).resolved().toStdString(), row.english) << row.what;
}

// The culprit's line and the headline give one number for the same CPU share: exact halves go to
// the even neighbour in both.
TEST(LagHeadlines, TheCulpritsLineRoundsAsTheHeadlineDoes) {
    Language english(AppLanguage::en);
    // Rounding halves up would turn 36.5 into 37 and 2.5 into 3, so these two tell the rules
    // apart. 36.51 is past the half and goes up to 37.
    const std::pair<double, int> cases[] = {{36.5, 36}, {37.5, 38}, {2.5, 2}, {99.5, 100}, {36.51, 37}, {1.5, 2}};
    // Needs digits right after "CPU ", so it skips "CPU fully loaded" and the average of 95% and
    // finds just the culprit's share.
    const QRegularExpression percent(QStringLiteral("CPU ([0-9]+)%"));
    for (const auto& [cpu, shown] : cases) {
        const LagEvent event =
            LagNarrative::makeEvent(LagTrigger::cpuSpike(95, 12), sample(12, 97), {family("Code", cpu, kGiB)}, 0);
        ASSERT_EQ(event.culprits.size(), 1u);
        const QString headline = event.headlineText(kUTC).resolved();
        const QString summary = event.culprits[0].summary();
        const auto inHeadline = percent.globalMatch(headline);
        QStringList numbers;
        for (auto it = inHeadline; it.hasNext();) numbers << it.next().captured(1);
        // Must stop the test here, because last() may not be called on an empty list.
        ASSERT_FALSE(numbers.isEmpty()) << headline.toStdString();
        EXPECT_EQ(numbers.last(), QString::number(shown)) << cpu << ": " << headline.toStdString();
        EXPECT_EQ(percent.match(summary).captured(1), QString::number(shown)) << cpu << ": " << summary.toStdString();
    }
}

TEST(LagHeadlines, NumbersFollowTheLanguageButTheClockDoesNot) {
    // German turns 1.24 into "1,2" with a no-break space before GB, where the English headline has
    // "1.2GB".
    const LagEvent jump = told(LagEventKind::swapJump, Level::normal, 1, 1.24, {});
    Language german(AppLanguage::de);
    EXPECT_EQ(jump.headlineText(kUTC).resolved().toStdString(),
              "09:05 Das System nutzt jetzt die Festplatte als Arbeitsspeicher: Swap ist in wenigen Minuten um "
              "1,2\u00a0GB gewachsen");
    // Tokyo is nine hours ahead of UTC, so 09:05 becomes 18:05, still on a 24-hour clock under
    // German.
    const QTimeZone tokyo(QByteArrayLiteral("Asia/Tokyo"));
    // A system without time zone data gives an invalid zone; stopping here names that cause
    // instead of a wrong time.
    ASSERT_TRUE(tokyo.isValid());
    EXPECT_TRUE(jump.headlineText(tokyo).resolved().startsWith(QStringLiteral("18:05 ")));
}

TEST(LagClock, TwentyFourHoursInEveryLanguage) {
    const QTimeZone newYork(QByteArrayLiteral("America/New_York"));
    ASSERT_TRUE(newYork.isValid());
    for (const AppLanguage language : {AppLanguage::zhHans, AppLanguage::en, AppLanguage::ko, AppLanguage::fr}) {
        Language in(language);
        EXPECT_EQ(LagNarrative::clock(at(0), kUTC), QStringLiteral("09:05"));
        // 6 h 55 min after 09:05 is 16:00, an afternoon hour that a 12-hour clock would show as
        // 4:00.
        EXPECT_EQ(LagNarrative::clock(at(6 * 3600 + 55 * 60), kUTC), QStringLiteral("16:00"));
        EXPECT_EQ(LagNarrative::clock(at(0), newYork), QStringLiteral("04:05"));  // EST in March 1
        // 9 h 5 min before 09:05 is midnight, which must read 00:00, not 24:00 or 12:00.
        EXPECT_EQ(LagNarrative::clock(at(-9 * 3600 - 5 * 60), kUTC), QStringLiteral("00:00"));
    }
}

}  // namespace
