// The history section: its exact layout, the chart's points and segments, coverage, range labels
// and the event rows.

#include "report/HtmlEscape.h"
#include "report/TimelineReport.h"
#include "report/support/ReportFixtures.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <QRegularExpression>
#include <cmath>
#include <limits>

using namespace report_testing;
using TimelineReport::ChartPoint;

namespace {

// A local time on the one day, 14 December 2026, that most of these tests share.
QDateTime at(int hour, int minute = 0) { return local(2026, 12, 14, hour, minute); }

TimelineChartBucket bucket(const QDateTime& start, const QDateTime& end, double avg, double max) {
    return TimelineChartBucket(start, end, avg, max, MemoryPressureLevel::normal, 0, 50, 1, 60);
}

// 10:00 to 11:40 (6000 s), so 6 s is one unit of x.
TimelineSnapshot hundredMinutes() {
    TimelineSnapshot snapshot;
    snapshot.interval = DateInterval(at(10), at(11, 40));
    return snapshot;
}

}  // namespace

// Compares the whole fragment as one string, so a change in spacing, attribute order or line
// breaks fails it as surely as a change in wording.
TEST(HistorySection, FragmentLayoutIsExact) {
    LanguageScope zh(AppLanguage::zhHans);
    TimelineSnapshot snapshot = hundredMinutes();
    // The chart is 1000 units wide and y runs down from 0 at 100 % to 180 at 0 %. Thirty minutes
    // are 1800 of 6000 s, so the lines end at x = 300; the average of 50 lies at y = 90 and the
    // peak of 75 at y = 45.
    snapshot.buckets = {bucket(at(10), at(10, 30), 50, 75)};
    snapshot.coverage = {DateInterval(at(10), at(10, 30))};
    // The share comes from this figure and not from the coverage list: 2250 of 6000 s is 37.5 %,
    // while the interval above spans 1800 s and would give 30 %.
    snapshot.coveredSeconds = 2250;
    // A swap jump counts towards the memory total in the summary line, not the lag total. It has
    // no culprits, so its last cell is empty.
    const LagEvent event(at(10, 5), LagEventKind::swapJump, 1, 20, MemoryPressureLevel::normal, 3, 1.5, 0, {});
    snapshot.events = {event};
    const QString expected = QStringLiteral(
        "<section class=\"section historical-timeline\">\n"
        "  <h2>历史诊断报告</h2>\n"
        "  <p>时间范围：2026年12月14日 10:00 – 2026年12月14日 11:40</p>\n"
        "  <p>卡顿 0 次 · 内存吃紧 1 次 · 采集覆盖 37.5%</p>\n"
        "  <p>未采集的时段不代表正常运行</p>\n"
        "  <svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 -4 1000 188\" role=\"img\" aria-label=\"CPU 平均占用 / CPU 峰值\" "
        "style=\"width:100%;height:190px;background:#f5f6f8\">"
        "<polyline points=\"0.00,45.00 300.00,45.00\" fill=\"none\" stroke=\"#8b6ccf\" stroke-width=\"1\"/>"
        "<polyline points=\"0.00,90.00 300.00,90.00\" fill=\"none\" stroke=\"#16a0bd\" stroke-width=\"2\"/></svg>\n"
        "  <p>CPU 平均占用 / CPU 峰值</p>\n"
        "  <h3>事件（最新在前）</h3>\n"
        "  <table><tbody><tr><td>2026年12月14日 10:05:00</td><td>10:05 系统开始用硬盘当内存：几分钟内 Swap 增加 1.5GB</td><td></td></tr>"
        "</tbody></table>\n"
        "</section>");
    EXPECT_EQ(TimelineReport::section(snapshot), expected);

    // A storage error adds the alert right after the note, on the same line.
    snapshot.storageError = true;
    EXPECT_TRUE(TimelineReport::section(snapshot).contains(
        QStringLiteral("<p>未采集的时段不代表正常运行</p><p role=\"alert\">部分历史记录无法读取，已保留原始文件。</p>\n  <svg ")));
    // One that stops saving is named for what it is.
    snapshot.saveFailure = HistorySaveFailure::noSpace;
    // `storageError` is still set here, so the save failure must get its own alert text even when
    // both are present.
    EXPECT_TRUE(TimelineReport::section(snapshot).contains(
        QStringLiteral("<p role=\"alert\">磁盘已满，卡顿历史暂存在内存中，腾出空间后会自动保存。</p>")));
}

