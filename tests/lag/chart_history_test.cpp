// Minute and chart buckets with their JSON form, chart aggregation and thinning, coverage, day keys
// and the archive's files: names, round trips and damaged files.

#include "lag/HistoryArchiveFiles.h"
#include "lag/HistoryTime.h"
#include "lag/TimelineHistoryArchive.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <cmath>
#include <limits>

namespace {

using Archive = TimelineHistoryArchive;
constexpr auto normal = MemoryPressureLevel::normal;
constexpr auto warning = MemoryPressureLevel::warning;
constexpr auto critical = MemoryPressureLevel::critical;

// Built in UTC, so no expectation depends on the time zone of the machine running the tests.
QDateTime utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), QTimeZone::utc());
}
// Dereferences the result without a check, so it may only be given seconds that fromSeconds can
// turn into a date.
QDateTime at(double seconds) { return *HistoryTime::fromSeconds(seconds); }

// Uses one CPU figure for both average and maximum and treats the whole span as covered, so a
// chart of 1 minute has 60 covered seconds.
TimelineChartBucket chart(QDateTime start, double minutes, int64_t count, double cpuAvg, double swap = 0,
                          double mem = 0, MemoryPressureLevel pressure = normal) {
    return TimelineChartBucket(start, HistoryTime::plusSeconds(start, minutes * 60), cpuAvg, cpuAvg, pressure, swap,
                               mem, count, minutes * 60);
}

// The maximum is set 5 above the average, which keeps the two fields distinguishable after a round
// trip.
MinuteBucket minute(QDateTime start, double cpu = 10) { return MinuteBucket(start, cpu, cpu + 5, normal, 0.5, 40); }

// A complete, valid object; the failing cases each damage one key of a copy.
QJsonObject minuteObject() {
    return QJsonObject{{"start", 1710000000}, {"cpuAvg", 12.5}, {"cpuMax", 31}, {"pressure", 1},
                       {"swapUsedGB", 0.75}, {"memUsedPercent", 63.2}};
}

// ---- buckets ----

TEST(MinuteBucket, DecodingIsStrict) {
    EXPECT_EQ(MinuteBucket::fromJson(minuteObject()),
              MinuteBucket(at(1710000000), 12.5, 31, normal, 0.75, 63.2));
    QJsonObject extra = minuteObject();
    extra.insert("note", "ignored");
    EXPECT_TRUE(MinuteBucket::fromJson(extra));

    // An Undefined value stands for removing the key. The others keep the key with a wrong type, a
    // pressure outside 0 to 2 or with a fraction, or a start time that no date can hold.
    const std::vector<std::pair<const char*, QJsonValue>> bad{
        {"memUsedPercent", QJsonValue::Undefined}, {"pressure", 3},       {"pressure", "1"},
        {"pressure", 1.5},                         {"cpuAvg", QJsonValue::Null}, {"start", "2024-03-09"},
        {"start", 1e300},                          {"swapUsedGB", true}};
    for (const auto& [key, value] : bad) {
        // Starts from a fresh valid object each time, so a refusal can come only from the one key
        // changed.
        QJsonObject object = minuteObject();
        if (value.isUndefined())
            object.remove(key);
        else
            object.insert(key, value);
        EXPECT_FALSE(MinuteBucket::fromJson(object)) << key << " " << QJsonDocument(object).toJson().toStdString();
    }
    EXPECT_FALSE(MinuteBucket::fromJson(QJsonValue(5)));
}

TEST(TimelineChartBucket, RoundTripsExactlyAndCountsMustBeWhole) {
    // Chosen to lose digits if written carelessly: 0.1 + 0.2 is not exactly 0.3, 1.0 / 3.0 has no
    // finite binary form, and the start carries 250 ms. The comparison after the trip through text
    // is exact.
    const TimelineChartBucket bucket(utc(2024, 3, 9, 12, 7).addMSecs(250), utc(2024, 3, 9, 13), 0.1 + 0.2, 99.99,
                                     critical, 1.0 / 3.0, 63.2, 7, 420.5);
    const auto json = bucket.toJson();
    ASSERT_TRUE(json);
    const auto text = QJsonDocument(*json).toJson(QJsonDocument::Compact);
    EXPECT_EQ(TimelineChartBucket::fromJson(QJsonDocument::fromJson(text).object()), bucket);

    // A sample count must be a whole, non-negative number. What matters is the value and not the
    // spelling, so 2.0 below is accepted as 2.
    for (const QJsonValue& count : {QJsonValue(2.5), QJsonValue(-1), QJsonValue("2")}) {
        QJsonObject object = *json;
        object.insert("sampleCount", count);
        EXPECT_FALSE(TimelineChartBucket::fromJson(object));
    }
    QJsonObject whole = *json;
    whole.insert("sampleCount", 2.0);
    EXPECT_EQ(TimelineChartBucket::fromJson(whole)->sampleCount, 2);

    TimelineChartBucket other = bucket;
    // Covered time is part of equality, so a difference of half a second is enough to make two
    // buckets unequal.
    other.coveredSeconds = 421;
    EXPECT_NE(other, bucket);
}

