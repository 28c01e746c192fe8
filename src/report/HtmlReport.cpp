/*
 * Joins the lag summary and the optional history section to the page renderer, then hands the
 * finished text to the file writer. Rendering resolves texts in the thread's current language, so
 * saving wraps it in a language snapshot.
 */
#include "report/HtmlReport.h"

#include "report/TimelineReport.h"

#include "localization/L10n.h"
#include "localization/LocalizedText.h"

namespace ZQViviviEngine {

QString generateHTMLReport(const HealthReport& report, const std::vector<LagEvent>& events,
                           const std::optional<TimelineSnapshot>& timelineSnapshot, const ReportMachine& machine) {
    const QString counts = LagEventCounts(events).text().resolved();
    if (!timelineSnapshot)
        return ReportPage::render(report, L(QStringLiteral("过去 24 小时：%@"), {LocalizedArg::string(counts)}), QString(),
                                  machine);
    // With a snapshot the summary names its range in place of the 24 hours, while the counts still
    // come from `events`.
    return ReportPage::render(report, TimelineReport::rangeLabel(timelineSnapshot->interval) + QStringLiteral(" · ") + counts,
                              TimelineReport::section(*timelineSnapshot), machine);
}

HTMLReportSaveResult saveHTMLReport(const QString& path, const HealthReport& report, const std::vector<LagEvent>& events,
                                    const std::optional<TimelineSnapshot>& timelineSnapshot,
                                    const ReportMachine& machine, const platform::StopToken& stop) {
    // One snapshot covers the whole rendering, so a language change meanwhile cannot mix two
    // languages in a document.
    const QString document = L10n::shared().withCurrentSnapshot(
        [&] { return generateHTMLReport(report, events, timelineSnapshot, machine); });
    return ReportSaving::write(path, document, stop);
}

}  // namespace ZQViviviEngine
