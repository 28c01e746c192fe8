#pragma once
// The application's icon, looked up once per process where the string tables are: in the resources
// beside the executable (the build tree's copy), then in an installed
// "<prefix>/share/vantorix/resources". Never the working directory, so a folder the app is started
// from can't swap the icon.

#include <QIcon>
#include <QString>
#include <QStringList>

namespace AppIconHelper {

// Candidate files in lookup order for an executable in `applicationDir`.
QStringList candidatePaths(const QString& applicationDir);
// The first candidate that exists and loads as an image; a null icon when none does.
QIcon loadAppIconImage(const QStringList& candidates);
// Cached for the life of the process, a null icon included. Needs a QGuiApplication.
const QIcon& findAppIconImage();

}  // namespace AppIconHelper
