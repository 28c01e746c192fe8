#pragma once
// The popover over the view model: built on the view model's snapshot and label state, its
// refresh, label, appearance, export, process and lag-timeline requests carried out by the view
// model (which asks the shell for the timeline window). Opening the main window belongs to the
// shell, which connects that signal itself.

#include "ui/popover/PopoverSettingsMenu.h"

#include <functional>

class MenuBarPopoverView;
class LanguageController;
class QWidget;
class ZQViviviViewModel;

// Connects what the view model carries out; the view model must outlive the view.
void connectToViewModel(MenuBarPopoverView& view, ZQViviviViewModel& vm);

// The settings menu's commands carried out by the view model, for a menu that no popover owns (the
// tray's); `openMainWindow` is the shell's. The view model must outlive the menu.
PopoverSettingsMenu::Commands settingsCommands(ZQViviviViewModel& vm, std::function<void()> openMainWindow);

// A popover for the view model, connected; over the shared language controller.
MenuBarPopoverView* makePopover(ZQViviviViewModel& vm, QWidget* parent = nullptr);
MenuBarPopoverView* makePopover(ZQViviviViewModel& vm, LanguageController& language, QWidget* parent = nullptr);
