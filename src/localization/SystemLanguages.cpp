#include "localization/SystemLanguages.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>

namespace localization {

QStringList normalizeLanguageTags(const QStringList& names) {
    QStringList tags;
    for (const QString& name : names) {
        QString tag = name;
        const qsizetype cut = tag.indexOf(QRegularExpression(QStringLiteral("[.@]")));
        if (cut >= 0) tag.truncate(cut);
        tag.replace(u'_', u'-');
        tag = tag.trimmed();
        if (tag.isEmpty() || tag == u"C" || tag == u"POSIX") continue;
        if (!tags.contains(tag)) tags.append(tag);
    }
    return tags;
}

QStringList systemPreferredLanguages() { return normalizeLanguageTags(QLocale::system().uiLanguages()); }

std::optional<QString> findResourceDirectory(const QString& applicationDir) {
    QStringList candidates;
    if (!applicationDir.isEmpty()) {
        candidates << applicationDir + QStringLiteral("/resources")
                   << applicationDir + QStringLiteral("/../share/vantorix/resources");
    }
    candidates << QStringLiteral(VANTORIX_SOURCE_RESOURCES);
    for (const QString& candidate : candidates) {
        const QFileInfo info(candidate);
        if (info.isDir()) return QDir::cleanPath(info.absoluteFilePath());
    }
    return std::nullopt;
}

std::optional<QString> findResourceDirectory() {
    // Without an application object the executable's folder is unknown.
    const QString appDir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
    return findResourceDirectory(appDir);
}

}  // namespace localization
