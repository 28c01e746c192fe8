#pragma once
// The version texts of the running program and operating system: the report's host line shows the
// operating system's; the About popover shows all three. Computed at each call, any thread.

#include <QString>
#include <QVariantMap>

namespace platform {
class SystemStats;
}

namespace AppVersionHelper {

// The keys of the program's information dictionary.
inline const QString shortVersionKey = QStringLiteral("CFBundleShortVersionString");
inline const QString buildVersionKey = QStringLiteral("CFBundleVersion");

// The operating system's name and version ("Debian GNU/Linux 12"), from the live machine.
QString osVersion();
// Same, from the given source; the name alone when it has no version.
QString osVersion(platform::SystemStats& system);

// The program's information dictionary: its short version is the build's project version.
QVariantMap infoDictionary();

// The short version when the entry is a string, even an empty one; otherwise "0.0.1".
QString shortVersion();
QString shortVersion(const QVariantMap& info);
// The build version when the entry is a non-empty string; otherwise "1".
QString buildVersion();
QString buildVersion(const QVariantMap& info);

}  // namespace AppVersionHelper
