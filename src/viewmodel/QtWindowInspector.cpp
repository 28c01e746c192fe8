/*
 * Describes the program's windows as plain facts and tells one handler when they may have changed.
 * The facts are read from Qt at each call and nothing is cached, so the handler gets no details
 * and its owner asks again through windows() or keyWindow(). The event filter only observes: it
 * returns false on every path, so events go on to their targets.
 */
#include "viewmodel/QtWindowInspector.h"

#include <QEvent>
#include <QGuiApplication>
#include <QWindow>

QtWindowInspector::QtWindowInspector() {
    if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
}

QtWindowInspector::~QtWindowInspector() {
    if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
}

WindowFacts QtWindowInspector::factsOf(const QWindow& window) {
    WindowFacts facts;
    const QString name = window.objectName();
    if (name.startsWith(popoverWindowName)) {
        facts.role = WindowRole::popover;
    } else if (name.startsWith(mainWindowName)) {
        facts.role = WindowRole::main;
    } else if (name.startsWith(timelineWindowName)) {
        facts.role = WindowRole::timeline;
    }
    facts.visible = window.isVisible();
    // Tested as a flag because a window can be minimized and maximized at once.
    facts.minimized = window.windowStates().testFlag(Qt::WindowMinimized);
    facts.exposed = window.isExposed();
    // Menus, drop-downs and tooltips (the tray's own menu among them) float over a window for a
    // moment; like a dialog they say nothing of their own about whether anyone is looking.
    const bool floating = window.type() == Qt::Popup || window.type() == Qt::ToolTip;
    // Only windows without a recognised name can be sheets: a popover of popup type keeps its own
    // role.
    facts.sheet = facts.role == WindowRole::other && (window.transientParent() != nullptr || floating);
    facts.height = window.height();
    return facts;
}

std::vector<WindowFacts> QtWindowInspector::windows() const {
    std::vector<WindowFacts> result;
    for (const QWindow* window : QGuiApplication::topLevelWindows()) result.push_back(factsOf(*window));
    return result;
}

std::optional<WindowFacts> QtWindowInspector::keyWindow() const {
    const QWindow* focus = QGuiApplication::focusWindow();
    // Empty when none of this program's windows has the focus.
    if (!focus) return std::nullopt;
    return factsOf(*focus);
}

void QtWindowInspector::setOnChange(std::function<void()> handler) { onChange_ = std::move(handler); }

bool QtWindowInspector::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::Expose:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::Close:
    case QEvent::WindowStateChange:
        break;
    default:
        return false;
    }
    // The filter sees events of every object in the application, widgets included; only QWindows
    // count. While a report is queued further events add none, so three in a burst give one call.
    if (!watched->isWindowType() || reportQueued_ || !onChange_) return false;
    // Queued: a closing window is still visible while its close event is delivered.
    reportQueued_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the handler runs, so window changes the handler itself causes queue a
            // new report.
            reportQueued_ = false;
            // Checked again, as the handler may have been replaced by an empty one since queuing.
            if (onChange_) onChange_();
        },
        Qt::QueuedConnection);
    return false;
}