TEST(TimelineChartBucket, NumbersThatAreNotFiniteAreNeverWritten) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(MinuteBucket(at(60), nan, 1, normal, 0, 0).toJson());
    EXPECT_FALSE(chart(at(60), 1, 1, std::numeric_limits<double>::infinity()).toJson());
    EXPECT_FALSE(MinuteBucket(QDateTime(), 1, 1, normal, 0, 0).toJson());
    EXPECT_FALSE(Archive::encodeMinutes({minute(at(0)), MinuteBucket(at(60), 1, 1, normal, nan, 0)}));
}

// ---- aggregation ----

TEST(ChartAggregation, HoursWeightTheAverageByCountAndTakeTheLatestValues) {
    EXPECT_TRUE(Archive::aggregate({}, TimelineResolution::hour).empty());

    // The bucket that ends last gives swap and memory even when it comes first in the input.
    const std::vector<TimelineChartBucket> input{chart(utc(2024, 3, 9, 10, 55), 1, 30, 40, 2.0, 70, warning),
                                                 chart(utc(2024, 3, 9, 10, 5), 1, 10, 20, 1.0, 50, critical)};
    const auto hours = Archive::aggregate(input, TimelineResolution::hour);
    ASSERT_EQ(hours.size(), 1u);
    // The average is weighted by samples: (40 × 30 + 20 × 10) / 40 = 35. CPU maximum and pressure
    // take the worst of the two, counts add up to 40 and covered time to 60 + 60 = 120 s, although
    // the span is an hour.
    EXPECT_EQ(hours[0], TimelineChartBucket(utc(2024, 3, 9, 10), utc(2024, 3, 9, 11), 35, 40, critical, 2.0, 70, 40,
                                            120));

    // Spans met in turns: each merges its own buckets in the order given, as if they came together.
    const std::vector<TimelineChartBucket> turns{chart(utc(2024, 3, 9, 11, 30), 1, 1, 0.1),
                                                 chart(utc(2024, 3, 9, 10, 5), 1, 1, 0.2, 1.0, 50),
                                                 chart(utc(2024, 3, 9, 11, 10), 1, 1, 0.7),
                                                 chart(utc(2024, 3, 9, 10, 55), 1, 1, 0.3, 2.0, 70),
                                                 chart(utc(2024, 3, 9, 11, 0), 1, 1, 0.4)};
    // The input alternates between the hours 11 and 10. The output is still one bucket per hour in
    // time order, with hour 10 first although hour 11 was met first.
    const auto turned = Archive::aggregate(turns, TimelineResolution::hour);
    ASSERT_EQ(turned.size(), 2u);
    EXPECT_EQ(turned[0], TimelineChartBucket(utc(2024, 3, 9, 10), utc(2024, 3, 9, 11), (0.2 + 0.3) / 2, 0.3, normal,
                                             2.0, 70, 2, 120));
    // Compared exactly because floating-point addition depends on order; sorting the buckets by
    // time before summing would change the last digits.
    EXPECT_EQ(turned[1].cpuAvg, ((0.1 + 0.7) + 0.4) / 3);  // as given, not by time: (0.4 + 0.7) + 0.1 differs
    EXPECT_EQ(turned[1].start, utc(2024, 3, 9, 11));

    const auto zero = Archive::aggregate({chart(utc(2024, 3, 9, 10), 1, 0, 50), chart(utc(2024, 3, 9, 10, 1), 1, 0, 70)},
                                         TimelineResolution::hour);
    // With no samples the weighted average would be 0 / 0; it has to come out as 0 and not as NaN,
    // which could not be saved.
    EXPECT_EQ(zero[0].cpuAvg, 0);
    EXPECT_EQ(zero[0].sampleCount, 0);
}

