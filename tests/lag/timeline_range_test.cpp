// Timeline range presets, custom calendar-day ranges across daylight-saving changes, the chart
// resolution of a range, and the stored form of the selection.

#include "lag/HistoryTime.h"
#include "lag/TimelineRange.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

namespace {

const QTimeZone shanghai("Asia/Shanghai");  // UTC+8, no daylight saving
const QTimeZone berlin("Europe/Berlin");
const QTimeZone santiago("America/Santiago");  // its clocks skip from 00:00 to 01:00

// Takes a wall-clock time in the zone and returns the instant in UTC. With the default hour it
// names local midnight: 2024-03-05 in Shanghai becomes 2024-03-04 16:00 UTC.
QDateTime local(const QTimeZone& zone, int y, int mo, int d, int h = 0, int mi = 0) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi), zone).toUTC();
}

QDateTime utc(int y, int mo, int d, int h = 0, int mi = 0) { return QDateTime(QDate(y, mo, d), QTime(h, mi), QTimeZone::utc()); }

// Mid-afternoon on purpose: 07:30 UTC, with part of the local day still to come, so a range ending
// today must be cut here and not at the next midnight.
const QDateTime now = local(shanghai, 2024, 3, 10, 15, 30);

// Either end may be left out, which lets the tests build incomplete selections too.
TimelineRangeSelection custom(std::optional<QDateTime> start, std::optional<QDateTime> end) {
    return TimelineRangeSelection{TimelineRangePreset::custom, std::move(start), std::move(end)};
}

TEST(TimelineRangePreset, RawValuesDaysAndOrder) {
    const std::vector<std::tuple<TimelineRangePreset, QString, std::optional<int>>> table{
        {TimelineRangePreset::hours24, "hours24", 1}, {TimelineRangePreset::days7, "days7", 7},
        {TimelineRangePreset::days30, "days30", 30},  {TimelineRangePreset::days90, "days90", 90},
        {TimelineRangePreset::days365, "days365", 365}, {TimelineRangePreset::all, "all", std::nullopt},
        {TimelineRangePreset::custom, "custom", std::nullopt}};
    // Stops the test on a mismatch, because the loop indexes both lists together; a preset added
    // without a table row fails here.
    ASSERT_EQ(table.size(), allTimelineRangePresets.size());
    for (size_t i = 0; i < table.size(); ++i) {
        const auto& [preset, raw, span] = table[i];
        EXPECT_EQ(allTimelineRangePresets[i], preset);
        EXPECT_EQ(rawValue(preset), raw);
        EXPECT_EQ(fromRawTimelineRangePreset(raw), preset);
        EXPECT_EQ(days(preset), span);
    }
    // Raw names match by exact case, and the empty string is no preset.
    EXPECT_FALSE(fromRawTimelineRangePreset("Hours24"));
    EXPECT_FALSE(fromRawTimelineRangePreset(""));
    EXPECT_EQ(fromRawTimelineResolution("hour"), TimelineResolution::hour);
    EXPECT_FALSE(fromRawTimelineResolution("Hour"));
    EXPECT_EQ(seconds(TimelineResolution::day), 86400);
}

TEST(TimelineRangeSelection, FixedPresetsEndNowAndPickTheirResolution) {
    const std::vector<std::tuple<TimelineRangePreset, double, TimelineResolution>> table{
        {TimelineRangePreset::hours24, 86400, TimelineResolution::minute},
        {TimelineRangePreset::days7, 7 * 86400, TimelineResolution::hour},
        {TimelineRangePreset::days30, 2592000, TimelineResolution::hour},
        {TimelineRangePreset::days90, 90 * 86400, TimelineResolution::day},
        {TimelineRangePreset::days365, 365 * 86400, TimelineResolution::day}};
    for (const auto& [preset, span, resolution] : table) {
        SCOPED_TRACE(rawValue(preset).toStdString());
        // Custom dates on a fixed preset are kept but play no part.
        const TimelineRangeSelection selection{preset, utc(2020, 1, 1), utc(2020, 1, 2)};
        const auto interval = selection.interval(now, std::nullopt, shanghai);
        // Must stop the test here, as the lines below dereference the optional.
        ASSERT_TRUE(interval);
        EXPECT_EQ(interval->end, now);
        EXPECT_EQ(interval->duration(), span);
        EXPECT_EQ(TimelineResolutions::forInterval(*interval), resolution);
    }
    // A default-constructed selection is the 24-hour preset, so it starts at the same wall time
    // one day earlier.
    const auto day = TimelineRangeSelection{}.interval(now, std::nullopt, shanghai);
    EXPECT_EQ(day->start, local(shanghai, 2024, 3, 9, 15, 30));
}

