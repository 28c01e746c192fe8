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

double seconds(const QDateTime& from, const QDateTime& to) { return static_cast<double>(from.msecsTo(to)) / 1000.0; }

QString line(const std::vector<ChartPoint>& points, bool peak) {
    QString coordinates;
    for (const ChartPoint& point : points) {
        if (!coordinates.isEmpty()) coordinates += u' ';
        coordinates += localization::fixedText(point.x, 2) + u',' + localization::fixedText(peak ? point.peak : point.average, 2);
    }
    return QStringLiteral("<polyline points=\"") + coordinates + QStringLiteral("\" fill=\"none\" stroke=\"") +
           (peak ? QStringLiteral("#8b6ccf\" stroke-width=\"1\"/>") : QStringLiteral("#16a0bd\" stroke-width=\"2\"/>"));
}

QString eventRow(const LagEvent& event) {
    QString culprits;
    for (const LagCulprit& culprit : event.culprits) {
        if (!culprits.isEmpty()) culprits += QStringLiteral("<br>");
        culprits += escape(culprit.summary());
    }
    return QStringLiteral("<tr><td>") + escape(ReportFormat::mediumDateTime(event.t, ReportFormat::TimeStyle::mediumTime)) +
           QStringLiteral("</td><td>") + escape(event.headline()) + QStringLiteral("</td><td>") + culprits +
           QStringLiteral("</td></tr>");
}

}  // namespace

QString rangeLabel(const DateInterval& interval) {
    QDateTime shownEnd = interval.end;
    const QDateTime localEnd = interval.end.toLocalTime();
    if (interval.end > interval.start && localEnd == localEnd.date().startOfDay()) shownEnd = interval.end.addSecs(-1);
    return ReportFormat::mediumDateTime(interval.start, ReportFormat::TimeStyle::shortTime) + QStringLiteral(" – ") +
           ReportFormat::mediumDateTime(shownEnd, ReportFormat::TimeStyle::shortTime);
}

QString coverageText(double coveredSeconds, const DateInterval& interval) {
    double share = coveredSeconds / std::max(1.0, interval.duration()) * 100;
    share = std::isnan(share) ? 0 : std::clamp(share, 0.0, 100.0);
    return localization::fixedText(share, 1) + u'%';
}

std::vector<std::vector<ChartPoint>> segments(const TimelineSnapshot& snapshot) {
    const DateInterval& range = snapshot.interval;
    const std::vector<DateInterval>& coverage = snapshot.coverage;
    const double duration = std::max(1.0, range.duration());
    std::vector<std::vector<ChartPoint>> result;
    size_t c = 0;
    for (const TimelineChartBucket& bucket : snapshot.buckets) {
        while (c < coverage.size() && coverage[c].end <= bucket.start) ++c;
        const double average = (1 - clampedPercent(bucket.cpuAvg) / 100) * 180;
        const double peak = (1 - clampedPercent(bucket.cpuMax) / 100) * 180;
        for (size_t j = c; j < coverage.size() && coverage[j].start < bucket.end; ++j) {
            const QDateTime s = std::max({range.start, bucket.start, coverage[j].start});
            const QDateTime e = std::min({range.end, bucket.end, coverage[j].end});
            if (!(s < e)) continue;
            for (const QDateTime& at : {s, e}) {
                const ChartPoint point{std::clamp(seconds(range.start, at) / duration * 1000, 0.0, 1000.0), average, peak,
                                       static_cast<int64_t>(j)};
                if (result.empty() || result.back().back().segment != point.segment) result.emplace_back();
                result.back().push_back(point);
            }
        }
    }
    return result;
}

QString section(const TimelineSnapshot& snapshot) {
    const QString legend = escape(L(QStringLiteral("CPU 平均占用"))) + QStringLiteral(" / ") + escape(L(QStringLiteral("CPU 峰值")));
    QString lines;
    for (const std::vector<ChartPoint>& segment : segments(snapshot)) lines += line(segment, true) + line(segment, false);
    QString rows;
    for (auto it = snapshot.events.rbegin(); it != snapshot.events.rend(); ++it) rows += eventRow(*it);

    QString out = QStringLiteral("<section class=\"section historical-timeline\">");
    out += QStringLiteral("\n  <h2>") + escape(L(QStringLiteral("历史诊断报告"))) + QStringLiteral("</h2>");
    out += QStringLiteral("\n  <p>") + escape(L(QStringLiteral("时间范围"))) + QStringLiteral("：") +
           escape(rangeLabel(snapshot.interval)) + QStringLiteral("</p>");
    out += QStringLiteral("\n  <p>") + escape(LagEventCounts(snapshot.events).text().resolved()) + QStringLiteral(" · ") +
           escape(L(QStringLiteral("采集覆盖"))) + u' ' + coverageText(snapshot.coveredSeconds, snapshot.interval) +
           QStringLiteral("</p>");
    out += QStringLiteral("\n  <p>") + escape(L(QStringLiteral("未采集的时段不代表正常运行"))) + QStringLiteral("</p>");
    if (snapshot.storageError)
        out += QStringLiteral("<p role=\"alert\">") + escape(L(QStringLiteral("部分历史记录无法读取，已保留原始文件。"))) +
               QStringLiteral("</p>");
    out += QStringLiteral("\n  <svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 -4 1000 188\" role=\"img\" aria-label=\"") +
           legend + QStringLiteral("\" style=\"width:100%;height:190px;background:#f5f6f8\">") + lines + QStringLiteral("</svg>");
    out += QStringLiteral("\n  <p>") + legend + QStringLiteral("</p>");
    out += QStringLiteral("\n  <h3>") + escape(L(QStringLiteral("事件（最新在前）"))) + QStringLiteral("</h3>");
    out += QStringLiteral("\n  <table><tbody>") + rows + QStringLiteral("</tbody></table>");
    out += QStringLiteral("\n</section>");
    return out;
}

}  // namespace TimelineReport
