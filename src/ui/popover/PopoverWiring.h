#pragma once
// The popover over the view model: built on the view model's snapshot and label state, its
// refresh, label, appearance, export, process and lag-timeline requests carried out by the view
// model (which asks the shell for the timeline window). Opening the main window belongs to the
// shell, which connects that signal itself.

class MenuBarPopoverView;
class LanguageController;
class QWidget;
class ZQViviviViewModel;

// Connects what the view model carries out; the view model must outlive the view.
void connectToViewModel(MenuBarPopoverView& view, ZQViviviViewModel& vm);

// A popover for the view model, connected; over the shared language controller.
MenuBarPopoverView* makePopover(ZQViviviViewModel& vm, QWidget* parent = nullptr);
MenuBarPopoverView* makePopover(ZQViviviViewModel& vm, LanguageController& language, QWidget* parent = nullptr);
