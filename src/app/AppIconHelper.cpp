/*
 * Turns the executable's folder into a list of possible icon files and keeps the first one that
 * decodes as an image. The cached lookup chains the two steps on its first call, so an icon file
 * that appears or changes later isn't picked up until the next start.
 */
#include "app/AppIconHelper.h"

#include "localization/SystemLanguages.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QImage>
#include <QPixmap>

namespace AppIconHelper {

QStringList candidatePaths(const QString& applicationDir) {
    QStringList paths;
    for (const QString& folder : localization::resourceDirectoryCandidates(applicationDir))
        paths << folder + QStringLiteral("/AppIcon.png");
    return paths;
}

QIcon loadAppIconImage(const QStringList& candidates) {
    for (const QString& path : candidates) {
        if (!QFileInfo(path).isFile()) continue;
        QImage image(path);
        if (image.isNull()) continue;  // a file that isn't an image is skipped
        return QIcon(QPixmap::fromImage(std::move(image)));
    }
    return {};
}

const QIcon& findAppIconImage() {
    static const QIcon icon = loadAppIconImage(candidatePaths(QCoreApplication::applicationDirPath()));
    return icon;
}

}  // namespace AppIconHelper
