#pragma once
// The single-file HTML report: the page for one health report, its lag summary and optionally a
// range of lag history, and saving it where the user chose.

#include "engine/HealthReport.h"
#include "lag/LagEvent.h"
#include "lag/TimelineSnapshot.h"
#include "report/HtmlEscape.h"
#include "report/ReportPage.h"
#include "report/ReportSaving.h"

#include <QString>
#include <optional>
#include <vector>

namespace ZQViviviEngine {

// The whole document, in the language of the calling thread's context. `events` are only counted
// (the summary under the grade); a snapshot adds the history section and puts its range in that
// summary. Cannot fail; any thread.
QString generateHTMLReport(const HealthReport& report, const std::vector<LagEvent>& events,
                           const std::optional<TimelineSnapshot>& timelineSnapshot,
                           const ReportMachine& machine = ReportMachine::live());

// Renders the document in the calling thread's language context (or the shared one now, when the
// thread has none) and writes it to `path` atomically. Every failure is the false result with
// "写入报告失败: %@"; success tells the path as it is. `stop` abandons the write (ReportSaving::write).
HTMLReportSaveResult saveHTMLReport(const QString& path, const HealthReport& report,
                                    const std::vector<LagEvent>& events,
                                    const std::optional<TimelineSnapshot>& timelineSnapshot,
                                    const ReportMachine& machine = ReportMachine::live(),
                                    const platform::StopToken& stop = {});

}  // namespace ZQViviviEngine