TEST(ChartAggregation, QuarterHoursAndUtcDays) {
    std::vector<TimelineChartBucket> minutes;
    // Gives nine buckets at minutes 0, 7, 14 and so on up to 56, which fall into the quarters as
    // 3, 2, 2 and 2. The 900.0 passed below sets the step in seconds in place of the full hour.
    for (int m = 0; m < 60; m += 7) minutes.push_back(chart(utc(2024, 3, 9, 10, m), 1, 1, m));
    const auto quarters = Archive::aggregate(minutes, TimelineResolution::hour, std::nullopt, 900.0);
    ASSERT_EQ(quarters.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(quarters[size_t(i)].start, utc(2024, 3, 9, 10, 15 * i));
        // Written as minute 14 plus 60 s because the last quarter ends at minute 60, which QTime
        // does not accept.
        EXPECT_EQ(quarters[size_t(i)].end, utc(2024, 3, 9, 10, 15 * i + 14).addSecs(60));
    }

    // Without a calendar a day is a UTC day of 86400 s.
    const auto days = Archive::aggregate({chart(utc(2024, 3, 9, 23, 59), 1, 1, 5), chart(utc(2024, 3, 10), 1, 1, 5)},
                                         TimelineResolution::day);
    // The two buckets touch at midnight. The first ends exactly there and stays in the 9th, so the
    // start of a bucket decides its day.
    ASSERT_EQ(days.size(), 2u);
    EXPECT_EQ(days[0].start, utc(2024, 3, 9));
    EXPECT_EQ(days[0].end, utc(2024, 3, 10));

    // Times before 1970 fall into the span below them, not towards zero.
    const auto before = Archive::aggregate({chart(at(-30), 0.5, 1, 5)}, TimelineResolution::hour);
    // Flooring -30 s to a whole hour gives -3600; integer division would round towards zero and
    // place the bucket in the hour starting at 0.
    EXPECT_EQ(before[0].start, at(-3600));
}

TEST(ChartAggregation, CalendarDaysFollowLocalMidnightsAcrossDaylightSaving) {
    const QTimeZone berlin("Europe/Berlin");
    const QTimeZone santiago("America/Santiago");
    // Runs a single one-minute bucket through the day aggregation, so the only result is the local
    // day containing that time.
    const auto localDay = [](const QTimeZone& zone, QDateTime time) {
        return Archive::aggregate({chart(time, 1, 1, 10)}, TimelineResolution::day, zone)[0];
    };
    // 23:30 local belongs to that local day, though it is the next day in UTC terms only elsewhere.
    const auto evening = localDay(berlin, QDateTime(QDate(2024, 6, 3), QTime(23, 30), berlin));
    // Berlin is two hours ahead of UTC in June, so the local 3 June runs from 22:00 UTC on the 2nd
    // to 22:00 UTC on the 3rd.
    EXPECT_EQ(evening.start, utc(2024, 6, 2, 22));
    EXPECT_EQ(evening.end, utc(2024, 6, 3, 22));

    // Day lengths follow the zone. On 29 October Berlin's day starts at 22:00 UTC and ends at
    // 23:00 UTC a day later, 25 hours. In Santiago on 3 September midnight does not exist, so the
    // day starts at 01:00 local, which is 04:00 UTC, and lasts 23 hours.
    const std::vector<std::tuple<const char*, QTimeZone, QDateTime, QDateTime, double>> table{
        {"clocks back", berlin, utc(2023, 10, 29, 12), utc(2023, 10, 28, 22), 25},
        {"clocks forward", berlin, utc(2023, 3, 26, 12), utc(2023, 3, 25, 23), 23},
        {"midnight skipped", santiago, utc(2023, 9, 3, 15), utc(2023, 9, 3, 4), 23},
        {"day before the skip", santiago, utc(2023, 9, 2, 15), utc(2023, 9, 2, 4), 24},
    };
    for (const auto& [name, zone, time, start, hours] : table) {
        const auto day = localDay(zone, time);
        EXPECT_EQ(day.start, start) << name;
        EXPECT_EQ(day.start.secsTo(day.end), hours * 3600) << name;
    }

    // A pass over many days: each bucket lands in its own local day, in order.
    std::vector<TimelineChartBucket> spread;
    // Makes 24 buckets, 5 hours apart, across the end of daylight saving. The first is at 02:00
    // local on the 27th and the last at 20:00 local on the 31st, hence five days.
    for (int h = 0; h < 24 * 5; h += 5) spread.push_back(chart(utc(2023, 10, 27).addSecs(h * 3600), 60, 60, 10));
    const auto days = Archive::aggregate(spread, TimelineResolution::day, berlin);
    ASSERT_EQ(days.size(), 5u);  // 27 to 31 October, local
    // Each day ends where the next begins, even next to the 25-hour day; adding a fixed 86400 s
    // would leave a gap of an hour.
    for (size_t i = 1; i < days.size(); ++i) EXPECT_EQ(days[i - 1].end, days[i].start);
    int64_t total = 0;
    for (const auto& day : days) total += day.sampleCount;
    // Compares the samples put in with those that come out, 60 × 24 = 1440, so no bucket is lost
    // or counted twice at a day boundary.
    EXPECT_EQ(total, 60 * static_cast<int64_t>(spread.size()));
}

