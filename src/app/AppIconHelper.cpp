#include "app/AppIconHelper.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPixmap>

namespace AppIconHelper {

QStringList candidatePaths(const QString& applicationDir) {
    QStringList paths;
    if (!applicationDir.isEmpty() && QDir::isAbsolutePath(applicationDir))
        paths << QDir::cleanPath(applicationDir + QStringLiteral("/../share/vantorix/resources/AppIcon.png"));
    paths << QDir::cleanPath(QStringLiteral(VANTORIX_SOURCE_RESOURCES "/AppIcon.png"));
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
