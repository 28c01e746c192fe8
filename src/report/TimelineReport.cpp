/*
 * Turns one history snapshot into an HTML fragment. section() writes the text lines, then an
 * inline SVG chart, then a table of events. The chart comes from segments(), which clips the CPU
 * buckets to the covered time and maps them to SVG units; appendLine() draws each resulting run
 * twice, once for the peak and once for the average. Buckets and coverage must both be in
 * ascending time order, since segments() walks them together in one forward pass.
 */
#include "report/TimelineReport.h"

#include "report/HtmlEscape.h"
#include "report/ReportFormat.h"

#include "localization/ByteText.h"
#include "localization/LocalizedText.h"

#include <algorithm>
#include <cmath>

namespace TimelineReport {

namespace {

QString escape(const QString& text) { return ZQViviviEngine::htmlEscape(text); }

// A percentage the chart can place: NaN sits at 0.
double clampedPercent(double value) { return std::isnan(value) ? 0 : std::clamp(value, 0.0, 100.0); }

// Signed, in seconds with millisecond precision: negative when `to` lies before `from`.
double seconds(const QDateTime& from, const QDateTime& to) { return static_cast<double>(from.msecsTo(to)) / 1000.0; }

void appendLine(QString& out, const std::vector<ChartPoint>& points, bool peak) {
    out += QLatin1String("<polyline points=\"");
    bool first = true;
    for (const ChartPoint& point : points) {
        if (!first) out += u' ';
        first = false;
        out += localization::fixedText(point.x, 2);
        out += u',';
        out += localization::fixedText(peak ? point.peak : point.average, 2);
    }
    out += peak ? QLatin1String("\" fill=\"none\" stroke=\"#8b6ccf\" stroke-width=\"1\"/>")
                : QLatin1String("\" fill=\"none\" stroke=\"#16a0bd\" stroke-width=\"2\"/>");
}

// The headline and summaries print the event's numbers; one the machine could not measure (NaN or
// infinite, only ever from memory: the history files cannot hold them) is told as 0.
LagEvent writable(LagEvent event) {
    auto finite = [](double& v) {
        if (!std::isfinite(v)) v = 0;
    };
    finite(event.cpuPercent);
    finite(event.swapUsedGB);
    finite(event.swapDeltaGB);
    finite(event.durationSeconds);
    // An absent average stays absent; only a stored value that is not finite becomes 0.
    if (event.avgCPU) finite(*event.avgCPU);
    for (LagCulprit& culprit : event.culprits) finite(culprit.cpuPercent);
    return event;
}

// Each culprit's summary is escaped before the br tags join them, so the tags stay markup while
// the text cannot become any.
QString eventRow(const LagEvent& original, const ReportFormat::DateStyle& style) {
    const LagEvent event = writable(original);
    QString culprits;
    for (const LagCulprit& culprit : event.culprits) {
        if (!culprits.isEmpty()) culprits += QStringLiteral("<br>");
        culprits += escape(culprit.summary());
    }
    return QStringLiteral("<tr><td>") + escape(ReportFormat::mediumDateTime(event.t, ReportFormat::TimeStyle::mediumTime, style)) +
           QStringLiteral("</td><td>") + escape(event.headlineText(style.timeZone).resolved()) + QStringLiteral("</td><td>") + culprits +
           QStringLiteral("</td></tr>");
}

}  // namespace

QString rangeLabel(const DateInterval& interval) { return rangeLabel(interval, ReportFormat::DateStyle::current()); }

QString rangeLabel(const DateInterval& interval, const ReportFormat::DateStyle& style) {
    QDateTime shownEnd = interval.end;
    const QDateTime localEnd = interval.end.toTimeZone(style.timeZone);
    // The first test keeps an empty range at midnight from ending before its start. Comparing with
    // startOfDay() rather than 00:00 also covers days whose first moment is later because of a
    // clock change. A range from 7 March 00:00 to 8 March 00:00 thus shows its end as 7 March
    // 23:59.
    if (interval.end > interval.start && localEnd == localEnd.date().startOfDay(style.timeZone))
        shownEnd = interval.end.addSecs(-1);
    return ReportFormat::mediumDateTime(interval.start, ReportFormat::TimeStyle::shortTime, style) + QStringLiteral(" – ") +
           ReportFormat::mediumDateTime(shownEnd, ReportFormat::TimeStyle::shortTime, style);
}

QString coverageText(double coveredSeconds, const DateInterval& interval) {
    // The divisor is at least 1, so an empty range does not divide by zero. With 8100 s covered
    // out of 21600 s the share is 37.5.
    double share = coveredSeconds / std::max(1.0, interval.duration()) * 100;
    share = std::isnan(share) ? 0 : std::clamp(share, 0.0, 100.0);
    return localization::fixedText(share, 1) + u'%';
}

std::vector<std::vector<ChartPoint>> segments(const TimelineSnapshot& snapshot) {
    const DateInterval& range = snapshot.interval;
    const std::vector<DateInterval>& coverage = snapshot.coverage;
    const double duration = std::max(1.0, range.duration());
    std::vector<std::vector<ChartPoint>> result;
    // First covered interval that may still reach the current bucket. It only moves forward; the
    // inner loop uses its own index because one interval can span several buckets and one bucket
    // can touch several intervals.
    size_t c = 0;
    for (const TimelineChartBucket& bucket : snapshot.buckets) {
        while (c < coverage.size() && coverage[c].end <= bucket.start) ++c;
        // SVG's y axis points down, so a higher load gives a smaller y: 25 % becomes 0.75 * 180 =
        // 135.
        const double average = (1 - clampedPercent(bucket.cpuAvg) / 100) * 180;
        const double peak = (1 - clampedPercent(bucket.cpuMax) / 100) * 180;
        for (size_t j = c; j < coverage.size() && coverage[j].start < bucket.end; ++j) {
            const QDateTime s = std::max({range.start, bucket.start, coverage[j].start});
            const QDateTime e = std::min({range.end, bucket.end, coverage[j].end});
            // Pieces that are empty after clipping to range, bucket and coverage add no points.
            if (!(s < e)) continue;
            // Both ends of the piece share the same heights, which draws a flat step. For a 100 s
            // range, a bucket over 0 to 50 s and coverage of 0 to 20 s and 30 to 100 s, the x
            // values are 0 and 200 in the first run, 300 and 500 in the second.
            for (const QDateTime& at : {s, e}) {
                const ChartPoint point{std::clamp(seconds(range.start, at) / duration * 1000, 0.0, 1000.0), average, peak,
                                       static_cast<int64_t>(j)};
                // A new covered interval starts a new list, so no line is drawn across time
                // without samples. back().back() is valid because every list gets a point as soon
                // as it is made.
                if (result.empty() || result.back().back().segment != point.segment) result.emplace_back();
                result.back().push_back(point);
            }
        }
    }
    return result;
}

QString section(const TimelineSnapshot& snapshot) {
    // Escaped once here, as it goes unchanged into both the aria-label and the paragraph under the
    // chart.
    const QString legend = escape(L(QStringLiteral("CPU 平均占用"))) + QStringLiteral(" / ") + escape(L(QStringLiteral("CPU 峰值")));
    // One style for every date of the section: the zone is read once, not per event.
    const ReportFormat::DateStyle style = ReportFormat::DateStyle::current();
    const auto chart = segments(snapshot);

    QString out;
    out.reserve(2048 + static_cast<qsizetype>(snapshot.buckets.size()) * 64 +
                static_cast<qsizetype>(snapshot.events.size()) * 400);
    out += QLatin1String("<section class=\"section historical-timeline\">");
    out += QLatin1String("\n  <h2>") + escape(L(QStringLiteral("历史诊断报告"))) + QLatin1String("</h2>");
    out += QLatin1String("\n  <p>") + escape(L(QStringLiteral("时间范围"))) + QStringLiteral("：") +
           escape(rangeLabel(snapshot.interval, style)) + QLatin1String("</p>");
    out += QLatin1String("\n  <p>") + escape(LagEventCounts(snapshot.events).text().resolved()) + QStringLiteral(" · ") +
           escape(L(QStringLiteral("采集覆盖"))) + u' ' + coverageText(snapshot.coveredSeconds, snapshot.interval) +
           QLatin1String("</p>");
    out += QLatin1String("\n  <p>") + escape(L(QStringLiteral("未采集的时段不代表正常运行"))) + QLatin1String("</p>");
    if (snapshot.storageError)
        out += QLatin1String("<p role=\"alert\">") + escape(storageErrorText(snapshot).resolved()) +
               QLatin1String("</p>");
    // The view box runs from -4 to 184, leaving 4 units beyond each end of the scale so strokes at
    // 100 % and 0 % are not cut off.
    out += QLatin1String("\n  <svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 -4 1000 188\" role=\"img\" aria-label=\"");
    out += legend;
    out += QLatin1String("\" style=\"width:100%;height:190px;background:#f5f6f8\">");
    for (const std::vector<ChartPoint>& segment : chart) {
        // SVG paints later elements on top, so the average stays visible where it coincides with
        // the peak.
        appendLine(out, segment, true);
        appendLine(out, segment, false);
    }
    out += QLatin1String("</svg>");
    out += QLatin1String("\n  <p>") + legend + QLatin1String("</p>");
    out += QLatin1String("\n  <h3>") + escape(L(QStringLiteral("事件（最新在前）"))) + QLatin1String("</h3>");
    out += QLatin1String("\n  <table><tbody>");
    // Walked backwards to give the newest-first order the heading announces, which relies on the
    // snapshot holding its events oldest first.
    for (auto it = snapshot.events.rbegin(); it != snapshot.events.rend(); ++it) out += eventRow(*it, style);
    out += QLatin1String("</tbody></table>\n</section>");
    return out;
}

}  // namespace TimelineReport