TEST(ChartAggregation, LimitThinsToAtMost2000Buckets) {
    // Swap and memory carry the index itself, so the value left after thinning tells which bucket
    // of a group it was taken from.
    const auto series = [](int n) {
        std::vector<TimelineChartBucket> list;
        for (int i = 0; i < n; ++i) list.push_back(chart(at(60.0 * i), 1, 1, i % 100, i, i));
        return list;
    };
    EXPECT_EQ(Archive::limit(series(2000)), series(2000));
    EXPECT_TRUE(Archive::limit({}).empty());

    // Group size is the count divided by 2000, rounded up. For 2001 buckets that is 2, which gives
    // 1000 pairs and one left over, 1001 in all; the last group is allowed to be short.
    const auto thinned = Archive::limit(series(2001));
    ASSERT_EQ(thinned.size(), 1001u);
    EXPECT_EQ(thinned[0].sampleCount, 2);
    EXPECT_EQ(thinned[0].end, at(120));
    EXPECT_EQ(thinned.back().sampleCount, 1);
    EXPECT_EQ(thinned.back().start, at(60.0 * 2000));

    // 4001 / 2000 rounds up to groups of 3, and 4001 / 3 rounds up to 1334. Group 1 holds the
    // indices 3, 4 and 5: average 4, swap 5, from 180 s to 360 s.
    const auto three = Archive::limit(series(4001));
    ASSERT_EQ(three.size(), 1334u);
    // Swap and memory of the last by position, the average over the group.
    EXPECT_EQ(three[1].swapUsedGB, 5);
    EXPECT_EQ(three[1].memUsedPercent, 5);
    EXPECT_EQ(three[1].cpuAvg, 4);
    EXPECT_EQ(three[1].start, at(180));
    EXPECT_EQ(three[1].end, at(360));
}

TEST(ChartAggregation, CoverageMergesTouchingAndNestedIntervals) {
    const auto span = [](int h1, int m1, int h2, int m2) { return DateInterval(utc(2024, 3, 9, h1, m1), utc(2024, 3, 9, h2, m2)); };
    EXPECT_TRUE(Archive::mergeCoverage({}).empty());
    // The input is not in time order, so merging has to sort first. Intervals that only touch, at
    // 10:01, become one, while the gap from 10:02 to 10:05 stays.
    EXPECT_EQ(Archive::mergeCoverage({span(10, 5, 10, 6), span(10, 0, 10, 1), span(10, 1, 10, 2)}),
              (std::vector<DateInterval>{span(10, 0, 10, 2), span(10, 5, 10, 6)}));
    // When one interval lies inside another, the merged end is the later of the two; taking the
    // end of the last one met would shorten the result to 10:30.
    EXPECT_EQ(Archive::mergeCoverage({span(9, 0, 12, 0), span(10, 0, 10, 30)}),
              (std::vector<DateInterval>{span(9, 0, 12, 0)}));

    EXPECT_TRUE(Archive::coverage({}).empty());
    // Every minute covers 60 s from its start, so two neighbours given in reverse order join into
    // two minutes.
    EXPECT_EQ(Archive::coverage({minute(utc(2024, 3, 9, 10, 1)), minute(utc(2024, 3, 9, 10))}),
              (std::vector<DateInterval>{span(10, 0, 10, 2)}));
    // The same minute given twice is covered once: 60 s, not 120.
    EXPECT_EQ(Archive::coverage({minute(utc(2024, 3, 9, 10)), minute(utc(2024, 3, 9, 10))})[0].duration(), 60);
    EXPECT_EQ(Archive::coverage({minute(utc(2024, 3, 9, 10)), minute(utc(2024, 3, 9, 10, 1)),
                                 minute(utc(2024, 3, 9, 10, 3))}),
              (std::vector<DateInterval>{span(10, 0, 10, 2), span(10, 3, 10, 4)}));
}

// ---- day keys ----

TEST(DayKey, FloorOfUtcDays) {
    // Keys are the floor of the seconds divided by 86400. Half a second before 1970 is therefore
    // day -1, and 86399.999 s is still day 0.
    EXPECT_EQ(Archive::key(at(86399.999)), "0");
    EXPECT_EQ(Archive::key(at(86400)), "1");
    EXPECT_EQ(Archive::key(at(-0.5)), "-1");
    EXPECT_EQ(Archive::key(utc(2024, 3, 9, 23, 59)), "19791");

    const QDateTime noon = utc(2024, 3, 9, 12, 7);
    // Goes from time to key, to number and back to an interval, which must be the UTC day
    // containing the starting time.
    const DateInterval day = Archive::dayInterval(*Archive::dayNumber(Archive::key(noon)));
    EXPECT_EQ(day.start, utc(2024, 3, 9));
    EXPECT_EQ(day.end, utc(2024, 3, 10));
    EXPECT_EQ(Archive::dayInterval(-1).start, at(-86400));
}

