#pragma once
// The popover over the view model: built on the view model's snapshot and label state, its
// refresh, label and appearance requests carried out by the view model. Requests that belong to
// the shell (main window, lag timeline) or to actions the view model does not offer yet (export,
// activate, inspect) stay signals of the view for their owners to connect.

class MenuBarPopoverView;
class LanguageController;
class QWidget;
class ZQViviviViewModel;

// Connects what the view model carries out; the view model must outlive the view.
void connectToViewModel(MenuBarPopoverView& view, ZQViviviViewModel& vm);

// A popover for the view model, connected; over the shared language controller.
MenuBarPopoverView* makePopover(ZQViviviViewModel& vm, QWidget* parent = nullptr);
MenuBarPopoverView* makePopover(ZQViviviViewModel& vm, LanguageController& language, QWidget* parent = nullptr);
