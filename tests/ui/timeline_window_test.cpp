// The lag timeline window: range texts and presets, the count badge, the chart's display list and
// hit tests, the event rows, the window's rows by query state and its selection, and pictures over a
// generated year of history.

#include "ui/FakeTimeline.h"
#include "ui/MenuTestSupport.h"
#include "ui/PopoverTestSupport.h"
#include "ui/TimelineFixture.h"
#include "ui/common/TextLabel.h"
#include "ui/common/Widgets.h"
#include "ui/timeline/CustomRangeEditor.h"
#include "ui/timeline/LagChartStyle.h"
#include "ui/timeline/LagTimelineChart.h"
#include "ui/timeline/LagTimelineChartModel.h"
#include "ui/timeline/LagTimelineModel.h"
#include "ui/timeline/LagTimelineWindow.h"
#include "ui/timeline/TimelineRows.h"
#include "ui_style/support/UiTestSupport.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAnimationDriver>
#include <QApplication>
#include <QDateEdit>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>

namespace {

using popovertest::Languages;
using timelinetest::FakeTimeline;

// Tests that expect local dates use this zone. It is one hour ahead of UTC in the December and
// early March cases and two hours ahead in the May one, so a UTC time late in the evening already
// belongs to the next local day.
const QTimeZone berlin("Europe/Berlin");

// Left-out time parts are zero, so utc(2026, 1, 1) is the midnight that begins the day. Building
// in UTC keeps the distance between two such times free of clock changes, which the chart tests
// need to work out x positions by hand.
QDateTime utc(int y, int m, int d, int h = 0, int min = 0, int s = 0) {
    return QDateTime(QDate(y, m, d), QTime(h, min, s), Qt::UTC);
}

// A swapJump carries 1.2 in a field that stays 0 for the other kinds. The tests identify an event
// by its id, so they keep the returned object and compare against that instead of building a
// second one for the same time.
LagEvent eventAt(const QDateTime& t, LagEventKind kind = LagEventKind::cpuSpike, std::vector<LagCulprit> culprits = {}) {
    return LagEvent(t, kind, 1, 90, MemoryPressureLevel::normal, 1, kind == LagEventKind::swapJump ? 1.2 : 0, 10,
                    std::move(culprits));
}

// The maximum is raised to at least the average, so a caller who gives only an average gets a
// consistent bucket: bucket(t, 60, 30) has both at 30, and bucket(t, 3600, 40, 90) has 40 and 90.
TimelineChartBucket bucket(const QDateTime& start, qint64 seconds, double cpuAvg, double cpuMax = 0,
                           MemoryPressureLevel pressure = MemoryPressureLevel::normal) {
    return TimelineChartBucket(start, start.addSecs(seconds), cpuAvg, std::max(cpuAvg, cpuMax), pressure, 0, 0, 1,
                               double(seconds));
}

// The search goes through all descendants, hidden ones included, and takes each label's full text,
// not the lines it had room to show.
QStringList labelTexts(const QWidget& widget) {
    QStringList texts;
    for (const TextLabel* label : widget.findChildren<TextLabel*>()) texts << label->text();
    return texts;
}

// --- Range texts, presets and badge ---------------------------------------------------------

TEST(TimelineRangeTexts, PresetTitlesFollowTheLanguage) {
    Languages zh;
    EXPECT_EQ(LagTimeline::presetTitle(TimelineRangePreset::hours24), "过去 24 小时");
    EXPECT_EQ(LagTimeline::presetTitle(TimelineRangePreset::all), "开始记录以来");
    // The titles are resolved at the moment of the call, so the same function answers in English
    // from here on without anything being rebuilt.
    zh.controller.select(AppLanguage::en);
    EXPECT_EQ(LagTimeline::presetTitle(TimelineRangePreset::days365), "Last 365 days");
    EXPECT_EQ(LagTimeline::presetTitle(TimelineRangePreset::custom), "Custom range");
}

TEST(TimelineRangeTexts, CustomRangesByDayAndPresetsByDateAndTime) {
    const QLocale en(QLocale::English, QLocale::UnitedStates);
    const QLocale zh(QLocale::Chinese, QLocale::China);
    LagTimelineState state;
    // Two whole days in Berlin: the interval ends at local midnight.
    state.snapshot.interval = DateInterval(QDateTime(QDate(2026, 3, 3), QTime(0, 0), berlin),
                                           QDateTime(QDate(2026, 3, 5), QTime(0, 0), berlin));
    // No custom end is given, so the last day has to come from the interval. Its end, 5 March
    // 00:00 in Berlin, is exclusive, and the text therefore says 4 March.
    state.selection = {TimelineRangePreset::custom, state.snapshot.interval.start, std::nullopt};
    EXPECT_EQ(LagTimeline::rangeDateText(state, en, berlin), "Mar 3, 2026 – Mar 4, 2026")
        << "an end at midnight shows the day before";
    EXPECT_EQ(LagTimeline::rangeDateText(state, zh, berlin), "2026年3月3日 – 2026年3月4日");
    // With an explicit end the day comes from the selection: 15:00 on 4 March is inside that day,
    // so nothing is stepped back and the text stays the same. The hour itself is not shown for
    // custom ranges.
    state.selection.customEnd = QDateTime(QDate(2026, 3, 4), QTime(15, 0), berlin);
    EXPECT_EQ(LagTimeline::rangeDateText(state, en, berlin), "Mar 3, 2026 – Mar 4, 2026");

    state.selection = {TimelineRangePreset::hours24, std::nullopt, std::nullopt};
    state.snapshot.interval = DateInterval(utc(2026, 12, 13, 9, 5), utc(2026, 12, 14, 9, 5));
    // Presets show date and time in the given zone: 09:05 UTC is 10:05 in Berlin in December. Here
    // the end is an ordinary time of day and is shown as it is.
    EXPECT_EQ(LagTimeline::rangeDateText(state, zh, berlin), "2026年12月13日 10:05 – 2026年12月14日 10:05");
    // 23:30 UTC is 00:30 in Berlin, so both the day and the hour change: the text says 15
    // December, 12:30 AM.
    EXPECT_EQ(LagTimeline::eventDateText(utc(2026, 12, 14, 23, 30), en, berlin), "Dec 15, 2026 12:30 AM");
}

TEST(TimelineRangeTexts, BadgeByQueryState) {
    Languages zh;
    // The flags are set independently so that a row can combine them. saveRefused comes last with
    // a default, which lets the other rows leave it out.
    struct Case {
        const char* name;
        bool loading;
        bool loadError;
        bool storageError;
        double covered;
        int events;
        QString text;
        LagTimeline::BadgeTone tone;
        bool saveRefused = false;
    };
    // The rows fix which state wins. Loading, a load error and a plain storage error hide the
    // counts behind a dash, whatever events are present. Once the counts show, the tone depends on
    // coverage and events: green for covered and quiet, purple for covered with events, secondary
    // when nothing was covered.
    const Case cases[] = {
        {"running", true, false, false, 100, 0, "—", LagTimeline::BadgeTone::secondary},
        {"storage error with events", false, false, true, 100, 2, "—", LagTimeline::BadgeTone::orange},
        // A full disk refuses only the saving: every event was read.
        {"save refused", false, false, true, 100, 2, "卡顿 1 次 · 内存吃紧 1 次", LagTimeline::BadgeTone::orange, true},
        {"load error", false, true, false, 0, 0, "—", LagTimeline::BadgeTone::orange},
        {"covered, quiet", false, false, false, 100, 0, "卡顿 0 次 · 内存吃紧 0 次", LagTimeline::BadgeTone::green},
        {"covered, events", false, false, false, 100, 2, "卡顿 1 次 · 内存吃紧 1 次", LagTimeline::BadgeTone::purple},
        {"no coverage, events", false, false, false, 0, 2, "卡顿 1 次 · 内存吃紧 1 次", LagTimeline::BadgeTone::secondary},
    };
    for (const Case& c : cases) {
        LagTimelineState state;
        state.isLoading = c.loading;
        if (c.loadError) state.loadError = LocalizedText::key(QStringLiteral("读取历史记录失败，请重试"));
        state.snapshot.storageError = c.storageError;
        // The save failure is added on top of storageError, not instead of it. It is this extra
        // value that brings the counts back while the tone stays orange.
        if (c.saveRefused) state.snapshot.saveFailure = HistorySaveFailure::noSpace;
        state.snapshot.coveredSeconds = c.covered;
        // The first event is a CPU spike and the second a swap jump, so two events give one
        // slowdown and one memory shortage, and the two numbers in the badge come from different
        // kinds.
        for (int i = 0; i < c.events; ++i) {
            state.snapshot.events.push_back(eventAt(utc(2026, 1, 1, i), i ? LagEventKind::swapJump : LagEventKind::cpuSpike));
        }
        EXPECT_EQ(LagTimeline::countText(state), c.text) << c.name;
        EXPECT_EQ(LagTimeline::countTone(state), c.tone) << c.name;
    }
}

TEST(TimelineRangeTexts, CustomEditorDefaultsAndValidity) {
    LagTimelineState state;
    state.snapshot.interval = DateInterval(utc(2026, 12, 7, 10), utc(2026, 12, 14, 10));
    // An hour before the interval's end, so the end the editor offers has to be cut from 10:00 to
    // 09:00.
    const QDateTime now = utc(2026, 12, 14, 9);
    auto [start, end] = LagTimeline::customDefaults(state, now);
    EXPECT_EQ(start, utc(2026, 12, 7, 10));
    EXPECT_EQ(end, now) << "never after now";
    state.snapshot.interval = DateInterval(utc(2026, 12, 1), utc(2026, 12, 3));
    std::tie(start, end) = LagTimeline::customDefaults(state, now);
    // The interval's end is exclusive. Midnight on 3 December becomes 23:59:59.999 on the 2nd, so
    // that a date field shows the last day that really belongs to the range.
    EXPECT_EQ(end, utc(2026, 12, 3).addMSecs(-1));
    // A custom selection with both ends wins over the interval: the editor opens with the very
    // times picked before, although the snapshot still holds the December range.
    state.selection = {TimelineRangePreset::custom, utc(2026, 5, 1, 12), utc(2026, 5, 2, 12)};
    EXPECT_EQ(LagTimeline::customDefaults(state, now), std::make_pair(utc(2026, 5, 1, 12), utc(2026, 5, 2, 12)));

    EXPECT_TRUE(LagTimeline::isCustomRangeValid(utc(2026, 5, 1, 20), utc(2026, 5, 1, 8), QTimeZone::utc()))
        << "the same day, whatever the hours";
    // Only two hours apart, but the start falls on the day after the end. The comparison is
    // between days, so this is refused while the twelve-hour reversal above, within one day, is
    // accepted.
    EXPECT_FALSE(LagTimeline::isCustomRangeValid(utc(2026, 5, 2, 1), utc(2026, 5, 1, 23), QTimeZone::utc()));
    // In Berlin these are 01:00 and 00:30 on 2 May, the same local day with the start later than
    // the end.
    EXPECT_TRUE(LagTimeline::isCustomRangeValid(utc(2026, 5, 1, 23), utc(2026, 5, 1, 22, 30), berlin))
        << "days are counted in the given zone";
}

// --- Chart display list ---------------------------------------------------------------------

struct ChartCase {
    std::vector<TimelineChartBucket> buckets;
    std::vector<LagEvent> events;
    std::vector<DateInterval> coverage;
    DateInterval interval;
    TimelineResolution resolution = TimelineResolution::minute;
    bool showEmptyState = true;
    std::optional<QUuid> selected;