TEST(DayKey, OnlyCanonicalKeysWithinTheSaneYearsNameADay) {
    // The accepted ends are the first day of 1900 at -25567 and the last day of 9999 at 2932896;
    // the numbers one step beyond either are refused below.
    for (const auto& [key, number] : std::vector<std::pair<QString, int64_t>>{
             {"0", 0}, {"-1", -1}, {"19791", 19791}, {"-25567", -25567}, {"2932896", 2932896}})
        EXPECT_EQ(Archive::dayNumber(key), number) << key.toStdString();
    // A day has exactly one spelling, otherwise "5" and "05" would name two files for the same
    // day. Signs, spaces, leading zeros, exponents, hex, digits of other scripts and numbers too
    // long for an integer are all refused.
    for (const QString key : {"+5", "05", "1e3", " 7", "7 ", "-0", "", "-", "abc", "0x10", "٣",
                              "1234567890123456789012345678901234567890", "-25568", "2932897", "99999999"})
        EXPECT_FALSE(Archive::dayNumber(key)) << key.toStdString();
}

// ---- files ----

TEST(HistoryArchiveFiles, NamesAndLocation) {
    // The folder sits beside the timeline file and takes its name, with .json replaced by
    // .history.
    EXPECT_EQ(HistoryArchiveFiles::directoryFor(QString("/data/Vantorix/lag_timeline.json")),
              "/data/Vantorix/lag_timeline.history");
    const HistoryArchiveFiles files(QString("/data/Vantorix/lag_timeline.json"));
    EXPECT_EQ(files.file("19791", DayFileKind::minutes), "/data/Vantorix/lag_timeline.history/19791.minutes.json");
    EXPECT_EQ(files.file("-1", DayFileKind::events), "/data/Vantorix/lag_timeline.history/-1.events.json");
    EXPECT_EQ(files.file("0", DayFileKind::summary), "/data/Vantorix/lag_timeline.history/0.summary.json");
    EXPECT_EQ(files.path("index.json"), "/data/Vantorix/lag_timeline.history/index.json");

    // Without a timeline file there is no folder: nothing to name, read or write.
    const HistoryArchiveFiles none(std::nullopt);
    // The absent folder carries through: no file name comes out, reading without a name reports
    // missing, and creating the folder fails instead of falling back to another place.
    EXPECT_FALSE(none.directory());
    EXPECT_FALSE(none.file("0", DayFileKind::minutes));
    EXPECT_EQ(none.read(none.file("0", DayFileKind::minutes), 100).status, FileBytes::Status::missing);
    EXPECT_FALSE(none.makeDirectory());
    EXPECT_FALSE(HistoryArchiveFiles::exists(std::nullopt));
}

TEST(HistoryArchiveFiles, WritesAtomicallyAndReadsWithinALimit) {
    QTemporaryDir temp;
    const HistoryArchiveFiles files(temp.filePath("lag_timeline.json"));
    ASSERT_TRUE(files.makeDirectory());
    EXPECT_TRUE(HistoryArchiveFiles::exists(files.directory()));  // a folder counts

    // The name is dereferenced directly, which is fine here because the files object was given a
    // timeline path.
    const QString path = *files.file("5", DayFileKind::minutes);
    EXPECT_EQ(files.read(path, 100).status, FileBytes::Status::missing);
    ASSERT_TRUE(files.write(path, "[]"));
    const FileBytes read = files.read(path, 100);
    EXPECT_EQ(read.status, FileBytes::Status::ok);
    EXPECT_EQ(read.bytes, "[]");

    // Past the limit the file is damage: refused without reading it into memory.
    QFile big(path);
    // Grows the file just written to one byte past the limit, the smallest size that has to be
    // refused.
    ASSERT_TRUE(big.open(QIODevice::ReadWrite));
    ASSERT_TRUE(big.resize(Archive::maxDayFileBytes + 1));
    big.close();
    EXPECT_EQ(files.read(path, Archive::maxDayFileBytes).status, FileBytes::Status::damaged);
    // A folder where a file should be cannot be read.
    ASSERT_TRUE(QDir(*files.directory()).mkdir("6.minutes.json"));
    // The status is damaged and not missing, because something does exist under that name.
    EXPECT_EQ(files.read(files.file("6", DayFileKind::minutes), 100).status, FileBytes::Status::damaged);

    EXPECT_TRUE(files.rename(path, *files.path("kept")));
    EXPECT_FALSE(files.rename(*files.path("kept"), *files.file("6", DayFileKind::minutes)));  // never replaces
    const auto names = files.listNames();
    ASSERT_TRUE(names);
    // Compared as sets, so the order of the listing does not matter. The listing includes the
    // folder as well as the renamed file, and the old name is gone.
    EXPECT_EQ(QSet<QString>(names->begin(), names->end()), (QSet<QString>{"kept", "6.minutes.json"}));
}

