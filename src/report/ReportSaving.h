#pragma once
// Writing a finished report file and telling the outcome as a status message.

#include "localization/LocalizedText.h"
#include "platform/StopToken.h"

#include <QDateTime>
#include <QString>

struct HTMLReportSaveResult {
    bool written = false;
    // "报告已导出至: %@" with the path, or "写入报告失败: %@" with the reason; resolved when shown.
    LocalizedText message;
};

namespace ReportSaving {

// Replaces the file at `path` with `document` as UTF-8 (no byte-order mark) in one step: the text
// goes to a new file beside it that then takes its place (platform::replaceFile), so the destination
// never holds a partial report and a failed write leaves what stood there. A link chosen as the
// destination is written through to the file it names; no folder is created; a file marked
// read-only stays. A `stop` requested while the text is written abandons it: nothing of it stays,
// the destination neither. What an export cut short left in that folder under a staging name (on a
// file system that has no files without a name) is removed first, once a minute old.
HTMLReportSaveResult write(const QString& path, const QString& document, const platform::StopToken& stop = {});

// The name the save panel suggests: "zq-vantorix_2026-03-07_14-05.html" for a report asked for at
// 14:05 local time on 7 March 2026. Gregorian with ASCII digits in every locale.
QString suggestedFileName(const QDateTime& now = QDateTime::currentDateTime());

}  // namespace ReportSaving
