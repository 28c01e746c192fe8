/*
 * Ties the popover and the settings menu to the view model. A popover's signals are connected
 * straight to the view model, while a menu without a popover gets the same operations as
 * callbacks, so refresh, export, timeline, metric and style choices end in the same methods by
 * either route.
 */
#include "ui/popover/PopoverWiring.h"

#include "ui/popover/MenuBarPopoverView.h"
#include "ui_style/LanguageController.h"
#include "viewmodel/ZQViviviViewModel.h"

void connectToViewModel(MenuBarPopoverView& view, ZQViviviViewModel& vm) {
    QObject::connect(&view, &MenuBarPopoverView::refreshRequested, &vm, &ZQViviviViewModel::refresh);
    QObject::connect(&view, &MenuBarPopoverView::metricToggleRequested, &vm, &ZQViviviViewModel::toggleMenuBarMetric);
    QObject::connect(&view, &MenuBarPopoverView::styleRequested, &vm, &ZQViviviViewModel::setMenuBarStyle);
    QObject::connect(&view, &MenuBarPopoverView::appeared, &vm, &ZQViviviViewModel::popoverDidAppear);
    QObject::connect(&view, &MenuBarPopoverView::exportReportRequested, &vm, &ZQViviviViewModel::exportReport);
    QObject::connect(&view, &MenuBarPopoverView::activateProcessRequested, &vm, &ZQViviviViewModel::activateProcess);
    QObject::connect(&view, &MenuBarPopoverView::inspectProcessRequested, &vm, &ZQViviviViewModel::inspectProcess);
    QObject::connect(&view, &MenuBarPopoverView::openTimelineRequested, &vm, &ZQViviviViewModel::showTimelineWindow);
}

// The lambdas hold `vm` by reference, so each copy of the returned commands depends on it. `quit`
// and `relaunch` are left unset.
PopoverSettingsMenu::Commands settingsCommands(ZQViviviViewModel& vm, std::function<void()> openMainWindow) {
    PopoverSettingsMenu::Commands commands;
    commands.openMainWindow = std::move(openMainWindow);
    commands.refresh = [&vm] { vm.refresh(); };
    commands.exportReport = [&vm] { vm.exportReport(); };
    commands.openTimeline = [&vm] { vm.showTimelineWindow(); };
    commands.toggleMetric = [&vm](MenuBarMetric metric) { vm.toggleMenuBarMetric(metric); };
    commands.setStyle = [&vm](MenuBarStyle style) { vm.setMenuBarStyle(style); };
    return commands;
}

MenuBarPopoverView* makePopover(ZQViviviViewModel& vm, QWidget* parent) {
    return makePopover(vm, LanguageController::shared(), parent);
}

// The view is built from the snapshot and label state first and connected afterwards, so a signal
// sent during its construction would not reach the view model.
MenuBarPopoverView* makePopover(ZQViviviViewModel& vm, LanguageController& language, QWidget* parent) {
    auto* view = new MenuBarPopoverView(vm.popoverSnapshot(), vm.menuBarState(), language, parent);
    connectToViewModel(*view, vm);
    return view;
}
