#pragma once
// The popover's settings menu: the commands (main window, refresh, export, lag timeline), the
// label's metrics and style, the interface language with a relaunch, and quit. The popover's button
// builds it afresh from the state of the moment each time it opens; the tray keeps one, whose items
// follow the state in place.

#include "localization/AppLanguage.h"
#include "menubar/MenuBarMetric.h"

#include <QObject>
#include <functional>
#include <utility>
#include <vector>

class LanguageController;
class MenuBarState;
class QAction;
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

// The menu's items, made once. update() gives the same items the texts and marks of the moment: a
// tray host that exported them keeps their ids, and Qt's export keeps every item it ever saw.
// Marks show the label's metrics (a check box each) and its style and the user's language choice,
// not the language in effect (one choice each). A child of the menu, it goes with it.
class Items final : public QObject {
    Q_OBJECT

public:
    // Adds the items to `menu`, which should be empty. `state` and `language` must outlive the menu.
    Items(QMenu& menu, const MenuBarState& state, LanguageController& language, Commands commands);

    void update();

private:
    // Each translated item with its text's key.
    std::vector<std::pair<QAction*, QString>> keyed_;
    std::vector<std::pair<MenuBarMetric, QAction*>> metrics_;
    std::vector<std::pair<MenuBarStyle, QAction*>> styles_;
    std::vector<std::pair<AppLanguage, QAction*>> languages_;
    const MenuBarState& state_;
    LanguageController& language_;
};

// Clears `menu` and fills it anew, as the state is now. The menu opens clear of the pointer,
// whoever opens it.
void fill(QMenu& menu, const MenuBarState& menuBarState, LanguageController& language, const Commands& commands);

}  // namespace PopoverSettingsMenu
