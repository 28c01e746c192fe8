#pragma once
// The popover's settings menu: the commands (main window, refresh, export, lag timeline), the
// label's metrics and style, the interface language with a relaunch, and quit. Built afresh from
// the state of the moment each time it opens; the tray's context menu is the same menu.

#include "menubar/MenuBarMetric.h"

#include <functional>

class LanguageController;
class MenuBarState;
class QMenu;

namespace PopoverSettingsMenu {

// What the commands do; an empty function makes its item do nothing.
struct Commands {
    std::function<void()> openMainWindow;
    std::function<void()> refresh;
    std::function<void()> exportReport;
    std::function<void()> openTimeline;
    std::function<void(MenuBarMetric)> toggleMetric;
    std::function<void(MenuBarStyle)> setStyle;
    // Quits through the application's normal path by default.
    std::function<void()> quit;
    // Restarts the application by default (LanguageController::relaunch).
    std::function<void()> relaunch;
};

// Clears `menu` and fills it. Marks show, as they are now, the label's metrics (a check box each)
// and its style and the user's language choice, not the language in effect (one choice each). The
// menu opens clear of the pointer, whoever opens it.
void fill(QMenu& menu, const MenuBarState& menuBarState, LanguageController& language, const Commands& commands);

}  // namespace PopoverSettingsMenu
