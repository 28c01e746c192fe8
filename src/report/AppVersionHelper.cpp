/*
 * Builds the version texts from two sources, the platform's system statistics and a small
 * dictionary holding the project version. The overloads without arguments fetch the live source
 * and pass it to the ones that do the work.
 */
#include "report/AppVersionHelper.h"

#include "platform/Platform.h"
#include "platform/SystemStats.h"

#include <QMetaType>

namespace AppVersionHelper {

QString osVersion() {
    // Without a system source the text is plain "Linux".
    platform::SystemStats* system = platform::livePlatform().system;
    return system ? osVersion(*system) : QStringLiteral("Linux");
}

QString osVersion(platform::SystemStats& system) {
    const QString name = system.osName().trimmed();
    const QString version = system.osVersion().trimmed();
    if (version.isEmpty()) return name;
    if (name.isEmpty()) return version;
    return name + u' ' + version;
}

QVariantMap infoDictionary() {
    return {{shortVersionKey, QStringLiteral(VANTORIX_VERSION)}};
}

namespace {

// Compares the stored type exactly, because toString() would also convert a number: an entry
// holding the integer 12 gets the fallback, not "12".
bool isString(const QVariant& value) { return value.metaType() == QMetaType::fromType<QString>(); }

}  // namespace

QString shortVersion() { return shortVersion(infoDictionary()); }

QString shortVersion(const QVariantMap& info) {
    const QVariant value = info.value(shortVersionKey);
    return isString(value) ? value.toString() : QStringLiteral("0.0.1");
}

QString buildVersion() { return buildVersion(infoDictionary()); }

QString buildVersion(const QVariantMap& info) {
    const QVariant value = info.value(buildVersionKey);
    if (isString(value) && !value.toString().isEmpty()) return value.toString();
    return QStringLiteral("1");
}

}  // namespace AppVersionHelper