TEST(HistoryArchiveFiles, ADaysFilesRoundTrip) {
    std::vector<MinuteBucket> minutes;
    // Offsets from 12:07 leave gaps of different lengths, and the added 1e-9 gives CPU figures
    // with many digits, so the round trip also tests exact number output.
    for (int m : {0, 1, 3, 17, 80}) minutes.push_back(minute(utc(2024, 3, 9, 12, 7).addSecs(60 * m), 0.1 * m + 1e-9));
    const auto encoded = Archive::encodeMinutes(minutes);
    ASSERT_TRUE(encoded);
    EXPECT_TRUE(encoded->startsWith("[{"));  // a bare array, compact
    EXPECT_FALSE(encoded->contains('\n'));
    EXPECT_EQ(Archive::decodeMinutes(*encoded), minutes);

    // By quarter the minutes fall into 12:00 (three), 12:15 (one) and 13:15 (one); by hour they
    // are 4 and 1. Only 12:07 and 12:08 touch, so coverage has four intervals.
    const Archive::Summary summary = Archive::summary(minutes);
    // 12:07, 12:08, 12:10, 12:24 and 13:27.
    EXPECT_EQ(summary.quarters->size(), 3u);
    ASSERT_EQ(summary.hours.size(), 2u);
    EXPECT_EQ(summary.hours[0].sampleCount, 4);
    ASSERT_EQ(summary.days.size(), 1u);
    EXPECT_EQ(summary.days[0].start, utc(2024, 3, 9));
    EXPECT_EQ(summary.days[0].sampleCount, 5);
    EXPECT_EQ(summary.coverage.size(), 4u);
    EXPECT_EQ(Archive::decodeSummary(*Archive::encodeSummary(summary)), summary);

    // A single minute turned into a chart bucket counts as one sample covering 60 s, which is what
    // makes the weights in later aggregation right.
    const auto chartMinute = Archive::chartBucket(minutes[0]);
    EXPECT_EQ(chartMinute.start, utc(2024, 3, 9, 12, 7));
    EXPECT_EQ(chartMinute.end, utc(2024, 3, 9, 12, 8));
    EXPECT_EQ(chartMinute.sampleCount, 1);
    EXPECT_EQ(chartMinute.coveredSeconds, 60);

    // A day with events only: four empty arrays.
    const auto empty = Archive::encodeSummary(Archive::summary({}));
    EXPECT_EQ(QJsonDocument::fromJson(*empty).object(),
              (QJsonObject{{"quarters", QJsonArray()}, {"hours", QJsonArray()}, {"days", QJsonArray()},
                           {"coverage", QJsonArray()}}));

    const Archive::Manifest manifest{1, utc(2024, 3, 9, 12, 7).addMSecs(5), std::vector<QString>{"19790", "19791"}};
    EXPECT_EQ(Archive::decodeManifest(*Archive::encodeManifest(manifest)), manifest);
    // An absent first time is left out instead of written as null, while an empty partition list
    // is written. The keys come out alphabetically because QJsonObject keeps them sorted.
    EXPECT_EQ(*Archive::encodeManifest(Archive::Manifest{1, std::nullopt, std::vector<QString>{}}),
              QByteArray(R"({"partitions":[],"version":1})"));
}

TEST(HistoryArchiveFiles, EventsRoundTripMergeByIdAndDropTimesNoCalendarReaches) {
    const LagEvent a(utc(2024, 3, 9, 12, 0, 30).addMSecs(125), LagEventKind::cpuSpike, 2, 97.5, warning, 1.5, 0.25,
                     42, {LagCulprit("Safari", 321, 4, 80.5, 3ull << 30, true)}, 91.0);
    const LagEvent b(utc(2024, 3, 9, 8), LagEventKind::swapJump, 1, 12, normal, 3, 2, 0, {});
    const auto encoded = Archive::encodeEvents({a, b});
    ASSERT_TRUE(encoded);
    EXPECT_EQ(Archive::decodeEvents(*encoded), (std::vector<LagEvent>{a, b}));

    // A copy of the first event with another CPU figure still counts as the same event. On
    // merging, the later entry in the list replaces the earlier one, and the result is ordered by
    // time: 08:00 before 12:00:30.
    LagEvent newer = a;
    newer.cpuPercent = 99;
    EXPECT_EQ(Archive::merged(std::vector<LagEvent>{a, b, newer}), (std::vector<LagEvent>{b, newer}));

    // An event whose time is out of reach is skipped and counted, and the others in the file
    // survive. Minute files are stricter: there one such time fails the whole file.
    QJsonArray array = QJsonDocument::fromJson(*encoded).array();
    QJsonObject far = array[1].toObject();
    far.insert("t", 1e12);  // the year 33658
    array.append(far);
    int64_t dropped = 0;
    EXPECT_EQ(Archive::decodeEvents(QJsonDocument(array).toJson(), &dropped), (std::vector<LagEvent>{a, b}));
    EXPECT_EQ(dropped, 1);

    LagEvent broken = b;
    broken.swapDeltaGB = std::numeric_limits<double>::quiet_NaN();
    // Encoding is all or nothing: one NaN in the second event means that no bytes are returned for
    // the first either.
    EXPECT_FALSE(Archive::encodeEvents({a, broken}));
    // The wrong outer type, an event lacking fields, an element that is not an object and broken
    // JSON each fail the decoding as a whole, unlike a time that is merely out of range.
    for (const QByteArray& bad : {QByteArray("{}"), QByteArray(R"([{"t":5}])"), QByteArray(R"([1])"), QByteArray("[")})
        EXPECT_FALSE(Archive::decodeEvents(bad)) << bad.toStdString();
}

