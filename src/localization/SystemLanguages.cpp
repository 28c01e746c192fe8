/*
 * Normalizes the system's locale names to language tags and finds the resource folder by trying
 * fixed places relative to the executable's directory.
 */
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
        // Cuts at whichever of the two signs comes first, dropping all that follows.
        const qsizetype cut = tag.indexOf(QRegularExpression(QStringLiteral("[.@]")));
        if (cut >= 0) tag.truncate(cut);
        tag.replace(u'_', u'-');
        tag = tag.trimmed();
        // Tested after the cut, so that "C.UTF-8" is skipped as well.
        if (tag.isEmpty() || tag == u"C" || tag == u"POSIX") continue;
        // Compared in normalized form: "en_US.UTF-8" and "en_US" leave one "en-US", at the place
        // of the first.
        if (!tags.contains(tag)) tags.append(tag);
    }
    return tags;
}

QStringList systemPreferredLanguages() { return normalizeLanguageTags(QLocale::system().uiLanguages()); }

QStringList resourceDirectoryCandidates(const QString& applicationDir) {
    if (applicationDir.isEmpty() || !QDir::isAbsolutePath(applicationDir)) return {};
    // cleanPath resolves the ".." in the text alone: from "/usr/bin" the second candidate lies
    // under "/usr/share".
    return {QDir::cleanPath(applicationDir + QStringLiteral("/resources")),
            QDir::cleanPath(applicationDir + QStringLiteral("/../share/vantorix/resources"))};
}

std::optional<QString> findResourceDirectory(const QString& applicationDir) {
    for (const QString& candidate : resourceDirectoryCandidates(applicationDir)) {
        const QFileInfo info(candidate);
        // A plain file of that name does not count, and the search goes on to the next candidate.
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
