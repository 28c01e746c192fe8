/*
 * Exports a finished report document to the path the user chose, and turns the platform layer's
 * error number into a message for the status line.
 */
#include "report/ReportSaving.h"

#include "platform/OwnFiles.h"

#include <QFileInfo>
#include <QLocale>

namespace ReportSaving {

namespace {

HTMLReportSaveResult failure(const QString& reason) {
    return {false, LocalizedText::key(QStringLiteral("写入报告失败: %@"), {LocalizedArg::string(reason)})};
}

}  // namespace

HTMLReportSaveResult write(const QString& path, const QString& document, const platform::StopToken& stop) {
    if (path.isEmpty()) return failure(QStringLiteral("No file name given"));
    // The user's own file, not one of ours: a link they chose leads to the file they mean.
    QString target = path;
    // canonicalFilePath() is empty when a link's target does not exist, so a dangling link takes
    // symLinkTarget() instead.
    if (const QFileInfo chosen(path); chosen.isSymLink())
        target = chosen.exists() ? chosen.canonicalFilePath() : chosen.symLinkTarget();
    // The folder is that of the resolved target, not the link's, because staging files are made
    // beside the file being replaced.
    platform::removeLeftoverStaging(QFileInfo(target).absolutePath(), std::chrono::minutes(1));
    if (const int error = platform::replaceFile(target, document.toUtf8(), platform::ReadOnlyFile::keep, stop))
        return failure(qt_error_string(error));
    // The message names the path the user picked, even when a link led the text elsewhere.
    return {true, LocalizedText::key(QStringLiteral("报告已导出至: %@"),
                                     {LocalizedArg::string(path)})};
}

QString suggestedFileName(const QDateTime& now) {
    return QStringLiteral("zq-vantorix_") + QLocale::c().toString(now.toLocalTime(), QStringLiteral("yyyy-MM-dd_HH-mm")) +
           QStringLiteral(".html");
}

}  // namespace ReportSaving