TEST(HistoryArchiveFiles, ChecksumIsTheSameWhateverThePieces) {
    QByteArray content;
    // Gives a fixed pattern of 1000 bytes; 251 is prime, so the pattern does not repeat in step
    // with block sizes that are powers of two.
    for (int i = 0; i < 1000; ++i) content.append(static_cast<char>(i * 7 % 251));
    const QString whole = Archive::contentChecksum(content);
    EXPECT_EQ(whole.size(), 16);
    // Each list adds up to 1000. The cuts include odd sizes, pieces of 8 and a single trailing
    // byte, so bytes left over from one add call have to carry into the next.
    for (const std::vector<int>& cuts : {std::vector<int>{1, 3, 5, 991}, {8, 8, 984}, {999, 1}, {1000}}) {
        Archive::Checksum pieces;
        // The running offset; inside this loop it hides the helper of the same name that makes
        // times.
        int at = 0;
        for (int size : cuts) {
            pieces.add(content.constData() + at, static_cast<size_t>(size));
            at += size;
        }
        EXPECT_EQ(pieces.finish(), whole);
    }
    // Any changed byte, or a different length, changes it.
    QByteArray changed = content;
    // The byte there was 500 × 7 % 251 = 237 and 'x' is 120, so this does change the content.
    changed[500] = 'x';
    EXPECT_NE(Archive::contentChecksum(changed), whole);
    EXPECT_NE(Archive::contentChecksum(content.left(999)), whole);
    // The length takes part in the checksum: nothing at all and a single zero byte must differ.
    EXPECT_NE(Archive::contentChecksum(QByteArray()), Archive::contentChecksum(QByteArray(1, '\0')));
}

TEST(HistoryArchiveFiles, OptionalKeysMayBeMissing) {
    const auto summary = Archive::decodeSummary(R"({"hours":[],"days":[],"coverage":[{"start":600,"duration":60}]})");
    ASSERT_TRUE(summary);
    // An absent "quarters" stays absent and does not become an empty list, so a reader can tell
    // "not recorded" from "none".
    EXPECT_FALSE(summary->quarters);
    // Coverage is stored as start and duration, so 600 with 60 becomes the interval from 600 to
    // 660.
    EXPECT_EQ(summary->coverage, (std::vector<DateInterval>{DateInterval(at(600), at(660))}));

    // Unknown keys are ignored, and the two optional ones may be absent.
    const auto manifest = Archive::decodeManifest(R"({"version":1,"future":{"a":1}})");
    ASSERT_TRUE(manifest);
    EXPECT_FALSE(manifest->firstRecordedAt);
    EXPECT_FALSE(manifest->partitions);
    // Decoding hands back a version other than 1 unchanged, which leaves the decision about it to
    // the caller. A null first time reads as none.
    EXPECT_EQ(Archive::decodeManifest(R"({"version":2,"firstRecordedAt":null})")->version, 2);
}

// A damaged or hand-edited file may spell numbers in any valid way; a zero with a large exponent
// once went through undefined behaviour in the parser.
TEST(HistoryArchiveFiles, NumbersReadAsTheirValueHoweverTheyAreSpelled) {
    // The last value is 2^64 + 1, one more than fits beyond the unsigned 64-bit range's end plus
    // one, so it has to be read as a double and compares equal to the nearest one, 2^64.
    const std::vector<std::pair<const char*, double>> table{
        {"0e40", 0},    {"0.000E+300", 0}, {"-0", 0},       {"1E2", 100},
        {"12.5e-1", 1.25}, {"0.1", 0.1},   {"17", 17},      {"18446744073709551617", 18446744073709551617.0},
    };
    for (const auto& [text, value] : table) {
        // Only cpuAvg is replaced, as raw text, so the parser sees the spelling exactly as the
        // table gives it.
        const QByteArray json = QByteArray(R"([{"start":600,"cpuAvg":)") + text +
                                R"(,"cpuMax":2,"pressure":1,"swapUsedGB":0,"memUsedPercent":5}])";
        const auto minutes = Archive::decodeMinutes(json);
        ASSERT_TRUE(minutes) << text;
        EXPECT_EQ((*minutes)[0].cpuAvg, value) << text;
    }
    // Fields that need whole numbers accept other spellings too: 6e2 is a start of 600 and 1.0 is
    // a valid pressure.
    const auto start = Archive::decodeMinutes(R"([{"start":6e2,"cpuAvg":1,"cpuMax":2,"pressure":1.0,"swapUsedGB":0,"memUsedPercent":5}])");
    ASSERT_TRUE(start);
    EXPECT_EQ((*start)[0].start.toSecsSinceEpoch(), 600);
}