    LagChartDisplayList build(QSizeF size = QSizeF(600, 180)) const {
        // The input holds pointers to this object's vectors, and the markers in the resulting list
        // point on into the events. A list whose markers' events are read must not outlive the
        // case or a change to its events vector; ids and positions are copies and stay good.
        LagChartInput input{&buckets, &events, interval, &coverage, resolution, showEmptyState, selected};
        return LagChart::build(input, size, QLocale(QLocale::German, QLocale::Germany));
    }
};

TEST(LagChartDisplayList, EmptyRangeShowsTheOverlayOnlyAfterASuccessfulQuery) {
    ChartCase c;
    c.interval = DateInterval(utc(2026, 1, 1), utc(2026, 1, 2));
    LagChartDisplayList list = c.build();
    // Of the 180 points of height the bottom 20 go to the time labels, leaving 160 for the plot.
    // The grid lines then lie at 0, 80 and 160, which stand for 100, 50 and 0 percent.
    EXPECT_EQ(list.plotHeight, 160);
    EXPECT_EQ(list.gridYs, (std::array<qreal, 3>{0, 80, 160}));
    EXPECT_TRUE(list.segments.empty());
    EXPECT_TRUE(list.emptyOverlay);
    // The range is as empty as before, but without this flag the chart must not claim that nothing
    // was recorded, for instance while the answer is still on its way.
    c.showEmptyState = false;
    EXPECT_FALSE(c.build().emptyOverlay);
    EXPECT_EQ(c.build(QSizeF(600, 10)).plotHeight, 1) << "never below one point";
}

TEST(LagChartDisplayList, SparseCoverageDrawsOnlyTheCoveredPart) {
    ChartCase c;
    c.interval = DateInterval(utc(2026, 1, 1, 10), utc(2026, 1, 1, 10, 4));  // four minutes, 150 points each
    // The bucket spans 10:01 to 10:02, x 150 to 300, while coverage begins at 10:01:30, x 225.
    // Only the overlap from 225 to 300 is drawn. 50 percent lies at y 80, and the raised pressure
    // adds a band over the full plot height, 75 points wide.
    c.buckets = {bucket(utc(2026, 1, 1, 10, 1), 60, 50, 0, MemoryPressureLevel::warning)};
    // Coverage runs on to 10:03, but there is no bucket after 10:02, so the last minute of it adds
    // no segment.
    c.coverage = {DateInterval(utc(2026, 1, 1, 10, 1, 30), utc(2026, 1, 1, 10, 3))};
    const auto list = c.build();
    ASSERT_EQ(list.segments.size(), 1u);
    const LagChartSegment& s = list.segments[0];
    EXPECT_EQ(s.line, QPolygonF({QPointF(225, 80), QPointF(300, 80)}));
    ASSERT_TRUE(s.band);
    EXPECT_EQ(*s.band, QRectF(225, 0, 75, 160));
    EXPECT_FALSE(s.tick) << "no peak ticks for minutes";
    EXPECT_FALSE(list.emptyOverlay);
}

TEST(LagChartDisplayList, AdjacentStepsJoinAcrossAtMostOneSecond) {
    ChartCase c;
    c.interval = DateInterval(utc(2026, 1, 1, 10), utc(2026, 1, 1, 10, 4));
    // Heights follow 160 × (1 − cpu / 100): 30 gives 112 and 80 gives 32. The third bucket starts
    // two seconds after the second one ends, and the last two carry values outside 0 to 100 to
    // reach the clamping.
    c.buckets = {bucket(utc(2026, 1, 1, 10), 60, 30), bucket(utc(2026, 1, 1, 10, 1), 60, 80),
                 bucket(utc(2026, 1, 1, 10, 2, 2), 58, 120), bucket(utc(2026, 1, 1, 10, 3), 60, -5)};
    c.coverage = {DateInterval(utc(2026, 1, 1, 10), utc(2026, 1, 1, 10, 2)),
                  DateInterval(utc(2026, 1, 1, 10, 2, 2), utc(2026, 1, 1, 10, 4))};
    const auto list = c.build();
    ASSERT_EQ(list.segments.size(), 4u);
    EXPECT_EQ(list.segments[0].line.size(), 2);
    // The second step begins at the height where the first one ended, (150, 112), goes straight to
    // its own height, (150, 32), and then runs to the right. The joint belongs to the later
    // segment, which is why the first has two points and this one three.
    EXPECT_EQ(list.segments[1].line, QPolygonF({QPointF(150, 112), QPointF(150, 32), QPointF(300, 32)}))
        << "a vertical joint at the boundary";
    EXPECT_EQ(list.segments[2].line.size(), 2) << "a 2 s gap breaks the line";
    EXPECT_EQ(list.segments[2].line[0].y(), 0) << "above 100 % sits on the top edge";
    EXPECT_EQ(list.segments[3].line.back().y(), 160) << "below 0 % on the bottom edge";
    // Every bucket here has normal pressure, and normal pressure draws no band.
    EXPECT_TRUE(std::none_of(list.segments.begin(), list.segments.end(), [](const auto& s) { return s.band.has_value(); }));
}

TEST(LagChartDisplayList, ClockShiftedAndClippedRangesStayInsideThePlot) {
    // Hour buckets across the spring-forward night in Berlin, and a range that starts and ends
    // inside buckets: everything is drawn in UTC, clipped to the range.
    ChartCase c;
    c.resolution = TimelineResolution::hour;
    // Three hours across 600 points make 200 points an hour. The four buckets, starting on the
    // hour, take x 0 to 100, 100 to 300, 300 to 500 and 500 to 600, with the first and the last
    // cut in half by the range.
    c.interval = DateInterval(utc(2026, 3, 29, 0, 30), utc(2026, 3, 29, 3, 30));
    for (int h = 0; h < 4; ++h) c.buckets.push_back(bucket(utc(2026, 3, 29, h), 3600, 40, 90));
    c.coverage = {DateInterval(utc(2026, 3, 29, 0, 30), utc(2026, 3, 29, 3, 30))};
    const auto list = c.build();
    ASSERT_EQ(list.segments.size(), 4u);
    EXPECT_EQ(list.segments.front().line.front().x(), 0);
    EXPECT_EQ(list.segments.back().line.back().x(), 600);
    // Both steps stand at 40 percent, so the joint has no height, yet its point is still there:
    // three points mean that the step is connected to the one before.
    EXPECT_EQ(list.segments[1].line.size(), 3);
    ASSERT_TRUE(list.segments[1].tick);
    const QLineF tick = *list.segments[1].tick;
    EXPECT_EQ(tick.x1(), 200) << "the peak tick in the middle of the step";
    EXPECT_EQ(tick.x2(), 200);
    // The tick runs from the average to the peak: 40 percent is y 96 and 90 percent is y 16.
    EXPECT_NEAR(tick.y1(), 96, 1e-9);
    EXPECT_NEAR(tick.y2(), 16, 1e-9);
    // A peak equal to the average leaves a tick of length zero, not a missing one, so code that
    // reads ticks of hour and day buckets finds one here too.
    c.buckets[2].cpuMax = c.buckets[2].cpuAvg;
    EXPECT_EQ(c.build().segments[2].tick->length(), 0);
}

TEST(LagChartDisplayList, OneMarkerPerSlotTheSelectedOrTheLast) {
    ChartCase c;
    // Three hours hold 180 slots, numbered 0 to 179. Events in one slot share a marker, which
    // bounds the number of markers however many events there are.
    c.interval = DateInterval(utc(2026, 1, 1), utc(2026, 1, 1, 3));  // a slot is 60 s
    const LagEvent a = eventAt(utc(2026, 1, 1, 0, 10, 5));
    const LagEvent b = eventAt(utc(2026, 1, 1, 0, 10, 40), LagEventKind::swapJump);
    const LagEvent atEnd = eventAt(utc(2026, 1, 1, 3));
    // An hour before the range begins. It is not dropped but held at the left edge, x 0, as the
    // event exactly at the end is held at x 600.
    const LagEvent before = eventAt(utc(2025, 12, 31, 23));
    // Oldest first, as the snapshots are ordered. Events a and b both fall into minute 10 and
    // share a slot, so four events give three markers.
    c.events = {before, a, b, atEnd};
    auto list = c.build();
    ASSERT_EQ(list.markers.size(), 3u);
    EXPECT_EQ(list.markers[0].id, before.id);
    EXPECT_EQ(list.markers[0].x, 0);
    EXPECT_EQ(list.markers[1].id, b.id) << "the later of the slot";
    EXPECT_EQ(list.markers[1].category, LagEventCategory::memoryTight);
    EXPECT_EQ(list.markers[2].id, atEnd.id);
    EXPECT_EQ(list.markers[2].x, 600);
    // The end of the range would count as slot 180, one past the last, and is put into 179.
    EXPECT_EQ(LagChart::slot(atEnd.t, c.interval), 179);
    // Selecting the earlier event of the shared slot makes it take the place of the later one.
    // Otherwise a selected event could have no marker at all.
    c.selected = a.id;
    list = c.build();
    EXPECT_EQ(list.markers[1].id, a.id);
    EXPECT_TRUE(list.markers[1].selected);
}

TEST(LagChartDisplayList, HitTestsAtMarkerEdgesAndDayClicks) {
    ChartCase c;
    c.interval = DateInterval(utc(2026, 1, 1), utc(2026, 1, 1, 3));
    // A marker is hit within ten points on either side, so the first covers x 90 to 110 and the
    // second 96.67 to 116.67. Both contain x 100, and there the later one, drawn on top, has to
    // win.
    c.events = {eventAt(utc(2026, 1, 1, 0, 30)), eventAt(utc(2026, 1, 1, 0, 32))};  // x 100 and 106.67
    const auto list = c.build();
    EXPECT_EQ(LagChart::markerAt(list, {90, 50}), c.events[0].id) << "the left edge of the hit area";
    EXPECT_EQ(LagChart::markerAt(list, {89.9, 50}), std::nullopt);
    EXPECT_EQ(LagChart::markerAt(list, {100, 50}), c.events[1].id) << "overlapping areas: the one drawn on top";
    EXPECT_EQ(LagChart::markerAt(list, {116.6, 50}), c.events[1].id);
    EXPECT_EQ(LagChart::markerAt(list, {116.7, 50}), std::nullopt);
    // y 170 lies below the plot's height of 160.
    EXPECT_EQ(LagChart::markerAt(list, {100, 170}), std::nullopt) << "not in the labels' band";

    const DateInterval days(utc(2026, 1, 1), utc(2026, 4, 11));  // 100 days
    // A quarter of the width is 25 of the 100 days, which leads from 1 January to 26 January.
    EXPECT_EQ(LagChart::dayAt(150, 600, days, TimelineResolution::day), utc(2026, 1, 26));
    // Picking a day from the plot works at day resolution; at hour resolution the same position
    // gives nothing.
    EXPECT_EQ(LagChart::dayAt(150, 600, days, TimelineResolution::hour), std::nullopt);
    EXPECT_EQ(LagChart::dayAt(600, 600, days, TimelineResolution::day), utc(2026, 4, 11).addMSecs(-1))
        << "the right edge picks the last day, not the next";
    // Positions outside the plot are held at its edges, so x 900 gives the same day as x 600.
    EXPECT_EQ(LagChart::dayAt(900, 600, days, TimelineResolution::day), utc(2026, 4, 11).addMSecs(-1));
    // A width of zero, as before the first layout, must not lead to a division: the start of the
    // range comes back.
    EXPECT_EQ(LagChart::dayAt(-5, 0, days, TimelineResolution::day), utc(2026, 1, 1));
}

TEST(LagChartDisplayList, AxisLabelsAreTimesUpToADayAndDatesBeyond) {
    const QLocale de(QLocale::German, QLocale::Germany);
    // The axis labels are written in the system's time zone, so the midnight is built in that
    // zone. The expected texts then hold on a machine in any zone.
    const QDateTime midnight(QDate(2026, 6, 1), QTime(0, 0), QTimeZone::systemTimeZone());
    ChartCase c;
    c.interval = DateInterval(midnight, midnight.addSecs(86400));
    auto list = c.build();
    // The range ends at the next midnight, but the last label says 23:59, a moment inside the
    // range, so that it does not read 00:00 like the first.
    EXPECT_EQ(list.timeLabels, (std::array<QString, 3>{"00:00", "12:00", "23:59"}));
    c.interval = DateInterval(midnight.addDays(-9), midnight);
    list = c.build();
    EXPECT_EQ(list.timeLabels[2], de.toString(QDate(2026, 5, 31), QLocale::ShortFormat))
        << "a range ending at midnight is labelled with its last day";
    // One second more than a day is enough to switch the labels from times to dates.
    c.interval = DateInterval(midnight, midnight.addSecs(86401));
    EXPECT_EQ(c.build().timeLabels[0], de.toString(QDate(2026, 6, 1), QLocale::ShortFormat));
}

// --- The chart's cached plot ----------------------------------------------------------------

// The chart drawn into an image at `ratio`, on a background of the appearance's card colour.
QImage rendered(LagTimelineChart& chart, qreal ratio) {
    QImage image((QSizeF(chart.size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    // A new QImage has undefined pixels. Without the fill, whatever the chart leaves uncovered
    // would differ at random between two pictures that are compared.
    image.fill(currentAppearance() == Appearance::dark ? QColor(40, 40, 44) : QColor(Qt::white));
    chart.render(&image, {}, {}, QWidget::DrawChildren);  // not the window's own background
    return image;
}

// What a chart that never painted before draws for the same answer.
QImage freshlyRendered(const TimelineSnapshot& snapshot, std::optional<QUuid> selected, QSize size, qreal ratio) {
    LagTimelineChart chart;
    chart.resize(size);
    chart.display(&snapshot, true, selected);
    return rendered(chart, ratio);
}

TEST(LagTimelineChart, ASameAnswerKeepsThePictureAndPointsIntoTheNewEvents) {
    const DateInterval week(timelinefixture::historyEnd().addDays(-7), timelinefixture::historyEnd());
    // Held by a pointer so that it can be destroyed in the middle of the test while the chart
    // lives on.
    auto first = std::make_unique<TimelineSnapshot>(timelinefixture::snapshotFor(week, timelinefixture::yearOfEvents()));
    // A copy has the same ids and values at other addresses. It takes the place of a second query
    // answer with the same content, where a comparison of addresses would see a difference.
    const TimelineSnapshot again = *first;
    const LagChartInput a{&first->buckets, &first->events, week, &first->coverage, first->resolution, true, std::nullopt};
    LagChartInput b{&again.buckets, &again.events, week, &again.coverage, again.resolution, true, std::nullopt};
    const QLocale en(QLocale::English);
    EXPECT_TRUE(LagChart::samePicture(LagChart::build(a, {820, 180}, en), LagChart::build(b, {820, 180}, en)));
    // One point of extra width is already another picture, since the plot is laid out for an exact
    // size.
    EXPECT_FALSE(LagChart::samePicture(LagChart::build(a, {820, 180}, en), LagChart::build(b, {821, 180}, en)));
    b.selectedEventID = again.events[3].id;
    EXPECT_FALSE(LagChart::samePicture(LagChart::build(a, {820, 180}, en), LagChart::build(b, {820, 180}, en)));
    std::vector<TimelineChartBucket> changed = again.buckets;
    changed[5].cpuAvg += 1;
    // Building the input anew also clears the selection set above, so the changed bucket is the
    // single difference in the last comparison.
    b = {&changed, &again.events, week, &again.coverage, again.resolution, true, std::nullopt};
    EXPECT_FALSE(LagChart::samePicture(LagChart::build(a, {820, 180}, en), LagChart::build(b, {820, 180}, en)));

    LagTimelineChart chart;
    chart.resize(820, 180);
    chart.display(first.get(), true, std::nullopt);
    const QImage before = rendered(chart, 2);
    chart.display(&again, true, std::nullopt);
    first.reset();  // the answer the picture was drawn from is gone
    for (const LagChartMarker& marker : chart.displayList().markers) {
        // An assertion, not an expectation: a marker still pointing into the destroyed answer has
        // to stop the test before the next line reads through it.
        ASSERT_TRUE(marker.event >= again.events.data() && marker.event < again.events.data() + again.events.size());
        EXPECT_EQ(marker.event->id, marker.id);
    }
    // The chart may keep its cached plot for an equal answer, but a later paint must still work
    // with the first answer gone.
    EXPECT_EQ(rendered(chart, 2), before);
}

TEST(LagTimelineChart, CachedPlotMatchesAFreshDrawingAfterEveryChange) {
    const DateInterval month(timelinefixture::historyEnd().addDays(-30), timelinefixture::historyEnd());
    const TimelineSnapshot snapshot = timelinefixture::snapshotFor(month, timelinefixture::yearOfEvents());
    LagTimelineChart chart;
    chart.resize(820, 180);
    chart.display(&snapshot, true, std::nullopt);
    // Images are compared pixel by pixel, so a stale cache shows up even where the display lists
    // would agree.
    EXPECT_EQ(rendered(chart, 2), freshlyRendered(snapshot, std::nullopt, {820, 180}, 2));
    EXPECT_EQ(rendered(chart, 2), freshlyRendered(snapshot, std::nullopt, {820, 180}, 2)) << "drawn from the cache";
    // Each change comes after a picture of the same ratio, so the cache it must not reuse is there.
    uitest::useAppearance(Appearance::dark);
    // Nothing tells the chart's display call about the appearance. Only the colours change, so the
    // cached plot has to be tied to the appearance as well as to the data.
    EXPECT_EQ(rendered(chart, 2), freshlyRendered(snapshot, std::nullopt, {820, 180}, 2)) << "another appearance";
    uitest::useAppearance(Appearance::light);
    EXPECT_EQ(rendered(chart, 2), freshlyRendered(snapshot, std::nullopt, {820, 180}, 2)) << "and back";
    const QUuid selected = snapshot.events[2].id;
    chart.display(&snapshot, true, selected);
    EXPECT_EQ(rendered(chart, 2), freshlyRendered(snapshot, selected, {820, 180}, 2)) << "another selection";
    // A plot cached at ratio 2 holds twice the pixels in each direction and cannot stand in for
    // one drawn at ratio 1.
    EXPECT_EQ(rendered(chart, 1), freshlyRendered(snapshot, selected, {820, 180}, 1)) << "another pixel ratio";
    chart.resize(600, 180);
    EXPECT_EQ(rendered(chart, 2), freshlyRendered(snapshot, selected, {600, 180}, 2)) << "another size";
    // The selected event's marker makes the two differ. Without one pair known to be unequal,
    // pictures that came out blank would pass all the comparisons above.
    EXPECT_NE(rendered(chart, 2), freshlyRendered(snapshot, std::nullopt, {600, 180}, 2)) << "the comparison can fail";
}

// Counts the paint events a widget receives.
struct PaintCounter : QObject {
    int paints = 0;
    // Returning false lets the event go on to the widget, so counting does not stop the painting
    // that is being counted.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

TEST(LagTimelineChart, PercentLabelsStandInTheirOwnGutterLeftOfThePlot) {
    Languages zh;
    const DateInterval week(timelinefixture::historyEnd().addDays(-7), timelinefixture::historyEnd());
    const TimelineSnapshot snapshot = timelinefixture::snapshotFor(week, timelinefixture::yearOfEvents());
    LagTimelineChart chart;
    chart.resize(820, 180);
    chart.display(&snapshot, true, std::nullopt);
    const QRectF plot = chart.plotArea();
    const QRectF labels = chart.percentLabelArea();
    // The widest label, 100%, is measured in the chart's label font, so the gutter has to grow
    // with the font and not only fit a fixed width.
    EXPECT_GE(labels.width(), QFontMetricsF(AppFont::font(9, QFont::Normal, true)).horizontalAdvance("100%"));
    EXPECT_LT(labels.right() + 4, plot.left()) << "a gap between the labels and the plot";
    EXPECT_EQ(plot.right(), 820);
    // Marker and step positions come out of a list built for the plot's width. A list built for
    // the widget's width would place them too far right by the gutter.
    EXPECT_EQ(chart.displayList().width, plot.width()) << "the time axis spans the plot only";
    ASSERT_TRUE(chart.grab().save(popovertest::outputPath("timeline_chart_axis_zh_light.png")));

    // Markers are hit where they are drawn: shifted by the gutter.
    ASSERT_FALSE(chart.displayList().markers.empty());
    const LagChartMarker marker = chart.displayList().markers.back();
    std::optional<QUuid> picked;
    QObject::connect(&chart, &LagTimelineChart::eventSelected, [&](const QUuid& id) { picked = id; });
    // A marker's x counts from the plot's left edge and a mouse position from the widget's, so the
    // gutter is added here. Leaving it out would miss the marker.
    const QPointF at(plot.left() + marker.x, 40);
    QMouseEvent press(QEvent::MouseButtonPress, at, chart.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    // On release the left button is the one that changed but is no longer held, so the set of
    // pressed buttons is empty, unlike in the press event.
    QMouseEvent release(QEvent::MouseButtonRelease, at, chart.mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&chart, &press);
    QApplication::sendEvent(&chart, &release);
    EXPECT_EQ(picked, marker.id);
}

TEST(LagTimelineChart, RepaintsOnlyForANewPicture) {
    Languages german(AppLanguage::de);
    const DateInterval day(timelinefixture::historyEnd().addDays(-1), timelinefixture::historyEnd());
    const TimelineSnapshot answer = timelinefixture::snapshotFor(day, timelinefixture::yearOfEvents());
    const TimelineSnapshot sameAgain = answer;
    TimelineSnapshot empty;
    // An answer with an interval but no buckets, events or coverage: the chart then shows its
    // overlay for an empty range.
    empty.interval = day;
    LagTimelineChart chart;
    chart.resize(820, 180);
    PaintCounter counter;
    chart.installEventFilter(&counter);
    chart.display(&answer, true, std::nullopt);
    chart.show();
    QApplication::processEvents();
    ASSERT_GT(counter.paints, 0);

    // Runs one change and returns the paints it led to. The count is cleared first, and the event
    // loop has to run before it is read, because a widget's update request is delivered later and
    // several of them are merged into one paint.
    const auto paintsAfter = [&](auto change) {
        counter.paints = 0;
        change();
        QApplication::processEvents();
        return counter.paints;
    };
    // The snapshot is a copy at another address, so zero paints means that the pictures were
    // compared by content.
    EXPECT_EQ(paintsAfter([&] { chart.display(&sameAgain, true, std::nullopt); }), 0) << "the same answer again";
    EXPECT_EQ(paintsAfter([&] { chart.display(&sameAgain, true, answer.events[1].id); }), 1) << "a selection";
    EXPECT_EQ(paintsAfter([&] { chart.display(&empty, true, std::nullopt); }), 1) << "an empty range";
    EXPECT_EQ(paintsAfter([&] { chart.display(&empty, true, std::nullopt); }), 0);
    // German and French write times alike, so only the overlay's text tells the pictures apart.
    const auto labels = chart.displayList().timeLabels;
    EXPECT_EQ(paintsAfter([&] {
                  german.controller.select(AppLanguage::fr);
                  chart.display(&empty, true, std::nullopt);
              }),
              1)
        << "the overlay's text in another language";
    EXPECT_EQ(chart.displayList().timeLabels, labels);
}

// --- Event rows and legend ------------------------------------------------------------------

TEST(TimelineEventRows, CulpritTexts) {
    Languages zh;
    EXPECT_EQ(LagTimeline::processCountText(1), "");
    EXPECT_EQ(LagTimeline::processCountText(3), "（3 个进程）");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // 0.6 would round to 1, yet no text appears: a share has to reach 1 percent before it is
    // shown. NaN gives no text either.
    EXPECT_EQ(LagTimeline::culpritCpuText(0.6), "");
    EXPECT_EQ(LagTimeline::culpritCpuText(1), "CPU 1%");
    EXPECT_EQ(LagTimeline::culpritCpuText(nan), "");
    // An unknown or zero maximum gives an empty bar instead of a division by zero, and a value
    // above the maximum is held at a full bar.
    EXPECT_EQ(LagTimeline::memoryFraction(5, 0), 0);
    EXPECT_EQ(LagTimeline::memoryFraction(10, 5), 1);
    EXPECT_EQ(LagTimeline::memoryFraction(1, 4), 0.25);
    zh.controller.select(AppLanguage::en);
    EXPECT_EQ(LagTimeline::processCountText(2), "(2 processes)");

    // Two processes and 1.5 GiB of memory. The row is given 3 GiB as the largest value of its
    // card, so its bar is half full.
    const LagCulprit app("Firefox", 1, 2, 12, 1536ull << 20, true);
    const LagCulprit tool("cargo", 2, 1, 0.2, 300ull << 20, false);
    CulpritProcessRow appRow(app, 3ull << 30);
    EXPECT_EQ(appRow.buttons().size(), 3u);
    EXPECT_EQ(appRow.memoryFraction(), 0.5);
    EXPECT_EQ(appRow.accessibleName(), app.summary() + "(2 processes)") << "summary and count, no separator";
    CulpritProcessRow toolRow(tool, 3ull << 30);
    // The three buttons act on an app. A bare process has nothing for them to act on, and its row
    // has no buttons and no tip.
    EXPECT_TRUE(toolRow.buttons().empty());
    EXPECT_TRUE(toolRow.toolTip().isEmpty());
}

// The card's headline and its culprit's row give the same share of the CPU in the same form: a
// language that writes "CPU 53 %" in the one writes it in the other.
TEST(TimelineEventRows, ACulpritsCpuShareReadsAsItsHeadlineWritesIt) {
    // With Unicode properties on, \s also matches no-break and narrow spaces, which some languages
    // put before the percent sign. The whole match is compared below, so the kind of space counts
    // too.
    static const QRegularExpression share(QStringLiteral("CPU\\s*53\\s*%"), QRegularExpression::UseUnicodePropertiesOption);
    for (const AppLanguage language : allAppLanguages) {
        // This entry stands for a choice made by the system and not for a language with texts of
        // its own.
        if (language == AppLanguage::automatic) continue;
        SCOPED_TRACE(rawValue(language).toStdString());
        Languages shown(language);
        // 53.2 has to be rounded the same way in both places: the pattern looks for 53.
        const LagEventCard card(eventAt(utc(2026, 1, 1, 9), LagEventKind::cpuSpike,
                                        {LagCulprit("Firefox", 1, 2, 53.2, 1536ull << 20, true)}));
        const auto rows = card.findChildren<CulpritProcessRow*>();
        ASSERT_EQ(rows.size(), 1);
        const QString headline = card.event().headline();
        const QRegularExpressionMatch inHeadline = share.match(headline);
        ASSERT_TRUE(inHeadline.hasMatch()) << headline.toStdString();
        // Converted to std::string so that a failure prints readable text.
        EXPECT_EQ(rows[0]->cpuText().toStdString(), inHeadline.captured().toStdString()) << headline.toStdString();
        EXPECT_TRUE(labelTexts(card).contains(rows[0]->cpuText()));
    }
}

TEST(TimelineEventRows, AnAppsRowTakesTheFocusBeforeItsButtonsAndSelectsWithTheKeyboard) {
    Languages zh;
    QWidget host;
    auto* column = new QVBoxLayout(&host);
    auto* appRow = new CulpritProcessRow(LagCulprit("Firefox", 1, 2, 12, 1536ull << 20, true), 3ull << 30, &host);
    auto* toolRow = new CulpritProcessRow(LagCulprit("cargo", 2, 1, 0.2, 300ull << 20, false), 3ull << 30, &host);
    column->addWidget(appRow);
    column->addWidget(toolRow);
    host.resize(640, 90);
    host.show();
    host.activateWindow();
    uitest::drainEvents();
    EXPECT_EQ(toolRow->focusPolicy(), Qt::NoFocus) << "a bare process has nothing to select";
    // The row can be reached with Tab but does not take the focus on a click.
    ASSERT_EQ(appRow->focusPolicy(), Qt::TabFocus);

    std::vector<CulpritProcessRow::Action> triggered;
    QObject::connect(appRow, &CulpritProcessRow::triggered, [&](CulpritProcessRow::Action a) { triggered.push_back(a); });
    appRow->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(appRow->hasFocus());
    EXPECT_TRUE(appRow->isEmphasized()) << "focus lights the row as the pointer does";
    ASSERT_TRUE(host.grab().save(popovertest::outputPath("timeline_culprit_focus_zh_light.png")));
    menutest::press(appRow, {Qt::Key_Space, Qt::Key_Return});
    // Space and Return each trigger the row once, both with the select action, so two equal
    // entries are expected.
    EXPECT_EQ(triggered, std::vector<CulpritProcessRow::Action>(2, CulpritProcessRow::Action::select));

    // Tab goes on to the row's three buttons, in their order; each lights all three with the row.
    for (QAbstractButton* button : appRow->buttons()) {
        // The key goes to whichever widget has the focus now: first the row, then each button in
        // turn. The loop therefore checks the order of the chain and not just that each button can
        // be focused.
        menutest::press(QApplication::focusWidget(), {Qt::Key_Tab});
        EXPECT_EQ(QApplication::focusWidget(), button);
        EXPECT_TRUE(appRow->isEmphasized());
        for (const IconButton* b : appRow->buttons()) EXPECT_TRUE(b->lit());
    }
    // The bare process's row is made focusable for this step so that the focus can move to a place
    // outside the app's row but in the same window.
    toolRow->setFocusPolicy(Qt::StrongFocus);
    toolRow->setFocus(Qt::OtherFocusReason);
    EXPECT_FALSE(appRow->isEmphasized());
    for (const IconButton* b : appRow->buttons()) EXPECT_FALSE(b->lit()) << "the focus left the row";
}

TEST(TimelineEventRows, CardsShowUpToThreeCulpritsScaledToTheLargest) {
    Languages zh;
    std::vector<LagCulprit> culprits;
    // Memory grows from 1 to 5 MiB, so the largest culprit is not among the three shown. The first
    // bar is 1/5 = 0.2; measured against the shown rows alone it would be 1/3.
    for (int i = 0; i < 5; ++i) culprits.emplace_back(QString("app %1").arg(i), i, 1, 5, uint64_t(i + 1) << 20, true);
    const LagEvent event = eventAt(utc(2026, 1, 1, 9), LagEventKind::swapJump, culprits);
    LagEventCard card(event);
    EXPECT_EQ(card.culpritRowCount(), 3);
    const auto rows = card.findChildren<CulpritProcessRow*>();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_DOUBLE_EQ(rows[0]->memoryFraction(), 0.2) << "against the largest of all five";
    EXPECT_EQ(LagEventCard(eventAt(utc(2026, 1, 1))).culpritRowCount(), 0);

    std::vector<std::pair<LagEventCategory, CulpritProcessRow::Action>> seen;
    QObject::connect(&card, &LagEventCard::culpritAction, [&seen](const LagCulprit&, LagEventCategory category,
                                                                  CulpritProcessRow::Action action) {
        seen.emplace_back(category, action);
    });
    int selects = 0;
    QObject::connect(&card, &LagEventCard::selectRequested, [&selects](const QUuid&) { ++selects; });
    // The second button is inspect. The card passes it on with the event's category, which is
    // memoryTight for a swap jump.
    rows[1]->buttons()[1]->click();
    // Selecting is split off from the other actions: it leaves the card as selectRequested and not
    // as culpritAction, so the list of seen actions keeps its single entry.
    emit rows[0]->triggered(CulpritProcessRow::Action::select);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], std::make_pair(LagEventCategory::memoryTight, CulpritProcessRow::Action::inspect));
    EXPECT_EQ(selects, 1);
}

TEST(TimelineEventRows, LegendHasTheCpuPeakOnlyForHoursAndDays) {
    Languages zh;
    EXPECT_EQ(TimelineLegend::swatches(TimelineResolution::minute).size(), 5u);
    // The CPU peak is inserted at index 1, which moves the later entries on by one: six swatches
    // against five for minutes, where the chart draws no peak ticks.
    const auto hours = TimelineLegend::swatches(TimelineResolution::hour);
    ASSERT_EQ(hours.size(), 6u);
    EXPECT_EQ(hours[1].title, "CPU 峰值");
    EXPECT_EQ(hours[1].shape, TimelineLegend::SwatchShape::marker);
    EXPECT_EQ(hours[4].color, LagChartStyle::color(LagEventCategory::slowdown));
    EXPECT_EQ(TimelineLegend::swatches(TimelineResolution::day).size(), 6u);
}

// A 200-character app name in a headline: the headline's lines fit the card, the last one ends in
// "…", and the selectable text shows those lines, selected (bold) or not.
TEST(TimelineEventRows, ALongAppNameEndsInAnEllipsisAtTheCardsEdge) {
    Languages en(AppLanguage::en);
    // The name has no spaces, so wrapping between words cannot make it fit: it has to be broken
    // inside the word and cut at the last line.
    const QString name(200, QLatin1Char('W'));
    const LagEvent event = eventAt(utc(2026, 1, 1, 9), LagEventKind::cpuSpike, {LagCulprit(name, 7, 1, 60, 1ull << 30, true)});
    ASSERT_TRUE(event.headline().contains(name));
    LagEventCard card(event);
    // The height follows from the width, because the headline and rows wrap, and nothing here lays
    // the card out for it.
    card.resize(600, card.heightForWidth(600));
    card.show();
    uitest::drainEvents();
    TextLabel* headline = nullptr;
    for (TextLabel* label : card.findChildren<TextLabel*>()) {
        // Found by the full text: text() keeps the whole headline even when the lines on screen
        // are cut short.
        if (label->text() == event.headline()) headline = label;
    }
    ASSERT_TRUE(headline);
    EXPECT_EQ(headline->accessibleText(), event.headline()) << "read out whole";
    const auto view = headline->findChild<QLabel*>();
    ASSERT_TRUE(view) << "the headline can be selected";
    for (const bool selected : {false, true}) {
        SCOPED_TRACE(selected ? "selected" : "not selected");
        card.setSelected(selected);
        // Bold letters are wider, so the lines break elsewhere and the card may need another
        // height. It is sized again before anything is measured.
        card.resize(600, card.heightForWidth(600));
        uitest::drainEvents();
        const QRect area = headline->contentsRect();
        EXPECT_LE(headline->geometry().right(), card.width() - 12) << "inside the card's padding";
        const QStringList lines = headline->shownLines();
        ASSERT_GE(lines.size(), 2);
        EXPECT_TRUE(lines.last().endsWith(QChar(0x2026))) << lines.last().toStdString();
        const QFontMetricsF metrics(headline->font());
        for (const QString& line : lines) EXPECT_LE(metrics.horizontalAdvance(line), area.width()) << line.toStdString();
        // The label that allows selecting wraps nothing by itself; it gets the finished lines
        // joined with line breaks. Wrapping them a second time could place the breaks differently
        // from what was measured.
        EXPECT_EQ(view->text(), lines.join(u'\n')) << "the selectable text is the lines as laid out";
        EXPECT_GE(headline->height(), view->sizeHint().height()) << "every line has its room";
        EXPECT_LE(headline->geometry().bottom(), card.height() - 12);
    }
    ASSERT_TRUE(card.grab().save(popovertest::outputPath("timeline_long_name_en_light.png")));
}

// --- The window -----------------------------------------------------------------------------

bool shown(LagTimelineWindow& window, const char* name) {
    // isHidden is used because some tests never show the window. isVisible would then be false for
    // every row, whereas isHidden tells whether the row itself was switched off. A name without a
    // row counts as not shown.
    QWidget* row = window.row(name);
    return row && !row->isHidden();
}

TEST(LagTimelineWindow, RowsFollowTheQueryState) {
    Languages zh;
    FakeTimeline fake;
    LagTimelineWindow window(fake, zh.controller);
    LagTimelineState state;
    state.snapshot = timelinefixture::snapshotFor(DateInterval(utc(2026, 12, 13, 11, 30), utc(2026, 12, 14, 11, 30)), {});
    state.isLoading = true;
    state.snapshot.events.clear();
    // The state is handed to the window directly, so each step below tests exactly the combination
    // of flags that it sets.
    window.display(state);
    EXPECT_TRUE(shown(window, "timeline.loading"));
    EXPECT_FALSE(shown(window, "timeline.empty"));
    EXPECT_FALSE(shown(window, "timeline.events"));
    EXPECT_FALSE(window.row("timeline.export")->isEnabled());
    EXPECT_EQ(window.countText(), "—");

    state.isLoading = false;
    // Both errors are set at once, to see which row gets the place.
    state.loadError = LocalizedText::key("读取历史记录失败，请重试");
    state.snapshot.storageError = true;
    window.display(state);
    EXPECT_TRUE(shown(window, "timeline.retry"));
    EXPECT_FALSE(shown(window, "timeline.error")) << "the load error wins over the storage notice";
    // Earlier queries are cleared so that the size below counts the retry alone.
    fake.selections.clear();
    static_cast<QAbstractButton*>(window.row("timeline.retry"))->click();
    ASSERT_EQ(fake.selections.size(), 1u);

    state.loadError.reset();
    state.snapshot.events = {eventAt(utc(2026, 12, 14, 9))};
    window.display(state);
    EXPECT_TRUE(shown(window, "timeline.error"));
    EXPECT_TRUE(shown(window, "timeline.events")) << "the readable events still show";
    // The list may be incomplete after a storage error, so it can be read but not exported.
    EXPECT_FALSE(window.row("timeline.export")->isEnabled());

    state.snapshot.storageError = false;
    state.snapshot.events.clear();
    window.display(state);
    EXPECT_TRUE(shown(window, "timeline.empty"));
    // An empty range that was read without error can be exported: what blocks the export is
    // loading or an error, not a missing event.
    EXPECT_TRUE(window.row("timeline.export")->isEnabled());
    EXPECT_FALSE(shown(window, "timeline.status"));
    state.statusMessage = LocalizedText::verbatim("done");
    window.display(state);
    EXPECT_TRUE(shown(window, "timeline.status"));
}

TEST(LagTimelineWindow, SelectionHighlightsScrollsAndClearsOnEveryChoice) {
    Languages zh;
    FakeTimeline fake;
    LagTimelineWindow window(fake, zh.controller);
    fake.window = &window;
    window.resize(900, 800);
    window.choose({TimelineRangePreset::days365, std::nullopt, std::nullopt});
    const auto cards = window.cards();
    ASSERT_GE(cards.size(), 2u);
    // The cards run against the order of the snapshot: events are stored oldest first and listed
    // newest first, so the front event of the snapshot belongs to the last card.
    EXPECT_GT(cards[0]->event().t, cards[1]->event().t) << "newest first";
    EXPECT_LT(cards.size(), window.state().snapshot.events.size()) << "cards are built near the screen only";

    // A copy, because later answers replace the state it comes from.
    const LagEvent oldest = window.state().snapshot.events.front();
    window.selectEvent(oldest.id);
    ASSERT_TRUE(window.card(oldest.id)) << "selecting an unbuilt event builds up to it";
    EXPECT_TRUE(window.card(oldest.id)->isSelected());
    EXPECT_FALSE(cards[0]->isSelected());

    // A new answer for the same range keeps the cards by id.
    const LagEventCard* kept = window.cards()[0];
    window.display(window.state());
    EXPECT_EQ(window.cards()[0], kept);

    window.chooseFromMenu(TimelineRangePreset::custom);
    EXPECT_TRUE(window.selectedEventID()) << "opening the custom editor queries nothing and keeps the highlight";
    EXPECT_TRUE(window.customRangeEditor().isOpen());
    // The start is a day after the end, which turns off the apply button while the editor stays
    // open.
    window.customRangeEditor().setRange(utc(2026, 12, 10, 12), utc(2026, 12, 9, 12));
    EXPECT_FALSE(window.customRangeEditor().isValid());
    EXPECT_FALSE(window.row("timeline.custom.apply")->isEnabled());
    window.customRangeEditor().setRange(utc(2026, 12, 9, 12), utc(2026, 12, 10, 12));
    // Counted after the editor was opened and filled, so the one query expected below can only
    // come from apply().
    const size_t before = fake.selections.size();
    window.customRangeEditor().apply();
    EXPECT_FALSE(window.customRangeEditor().isOpen());
    ASSERT_EQ(fake.selections.size(), before + 1);
    EXPECT_EQ(fake.selections.back().preset, TimelineRangePreset::custom);
    // Applying asks for a new range, and unlike opening the editor that clears the highlight.
    EXPECT_FALSE(window.selectedEventID());

    window.chooseFromMenu(TimelineRangePreset::hours24);
    EXPECT_EQ(fake.selections.back().preset, TimelineRangePreset::hours24);
}

TEST(LagTimelineWindow, CulpritActionsReachTheViewModel) {
    Languages zh;
    FakeTimeline fake;
    LagTimelineWindow window(fake, zh.controller);
    fake.window = &window;
    window.choose({TimelineRangePreset::days7, std::nullopt, std::nullopt});
    const LagEventCard* card = nullptr;
    for (const LagEventCard* c : window.cards()) {
        // Looks for a card whose first culprit is an app, since the clicks below need the three
        // buttons in the first row. The last match is taken.
        if (!c->event().culprits.empty() && c->event().culprits.front().isApp) card = c;
    }
    ASSERT_TRUE(card);
    const auto rows = card->findChildren<CulpritProcessRow*>();
    for (QAbstractButton* b : rows[0]->buttons()) b->click();
    const QString name = rows[0]->culprit().name;
    EXPECT_EQ(fake.calls, QStringList({"activate " + name, "inspect " + name, "reveal " + name}));
    // Selecting stays inside the window: it highlights the event and adds nothing to the calls
    // recorded above.
    emit rows[0]->triggered(CulpritProcessRow::Action::select);
    EXPECT_EQ(window.selectedEventID(), card->id());
    static_cast<QAbstractButton*>(window.row("timeline.export"))->click();
    EXPECT_EQ(fake.exports, 1);
}

// Animations move only when told, so a test sees where one is heading without waiting for it.
class ManualAnimationDriver : public QAnimationDriver {
public:
    // Installing replaces Qt's own clock for all animations on this thread until the destructor
    // takes it out. It is declared before the window in each test, so it is destroyed after it.
    ManualAnimationDriver() { install(); }
    ~ManualAnimationDriver() override { uninstall(); }
    qint64 elapsed() const override { return now_; }
    // The time has to move first: advance() makes the running animations read elapsed() and go to
    // that position.
    void step(qint64 ms) {
        now_ += ms;
        advance();
    }

private:
    qint64 now_ = 0;
};

// The window on screen over the generated history, showing `preset`.
struct ShownWindow {
    ShownWindow(LanguageController& language, TimelineRangePreset preset) : window(fake, language) {
        // The fake needs to know its window before choose(), whose query it answers.
        fake.window = &window;
        window.resize(900, 800);
        window.show();
        window.choose({preset, std::nullopt, std::nullopt});
        uitest::drainEvents();
    }
    FakeTimeline fake;
    LagTimelineWindow window;
};

TEST(LagTimelineWindow, ANewRangeOpensAtTheTopEvenWhileScrollingToTheOldSelection) {
    Languages zh;
    ManualAnimationDriver animations;
    ShownWindow shown(zh.controller, TimelineRangePreset::days365);
    LagTimelineWindow& window = shown.window;
    window.selectEvent(window.state().snapshot.events.front().id);  // the oldest: far down the list
    uitest::drainEvents();  // the animation timer starts on the next turn of the loop
    animations.step(100);
    ASSERT_GT(window.scrollOffset(), 0) << "the scroll to the selection is under way";

    window.choose({TimelineRangePreset::all, std::nullopt, std::nullopt});
    // Another 500 ms of animation time. A scroll still heading for the old selection would move
    // the list away from the top during these steps.
    for (int i = 0; i < 10; ++i) animations.step(50);
    EXPECT_EQ(window.scrollOffset(), 0);
}

TEST(LagTimelineWindow, ACulpritRowThatTakesTheFocusIsScrolledIntoView) {
    Languages zh;
    ShownWindow shown(zh.controller, TimelineRangePreset::days30);
    shown.window.activateWindow();
    uitest::drainEvents();
    CulpritProcessRow* last = nullptr;  // the last app's row of the list
    for (const LagEventCard* card : shown.window.cards()) {
        for (CulpritProcessRow* row : card->findChildren<CulpritProcessRow*>()) {
            if (row->culprit().isApp) last = row;
        }
    }
    ASSERT_TRUE(last);
    // The focus has to cause the scroll, so the list must still be at the top before it moves.
    ASSERT_EQ(shown.window.scrollOffset(), 0);
    last->setFocus(Qt::BacktabFocusReason);  // as Shift+Tab from the window's top reaches it
    ASSERT_TRUE(last->hasFocus());
    auto* list = static_cast<QAbstractScrollArea*>(shown.window.row(QStringLiteral("timeline.events")));
    // The row's rectangle in the viewport's coordinates. These change with the scrolling, so it is
    // worked out after the focus has moved.
    const QRect onViewport(last->mapTo(list->viewport(), QPoint(0, 0)), last->size());
    EXPECT_GT(shown.window.scrollOffset(), 0);
    EXPECT_TRUE(list->viewport()->rect().contains(onViewport));
}

TEST(LagTimelineWindow, ALanguageChangeStartsTheWindowAfreshInTheNewLanguage) {
    Languages zh;
    ShownWindow shown(zh.controller, TimelineRangePreset::days7);
    LagTimelineWindow& window = shown.window;
    FakeTimeline& fake = shown.fake;
    const LagEventCard* chosen = nullptr;
    for (const LagEventCard* card : window.cards()) {
        for (const LagCulprit& culprit : card->event().culprits) {
            // An app with several processes is needed so that the card shows a process count, one
            // of the texts checked after the change of language.
            if (culprit.isApp && culprit.processCount > 1) chosen = card;
        }
    }
    ASSERT_TRUE(chosen);
    const QUuid id = chosen->id();
    const QString chineseHeadline = chosen->event().headline();
    window.selectEvent(id);
    window.chooseFromMenu(TimelineRangePreset::custom);
    window.customRangeEditor().setRange(utc(2026, 12, 1, 12), utc(2026, 12, 3, 12));
    const size_t queries = fake.selections.size();
    // Taken before the change, as a lower bound for the dates the editor resets itself to.
    const QDateTime before = QDateTime::currentDateTimeUtc();

    zh.controller.select(AppLanguage::en);
    uitest::drainEvents();
    EXPECT_FALSE(window.selectedEventID());
    EXPECT_FALSE(window.customRangeEditor().isOpen());
    const auto [start, end] = window.customRangeEditor().range();
    EXPECT_GE(start, before) << "the editor's dates start again at now";
    EXPECT_EQ(start, end);
    ASSERT_EQ(fake.selections.size(), queries + 1) << "the range is asked for again";
    EXPECT_EQ(fake.selections.back().preset, TimelineRangePreset::days7);

    // The cards speak the new language: headline, time, process counts and the buttons' tips.
    const LagEventCard* card = window.card(id);
    ASSERT_TRUE(card);
    const QStringList texts = labelTexts(*card);
    EXPECT_TRUE(texts.contains(card->event().headline()));
    EXPECT_FALSE(texts.contains(chineseHeadline));
    EXPECT_TRUE(texts.contains(card->timeText()));
    EXPECT_TRUE(texts.filter(QStringLiteral(" processes)")).size() >= 1) << texts.join(u'|').toStdString();
    const auto rows = card->findChildren<CulpritProcessRow*>();
    ASSERT_FALSE(rows.isEmpty());
    for (const CulpritProcessRow* row : rows) {
        // The buttons stand in the order of the commands array, which is how an index leads from a
        // button to the action whose title its tip must show.
        for (size_t i = 0; i < row->buttons().size(); ++i) {
            EXPECT_EQ(row->buttons()[i]->toolTip(),
                      UiText::plainToolTip(CulpritProcessRow::actionTitle(CulpritProcessRow::commands[i])));
        }
    }
    EXPECT_EQ(CulpritProcessRow::actionTitle(CulpritProcessRow::Action::activate), QStringLiteral("Switch to this app"));
    EXPECT_EQ(window.windowTitle(), L(QStringLiteral("卡顿时间线")));
    EXPECT_NE(window.windowTitle(), QStringLiteral("卡顿时间线"));

    // Off screen it asks for nothing; the range is asked for when it comes back.
    window.hide();
    zh.controller.select(AppLanguage::zhHans);
    EXPECT_EQ(fake.selections.size(), queries + 1);
}

TEST(LagTimelineWindow, EscapeAndCtrlWCloseItAndItsIconFollowsTheAppearance) {
    Languages zh;
    FakeTimeline fake;
    LagTimelineWindow window(fake, zh.controller);
    for (const QKeySequence& keys : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
        window.show();
        QShortcut* close = menutest::shortcut(window, keys);
        ASSERT_TRUE(close) << keys.toString().toStdString();
        EXPECT_EQ(close->context(), Qt::WindowShortcut) << "the custom-range editor keeps its own Escape";
        // The shortcut is triggered directly, so the test does not depend on the window being
        // active on the platform it runs on.
        emit close->activated();
        EXPECT_FALSE(window.isVisible());
    }

    // The title's symbol is drawn in the text colour of the appearance in force: the grey of its
    // pixel farthest from the background's.
    const auto ink = [&window] {
        const QImage image = window.findChild<QWidget*>(QStringLiteral("timeline.titleIcon"))->grab().toImage();
        // The corner pixel lies outside the symbol and gives the background. Measuring the
        // distance from it in both directions finds dark ink on light as well as light ink on
        // dark.
        const int background = qGray(image.pixel(0, 0));
        int ink = background;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const int grey = qGray(image.pixel(x, y));
                if (std::abs(grey - background) > std::abs(ink - background)) ink = grey;
            }
        }
        return ink;
    };
    uitest::useAppearance(Appearance::light);
    EXPECT_LT(ink(), 100);
    uitest::useAppearance(Appearance::dark);
    EXPECT_GT(ink(), 150);
    // The appearance applies to the whole process, so it is put back for the tests that follow.
    uitest::useAppearance(Appearance::light);
}

TEST(LagTimelineWindow, CustomRangeEditorTitlesItsFieldsAppliesOnReturnAndShrinksBack) {
    for (const AppLanguage language : {AppLanguage::zhHans, AppLanguage::en}) {
        Languages languages(language);
        const QString suffix = language == AppLanguage::en ? QStringLiteral("en") : QStringLiteral("zh");
        FakeTimeline fake;
        LagTimelineWindow window(fake, languages.controller);
        fake.window = &window;
        window.resize(880, 640);
        window.show();
        window.choose({TimelineRangePreset::days7, std::nullopt, std::nullopt});
        window.chooseFromMenu(TimelineRangePreset::custom);
        ASSERT_TRUE(window.customRangeEditor().isOpen());
        QWidget* editor = window.row("timeline.custom");
        QWidget* startEdit = window.row("timeline.custom.start");
        QWidget* endEdit = window.row("timeline.custom.end");
        uitest::drainEvents();
        // The height with a valid range, taken after the layout has settled. The caption's room is
        // measured against it both when it appears and when it goes.
        const int validHeight = editor->height();
        ASSERT_TRUE(editor->grab().save(popovertest::outputPath("timeline_custom_range_" + suffix + ".png")));

        // The caption makes room while the range is invalid and gives it back after.
        window.customRangeEditor().setRange(utc(2026, 12, 10, 12), utc(2026, 12, 9, 12));
        uitest::drainEvents();
        EXPECT_TRUE(shown(window, "timeline.custom.invalid"));
        EXPECT_GT(editor->height(), validHeight);
        ASSERT_TRUE(editor->grab().save(popovertest::outputPath("timeline_custom_range_invalid_" + suffix + ".png")));
        // Return does not submit an invalid range.
        const size_t before = fake.selections.size();
        // The Enter key of the number pad has its own key code and modifier; Return is tried
        // further down. The editor has to treat both as a wish to apply.
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Enter, Qt::KeypadModifier);
        QApplication::sendEvent(endEdit, &enter);
        EXPECT_TRUE(window.customRangeEditor().isOpen());
        EXPECT_EQ(fake.selections.size(), before);

        window.customRangeEditor().setRange(utc(2026, 12, 9, 12), utc(2026, 12, 10, 12));
        uitest::drainEvents();
        EXPECT_FALSE(shown(window, "timeline.custom.invalid"));
        EXPECT_EQ(editor->height(), validHeight) << "back to its height once the caption goes";

        auto* startTitle = editor->findChild<TextLabel*>(QStringLiteral("timeline.custom.start.title"));
        auto* endTitle = editor->findChild<TextLabel*>(QStringLiteral("timeline.custom.end.title"));
        ASSERT_TRUE(startTitle && endTitle);
        EXPECT_EQ(startTitle->text(), L(QStringLiteral("开始日期")));
        EXPECT_EQ(endTitle->text(), L(QStringLiteral("结束日期")));
        // Assistive technology reads each field under its title.
        EXPECT_EQ(QAccessible::queryAccessibleInterface(startEdit)->text(QAccessible::Name), startTitle->text());
        EXPECT_EQ(QAccessible::queryAccessibleInterface(endEdit)->text(QAccessible::Name), endTitle->text());
        EXPECT_LE(startTitle->geometry().bottom(), startEdit->geometry().top()) << "each title above its field";
        EXPECT_LE(startEdit->geometry().bottom(), endTitle->geometry().top());
        EXPECT_LE(endTitle->geometry().bottom(), endEdit->geometry().top());

        // Return in a date field applies a valid range, as the apply button does.
        QKeyEvent ret(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(startEdit, &ret);
        EXPECT_FALSE(window.customRangeEditor().isOpen());
        ASSERT_EQ(fake.selections.size(), before + 1);
        EXPECT_EQ(fake.selections.back().preset, TimelineRangePreset::custom);
        // Noon UTC comes back unchanged: the date field edits the day and does not cut the time
        // off.
        EXPECT_EQ(fake.selections.back().customStart, utc(2026, 12, 9, 12));
    }
}

// The editor on its own: it opens below its anchor with the range it is given, and each way of
// leaving it hands a range back only when the range is valid and was applied.
TEST(TimelineCustomRangeEditor, OpensBelowItsAnchorAndHandsBackOnlyAnAppliedValidRange) {
    Languages languages(AppLanguage::en);
    QWidget window;
    auto* anchor = new QWidget(&window);
    anchor->setGeometry(30, 40, 120, 24);
    window.resize(400, 300);
    window.show();
    uitest::drainEvents();
    CustomRangeEditor editor(&window);
    // Called by hand because the editor stands alone here, with no timeline window to give it its
    // texts.
    editor.retranslate();
    std::vector<std::pair<QDateTime, QDateTime>> handed;
    QObject::connect(&editor, &CustomRangeEditor::applied,
                     [&](const QDateTime& start, const QDateTime& end) { handed.emplace_back(start, end); });
    const auto child = [&](const char* name) { return editor.findChild<QWidget*>(QString::fromLatin1(name)); };

    const QDateTime earlier = utc(2026, 12, 9, 12);
    const QDateTime later = utc(2026, 12, 10, 12);
    // One way of leaving the editor: whether the range it opens with is valid, the step that
    // leaves it, and whether that step should hand a range back.
    struct Case {
        const char* how;
        bool valid;
        std::function<void()> leave;
        bool applies;
    };
    const auto click = [&](const char* name) { static_cast<QAbstractButton*>(child(name))->click(); };
    const auto returnIn = [&](const char* name) {
        QKeyEvent ret(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(child(name), &ret);
    };
    const Case cases[] = {
        {"apply button", true, [&] { click("timeline.custom.apply"); }, true},
        {"apply()", true, [&] { editor.apply(); }, true},
        {"Return in the end field", true, [&] { returnIn("timeline.custom.end"); }, true},
        {"cancel button", true, [&] { click("timeline.custom.cancel"); }, false},
        {"apply() with the end first", false, [&] { editor.apply(); }, false},
        {"Return with the end first", false, [&] { returnIn("timeline.custom.start"); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        handed.clear();
        // The same two times serve both kinds of case; swapping them puts the start a day after
        // the end.
        const auto [start, end] = c.valid ? std::pair(earlier, later) : std::pair(later, earlier);
        editor.open(*anchor, start, end);
        uitest::drainEvents();
        ASSERT_TRUE(editor.isOpen());
        // Just below the anchor, left edges together (up to the platform's frame).
        const QRect under(anchor->mapToGlobal(QPoint(0, 0)), anchor->size());
        EXPECT_GT(editor.geometry().top(), under.bottom());
        EXPECT_LE(editor.geometry().top(), under.bottom() + 8);
        EXPECT_LE(std::abs(editor.geometry().left() - under.left()), 4);
        EXPECT_EQ(editor.range(), std::pair(start, end));
        EXPECT_EQ(editor.isValid(), c.valid);
        EXPECT_EQ(child("timeline.custom.apply")->isEnabled(), c.valid);
        c.leave();
        if (c.applies) {
            ASSERT_EQ(handed.size(), 1u);
            EXPECT_EQ(handed[0], std::pair(start, end));
        } else {
            EXPECT_TRUE(handed.empty());
        }
        // All the cases with a valid range end closed, the cancel button included. The two with an
        // invalid one stay open and are closed by the next line, so that each round starts from a
        // closed editor.
        EXPECT_EQ(editor.isOpen(), !c.valid) << "an invalid range keeps the editor open";
        editor.cancel();
    }

    // A new day keeps the time of day that was picked; reset closes the editor and starts at now.
    editor.open(*anchor, earlier, later);
    // The date field works in local time, so the time of day is compared in the system's zone. In
    // UTC it could shift across a clock change.
    const QTime startTime = earlier.toTimeZone(QTimeZone::systemTimeZone()).time();
    static_cast<QDateEdit*>(child("timeline.custom.start"))->setDate(QDate(2026, 12, 8));
    EXPECT_EQ(editor.range().first.toTimeZone(QTimeZone::systemTimeZone()).time(), startTime);
    EXPECT_EQ(editor.range().first.toTimeZone(QTimeZone::systemTimeZone()).date(), QDate(2026, 12, 8));
    const QDateTime beforeReset = QDateTime::currentDateTimeUtc();
    editor.reset();
    EXPECT_FALSE(editor.isOpen());
    EXPECT_GE(editor.range().first, beforeReset);
    EXPECT_EQ(editor.range().first, editor.range().second);
}

// --- The list of events ----------------------------------------------------------------------

// `count` events a minute apart up to the end of the generated history, oldest first, with none
// to four culprits each (apps among them).
LagTimelineState minutesOfEvents(int count) {
    LagTimelineState state;
    state.selection = {TimelineRangePreset::all, std::nullopt, std::nullopt};
    const QDateTime end = timelinefixture::historyEnd();
    state.snapshot.interval = DateInterval(end.addSecs(-60 * qint64(count)), end);
    state.snapshot.coveredSeconds = 60.0 * count;
    for (int i = 0; i < count; ++i) {
        state.snapshot.events.push_back(eventAt(state.snapshot.interval.start.addSecs(60 * i),
                                                i % 3 ? LagEventKind::cpuSpike : LagEventKind::swapJump,
                                                timelinefixture::culpritsFor(i)));
    }
    return state;
}

// The window on screen at the size where the list shows about two cards, with `state`.
struct ListWindow {
    ListWindow(LanguageController& language, LagTimelineState shown) : state(std::move(shown)), window(fake, language) {
        window.resize(880, 640);
        window.show();
        window.activateWindow();
        window.display(state);
        uitest::drainEvents();
        list = static_cast<QAbstractScrollArea*>(window.row("timeline.events"));
        bar = list->verticalScrollBar();
        // Maps an id to its place in the snapshot, oldest first: a greater index is a newer event.
        for (size_t i = 0; i < state.snapshot.events.size(); ++i) indexOf.insert(state.snapshot.events[i].id, i);
    }
    // A card's rectangle as the viewport sees it. A negative top means that its beginning is
    // scrolled out above.
    QRect onScreen(const QWidget& card) const { return {card.mapTo(list->viewport(), QPoint(0, 0)), card.size()}; }
    // The built cards the list shows, top to bottom.
    std::vector<const LagEventCard*> showing() const {
        std::vector<const LagEventCard*> cards;
        for (const LagEventCard* card : window.cards()) {
            const QRect r = onScreen(*card);
            // Cards that show only in part count too. Since bottom() is the last row inside, a
            // card ending at 0 still shows one row.
            if (r.bottom() >= 0 && r.top() < list->viewport()->height()) cards.push_back(card);
        }
        return cards;
    }
    void wheel(int notches) {
        const QPointF at(200, 40);
        // One notch is 120 units of angle, and a negative angle scrolls down, so wheel(1) moves
        // towards older events and wheel(-1) back up.
        QWheelEvent event(at, list->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120 * notches), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(list->viewport(), &event);
        uitest::drainEvents();
    }
    // As far down as the list lets, however much it has to build on the way.
    void toEnd() {
        const QUuid oldest = state.snapshot.events.front().id;
        // Heights are known only for cards that were measured, so the maximum can change while the
        // list builds. Jumping there once may stop short. The loop repeats until the bar is at its
        // end and the last card is the oldest event, with 50 rounds as a limit so that a failure
        // cannot hang.
        for (int i = 0; i < 50 && (bar->value() < bar->maximum() || window.cards().back()->id() != oldest); ++i) {
            bar->setValue(bar->maximum());
            uitest::drainEvents();
        }
    }

    LagTimelineState state;
    FakeTimeline fake;
    LagTimelineWindow window;
    QAbstractScrollArea* list = nullptr;
    QScrollBar* bar = nullptr;
    QHash<QUuid, size_t> indexOf;
};

TEST(TimelineEventList, EndsAtItsLastCardHoweverManyThereAre) {
    Languages en(AppLanguage::en);
    for (const int count : {5, 20, 100}) {
        SCOPED_TRACE(count);
        ListWindow shown(en.controller, minutesOfEvents(count));
        ASSERT_GT(shown.bar->maximum(), 0) << "more cards than the list shows at once";
        shown.toEnd();
        const LagEventCard* last = shown.window.cards().back();
        ASSERT_EQ(last->id(), shown.state.snapshot.events.front().id) << "the oldest comes last";
        // bottom() is inclusive, so one is added to get the first row after the card. What remains
        // to the viewport's edge is blank space.
        const int blank = shown.list->viewport()->height() - (shown.onScreen(*last).bottom() + 1);
        EXPECT_GE(blank, 0) << "the last card shows whole";
        EXPECT_LE(blank, 10) << "and nothing but a gap follows it";
        if (count == 20) { ASSERT_TRUE(shown.window.grab().save(popovertest::outputPath("timeline_list_end_en_light.png"))); }
    }
}

// Among 10,000 events: wherever the list stands, the cards it shows are consecutive events, newest
// first, a gap apart, from edge to edge; only those near the screen exist.
TEST(TimelineEventList, BuildsOnlyTheCardsOnAndNearTheScreenOfTenThousand) {
    Languages en(AppLanguage::en);
    ListWindow shown(en.controller, minutesOfEvents(10000));
    QWidget* viewport = shown.list->viewport();
    // Checks one position of the list: how many cards exist, that they fill the viewport, and that
    // they follow each other without a hole or an overlap. The events are drained first so that
    // building and layout are finished.
    const auto check = [&](const char* where) {
        SCOPED_TRACE(where);
        uitest::drainEvents();
        const auto built = shown.window.cards();
        EXPECT_LE(built.size(), 30u) << "only the cards near the screen";
        // Compares the window's own count with the widgets really present, so cards that were
        // dropped from the list but not destroyed would show up.
        EXPECT_EQ(size_t(viewport->findChildren<LagEventCard*>().size()), built.size()) << "the others are gone";
        const auto cards = shown.showing();
        ASSERT_FALSE(cards.empty());
        // Scrolled down, the gap above the first card may show; more would be blank.
        EXPECT_LE(shown.onScreen(*cards.front()).top(), shown.bar->value() > 0 ? 10 : 0) << "no blank at the top";
        // At the very end the last card may stop above the edge, so the lower edge is checked
        // everywhere else.
        if (shown.bar->value() < shown.bar->maximum()) {
            EXPECT_GE(shown.onScreen(*cards.back()).bottom() + 1 + 10, viewport->height()) << "no blank at the bottom";
        }
        for (size_t i = 1; i < cards.size(); ++i) {
            // Neighbouring cards must be neighbouring events: the index of each is exactly one
            // less than that of the card above it. A skipped or repeated event breaks this.
            EXPECT_EQ(shown.indexOf.value(cards[i]->id()) + 1, shown.indexOf.value(cards[i - 1]->id())) << "newest first";
            EXPECT_EQ(shown.onScreen(*cards[i]).top() - (shown.onScreen(*cards[i - 1]).bottom() + 1), 10)
                << "one gap between cards";
            // Positions far away may rest on estimated heights, but a card on screen has to have
            // its real one.
            EXPECT_EQ(shown.onScreen(*cards[i]).height(), cards[i]->heightForWidth(cards[i]->width()))
                << "as high as its content";
        }
    };
    check("at the top");
    EXPECT_EQ(shown.window.cards().front()->id(), shown.state.snapshot.events.back().id);
    for (int i = 0; i < 30; ++i) shown.wheel(1);
    check("thirty notches down");
    // A jump over thousands of events, past cards that were never built or measured.
    shown.bar->setValue(shown.bar->maximum() / 2);
    check("in the middle");

    // Up from there, over cards never measured: what shows moves by the notch and nothing else.
    const int notch = QApplication::wheelScrollLines() * shown.bar->singleStep();
    for (int i = 0; i < 20; ++i) {
        const LagEventCard* top = shown.showing().front();
        // The pointer turns null when the card is destroyed, so the assertion below can tell
        // before the card is used again.
        const QPointer<QObject> watched(const_cast<LagEventCard*>(top));
        const int before = shown.onScreen(*top).top();
        shown.wheel(-1);
        ASSERT_TRUE(watched) << "a card on screen stays built";
        // The newly measured cards above may turn out higher or lower than assumed. The list has
        // to make up for the difference, or the cards on screen would jump by it.
        EXPECT_EQ(shown.onScreen(*top).top() - before, notch) << "notch " << i;
    }
    check("twenty notches up");
    shown.toEnd();
    check("at the end");
    EXPECT_EQ(shown.window.cards().back()->id(), shown.state.snapshot.events.front().id);
}

TEST(TimelineEventList, AnEventChosenOnTheChartFarDownEndsAtTheTop) {
    Languages en(AppLanguage::en);
    ManualAnimationDriver animations;
    ListWindow shown(en.controller, minutesOfEvents(10000));
    // Of the 10,000 events 5,678 are newer, so that many cards stand above the chosen one, nearly
    // all of them never measured.
    const QUuid chosen = shown.state.snapshot.events[4321].id;
    shown.window.selectEvent(chosen);
    ASSERT_TRUE(shown.window.card(chosen)) << "built at once";
    EXPECT_TRUE(shown.window.card(chosen)->isSelected());
    uitest::drainEvents();
    // 500 ms in steps of 50, with the event loop run in between so that the list can build and
    // measure the cards it passes while the animation is still running.
    for (int i = 0; i < 10; ++i) {
        animations.step(50);
        uitest::drainEvents();
    }
    // Fetched again, since cards are created and destroyed along the way and the one from before
    // need not be the same widget.
    const LagEventCard* card = shown.window.card(chosen);
    ASSERT_TRUE(card);
    EXPECT_TRUE(card->isSelected());
    EXPECT_EQ(shown.onScreen(*card).top(), 0) << "at the list's top, whatever the cards on the way measured";
    EXPECT_LE(shown.window.cards().size(), 30u) << "the cards passed on the way are gone";
    ASSERT_TRUE(shown.window.grab().save(popovertest::outputPath("timeline_list_chosen_en_light.png")));
}

// The keyboard goes on past the cards built: Down walks every app's row of the list in order, Tab
// every row and its buttons, each bringing the next card along.
TEST(TimelineEventList, TheKeyboardWalksTheWholeListInOrder) {
    Languages zh;
    ListWindow shown(zh.controller, minutesOfEvents(300));
    // A place the focus can be, named by event, culprit and control and not by widget, because the
    // widgets come and go as the list moves.
    struct Stop {
        QUuid event;
        QString culprit;
        QString control;
        bool operator==(const Stop&) const = default;
    };
    std::vector<Stop> rows;
    std::vector<Stop> stops;
    const auto& events = shown.state.snapshot.events;
    // The expected order is worked out from the data alone: newest event first, its first three
    // culprits, apps only. The list itself is not asked, so it cannot confirm its own mistake.
    for (auto event = events.rbegin(); event != events.rend(); ++event) {
        for (size_t i = 0; i < std::min<size_t>(3, event->culprits.size()); ++i) {
            const LagCulprit& culprit = event->culprits[i];
            if (!culprit.isApp) continue;
            rows.push_back({event->id, culprit.name, QStringLiteral("timeline.culprit.select")});
            for (const char* button : {"timeline.culprit.activate", "timeline.culprit.inspect", "timeline.culprit.reveal"})
                stops.push_back({event->id, culprit.name, QString::fromLatin1(button)});
            // The three buttons were just appended; putting the row in front of them gives row,
            // activate, inspect, reveal, the order in which Tab should reach them.
            stops.insert(stops.end() - 3, rows.back());
        }
    }
    // Climbs from the focused widget to the nearest culprit row and card around it. For a button
    // that is its own row; for a row it is the row itself. A focus outside the cards gives no
    // stop.
    const auto focused = []() -> std::optional<Stop> {
        QWidget* focus = QApplication::focusWidget();
        const CulpritProcessRow* row = nullptr;
        const LagEventCard* card = nullptr;
        for (QWidget* w = focus; w; w = w->parentWidget()) {
            if (!row) row = qobject_cast<const CulpritProcessRow*>(w);
            if (!card) card = qobject_cast<const LagEventCard*>(w);
        }
        if (!focus || !row || !card) return std::nullopt;
        return Stop{card->id(), row->culprit().name, focus->objectName()};
    };
    const auto press = [](int key) {
        menutest::press(QApplication::focusWidget(), {key});
        uitest::drainEvents();
    };
    const auto first = [&] {
        for (const LagEventCard* card : shown.window.cards()) {
            for (CulpritProcessRow* row : card->findChildren<CulpritProcessRow*>()) {
                if (row->culprit().isApp) return row;
            }
        }
        // The cast gives both returns of the lambda the same type, which its deduced result needs.
        return static_cast<CulpritProcessRow*>(nullptr);
    };

    ASSERT_GT(rows.size(), 60u);
    first()->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(focused(), rows[0]);
    // Sixty rows reach well past the cards built at the start, so Down has to bring new cards into
    // being without losing the focus.
    for (size_t i = 1; i < 60; ++i) {
        press(Qt::Key_Down);
        ASSERT_EQ(focused(), rows[i]) << "Down " << i;
    }
    // Walks back from row 59 to row 41, over cards that may have been destroyed in the meantime.
    for (size_t i = 58; i > 40; --i) {
        press(Qt::Key_Up);
        ASSERT_EQ(focused(), rows[i]) << "Up to " << i;
    }

    shown.bar->setValue(0);
    first()->setFocus(Qt::TabFocusReason);
    // The first Tab stop is the same row as the first Down stop: each app's row comes before its
    // buttons.
    ASSERT_EQ(focused(), stops[0]);
    // 120 stops are 30 rows of four. More than 60 rows were found above, so the list of stops does
    // not run out.
    for (size_t i = 1; i < 120; ++i) {
        press(Qt::Key_Tab);
        ASSERT_EQ(focused(), stops[i]) << "Tab " << i;
    }
    EXPECT_LE(shown.window.cards().size(), 30u);
}

// --- Pictures -------------------------------------------------------------------------------

TEST(LagTimelinePictures, GeneratedYearInEveryRangeLightAndDark) {
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        uitest::useAppearance(appearance);
        for (const AppLanguage language : {AppLanguage::zhHans, AppLanguage::en}) {
            Languages languages(language);
            FakeTimeline fake;
            LagTimelineWindow window(fake, languages.controller);
            fake.window = &window;
            window.resize(880, 900);
            for (const TimelineRangePreset preset : {TimelineRangePreset::hours24, TimelineRangePreset::days7,
                                                     TimelineRangePreset::days30, TimelineRangePreset::all}) {
                // One window goes through all the ranges, so the pictures also come after a change
                // of range and not only from a new window.
                window.choose({preset, std::nullopt, std::nullopt});
                if (preset == TimelineRangePreset::days7 && !window.cards().empty()) {
                    window.selectEvent(window.cards()[1]->id());
                }
                QApplication::processEvents();
                const QString name = QString("timeline_%1_%2_%3.png")
                                         .arg(rawValue(preset), language == AppLanguage::en ? "en" : "zh",
                                              appearance == Appearance::dark ? "dark" : "light");
                ASSERT_TRUE(window.grab().save(popovertest::outputPath(name)));
            }
        }
    }
    uitest::useAppearance(Appearance::light);
}

TEST(LagTimelinePictures, LoadingAndStorageErrorSayWhatIsGoingOn) {
    Languages zh;
    FakeTimeline fake;
    // The fake leaves queries unanswered, so the window keeps the states that the test hands to
    // it.
    fake.answer = false;
    LagTimelineWindow window(fake, zh.controller);
    window.resize(880, 640);
    LagTimelineState state;
    state.selection = {TimelineRangePreset::days7, std::nullopt, std::nullopt};
    state.snapshot.interval = DateInterval(timelinefixture::historyEnd().addDays(-7), timelinefixture::historyEnd());
    state.snapshot.resolution = TimelineResolution::hour;
    state.isLoading = true;
    window.display(state);
    ASSERT_TRUE(window.grab().save(popovertest::outputPath("timeline_loading_zh_light.png")));
    // Starts from an empty state so that the loading flag and the interval of the first picture do
    // not carry over.
    state = LagTimelineState{};
    state.selection = {TimelineRangePreset::days7, std::nullopt, std::nullopt};
    state.snapshot = timelinefixture::snapshotFor(
        DateInterval(timelinefixture::historyEnd().addDays(-7), timelinefixture::historyEnd()), fake.events);
    state.snapshot.storageError = true;
    // The name contains a tag and an ampersand. The picture shows whether they appear as typed or
    // are taken for markup.
    state.statusMessage = LocalizedText::verbatim("未能定位「<b>Evil</b> & Co」的应用文件。");
    state.isSuccessStatus = false;
    window.display(state);
    EXPECT_EQ(window.countText(), "—");
    ASSERT_TRUE(window.grab().save(popovertest::outputPath("timeline_storage_error_zh_light.png")));
}

// A history that cannot be saved says why, in full, in the notice under the chart.
TEST(LagTimelinePictures, ASaveFailureIsNamed) {
    Languages en(AppLanguage::en);
    FakeTimeline fake;
    LagTimelineWindow window(fake);
    window.resize(880, 640);
    LagTimelineState state;
    state.selection = {TimelineRangePreset::days7, std::nullopt, std::nullopt};
    state.snapshot = timelinefixture::snapshotFor(
        DateInterval(timelinefixture::historyEnd().addDays(-7), timelinefixture::historyEnd()), fake.events);
    state.snapshot.storageError = true;
    state.snapshot.saveFailure = HistorySaveFailure::noSpace;
    window.display(state);
    // The cast gives null when the row is missing or is another kind of widget, and the assertion
    // stops the test before its text is read.
    auto* notice = qobject_cast<TextLabel*>(window.row("timeline.error"));
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(shown(window, "timeline.error"));
    EXPECT_EQ(notice->text(), QStringLiteral("The disk is full. The slowdown history is kept in memory and saved once there "
                                             "is space again."));
    // Only the saving is refused: every event was read, so the counts and the export stay.
    EXPECT_EQ(window.countText(), LagEventCounts(state.snapshot.events).text().resolved());
    // A storage error without a save failure turns the export off. With one, nothing is missing
    // from what was read, and the export stays on.
    EXPECT_TRUE(window.row("timeline.export")->isEnabled());
    ASSERT_TRUE(window.grab().save(popovertest::outputPath("timeline_save_failure_en_light.png")));
}

}  // namespace
