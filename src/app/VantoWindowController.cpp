/*
 * Finds, shows and hides the main window. attach stores a window and filters its events; wake
 * looks for one through activeWindow, runs the registered action if there is none, and looks
 * again. Both bring the window forward with bringToFront and then call didAppear, which runs the
 * callback before emitting woken. eventFilter settles a Close of the held window from quitting_
 * and hideOnClose_.
 */
#include "app/VantoWindowController.h"

#include "localization/LocalizedText.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMetaObject>

namespace {

const QString timelineTitleKey = QStringLiteral("卡顿时间线");

// Case-sensitive match on any part of the name. A class without Q_OBJECT reports the name of its
// nearest base that has it.
bool classNameContains(const QWidget* window, std::initializer_list<const char*> parts) {
    const QString name = QString::fromLatin1(window->metaObject()->className());
    for (const char* part : parts) {
        if (name.contains(QLatin1String(part))) return true;
    }
    return false;
}

}  // namespace

VantoWindowController& VantoWindowController::shared() {
    static VantoWindowController controller;
    return controller;
}

bool VantoWindowController::isValidMainWindow(const QWidget* window) {
    if (!window || !window->isWindow()) return false;
    if (classNameContains(window, {"TrayPanel", "StatusBar", "Popover", "Panel"})) return false;
    // Only the normal level: no popup, tool window, tooltip or window kept above the others.
    const Qt::WindowType type = window->windowType();
    if (type != Qt::Window && type != Qt::Dialog) return false;
    if (window->windowFlags().testFlag(Qt::WindowStaysOnTopHint)) return false;
    // A sheet: a dialog hanging off another window.
    if (type == Qt::Dialog && window->parentWidget()) return false;
    const QString identifier = window->objectName();
    if (identifier.contains(QLatin1String("timeline"))) return false;
    const QString title = window->windowTitle();
    if (title == timelineTitleKey || title == L(timelineTitleKey)) return false;
    return identifier == mainWindowIdentifier;
}

QWidget* VantoWindowController::activeWindow() {
    // The QPointer turns null when the window is destroyed, and a window renamed since fails the
    // test; either way the search starts over.
    if (window_ && isValidMainWindow(window_)) return window_;
    window_ = nullptr;
    for (QWidget* candidate : QApplication::topLevelWidgets()) {
        if (isValidMainWindow(candidate)) {
            window_ = candidate;
            return candidate;
        }
    }
    return nullptr;
}

void VantoWindowController::registerOpenWindow(std::function<void()> action) {
    openMainWindowAction_ = std::move(action);
}

void VantoWindowController::setOnMainWindowDidAppear(std::function<void()> callback) {
    onMainWindowDidAppear_ = std::move(callback);
}

void VantoWindowController::attach(QWidget* window) {
    if (!window) return;
    // Compared before window_ is overwritten, or no window would ever count as new.
    const bool isNew = window_ != window;
    window_ = window;
    window->setObjectName(mainWindowIdentifier);
    // The filter installed last runs first, so attaching again puts this one ahead of the window's
    // other filters.
    window->removeEventFilter(this);
    window->installEventFilter(this);
    if (!watchingQuit_ && QCoreApplication::instance()) {
        QCoreApplication::instance()->installEventFilter(this);
        watchingQuit_ = true;
    }
    if (hasExplicitlyWoken_) {
        // The same window, already visible, is left alone: attaching it again neither takes the
        // focus nor signals another appearance.
        if (isNew || !window->isVisible()) {
            bringToFront(window);
            didAppear();
        }
        return;
    }
    window->hide();
}

void VantoWindowController::wake() {
    // Set before the action runs, because an attach made from it would otherwise hide the new
    // window.
    hasExplicitlyWoken_ = true;
    if (QWidget* window = activeWindow()) {
        bringToFront(window);
        didAppear();
        return;
    }
    // Windows are created in the same turn of the loop, so no waiting for one to turn up.
    if (openMainWindowAction_) openMainWindowAction_();
    if (QWidget* window = activeWindow()) {
        bringToFront(window);
        didAppear();
    }
}

void VantoWindowController::dismissMenuBarPopoverWindows() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && classNameContains(widget, {"TrayPanel"})) widget->hide();
    }
}

void VantoWindowController::bringToFront(QWidget* window) {
    dismissMenuBarPopoverWindows();
    // Clears only the minimized bit, so a maximized window comes back maximized.
    if (window->isMinimized()) window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
}

void VantoWindowController::didAppear() {
    if (onMainWindowDidAppear_) onMainWindowDidAppear_();
    emit woken();
}

// As a filter on the application object this sees events of other objects too, hence the tests on
// watched.
bool VantoWindowController::eventFilter(QObject* watched, QEvent* event) {
    // Quitting asks every window to close first; a refusal there would cancel the quit.
    if (event->type() == QEvent::Quit && watched == QCoreApplication::instance()) quitting_ = true;
    if (event->type() == QEvent::Close && watched == window_.data()) {
        // Decided here, before the window's own handler, which may refuse every close.
        if (quitting_) {
            event->accept();
        } else if (!hideOnClose_) {
            event->accept();
            emit closedWithoutHiding();
        } else {
            event->ignore();
            // An ignored close leaves the window on screen, so it is hidden by hand.
            window_->hide();
        }
        // Stops the event here, so the window's own close handler does not run.
        return true;
    }
    return QObject::eventFilter(watched, event);
}