TEST(HistoryArchiveFiles, DamagedFilesFailAsAWhole) {
    const QByteArray good = R"({"start":600,"cpuAvg":1,"cpuMax":2,"pressure":1,"swapUsedGB":0,"memUsedPercent":5})";
    const QByteArray chart = R"({"start":600,"end":660,"cpuAvg":1,"cpuMax":2,"pressure":1,"swapUsedGB":0,)"
                             R"("memUsedPercent":5,"sampleCount":1,"coveredSeconds":60})";
    // The undamaged pieces must decode first; otherwise every refusal in the table below could be
    // due to a mistake in them.
    ASSERT_TRUE(Archive::decodeMinutes("[" + good + "]"));
    ASSERT_TRUE(Archive::decodeSummary(R"({"hours":[)" + chart + R"(],"days":[],"coverage":[]})"));
    // Whole numbers written with a fraction still count, and a null "quarters" is no quarters.
    const auto loose = Archive::decodeSummary(R"({"quarters":null,"hours":[)" +
                                              QByteArray(chart).replace("\"sampleCount\":1", "\"sampleCount\":2.0") +
                                              R"(],"days":[],"coverage":[],"extra":{"x":[1]}})");
    ASSERT_TRUE(loose);
    EXPECT_FALSE(loose->quarters);
    EXPECT_EQ(loose->hours[0].sampleCount, 2);

    // Selects which decoder a row is meant for, since all the damaged texts share one table.
    enum Kind { minutes, summary, manifest };
    // Most rows change one thing in a valid text. 253402300800 s is the first second of the year
    // 10000, just past the last accepted day. The rows with 200000 open brackets need a parser
    // that limits its depth, because plain recursion that deep could exhaust the stack.
    const std::vector<std::tuple<const char*, Kind, QByteArray>> table{
        {"empty file", minutes, ""},
        {"not JSON", minutes, "[{\"start\":"},
        {"object instead of array", minutes, good},
        {"one bad element", minutes, "[" + good + ",{\"start\":660}]"},
        {"number element", minutes, "[" + good + ",1]"},
        {"minute in the year 10000", minutes, "[" + QByteArray(good).replace("600", "253402300800") + "]"},
        {"trailing garbage", minutes, "[]x"},
        {"number beyond a double", minutes, "[" + QByteArray(good).replace("\"cpuAvg\":1", "\"cpuAvg\":1e400") + "]"},
        {"pressure with a fraction", minutes, "[" + QByteArray(good).replace("\"pressure\":1", "\"pressure\":1.5") + "]"},
        {"pressure as text", minutes, "[" + QByteArray(good).replace("\"pressure\":1", "\"pressure\":\"1\"") + "]"},
        {"summary chart count with a fraction", summary,
         R"({"hours":[)" + QByteArray(chart).replace("\"sampleCount\":1", "\"sampleCount\":1.5") + R"(],"days":[],"coverage":[]})"},
        {"summary without hours", summary, R"({"days":[],"coverage":[]})"},
        {"summary with a bad quarter", summary, R"({"quarters":[{}],"hours":[],"days":[],"coverage":[]})"},
        {"negative coverage", summary, R"({"hours":[],"days":[],"coverage":[{"start":600,"duration":-1}]})"},
        {"coverage past the sane years", summary,
         R"({"hours":[],"days":[],"coverage":[{"start":600,"duration":1e300}]})"},
        {"summary as array", summary, "[]"},
        {"nested beyond any day file", minutes, QByteArray(200000, '[')},
        {"summary nested beyond any day file", summary, "{\"hours\":" + QByteArray(200000, '[')},
        {"manifest without version", manifest, R"({"partitions":[]})"},
        {"version as text", manifest, R"({"version":"1"})"},
        {"partition not a string", manifest, R"({"version":1,"partitions":[5]})"},
        {"first time not a number", manifest, R"({"version":1,"firstRecordedAt":"today"})"},
        {"first time absurd", manifest, R"({"version":1,"firstRecordedAt":-1e300})"},
    };
    for (const auto& [name, kind, text] : table) {
        // The three decoders return different types, so each result is reduced to whether it holds
        // a value; a partly decoded file would count as a failure of the test.
        const bool decoded = kind == minutes   ? Archive::decodeMinutes(text).has_value()
                             : kind == summary ? Archive::decodeSummary(text).has_value()
                                               : Archive::decodeManifest(text).has_value();
        EXPECT_FALSE(decoded) << name;
    }
}

}  // namespace
