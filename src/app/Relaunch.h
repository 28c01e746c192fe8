#pragma once
// Starting the program anew in place of this one, with the windows it showed. Qt picks its tray
// (the XEmbed one or a StatusNotifier host) once per process, at the first tray icon: where the
// tray it picked is gone and only the other kind is left, a new start is the way to the icons.

#include <QStringList>

namespace Relaunch {

inline constexpr const char* windowsVariable = "VANTORIX_RELAUNCHED_WITH";
inline const QString mainWindow = QStringLiteral("main");
inline const QString timelineWindow = QStringLiteral("timeline");

// Asks for a new start once this one has quit, showing `windows` (mainWindow, timelineWindow).
void request(const QStringList& windows);
bool requested();

// At the very end of main, once everything is let go: replaces this process by a new start of the
// program when one was asked for. Returns only when none was, or when the start failed (it says so).
void execIfRequested(char** argv);

// In the new start: the windows to show again, once (the variable is cleared).
QStringList windowsToShow();

}  // namespace Relaunch
