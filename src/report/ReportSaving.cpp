#include "report/ReportSaving.h"

#include <QLocale>
#include <QSaveFile>

namespace ReportSaving {

namespace {

HTMLReportSaveResult failure(const QString& reason) {
    return {false, LocalizedText::key(QStringLiteral("写入报告失败: %@"), {LocalizedArg::string(reason)})};
}

}  // namespace

HTMLReportSaveResult write(const QString& path, const QString& document) {
    if (path.isEmpty()) return failure(QStringLiteral("No file name given"));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return failure(file.errorString());
    const QByteArray bytes = document.toUtf8();
    if (file.write(bytes) != bytes.size()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return failure(reason);
    }
    if (!file.commit()) return failure(file.errorString());
    return {true, LocalizedText::key(QStringLiteral("报告已导出至: %@"),
                                     {LocalizedArg::string(path)})};
}

QString suggestedFileName(const QDateTime& now) {
    return QStringLiteral("zq-vantorix_") + QLocale::c().toString(now.toLocalTime(), QStringLiteral("yyyy-MM-dd_HH-mm")) +
           QStringLiteral(".html");
}

}  // namespace ReportSaving