// The chart and the table keep their elements without children, and the summary shows zeros, so
// the section has the same shape with or without data.
TEST(HistorySection, EmptySnapshotDrawsNothing) {
    LanguageScope zh(AppLanguage::zhHans);
    const QString fragment = TimelineReport::section(hundredMinutes());
    EXPECT_TRUE(fragment.contains(QStringLiteral("background:#f5f6f8\"></svg>")));
    EXPECT_TRUE(fragment.contains(QStringLiteral("<table><tbody></tbody></table>")));
    EXPECT_TRUE(fragment.contains(QStringLiteral("卡顿 0 次 · 内存吃紧 0 次 · 采集覆盖 0.0%")));
    EXPECT_FALSE(fragment.contains(QStringLiteral("role=\"alert\"")));
}

// Checks the geometry without the markup. A bucket yields a point at each end of the part of it
// that lies inside both the range and a covered interval; where nothing is left, it yields none.
TEST(HistorySection, ChartPointsAndSegments) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        DateInterval interval;
        std::vector<TimelineChartBucket> buckets;
        std::vector<DateInterval> coverage;
        // One inner list per segment, each point being x, average y, peak y and segment number. An
        // average of 40 gives 180 × 0.6 = 108.
        std::vector<std::vector<ChartPoint>> expected;
    };
    const DateInterval range(at(10), at(11, 40));
    // Two cases to trace: the bucket from 9:50 to 10:05 keeps only its last 300 s, so it runs from
    // x = 0 to 50. In the gap case coverage stops at 10:03 and resumes at 10:06, so one ten-minute
    // bucket becomes two segments, 0 to 30 and 60 to 100. Touching buckets in one covered stretch
    // share an x instead, which draws the step as a vertical edge.
    const Case cases[] = {
        {"zero-length range", DateInterval(at(10), at(10)), {bucket(at(9), at(11), 50, 60)},
         {DateInterval(at(9), at(11))}, {}},
        {"values beyond 0...100 and NaN", range,
         {bucket(at(10), at(10, 1), 120, 100), bucket(at(10, 1), at(10, 2), -5, nan)},
         {DateInterval(at(10), at(10, 2))},
         {{{0, 0, 0, 0}, {10, 0, 0, 0}, {10, 180, 180, 0}, {20, 180, 180, 0}}}},
        {"a coverage gap inside one bucket", range, {bucket(at(10), at(10, 10), 50, 100)},
         {DateInterval(at(9), at(10, 3)), DateInterval(at(10, 6), at(10, 20))},
         {{{0, 90, 0, 0}, {30, 90, 0, 0}}, {{60, 90, 0, 1}, {100, 90, 0, 1}}}},
        {"a bucket before the range is cut at its start", range, {bucket(at(9, 50), at(10, 5), 0, 0)},
         {DateInterval(at(9), at(12))}, {{{0, 180, 180, 0}, {50, 180, 180, 0}}}},
        {"a bucket without coverage", range,
         {bucket(at(10), at(10, 5), 90, 95), bucket(at(10, 5), at(10, 10), 40, 50)},
         {DateInterval(at(10, 5), at(10, 10))}, {{{50, 108, 90, 0}, {100, 108, 90, 0}}}},
        {"steps inside one covered stretch join", range,
         {bucket(at(10), at(10, 1), 0, 0), bucket(at(10, 1), at(10, 2), 100, 100)}, {DateInterval(at(10), at(11))},
         {{{0, 180, 180, 0}, {10, 180, 180, 0}, {10, 0, 0, 0}, {20, 0, 0, 0}}}},
        {"a bucket past the range end is cut there", range, {bucket(at(11, 30), at(12), 50, 50)},
         {DateInterval(at(10), at(12))}, {{{900, 90, 90, 0}, {1000, 90, 90, 0}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TimelineSnapshot snapshot;
        snapshot.interval = c.interval;
        snapshot.buckets = c.buckets;
        snapshot.coverage = c.coverage;
        const auto segments = TimelineReport::segments(snapshot);
        // The sizes are asserted, not just expected, because the loops below index `c.expected`
        // with the same counters and would run past its end.
        ASSERT_EQ(segments.size(), c.expected.size());
        for (size_t i = 0; i < segments.size(); ++i) {
            ASSERT_EQ(segments[i].size(), c.expected[i].size()) << "segment " << i;
            for (size_t k = 0; k < segments[i].size(); ++k) {
                EXPECT_NEAR(segments[i][k].x, c.expected[i][k].x, 1e-9) << i << "/" << k;
                EXPECT_NEAR(segments[i][k].average, c.expected[i][k].average, 1e-9) << i << "/" << k;
                EXPECT_NEAR(segments[i][k].peak, c.expected[i][k].peak, 1e-9) << i << "/" << k;
                EXPECT_EQ(segments[i][k].segment, c.expected[i][k].segment) << i << "/" << k;
            }
        }
    }
}

TEST(HistorySection, CoverageShare) {
    const DateInterval range(at(10), at(11, 40));
    EXPECT_EQ(TimelineReport::coverageText(2250, range), QStringLiteral("37.5%"));
    // The share is held between 0 and 100 %: more seconds than the range has gives 100, while a
    // negative or NaN count gives 0.
    EXPECT_EQ(TimelineReport::coverageText(1e9, range), QStringLiteral("100.0%"));
    EXPECT_EQ(TimelineReport::coverageText(-5, range), QStringLiteral("0.0%"));
    EXPECT_EQ(TimelineReport::coverageText(std::nan(""), range), QStringLiteral("0.0%"));
    EXPECT_EQ(TimelineReport::coverageText(0.5, DateInterval(at(10), at(10))), QStringLiteral("50.0%"));  // divisor 1
}

// An end at midnight is shown as the minute before, so a range up to 14 December 00:00 reads as
// ending on the 13th at 23:59 and does not name a day it has no part of. An end at another time,
// such as 17:30, is shown as it is.
TEST(HistorySection, RangeLabels) {
    struct Case {
        AppLanguage language;
        DateInterval interval;
        const char* expected;
    };
    const Case cases[] = {
        {AppLanguage::zhHans, DateInterval(local(2026, 12, 11), local(2026, 12, 14)),
         "2026年12月11日 00:00 – 2026年12月13日 23:59"},
        {AppLanguage::en, DateInterval(local(2026, 12, 11), local(2026, 12, 14)), "Dec 11, 2026, 12:00 AM – Dec 13, 2026, 11:59 PM"},
        {AppLanguage::de, DateInterval(local(2026, 3, 1, 9, 5), local(2026, 3, 2, 17, 30)), "01.03.2026, 09:05 – 02.03.2026, 17:30"},
        {AppLanguage::ja, DateInterval(local(2026, 3, 1, 9, 5), local(2026, 3, 2, 17, 30)), "2026/03/01 9:05 – 2026/03/02 17:30"},
        {AppLanguage::ko, DateInterval(local(2026, 3, 1, 9, 5), local(2026, 3, 2, 17, 30)), "2026. 3. 1. 오전 9:05 – 2026. 3. 2. 오후 5:30"},
        // A zero-length range at midnight keeps its end.
        {AppLanguage::zhHans, DateInterval(local(2026, 12, 11), local(2026, 12, 11)), "2026年12月11日 00:00 – 2026年12月11日 00:00"},
    };
    for (const Case& c : cases) {
        LanguageScope scope(c.language);
        EXPECT_EQ(TimelineReport::rangeLabel(c.interval), QString::fromUtf8(c.expected)) << c.expected;
    }
}

TEST(HistorySection, DatesStayGregorianWithAsciiDigitsInAnyUserLocale) {
    // The default locale is shared by the whole process, so it is saved here and put back at the
    // end. The checks in between are EXPECTs, which do not return early and so cannot skip that.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::Arabic, QLocale::Egypt));
    const QLocale::Language languages[] = {QLocale::Persian, QLocale::Thai, QLocale::Arabic};
    for (const auto language : languages) {
        QLocale::setDefault(QLocale(language));
        for (const AppLanguage app : {AppLanguage::zhHans, AppLanguage::en, AppLanguage::fr, AppLanguage::pt}) {
            LanguageScope scope(app);
            const QString label = TimelineReport::rangeLabel(DateInterval(local(2026, 12, 11), local(2026, 12, 14)));
            // Narrower than its name: it matches the Arabic and Persian digits, with the
            // characters between them, and the Thai digits. Chinese date characters and the dash
            // between the two dates are allowed.
            static const QRegularExpression nonAscii(QStringLiteral("[\\x{0660}-\\x{06F9}\\x{0E50}-\\x{0E59}]"));
            EXPECT_FALSE(label.contains(nonAscii)) << label.toStdString();
            // Catches another calendar: the same year is 2569 in the Thai Buddhist count and 1405
            // in the Persian one.
            EXPECT_TRUE(label.contains(QStringLiteral("2026"))) << label.toStdString();
        }
    }
    QLocale::setDefault(previous);
}

TEST(HistorySection, EventRowsNewestFirstAndEscaped) {
    LanguageScope zh(AppLanguage::zhHans);
    TimelineSnapshot snapshot = hundredMinutes();
    // A name that already holds an entity shows it literally: its ampersand is escaped first.
    const LagCulprit entity(QStringLiteral("a&lt;b"), 7, 1, 55, 1048576, false);
    // Given oldest first, so the order checked below has to come from the section itself.
    snapshot.events = {
        LagEvent(at(10, 1), LagEventKind::cpuSpike, 1, 90, MemoryPressureLevel::normal, 0, 0, 30, {entity}, 91.0),
        LagEvent(at(10, 2), LagEventKind::memoryPressure, 1, 30, MemoryPressureLevel::warning, 1, 0, 0, {}),
    };
    const QString fragment = TimelineReport::section(snapshot);
    const qsizetype newer = fragment.indexOf(QStringLiteral("<td>2026年12月14日 10:02:00</td>"));
    const qsizetype older = fragment.indexOf(QStringLiteral("<td>2026年12月14日 10:01:00</td>"));
    // `indexOf` gives -1 for a missing row, and this one condition fails whichever of the two is
    // absent.
    EXPECT_TRUE(newer > 0 && newer < older);
    EXPECT_TRUE(fragment.contains(QStringLiteral("内存压力变黄</td><td></td></tr>")));
    // The name appears twice, in the event's sentence and in the culprit cell, and both must be
    // escaped. The 1048576 bytes read as 1MB.
    EXPECT_TRUE(fragment.contains(QStringLiteral("主要是 a&amp;lt;b（CPU 55%）</td><td>a&amp;lt;b 共 1MB · CPU 55%</td></tr>")));
    // The name as given would show as "a<b" in a browser, which is a different name.
    EXPECT_FALSE(fragment.contains(QStringLiteral("a&lt;b")));
}

// Puts NaN and both infinities into the event, culprit, bucket and coverage numbers at once, since
// each reaches the text by its own path.
TEST(HistorySection, UnmeasuredEventNumbersAreNeverWrittenAsNanOrInfinity) {
    LanguageScope zh(AppLanguage::zhHans);
    const double inf = std::numeric_limits<double>::infinity();
    TimelineSnapshot snapshot = hundredMinutes();
    snapshot.events = {
        LagEvent(at(10, 1), LagEventKind::cpuSpike, 1, std::nan(""), MemoryPressureLevel::normal, 0, 0, inf,
                 {LagCulprit(QStringLiteral("x"), 1, 1, inf, 0, false)}, std::nan("")),
        LagEvent(at(10, 2), LagEventKind::swapJump, 1, 10, MemoryPressureLevel::normal, inf, -inf, 0, {}),
    };
    snapshot.buckets = {bucket(at(10), at(10, 5), std::nan(""), inf)};
    snapshot.coverage = {DateInterval(at(10), at(10, 5))};
    snapshot.coveredSeconds = inf;
    const QString fragment = TimelineReport::section(snapshot);
    // The word boundaries leave longer words that merely contain these letters alone.
    static const QRegularExpression nonFinite(QStringLiteral("\\b(nan|inf)\\b"), QRegularExpression::CaseInsensitiveOption);
    EXPECT_FALSE(fragment.contains(nonFinite)) << fragment.toStdString();
    // Here both non-finite numbers fall back to 0, whereas in the chart and the coverage share
    // below infinity is clamped to the top, 100 %.
    EXPECT_TRUE(fragment.contains(QStringLiteral("CPU 持续 0 秒满载（平均 0%）")));
    EXPECT_TRUE(fragment.contains(QStringLiteral("<polyline points=\"0.00,0.00 50.00,0.00\"")));     // peak: infinity is 100 %
    EXPECT_TRUE(fragment.contains(QStringLiteral("<polyline points=\"0.00,180.00 50.00,180.00\"")));  // average: NaN is 0 %
    EXPECT_TRUE(fragment.contains(QStringLiteral("采集覆盖 100.0%")));
}