// Both limits are inclusive: exactly one day still gets minutes (1440 of them) and exactly 30 days
// still gets hours (720).
TEST(TimelineRangeSelection, ResolutionLimitsBelongToTheFinerStep) {
    const auto resolution = [](double seconds) {
        return TimelineResolutions::forInterval(DateInterval(now, HistoryTime::plusSeconds(now, seconds)));
    };
    EXPECT_EQ(resolution(0), TimelineResolution::minute);
    EXPECT_EQ(resolution(86400), TimelineResolution::minute);
    // QDateTime counts in milliseconds, so this is the smallest step past the limit.
    EXPECT_EQ(resolution(86400.001), TimelineResolution::hour);
    EXPECT_EQ(resolution(2592000), TimelineResolution::hour);
    EXPECT_EQ(resolution(2592000.001), TimelineResolution::day);
}

TEST(TimelineRangeSelection, AllStartsAtTheFirstRecordedTimeButNeverAfterNow) {
    const TimelineRangeSelection all{TimelineRangePreset::all, std::nullopt, std::nullopt};
    // With nothing recorded the result is an empty interval at now, not a missing one; callers can
    // still ask for its resolution.
    const auto empty = all.interval(now, std::nullopt, shanghai);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->start, now);
    EXPECT_EQ(empty->end, now);
    EXPECT_EQ(TimelineResolutions::forInterval(*empty), TimelineResolution::minute);

    // The clock was set back: a first time after now starts the range at now.
    EXPECT_EQ(all.interval(now, now.addSecs(3600), shanghai)->start, now);

    // 40 days is past the 30-day limit, hence the day step.
    const auto long_ = all.interval(now, now.addDays(-40), shanghai);
    EXPECT_EQ(long_->start, now.addDays(-40));
    EXPECT_EQ(TimelineResolutions::forInterval(*long_), TimelineResolution::day);
}

TEST(TimelineRangeSelection, CustomRangesAreWholeLocalDaysEndingNoLaterThanNow) {
    // The times of day are dropped: 09:10 to 22:45 widens to midnight through the next midnight.
    // That is 86400 seconds, just within the minute step.
    const auto oneDay = custom(local(shanghai, 2024, 3, 5, 9, 10), local(shanghai, 2024, 3, 5, 22, 45))
                            .interval(now, std::nullopt, shanghai);
    ASSERT_TRUE(oneDay);
    EXPECT_EQ(oneDay->start, local(shanghai, 2024, 3, 5));
    EXPECT_EQ(oneDay->end, local(shanghai, 2024, 3, 6));
    EXPECT_EQ(TimelineResolutions::forInterval(*oneDay), TimelineResolution::minute);

    // The last day is today, so the end is now instead of midnight on 03-11. The range lasts 63.5
    // hours, which calls for the hour step.
    const auto untilToday = custom(local(shanghai, 2024, 3, 8, 12), local(shanghai, 2024, 3, 10, 1))
                                .interval(now, std::nullopt, shanghai);
    ASSERT_TRUE(untilToday);
    EXPECT_EQ(untilToday->start, local(shanghai, 2024, 3, 8));
    EXPECT_EQ(untilToday->end, now);
    EXPECT_EQ(TimelineResolutions::forInterval(*untilToday), TimelineResolution::hour);

    // 23:59 UTC on 03-09 is already 03-10 in Shanghai: the days are the calendar's, not UTC's.
    const auto shifted = custom(utc(2024, 3, 9, 23, 59), utc(2024, 3, 9, 23, 59)).interval(now, std::nullopt, shanghai);
    EXPECT_EQ(shifted->start, local(shanghai, 2024, 3, 10));
}

