/*
 * Tells from the environment and Qt's platform name whether Wayland's rules apply.
 */
#include "app/DesktopSession.h"

namespace DesktopSession {

bool isWayland(const QProcessEnvironment& environment) {
    // A WAYLAND_DISPLAY set but empty counts as unset.
    return !environment.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty() ||
           environment.value(QStringLiteral("XDG_SESSION_TYPE")).compare(u"wayland", Qt::CaseInsensitive) == 0;
}

bool windowsAreWayland(const QString& platformName, bool waylandSession) {
    // A prefix, so that "wayland-egl" counts too.
    if (platformName.startsWith(QLatin1String("wayland"))) return true;
    return waylandSession && platformName == QLatin1String("xcb");
}

}  // namespace DesktopSession
