#pragma once
// Writing a finished report file and telling the outcome as a status message.

#include "localization/LocalizedText.h"

#include <QDateTime>
#include <QString>
#include <stop_token>

struct HTMLReportSaveResult {
    bool written = false;
    // "报告已导出至: %@" with the path, or "写入报告失败: %@" with the reason; resolved when shown.
    LocalizedText message;
};

namespace ReportSaving {

// Replaces the file at `path` with `document` as UTF-8 (no byte-order mark) in one step: the text
// goes to a file under a staging name beside it that then takes its place, so the destination never
// holds a partial report and a failed write leaves what stood there. A link chosen as the
// destination is written through to the file it names; no folder is created. A `stop` requested
// while the text is written abandons it: the staging file is removed, the destination stays.
HTMLReportSaveResult write(const QString& path, const QString& document, std::stop_token stop = {});

// The name the save panel suggests: "zq-vantorix_2026-03-07_14-05.html" for a report asked for at
// 14:05 local time on 7 March 2026. Gregorian with ASCII digits in every locale.
QString suggestedFileName(const QDateTime& now = QDateTime::currentDateTime());

}  // namespace ReportSaving