// Nothing is repaired here: a last day after today is refused, unlike today itself, which is cut
// at now, and reversed days are not swapped. The invalid date is a present optional holding an
// unusable QDateTime, so checking for presence alone would let it through.
TEST(TimelineRangeSelection, CustomRangesThatCannotBeHonouredGiveNoInterval) {
    const std::vector<std::pair<const char*, TimelineRangeSelection>> table{
        {"ends tomorrow", custom(local(shanghai, 2024, 3, 9), local(shanghai, 2024, 3, 11))},
        {"first day after last", custom(local(shanghai, 2024, 3, 9), local(shanghai, 2024, 3, 8))},
        {"no start", custom(std::nullopt, local(shanghai, 2024, 3, 8))},
        {"no end", custom(local(shanghai, 2024, 3, 8), std::nullopt)},
        {"invalid date", custom(QDateTime(), local(shanghai, 2024, 3, 8))},
    };
    for (const auto& [name, selection] : table)
        EXPECT_FALSE(selection.interval(now, std::nullopt, shanghai)) << name;
}

TEST(TimelineRangeSelection, DaylightSavingDaysLast23Or25HoursWhileFixedSpansDoNot) {
    // Weeks after both clock changes, so the ends below come from the calendar and are not cut at
    // now.
    const QDateTime later = local(berlin, 2023, 12, 1, 12);
    // Clocks go back on 2023-10-29: that day lasts 25 hours and gets the hour step.
    const auto autumn = custom(local(berlin, 2023, 10, 29, 12), local(berlin, 2023, 10, 29, 12))
                            .interval(later, std::nullopt, berlin);
    ASSERT_TRUE(autumn);
    EXPECT_EQ(autumn->start, utc(2023, 10, 28, 22));
    // From 22:00 UTC on the 28th to 23:00 UTC on the 29th, 25 hours; adding a flat 86400 seconds
    // to the start would miss the last hour.
    EXPECT_EQ(autumn->duration(), 90000);
    EXPECT_EQ(TimelineResolutions::forInterval(*autumn), TimelineResolution::hour);

    const auto spring = custom(local(berlin, 2023, 3, 26, 12), local(berlin, 2023, 3, 26, 12))
                            .interval(later, std::nullopt, berlin);
    // From 23:00 UTC on the 25th to 22:00 UTC on the 26th, 23 hours.
    EXPECT_EQ(spring->duration(), 82800);
    EXPECT_EQ(TimelineResolutions::forInterval(*spring), TimelineResolution::minute);

    // A fixed preset counts elapsed seconds: noon on the 29th is 11:00 UTC, so the range starts at
    // 13:00 local time on the 28th, not at noon.
    const auto hours24 = TimelineRangeSelection{}.interval(local(berlin, 2023, 10, 29, 12), std::nullopt, berlin);
    EXPECT_EQ(hours24->duration(), 86400);
}

