#pragma once
// What the session the app runs in lets its windows do, as the environment and Qt's platform tell.

#include <QProcessEnvironment>
#include <QString>

namespace DesktopSession {

// A Wayland session: WAYLAND_DISPLAY set, or XDG_SESSION_TYPE "wayland".
bool isWayland(const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());

// Whether the app's windows live by Wayland's rules: under Qt's wayland platform, and under its xcb
// platform inside a Wayland session (XWayland), where the pointer's position is stale outside our own
// windows, the screen shows nothing of other clients and a popup is not closed by a click elsewhere.
bool windowsAreWayland(const QString& platformName, bool waylandSession);

}  // namespace DesktopSession