TEST(TimelineRangeSelection, ADayWhoseMidnightIsSkippedStartsAtItsFirstValidTime) {
    // Santiago moved its clocks from 00:00 to 01:00 on 2023-09-03 (UTC-4 to UTC-3).
    const QDateTime later = utc(2023, 10, 1, 12);
    // 15:00 UTC is noon in Santiago, well inside the skipped day, so only the search for the day's
    // start meets the gap.
    const auto skipped = custom(utc(2023, 9, 3, 15), utc(2023, 9, 3, 15)).interval(later, std::nullopt, santiago);
    ASSERT_TRUE(skipped);
    EXPECT_EQ(skipped->start, utc(2023, 9, 3, 4));  // 01:00 local
    EXPECT_EQ(skipped->end, utc(2023, 9, 4, 3));    // 00:00 local, UTC-3
    EXPECT_EQ(skipped->duration(), 23 * 3600);

    // The day before ends where the skipped day begins, so no instant falls between two days.
    const auto before = custom(utc(2023, 9, 2, 15), utc(2023, 9, 2, 15)).interval(later, std::nullopt, santiago);
    // Midnight at UTC-4 is 04:00 UTC. The day keeps its full 24 hours; the missing hour belongs to
    // the day after.
    EXPECT_EQ(before->start, utc(2023, 9, 2, 4));
    EXPECT_EQ(before->end, skipped->start);

    // Today being the skipped day: the range ends now and still starts at 01:00.
    const auto today = custom(utc(2023, 9, 3, 5), utc(2023, 9, 3, 5)).interval(utc(2023, 9, 3, 6), std::nullopt, santiago);
    // Now is 03:00 local time, two hours after the day's first valid time.
    EXPECT_EQ(today->start, utc(2023, 9, 3, 4));
    EXPECT_EQ(today->end, utc(2023, 9, 3, 6));
}

TEST(TimelineRangeSelection, StoredFormUsesSecondsSince2001) {
    // Absent dates are left out of the object, not written as null.
    EXPECT_EQ(TimelineRangeSelection{}.toJson(), QByteArray(R"({"preset":"hours24"})"));

    const TimelineRangeSelection picked = custom(utc(2001, 1, 1, 0, 0).addMSecs(10250), utc(2024, 3, 5, 12));
    const QJsonObject object = QJsonDocument::fromJson(picked.toJson()).object();
    EXPECT_EQ(object.value("preset").toString(), "custom");
    // 10250 ms after the reference date. 10.25 has an exact binary form, so comparing doubles for
    // equality is sound, and the fraction shows that milliseconds are kept.
    EXPECT_EQ(object.value("customStart").toDouble(), 10.25);
    EXPECT_EQ(object.value("customEnd").toDouble(), utc(2001, 1, 1).secsTo(utc(2024, 3, 5, 12)));
    EXPECT_EQ(TimelineRangeSelection::fromJson(picked.toJson()), picked);

    // Before the reference date the seconds are negative and still read back.
    const TimelineRangeSelection early = custom(utc(1999, 6, 1, 8), utc(1999, 6, 2, 8));
    EXPECT_EQ(TimelineRangeSelection::fromJson(early.toJson()), early);
}

TEST(TimelineRangeSelection, DecodingIsAllOrNothing) {
    const TimelineRangeSelection days7{TimelineRangePreset::days7, std::nullopt, std::nullopt};
    // A null date reads as an absent one, and unknown keys are ignored.
    EXPECT_EQ(TimelineRangeSelection::fromJson(R"({"preset":"days7"})"), days7);
    EXPECT_EQ(TimelineRangeSelection::fromJson(R"({"preset":"days7","customStart":null})"), days7);
    EXPECT_EQ(TimelineRangeSelection::fromJson(R"({"extra":[1],"preset":"days7"})"), days7);

    // One bad field rejects the whole selection, even next to a valid preset; it does not fall
    // back to the default or drop just that date. Dates must be numbers, and 1e300 is valid JSON
    // but far beyond the milliseconds a QDateTime can hold.
    for (const char* bad : {R"({"preset":"Days7"})", R"({"preset":7})", R"({})", R"(["days7"])", "not json", "",
                            R"({"preset":"custom","customStart":"2024-03-05"})",
                            R"({"preset":"custom","customEnd":true})",
                            R"({"preset":"custom","customStart":1e300})"})
        EXPECT_FALSE(TimelineRangeSelection::fromJson(bad)) << bad;
}

TEST(TimelineRangeSelection, EqualityTellsAbsentFromPresentDates) {
    const TimelineRangeSelection a = custom(utc(2024, 3, 5), std::nullopt);
    TimelineRangeSelection b = a;
    EXPECT_EQ(a, b);
    // The start dates stay equal, so the difference comes only from one end being set and the
    // other absent.
    b.customEnd = utc(2024, 3, 5);
    EXPECT_NE(a, b);
}

}  // namespace
